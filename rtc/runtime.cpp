#include "rtc/runtime.h"

#include <gst/gst.h>
#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <atomic>
#include <mutex>
#include <thread>

namespace nevlor::rtc {

namespace {

// Creates each element the layer uses once, in the background: the DTLS certificate is made once per
// process, on first use, and takes a few hundred milliseconds; each plugin is loaded on first use too.
// Doing both now keeps them out of the first offer, answer or incoming stream. The thread is joined when
// the process exits (it stops after the element it is making): a thread still loading a plugin while
// exit tears the libraries down crashes or hangs the process.
class Warmup {
public:
    Warmup()
        : _thread([this] {
            static const char* const used[] = {
                "dtlsdec",    "webrtcbin",    "nicesrc",    "nicesink",        "dtlssrtpenc",  "dtlssrtpdec",
                "sctpenc",    "sctpdec",      "rtpbin",     "rtpjitterbuffer", "rtph264depay", "rtpvp8depay",
                "rtph264pay", "rtpvp8pay",    "avdec_h264", "openh264dec",     "vp8dec",       "x264enc",
                "vp8enc",     "videoconvert", "appsink",    "identity"};
            for (const char* name : used) {
                if (_stop)
                    return;
                if (GstElement* element = gst_element_factory_make(name, nullptr))
                    gst_object_unref(element);
            }
        })
    {}
    ~Warmup()
    {
        _stop = true;
        _thread.join();
    }
    Warmup(const Warmup&) = delete;
    Warmup& operator=(const Warmup&) = delete;

private:
    std::atomic<bool> _stop{false};
    std::thread _thread;
};

} // namespace

bool registerPlugin()
{
    static std::once_flag once;
    static bool usable = false;
    std::call_once(once, [] {
        gst_init(nullptr, nullptr);
        usable = missingElements().empty();
        if (usable) {
            // OpenSSL is set up here, random generator included, so that its clean-up at exit comes after
            // the warm-up is joined, and the warm-up's certificate never sets up OpenSSL's shared state
            // itself: a process that ended during that set-up was seen to hang in it.
            OPENSSL_init_crypto(0, nullptr);
            RAND_status();
            static Warmup warmup;
        }
    });
    return usable;
}

} // namespace nevlor::rtc
