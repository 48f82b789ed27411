#include "app/onboarding/onboarding/onboarding.h"
#include "app_fixture.h"

#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>

namespace nevlor {
namespace {

using namespace std::chrono_literals;
using test::AppFixture;
using test::ScriptedHost;

// The permission screen reopened from home (configuring), driven by a scripted host.
class PermissionsTest : public AppFixture {
protected:
    void open(std::optional<ChannelValue> status)
    {
        welcomed();
        store->setConfiguring(true);
        host.onValue("open", {});
        host.onValue("relaunch", {});
        start(status);
        ASSERT_EQ(root().screen(), Root::Screen::permissions);
    }
    Permissions* screen() { return key<Permissions>(QStringLiteral("permissions")); }
    QStringList texts(const QString& widgetKey)
    {
        QStringList all;
        QWidget* w = key(widgetKey);
        if (!w)
            return all;
        for (QLabel* label : w->findChildren<QLabel*>())
            if (label->isVisibleTo(window.get()) && !label->text().isEmpty())
                all << label->text();
        for (QPushButton* b : w->findChildren<QPushButton*>())
            if (b->isVisibleTo(window.get()))
                all << "[" + b->text() + "]";
        return all;
    }
    void statusBecomes(ChannelValue status)
    {
        host.onValue("status", std::move(status));
        refreshStatus();
    }
};

TEST_F(PermissionsTest, windowsPageWithTheStatusKnownRunsNoPoll)
{
    struct Case {
        bool installed;
        bool elevated;
        QStringList run;
        QStringList elevatedTexts;
        bool runOk;
    } cases[] = {
        {false,
         false,
         {"Running without installing", "Good to know",
          "It works while you are at the computer. When Windows asks for the administrator password, whoever is "
          "connected sees a black screen."},
         {"Running as a regular user", "All good",
          "That's the recommended way. In programs opened as administrator, the other person's mouse and keyboard "
          "don't work."},
         false},
        {true,
         true,
         {"Installed on this computer", "All good",
          "It works while you are at the computer. When Windows asks for the administrator password, whoever is "
          "connected sees a black screen."},
         {"Running as administrator", "All good",
          "The other person can use every program, including the ones opened as administrator."},
         true},
    };
    for (const Case& c : cases) {
        SetUp();
        open(ScriptedHost::windows(c.installed, c.elevated));
        EXPECT_FALSE(screen()->polling());
        EXPECT_EQ(texts(QStringLiteral("win-run")), c.run);
        EXPECT_EQ(static_cast<InfoItem*>(key(QStringLiteral("win-run")))->ok(), c.runOk);
        EXPECT_EQ(texts(QStringLiteral("win-elevated")), c.elevatedTexts);
        EXPECT_TRUE(static_cast<InfoItem*>(key(QStringLiteral("win-elevated")))->ok());
        EXPECT_FALSE(static_cast<InfoItem*>(key(QStringLiteral("win-firewall")))->ok());
        auto* go = key<QPushButton>(QStringLiteral("win-continue"));
        EXPECT_EQ(go->text(), QStringLiteral("Continue"));
        EXPECT_TRUE(go->hasFocus());
        go->click();
        EXPECT_FALSE(store->configuring());
        TearDown();
    }
}

// On Linux the same page speaks of Linux: no text on it names Windows or a PC, in either language.
TEST_F(PermissionsTest, linuxPageSpeaksOfLinux)
{
    for (const char* language : {"en", "pt"}) {
        for (bool elevated : {false, true}) {
            SetUp();
            store->setLanguage(QString::fromLatin1(language));
            open(ChannelMap{{"os", "linux"}, {"installed", false}, {"elevated", elevated}});
            QStringList all;
            for (const char* item : {"win-run", "win-elevated", "win-firewall"})
                all << texts(QString::fromLatin1(item));
            for (QLabel* label : screen()->findChildren<QLabel*>())
                if (label->isVisibleTo(window.get()))
                    all << label->text();
            ASSERT_FALSE(all.isEmpty());
            for (const QString& text : all)
                EXPECT_FALSE(text.contains(QStringLiteral("Windows")) ||
                             text.contains(QRegularExpression(QStringLiteral("\\bPC\\b"))))
                    << language << ": " << text.toStdString();
            EXPECT_TRUE(all.join(u' ').contains(QStringLiteral("Linux"))) << all.join(u'|').toStdString();
            // Root is not needed on Linux: that item is only good to know.
            EXPECT_EQ(static_cast<InfoItem*>(key(QStringLiteral("win-elevated")))->ok(), !elevated) << language;
            TearDown();
        }
    }
}

// On a Wayland desktop the welcome and the Linux page say that the system asks too; on X11 they
// do not, and a session named by another system changes nothing.
TEST_F(PermissionsTest, onWaylandTheWelcomeAndThePageSayTheSystemAsksToo)
{
    struct Case {
        const char* os;
        const char* session;
        bool wayland;
    } cases[] = {
        {"linux", "wayland", true}, {"linux", "x11", false}, {"linux", nullptr, false}, {"windows", "wayland", false}};
    for (const Case& c : cases) {
        for (const char* language : {"en", "pt"}) {
            SCOPED_TRACE(std::string(c.os) + " " + (c.session ? c.session : "-") + " " + language);
            ChannelMap status{{"os", c.os}, {"installed", true}};
            if (c.session)
                status["session"] = c.session;

            QFile::remove(storePath()); // a first run again
            SetUp();
            store->setLanguage(QString::fromLatin1(language));
            start(status);
            ASSERT_EQ(root().screen(), Root::Screen::welcome);
            const AppLocalizations& l = AppLocalizations::of(key(QStringLiteral("welcome")));
            EXPECT_TRUE(texts(QStringLiteral("welcome")).contains(c.wayland ? l.welcomeBodyWayland() : l.welcomeBody()))
                << texts(QStringLiteral("welcome")).join(u'|').toStdString();
            TearDown();

            if (std::string(c.os) != "linux")
                continue;
            SetUp();
            store->setLanguage(QString::fromLatin1(language));
            open(status);
            const AppLocalizations& onPage = AppLocalizations::of(screen());
            const QStringList page = this->texts(QStringLiteral("win-page"));
            const QStringList item = this->texts(QStringLiteral("win-firewall"));
            EXPECT_EQ(page.contains(onPage.linuxWaylandIntro()), c.wayland) << page.join(u'|').toStdString();
            EXPECT_EQ(item.contains(onPage.linuxWaylandBody()), c.wayland) << item.join(u'|').toStdString();
            EXPECT_EQ(item.contains(onPage.linuxSessionBody()), !c.wayland) << item.join(u'|').toStdString();
            TearDown();
        }
    }
}

TEST_F(PermissionsTest, withoutAStatusThePageStaysEmptyAndPollsEverySecond)
{
    open(std::nullopt); // the host does not implement "status"
    EXPECT_TRUE(screen()->polling());
    EXPECT_FALSE(key(QStringLiteral("win-page"))->isVisible());
    EXPECT_FALSE(key(QStringLiteral("perm-screen")));
    for (int pass = 1; pass <= 3; ++pass) {
        clock.advance(1s);
        EXPECT_TRUE(test::waitUntil([&] { return host.count("status") == pass; })) << pass;
    }
    statusBecomes(ScriptedHost::macos(false, false));
    EXPECT_TRUE(key(QStringLiteral("perm-screen"))->isVisible());
}

TEST_F(PermissionsTest, macStepsCountOneAndTwoOfTwo)
{
    open(ScriptedHost::macos(false, true));
    ASSERT_TRUE(key(QStringLiteral("perm-screen")));
    EXPECT_EQ(texts(QStringLiteral("perm-screen")),
              (QStringList{"Step 1 of 2", "Let the other person see your screen",
                           "Click Allow. The right place opens on its own.", "[Allow]", "[Skip]"}));
    statusBecomes(ScriptedHost::macos(true, false));
    ASSERT_TRUE(key(QStringLiteral("perm-accessibility")));
    EXPECT_EQ(texts(QStringLiteral("perm-accessibility")).first(), QStringLiteral("Step 2 of 2"));
}

TEST_F(PermissionsTest, allowOpensTheSettingsAndSwitchesToOpenAgainAtOnce)
{
    open(ScriptedHost::macos(false, false));
    auto* allow = screen()->findChild<BigMessage*>()->actionButton();
    EXPECT_TRUE(allow->hasFocus());
    allow->click();
    EXPECT_EQ(allow->text(), QStringLiteral("Open again"));
    EXPECT_TRUE(allow->hasFocus());
    EXPECT_TRUE(texts(QStringLiteral("perm-screen"))
                    .contains("Turn on the Nevlor switch in the window that opened. After that, everything continues "
                              "on its own."));
    ASSERT_TRUE(test::waitUntil([&] { return host.count("open") == 1; }));
    EXPECT_EQ(host.calls.back().argument,
              ChannelValue(ChannelMap{{"what", "screen"},
                                      {"title", "Turn on the Nevlor switch"},
                                      {"hint", "Your Mac may ask for your password. Can't find Nevlor in the list? "
                                               "Drag this icon there."}}));
}

TEST_F(PermissionsTest, theNextStepClosesTheGuideAndComesForward)
{
    open(ScriptedHost::macos(false, false));
    screen()->findChild<BigMessage*>()->actionButton()->click();
    statusBecomes(ScriptedHost::macos(true, false));
    EXPECT_TRUE(test::waitUntil([&] { return host.count("closeGuide") == 1 && host.count("attention") == 1; }));
}

TEST_F(PermissionsTest, closingTheScreenAfterOpeningSettingsClosesTheGuideOnce)
{
    open(ScriptedHost::macos(false, false));
    screen()->findChild<BigMessage*>()->actionButton()->click();
    key<QPushButton>(QStringLiteral("skip"))->click();
    test::settle();
    EXPECT_EQ(root().screen(), Root::Screen::home);
    EXPECT_TRUE(test::waitUntil([&] { return host.count("closeGuide") == 1; }));
    test::settle();
    EXPECT_EQ(host.count("closeGuide"), 1);
}

TEST_F(PermissionsTest, allSetStaysForOnePointEightSecondsThenDoneRunsOnce)
{
    open(ScriptedHost::macos(true, true));
    ASSERT_TRUE(key(QStringLiteral("perm-done")));
    EXPECT_EQ(texts(QStringLiteral("perm-done")),
              (QStringList{"All set!", "This Mac can now get help, always with your yes."}));
    clock.advance(1799ms);
    EXPECT_TRUE(store->configuring());
    clock.advance(1ms);
    EXPECT_FALSE(store->configuring());
    EXPECT_EQ(root().screen(), Root::Screen::home);
}

TEST_F(PermissionsTest, aPermissionMissingAgainCancelsTheDoneTimer)
{
    host.onValue("screenGranted", false);
    open(ScriptedHost::macos(true, true));
    clock.advance(1000ms);
    statusBecomes(ScriptedHost::macos(true, false));
    clock.advance(2000ms);
    test::settle();
    EXPECT_TRUE(store->configuring());
    EXPECT_TRUE(key(QStringLiteral("perm-accessibility")));
}

TEST_F(PermissionsTest, grantedScreenRecordingAsksForARelaunchAndStopsPolling)
{
    open(ScriptedHost::macos(false, true));
    screen()->findChild<BigMessage*>()->actionButton()->click();
    host.onValue("screenGranted", true);
    clock.advance(1s);
    ASSERT_TRUE(test::waitUntil([&] { return host.count("relaunch") == 1; }));
    const int statusCalls = host.count("status");
    clock.advance(5s);
    test::settle();
    EXPECT_EQ(host.count("status"), statusCalls);
}

QStringList* logged = nullptr;

void keepMessage(QtMsgType, const QMessageLogContext&, const QString& message)
{
    if (logged)
        logged->append(message);
}

TEST_F(PermissionsTest, aHostErrorDuringAPassIsLoggedAndTheNextPassRuns)
{
    QStringList messages;
    logged = &messages;
    QtMessageHandler previous = qInstallMessageHandler(keepMessage);
    open(ScriptedHost::macos(false, true));
    screen()->findChild<BigMessage*>()->actionButton()->click();
    host.on("screenGranted", [](const ChannelValue&) { return MethodReply::error("failed", "no answer"); });
    clock.advance(1s);
    ASSERT_TRUE(test::waitUntil([&] { return host.count("screenGranted") == 1; }));
    test::settle();
    host.onValue("screenGranted", false);
    clock.advance(1s);
    EXPECT_TRUE(test::waitUntil([&] { return host.count("screenGranted") == 2; }));
    EXPECT_EQ(host.count("relaunch"), 0);
    qInstallMessageHandler(previous);
    logged = nullptr;
    EXPECT_TRUE(messages.contains(QStringLiteral("checagem de permissão: screenGranted: failed no answer")))
        << messages.join('|').toStdString();
}

} // namespace
} // namespace nevlor
