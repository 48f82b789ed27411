// Capture of a screen that the system handed out as a PipeWire stream.
#include "rtc/display_capture.h"

#include <atomic>
#include <fcntl.h>

#include "rtc/internal/track_impl.h"
#include "rtc/internal/ui_thread.h"

namespace nevlor::rtc {

Operation<std::shared_ptr<MediaStream>> getPipeWireMedia(PipeWireScreen screen, double frameRate)
{
    using R = Result<std::shared_ptr<MediaStream>>;
    auto state = internal::newOperation<std::shared_ptr<MediaStream>>();
    auto fail = [&](std::string why) {
        internal::completeLater(state, R::failure(std::move(why)));
        return Operation<std::shared_ptr<MediaStream>>(state);
    };
    if (!(frameRate > 0 && frameRate <= 120))
        return fail("unsupported frame rate");
    if (screen.fd < 0 || fcntl(screen.fd, F_GETFD) < 0)
        return fail("no PipeWire connection");
    if (screen.width < 2 || screen.height < 2 || screen.width > 16384 || screen.height > 16384)
        return fail("no such screen");
    static std::atomic<int> next{0};
    auto impl = std::make_shared<MediaStreamTrack::Impl>();
    impl->id = "pipewire-" + std::to_string(++next);
    impl->capture = true;
    impl->pipeWireFd = screen.fd;
    impl->pipeWireNode = screen.node;
    impl->screen = {"pipewire:" + std::to_string(screen.node),
                    "monitor",
                    screen.x,
                    screen.y,
                    screen.width & ~1,
                    screen.height & ~1};
    impl->frameRate = frameRate;
    auto track = std::make_shared<MediaStreamTrack>(impl);
    auto stream = std::make_shared<MediaStream>("screen-" + impl->id, std::vector{track});
    internal::completeLater(state, R::success(stream));
    return Operation<std::shared_ptr<MediaStream>>(state);
}

} // namespace nevlor::rtc
