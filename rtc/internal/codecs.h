// The codecs the layer sends and receives, and the element chains for each.
#pragma once

#include <gst/gst.h>

#include <cstddef>
#include <string>
#include <vector>

#include "rtc/transceiver.h"

namespace nevlor::rtc::internal {

// How the encoder is given its rate while it runs.
struct EncoderRate {
    int mediaKbps = 0;          // the target, less what RTP, SRTP and the network's headers take
    int qualityCeilingKbps = 0; // the most a quality mode is given, however wide the path
    double maxFrameRate = 60;   // the capture's (the caps' rate, which the encoder budgets frames by)
    int frameRate = 60;         // what the frame schedule lets through now
};

// One encoder element the layer can send with: everything that differs between them is here, and only
// here, so that the chain, the rate control and the frame schedule never ask for an element's name.
struct EncoderEntry {
    const char* element;      // "x264enc"
    const char* encodingName; // "H264"
    // Sets up a new element for a stream that starts at `kbps`, with a keyframe at least every
    // `keyframeInterval` frames.
    void (*setUp)(GstElement* encoder, int kbps, int keyframeInterval);
    void (*setRate)(GstElement* encoder, const EncoderRate& rate);
    // The most bytes a frame of an unchanged picture takes once the picture has converged.
    std::size_t (*stillFrameBytes)(int width, int height);
};
// The table's entry for an encoder element's factory name; null when it has none.
const EncoderEntry* encoderEntry(const std::string& element);
const EncoderEntry* encoderEntryOf(GstElement* encoder);

struct CodecSpec {
    std::string name; // the RTP encoding name, upper case: "H264", "VP8"
    int payloadType = 0;
    std::string fmtp;                      // "key=value;key=value"
    const EncoderEntry* encoder = nullptr; // the installed encoder chosen for it
    std::string payloader;
};

// Codecs this machine can send, in the layer's order.
const std::vector<CodecSpec>& sendableCodecs();
const CodecSpec* sendableCodec(const std::string& name); // case-insensitive

RtpCodecCapability capabilityOf(const CodecSpec& codec);
// The encoding name of a mime type: "video/h264" -> "H264"; empty when it is not video.
std::string encodingNameOf(const std::string& mimeType);

// Caps for a transceiver's "codec-preferences", one structure per codec in order, with the
// feedback that keyframes and retransmission need. Payload types are the layer's own.
GstCaps* preferenceCaps(const std::vector<CodecSpec>& codecs);

// The send chain after capture: leaky one-frame queue, encoder with zero-latency settings,
// payloader. Ghost pads "sink" (raw I420) and "src" (RTP).
struct EncoderChain {
    GstElement* bin = nullptr;
    GstElement* encoder = nullptr;
};
EncoderChain makeEncoderChain(const CodecSpec& codec, int payloadType, int width, int height, double frameRate);

// The receive chain: depayloader, decoder, conversion to BGRx. Ghost pads "sink" (RTP), "src".
struct DecoderChain {
    GstElement* bin = nullptr;
    GstElement* depayloader = nullptr;
    GstElement* decoder = nullptr;
    std::string mimeType; // "video/H264"
};
DecoderChain makeDecoderChain(const std::string& encodingName);

// Colour conversion at 1080p takes several milliseconds on one thread; two halve it.
constexpr guint kConvertThreads = 2;

// VP8's largest keyframe, in percent of one frame's budget at 60 fps: 200 ms of the rate.
constexpr int kVp8MaxIntraPercent = 1200;

// A bitrate for the screen size, in kbit/s: about 0.07 bits per pixel at 30 frames per second.
int targetKbps(int width, int height, double frameRate);

} // namespace nevlor::rtc::internal
