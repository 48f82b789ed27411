#pragma once

#include <gst/webrtc/webrtc.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "rtc/data_channel.h"

namespace nevlor::rtc {

struct DataChannel::Impl : std::enable_shared_from_this<DataChannel::Impl> {
    // Takes a reference of `channel` and listens to it; signals are posted to the UI thread.
    static std::shared_ptr<Impl> wrap(GstWebRTCDataChannel* channel);
    ~Impl();

    // The connection went away: no handler runs any more and the channel reads as closed.
    void detach();

    GstWebRTCDataChannel* channel = nullptr;
    std::string label;
    bool detached = false;
    std::vector<gulong> signalIds;
    std::function<void()> onOpen, onClose;
    std::function<void(const DataChannelMessage&)> onMessage;
};

} // namespace nevlor::rtc
