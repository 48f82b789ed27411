// The program's main window: hosts the engine's view, sets up the two channels, and stays hidden
// until the app has drawn its first frame.
#pragma once

#include "host/windows/engine.h"
#include "host/windows/engine_project.h"
#include "host/windows/win32_window.h"

#include <memory>

namespace nevlor {

class AppWindow : public Win32Window {
public:
    explicit AppWindow(const EngineProject& project);
    ~AppWindow() override;

    // The running engine and view, or null before creation and after destruction.
    ViewController* controller() const { return _controller.get(); }

protected:
    bool OnWindowCreated() override;
    LRESULT HandleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) override;
    void OnWindowDestroyed() override;

private:
    EngineProject _project;
    std::unique_ptr<ViewController> _controller;
};

} // namespace nevlor
