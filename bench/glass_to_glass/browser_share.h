// The browser's screen share beside Nevlor's, on the same screen with the same painter: Debian's Chromium
// shares the whole screen with getDisplayMedia (picked without a dialog) and sends it over WebRTC to a
// second Chromium, whose page shows the video unscaled on a screen of its own (a private X server, the
// helper's). The bench reads the clock strip back from that screen (glass_to_glass_reader), the rates from
// the pages' getStats, and the CPU of each browser's whole process tree. The pages are driven by
// tests/web/driver.mjs; the bench carries the offer and the answer between them (no server, no port).
#pragma once

#include "samples.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace nevlor::testing {
class Process;
class XServer;
} // namespace nevlor::testing
namespace nevlor::web {
class Browser;
}

namespace nevlor::bench {

class BrowserShare {
public:
    struct Options {
        std::string codec;                         // "vp8", "h264", or empty: the browser's own choice
        int width = 1920, height = 1080, fps = 60; // the shared screen, and the frame rate asked for
        std::string sharedDisplay;                 // where the painter paints
        bool strip = true;                         // false: the painter draws no clock strip (a still screen)
        // Prefixes that run each side in its network namespace (a shaped link), and each side's address
        // there. Without them both browsers run in one namespace that the bench makes for them, with an
        // address of its own (Chromium takes its candidates from the interface of the default route).
        std::vector<std::string> inShared, inHelper;
        std::string sharedAddress, helperAddress;
    };
    // Starts both browsers and connects them; error() is empty once the video, and in it the strip, shows on
    // the helper's screen.
    explicit BrowserShare(Options options);
    ~BrowserShare();
    BrowserShare(const BrowserShare&) = delete;
    BrowserShare& operator=(const BrowserShare&) = delete;

    const std::string& error() const { return _error; }
    // The helper's screen, where the viewing page shows the video.
    std::string helperDisplay() const;
    // The browser's version, the codec and the coders each side uses, the size sent and what limits it.
    std::string description() const { return _description; }

    // Measures for `seconds`; `everySecond(n)` runs after the n-th second (to widen a shaped link).
    Samples measure(int seconds, const std::function<void(int)>& everySecond);

private:
    bool fail(const std::string& why);
    Options _options;
    std::unique_ptr<testing::XServer> _helperScreen;
    std::unique_ptr<web::Browser> _shared, _helper;
    std::unique_ptr<testing::Process> _reader;
    std::string _namespace; // the loopback namespace, when the bench made one
    std::string _error, _description;
};

} // namespace nevlor::bench
