// The helper's view of the incoming video: the latest decoded frame and its size.
#pragma once

#include <QObject>
#include <cstdint>
#include <memory>

#include "rtc/media_stream.h"

namespace nevlor::rtc {

// One decoded frame, 32 bits per pixel in memory order B, G, R, x (QImage::Format_RGB32 on a
// little-endian machine). Copies share the pixels; the pixels never change.
class VideoFrame {
public:
    struct Impl;
    VideoFrame() = default;
    explicit VideoFrame(std::shared_ptr<const Impl> impl);

    bool isNull() const { return !_d; }
    int width() const;
    int height() const;
    int stride() const; // bytes per row
    const std::uint8_t* bits() const;
    std::int64_t arrivedUs() const; // steady clock, when the decoder handed it over

private:
    std::shared_ptr<const Impl> _d;
};

// Holds one frame: the newest. The decoder's thread replaces it; frameArrived() tells the UI
// thread, at most once per turn of its event loop, so a slow painter skips frames instead of
// queueing them.
class VideoRenderer : public QObject {
    Q_OBJECT
public:
    explicit VideoRenderer(QObject* parent = nullptr);
    ~VideoRenderer() override;

    // Makes the renderer ready for a stream (loads the WebRTC stack). Calling it again is harmless.
    void initialize();

    // Shows the first video track of `stream`; replaces what was shown before.
    void attach(const std::shared_ptr<MediaStream>& stream);
    // Shows nothing; the size returns to 0 x 0.
    void detach();
    bool attached() const;

    int videoWidth() const;
    int videoHeight() const;
    VideoFrame latestFrame() const;

Q_SIGNALS:
    void frameArrived();

private:
    struct Impl;
    std::unique_ptr<Impl> _d;
};

} // namespace nevlor::rtc
