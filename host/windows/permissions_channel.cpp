#include "host/windows/permissions_channel.h"

#include <dwmapi.h>
#include <knownfolders.h>

#include <cwctype>
#include <memory>

namespace nevlor {
namespace {

// Process-wide state: one main window, so one of each.
std::unique_ptr<MethodChannel> permissionsChannel;
bool noticeBarOn = false;
LONG_PTR savedStyle = 0;
WINDOWPLACEMENT savedPlacement{};
NoticeBarWatchdog watchdogCount;
KnownFolderLookup knownFolderLookup;
ModuleFileNameLookup moduleFileNameLookup;

constexpr DWORD CloakedAttribute = 14; // DWMWA_CLOAKED

std::optional<std::wstring> KnownFolderPath(const KNOWNFOLDERID& folder)
{
    return knownFolderLookup ? knownFolderLookup(folder) : ShellKnownFolderPath(folder);
}

bool StartsWithIgnoringCase(const std::wstring& text, const std::wstring& prefix)
{
    if (prefix.size() > text.size())
        return false;
    return CompareStringOrdinal(text.c_str(), static_cast<int>(prefix.size()), prefix.c_str(),
                                static_cast<int>(prefix.size()), TRUE) == CSTR_EQUAL;
}

bool IsCloaked(HWND window)
{
    DWORD cloaked = 0;
    HRESULT result = DwmGetWindowAttribute(window, CloakedAttribute, &cloaked, sizeof(cloaked));
    return SUCCEEDED(result) && cloaked != 0;
}

bool IsFullyVisible(HWND window)
{
    if (!IsWindowVisible(window) || IsIconic(window) || IsCloaked(window))
        return false;
    RECT rect{};
    GetWindowRect(window, &rect);
    int y = (rect.top + rect.bottom) / 2;
    for (int i = 1; i <= 9; i += 2) {
        int x = rect.left + (rect.right - rect.left) * i / 10;
        HWND found = WindowFromPoint(POINT{x, y});
        if (found == nullptr || GetAncestor(found, GA_ROOT) != window)
            return false;
    }
    return true;
}

} // namespace

void RegisterPermissionsChannel(BinaryMessenger& messenger, HWND window)
{
    permissionsChannel.reset();
    permissionsChannel = std::make_unique<MethodChannel>(messenger, PermissionsChannelName);
    permissionsChannel->setHandler([window](const MethodCall& call) { return HandlePermissionsCall(window, call); });
}

void UnregisterPermissionsChannel()
{
    permissionsChannel.reset();
    noticeBarOn = false;
    watchdogCount.reset();
}

MethodReply HandlePermissionsCall(HWND window, const MethodCall& call)
{
    if (call.method == "status") {
        return MethodReply::success(ChannelMap{
            {"os", "windows"},
            {"installed", IsInstalled()},
            {"elevated", IsElevated()},
        });
    }
    if (call.method == "attention") {
        DrawAttention(window);
        return MethodReply::success();
    }
    if (call.method == "strip") {
        bool on = call.argument.isBool() && call.argument.asBool();
        SetNoticeBarMode(window, on);
        return MethodReply::success();
    }
    return MethodReply::notImplemented();
}

std::optional<std::wstring> ShellKnownFolderPath(const KNOWNFOLDERID& folder)
{
    PWSTR path = nullptr;
    HRESULT result = SHGetKnownFolderPath(folder, 0, nullptr, &path);
    std::optional<std::wstring> answer;
    if (SUCCEEDED(result) && path != nullptr)
        answer = std::wstring(path);
    CoTaskMemFree(path);
    return answer;
}

void SetKnownFolderLookup(KnownFolderLookup lookup) { knownFolderLookup = std::move(lookup); }

void SetModuleFileNameLookup(ModuleFileNameLookup lookup) { moduleFileNameLookup = std::move(lookup); }

bool IsInstalled()
{
    wchar_t buffer[MAX_PATH];
    DWORD length =
        moduleFileNameLookup ? moduleFileNameLookup(buffer, MAX_PATH) : GetModuleFileNameW(nullptr, buffer, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        return false;
    std::wstring path(buffer, length);
    for (const KNOWNFOLDERID* folder :
         {&FOLDERID_ProgramFiles, &FOLDERID_ProgramFilesX86, &FOLDERID_UserProgramFiles}) {
        std::optional<std::wstring> found = KnownFolderPath(*folder);
        if (!found || found->empty())
            continue;
        if (StartsWithIgnoringCase(path, *found + L"\\"))
            return true;
    }
    return false;
}

bool IsElevated()
{
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return false;
    TOKEN_ELEVATION elevation{};
    DWORD size = 0;
    BOOL read = GetTokenInformation(token, TokenElevation, &elevation, sizeof(elevation), &size);
    CloseHandle(token);
    return read && elevation.TokenIsElevated != 0;
}

void DrawAttention(HWND window)
{
    if (IsIconic(window))
        ShowWindow(window, SW_RESTORE);
    SetForegroundWindow(window);
    FLASHWINFO flash{};
    flash.cbSize = sizeof(flash);
    flash.hwnd = window;
    flash.dwFlags = FLASHW_ALL | FLASHW_TIMERNOFG;
    flash.uCount = 0;
    flash.dwTimeout = 0;
    FlashWindowEx(&flash);
}

void PlaceNoticeBar(HWND window)
{
    if (IsIconic(window))
        ShowWindow(window, SW_RESTORE);
    RECT work{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    int dpi = static_cast<int>(GetDpiForWindow(window));
    int width = MulDiv(640, dpi, 96);
    int height = MulDiv(84, dpi, 96);
    int x = (work.left + work.right - width) / 2;
    int y = work.top;
    SetWindowPos(window, HWND_TOPMOST, x, y, width, height, SWP_SHOWWINDOW | SWP_FRAMECHANGED | SWP_NOACTIVATE);
}

void SetNoticeBarMode(HWND window, bool on)
{
    if (on == noticeBarOn)
        return;
    noticeBarOn = on;
    if (on) {
        savedPlacement = WINDOWPLACEMENT{};
        savedPlacement.length = sizeof(WINDOWPLACEMENT);
        GetWindowPlacement(window, &savedPlacement);
        if (IsZoomed(window) || IsIconic(window))
            ShowWindow(window, SW_RESTORE);
        savedStyle = GetWindowLongPtrW(window, GWL_STYLE);
        SetWindowLongPtrW(window, GWL_STYLE, (savedStyle & ~static_cast<LONG_PTR>(WS_OVERLAPPEDWINDOW)) | WS_POPUP);
        PlaceNoticeBar(window);
        watchdogCount.reset();
        if (SetTimer(window, NoticeBarTimerId, NoticeBarWatchdog::periodMs, CheckNoticeBar) == 0)
            TerminateProcess(GetCurrentProcess(), 1);
        return;
    }
    KillTimer(window, NoticeBarTimerId);
    SetWindowLongPtrW(window, GWL_STYLE, savedStyle);
    SetWindowPos(window, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_FRAMECHANGED | SWP_NOACTIVATE | SWP_NOMOVE | SWP_NOSIZE);
    if (savedPlacement.showCmd == SW_SHOWMINIMIZED)
        savedPlacement.showCmd = SW_SHOWNORMAL;
    SetWindowPlacement(window, &savedPlacement);
}

void CALLBACK CheckNoticeBar(HWND window, UINT, UINT_PTR, DWORD)
{
    // Without the input desktop (the secure desktop of a password prompt, a locked session) nobody
    // sees this one.
    HDESK desktop = OpenInputDesktop(0, FALSE, DESKTOP_READOBJECTS);
    if (desktop != nullptr)
        CloseDesktop(desktop);
    const auto seen = desktop == nullptr       ? NoticeBarWatchdog::Seen::unseen
                      : IsFullyVisible(window) ? NoticeBarWatchdog::Seen::visible
                                               : NoticeBarWatchdog::Seen::lost;
    const NoticeBarWatchdog::Steps steps = watchdogCount.tick(seen);
    if (steps.putBack)
        PlaceNoticeBar(window);
    if (steps.tellApp && permissionsChannel)
        permissionsChannel->invoke("stripLost", ChannelValue{});
    if (steps.exit)
        TerminateProcess(GetCurrentProcess(), 1);
}

int NoticeBarLostTicks() { return watchdogCount.lostTicks(); }

} // namespace nevlor
