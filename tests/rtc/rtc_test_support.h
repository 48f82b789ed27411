// Two peer connections in one process, wired to each other as signalling would, and waits that
// turn the Qt event loop until a condition holds.
#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <functional>
#include <memory>
#include <vector>

#include "rtc/peer_connection.h"

namespace nevlor::rtc::testing {

// Turns the event loop until `done` holds or `ms` pass; true when it held.
inline bool waitFor(const std::function<bool()>& done, int ms = 20000)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

template <class T>
Result<T> await(Operation<T> operation, int ms = 20000)
{
    std::optional<Result<T>> result;
    operation.then([&](Result<T> r) { result.emplace(std::move(r)); });
    if (!waitFor([&] { return result.has_value(); }, ms))
        return Result<T>::failure("timed out");
    return *result;
}

// Candidates cross over once the receiving side has its remote description, as trickle ICE
// through a signalling server would.
struct Pair {
    std::shared_ptr<PeerConnection> offerer;
    std::shared_ptr<PeerConnection> answerer;
    std::vector<IceCandidate> toOfferer, toAnswerer;
    std::vector<IceCandidate> gathered; // every candidate of both sides, in order
    std::vector<PeerConnectionState> offererStates, answererStates;

    explicit Pair(const Configuration& configuration = defaultConfiguration())
        : offerer(PeerConnection::create(configuration))
        , answerer(PeerConnection::create(configuration))
    {
        offerer->onIceCandidate([this](const IceCandidate& c) {
            toAnswerer.push_back(c);
            gathered.push_back(c);
        });
        answerer->onIceCandidate([this](const IceCandidate& c) {
            toOfferer.push_back(c);
            gathered.push_back(c);
        });
        offerer->onConnectionStateChange([this](PeerConnectionState s) { offererStates.push_back(s); });
        answerer->onConnectionStateChange([this](PeerConnectionState s) { answererStates.push_back(s); });
    }

    // Offer, answer, then candidates as they come (call pump() while waiting).
    bool negotiate()
    {
        auto offer = await(offerer->createOffer());
        if (!offer || !await(offerer->setLocalDescription(offer.value())))
            return false;
        if (!await(answerer->setRemoteDescription(offer.value())))
            return false;
        auto answer = await(answerer->createAnswer());
        if (!answer || !await(answerer->setLocalDescription(answer.value())))
            return false;
        return bool(await(offerer->setRemoteDescription(answer.value())));
    }

    void pump()
    {
        deliver(toAnswerer, *answerer);
        deliver(toOfferer, *offerer);
    }
    static void deliver(std::vector<IceCandidate>& queue, PeerConnection& pc)
    {
        if (!pc.remoteDescription())
            return;
        for (auto& c : std::exchange(queue, {}))
            pc.addIceCandidate(c);
    }

    bool waitConnected(int ms = 20000)
    {
        return waitFor(
            [&] {
                pump();
                return offerer->connectionState() == PeerConnectionState::connected &&
                       answerer->connectionState() == PeerConnectionState::connected;
            },
            ms);
    }
};

} // namespace nevlor::rtc::testing
