// What the host program needs of the UI engine's Windows embedding, as a small interface.
//
// Two implementations exist: qt_engine.cpp (Qt 6 and GStreamer for Windows; builds only where
// those are installed) and stand_in_engine.cpp (a plain Win32 child window that draws a frame and
// runs the in-process messenger; used by the tests under Wine). The program links exactly one.
#pragma once

#include "host/windows/engine_project.h"

#include <windows.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace nevlor {

class BinaryMessenger;

// The handle that a plugin registers itself with. Opaque to the host.
struct PluginRegistrar;

// The running engine: it owns the app's code and the host's end of the messenger.
class Engine {
public:
    virtual ~Engine() = default;
    virtual BinaryMessenger& Messenger() = 0;
    virtual PluginRegistrar* RegistrarForPlugin(const std::string& name) = 0;
    virtual void ReloadSystemFonts() = 0;
    // Runs `callback` once, after the next frame has been drawn.
    virtual void SetNextFrameCallback(std::function<void()> callback) = 0;
};

// The engine's view: a native child window that the host puts into its top-level window.
class EngineView {
public:
    virtual ~EngineView() = default;
    virtual HWND NativeWindow() = 0;
    virtual void ForceRedraw() = 0;
};

// Owns the engine and its view. Destroying it destroys the view and shuts the engine down.
class ViewController {
public:
    virtual ~ViewController() = default;
    // Either may be null when the engine could not start.
    virtual Engine* engine() = 0;
    virtual EngineView* view() = 0;
    // A message of the top-level window, given to the engine first; a value means it was handled.
    virtual std::optional<LRESULT> HandleTopLevelWindowProc(HWND window, UINT message, WPARAM wparam,
                                                            LPARAM lparam) = 0;
};

// Starts the engine with `project` and creates its view of the given size (physical pixels).
// Never null; check engine() and view().
std::unique_ptr<ViewController> CreateViewController(int width, int height, const EngineProject& project);

// The DPI of a monitor, as the engine scales its drawing for it (the same for both engines:
// engine.cpp).
UINT EngineMonitorDpi(HMONITOR monitor);

// Reconnects the engine's own output streams after a console was opened.
void EngineResyncOutputStreams();

// The WebRTC plugin's registration entry.
void RegisterWebRtcPlugin(PluginRegistrar* registrar);
inline constexpr const char* WebRtcPluginName = "nevlor_webrtc";

} // namespace nevlor
