#include "rtc/display_capture.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <thread>

#include "rtc/internal/track_impl.h"
#include "rtc/internal/ui_thread.h"

// Xlib defines macros (Bool, Status, None) that clash with Qt: it comes last.
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

namespace nevlor::rtc {
namespace {

// XRandR monitors in the order the server lists them; the whole screen when there are none.
std::vector<ScreenSource> listScreensOf(Display* display)
{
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
            screen.primary = monitors[i].primary;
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
            {"screen:0:screen", "screen", 0, 0, DisplayWidth(display, number), DisplayHeight(display, number), true});
    }
    return screens;
}

Result<std::vector<ScreenSource>> listScreens()
{
    Display* display = XOpenDisplay(std::getenv("DISPLAY"));
    if (!display)
        return Result<std::vector<ScreenSource>>::failure("cannot open the X display");
    auto screens = listScreensOf(display);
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

bool switchScreen(MediaStreamTrack& track, const ScreenSource& screen)
{
    auto& impl = *track.impl();
    // A PipeWire stream is the one monitor the person chose in the system's dialog.
    if (!impl.capture || impl.ended || impl.pipeWireFd >= 0 || screen.width < 2 || screen.height < 2)
        return false;
    impl.screen = screen;
    // As at the start: 4:2:0 encoders need even sizes.
    impl.screen.width &= ~1;
    impl.screen.height &= ~1;
    for (auto& hook : impl.screenHooks)
        hook(impl.screen);
    return true;
}

// A thread of its own on its own connection: it waits for RandR's events, or a second, then lists the
// monitors again and posts the list when it differs. Monitors that clients set (RRSetMonitor) raise no
// event, hence the second.
struct ScreenWatch::Impl {
    Display* display = nullptr;
    int stop = -1; // eventfd: the destructor ends the wait
    std::thread thread;
    // Cleared on the UI thread when the watch goes: a list posted before that is dropped.
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
};

std::unique_ptr<ScreenWatch> ScreenWatch::start(Changed changed)
{
    auto impl = std::make_unique<Impl>();
    impl->display = XOpenDisplay(std::getenv("DISPLAY"));
    if (!impl->display)
        return nullptr;
    impl->stop = eventfd(0, EFD_CLOEXEC);
    int eventBase = 0, errorBase = 0;
    if (XRRQueryExtension(impl->display, &eventBase, &errorBase))
        XRRSelectInput(impl->display, DefaultRootWindow(impl->display),
                       RRScreenChangeNotifyMask | RRCrtcChangeNotifyMask | RROutputChangeNotifyMask);
    std::vector<ScreenSource> first = listScreensOf(impl->display);
    impl->thread =
        std::thread([display = impl->display, stop = impl->stop, alive = impl->alive,
                     changed = std::make_shared<Changed>(std::move(changed)), last = std::move(first)]() mutable {
            for (;;) {
                pollfd fds[2] = {{ConnectionNumber(display), POLLIN, 0}, {stop, POLLIN, 0}};
                if (!XPending(display))
                    ::poll(fds, 2, 1000);
                if (fds[1].revents & POLLIN)
                    return;
                while (XPending(display)) {
                    XEvent event;
                    XNextEvent(display, &event);
                }
                std::vector<ScreenSource> now = listScreensOf(display);
                if (now == last)
                    continue;
                last = now;
                internal::postToUi([alive, changed, now = std::move(now)]() mutable {
                    if (*alive)
                        (*changed)(std::move(now));
                });
            }
        });
    return std::unique_ptr<ScreenWatch>(new ScreenWatch(std::move(impl)));
}

ScreenWatch::ScreenWatch(std::unique_ptr<Impl> impl)
    : _d(std::move(impl))
{}

ScreenWatch::~ScreenWatch()
{
    *_d->alive = false;
    const std::uint64_t one = 1;
    [[maybe_unused]] auto written = ::write(_d->stop, &one, sizeof one);
    _d->thread.join();
    ::close(_d->stop);
    XCloseDisplay(_d->display);
}

} // namespace nevlor::rtc
