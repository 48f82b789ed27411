#include "rtc/internal/codecs.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "rtc/internal/gst_util.h"
#include "rtc/rate/send_rate.h"

namespace nevlor::rtc::internal {
namespace {

std::string upper(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
    return text;
}

// x264: constant quality, capped at the bitrate: a still desktop costs tens of kbit/s instead of the
// whole rate.
void setUpX264(GstElement* encoder, int kbps, int keyframeInterval)
{
    gst_util_set_object_arg(G_OBJECT(encoder), "tune", "zerolatency");
    gst_util_set_object_arg(G_OBJECT(encoder), "speed-preset", "ultrafast");
    // A few slice threads: one per core (the default) spreads each frame over every core of a busy
    // machine and waits for the slowest; four halved the median delay at 1080p here. Trellis is on by
    // the element's default, off in ultrafast.
    g_object_set(encoder, "bitrate", guint(kbps), "key-int-max", guint(keyframeInterval), "vbv-buf-capacity",
                 guint(kEncoderBufferMs), "threads", guint(4), "trellis", FALSE, nullptr);
    // After the bitrate: setting the bitrate puts the element back to constant bitrate.
    gst_util_set_object_arg(G_OBJECT(encoder), "pass", "qual");
    g_object_set(encoder, "quantizer", guint(23), nullptr);
}

// x264 stays in its quality mode: the bitrate is its rate ceiling (VBV), which it takes while it runs.
// It budgets each frame as 1/fps of a second at the caps' rate, the capture's highest; frames dropped
// at the source would leave their share unspent, so it is asked for the rate scaled up by what is
// dropped.
void setRateX264(GstElement* encoder, const EncoderRate& rate)
{
    // Its buffer (in milliseconds of that rate) shrinks alike: a keyframe may not outgrow what the
    // path drains in a fifth of a second.
    const double scale = std::max(1.0, rate.maxFrameRate / std::max(1, rate.frameRate));
    // On a wide path its ceiling stays where it always was, at what a 30 fps picture of this size
    // needs: motion at 60 fps takes about half of that at 1080p, so a higher one buys nothing.
    const int ceiling = std::min(rate.mediaKbps, rate.qualityCeilingKbps);
    g_object_set(encoder, "bitrate", guint(std::lround(ceiling * scale)), "vbv-buf-capacity",
                 guint(std::max(20.0, kEncoderBufferMs / scale)), nullptr);
}

void setUpOpenH264(GstElement* encoder, int kbps, int keyframeInterval)
{
    g_object_set(encoder, "bitrate", guint(kbps * 1000), "gop-size", guint(keyframeInterval), nullptr);
    gst_util_set_object_arg(G_OBJECT(encoder), "rate-control", "bitrate");
}

void setRateOpenH264(GstElement* encoder, const EncoderRate& rate)
{
    g_object_set(encoder, "bitrate", guint(rate.mediaKbps * 1000), nullptr);
}

void setUpVp8(GstElement* encoder, int kbps, int keyframeInterval)
{
    // A macroblock that differs from what the decoder already shows by less than the static threshold
    // (a sum of squared differences over its 256 pixels: 1000 is about 2 levels each) is skipped.
    // Without it libvpx's rate control keeps spending on a picture that has not changed: every
    // refresh of a still 1080p screen cost about 4 kB, for ever; with it, about 500 bytes (a frame
    // that skips every block). libvpx sizes a frame's budget by the time since the last one, so the
    // first refresh after a pause may still sharpen what the frames before left blurred: the
    // quantizer's floor (10 of 63, still sharp text) bounds that (360 kB at 1080p with the
    // default floor of 4, 170 to 200 kB with 10). A keyframe is asked to take at most 12 frames'
    // budget at the caps' 60 fps, 200 ms of the rate as x264's buffer allows (libvpx's default is
    // its whole buffer of seconds, which overflows a short queue on the path). At 1080p and the
    // start's rate the quantizer's ceiling still leaves a keyframe of a desktop about 49 kB.
    g_object_set(encoder, "deadline", gint64(1), "cpu-used", 8, "lag-in-frames", 0, "target-bitrate", kbps * 1000,
                 "keyframe-max-dist", keyframeInterval, "threads", 2, "static-threshold", 1000, "min-quantizer", 10,
                 "max-intra-bitrate", kVp8MaxIntraPercent, nullptr);
    gst_util_set_object_arg(G_OBJECT(encoder), "end-usage", "cbr");
    gst_util_set_object_arg(G_OBJECT(encoder), "error-resilient", "default");
}

void setRateVp8(GstElement* encoder, const EncoderRate& rate)
{
    g_object_set(encoder, "target-bitrate", rate.mediaKbps * 1000, nullptr);
}

// An H264 frame that skips every block: 50 to 200 bytes at 1080p.
std::size_t stillFrameBytesH264(int width, int height)
{
    return std::max<std::size_t>(256, std::size_t(width) * std::size_t(height) / 4000);
}

// VP8 writes every macroblock's mode even into a frame it skips entirely (about 500 bytes at 1080p),
// so its bound is twice as high.
std::size_t stillFrameBytesVp8(int width, int height)
{
    return std::max<std::size_t>(256, std::size_t(width) * std::size_t(height) / 2000);
}

// In the layer's order: H264 first, x264 at zero latency being the cheapest and quickest encoder
// measured here; the first installed encoder of a codec is the one it sends with.
const EncoderEntry kEncoders[] = {
    {"x264enc", "H264", setUpX264, setRateX264, stillFrameBytesH264},
    {"openh264enc", "H264", setUpOpenH264, setRateOpenH264, stillFrameBytesH264},
    {"vp8enc", "VP8", setUpVp8, setRateVp8, stillFrameBytesVp8},
};

std::vector<CodecSpec> findSendable()
{
    const CodecSpec codecs[] = {
        {"H264", 96, "level-asymmetry-allowed=1;packetization-mode=1", nullptr, "rtph264pay"},
        {"VP8", 97, "", nullptr, "rtpvp8pay"},
    };
    std::vector<CodecSpec> sendable;
    for (CodecSpec codec : codecs) {
        for (const EncoderEntry& entry : kEncoders)
            if (!codec.encoder && codec.name == entry.encodingName && elementExists(entry.element))
                codec.encoder = &entry;
        if (codec.encoder && elementExists(codec.payloader.c_str()))
            sendable.push_back(codec);
    }
    return sendable;
}

GstElement* ghosted(GstElement* bin, GstElement* first, GstElement* last)
{
    GstPad* sink = gst_element_get_static_pad(first, "sink");
    GstPad* src = gst_element_get_static_pad(last, "src");
    gst_element_add_pad(bin, gst_ghost_pad_new("sink", sink));
    gst_element_add_pad(bin, gst_ghost_pad_new("src", src));
    gst_object_unref(sink);
    gst_object_unref(src);
    return bin;
}

} // namespace

const std::vector<CodecSpec>& sendableCodecs()
{
    static const std::vector<CodecSpec> codecs = findSendable();
    return codecs;
}

const CodecSpec* sendableCodec(const std::string& name)
{
    const std::string wanted = upper(name);
    for (const auto& codec : sendableCodecs())
        if (codec.name == wanted)
            return &codec;
    return nullptr;
}

const EncoderEntry* encoderEntry(const std::string& element)
{
    for (const EncoderEntry& entry : kEncoders)
        if (element == entry.element)
            return &entry;
    return nullptr;
}

const EncoderEntry* encoderEntryOf(GstElement* encoder)
{
    GstElementFactory* factory = encoder ? gst_element_get_factory(encoder) : nullptr;
    return factory ? encoderEntry(GST_OBJECT_NAME(factory)) : nullptr;
}

RtpCodecCapability capabilityOf(const CodecSpec& codec) { return {"video/" + codec.name, 90000, codec.fmtp}; }

std::string encodingNameOf(const std::string& mimeType)
{
    const std::string prefix = "video/";
    if (mimeType.size() <= prefix.size() || upper(mimeType.substr(0, prefix.size())) != "VIDEO/")
        return {};
    return upper(mimeType.substr(prefix.size()));
}

GstCaps* preferenceCaps(const std::vector<CodecSpec>& codecs)
{
    GstCaps* caps = gst_caps_new_empty();
    for (const auto& codec : codecs) {
        GstStructure* s = gst_structure_new(
            "application/x-rtp", "media", G_TYPE_STRING, "video", "encoding-name", G_TYPE_STRING, codec.name.c_str(),
            "payload", G_TYPE_INT, codec.payloadType, "clock-rate", G_TYPE_INT, 90000, "rtcp-fb-nack", G_TYPE_BOOLEAN,
            TRUE, "rtcp-fb-nack-pli", G_TYPE_BOOLEAN, TRUE, "rtcp-fb-ccm-fir", G_TYPE_BOOLEAN, TRUE, nullptr);
        // Format parameters become caps fields; profile-level-id stays out so that it cannot
        // disagree with what the encoder writes into its parameter sets.
        std::string::size_type start = 0;
        while (start < codec.fmtp.size()) {
            auto end = codec.fmtp.find(';', start);
            if (end == std::string::npos)
                end = codec.fmtp.size();
            const std::string pair = codec.fmtp.substr(start, end - start);
            const auto eq = pair.find('=');
            if (eq != std::string::npos)
                gst_structure_set(s, pair.substr(0, eq).c_str(), G_TYPE_STRING, pair.substr(eq + 1).c_str(), nullptr);
            start = end + 1;
        }
        gst_caps_append_structure(caps, s);
    }
    return caps;
}

int targetKbps(int width, int height, double frameRate)
{
    const double kbps = double(width) * height * frameRate * 0.07 / 1000.0;
    return std::clamp(int(kbps), 500, 8000);
}

EncoderChain makeEncoderChain(const CodecSpec& codec, int payloadType, int width, int height, double frameRate)
{
    EncoderChain chain;
    GstElement* bin = gst_bin_new(nullptr);
    // One frame at most waits for the encoder; an older one is dropped, never queued.
    GstElement* queue = makeElement("queue");
    g_object_set(queue, "max-size-buffers", 1u, "max-size-bytes", 0u, "max-size-time", guint64(0), "leaky", 2, nullptr);
    GstElement* encoder = makeElement(codec.encoder->element);
    GstElement* pay = makeElement(codec.payloader.c_str());
    // At most the rate controller's start until it has heard from the path.
    const int kbps = std::min(targetKbps(width, height, frameRate), SendRate::limitsFor(width, height).startKbps);
    // A safety net only: loss and a new viewer get a keyframe at once through PLI. A keyframe of a
    // 1080p desktop weighs a few hundred kilobytes, so frequent ones would dominate a still screen.
    codec.encoder->setUp(encoder, kbps, int(frameRate * 60));
    GstElement* filter = nullptr;
    if (codec.name == "H264") {
        filter = makeElement("capsfilter");
        GstCaps* caps = gst_caps_from_string(
            "video/x-h264,profile=(string)constrained-baseline,stream-format=(string)byte-stream,alignment=(string)au");
        g_object_set(filter, "caps", caps, nullptr);
        gst_caps_unref(caps);
        // Parameter sets with every keyframe, so a keyframe asked for after loss decodes alone.
        g_object_set(pay, "config-interval", -1, nullptr);
        gst_util_set_object_arg(G_OBJECT(pay), "aggregate-mode", "zero-latency");
    } else if (codec.name == "VP8") {
        gst_util_set_object_arg(G_OBJECT(pay), "picture-id-mode", "15-bit");
    }
    g_object_set(pay, "pt", guint(payloadType), nullptr);
    gst_bin_add_many(GST_BIN(bin), queue, encoder, pay, nullptr);
    if (filter) {
        gst_bin_add(GST_BIN(bin), filter);
        gst_element_link_many(queue, encoder, filter, pay, nullptr);
    } else {
        gst_element_link_many(queue, encoder, pay, nullptr);
    }
    chain.bin = ghosted(bin, queue, pay);
    chain.encoder = encoder;
    return chain;
}

DecoderChain makeDecoderChain(const std::string& encodingName)
{
    DecoderChain chain;
    const std::string name = upper(encodingName);
    GstElement* depay = nullptr;
    GstElement* decoder = nullptr;
    if (name == "H264") {
        depay = makeElement("rtph264depay");
        if (elementExists("avdec_h264")) {
            decoder = makeElement("avdec_h264");
            // Slice threads only: frame threads hold back one frame per thread.
            gst_util_set_object_arg(G_OBJECT(decoder), "thread-type", "slice");
        } else {
            decoder = makeElement("openh264dec");
        }
    } else if (name == "VP8") {
        depay = makeElement("rtpvp8depay");
        decoder = makeElement("vp8dec");
    }
    if (!depay || !decoder) {
        if (depay)
            gst_object_unref(depay);
        if (decoder)
            gst_object_unref(decoder);
        return chain;
    }
    // Ask the sender for a keyframe whenever the stream cannot be decoded (start, loss).
    g_object_set(depay, "request-keyframe", TRUE, "wait-for-keyframe", TRUE, nullptr);
    GstElement* convert = makeElement("videoconvert");
    g_object_set(convert, "n-threads", kConvertThreads, nullptr);
    GstElement* filter = makeElement("capsfilter");
    GstCaps* caps = gst_caps_from_string("video/x-raw,format=BGRx");
    g_object_set(filter, "caps", caps, nullptr);
    gst_caps_unref(caps);
    GstElement* bin = gst_bin_new(nullptr);
    gst_bin_add_many(GST_BIN(bin), depay, decoder, convert, filter, nullptr);
    gst_element_link_many(depay, decoder, convert, filter, nullptr);
    chain.bin = ghosted(bin, depay, filter);
    chain.depayloader = depay;
    chain.decoder = decoder;
    chain.mimeType = "video/" + name;
    return chain;
}

} // namespace nevlor::rtc::internal
