#pragma once

#include <gst/webrtc/webrtc.h>

#include <memory>
#include <string>
#include <vector>

#include "rtc/internal/codecs.h"
#include "rtc/media_stream.h"
#include "rtc/transceiver.h"

namespace nevlor::rtc {

struct RtpTransceiver::Impl {
    ~Impl();
    void applyPreferences();

    GstWebRTCRTPTransceiver* transceiver = nullptr; // owned reference
    GstPad* sinkPad = nullptr;                      // webrtcbin's request pad for this section, owned
    TransceiverDirection direction = TransceiverDirection::sendOnly;
    std::vector<internal::CodecSpec> preferences; // what the next offer lists, in order
    std::shared_ptr<MediaStreamTrack> track;

    // Settled by the description exchange; then the send chain runs.
    std::string negotiatedMimeType;
    int negotiatedPayloadType = -1;
    GstElement* source = nullptr;  // capture and conversion, inside the connection's pipeline
    GstElement* encoder = nullptr; // the encoder element inside the encoder chain
    GstElement* encoderChain = nullptr;
    bool sending = false;
};

} // namespace nevlor::rtc
