// Renders every screen of the app at 1280 x 720 in English and in Portuguese to PNG files, for
// people to look at. Run by tools/screenshots on a private X server; not a test.
//   nevlor-screenshots <output folder>
#include "app/onboarding/system/system_info.h"
#include "app/session/session.h"
#include "app/session/session_steps.h"
#include "app/ui/contacts/contacts.h"
#include "app/ui/root/root.h"
#include "app/ui/store/store.h"
#include "app/ui/theme/nv.h"
#include "ui_test.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>
#include <QVBoxLayout>

#include <cstdio>
#include <functional>

using namespace nevlor;

namespace {

struct Scene {
    const char* name;
    QSize size;
    // Puts the app into the state to show; runs after the app exists.
    std::function<void(Session&, Store&, SystemInfo&, test::ScriptedHost&, NevlorApp&)> setUp;
};

void fillStore(Store& store, const QDateTime& now)
{
    auto contact = [](const char* id, std::optional<QString> name, std::optional<QString> host,
                      std::optional<QString> folder, std::optional<bool> mac, std::optional<QDateTime> at) {
        Contact c;
        c.id = QString::fromLatin1(id);
        c.name = std::move(name);
        c.host = std::move(host);
        c.folder = std::move(folder);
        c.mac = mac;
        c.at = std::move(at);
        return c;
    };
    store.saveContact(contact("482913605", QStringLiteral("Mãe"), QStringLiteral("DESKTOP-7Q2"),
                              QStringLiteral("Família"), false, now.addSecs(-3600)));
    store.saveContact(contact("731002948", std::nullopt, QStringLiteral("MacBook-da-Ana"), QStringLiteral("Família"),
                              true, now.addDays(-3)));
    store.saveContact(contact("205517330", QStringLiteral("Front desk, second floor"), std::nullopt,
                              QStringLiteral("Clinic Santa Maria - reception and waiting room computers"), false,
                              now.addDays(-40)));
    store.saveContact(contact("918273645", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt));
    Contact penguin = contact("377120954", QStringLiteral("Lab workstation"), QStringLiteral("lab-ws-04"), std::nullopt,
                              false, now.addDays(-1));
    penguin.os = Os::linuxOs;
    store.saveContact(penguin);
    store.saveContact(contact("600400200", QStringLiteral("João Pedro, a very long contact name that goes on"),
                              std::nullopt, std::nullopt, std::nullopt, std::nullopt));
    store.block(QStringLiteral("123123123"));
    store.block(QStringLiteral("999888777"));
    store.block(QStringLiteral("731002948")); // a saved contact: its name in the list, no Connect
}

void ready(Session& session) { SessionSteps::set(session, Phase::ready); }

void status(test::ScriptedHost& host, SystemInfo& system, ChannelValue reply)
{
    host.onValue("status", std::move(reply));
    bool done = false;
    [](SystemInfo& system, bool& done) -> QCoro::Task<void> {
        co_await system.refresh();
        done = true;
    }(system, done);
    test::waitUntil([&] { return done; });
}

void welcomed(Store& store)
{
    store.setGreeted();
    store.setWelcomed();
}

constexpr bool withContacts = true;

// A Windows computer with the app installed, past the welcome; with the sample contacts and blocked
// numbers when `contacts` is set.
void onWindows(Store& store, SystemInfo& system, test::ScriptedHost& host, bool contacts = false)
{
    status(host, system, test::ScriptedHost::windows(true, false));
    welcomed(store);
    if (contacts)
        fillStore(store, QDateTime::currentDateTime());
}

// A request from 482913605 (with the other computer's name when `name` is set) waiting for an answer.
void incomingRequest(Session& session, Store& store, SystemInfo& system, test::ScriptedHost& host,
                     std::optional<QString> name = std::nullopt)
{
    status(host, system, test::ScriptedHost::windows(true, false));
    host.onValue("attention", {});
    welcomed(store);
    ready(session);
    session.incomingId = QStringLiteral("482913605");
    if (name)
        session.incomingName = std::move(name);
    SessionSteps::set(session, Phase::requested);
}

// The contact editor, opened to add a contact and saved with a number that is too short.
void addContactWithAShortNumber(NevlorApp& app)
{
    if (auto* contacts = app.findChild<Contacts*>())
        contacts->edit(std::nullopt);
    if (auto* id = app.findChild<QLineEdit*>(QStringLiteral("edit-id")))
        id->setText(QStringLiteral("123 45"));
    if (auto* save = app.findChild<QPushButton*>(QStringLiteral("edit-save")))
        save->click();
}

} // namespace

int main(int argc, char** argv)
{
    QApplication qt(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
        return 2;
    }
    Nv::apply(qt);
    const QString out = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(out);

    const QSize full(1280, 720);
    const std::vector<Scene> scenes = {
        {"welcome", full, [](Session&, Store&, SystemInfo&, test::ScriptedHost&, NevlorApp&) {}},
        {"permissions-windows", full,
         [](Session&, Store& store, SystemInfo& system, test::ScriptedHost& host, NevlorApp&) {
             status(host, system, test::ScriptedHost::windows(false, false));
             welcomed(store);
             store.setConfiguring(true);
         }},
        {"permissions-linux", full,
         [](Session&, Store& store, SystemInfo& system, test::ScriptedHost& host, NevlorApp&) {
             status(host, system, ChannelMap{{"os", "linux"}, {"installed", false}, {"elevated", false}});
             welcomed(store);
             store.setConfiguring(true);
         }},
        {"permissions-linux-root", QSize(800, 600),
         [](Session&, Store& store, SystemInfo& system, test::ScriptedHost& host, NevlorApp&) {
             status(host, system, ChannelMap{{"os", "linux"}, {"installed", true}, {"elevated", true}});
             welcomed(store);
             store.setConfiguring(true);
         }},
        {"permissions-mac-step1", full,
         [](Session&, Store& store, SystemInfo& system, test::ScriptedHost& host, NevlorApp&) {
             status(host, system, test::ScriptedHost::macos(false, false));
             store.setGreeted();
         }},
        {"permissions-mac-step2-opened", full,
         [](Session&, Store& store, SystemInfo& system, test::ScriptedHost& host, NevlorApp&) {
             status(host, system, test::ScriptedHost::macos(true, false));
             store.setGreeted();
             host.onValue("open", {});
             detach(system.openSettings(Permission::accessibility, "hint", "title"), "open");
         }},
        {"permissions-mac-done", full,
         [](Session&, Store& store, SystemInfo& system, test::ScriptedHost& host, NevlorApp&) {
             status(host, system, test::ScriptedHost::macos(true, true));
             store.setGreeted();
         }},
        {"home-empty", full,
         [](Session& session, Store& store, SystemInfo& system, test::ScriptedHost& host, NevlorApp&) {
             onWindows(store, system, host);
             ready(session);
         }},
        {"home-contacts", full,
         [](Session& session, Store& store, SystemInfo& system, test::ScriptedHost& host, NevlorApp&) {
             onWindows(store, system, host, withContacts);
             session.online = {QStringLiteral("482913605"), QStringLiteral("205517330")};
             ready(session);
         }},
        {"home-folder-selected", full,
         [](Session& session, Store& store, SystemInfo& system, test::ScriptedHost& host, NevlorApp& app) {
             onWindows(store, system, host, withContacts);
             ready(session);
             if (auto* contacts = app.findChild<Contacts*>())
                 contacts->setFolderFilter(QStringLiteral("Família"));
         }},
        {"home-setup-needed", full,
         [](Session& session, Store& store, SystemInfo& system, test::ScriptedHost& host, NevlorApp&) {
             status(host, system, test::ScriptedHost::macos(false, true));
             welcomed(store);
             ready(session);
         }},
        {"home-notice-serverdown", full,
         [](Session& session, Store& store, SystemInfo& system, test::ScriptedHost& host, NevlorApp& app) {
             onWindows(store, system, host, withContacts);
             SessionSteps::set(session, Phase::serverDown);
             app.root()->stripEnded = true;
             app.root()->build();
         }},
        {"home-ended-by-peer", QSize(640, 360),
         [](Session& session, Store& store, SystemInfo& system, test::ScriptedHost& host, NevlorApp&) {
             onWindows(store, system, host, withContacts);
             ready(session);
             session.peerId = QStringLiteral("482913605");
             session.viewing = true;
             SessionSteps::set(session, Phase::viewing);
             SessionSteps::onSignal(session, Json{{"type", "bye"}, {"from", "482913605"}});
         }},
        {"home-number-changed", full,
         [](Session& session, Store& store, SystemInfo& system, test::ScriptedHost& host, NevlorApp&) {
             onWindows(store, system, host, withContacts);
             session.myId = QStringLiteral("730415962");
             session.notice = SignalNotice::numberChanged;
             ready(session);
         }},
        {"home-in-use-elsewhere", full,
         [](Session& session, Store& store, SystemInfo& system, test::ScriptedHost& host, NevlorApp&) {
             onWindows(store, system, host, withContacts);
             session.notice = SignalNotice::inUseElsewhere;
             SessionSteps::set(session, Phase::serverDown);
         }},
        {"home-narrow", QSize(720, 720),
         [](Session& session, Store& store, SystemInfo& system, test::ScriptedHost& host, NevlorApp&) {
             onWindows(store, system, host, withContacts);
             session.online = {QStringLiteral("482913605")};
             ready(session);
         }},
        {"home-small", QSize(640, 360),
         [](Session& session, Store& store, SystemInfo& system, test::ScriptedHost& host, NevlorApp&) {
             onWindows(store, system, host, withContacts);
             ready(session);
         }},
        {"request-small", QSize(640, 360),
         [](Session& session, Store& store, SystemInfo& system, test::ScriptedHost& host, NevlorApp&) {
             incomingRequest(session, store, system, host);
         }},
        {"home-waiting", full,
         [](Session& session, Store& store, SystemInfo& system, test::ScriptedHost& host, NevlorApp&) {
             onWindows(store, system, host, withContacts);
             ready(session);
             session.requestAccess(QStringLiteral("482913605"));
         }},
        {"home-invalid-number", QSize(1024, 600),
         [](Session& session, Store& store, SystemInfo& system, test::ScriptedHost& host, NevlorApp& app) {
             onWindows(store, system, host, withContacts);
             ready(session);
             if (auto* field = app.findChild<QLineEdit*>(QStringLiteral("peer-id"))) {
                 field->setText(QStringLiteral("123 45"));
                 Q_EMIT field->returnPressed();
             }
         }},
        {"request-800x600", QSize(800, 600),
         [](Session& session, Store& store, SystemInfo& system, test::ScriptedHost& host, NevlorApp&) {
             incomingRequest(session, store, system, host, QStringLiteral("DESKTOP-7Q2"));
         }},
        {"editor-error-small", QSize(640, 360),
         [](Session& session, Store& store, SystemInfo& system, test::ScriptedHost& host, NevlorApp& app) {
             onWindows(store, system, host, withContacts);
             ready(session);
             addContactWithAShortNumber(app);
         }},
        {"editor-add", full,
         [](Session& session, Store& store, SystemInfo& system, test::ScriptedHost& host, NevlorApp& app) {
             onWindows(store, system, host, withContacts);
             ready(session);
             if (auto* contacts = app.findChild<Contacts*>())
                 contacts->edit(std::nullopt);
         }},
        {"editor-edit-error", full,
         [](Session& session, Store& store, SystemInfo& system, test::ScriptedHost& host, NevlorApp& app) {
             onWindows(store, system, host, withContacts);
             ready(session);
             addContactWithAShortNumber(app);
         }},
        {"folder-rename", full,
         [](Session& session, Store& store, SystemInfo& system, test::ScriptedHost& host, NevlorApp& app) {
             onWindows(store, system, host, withContacts);
             ready(session);
             if (auto* contacts = app.findChild<Contacts*>()) {
                 contacts->setFolderFilter(QStringLiteral("Família"));
                 contacts->renameSelectedFolder();
             }
         }},
        {"request", full,
         [](Session& session, Store& store, SystemInfo& system, test::ScriptedHost& host, NevlorApp&) {
             incomingRequest(session, store, system, host, QStringLiteral("DESKTOP-7Q2 <script>"));
         }},
        {"sharing", QSize(640, 84),
         [](Session& session, Store& store, SystemInfo& system, test::ScriptedHost& host, NevlorApp&) {
             status(host, system, test::ScriptedHost::windows(true, false));
             host.onValue("strip", {});
             welcomed(store);
             session.peerId = QStringLiteral("482913605");
             session.peerName = QStringLiteral("DESKTOP-7Q2");
             session.sharing = true;
             session.sas = QStringLiteral("417302");
             SessionSteps::set(session, Phase::sharing);
         }},
        {"remote-view", full,
         [](Session& session, Store& store, SystemInfo& system, test::ScriptedHost& host, NevlorApp&) {
             onWindows(store, system, host);
             session.peerId = QStringLiteral("482913605");
             session.peerName = QStringLiteral("DESKTOP-7Q2");
             session.viewing = true;
             session.sas = QStringLiteral("417302");
             session.statsLine = QStringLiteral(
                 "2400 kbit/s · 30 fps · 1920x1080 · H264 · RTT 3 ms · buffer 4 ms · decod. 2.1 ms · ~8 ms · direto (host/host)");
             SessionSteps::set(session, Phase::viewing);
         }},
    };

    int failures = 0;
    for (const char* language : {"en", "pt"}) {
        for (const Scene& scene : scenes) {
            QTemporaryDir home;
            qputenv("HOME", home.path().toLocal8Bit());
            test::ScriptedHost host;
            Session session(QStringLiteral("305871204"));
            Store store(home.filePath(QStringLiteral(".nevlor.json")));
            store.setLanguage(QString::fromLatin1(language));
            SystemInfo system(host.appSide());
            QWidget window;
            window.resize(scene.size);
            auto* layout = new QVBoxLayout(&window);
            layout->setContentsMargins(0, 0, 0, 0);
            auto* app = new NevlorApp(session, store, system, {QStringLiteral("en")}, &window);
            layout->addWidget(app);
            window.show();
            test::settle();
            scene.setUp(session, store, system, host, *app);
            test::settle();
            window.resize(scene.size);
            test::settle();
            const QString file =
                QStringLiteral("%1/%2-%3.png").arg(out, QString::fromLatin1(scene.name), QString::fromLatin1(language));
            if (!window.grab().save(file)) {
                std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
                ++failures;
            } else {
                std::printf("%s\n", qPrintable(file));
            }
        }
    }
    return failures == 0 ? 0 : 1;
}
