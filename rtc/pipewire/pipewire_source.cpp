#include "rtc/pipewire/pipewire_source.h"

#include "rtc/internal/gst_util.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace nevlor::rtc::internal {

GstElement* makePipeWireSource(const PipeWireSourceSettings& settings)
{
    GstElement* bin = gst_bin_new(nullptr);
    GstElement* source = makeElement("pipewiresrc");
    const std::string path = std::to_string(settings.node);
    // pipewiresrc connects with a copy of the descriptor; the owner closes its own.
    g_object_set(source, "fd", settings.fd, "path", path.c_str(), "do-timestamp", TRUE, "keepalive-time",
                 kPipeWireRefreshMs, "always-copy", TRUE, nullptr);
    GstElement* convert = makeElement("videoconvert");
    GstElement* scale = makeElement("videoscale");
    GstElement* format = makeElement("capsfilter");
    GstCaps* caps = gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "I420", "width", G_TYPE_INT,
                                        settings.width, "height", G_TYPE_INT, settings.height, nullptr);
    g_object_set(format, "caps", caps, nullptr);
    gst_caps_unref(caps);
    // The stream's rate is variable (a frame per change); the caps name the most frames a second, as
    // the X11 capture's do: with a variable rate x264 holds each frame back until the next one
    // arrives, to learn its duration.
    GstElement* rate = makeElement("capssetter");
    const int fps = std::max(1, int(std::lround(settings.maxFrameRate)));
    GstCaps* fixed = gst_caps_new_simple("video/x-raw", "framerate", GST_TYPE_FRACTION, fps, 1, nullptr);
    g_object_set(rate, "caps", fixed, "join", TRUE, "replace", FALSE, nullptr);
    gst_caps_unref(fixed);
    gst_bin_add_many(GST_BIN(bin), source, convert, scale, format, rate, nullptr);
    gst_element_link_many(source, convert, scale, format, rate, nullptr);
    GstPad* out = gst_element_get_static_pad(rate, "src");
    gst_element_add_pad(bin, gst_ghost_pad_new("src", out));
    gst_object_unref(out);
    return bin;
}

} // namespace nevlor::rtc::internal
