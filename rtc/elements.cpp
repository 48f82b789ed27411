// The GStreamer elements the layer needs, checked by name: a library of its own (GStreamer core only)
// so that the host programs can name what is missing before they load the app.
#include "rtc/internal/gst_util.h"
#include "rtc/runtime.h"

namespace nevlor::rtc {

std::vector<std::string> missingElements()
{
    static const char* const needed[] = {"webrtcbin",    "nicesrc",      "nicesink", "dtlssrtpenc", "sctpenc",
                                         "identity",     "videoconvert", "queue",    "capsfilter",  "appsink",
                                         "rtph264depay", "rtpvp8depay",  "vp8dec"};
    std::vector<std::string> missing;
    for (const char* name : needed)
        if (!internal::elementExists(name))
            missing.emplace_back(name);
    if (!internal::elementExists("avdec_h264") && !internal::elementExists("openh264dec"))
        missing.emplace_back("avdec_h264");
    return missing;
}

} // namespace nevlor::rtc
