// The session's peer-connection steps over the rtc layer.
//
// The Session runs the handshake and calls these steps where it needs media (see media_steps.h). Each
// step that suspends compares the session's `generation` with the snapshot of the operation that
// called it after every suspension, and releases what it created when the session moved on.
#pragma once

#include "app/session/media_steps.h"

#include <QCoro/QCoroTask>

#include <coroutine>
#include <memory>
#include <optional>
#include <string>

namespace nevlor {

class ClipboardLink;
class MonitorLink;
class MethodChannel;
class SystemClipboard;
struct MethodCall;
struct MethodReply;
namespace rtc {
class RtpTransceiver;
class ScreenWatch;
struct Configuration;
} // namespace rtc

// The peer connection's ICE servers: those the signalling server handed out on this connection, else this
// computer's own settings (rtc::defaultConfiguration).
rtc::Configuration peerConfiguration(const Session& session);

class RtcMediaSteps : public MediaSteps {
public:
    // `input` is the "nevlor/input" channel that the shared side injects the helper's input into;
    // without one, input is parsed and dropped.
    //
    // On a host that captures through the system (Wayland's portal), share() asks the host on that
    // channel first ("begin"): the system's own dialog comes after the app's, and the host answers
    // with the screen ("began") or why not ("beginFailed"). The access's end closes it ("end"); the
    // system ending it ("ended") ends the access.
    explicit RtcMediaSteps(MethodChannel* input = nullptr);
    ~RtcMediaSteps() override;

    // This computer's clipboard: text copied on it during an access travels to the other side, and text
    // from the other side is put on it. Without one (tests), nothing travels.
    void setClipboard(SystemClipboard* clipboard);

    std::shared_ptr<VideoRenderer> createRenderer() override;
    QCoro::Task<> initRenderer(Session& session) override;
    QCoro::Task<ShareResult> share(Session& session, int64_t snapshot) override;
    QCoro::Task<std::optional<QString>> answer(Session& session, QString from, QString offerSdp,
                                               int64_t snapshot) override;
    QCoro::Task<bool> applyAnswer(Session& session, QString answerSdp, int64_t snapshot) override;
    QCoro::Task<> onIce(Session& session, Json message) override;
    std::optional<QString> comparisonCode(const std::optional<QString>& local,
                                          const std::optional<QString>& remote) override;
    void startStats(Session& session) override;
    void release(Session& session, std::shared_ptr<DataChannel> channel, std::shared_ptr<PeerConnection> pc,
                 std::shared_ptr<MediaStream> localStream) override;
    void sendInput(Session& session, const Json& message) override;
    void shareClipboard(Session& session, bool on) override;
    void chooseMonitor(Session& session, const QString& id) override;
    void sayBye(Session& session) override;
    void sayRelinking(Session& session) override;

    // A connection to `number` with the ICE servers of peerConfiguration, its candidate and state handlers, stored in
    // session.pc (unless the session moved on meanwhile). Null when the connection cannot be made.
    std::shared_ptr<PeerConnection> _newPc(Session& session, const QString& number);
    // Puts the codecs named by NEVLOR_CODEC first, keeping the layer's order otherwise.
    void _preferCodec(rtc::RtpTransceiver& transceiver);
    // Right after a remote description was set: marks it and adds the queued candidates in order.
    QCoro::Task<> _remoteDescribed(Session& session, int64_t snapshot);
    void _startStats(Session& session);
    QCoro::Task<> _readStats(Session& session);
    // The clipboard link of a new access on `channel`, logging to the session's statistics log.
    void _linkClipboard(Session& session, bool sharedSide, const std::shared_ptr<DataChannel>& channel);
    // The monitor link of a new access on `channel`; on the shared side it moves the capture.
    void _linkMonitors(Session& session, bool sharedSide, const std::shared_ptr<DataChannel>& channel);

    // Frames a second the shared side's capture gives at most: it takes a frame when the screen
    // changes, at once, so a still screen costs nothing and motion gets up to this rate.
    double captureFrameRate = 60.0;

    // What the host said to "begin": the screen, or why there is none; nothing for a host that
    // captures by itself (it does not know "begin").
    struct HostScreen {
        bool granted = false;
        int fd = -1;
        int64_t node = 0, x = 0, y = 0, width = 0, height = 0;
        std::string reason;
    };
    QCoro::Task<std::optional<HostScreen>> _beginHostCapture();
    MethodReply _onHostCall(const MethodCall& call);

private:
    MethodChannel* _input;
    SystemClipboard* _clipboard = nullptr;
    std::unique_ptr<ClipboardLink> _clipboardLink;  // the current access's
    std::unique_ptr<MonitorLink> _monitorLink;      // the current access's
    std::unique_ptr<rtc::ScreenWatch> _screenWatch; // shared side, during an access: the monitors as they change
    // The host's answer to "begin" while share() waits for it.
    std::optional<HostScreen> _hostScreen;
    std::coroutine_handle<> _hostWaiter;
    // The access whose screen the host captures, until it ends.
    Session* _hostCapturing = nullptr;
    QString _loggedTarget; // the sender's target as last written to the log
    bool _byeSent = false; // sayBye queued a "bye" for the connection that release() closes next
};

} // namespace nevlor
