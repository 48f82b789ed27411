// Paints on the X display so that capture has content to send. By default a moving block, 30 times a
// second. With "still": a dark screen that stays as it is until a line "white" on standard input
// paints a white square at (100, 100), 40 pixels wide; it then prints "painted <steady-clock µs>".
#include <X11/Xlib.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <unistd.h>

namespace {

long long steadyMicroseconds()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

int main(int argc, char** argv)
{
    const bool still = argc > 1 && std::strcmp(argv[1], "still") == 0;
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return 1;
    const int screen = DefaultScreen(display);
    const int width = DisplayWidth(display, screen), height = DisplayHeight(display, screen);
    // The still screen's window is placed by nobody, so that its pixels are the screen's.
    XSetWindowAttributes attributes{};
    attributes.override_redirect = still;
    attributes.background_pixel = BlackPixel(display, screen);
    Window window = XCreateWindow(display, RootWindow(display, screen), 0, 0, width, height, 0, CopyFromParent,
                                  InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel, &attributes);
    XMapWindow(display, window);
    GC gc = XCreateGC(display, window, 0, nullptr);
    if (still) {
        XSetForeground(display, gc, 0x202428);
        XFillRectangle(display, window, gc, 0, 0, width, height);
        XSync(display, False);
        std::printf("ready\n");
        std::fflush(stdout);
        for (std::string line; std::getline(std::cin, line);) {
            if (line != "white")
                continue;
            XSetForeground(display, gc, WhitePixel(display, screen));
            XFillRectangle(display, window, gc, 100, 100, 40, 40);
            XSync(display, False);
            std::printf("painted %lld\n", steadyMicroseconds());
            std::fflush(stdout);
        }
        return 0;
    }
    for (int frame = 0;; ++frame) {
        XSetForeground(display, gc, BlackPixel(display, screen));
        XFillRectangle(display, window, gc, 0, 0, width, height);
        XSetForeground(display, gc, 0x3080ff + (frame % 64) * 0x040000);
        XFillRectangle(display, window, gc, (frame * 8) % width, height / 3, width / 5, height / 3);
        XFlush(display);
        usleep(33000);
    }
}
