#include "wine_support.h"

#include "host/windows/win32_window.h"

#include <algorithm>
#include <atomic>
#include <thread>

namespace nevlor::test {

void PumpPending()
{
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

bool PumpUntil(const std::function<bool()>& condition, DWORD deadlineMs)
{
    ULONGLONG end = GetTickCount64() + deadlineMs;
    for (;;) {
        PumpPending();
        if (condition())
            return true;
        ULONGLONG now = GetTickCount64();
        if (now >= end)
            return condition();
        // Wakes for any new message, or after a short slice for conditions outside this thread.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(std::min<ULONGLONG>(end - now, 20)),
                                  QS_ALLINPUT);
    }
}

MethodReply Call(MethodChannel& channel, const std::string& method, const ChannelValue& argument)
{
    std::optional<MethodReply> reply;
    channel.invoke(method, argument, [&reply](MethodReply answer) { reply = std::move(answer); });
    if (!PumpUntil([&] { return reply.has_value(); }))
        return MethodReply::error("test_timeout", "no reply to " + method);
    return *reply;
}

std::wstring ProgramFolder()
{
    wchar_t buffer[32768];
    DWORD length = GetModuleFileNameW(nullptr, buffer, 32768);
    std::wstring path(buffer, length);
    return path.substr(0, path.find_last_of(L'\\'));
}

std::wstring TempFolder()
{
    static std::atomic<int> counter{0};
    wchar_t base[MAX_PATH + 1];
    GetTempPathW(MAX_PATH + 1, base);
    std::wstring folder = std::wstring(base) + L"nevlor-test-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                          std::to_wstring(counter++);
    CreateDirectoryW(folder.c_str(), nullptr);
    return folder;
}

bool CopyProgramTo(const std::wstring& folder, bool withData)
{
    std::wstring source = ProgramFolder();
    if (!CopyFileW((source + L"\\nevlor.exe").c_str(), (L"\\\\?\\" + folder + L"\\nevlor.exe").c_str(), FALSE))
        return false;
    if (!withData)
        return true;
    CreateDirectoryW((L"\\\\?\\" + folder + L"\\data").c_str(), nullptr);
    return CopyFileW((source + L"\\data\\app.so").c_str(), (L"\\\\?\\" + folder + L"\\data\\app.so").c_str(), FALSE);
}

ChildResult RunChild(const std::wstring& program, const std::wstring& arguments,
                     const std::function<void(DWORD)>& whileRunning, DWORD deadlineMs)
{
    ChildResult result;
    SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0))
        return result;
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);

    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = nullptr;
    startup.hStdOutput = writeEnd;
    startup.hStdError = writeEnd;
    PROCESS_INFORMATION process{};
    std::wstring commandLine = L"\"" + program + L"\" " + arguments;
    std::wstring folder = program.substr(0, program.find_last_of(L'\\'));
    // Long paths need the "\\?\" form to be found at all.
    std::wstring application = program.size() >= MAX_PATH ? L"\\\\?\\" + program : program;
    BOOL started = CreateProcessW(application.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                  folder.c_str(), &startup, &process);
    CloseHandle(writeEnd);
    if (!started) {
        CloseHandle(readEnd);
        result.output = "could not start: error " + std::to_string(GetLastError());
        return result;
    }
    // The output is read on its own thread, so a chatty child never blocks on a full pipe.
    std::string output;
    std::thread reader([readEnd, &output] {
        char chunk[4096];
        DWORD got = 0;
        while (ReadFile(readEnd, chunk, sizeof(chunk), &got, nullptr) && got > 0)
            output.append(chunk, got);
    });
    if (whileRunning)
        whileRunning(process.dwProcessId);
    if (!PumpUntil([&] { return WaitForSingleObject(process.hProcess, 0) == WAIT_OBJECT_0; }, deadlineMs))
        TerminateProcess(process.hProcess, 99);
    WaitForSingleObject(process.hProcess, INFINITE);
    GetExitCodeProcess(process.hProcess, &result.exitCode);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    reader.join();
    CloseHandle(readEnd);
    // Text written by Windows programs ends its lines with "\r\n".
    std::erase(output, '\r');
    result.output = std::move(output);
    return result;
}

HWND FindMainWindow(DWORD processId)
{
    struct Search {
        DWORD processId;
        HWND found;
    } search{processId, nullptr};
    EnumWindows(
        [](HWND window, LPARAM parameter) -> BOOL {
            auto* search = reinterpret_cast<Search*>(parameter);
            DWORD owner = 0;
            GetWindowThreadProcessId(window, &owner);
            wchar_t className[64] = {};
            GetClassNameW(window, className, 64);
            if (owner == search->processId && std::wstring(className) == Win32Window::ClassName &&
                IsWindowVisible(window)) {
                search->found = window;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

namespace {
constexpr const wchar_t* DesktopKey = L"Control Panel\\Desktop";
}

LogPixelsSetting::LogPixelsSetting(DWORD dpi)
{
    DWORD value = 0;
    DWORD size = sizeof(value);
    if (RegGetValueW(HKEY_CURRENT_USER, DesktopKey, L"LogPixels", RRF_RT_REG_DWORD, nullptr, &value, &size) ==
        ERROR_SUCCESS)
        _previous = value;
    RegSetKeyValueW(HKEY_CURRENT_USER, DesktopKey, L"LogPixels", REG_DWORD, &dpi, sizeof(dpi));
}

LogPixelsSetting::~LogPixelsSetting()
{
    if (_previous)
        RegSetKeyValueW(HKEY_CURRENT_USER, DesktopKey, L"LogPixels", REG_DWORD, &*_previous, sizeof(DWORD));
    else
        RegDeleteKeyValueW(HKEY_CURRENT_USER, DesktopKey, L"LogPixels");
}

std::string Narrow(const std::wstring& text)
{
    if (text.empty())
        return {};
    int size =
        WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string result(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), result.data(), size, nullptr, nullptr);
    return result;
}

std::wstring Widen(const std::string& text)
{
    if (text.empty())
        return {};
    int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring result(static_cast<size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), result.data(), size);
    return result;
}

} // namespace nevlor::test
