// Reads the timestamp strip from the screen of $DISPLAY about every millisecond and prints, whenever what
// the screen shows changes, "shown <t> <age us>" (steady clock, microseconds; age -1 when the strip does
// not check out). Used where the helper's side is a browser window that shows the video from the
// screen's top-left corner, so the strip sits where the painter drew it.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <ctime>
#include <optional>

#include "strip.h"

using namespace nevlor::bench;

int main()
{
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return 1;
    const Window root = DefaultRootWindow(display);
    const int width = stripX + stripBits * stripBlock, height = stripY + stripBlock;
    std::optional<std::uint32_t> last;
    bool lastValid = true;
    for (;;) {
        XImage* image = XGetImage(display, root, 0, 0, unsigned(width), unsigned(height), AllPlanes, ZPixmap);
        const std::int64_t now = steadyUs();
        if (image && image->bits_per_pixel == 32) {
            const auto painted =
                decodeStrip(reinterpret_cast<const std::uint8_t*>(image->data), image->bytes_per_line, width, height);
            if (painted ? painted != last : lastValid) {
                std::printf("shown %lld %lld\n", static_cast<long long>(now),
                            painted ? static_cast<long long>(stripAgeUs(*painted, now)) : -1LL);
                std::fflush(stdout);
                last = painted;
                lastValid = painted.has_value();
            }
        }
        if (image)
            XDestroyImage(image);
        const timespec pause{0, 1'000'000};
        nanosleep(&pause, nullptr);
    }
}
