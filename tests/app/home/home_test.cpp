#include "app/ui/contacts/contacts.h"
#include "app/ui/home/home.h"
#include "app/ui/home/my_number.h"
#include "app_fixture.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTcpServer>
#include <QTest>
#include <QToolButton>

#include <set>

namespace nevlor {
namespace {

using namespace std::chrono_literals;
using test::AppFixture;
using test::ScriptedHost;

class HomeTest : public AppFixture {
protected:
    void open(QSize size = {1280, 720}, std::optional<ChannelValue> status = ScriptedHost::windows())
    {
        welcomed();
        start(status, size);
        phase(Phase::ready);
        ASSERT_EQ(root().screen(), Root::Screen::home);
    }
    Home* home() { return key<Home>(QStringLiteral("home")); }
    QString status() { return key<QLabel>(QStringLiteral("status"))->text(); }
    void resize(QSize size)
    {
        window->resize(size);
        test::settle();
    }
};

TEST_F(HomeTest, breakpointAndTopRowHeight)
{
    struct Case {
        QSize size;
        bool wide;
        int topRow;
    } cases[] = {{{799, 720}, false, 0}, {{800, 500}, true, 250}, {{800, 900}, true, 300}, {{1280, 720}, true, 300}};
    open();
    for (const Case& c : cases) {
        resize(c.size);
        EXPECT_EQ(home()->wide(), c.wide) << c.size.width() << "x" << c.size.height();
        if (c.wide)
            EXPECT_EQ(home()->topRow()->height(), c.topRow) << c.size.height();
        // Both panels and the list are shown either way.
        EXPECT_TRUE(key(QStringLiteral("peer-id"))->isVisible());
        EXPECT_TRUE(key(QStringLiteral("my-number"))->isVisible());
        EXPECT_TRUE(key(QStringLiteral("contacts"))->isVisible());
    }
}

TEST_F(HomeTest, theTypedNumberSurvivesLayoutChangesAndRebuilds)
{
    open();
    auto* field = key<QLineEdit>(QStringLiteral("peer-id"));
    EXPECT_TRUE(field->hasFocus());
    QTest::keyClicks(field, QStringLiteral("1234"));
    EXPECT_EQ(field->text(), QStringLiteral("123 4"));
    resize({700, 720});
    phase(Phase::serverDown);
    store->block(QStringLiteral("111222333"));
    EXPECT_EQ(key<QLineEdit>(QStringLiteral("peer-id")), field);
    EXPECT_EQ(field->text(), QStringLiteral("123 4"));
}

TEST_F(HomeTest, footerText)
{
    struct Case {
        Phase phase;
        bool setupNeeded;
        bool notice;
        const char* text;
    } cases[] = {
        {Phase::ready, false, false, "Ready to connect"},
        {Phase::ready, true, false, "Online. This computer still needs to be set up to receive access."},
        {Phase::waiting, true, false, "Waiting for the other person to accept…"},
        {Phase::serverDown, false, false, "No connection to the Nevlor server. Trying again on its own."},
        {Phase::ready, true, true,
         "Access ended: the notice bar left the screen, and nobody stays connected without it."},
        {Phase::connecting, false, true,
         "Access ended: the notice bar left the screen, and nobody stays connected without it."},
    };
    for (const Case& c : cases) {
        SetUp();
        open({1280, 720}, c.setupNeeded ? ScriptedHost::macos(false, true) : ScriptedHost::windows());
        root().stripEnded = c.notice;
        phase(c.phase);
        EXPECT_EQ(status(), QString::fromUtf8(c.text)) << static_cast<int>(c.phase);
        TearDown();
    }
}

// What the server said about this computer's number shows in the status line: a new number (with the card
// showing it), or another computer using this one, with a button that connects again.
TEST_F(HomeTest, theNumberNoticesAndTheReconnectButton)
{
    // Where the button's connection goes: a listener that takes it and never answers.
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    qputenv("NEVLOR_SIGNAL", QStringLiteral("ws://127.0.0.1:%1").arg(silent.serverPort()).toUtf8());
    open();
    auto* reconnect = key<QPushButton>(QStringLiteral("reconnect"));
    EXPECT_FALSE(reconnect->isVisibleTo(window.get()));

    session->myId = QStringLiteral("987654321");
    session->notice = SignalNotice::numberChanged;
    phase(Phase::ready);
    EXPECT_EQ(status(), QStringLiteral("This computer has a new number: its old one belongs to another computer's "
                                       "key on the server."));
    EXPECT_EQ(key<NumberLabel>(QStringLiteral("my-number"))->text(), QStringLiteral("987 654 321"));
    EXPECT_FALSE(reconnect->isVisibleTo(window.get()));

    session->myId = QStringLiteral("123123123");
    session->notice = SignalNotice::keyReplaced;
    phase(Phase::connecting);
    EXPECT_EQ(status(),
              QStringLiteral("This computer has a new number: its key file was damaged and has been replaced."));
    store->setLanguage(QStringLiteral("pt"));
    test::settle();
    EXPECT_EQ(status(), QStringLiteral("Este computador tem um número novo: o arquivo da chave estava danificado e foi "
                                       "substituído."));
    store->setLanguage(QStringLiteral("en"));
    test::settle();
    EXPECT_FALSE(reconnect->isVisibleTo(window.get()));

    session->notice = SignalNotice::inUseElsewhere;
    phase(Phase::serverDown);
    EXPECT_EQ(status(), QStringLiteral("this number is in use on another computer"));
    ASSERT_TRUE(reconnect->isVisibleTo(window.get()));
    EXPECT_EQ(reconnect->text(), QStringLiteral("Reconnect"));
    store->setLanguage(QStringLiteral("pt"));
    test::settle();
    EXPECT_EQ(status(), QStringLiteral("este número está em uso em outro computador"));
    EXPECT_EQ(reconnect->text(), QStringLiteral("Reconectar"));

    reconnect->click();
    EXPECT_EQ(session->notice, SignalNotice::none);
    EXPECT_EQ(session->phase, Phase::connecting);
    EXPECT_FALSE(reconnect->isVisibleTo(window.get()));
    qunsetenv("NEVLOR_SIGNAL");
}

// The status line is a live region: its accessible name follows the text, and Qt raises the
// NameChanged event that screen readers announce whenever that name changes.
TEST_F(HomeTest, statusLineNameFollowsItsText)
{
    open();
    QWidget* line = key(QStringLiteral("status"));
    for (Phase p : {Phase::serverDown, Phase::ready, Phase::peerOffline}) {
        phase(p);
        EXPECT_EQ(line->accessibleName(), status());
        EXPECT_EQ(QAccessible::queryAccessibleInterface(line)->text(QAccessible::Name), status());
    }
}

TEST_F(HomeTest, offlinePhasesShowAnEmptyDotAndNoPresence)
{
    Contact c;
    c.id = QStringLiteral("482913605");
    store->saveContact(c);
    session->online = {c.id};
    open();
    for (Phase p : {Phase::connecting, Phase::serverDown, Phase::ready, Phase::waiting}) {
        phase(p);
        const bool online = p != Phase::connecting && p != Phase::serverDown;
        EXPECT_EQ(key(QStringLiteral("status-dot"))->property("online").toBool(), online);
        QWidget* state = key(QStringLiteral("contact-state-482913605"));
        ASSERT_TRUE(state);
        EXPECT_EQ(state->isVisibleTo(window.get()), online) << static_cast<int>(p);
    }
}

TEST_F(HomeTest, aBlockedContactShowsItsNameInTheBlockedListAndOffersNoConnect)
{
    Contact ana;
    ana.id = QStringLiteral("482913605");
    ana.name = QStringLiteral("Ana");
    store->saveContact(ana);
    store->block(ana.id);
    store->block(QStringLiteral("111222333")); // no contact: the number alone
    open();
    auto* name = key<QLabel>(QStringLiteral("blocked-name-482913605"));
    ASSERT_TRUE(name);
    EXPECT_EQ(name->text(), QStringLiteral("Ana"));
    EXPECT_EQ(key(QStringLiteral("blocked-482913605"))->accessibleName(), QStringLiteral("Ana, 482 913 605"));
    EXPECT_EQ(key(QStringLiteral("unblock-482913605"))->accessibleName(), QStringLiteral("Unblock Ana"));
    EXPECT_EQ(key(QStringLiteral("blocked-111222333"))->accessibleName(), QStringLiteral("111 222 333"));
    EXPECT_EQ(key(QStringLiteral("unblock-111222333"))->accessibleName(), QStringLiteral("Unblock 111 222 333"));
    // The Unblock buttons stand in one column.
    EXPECT_EQ(key(QStringLiteral("unblock-482913605"))->mapTo(window.get(), QPoint()).x(),
              key(QStringLiteral("unblock-111222333"))->mapTo(window.get(), QPoint()).x());
    QWidget* connect = key(QStringLiteral("contact-connect-482913605"));
    EXPECT_FALSE(connect->isVisibleTo(window.get()));
    key<QPushButton>(QStringLiteral("unblock-482913605"))->click();
    test::settle();
    EXPECT_TRUE(key(QStringLiteral("contact-connect-482913605"))->isVisibleTo(window.get()));
}

TEST_F(HomeTest, thePanelDoesNotMoveWhenARequestStartsWaiting)
{
    open();
    phase(Phase::ready);
    test::settle();
    auto* field = key<QLineEdit>(QStringLiteral("peer-id"));
    const QPoint before = field->mapTo(window.get(), QPoint());
    session->requestAccess(QStringLiteral("482913605"));
    test::settle();
    ASSERT_EQ(session->phase, Phase::waiting);
    ASSERT_TRUE(key(QStringLiteral("access-waiting"))->isVisible());
    EXPECT_EQ(field->mapTo(window.get(), QPoint()), before);
}

TEST_F(HomeTest, connectIsDisabledOnlyWhileWaiting)
{
    open();
    auto* connect = key<QPushButton>(QStringLiteral("connect"));
    for (Phase p : {Phase::connecting, Phase::serverDown, Phase::ready, Phase::declinedByPeer, Phase::peerOffline}) {
        phase(p);
        EXPECT_TRUE(connect->isEnabled()) << static_cast<int>(p);
    }
    phase(Phase::waiting);
    EXPECT_FALSE(connect->isEnabled());
}

TEST_F(HomeTest, aRefusedNumberMarksItsFieldUntilItIsEdited)
{
    open();
    auto* field = key<QLineEdit>(QStringLiteral("peer-id"));
    auto* error = key<QLabel>(QStringLiteral("access-error"));
    const QString reason = QStringLiteral("Check the number: it has 9 digits and can't be this computer's own.");
    QTest::keyClicks(field, QStringLiteral("12345"));
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_EQ(session->phase, Phase::invalidNumber);
    EXPECT_TRUE(error->isVisible());
    EXPECT_EQ(error->text(), reason);
    EXPECT_EQ(field->property("nvError").toString(), QStringLiteral("true"));
    EXPECT_EQ(field->accessibleDescription(), reason);
    QTest::keyClicks(field, QStringLiteral("6"));
    EXPECT_FALSE(error->isVisible());
    EXPECT_EQ(field->property("nvError").toString(), QStringLiteral("false"));
    EXPECT_TRUE(field->accessibleDescription().isEmpty());
    // Refused again: marked again.
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_TRUE(error->isVisible());
    store->setLanguage(QStringLiteral("pt"));
    test::settle();
    EXPECT_TRUE(error->text().startsWith(QStringLiteral("Confira o número")));
}

TEST_F(HomeTest, enterAndConnectPassTheTextToTheSession)
{
    open();
    auto* field = key<QLineEdit>(QStringLiteral("peer-id"));
    QTest::keyClicks(field, QStringLiteral("12345678"));
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(session->phase, Phase::invalidNumber);
    QTest::keyClicks(field, QStringLiteral("9"));
    key<QPushButton>(QStringLiteral("connect"))->click();
    EXPECT_EQ(session->phase, Phase::waiting);
    EXPECT_EQ(session->peerId, QStringLiteral("123456789"));
    // The field keeps what was typed.
    EXPECT_EQ(field->text(), QStringLiteral("123 456 789"));
    // Enter while waiting still reaches the session, which ignores it.
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(session->phase, Phase::waiting);
}

TEST_F(HomeTest, blockedListFollowsTheStore)
{
    open();
    EXPECT_FALSE(key(QStringLiteral("blocked"))->isVisibleTo(window.get()));
    store->block(QStringLiteral("123456789"));
    store->block(QStringLiteral("987654321"));
    ASSERT_TRUE(key(QStringLiteral("blocked"))->isVisibleTo(window.get()));
    EXPECT_EQ(key(QStringLiteral("blocked-123456789"))->findChild<QLabel*>()->text(), QStringLiteral("123 456 789"));
    auto* unblock = key<QPushButton>(QStringLiteral("unblock-123456789"));
    QTest::mouseClick(unblock, Qt::LeftButton, {}, unblock->rect().center());
    EXPECT_EQ(store->blocked(), QStringList{QStringLiteral("987654321")});
    key<QPushButton>(QStringLiteral("unblock-987654321"))->click();
    test::settle();
    EXPECT_FALSE(key(QStringLiteral("blocked"))->isVisibleTo(window.get()));
}

// The blocked numbers form one column, their Unblock buttons another, both in both languages, with
// the numbers on the heading's left edge.
TEST_F(HomeTest, blockedRowsAreAligned)
{
    store->block(QStringLiteral("111111111"));
    store->block(QStringLiteral("123456789"));
    store->block(QStringLiteral("987654320"));
    open();
    for (const char* language : {"en", "pt"}) {
        store->setLanguage(QString::fromLatin1(language));
        test::settle();
        auto* heading = key(QStringLiteral("blocked"))->findChild<QLabel*>();
        const int left = heading->mapTo(window.get(), QPoint(0, 0)).x();
        std::set<int> numbers, buttons;
        int below = 0; // the bottom of the row above, in the section
        for (const char* number : {"111111111", "123456789", "987654320"}) {
            auto* row = key(QStringLiteral("blocked-") + QLatin1String(number));
            auto* shown = row->findChild<QLabel*>();
            auto* unblock = key<QPushButton>(QStringLiteral("unblock-") + QLatin1String(number));
            numbers.insert(shown->mapTo(window.get(), QPoint(0, 0)).x());
            buttons.insert(unblock->mapTo(window.get(), QPoint(0, 0)).x());
            // Each row below the one before it, all of it inside the section.
            const QRect inSection(row->mapTo(key(QStringLiteral("blocked")), QPoint(0, 0)), row->size());
            EXPECT_GE(inSection.top(), below) << number << " " << language;
            below = inSection.bottom() + 1;
            EXPECT_LE(below, key(QStringLiteral("blocked"))->height()) << number << " " << language;
            // The number and its button on one line.
            EXPECT_LE(std::abs(shown->geometry().center().y() - unblock->geometry().center().y()), 1) << number;
        }
        EXPECT_EQ(numbers, std::set<int>{left}) << language;
        EXPECT_EQ(buttons.size(), 1u) << language;
    }
}

TEST_F(HomeTest, permissionsButtonOnlyWhenTheStatusSaysWindows)
{
    open({1280, 720}, std::nullopt);
    EXPECT_FALSE(key(QStringLiteral("permissions-button"))->isVisibleTo(window.get()));
    host.onValue("status", ScriptedHost::windows());
    refreshStatus();
    auto* button = key<QPushButton>(QStringLiteral("permissions-button"));
    ASSERT_TRUE(button->isVisibleTo(window.get()));
    button->click();
    EXPECT_TRUE(store->configuring());
    EXPECT_EQ(root().screen(), Root::Screen::permissions);
}

// The language menu: which entry is marked, and what is stored.
TEST_F(HomeTest, languageMenu)
{
    open();
    auto* button = key<QToolButton>(QStringLiteral("language"));
    EXPECT_EQ(button->text(), QStringLiteral("Language"));
    EXPECT_EQ(button->toolTip(), QStringLiteral("Language"));
    QMenu* menu = button->menu();
    auto entries = [&] {
        Q_EMIT menu->aboutToShow();
        QStringList marked;
        for (QAction* a : menu->actions())
            marked << (a->text() + (a->isChecked() ? QStringLiteral("*") : QString()));
        return marked;
    };
    auto choose = [&](const char* name) {
        Q_EMIT menu->aboutToShow();
        menu->findChild<QAction*>(QLatin1String(name))->trigger();
        test::settle();
    };
    EXPECT_EQ(entries(), (QStringList{"Same as the system*", "Português (Brasil)", "English (US)"}));
    choose("lang-pt");
    EXPECT_EQ(store->language(), QStringLiteral("pt"));
    // Every screen switches at once.
    EXPECT_EQ(key<QToolButton>(QStringLiteral("language"))->text(), QStringLiteral("Idioma"));
    EXPECT_EQ(status(), QStringLiteral("Pronto para conectar"));
    EXPECT_EQ(key<QPushButton>(QStringLiteral("connect"))->text(), QStringLiteral("Acessar"));
    EXPECT_EQ(entries(), (QStringList{"Igual ao do sistema", "Português (Brasil)*", "English (US)"}));
    choose("lang-system");
    EXPECT_EQ(store->language(), std::nullopt);
    EXPECT_EQ(status(), QStringLiteral("Ready to connect"));
    choose("lang-en");
    EXPECT_EQ(store->language(), QStringLiteral("en"));
    EXPECT_EQ(entries(), (QStringList{"Same as the system", "Português (Brasil)", "English (US)*"}));
}

TEST_F(HomeTest, copyShowsCopiedForTwoSecondsInVirtualTime)
{
    open();
    auto* copy = key<QPushButton>(QStringLiteral("copy-number"));
    EXPECT_EQ(copy->text(), QStringLiteral("Copy number"));
    copy->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("305 871 204"));
    EXPECT_EQ(copy->text(), QStringLiteral("Copied"));
    clock.advance(1999ms);
    EXPECT_EQ(copy->text(), QStringLiteral("Copied"));
    clock.advance(1ms);
    EXPECT_EQ(copy->text(), QStringLiteral("Copy number"));

    // A second press restarts the two seconds.
    copy->click();
    clock.advance(1000ms);
    copy->click();
    clock.advance(1500ms);
    EXPECT_EQ(copy->text(), QStringLiteral("Copied"));
    clock.advance(500ms);
    EXPECT_EQ(copy->text(), QStringLiteral("Copy number"));
    EXPECT_EQ(clock.pendingTimers(), 0);
}

TEST_F(HomeTest, aCardThatGoesAwayCancelsItsTimer)
{
    Contact c;
    c.id = QStringLiteral("482913605");
    store->saveContact(c); // presence runs its own timer from the start
    open();
    const int others = clock.pendingTimers();
    key<QPushButton>(QStringLiteral("copy-number"))->click();
    EXPECT_EQ(clock.pendingTimers(), others + 1);
    beginViewing("482913605", std::nullopt, false); // the home screen is replaced
    test::settle();
    EXPECT_FALSE(key(QStringLiteral("home")));
    EXPECT_EQ(root().screen(), Root::Screen::remoteView);
    EXPECT_EQ(clock.pendingTimers(), others);
    clock.advance(3s);
}

TEST_F(HomeTest, notSetUpCardShowsFixItThatOpensTheSetup)
{
    open({1280, 720}, ScriptedHost::macos(false, true));
    EXPECT_TRUE(key(QStringLiteral("setup-banner"))->isVisible());
    auto* fixIt = key<QPushButton>(QStringLiteral("fix-it"));
    ASSERT_TRUE(fixIt->isVisible());
    EXPECT_EQ(fixIt->text(), QStringLiteral("Fix it"));
    // Still the number and the copy button.
    EXPECT_EQ(key<QLabel>(QStringLiteral("my-number"))->text(), QStringLiteral("305 871 204"));
    EXPECT_TRUE(key(QStringLiteral("copy-number"))->isVisible());
    QAccessibleInterface* link = QAccessible::queryAccessibleInterface(fixIt);
    EXPECT_EQ(link->role(), QAccessible::Link);
    EXPECT_EQ(link->text(QAccessible::Name), QStringLiteral("Fix it"));
    fixIt->click();
    EXPECT_TRUE(store->configuring());
}

TEST_F(HomeTest, theNumberShrinksToFitButNeverGrows)
{
    open({1280, 720});
    auto* number = key<NumberLabel>(QStringLiteral("my-number"));
    EXPECT_EQ(number->shownPixelSize(), 58);
    resize({300, 720});
    EXPECT_LT(number->shownPixelSize(), 58);
    EXPECT_LE(QFontMetrics(number->font()).horizontalAdvance(number->text()), number->width());
}

TEST_F(HomeTest, everyControlHasAnAccessibleName)
{
    Contact c;
    c.id = QStringLiteral("482913605");
    c.folder = QStringLiteral("Work");
    store->saveContact(c);
    store->block(QStringLiteral("123456789"));
    open({1280, 720}, ScriptedHost::macos(false, true));
    test::expectAccessibleNames(window.get());
}

TEST_F(HomeTest, tabReachesEveryControlInOrder)
{
    Contact c;
    c.id = QStringLiteral("482913605");
    store->saveContact(c);
    open();
    QStringList seen;
    for (int i = 0; i < 30; ++i) {
        QWidget* f = QApplication::focusWidget();
        ASSERT_TRUE(f);
        if (!f->objectName().isEmpty() && !seen.contains(f->objectName()))
            seen << f->objectName();
        QTest::keyClick(f, Qt::Key_Tab);
    }
    for (const char* expected :
         {"peer-id", "connect", "copy-number", "contact-search", "contact-filter", "contact-add",
          "contact-connect-482913605", "contact-menu-482913605", "permissions-button", "language"})
        EXPECT_TRUE(seen.contains(QLatin1String(expected))) << expected << " in " << seen.join(',').toStdString();
}

} // namespace
} // namespace nevlor

namespace nevlor {
namespace {

// The helper is never left guessing: while the request waits, the access panel says for whom and
// offers to withdraw it; Enter on the number, then Tab and Space, withdraw with the keyboard alone.
TEST_F(HomeTest, aWaitingRequestSaysForWhomAndCanBeWithdrawn)
{
    open();
    auto* waiting = key<QLabel>(QStringLiteral("access-waiting"));
    auto* withdraw = key<QPushButton>(QStringLiteral("access-withdraw"));
    ASSERT_TRUE(waiting && withdraw);
    EXPECT_FALSE(waiting->isVisibleTo(window.get()));
    EXPECT_FALSE(withdraw->isVisibleTo(window.get()));

    auto* field = key<QLineEdit>(QStringLiteral("peer-id"));
    field->setFocus();
    QTest::keyClicks(field, QStringLiteral("482913605"));
    QTest::keyClick(field, Qt::Key_Return);
    test::settle();
    ASSERT_EQ(session->phase, Phase::waiting);
    EXPECT_TRUE(waiting->isVisibleTo(window.get()));
    EXPECT_EQ(waiting->text(), QStringLiteral("Waiting for 482 913 605 to accept…"));
    EXPECT_TRUE(withdraw->isVisibleTo(window.get()));
    EXPECT_EQ(withdraw->text(), QStringLiteral("Withdraw request"));
    EXPECT_FALSE(key<QPushButton>(QStringLiteral("connect"))->isEnabled());

    for (int i = 0; i < 10 && QApplication::focusWidget() != withdraw; ++i)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), withdraw);
    QTest::keyClick(withdraw, Qt::Key_Space);
    test::settle();
    EXPECT_EQ(session->phase, Phase::ready);
    EXPECT_FALSE(session->peerId);
    EXPECT_FALSE(waiting->isVisibleTo(window.get()));
    EXPECT_TRUE(key<QPushButton>(QStringLiteral("connect"))->isEnabled());

    store->setLanguage(QStringLiteral("pt"));
    session->requestAccess(QStringLiteral("482913605"));
    test::settle();
    EXPECT_EQ(waiting->text(), QStringLiteral("Aguardando 482 913 605 aceitar…"));
    EXPECT_EQ(withdraw->text(), QStringLiteral("Desistir do pedido"));
}

} // namespace
} // namespace nevlor

namespace nevlor {
namespace {

// On a very wide window the contacts list keeps a reading width and stays centred; at the usual
// 1280 it spans the window as before.
TEST_F(HomeTest, theContactsListKeepsAReadingWidthOnWideWindows)
{
    store->saveContact(Contact{QStringLiteral("111111111"), QStringLiteral("Ana")});
    open({2560, 900});
    auto* list = key(QStringLiteral("contacts"));
    ASSERT_TRUE(list);
    const QRect r(list->mapTo(window.get(), QPoint(0, 0)), list->size());
    EXPECT_LE(r.width(), Home::listMaxWidth);
    EXPECT_LE(std::abs(r.left() - (2560 - r.right() - 1)), 2) << "not centred: " << r.left() << " to " << r.right();
    resize({1280, 720});
    const QRect usual(list->mapTo(window.get(), QPoint(0, 0)), list->size());
    EXPECT_EQ(usual.left(), 32);
}

TEST_F(HomeTest, theNarrowLayoutsPanelsAndListShareTheirEdges)
{
    store->saveContact(Contact{QStringLiteral("111111111"), QStringLiteral("Ana")});
    open({640, 720});
    auto edges = [&](const char* name) {
        auto* widget = key(QString::fromLatin1(name));
        const QPoint at = widget->mapTo(window.get(), QPoint(0, 0));
        return std::pair{at.x(), at.x() + widget->width()};
    };
    for (const int width : {640, 720, 799}) {
        resize({width, 720});
        ASSERT_FALSE(home()->wide());
        const auto [left, right] = edges("contacts");
        EXPECT_EQ(edges("peer-id"), std::pair(left, right)) << width;
        EXPECT_EQ(edges("my-number").first, left) << width;
        EXPECT_EQ(edges("copy-number").first, left) << width;
        // Centred, at most the column's width.
        EXPECT_LE(right - left, Home::narrowColumnMaxWidth) << width;
        EXPECT_LE(std::abs(left - (home()->width() - right)), 16) << width << ": " << left << " to " << right;
    }
}

} // namespace
} // namespace nevlor
