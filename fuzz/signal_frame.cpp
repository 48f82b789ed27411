// Frames from the signalling server, interleaved with the user's operations and the passing of time, into one
// Session: nothing crashes, leaks or trips a sanitizer, and the session's state stays coherent, whatever
// arrives in whatever state.
//
// The input is split into lines. A line that starts with byte 0x01 is a command (its second byte picks it);
// every other line is one text frame.
#include "app/session/clock.h"
#include "app/session/session.h"
#include "app/session/session_steps.h"

#include <QCoreApplication>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>

using namespace nevlor;
using namespace std::chrono_literals;

namespace {

// Media that always works, so the shared and helper sides of the handshake are reached too.
class WillingMedia final : public MediaSteps {
public:
    QCoro::Task<ShareResult> share(Session&, int64_t) override
    {
        co_return ShareResult{ShareResult::Outcome::offered, QStringLiteral("v=0\r\n")};
    }
    QCoro::Task<std::optional<QString>> answer(Session&, QString, QString, int64_t) override
    {
        co_return QStringLiteral("v=0\r\n");
    }
};

QCoreApplication* app = nullptr;

void command(Session& session, VirtualClock& clock, unsigned char which)
{
    switch (which % 10) {
    case 0: session.accept(); break;
    case 1: session.reject(); break;
    case 2: session.hangUp(Bye::send); break;
    case 3: session.hangUp(Bye::skip); break;
    case 4: session.requestAccess(QStringLiteral("123456789")); break;
    case 5: clock.advance(61s); break;
    case 6: clock.advance(3s); break;
    case 7: clock.advance(20s); break;
    case 8: session.watch({QStringLiteral("123456789"), QStringLiteral("987654321")}); break;
    case 9: session.sendInput(Json{{"t", "move"}, {"x", 0.5}, {"y", 0.5}}); break;
    }
}

[[noreturn]] void fail(const char* what)
{
    std::fprintf(stderr, "session rule broken: %s\n", what);
    std::abort();
}

// What must hold between any two events, whatever came before.
void checkSession(const Session& s)
{
    if (s.viewing && s.sharing)
        fail("viewing and sharing at once");
    if ((s.viewing || s.sharing || s.phase == Phase::waiting) && !s.peerId)
        fail("a session or a wait without a peer");
    if (s.phase == Phase::requested && !s.incomingId)
        fail("a request to decide without a requester");
    if (s.pendingIce.size() > 64)
        fail("more than 64 queued candidates");
    if (s.watched.size() > 100)
        fail("more than 100 watched numbers");
    for (const QString& id : s.online)
        if (!s.watched.contains(id))
            fail("online but not watched");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    app = new QCoreApplication(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    VirtualClock clock;
    Clock::install(&clock);
    {
        Session session(QStringLiteral("555000111"), std::make_unique<WillingMedia>());
        SessionSteps::set(session, Phase::ready);
        const std::string_view all(reinterpret_cast<const char*>(data), size);
        size_t at = 0;
        while (at <= all.size()) {
            size_t end = all.find('\n', at);
            if (end == std::string_view::npos)
                end = all.size();
            const std::string_view line = all.substr(at, end - at);
            if (!line.empty() && line[0] == '\x01')
                command(session, clock, line.size() > 1 ? static_cast<unsigned char>(line[1]) : 0);
            else
                handleSignalFrame(QString::fromUtf8(line.data(), static_cast<qsizetype>(line.size())), session);
            checkSession(session);
            at = end + 1;
        }
        QCoreApplication::sendPostedEvents();
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    Clock::install(nullptr);
    return 0;
}
