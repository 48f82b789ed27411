// Helpers of the Windows host tests: pumping the message loop until a condition holds, calling a
// channel from the app's side, child processes, and registry settings that a test changes.
#pragma once

#include "channel/method_channel.h"

#include <windows.h>

#include <functional>
#include <optional>
#include <string>

namespace nevlor::test {

// Dispatches this thread's messages until `condition` holds or the deadline passes; the result is
// the condition's last value. Deadlines are generous: the machines are shared.
bool PumpUntil(const std::function<bool()>& condition, DWORD deadlineMs = 20000);
// Dispatches every message that is already queued.
void PumpPending();

// Calls a method on a channel and waits for its reply.
MethodReply Call(MethodChannel& channel, const std::string& method, const ChannelValue& argument = {});

std::wstring ProgramFolder(); // the folder of the test program (nevlor.exe lies there too)
std::wstring TempFolder();    // a new empty folder for this test
bool CopyProgramTo(const std::wstring& folder, bool withData);

struct ChildResult {
    DWORD exitCode = STILL_ACTIVE;
    std::string output; // standard output and error
};
// Runs a program to its end. `whileRunning` is called with the child's process id while it runs.
ChildResult RunChild(const std::wstring& program, const std::wstring& arguments,
                     const std::function<void(DWORD processId)>& whileRunning = {}, DWORD deadlineMs = 60000);

// The visible top-level main window of a process, or null.
HWND FindMainWindow(DWORD processId);

// Sets HKCU\Control Panel\Desktop\LogPixels for programs started from now on; restores it after.
class LogPixelsSetting {
public:
    explicit LogPixelsSetting(DWORD dpi);
    ~LogPixelsSetting();

private:
    std::optional<DWORD> _previous;
};

std::string Narrow(const std::wstring& text);
std::wstring Widen(const std::string& text);

} // namespace nevlor::test
