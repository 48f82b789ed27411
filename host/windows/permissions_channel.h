// The "nevlor/permissions" channel of the Windows host: system status, drawing attention to the
// main window, and notice-bar mode with its watchdog, which counts as both hosts do
// (host/common/notice_bar_watchdog.h).
#pragma once

#include "channel/method_channel.h"
#include "host/common/notice_bar_watchdog.h"

#include <windows.h>
#include <shlobj.h>

#include <functional>
#include <optional>
#include <string>

namespace nevlor {

inline constexpr const char* PermissionsChannelName = "nevlor/permissions";
inline constexpr UINT_PTR NoticeBarTimerId = 54224;

// Creates the channel on `messenger` (replacing an earlier one) and binds its handler to the
// top-level main window.
void RegisterPermissionsChannel(BinaryMessenger& messenger, HWND window);
// Removes the channel and forgets notice-bar mode; for a main window that goes away.
void UnregisterPermissionsChannel();

MethodReply HandlePermissionsCall(HWND window, const MethodCall& call);

bool IsInstalled();
bool IsElevated();
void DrawAttention(HWND window);
void PlaceNoticeBar(HWND window);
void SetNoticeBarMode(HWND window, bool on);
void CALLBACK CheckNoticeBar(HWND window, UINT message, UINT_PTR timer, DWORD time);

// Consecutive lost ticks so far (for tests and diagnostics).
int NoticeBarLostTicks();

// The shell's path of a known folder, or nothing when the shell has none. Replaceable so that
// tests can give the per-user Program Files folder, which Wine lacks.
using KnownFolderLookup = std::function<std::optional<std::wstring>(const KNOWNFOLDERID& folder)>;
void SetKnownFolderLookup(KnownFolderLookup lookup); // empty: the shell's
std::optional<std::wstring> ShellKnownFolderPath(const KNOWNFOLDERID& folder);

// The full path of the program's own file, as GetModuleFileNameW(nullptr, buffer, size) answers.
// Replaceable so that tests can give paths that Wine cannot start a program from (260 or more).
using ModuleFileNameLookup = std::function<DWORD(wchar_t* buffer, DWORD size)>;
void SetModuleFileNameLookup(ModuleFileNameLookup lookup); // empty: the system's

} // namespace nevlor
