#include "host/windows/win32_window.h"

#include "host/windows/engine.h"

#include <dwmapi.h>

namespace nevlor {
namespace {

// Process-wide: live windows, and whether the class is registered.
int liveWindows = 0;
bool classRegistered = false;

constexpr DWORD DarkModeAttribute = 20; // DWMWA_USE_IMMERSIVE_DARK_MODE
constexpr int IconResource = 101;

// Lets the caption and frame follow the monitor's DPI where the system offers it.
void EnableFrameScaling(HWND window)
{
    HMODULE user32 = LoadLibraryW(L"User32.dll");
    if (user32 == nullptr)
        return;
    using EnableScaling = BOOL(WINAPI*)(HWND);
    auto enable =
        reinterpret_cast<EnableScaling>(reinterpret_cast<void*>(GetProcAddress(user32, "EnableNonClientDpiScaling")));
    if (enable != nullptr)
        enable(window);
    FreeLibrary(user32);
}

int Scaled(int value, double scale) { return static_cast<int>(value * scale); }

} // namespace

Win32Window::Win32Window() { ++liveWindows; }

Win32Window::~Win32Window()
{
    --liveWindows;
    Destroy();
}

void Win32Window::RegisterWindowClass()
{
    if (classRegistered)
        return;
    WNDCLASSW windowClass{};
    windowClass.style = CS_HREDRAW | CS_VREDRAW;
    windowClass.lpfnWndProc = WindowProc;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.hIcon = LoadIconW(windowClass.hInstance, MAKEINTRESOURCEW(IconResource));
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.hbrBackground = nullptr;
    windowClass.lpszMenuName = nullptr;
    windowClass.lpszClassName = ClassName;
    RegisterClassW(&windowClass);
    classRegistered = true;
}

bool Win32Window::Create(const std::wstring& title, Point origin, Size size)
{
    Destroy();
    RegisterWindowClass();

    HMONITOR monitor = MonitorFromPoint(POINT{origin.x, origin.y}, MONITOR_DEFAULTTONEAREST);
    double scale = EngineMonitorDpi(monitor) / 96.0;

    HWND window = CreateWindowExW(0, ClassName, title.c_str(), WS_OVERLAPPEDWINDOW, Scaled(origin.x, scale),
                                  Scaled(origin.y, scale), Scaled(size.width, scale), Scaled(size.height, scale),
                                  nullptr, nullptr, GetModuleHandleW(nullptr), this);
    if (window == nullptr)
        return false;
    ApplyTitleBarTheme(window);
    return OnWindowCreated();
}

bool Win32Window::Show() { return ShowWindow(_window, SW_SHOWNORMAL) != 0; }

void Win32Window::Destroy()
{
    OnWindowDestroyed();
    if (_window != nullptr) {
        HWND window = _window;
        _window = nullptr;
        DestroyWindow(window);
    }
    // Unregistering fails while a window of the class is still being destroyed (this runs again
    // from its WM_DESTROY); the flag stays set then, and the outer call unregisters it.
    if (liveWindows == 0 && classRegistered && UnregisterClassW(ClassName, GetModuleHandleW(nullptr)))
        classRegistered = false;
}

void Win32Window::AttachContent(HWND content)
{
    _content = content;
    SetParent(content, _window);
    RECT frame = ClientRect();
    MoveWindow(content, frame.left, frame.top, frame.right - frame.left, frame.bottom - frame.top, TRUE);
    SetFocus(content);
}

RECT Win32Window::ClientRect() const
{
    RECT rect{};
    GetClientRect(_window, &rect);
    return rect;
}

LRESULT CALLBACK Win32Window::WindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    if (message == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
        auto* self = static_cast<Win32Window*>(create->lpCreateParams);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
        EnableFrameScaling(window);
        self->_window = window;
        return DefWindowProcW(window, message, wparam, lparam);
    }
    if (auto* self = reinterpret_cast<Win32Window*>(GetWindowLongPtrW(window, GWLP_USERDATA)))
        return self->HandleMessage(window, message, wparam, lparam);
    return DefWindowProcW(window, message, wparam, lparam);
}

LRESULT Win32Window::HandleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    switch (message) {
    case WM_DESTROY:
        // The object outlives its native window: forget the handle, so nothing acts on it later.
        SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        _window = nullptr;
        Destroy();
        if (_quitWhenClosed)
            PostQuitMessage(0);
        return 0;
    case WM_DPICHANGED: {
        auto* suggested = reinterpret_cast<const RECT*>(lparam);
        SetWindowPos(window, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                     suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
        return 0;
    }
    case WM_SIZE:
        if (_content != nullptr) {
            RECT frame = ClientRect();
            MoveWindow(_content, frame.left, frame.top, frame.right - frame.left, frame.bottom - frame.top, TRUE);
        }
        return 0;
    case WM_ACTIVATE:
        if (_content != nullptr)
            SetFocus(_content);
        return 0;
    case WM_DWMCOLORIZATIONCOLORCHANGED: ApplyTitleBarTheme(window); return 0;
    }
    return DefWindowProcW(_window != nullptr ? _window : window, message, wparam, lparam);
}

bool Win32Window::OnWindowCreated() { return true; }

void Win32Window::OnWindowDestroyed() {}

void ApplyTitleBarTheme(HWND window)
{
    DWORD light = 1;
    DWORD size = sizeof(light);
    LSTATUS status =
        RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                     L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &light, &size);
    if (status != ERROR_SUCCESS)
        return;
    BOOL dark = light == 0 ? TRUE : FALSE;
    DwmSetWindowAttribute(window, DarkModeAttribute, &dark, sizeof(dark));
}

} // namespace nevlor
