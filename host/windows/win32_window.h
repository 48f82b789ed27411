// The base of the program's top-level window: class registration, DPI-scaled creation, one child
// content window kept over the client area, and the title bar following the user's light or dark
// app setting.
#pragma once

#include <windows.h>

#include <string>

namespace nevlor {

class Win32Window {
public:
    struct Point {
        int x;
        int y;
    };
    struct Size {
        int width;
        int height;
    };

    Win32Window();
    virtual ~Win32Window();
    Win32Window(const Win32Window&) = delete;
    Win32Window& operator=(const Win32Window&) = delete;

    // Creates the window, hidden, at `origin` with `size` (both in 96-DPI units, scaled by the DPI
    // of the monitor nearest to `origin`). False when the window or its content could not be made.
    bool Create(const std::wstring& title, Point origin, Size size);
    // Shows the window in its normal state; the system's answer (whether it was visible before).
    bool Show();
    void Destroy();

    void AttachContent(HWND content);
    RECT ClientRect() const;
    HWND Handle() const { return _window; }
    void SetQuitWhenClosed(bool quitWhenClosed) { _quitWhenClosed = quitWhenClosed; }

    // The class name is fixed for the program; tests look windows up by it.
    static constexpr const wchar_t* ClassName = L"NEVLOR_RUNNER_WINDOW";

protected:
    virtual LRESULT HandleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
    virtual bool OnWindowCreated();
    virtual void OnWindowDestroyed();

private:
    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
    static void RegisterWindowClass();

    bool _quitWhenClosed = false;
    HWND _window = nullptr;
    HWND _content = nullptr;
};

// Sets the dark title bar when the user's app setting is dark; leaves it alone when the setting
// cannot be read.
void ApplyTitleBarTheme(HWND window);

} // namespace nevlor
