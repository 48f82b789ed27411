// Paints the timestamp strip every 2 ms on a full-screen window. With --motion, the rest of the window
// scrolls text-like lines upwards at 60 Hz; otherwise it holds a still "desktop" of text-like lines.
// With --still nothing changes after the first paint, not even the strip. With --pointer the screen is
// plain grey and stays so; the pointer waits in the middle row until a line "move" on standard input, then
// steps along that row every 1/60 s, moved as a pointing device moves it (XTest), and each step is printed
// as "warp <steady µs> <x>".
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <iostream>
#include <random>
#include <string>
#include <unistd.h>

#include "pointer_probe.h"
#include "strip.h"

using namespace nevlor::bench;

namespace {

void textLine(Display* display, Window window, GC gc, std::mt19937& random, int y, int width, int lineHeight)
{
    XSetForeground(display, gc, 0xffffff);
    XFillRectangle(display, window, gc, 0, y, width, lineHeight);
    XSetForeground(display, gc, 0x303030);
    for (int x = 8; x < width - 40;) {
        const int word = 12 + int(random() % 60);
        XFillRectangle(display, window, gc, x, y + 3, word, lineHeight - 6);
        x += word + 8;
    }
}

} // namespace

int main(int argc, char** argv)
{
    const bool motion = argc > 1 && std::strcmp(argv[1], "--motion") == 0;
    const bool still = argc > 1 && std::strcmp(argv[1], "--still") == 0;
    const bool pointer = argc > 1 && std::strcmp(argv[1], "--pointer") == 0;
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return 1;
    const int screen = DefaultScreen(display);
    const int width = DisplayWidth(display, screen), height = DisplayHeight(display, screen);
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True; // no frame, no placement by the window manager
    Window window = XCreateWindow(display, RootWindow(display, screen), 0, 0, width, height, 0, CopyFromParent,
                                  InputOutput, CopyFromParent, CWOverrideRedirect, &attributes);
    XMapRaised(display, window);
    GC gc = XCreateGC(display, window, 0, nullptr);
    XSetGraphicsExposures(display, gc, False);
    std::mt19937 random(7);
    const int lineHeight = 18;
    for (int y = 0; y < height; y += lineHeight)
        textLine(display, window, gc, random, y, width, lineHeight);

    XFlush(display);
    if (still)
        for (;;)
            pause();
    if (pointer) {
        XSetForeground(display, gc, pointerBackground);
        XFillRectangle(display, window, gc, 0, 0, width, height);
        const Window root = RootWindow(display, screen);
        const int row = pointerRow(height), from = 100, steps = (width - 2 * from) / pointerStepPixels;
        XWarpPointer(display, None, root, 0, 0, 0, 0, from, row);
        XSync(display, False);
        std::printf("ready %d %d\n", from, row);
        std::fflush(stdout);
        for (std::string line; line != "move";)
            if (!std::getline(std::cin, line))
                return 0;
        timespec next{};
        clock_gettime(CLOCK_MONOTONIC, &next);
        for (long k = 1;; ++k) {
            const int x = from + int(k % steps) * pointerStepPixels;
            XTestFakeMotionEvent(display, screen, x, row, CurrentTime);
            XFlush(display);
            std::printf("warp %lld %d\n", static_cast<long long>(steadyUs()), x);
            std::fflush(stdout);
            next.tv_nsec += 16'666'667;
            if (next.tv_nsec >= 1'000'000'000) {
                next.tv_nsec -= 1'000'000'000;
                ++next.tv_sec;
            }
            clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
        }
    }

    timespec next{};
    clock_gettime(CLOCK_MONOTONIC, &next);
    std::int64_t nextScrollUs = steadyUs();
    int scrolled = 0;
    for (;;) {
        const std::int64_t now = steadyUs();
        if (motion && now >= nextScrollUs) {
            // 4 pixels up per tick, a new line once a line's height has gone by.
            const int step = 4;
            XCopyArea(display, window, window, gc, 0, step, width, height - step, 0, 0);
            scrolled += step;
            if (scrolled >= lineHeight) {
                textLine(display, window, gc, random, height - lineHeight, width, lineHeight);
                scrolled = 0;
            } else {
                XSetForeground(display, gc, 0xffffff);
                XFillRectangle(display, window, gc, 0, height - step, width, step);
            }
            nextScrollUs += 16667;
        }
        const auto bits = encodeStrip(stripTime(steadyUs()));
        for (int k = 0; k < stripBits; ++k) {
            XSetForeground(display, gc, bits[k] ? 0xffffff : 0x000000);
            XFillRectangle(display, window, gc, stripX + k * stripBlock, stripY, stripBlock, stripBlock);
        }
        XFlush(display);
        next.tv_nsec += 2'000'000;
        if (next.tv_nsec >= 1'000'000'000) {
            next.tv_nsec -= 1'000'000'000;
            ++next.tv_sec;
        }
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
    }
}
