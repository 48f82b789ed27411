// The keyboard alone: where the focus goes when the request dialog closes, the dialog's tab stops,
// and the reading order of the contacts list.
#include "app/ui/request/access_request.h"
#include "app_fixture.h"

#include <QApplication>
#include <QPushButton>
#include <QTest>

namespace nevlor {
namespace {

using test::AppFixture;
using test::ScriptedHost;

class KeyboardFocus : public AppFixture {
protected:
    void home()
    {
        welcomed();
        start(ScriptedHost::windows());
        phase(Phase::ready);
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }
    AccessRequest* dialog() { return root().requestDialog(); }
    QString focused() const
    {
        QWidget* w = QApplication::focusWidget();
        return w ? w->objectName() : QStringLiteral("(none)");
    }
    void press(Qt::Key k, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::keyClick(QApplication::focusWidget(), k, modifiers);
        test::settle();
    }
    // Tab until the focus is on `name`; false after a whole round without it.
    bool tabTo(const QString& name)
    {
        for (int i = 0; i < 40 && focused() != name; ++i)
            press(Qt::Key_Tab);
        return focused() == name;
    }
    void requestComes()
    {
        incoming("482913605");
        test::settle();
        ASSERT_TRUE(dialog());
        ASSERT_TRUE(test::waitUntil([&] { return dialog()->declineButton()->hasFocus(); }));
    }
};

TEST_F(KeyboardFocus, closingTheRequestGivesTheKeyboardBackToWhatHadIt)
{
    store->saveContact(Contact{QStringLiteral("111111111"), QStringLiteral("Ana")});
    home();
    const QString connect = QStringLiteral("contact-connect-111111111");
    ASSERT_TRUE(tabTo(connect)) << focused().toStdString();

    // Declined with the keyboard.
    ASSERT_NO_FATAL_FAILURE(requestComes());
    press(Qt::Key_Space);
    ASSERT_FALSE(dialog());
    EXPECT_EQ(focused(), connect);

    // Withdrawn by the other side.
    ASSERT_NO_FATAL_FAILURE(requestComes());
    SessionSteps::onSignal(*session, Json{{"type", "bye"}, {"from", "482913605"}});
    test::settle();
    ASSERT_FALSE(dialog());
    EXPECT_EQ(focused(), connect);

    // Timed out.
    ASSERT_NO_FATAL_FAILURE(requestComes());
    clock.advance(std::chrono::seconds(60));
    test::settle();
    ASSERT_FALSE(dialog());
    EXPECT_EQ(focused(), connect);
}

TEST_F(KeyboardFocus, whatHadTheKeyboardIsGoneSoTheScreensFirstControlTakesIt)
{
    store->saveContact(Contact{QStringLiteral("111111111"), QStringLiteral("Ana")});
    home();
    ASSERT_TRUE(tabTo(QStringLiteral("contact-connect-111111111")));
    ASSERT_NO_FATAL_FAILURE(requestComes());
    store->removeContact(QStringLiteral("111111111")); // its row goes while the dialog is up
    test::settle();
    press(Qt::Key_Space);
    ASSERT_FALSE(dialog());
    QWidget* focus = QApplication::focusWidget();
    ASSERT_TRUE(focus) << "nothing has the keyboard";
    EXPECT_TRUE(focus->isVisible());
    // The first control of the home screen in tab order.
    QWidget* first = nullptr;
    for (QWidget* w = root().nextInFocusChain(); w != &root(); w = w->nextInFocusChain())
        if (w->isVisible() && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus)) {
            first = w;
            break;
        }
    EXPECT_EQ(focus, first) << focused().toStdString();
}

TEST_F(KeyboardFocus, theRequestDialogTabsOnlyThroughItsButtons)
{
    home();
    ASSERT_NO_FATAL_FAILURE(requestComes());
    const QStringList expected{QStringLiteral("request-accept"), QStringLiteral("request-report"),
                               QStringLiteral("request-decline"), QStringLiteral("request-accept")};
    QStringList seen;
    for (int i = 0; i < expected.size(); ++i) {
        press(Qt::Key_Tab);
        seen << focused();
    }
    EXPECT_EQ(seen, expected);
    press(Qt::Key_Tab, Qt::ShiftModifier);
    EXPECT_EQ(focused(), QStringLiteral("request-decline"));
}

TEST_F(KeyboardFocus, theContactsListTabsInReadingOrder)
{
    Contact ana{QStringLiteral("111111111"), QStringLiteral("Ana")};
    ana.folder = QStringLiteral("Work");
    store->saveContact(ana);
    store->saveContact(Contact{QStringLiteral("222222222"), QStringLiteral("Bia")});
    store->saveContact(Contact{QStringLiteral("333333333"), QStringLiteral("Caio")});
    home();
    ASSERT_TRUE(tabTo(QStringLiteral("contact-search")));
    QStringList seen{focused()};
    for (int i = 0; i < 11; ++i) {
        press(Qt::Key_Tab);
        seen << focused();
    }
    // Hand-added contacts sort with the most recently saved first.
    EXPECT_EQ(seen, (QStringList{"contact-search", "contact-filter", "contact-add", "chip-all", "chip-folder-Work",
                                 "chip-none", "contact-connect-333333333", "contact-menu-333333333",
                                 "contact-connect-222222222", "contact-menu-222222222", "contact-connect-111111111",
                                 "contact-menu-111111111"}));
}

} // namespace
} // namespace nevlor
