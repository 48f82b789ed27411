// A WebRTC peer connection. Everything it reports arrives on the UI thread.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "rtc/configuration.h"
#include "rtc/data_channel.h"
#include "rtc/description.h"
#include "rtc/media_stream.h"
#include "rtc/operation.h"
#include "rtc/stats_report.h"
#include "rtc/transceiver.h"

namespace nevlor::rtc {

// "initial" is the standard state "new".
enum class PeerConnectionState { initial, connecting, connected, disconnected, failed, closed };

struct TrackEvent {
    std::shared_ptr<MediaStreamTrack> track;
    std::vector<std::shared_ptr<MediaStream>> streams;
};

class PeerConnection {
public:
    struct Impl;

    // Null when the WebRTC stack is missing (the plugin was not registered or its elements are not
    // installed).
    static std::shared_ptr<PeerConnection> create(const Configuration& configuration);
    ~PeerConnection();

    PeerConnectionState connectionState() const;

    // Handlers run on the UI thread; setting one replaces the previous. No handler runs after close().
    void onIceCandidate(std::function<void(const IceCandidate&)> handler);
    void onConnectionStateChange(std::function<void(PeerConnectionState)> handler);
    void onTrack(std::function<void(const TrackEvent&)> handler);
    void onDataChannel(std::function<void(std::shared_ptr<DataChannel>)> handler);

    // A channel with the library's default options: ordered, reliable, negotiated in-band.
    std::shared_ptr<DataChannel> createDataChannel(const std::string& label);

    // Sends `track` in a new media section. Only sendOnly (and sendRecv, sent only) are supported.
    std::shared_ptr<RtpTransceiver> addTransceiver(std::shared_ptr<MediaStreamTrack> track,
                                                   TransceiverDirection direction,
                                                   std::vector<std::shared_ptr<MediaStream>> streams = {});

    Operation<SessionDescription> createOffer();
    Operation<SessionDescription> createAnswer();
    Operation<void> setLocalDescription(const SessionDescription& description);
    Operation<void> setRemoteDescription(const SessionDescription& description);
    // Fails for a candidate that is malformed or names no media section of the remote description.
    Operation<void> addIceCandidate(const IceCandidate& candidate);
    std::optional<SessionDescription> localDescription() const;
    std::optional<SessionDescription> remoteDescription() const;

    Operation<std::vector<StatsReport>> getStats();

    // Stops media and transport for good. Pending operations complete with an error; no handler runs
    // afterwards and the state becomes closed without an event. Closing twice is harmless.
    void close();

private:
    friend struct PeerConnectionTesting; // rtc/internal/testing.h
    explicit PeerConnection(std::shared_ptr<Impl> impl);
    std::shared_ptr<Impl> _d;
};

} // namespace nevlor::rtc
