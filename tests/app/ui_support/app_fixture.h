// The whole app on the offscreen platform: a session that is not connected (tests set its
// fields and notify, or feed it signalling messages), a store in a temporary folder, the status
// channel answered by a scripted host, NevlorApp in a 1280 x 720 window, and virtual time.
#pragma once

#include "app/onboarding/system/system_info.h"
#include "app/session/clock.h"
#include "app/session/session.h"
#include "app/session/session_steps.h"
#include "app/ui/root/root.h"
#include "app/ui/store/store.h"
#include "ui_test.h"

#include <QTemporaryDir>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>

namespace nevlor::test {

inline constexpr const char* myNumber = "305871204";

class AppFixture : public testing::Test {
protected:
    void SetUp() override
    {
        Clock::install(&clock);
        qputenv("HOME", home.path().toLocal8Bit());
        session = std::make_unique<Session>(QString::fromLatin1(myNumber));
        store = std::make_unique<Store>(storePath());
    }

    void TearDown() override
    {
        window.reset();
        settle();
        system.reset();
        store.reset();
        session.reset();
        Clock::install(nullptr);
    }

    QString storePath() const { return home.filePath(QStringLiteral(".nevlor.json")); }

    // Creates the app; `status` is what the host answers to "status" (none: it never answers).
    void start(std::optional<ChannelValue> status = ScriptedHost::windows(), QSize size = {1280, 720},
               QStringList systemLanguages = {QStringLiteral("en")})
    {
        host.onValue("strip", {});
        host.onValue("attention", {});
        host.onValue("closeGuide", {});
        system = std::make_unique<SystemInfo>(host.appSide());
        if (status) {
            host.onValue("status", *status);
            refreshStatus();
        }
        window = std::make_unique<QWidget>();
        window->resize(size);
        auto* layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        app = new NevlorApp(*session, *store, *system, std::move(systemLanguages), window.get());
        layout->addWidget(app);
        window->show();
        settle();
    }

    void refreshStatus()
    {
        bool done = false;
        [](SystemInfo& s, bool& done) -> QCoro::Task<void> {
            try {
                co_await s.refresh();
            } catch (...) {}
            done = true;
        }(*system, done);
        ASSERT_TRUE(waitUntil([&] { return done; }));
    }

    void welcomed()
    {
        store->setGreeted();
        store->setWelcomed();
    }

    Root& root() { return *app->root(); }

    template <typename T = QWidget>
    T* key(const QString& name)
    {
        return find<T>(window.get(), name);
    }

    // Phase changes as the session makes them.
    void phase(Phase p) { SessionSteps::set(*session, p); }

    // An incoming request, as the signalling server delivers it.
    void incoming(const char* from, std::optional<const char*> name = std::nullopt)
    {
        Json message = {{"type", "request"}, {"from", from}};
        if (name)
            message["name"] = *name;
        SessionSteps::onSignal(*session, message);
    }

    void beginViewing(const char* peer, std::optional<QString> name, bool mac)
    {
        session->peerId = QString::fromLatin1(peer);
        session->peerName = std::move(name);
        session->peerMac = mac;
        session->viewing = true;
        phase(Phase::viewing);
    }

    void beginSharing(const char* peer, std::optional<QString> name)
    {
        session->peerId = QString::fromLatin1(peer);
        session->peerName = std::move(name);
        session->sharing = true;
        phase(Phase::sharing);
    }

    void endSession()
    {
        session->viewing = false;
        session->sharing = false;
        session->peerId.reset();
        session->peerName.reset();
        session->sas.reset();
        phase(Phase::ready);
    }

    VirtualClock clock;
    QTemporaryDir home;
    ScriptedHost host;
    std::unique_ptr<Session> session;
    std::unique_ptr<Store> store;
    std::unique_ptr<SystemInfo> system;
    std::unique_ptr<QWidget> window;
    NevlorApp* app = nullptr;
};

} // namespace nevlor::test
