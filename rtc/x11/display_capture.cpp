#include "rtc/display_capture.h"

#include <atomic>
#include <cstdlib>

#include "rtc/internal/track_impl.h"
#include "rtc/internal/ui_thread.h"

// Xlib defines macros (Bool, Status, None) that clash with Qt: it comes last.
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

namespace nevlor::rtc {
namespace {

// XRandR monitors in the order the server lists them; the whole screen when there are none.
Result<std::vector<ScreenSource>> listScreens()
{
    const char* name = std::getenv("DISPLAY");
    Display* display = XOpenDisplay(name);
    if (!display)
        return Result<std::vector<ScreenSource>>::failure("cannot open the X display");
    std::vector<ScreenSource> screens;
    int eventBase = 0, errorBase = 0;
    if (XRRQueryExtension(display, &eventBase, &errorBase)) {
        int count = 0;
        XRRMonitorInfo* monitors = XRRGetMonitors(display, DefaultRootWindow(display), True, &count);
        for (int i = 0; monitors && i < count; ++i) {
            char* atom = XGetAtomName(display, monitors[i].name);
            ScreenSource screen;
            screen.name = atom ? atom : "screen";
            screen.id = "screen:" + std::to_string(i) + ":" + screen.name;
            screen.x = monitors[i].x;
            screen.y = monitors[i].y;
            screen.width = monitors[i].width;
            screen.height = monitors[i].height;
            if (atom)
                XFree(atom);
            if (screen.width > 0 && screen.height > 0)
                screens.push_back(screen);
        }
        if (monitors)
            XRRFreeMonitors(monitors);
    }
    if (screens.empty()) {
        const int number = DefaultScreen(display);
        screens.push_back(
            {"screen:0:screen", "screen", 0, 0, DisplayWidth(display, number), DisplayHeight(display, number)});
    }
    XCloseDisplay(display);
    return Result<std::vector<ScreenSource>>::success(std::move(screens));
}

std::string newTrackId()
{
    static std::atomic<int> next{0};
    return "capture-" + std::to_string(++next);
}

} // namespace

Operation<std::vector<ScreenSource>> getScreens()
{
    auto state = internal::newOperation<std::vector<ScreenSource>>();
    internal::completeLater(state, listScreens());
    return Operation<std::vector<ScreenSource>>(state);
}

Operation<std::shared_ptr<MediaStream>> getDisplayMedia(DisplayCaptureConstraints constraints)
{
    using R = Result<std::shared_ptr<MediaStream>>;
    auto state = internal::newOperation<std::shared_ptr<MediaStream>>();
    auto fail = [&](std::string why) {
        internal::completeLater(state, R::failure(std::move(why)));
        return Operation<std::shared_ptr<MediaStream>>(state);
    };
    if (constraints.audio)
        return fail("audio capture is not available");
    if (!(constraints.frameRate > 0 && constraints.frameRate <= 120))
        return fail("unsupported frame rate");
    auto screens = listScreens();
    if (!screens)
        return fail(screens.error());
    const ScreenSource* chosen = &screens.value().front();
    if (constraints.deviceId) {
        chosen = nullptr;
        for (const auto& screen : screens.value())
            if (screen.id == *constraints.deviceId)
                chosen = &screen;
        if (!chosen)
            return fail("no such screen");
    }
    auto impl = std::make_shared<MediaStreamTrack::Impl>();
    impl->id = newTrackId();
    impl->capture = true;
    if (const char* display = std::getenv("DISPLAY"))
        impl->displayName = display;
    impl->screen = *chosen;
    // 4:2:0 encoders need even sizes: the last odd row or column is left out.
    impl->screen.width &= ~1;
    impl->screen.height &= ~1;
    impl->frameRate = constraints.frameRate;
    auto track = std::make_shared<MediaStreamTrack>(impl);
    auto stream = std::make_shared<MediaStream>("screen-" + impl->id, std::vector{track});
    internal::completeLater(state, R::success(stream));
    return Operation<std::shared_ptr<MediaStream>>(state);
}

} // namespace nevlor::rtc
