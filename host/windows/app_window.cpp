#include "host/windows/app_window.h"

#include "host/windows/input_channel.h"
#include "host/windows/permissions_channel.h"

namespace nevlor {

AppWindow::AppWindow(const EngineProject& project)
    : _project(project)
{}

AppWindow::~AppWindow()
{
    // The engine goes while this object is still whole; the base destructor then destroys the window.
    OnWindowDestroyed();
}

bool AppWindow::OnWindowCreated()
{
    Win32Window::OnWindowCreated();

    RECT frame = ClientRect();
    _controller = CreateViewController(frame.right - frame.left, frame.bottom - frame.top, _project);
    if (_controller->engine() == nullptr || _controller->view() == nullptr)
        return false;
    Engine& engine = *_controller->engine();
    EngineView& view = *_controller->view();

    RegisterWebRtcPlugin(engine.RegistrarForPlugin(WebRtcPluginName));
    RegisterInputChannel(engine.Messenger());
    RegisterPermissionsChannel(engine.Messenger(), Handle());
    AttachContent(view.NativeWindow());

    engine.SetNextFrameCallback([this] { Show(); });
    view.ForceRedraw();
    return true;
}

LRESULT AppWindow::HandleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    if (_controller) {
        if (auto answer = _controller->HandleTopLevelWindowProc(window, message, wparam, lparam))
            return *answer;
    }
    if (message == WM_FONTCHANGE && _controller && _controller->engine())
        _controller->engine()->ReloadSystemFonts();
    return Win32Window::HandleMessage(window, message, wparam, lparam);
}

void AppWindow::OnWindowDestroyed()
{
    if (_controller) {
        // The channels live on the engine's messenger: they go before it does.
        UnregisterPermissionsChannel();
        UnregisterInputChannel();
    }
    _controller.reset();
    Win32Window::OnWindowDestroyed();
}

} // namespace nevlor
