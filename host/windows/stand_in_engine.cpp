#include "host/windows/stand_in_engine.h"

#include "channel/method_channel.h"

#include <cstdio>
#include <filesystem>
#include <memory>

namespace nevlor {
namespace {

constexpr const wchar_t* ViewClassName = L"NEVLOR_STAND_IN_VIEW";
constexpr const wchar_t* QueueClassName = L"NEVLOR_STAND_IN_QUEUE";
constexpr UINT RunTask = WM_APP + 1;

using Task = std::function<void()>;

LRESULT CALLBACK QueueProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    if (message == RunTask) {
        std::unique_ptr<Task> task(reinterpret_cast<Task*>(lparam));
        (*task)();
        return 0;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

void PrintLine(const std::string& line)
{
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

class StandIn;

// The view: keeps the last drawn frame in a bitmap and paints it.
class StandInView final : public EngineView {
public:
    StandInView(StandIn& engine, int width, int height);
    ~StandInView() override;

    HWND NativeWindow() override { return _window; }
    void ForceRedraw() override;

private:
    static LRESULT CALLBACK ViewProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
    void Paint();

    StandIn& _engine;
    HWND _holder = nullptr; // the view's parent until the host attaches it
    HWND _window = nullptr;
};

class StandIn final : public StandInEngine {
public:
    explicit StandIn(const EngineProject& project)
        : _project(project)
    {
        WNDCLASSW queueClass{};
        queueClass.lpfnWndProc = QueueProc;
        queueClass.hInstance = GetModuleHandleW(nullptr);
        queueClass.lpszClassName = QueueClassName;
        RegisterClassW(&queueClass);
        _queue = CreateWindowExW(0, QueueClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, queueClass.hInstance,
                                 nullptr);
        HWND queue = _queue;
        _messenger = std::make_unique<nevlor::Messenger>([queue](Task task) {
            PostMessageW(queue, RunTask, 0, reinterpret_cast<LPARAM>(new Task(std::move(task))));
        });
        StartApp();
    }

    ~StandIn() override
    {
        _permissions.reset();
        _messenger.reset();
        // Tasks still queued belong to the messenger that just went; drop them unrun.
        MSG message;
        while (PeekMessageW(&message, _queue, RunTask, RunTask, PM_REMOVE))
            delete reinterpret_cast<Task*>(message.lParam);
        DestroyWindow(_queue);
    }

    BinaryMessenger& Messenger() override { return _messenger->hostSide(); }
    BinaryMessenger& AppSide() override { return _messenger->appSide(); }
    PluginRegistrar* RegistrarForPlugin(const std::string&) override { return nullptr; }
    void ReloadSystemFonts() override { ++_fontReloads; }
    void SetNextFrameCallback(std::function<void()> callback) override { _nextFrame = std::move(callback); }
    void ReleaseFrames() override
    {
        standInSettings().holdFrames = false;
        if (_framePending)
            DrawFrame();
    }
    int FramesDrawn() const override { return _frames; }
    int FontReloads() const override { return _fontReloads; }

    // A frame is drawn later on the UI thread, as a real engine's raster thread would finish it.
    void ScheduleFrame(HWND view)
    {
        _framePending = true;
        _view = view;
        PostMessageW(_queue, RunTask, 0, reinterpret_cast<LPARAM>(new Task([this] {
                         if (_framePending && !standInSettings().holdFrames)
                             DrawFrame();
                     })));
    }

private:
    void DrawFrame()
    {
        _framePending = false;
        ++_frames;
        InvalidateRect(_view, nullptr, FALSE);
        if (_frames == 1 && _stripAfterFirstFrame)
            _permissions->invoke("strip", true,
                                 [](MethodReply reply) { PrintLine(reply.ok() ? "strip: on" : "strip: failed"); });
        if (auto callback = std::move(_nextFrame)) {
            _nextFrame = nullptr;
            callback();
        }
    }

    // The stand-in app's entry: what the real app does with the host at start, and no more.
    void StartApp()
    {
        for (const std::string& argument : _project.entryArguments())
            if (argument == "--strip")
                _stripAfterFirstFrame = true;
        _permissions = std::make_unique<MethodChannel>(_messenger->appSide(), "nevlor/permissions");
        _permissions->setHandler([](const MethodCall& call) {
            if (call.method != "stripLost")
                return MethodReply::notImplemented();
            PrintLine("stripLost");
            return MethodReply::success();
        });
        _permissions->invoke("status", {}, [](MethodReply reply) { PrintLine("status: " + describe(reply.value)); });
    }

    EngineProject _project;
    HWND _queue = nullptr;
    HWND _view = nullptr;
    std::unique_ptr<nevlor::Messenger> _messenger;
    std::unique_ptr<MethodChannel> _permissions;
    std::function<void()> _nextFrame;
    bool _framePending = false;
    bool _stripAfterFirstFrame = false;
    int _frames = 0;
    int _fontReloads = 0;
};

StandInView::StandInView(StandIn& engine, int width, int height)
    : _engine(engine)
{
    HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSW viewClass{};
    viewClass.style = CS_HREDRAW | CS_VREDRAW;
    viewClass.lpfnWndProc = ViewProc;
    viewClass.hInstance = instance;
    viewClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    viewClass.lpszClassName = ViewClassName;
    RegisterClassW(&viewClass);
    _holder = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, width, height, nullptr, nullptr, instance, nullptr);
    _window = CreateWindowExW(0, ViewClassName, L"", WS_CHILD | WS_VISIBLE, 0, 0, width, height, _holder, nullptr,
                              instance, this);
}

StandInView::~StandInView()
{
    if (_window != nullptr) {
        SetWindowLongPtrW(_window, GWLP_USERDATA, 0);
        DestroyWindow(_window);
    }
    if (_holder != nullptr)
        DestroyWindow(_holder);
}

void StandInView::ForceRedraw() { _engine.ScheduleFrame(_window); }

LRESULT CALLBACK StandInView::ViewProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    if (message == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* self = reinterpret_cast<StandInView*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (self != nullptr && message == WM_PAINT) {
        self->Paint();
        return 0;
    }
    if (self != nullptr && message == WM_SIZE) {
        self->ForceRedraw();
        return 0;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

void StandInView::Paint()
{
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(_window, &paint);
    RECT client{};
    GetClientRect(_window, &client);
    HBRUSH background = CreateSolidBrush(RGB(0x12, 0x1a, 0x2b));
    FillRect(dc, &client, background);
    DeleteObject(background);
    // A frame around the view and the program's name: enough to see that it is drawn.
    HBRUSH accent = CreateSolidBrush(RGB(0x3d, 0x8b, 0xfd));
    FrameRect(dc, &client, accent);
    DeleteObject(accent);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, RGB(0xff, 0xff, 0xff));
    DrawTextW(dc, L"Nevlor", -1, &client, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    EndPaint(_window, &paint);
}

class StandInController final : public ViewController {
public:
    StandInController(int width, int height, const EngineProject& project)
    {
        // Like the real engine, nothing runs without the app's code in "data".
        std::error_code error;
        if (!std::filesystem::is_regular_file(EngineProject::Resolve(project.appCodePath()), error))
            return;
        _engine = std::make_unique<StandIn>(project);
        _view = std::make_unique<StandInView>(*_engine, width, height);
    }
    ~StandInController() override
    {
        _view.reset();
        _engine.reset();
    }

    Engine* engine() override { return _engine.get(); }
    EngineView* view() override { return _view.get(); }
    std::optional<LRESULT> HandleTopLevelWindowProc(HWND, UINT, WPARAM, LPARAM) override { return std::nullopt; }

private:
    std::unique_ptr<StandIn> _engine;
    std::unique_ptr<StandInView> _view;
};

} // namespace

StandInSettings& standInSettings()
{
    static StandInSettings settings;
    return settings;
}

std::unique_ptr<ViewController> CreateViewController(int width, int height, const EngineProject& project)
{
    return std::make_unique<StandInController>(width, height, project);
}

void EngineResyncOutputStreams() {}

void RegisterWebRtcPlugin(PluginRegistrar*) {}

} // namespace nevlor
