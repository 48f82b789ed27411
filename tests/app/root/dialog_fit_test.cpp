// Every dialog keeps all its buttons inside the window and inside its card, on small windows and in
// both languages, also after its content has grown (the editor's error line).
#include "app/ui/contacts/contacts.h"
#include "app/ui/request/access_request.h"
#include "app_fixture.h"

#include <QFrame>
#include <QLineEdit>
#include <QPushButton>

namespace nevlor {
namespace {

using test::AppFixture;
using test::ScriptedHost;

struct FitCase {
    const char* name;
    QSize size;
    const char* language;
};

void PrintTo(const FitCase& c, std::ostream* os) { *os << c.name; }

class DialogFit : public AppFixture, public testing::WithParamInterface<FitCase> {
protected:
    void open()
    {
        welcomed();
        store->setLanguage(QString::fromLatin1(GetParam().language));
        Contact ana{QStringLiteral("111111111"), QStringLiteral("Ana")};
        ana.folder = QStringLiteral("Family and friends from the old neighbourhood");
        store->saveContact(ana);
        Contact bia{QStringLiteral("222222222"), QStringLiteral("Bia")};
        bia.folder = QStringLiteral("Work");
        store->saveContact(bia);
        start(ScriptedHost::windows(), GetParam().size);
        phase(Phase::ready);
    }
    QRect inWindow(const QWidget* w) const { return QRect(w->mapTo(window.get(), QPoint(0, 0)), w->size()); }
    // Each button: shown, whole (nothing of it clipped), inside the card and inside the window.
    void expectInside(const QWidget* card, const QStringList& buttons)
    {
        ASSERT_TRUE(card);
        const QRect windowRect = window->rect();
        const QRect cardRect = inWindow(card);
        EXPECT_TRUE(windowRect.contains(cardRect))
            << "card at " << cardRect.x() << "," << cardRect.y() << " " << cardRect.width() << "x" << cardRect.height();
        for (const QString& name : buttons) {
            auto* button = key<QPushButton>(name);
            ASSERT_TRUE(button) << name.toStdString();
            EXPECT_TRUE(button->isVisibleTo(window.get())) << name.toStdString();
            const QRect r = inWindow(button);
            EXPECT_TRUE(cardRect.contains(r) && windowRect.contains(r))
                << name.toStdString() << " at " << r.x() << "," << r.y() << " " << r.width() << "x" << r.height();
            EXPECT_EQ(button->visibleRegion().boundingRect(), button->rect()) << name.toStdString() << " is cut";
        }
    }
    QWidget* modalCard()
    {
        for (QFrame* frame : window->findChildren<QFrame*>())
            if (frame->property("nvPanel").toString() == QLatin1String("card") && frame->isVisibleTo(window.get()) &&
                frame->parentWidget()->objectName() != QLatin1String("main-layer"))
                return frame;
        return nullptr;
    }
};

TEST_P(DialogFit, theRequestDialogKeepsItsButtonsInView)
{
    open();
    system->status->screen = false; // the longest body: with the line that sharing is not set up yet
    incoming("482913605", "A-computer-name-that-is-quite-long-indeed");
    test::settle();
    ASSERT_TRUE(root().requestDialog());
    expectInside(
        key(QStringLiteral("request-card")),
        {QStringLiteral("request-decline"), QStringLiteral("request-permissions"), QStringLiteral("request-report")});
}

TEST_P(DialogFit, theEditorRefitsWhenItsErrorLineAppears)
{
    open();
    auto* contacts = window->findChild<Contacts*>();
    ASSERT_TRUE(contacts);
    contacts->edit(std::nullopt);
    test::settle();
    expectInside(modalCard(), {QStringLiteral("edit-cancel"), QStringLiteral("edit-save")});
    key<QLineEdit>(QStringLiteral("edit-id"))->setText(QStringLiteral("123 45"));
    key<QPushButton>(QStringLiteral("edit-save"))->click();
    test::settle();
    ASSERT_TRUE(key(QStringLiteral("edit-id-error"))->isVisibleTo(window.get()));
    expectInside(modalCard(), {QStringLiteral("edit-cancel"), QStringLiteral("edit-save")});
}

TEST_P(DialogFit, theFolderDialogKeepsItsButtonsInView)
{
    open();
    auto* contacts = window->findChild<Contacts*>();
    ASSERT_TRUE(contacts);
    contacts->setFolderFilter(QStringLiteral("Work"));
    contacts->renameSelectedFolder();
    test::settle();
    expectInside(modalCard(), {QStringLiteral("folder-cancel"), QStringLiteral("folder-save")});
}

INSTANTIATE_TEST_SUITE_P(Sizes, DialogFit,
                         testing::Values(FitCase{"small_en", {640, 360}, "en"}, FitCase{"small_pt", {640, 360}, "pt"},
                                         FitCase{"medium_en", {800, 600}, "en"},
                                         FitCase{"medium_pt", {800, 600}, "pt"}),
                         [](const testing::TestParamInfo<FitCase>& info) { return std::string(info.param.name); });

} // namespace
} // namespace nevlor
