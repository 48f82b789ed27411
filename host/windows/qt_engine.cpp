// The real engine for Windows: Qt 6 runs the app's widgets in a native child window, GStreamer
// carries its WebRTC, and the app's code is the library "data\app.so" beside the program.
// Built only where Qt 6 and GStreamer for Windows are installed (see docs/windows-host.md).
//
// Qt's event dispatcher on Windows lives on Win32 messages (posted events and timers arrive at
// its own hidden window), so the host's message loop drives Qt as well: no second loop runs.
#include "host/windows/engine.h"

#include "app/app_entry.h"
#include "channel/messenger.h"
#include "rtc/runtime.h"

#include <QApplication>
#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <QWidget>

#include <gst/gst.h>

#include <cstdio>
#include <memory>
#include <vector>

struct nevlor::PluginRegistrar {
    std::string name;
};

namespace nevlor {
namespace {

using AppStart = decltype(&nevlorAppStart);

// Qt wants argc and argv for the life of the application object.
int qtArgc = 1;
char qtProgramName[] = "nevlor";
char* qtArgv[] = {qtProgramName, nullptr};

void PostToQt(std::function<void()> task)
{
    if (auto* application = QCoreApplication::instance())
        QMetaObject::invokeMethod(application, std::move(task), Qt::QueuedConnection);
}

class QtView final : public EngineView {
public:
    QtView(int width, int height)
    {
        _widget = std::make_unique<QWidget>(nullptr, Qt::FramelessWindowHint);
        _widget->setAttribute(Qt::WA_NativeWindow);
        _widget->resize(width, height);
        // The native window exists from here on, as a child window: the host makes it the only
        // content of its top-level window (Win32Window::AttachContent).
        HWND window = reinterpret_cast<HWND>(_widget->winId());
        LONG_PTR style = GetWindowLongPtrW(window, GWL_STYLE);
        SetWindowLongPtrW(window, GWL_STYLE, (style & ~static_cast<LONG_PTR>(WS_POPUP | WS_CAPTION)) | WS_CHILD);
        _widget->show(); // shown inside its (still hidden) parent once the host attaches it
    }

    HWND NativeWindow() override { return reinterpret_cast<HWND>(_widget->winId()); }
    void ForceRedraw() override { _widget->update(); }
    QWidget* widget() { return _widget.get(); }

private:
    std::unique_ptr<QWidget> _widget;
};

class QtEngine final : public Engine {
public:
    explicit QtEngine(const EngineProject& project)
        : _project(project)
    {}

    // Loads the app's code and runs its entry on `view`. False when it could not start.
    bool Start(QtView& view)
    {
        _view = &view;
        std::wstring path = EngineProject::Resolve(_project.appCodePath()).wstring();
        // Never unloaded: the app's objects live until the process ends.
        HMODULE library = LoadLibraryW(path.c_str());
        if (library == nullptr) {
            std::fprintf(stderr, "nevlor: cannot load the app (error %lu)\n", GetLastError());
            return false;
        }
        auto start = reinterpret_cast<AppStart>(reinterpret_cast<void*>(GetProcAddress(library, "nevlorAppStart")));
        if (start == nullptr) {
            std::fprintf(stderr, "nevlor: the app has no nevlorAppStart\n");
            return false;
        }
        _app.messenger = &_messenger.appSide();
        _app.view = view.widget();
        _app.firstFrame = [this] { OnFrame(); };
        _arguments.clear();
        for (const std::string& argument : _project.entryArguments())
            _arguments.push_back(const_cast<char*>(argument.c_str()));
        _arguments.push_back(nullptr);
        if (int code = start(&_app, static_cast<int>(_arguments.size()) - 1, _arguments.data()); code != 0) {
            std::fprintf(stderr, "nevlor: the app did not start (code %d)\n", code);
            return false;
        }
        return true;
    }

    BinaryMessenger& Messenger() override { return _messenger.hostSide(); }

    PluginRegistrar* RegistrarForPlugin(const std::string& name) override
    {
        _registrars.push_back(std::make_unique<PluginRegistrar>(PluginRegistrar{name}));
        return _registrars.back().get();
    }

    // Windows sends WM_FONTCHANGE to top-level windows only; Qt's view is a child, so the host passes
    // it on, and Qt's own window procedure refreshes its font database.
    void ReloadSystemFonts() override
    {
        if (_view != nullptr)
            SendMessageW(_view->NativeWindow(), WM_FONTCHANGE, 0, 0);
    }

    void SetNextFrameCallback(std::function<void()> callback) override
    {
        _nextFrame = std::move(callback);
        if (_frameDrawn)
            PostToQt([this] { RunNextFrame(); });
    }

private:
    // The app has drawn a frame of its screen (it says so after its first one).
    void OnFrame()
    {
        _frameDrawn = true;
        RunNextFrame();
    }

    void RunNextFrame()
    {
        if (auto callback = std::move(_nextFrame)) {
            _nextFrame = nullptr;
            callback();
        }
    }

    EngineProject _project;
    nevlor::Messenger _messenger{PostToQt};
    AppEngine _app;
    std::vector<char*> _arguments;
    std::vector<std::unique_ptr<PluginRegistrar>> _registrars;
    QtView* _view = nullptr;
    std::function<void()> _nextFrame;
    bool _frameDrawn = false;
};

class QtController final : public ViewController {
public:
    QtController(int width, int height, const EngineProject& project)
    {
        if (QCoreApplication::instance() == nullptr)
            _application = std::make_unique<QApplication>(qtArgc, qtArgv);
        _view = std::make_unique<QtView>(width, height);
        auto engine = std::make_unique<QtEngine>(project);
        if (engine->Start(*_view))
            _engine = std::move(engine);
    }

    ~QtController() override
    {
        _engine.reset();
        _view.reset();
        // The application object stays: the app's objects may still hold Qt resources.
        _application.release();
    }

    Engine* engine() override { return _engine.get(); }
    EngineView* view() override { return _engine ? _view.get() : nullptr; }
    std::optional<LRESULT> HandleTopLevelWindowProc(HWND, UINT, WPARAM, LPARAM) override { return std::nullopt; }

private:
    std::unique_ptr<QApplication> _application;
    std::unique_ptr<QtView> _view;
    std::unique_ptr<QtEngine> _engine;
};

} // namespace

std::unique_ptr<ViewController> CreateViewController(int width, int height, const EngineProject& project)
{
    return std::make_unique<QtController>(width, height, project);
}

void EngineResyncOutputStreams()
{
    // Qt writes its messages through the C runtime's standard error, which the console now holds.
    std::fflush(stderr);
}

void RegisterWebRtcPlugin(PluginRegistrar* registrar)
{
    if (registrar == nullptr)
        return;
    GError* error = nullptr;
    if (!gst_init_check(nullptr, nullptr, &error)) {
        std::fprintf(stderr, "nevlor: GStreamer did not start (%s); screens cannot be shared or viewed\n",
                     error != nullptr ? error->message : "unknown error");
        g_clear_error(&error);
        return;
    }
    for (const std::string& element : rtc::missingElements())
        std::fprintf(stderr, "nevlor: the GStreamer element %s is missing; install the GStreamer plugins\n",
                     element.c_str());
}

} // namespace nevlor
