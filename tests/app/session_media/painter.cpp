// Paints a moving block on the X display, 30 times a second, so that capture has content to send.
#include <X11/Xlib.h>

#include <unistd.h>

int main()
{
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return 1;
    const int screen = DefaultScreen(display);
    const int width = DisplayWidth(display, screen), height = DisplayHeight(display, screen);
    Window window = XCreateSimpleWindow(display, RootWindow(display, screen), 0, 0, width, height, 0, 0,
                                        BlackPixel(display, screen));
    XMapWindow(display, window);
    GC gc = XCreateGC(display, window, 0, nullptr);
    for (int frame = 0;; ++frame) {
        XSetForeground(display, gc, BlackPixel(display, screen));
        XFillRectangle(display, window, gc, 0, 0, width, height);
        XSetForeground(display, gc, 0x3080ff + (frame % 64) * 0x040000);
        XFillRectangle(display, window, gc, (frame * 8) % width, height / 3, width / 5, height / 3);
        XFlush(display);
        usleep(33000);
    }
}
