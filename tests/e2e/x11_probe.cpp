// A window of the tests' own on a display, printing one line per event on standard output.
//   x11_probe window X Y W H   a framed window filled with magenta: "ready", then "click B X Y"
//                              for each button press (screen pixels) and "key C" for each typed
//                              character
//   x11_probe cover X Y W H    an unframed window that stays above every other: "ready"
// It runs until it is ended.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 6 || (std::strcmp(argv[1], "window") != 0 && std::strcmp(argv[1], "cover") != 0)) {
        std::fprintf(stderr, "usage: x11_probe window|cover X Y W H\n");
        return 2;
    }
    const bool cover = std::strcmp(argv[1], "cover") == 0;
    const int x = std::atoi(argv[2]), y = std::atoi(argv[3]);
    const int width = std::atoi(argv[4]), height = std::atoi(argv[5]);
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "x11_probe: no display\n");
        return 1;
    }
    const int screen = DefaultScreen(display);
    Colormap colours = DefaultColormap(display, screen);
    // By value: a bare X server may have no colour names.
    XColor magenta{};
    magenta.red = cover ? 0 : 0xFFFF;
    magenta.green = cover ? 0x6400 : 0;
    magenta.blue = cover ? 0 : 0xFFFF;
    magenta.flags = DoRed | DoGreen | DoBlue;
    XAllocColor(display, colours, &magenta);

    XSetWindowAttributes attributes{};
    attributes.background_pixel = magenta.pixel;
    attributes.override_redirect = cover ? True : False;
    attributes.event_mask = cover ? VisibilityChangeMask | StructureNotifyMask
                                  : ButtonPressMask | KeyPressMask | StructureNotifyMask | ExposureMask;
    Window window = XCreateWindow(display, RootWindow(display, screen), x, y, static_cast<unsigned>(width),
                                  static_cast<unsigned>(height), 0, CopyFromParent, InputOutput, CopyFromParent,
                                  CWBackPixel | CWOverrideRedirect | CWEventMask, &attributes);
    XStoreName(display, window, cover ? "cover" : "probe");
    if (!cover) {
        // Where it asked to be, as a user would have placed it.
        XSizeHints hints{};
        hints.flags = USPosition | USSize;
        hints.x = x;
        hints.y = y;
        hints.width = width;
        hints.height = height;
        XSetWMNormalHints(display, window, &hints);
    }
    XMapRaised(display, window);
    XFlush(display);

    bool ready = false;
    for (;;) {
        XEvent event;
        XNextEvent(display, &event);
        switch (event.type) {
        case MapNotify:
            if (!ready) {
                ready = true;
                std::printf("ready\n");
            }
            break;
        case VisibilityNotify:
            if (event.xvisibility.state != VisibilityUnobscured)
                XRaiseWindow(display, window);
            break;
        case ButtonPress:
            std::printf("click %u %d %d\n", event.xbutton.button, event.xbutton.x_root, event.xbutton.y_root);
            break;
        case KeyPress: {
            char text[8] = {};
            KeySym sym = 0;
            int length = XLookupString(&event.xkey, text, sizeof text - 1, &sym, nullptr);
            if (length == 1 && text[0] >= 32 && text[0] < 127)
                std::printf("key %c\n", text[0]);
            else if (const char* name = XKeysymToString(sym))
                std::printf("key <%s>\n", name);
            break;
        }
        default: break;
        }
        std::fflush(stdout);
        XFlush(display);
    }
}
