#include "app/onboarding/onboarding/onboarding.h"
#include "app/ui/contacts/contacts.h"
#include "app/ui/home/home.h"
#include "app/ui/request/access_request.h"
#include "app_fixture.h"

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

namespace nevlor {
namespace {

using namespace std::chrono_literals;
using test::AppFixture;
using test::ScriptedHost;

struct Clean {
    const char* name;
    std::optional<QString> input;
    std::optional<QString> output;
};

class CleanName : public testing::TestWithParam<Clean> {};

TEST_P(CleanName, keepsLettersDigitsAndAFewMarks) { EXPECT_EQ(_clean(GetParam().input), GetParam().output); }

INSTANTIATE_TEST_SUITE_P(
    Names, CleanName,
    testing::Values(Clean{"absent", std::nullopt, std::nullopt},
                    Clean{"plain", QStringLiteral("DESKTOP-7Q2"), QStringLiteral("DESKTOP-7Q2")},
                    Clean{"markup", QStringLiteral("<b>Ana</b>'s PC"), QStringLiteral("bAnab's PC")},
                    Clean{"otherScripts", QStringLiteral("  Жора_日本 ١٢٣ "), QStringLiteral("Жора_日本 ١٢٣")},
                    Clean{"symbolsOnly", QStringLiteral("<>{}!?@#"), std::nullopt},
                    Clean{"controlsAndEmoji", QStringLiteral("A\nB\tC😀"), QStringLiteral("ABC")},
                    Clean{"sixtyLetters", QString(60, u'a'), QString(40, u'a')},
                    Clean{"cutNeverSplitsACharacter", QString(39, u'a') + QStringLiteral("𝐀𝐀"), QString(39, u'a')}),
    [](const testing::TestParamInfo<Clean>& info) { return std::string(info.param.name); });

class RootTest : public AppFixture {
protected:
    void home(std::optional<ChannelValue> status = ScriptedHost::windows())
    {
        welcomed();
        start(status);
        phase(Phase::ready);
    }
    AccessRequest* dialog() { return root().requestDialog(); }
};

TEST_F(RootTest, firstRunOnWindowsGoesFromWelcomeStraightHome)
{
    start(ScriptedHost::windows());
    ASSERT_EQ(root().screen(), Root::Screen::welcome);
    auto* button = QApplication::focusWidget();
    ASSERT_TRUE(qobject_cast<QPushButton*>(button));
    EXPECT_EQ(static_cast<QPushButton*>(button)->text(), QStringLiteral("Get started"));
    QTest::keyClick(button, Qt::Key_Space);
    test::settle();
    EXPECT_TRUE(store->greeted());
    EXPECT_TRUE(store->welcomed());
    EXPECT_EQ(root().screen(), Root::Screen::home);
    EXPECT_EQ(QApplication::focusWidget()->objectName(), QStringLiteral("peer-id"));
}

TEST_F(RootTest, enterPressesTheFocusedButtons)
{
    start(ScriptedHost::windows());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return); // "Get started"
    test::settle();
    ASSERT_EQ(root().screen(), Root::Screen::home);
    auto* add = key<QToolButton>(QStringLiteral("contact-add"));
    add->setFocus();
    QTest::keyClick(add, Qt::Key_Return);
    ASSERT_TRUE(key(QStringLiteral("edit-id")));
    EXPECT_TRUE(key(QStringLiteral("edit-id"))->hasFocus());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    test::settle();
    EXPECT_FALSE(key(QStringLiteral("edit-id")));
    EXPECT_TRUE(add->hasFocus()); // back where the keyboard was
    auto* copy = key<QPushButton>(QStringLiteral("copy-number"));
    copy->setFocus();
    QTest::keyClick(copy, Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(copy->text(), QStringLiteral("Copied"));
}

TEST_F(RootTest, firstRunWithoutAnyStatusAlsoGoesHome)
{
    start(std::nullopt);
    key(QStringLiteral("welcome"))->findChild<QPushButton*>()->click();
    test::settle();
    EXPECT_EQ(root().screen(), Root::Screen::home);
}

TEST_F(RootTest, firstRunOnAMacThatNeedsSetUpShowsTheFirstRunPermissions)
{
    start(ScriptedHost::macos(false, true));
    key(QStringLiteral("welcome"))->findChild<QPushButton*>()->click();
    test::settle();
    EXPECT_TRUE(store->greeted());
    EXPECT_FALSE(store->welcomed());
    EXPECT_EQ(root().screen(), Root::Screen::firstRunPermissions);
    ASSERT_TRUE(key(QStringLiteral("first-run")));
    key<QPushButton>(QStringLiteral("skip"))->click();
    test::settle();
    EXPECT_TRUE(store->welcomed());
    EXPECT_EQ(root().screen(), Root::Screen::home);
    EXPECT_TRUE(key(QStringLiteral("setup-banner"))->isVisible());
    // Reopened from home, then done.
    key<QPushButton>(QStringLiteral("setup"))->click();
    EXPECT_EQ(root().screen(), Root::Screen::permissions);
    EXPECT_FALSE(key(QStringLiteral("first-run")));
    key<QPushButton>(QStringLiteral("skip"))->click();
    EXPECT_FALSE(store->configuring());
    EXPECT_EQ(root().screen(), Root::Screen::home);
    // Escape leaves the page as Later does, from wherever the keyboard is on it.
    key<QPushButton>(QStringLiteral("setup"))->click();
    test::settle();
    ASSERT_EQ(root().screen(), Root::Screen::permissions);
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : window.get(), Qt::Key_Escape);
    test::settle();
    EXPECT_FALSE(store->configuring());
    EXPECT_EQ(root().screen(), Root::Screen::home);
}

TEST_F(RootTest, aBlockedNumberIsDeclinedWithoutADialog)
{
    store->block(QStringLiteral("482913605"));
    home();
    incoming("482913605", "Scammer");
    EXPECT_FALSE(dialog());
    EXPECT_EQ(session->phase, Phase::declinedByMe);
    EXPECT_EQ(session->incomingId, std::nullopt);
    EXPECT_EQ(host.count("attention"), 0);
}

TEST_F(RootTest, aRequestClosesOpenDialogsAndMenusAndComesForward)
{
    home();
    key<QToolButton>(QStringLiteral("contact-add"))->click();
    ASSERT_TRUE(key(QStringLiteral("edit-id")));
    QTest::keyClicks(key(QStringLiteral("edit-id")), QStringLiteral("123456789"));
    incoming("482913605", "DESKTOP-7Q2");
    test::settle();
    EXPECT_FALSE(key(QStringLiteral("edit-id")));
    EXPECT_TRUE(store->contacts().isEmpty()); // the editor closed without saving
    ASSERT_TRUE(dialog());
    EXPECT_EQ(dialog()->number(), QStringLiteral("482913605"));
    EXPECT_TRUE(test::waitUntil([&] { return host.count("attention") == 1; }));
    // The main screen is out of the keyboard's reach; the dialog has the focus.
    EXPECT_FALSE(key(QStringLiteral("peer-id"))->isEnabled());
    EXPECT_TRUE(test::waitUntil([&] { return dialog()->declineButton()->hasFocus(); }));
}

TEST_F(RootTest, aRequestClosesAnOpenMenu)
{
    home();
    QMenu* menu = key<QToolButton>(QStringLiteral("language"))->menu();
    menu->popup(QPoint(10, 10));
    ASSERT_TRUE(test::waitUntil([&] { return menu->isVisible(); }));
    incoming("482913605");
    test::settle();
    EXPECT_FALSE(menu->isVisible());
    EXPECT_TRUE(dialog());
}

TEST_F(RootTest, declineAndWithdrawRemoveTheDialog)
{
    home();
    incoming("482913605");
    ASSERT_TRUE(dialog());
    QTest::keyClick(dialog()->declineButton(), Qt::Key_Space);
    test::settle();
    EXPECT_FALSE(dialog());
    EXPECT_EQ(session->phase, Phase::declinedByMe);
    EXPECT_TRUE(key(QStringLiteral("peer-id"))->isEnabled());

    incoming("111222333");
    ASSERT_TRUE(dialog());
    // The session's own 60 s limit ends the request: the dialog goes with it.
    clock.advance(60s);
    test::settle();
    EXPECT_FALSE(dialog());
    EXPECT_EQ(session->phase, Phase::declinedByMe);
}

TEST_F(RootTest, reportDeclinesThenBlocks)
{
    home();
    incoming("482913605");
    dialog()->reportButton()->click();
    test::settle();
    EXPECT_FALSE(dialog());
    EXPECT_EQ(session->phase, Phase::declinedByMe);
    EXPECT_EQ(store->blocked(), QStringList{"482913605"});
    EXPECT_TRUE(key(QStringLiteral("blocked"))->isVisible());
    // The home says the number is blocked, and that it is reported only once the server says it took the
    // report (a server that does not take reports never says so).
    EXPECT_EQ(key<QLabel>(QStringLiteral("status"))->text(),
              QStringLiteral("482 913 605 is blocked: requests from that number are declined on their own."));
    SessionSteps::onSignal(*session, Json{{"type", "reported"}, {"id", "111111111"}});
    test::settle();
    EXPECT_EQ(key<QLabel>(QStringLiteral("status"))->text(),
              QStringLiteral("482 913 605 is blocked: requests from that number are declined on their own."));
    SessionSteps::onSignal(*session, Json{{"type", "reported"}, {"id", "482913605"}});
    test::settle();
    EXPECT_EQ(key<QLabel>(QStringLiteral("status"))->text(),
              QStringLiteral("482 913 605 is reported and blocked: the Nevlor server took the report, and requests "
                             "from that number are declined on their own."));
    incoming("482913605");
    EXPECT_FALSE(dialog());
}

TEST_F(RootTest, aComputerThatCannotShareOffersPermissionsInstead)
{
    home(ScriptedHost::macos(false, true));
    incoming("482913605");
    ASSERT_TRUE(dialog());
    EXPECT_EQ(dialog()->mainButton()->text(), QStringLiteral("Permissions"));
    dialog()->mainButton()->click();
    test::settle();
    EXPECT_EQ(session->phase, Phase::declinedByMe);
    EXPECT_TRUE(store->configuring());
    EXPECT_EQ(root().screen(), Root::Screen::permissions);
}

TEST_F(RootTest, viewingRecordsTheContactWithTheCleanedName)
{
    Contact mine;
    mine.id = QStringLiteral("482913605");
    mine.name = QStringLiteral("Mãe");
    mine.folder = QStringLiteral("Family");
    store->saveContact(mine);
    home();
    beginViewing("482913605", QStringLiteral("<DESKTOP-7Q2>"), true);
    EXPECT_EQ(root().screen(), Root::Screen::remoteView);
    ASSERT_EQ(store->contacts().size(), 1);
    const Contact seen = store->contacts()[0];
    EXPECT_EQ(seen.name, QStringLiteral("Mãe"));
    EXPECT_EQ(seen.folder, QStringLiteral("Family"));
    EXPECT_EQ(seen.host, QStringLiteral("DESKTOP-7Q2"));
    EXPECT_EQ(seen.mac, true);
    EXPECT_EQ(seen.at, clock.now());
    // Later changes of the same viewing record nothing more.
    clock.advance(5s);
    session->statsLine = QStringLiteral("30 fps");
    phase(Phase::viewing);
    EXPECT_EQ(store->contacts()[0].at, seen.at);
    endSession();
    EXPECT_EQ(root().screen(), Root::Screen::home);
}

TEST_F(RootTest, sharingRecordsNothingAndSwitchesTheNoticeBar)
{
    home();
    beginSharing("482913605", QStringLiteral("Helper PC"));
    EXPECT_EQ(root().screen(), Root::Screen::sharingStrip);
    EXPECT_TRUE(store->contacts().isEmpty());
    EXPECT_TRUE(test::waitUntil([&] { return host.count("strip") == 1; }));
    EXPECT_EQ(host.calls.back().argument, ChannelValue(true));
    // The code arrives: the bar follows, still one switch.
    session->sas = QStringLiteral("417302");
    phase(Phase::sharing);
    endSession();
    EXPECT_TRUE(test::waitUntil([&] { return host.count("strip") == 2; }));
    EXPECT_EQ(host.calls.back().argument, ChannelValue(false));
    EXPECT_EQ(root().screen(), Root::Screen::home);
    EXPECT_FALSE(root().stripEnded);
}

TEST_F(RootTest, aFailedSwitchIntoTheNoticeBarEndsTheSharingWithTheNotice)
{
    home();
    host.on("strip", [](const ChannelValue&) { return MethodReply::error("failed", "no bar"); });
    beginSharing("482913605", std::nullopt);
    EXPECT_TRUE(test::waitUntil([&] { return !session->sharing; }));
    test::settle();
    EXPECT_EQ(root().screen(), Root::Screen::home);
    EXPECT_TRUE(root().stripEnded);
    EXPECT_EQ(key<QLabel>(QStringLiteral("status"))->text(),
              QStringLiteral("Access ended: the notice bar left the screen, and nobody stays connected without it."));
}

TEST_F(RootTest, losingTheNoticeBarEndsTheSharingAndTheNoticeStaysUntilTheNextSession)
{
    home();
    beginSharing("482913605", std::nullopt);
    ASSERT_TRUE(test::waitUntil([&] { return host.count("strip") == 1; }));
    host.send("stripLost");
    ASSERT_TRUE(test::waitUntil([&] { return !session->sharing; }));
    test::settle();
    const QString notice =
        QStringLiteral("Access ended: the notice bar left the screen, and nobody stays connected without it.");
    EXPECT_EQ(key<QLabel>(QStringLiteral("status"))->text(), notice);
    phase(Phase::serverDown);
    phase(Phase::ready);
    EXPECT_EQ(key<QLabel>(QStringLiteral("status"))->text(), notice);
    // A "stripLost" with nothing shared changes nothing.
    host.send("stripLost");
    test::settle();
    beginViewing("111222333", std::nullopt, false);
    EXPECT_FALSE(root().stripEnded);
    endSession();
    EXPECT_EQ(key<QLabel>(QStringLiteral("status"))->text(), QStringLiteral("Ready to connect"));
}

// After an access, the home says who ended it, on either side, in both languages; the line outlasts a
// lost server and goes with the next request.
TEST_F(RootTest, theHomeSaysWhoEndedTheAccessUntilTheNextRequest)
{
    home();
    const char* peer = "482913605";
    auto press = [&](const char* name) {
        QTest::mouseClick(key<QPushButton>(QString::fromLatin1(name)), Qt::LeftButton);
    };
    auto bye = [&] { SessionSteps::onSignal(*session, Json{{"type", "bye"}, {"from", peer}}); };
    auto lost = [&] { SessionSteps::connectionFailed(*session, Bye::skip); };
    struct Case {
        const char* name;
        bool sharing;
        std::function<void()> end;
        const char* en;
        const char* pt;
    };
    const Case cases[] = {
        {"helperEnds", false, [&] { press("remote-end"); }, "You ended the access from this computer.",
         "Você encerrou o acesso neste computador."},
        {"sharedEnds", true, [&] { press("strip-end"); }, "You ended the access from this computer.",
         "Você encerrou o acesso neste computador."},
        {"sharedHearsBye", true, bye, "The other person ended the access.", "A outra pessoa encerrou o acesso."},
        {"helperHearsBye", false, bye, "The other person ended the access.", "A outra pessoa encerrou o acesso."},
        {"byeAfterTheConnectionClosed", true,
         [&] {
             lost();
             bye();
         },
         "The other person ended the access.", "A outra pessoa encerrou o acesso."},
        {"connectionFails", false, lost, "The access ended: the connection with the other computer failed.",
         "O acesso terminou: a conexão com o outro computador falhou."},
    };
    const QString failed =
        QStringLiteral("The connection to the other computer could not be made or was lost. Try again.");
    auto status = [&] { return key<QLabel>(QStringLiteral("status"))->text(); };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        store->setLanguage(QStringLiteral("en"));
        if (c.sharing)
            beginSharing(peer, std::nullopt);
        else
            beginViewing(peer, std::nullopt, false);
        test::settle();
        c.end();
        test::settle();
        ASSERT_EQ(root().screen(), Root::Screen::home);
        EXPECT_EQ(status(), std::string_view(c.name) == "connectionFails" ? failed : QString::fromUtf8(c.en));
        phase(Phase::serverDown);
        EXPECT_EQ(status(), QStringLiteral("No connection to the Nevlor server. Trying again on its own."));
        phase(Phase::ready);
        EXPECT_EQ(status(), QString::fromUtf8(c.en));
        store->setLanguage(QStringLiteral("pt"));
        test::settle();
        EXPECT_EQ(status(), QString::fromUtf8(c.pt));
    }
    // The next request, asked or answered, starts afresh.
    incoming("111222333");
    session->reject();
    phase(Phase::ready);
    EXPECT_EQ(status(), QStringLiteral("Pronto para conectar"));
}

TEST_F(RootTest, presenceWatchesTheContactsInTheStoresOrder)
{
    home();
    EXPECT_TRUE(session->watched.isEmpty());
    Contact a;
    a.id = QStringLiteral("111111111");
    a.at = clock.now();
    Contact b;
    b.id = QStringLiteral("222222222");
    store->saveContact(b);
    store->saveContact(a);
    EXPECT_EQ(session->watched, (QStringList{"111111111", "222222222"}));
    EXPECT_EQ(root().watchedIds, session->watched);
    store->removeContact(QStringLiteral("111111111"));
    EXPECT_EQ(session->watched, QStringList{"222222222"});
}

TEST_F(RootTest, switchingLanguageChangesEveryScreenAtOnce)
{
    home();
    incoming("482913605");
    store->setLanguage(QStringLiteral("pt"));
    test::settle();
    EXPECT_EQ(dialog()->declineButton()->text(), QStringLiteral("Recusar"));
    EXPECT_EQ(key<QLabel>(QStringLiteral("status"))->text(), QStringLiteral("Alguém está pedindo acesso"));
    EXPECT_EQ(key<QPushButton>(QStringLiteral("connect"))->text(), QStringLiteral("Acessar"));
    EXPECT_EQ(key<QPushButton>(QStringLiteral("copy-number"))->text(), QStringLiteral("Copiar número"));
    EXPECT_EQ(window->findChild<QWidget*>(QStringLiteral("contacts"))->findChild<QLabel*>()->text(),
              QStringLiteral("Contatos"));
}

// Every control a keyboard can reach, on every screen of this issue, has an accessible name.
TEST_F(RootTest, everyControlOnEveryScreenHasAnAccessibleName)
{
    auto check = [&](const char* screen) {
        test::settle();
        test::expectAccessibleNames(window.get(), screen);
    };
    Contact c;
    c.id = QStringLiteral("482913605");
    c.folder = QStringLiteral("Work");
    store->saveContact(c);
    start(ScriptedHost::macos(false, false));
    check("welcome");
    store->setGreeted();
    check("first-run permissions, macOS");
    store->setWelcomed();
    phase(Phase::ready);
    check("home");
    app->findChild<Contacts*>()->setFolderFilter(QStringLiteral("Work"));
    check("home, folder selected");
    app->findChild<Contacts*>()->edit(std::nullopt);
    check("editor");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    app->findChild<Contacts*>()->renameSelectedFolder();
    check("folder dialog");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    host.onValue("status", ScriptedHost::windows());
    refreshStatus();
    store->setConfiguring(true);
    check("permissions, Windows");
}

TEST_F(RootTest, oddStoreContentsAndAJunkStatusKeepTheScreensUsable)
{
    store.reset();
    QFile file(storePath());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    const QByteArray longName(5000, 'x');
    file.write(
        R"({"welcomed":true,"greeted":"yes","configuring":false,"language":"fr","blocked":["1",2,null,"123456789"],
        "contacts":[{"id":"abc","name":")" +
        longName + R"(","folder":""},{"id":"987654321","folder":")" + longName +
        R"(","mac":"no","at":"yesterday"},{"id":"987654321","name":null},7,{"name":"no id"}]})");
    file.close();
    store = std::make_unique<Store>(storePath());
    start(ChannelValue(ChannelList{1, 2, 3}));
    phase(Phase::ready);
    EXPECT_FALSE(system->status);
    EXPECT_EQ(root().screen(), Root::Screen::home);
    EXPECT_EQ(key<QLabel>(QStringLiteral("status"))->text(), QStringLiteral("Ready to connect"));
    for (QWidget* w : window->findChildren<QWidget*>())
        EXPECT_LE(w->width(), 1280 * 4) << w->objectName().toStdString();
    // Still usable by keyboard: search and the number field.
    if (auto* search = key<QLineEdit>(QStringLiteral("contact-search")))
        search->setText(QStringLiteral("x"));
    auto* field = key<QLineEdit>(QStringLiteral("peer-id"));
    field->setFocus();
    QGuiApplication::clipboard()->setText(QStringLiteral("abc-12😀3\n456789000"));
    field->paste();
    EXPECT_EQ(field->text(), QStringLiteral("123 456 789"));
}

} // namespace
} // namespace nevlor
