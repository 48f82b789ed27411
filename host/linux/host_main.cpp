#include "host_main.h"

#include "app/app_entry.h"
#include "app_window.h"
#include "channel/messenger.h"
#include "input_channel.h"
#include "permissions_channel.h"
#include "rtc/runtime.h"
#include "session_kind.h"
#include "wayland_host.h"
#include "x11_display.h"

#include <QApplication>
#include <QMetaObject>

#include <gst/gst.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <memory>
#include <vector>

namespace nevlor {

namespace {

// GStreamer carries the app's WebRTC: initialise it here, once, and check that the pieces
// that sharing and viewing need are installed, so a missing plugin is named at start.
void RegisterWebRtc(int& argc, char**& argv, const char* captureElement)
{
    GError* error = nullptr;
    if (!gst_init_check(&argc, &argv, &error)) {
        std::fprintf(stderr, "nevlor: GStreamer did not start (%s); screens cannot be shared or viewed\n",
                     error ? error->message : "unknown error");
        g_clear_error(&error);
        return;
    }
    std::vector<std::string> missing = rtc::missingElements();
    if (captureElement) {
        if (GstElementFactory* factory = gst_element_factory_find(captureElement))
            gst_object_unref(factory);
        else
            missing.emplace_back(captureElement);
    }
    for (const std::string& element : missing)
        std::fprintf(stderr, "nevlor: the GStreamer element %s is missing; install the GStreamer plugins\n",
                     element.c_str());
}

using AppStart = decltype(&nevlorAppStart);

AppStart LoadApp(const QString& path)
{
    // Never unloaded: the app's objects live until the process ends.
    void* library = dlopen(path.toLocal8Bit().constData(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        std::fprintf(stderr, "nevlor: cannot load the app (%s)\n", dlerror());
        return nullptr;
    }
    auto start = reinterpret_cast<AppStart>(dlsym(library, "nevlorAppStart"));
    if (!start)
        std::fprintf(stderr, "nevlor: %s has no nevlorAppStart\n", path.toLocal8Bit().constData());
    return start;
}

int RunX11Host(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("nevlor %s\n", NEVLOR_VERSION);
            return 0;
        }
    // This host speaks X11: its watchdog, input and screens go through Xlib, so Qt must too.
    qputenv("QT_QPA_PLATFORM", "xcb");
    auto x11 = X11Display::Open();
    if (!x11) {
        const char* name = std::getenv("DISPLAY");
        std::fprintf(stderr, "nevlor: cannot open the X display \"%s\"; nevlor needs an X11 or a Wayland session\n",
                     name ? name : "");
        return 1;
    }
    if (!x11->HasXTest())
        std::fprintf(stderr, "nevlor: the X server has no XTEST extension; a helper's pointer and keys "
                             "cannot be injected on this display\n");
    if (!x11->HasRandr())
        std::fprintf(stderr, "nevlor: the X server has no RANDR 1.5 extension; its monitors are unknown, so the "
                             "whole screen counts as the primary monitor\n");
    return RunApp(argc, argv, nullptr, [&x11](Messenger& messenger, QWidget& window) -> std::function<void()> {
        auto input = std::make_shared<InputChannel>(messenger.hostSide(), *x11);
        auto permissions = std::make_shared<PermissionsChannel>(messenger.hostSide(), window, *x11);
        return [input, permissions] {};
    });
}

} // namespace

int RunHost(int argc, char** argv)
{
    switch (DetectSessionKind(std::getenv("XDG_SESSION_TYPE"), std::getenv("WAYLAND_DISPLAY"))) {
    case SessionKind::wayland: return RunWaylandHost(argc, argv);
    case SessionKind::waylandUnreachable:
        // Through Xwayland an X11 client sees only the other X11 clients: a partial or black picture.
        std::fprintf(stderr, "nevlor: this is a Wayland session, but WAYLAND_DISPLAY is not set, so its compositor "
                             "cannot be reached; nevlor does not share a Wayland desktop through X11, which shows "
                             "only part of it\n");
        return 1;
    case SessionKind::x11: break;
    }
    return RunX11Host(argc, argv);
}

int RunApp(int argc, char** argv, const char* captureElement,
           const std::function<std::function<void()>(Messenger& messenger, QWidget& window)>& channels)
{
    // The messenger outlives everything the app may still hold at exit, so it is never freed.
    static Messenger* messenger = new Messenger([](std::function<void()> task) {
        if (auto* app = QCoreApplication::instance())
            QMetaObject::invokeMethod(app, std::move(task), Qt::QueuedConnection);
    });

    QApplication engine(argc, argv);
    RegisterWebRtc(argc, argv, captureElement);

    AppStart start = LoadApp(QCoreApplication::applicationDirPath() + "/data/libapp.so");
    if (!start)
        return 1;

    AppWindow window;
    if (!window.winId() || !window.windowHandle()) {
        std::fprintf(stderr, "nevlor: cannot create the main window\n");
        return 1;
    }
    // The channels are registered before the app starts and end with the loop.
    std::function<void()> keep = channels(*messenger, window);

    AppEngine app;
    app.messenger = &messenger->appSide();
    app.view = window.View();
    app.firstFrame = [&window] { window.ShowAfterFirstFrame(); };
    // The app gets the arguments after the program name (Qt's and GStreamer's own are gone).
    std::vector<char*> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    arguments.push_back(nullptr);
    if (int code = start(&app, static_cast<int>(arguments.size()) - 1, arguments.data()); code != 0) {
        std::fprintf(stderr, "nevlor: the app did not start (code %d)\n", code);
        return 1;
    }
    return engine.exec();
}

} // namespace nevlor
