// The permissions channel: status, attention, and turning notice-bar mode on and off.
#include "host_window_fixture.h"

#include <knownfolders.h>

#include <algorithm>

using namespace nevlor;
using namespace nevlor::test;

namespace {

using Permissions = HostWindowTest;

constexpr LONG_PTR FrameStyle = WS_OVERLAPPEDWINDOW;

// The window manager answers moves a little later: placements are compared once they settle.
bool SameSize(RECT a, RECT b) { return a.right - a.left == b.right - b.left && a.bottom - a.top == b.bottom - b.top; }

bool IsBar(HWND window)
{
    LONG_PTR style = GetWindowLongPtrW(window, GWL_STYLE);
    LONG_PTR extended = GetWindowLongPtrW(window, GWL_EXSTYLE);
    return (style & WS_POPUP) && !(style & WS_CAPTION) && !(style & WS_THICKFRAME) && (extended & WS_EX_TOPMOST);
}

TEST_F(Permissions, StatusReportsWindowsAndTheProcessState)
{
    MethodReply reply = Call(*permissions, "status");
    ASSERT_EQ(reply.kind, MethodReply::Kind::success);
    ASSERT_TRUE(reply.value.isMap());
    EXPECT_EQ(reply.value.asMap().size(), 3u);
    ASSERT_NE(reply.value.find("os"), nullptr);
    EXPECT_EQ(*reply.value.find("os"), ChannelValue("windows"));
    // The tests run from the build folder, not from Program Files.
    EXPECT_EQ(*reply.value.find("installed"), ChannelValue(false));
    ASSERT_TRUE(reply.value.find("elevated")->isBool());
    EXPECT_EQ(reply.value.find("elevated")->asBool(), IsElevated());
    // Whatever comes as the argument, the answer is the same.
    for (const ChannelValue& junk :
         {ChannelValue{ChannelList{1, "x"}}, ChannelValue{"status"}, ChannelValue{ChannelMap{{"os", "macos"}}}})
        EXPECT_EQ(Call(*permissions, "status", junk).value, reply.value) << describe(junk);
}

TEST_F(Permissions, MethodsOfOtherHostsAreNotImplemented)
{
    for (const char* method : {"open", "closeGuide", "screenGranted", "relaunch", "Status", "stripLost", ""}) {
        SCOPED_TRACE(method);
        EXPECT_EQ(Call(*permissions, method, ChannelMap{{"what", "screen"}}).kind, MethodReply::Kind::notImplemented);
    }
}

TEST_F(Permissions, AttentionRestoresAMinimisedWindow)
{
    ShowWindow(Handle(), SW_MINIMIZE);
    ASSERT_TRUE(PumpUntil([this] { return IsIconic(Handle()) != FALSE; }));
    MethodReply reply = Call(*permissions, "attention", ChannelList{});
    EXPECT_EQ(reply.kind, MethodReply::Kind::success);
    EXPECT_TRUE(reply.value.isNull());
    EXPECT_TRUE(PumpUntil([this] { return !IsIconic(Handle()) && IsWindowVisible(Handle()); }));
}

TEST_F(Permissions, StripTurnsTheWindowIntoATopmostBarAtTheTopCentre)
{
    RECT before = WindowRect(Handle());
    MethodReply reply = Strip(true);
    EXPECT_EQ(reply.kind, MethodReply::Kind::success);
    EXPECT_TRUE(reply.value.isNull());
    EXPECT_TRUE(IsBar(Handle()));
    RECT work{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    RECT bar = WindowRect(Handle());
    EXPECT_EQ(bar.right - bar.left, 640);
    EXPECT_EQ(bar.bottom - bar.top, 84);
    EXPECT_EQ(bar.left, (work.left + work.right - 640) / 2);
    EXPECT_EQ(bar.top, work.top);

    EXPECT_EQ(Strip(false).kind, MethodReply::Kind::success);
    EXPECT_FALSE(IsBar(Handle()));
    EXPECT_EQ(GetWindowLongPtrW(Handle(), GWL_STYLE) & FrameStyle, FrameStyle);
    EXPECT_FALSE(GetWindowLongPtrW(Handle(), GWL_EXSTYLE) & WS_EX_TOPMOST);
    EXPECT_TRUE(PumpUntil([&] { return SameSize(WindowRect(Handle()), before); })) << "the size before the bar";
}

TEST_F(Permissions, TheBarSitsInTheWorkAreaNotOnTheWholeScreen)
{
    RECT saved{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &saved, 0);
    // A task bar 100 pixels high at the top, and 300 pixels wide on the left.
    RECT work{300, 100, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    ASSERT_TRUE(SystemParametersInfoW(SPI_SETWORKAREA, 0, &work, 0));
    Strip(true);
    RECT bar = WindowRect(Handle());
    SystemParametersInfoW(SPI_SETWORKAREA, 0, &saved, 0);
    EXPECT_EQ(bar.top, 100);
    EXPECT_EQ(bar.left, (300 + work.right - 640) / 2);
    EXPECT_EQ(bar.right - bar.left, 640);
}

TEST_F(Permissions, StripTrueTwiceKeepsWhatWasSavedTheFirstTime)
{
    LONG_PTR style = GetWindowLongPtrW(Handle(), GWL_STYLE);
    RECT before = WindowRect(Handle());
    Strip(true);
    RECT bar = WindowRect(Handle());
    EXPECT_EQ(Strip(true).kind, MethodReply::Kind::success);
    EXPECT_TRUE(IsBar(Handle()));
    RECT again = WindowRect(Handle());
    EXPECT_EQ(again.left, bar.left);
    EXPECT_EQ(again.right, bar.right);

    Strip(false);
    EXPECT_EQ(GetWindowLongPtrW(Handle(), GWL_STYLE), style);
    EXPECT_TRUE(PumpUntil([&] { return SameSize(WindowRect(Handle()), before); })) << "the size before the bar";
}

TEST_F(Permissions, StripWithAnythingButTrueTurnsTheModeOff)
{
    LONG_PTR style = GetWindowLongPtrW(Handle(), GWL_STYLE);
    // While off, none of these turns it on, and each is still answered with success.
    for (const ChannelValue& argument : {ChannelValue{}, ChannelValue{false}, ChannelValue{1}, ChannelValue{"true"},
                                         ChannelValue{ChannelList{true}}, ChannelValue{ChannelMap{{"on", true}}}}) {
        SCOPED_TRACE(describe(argument));
        EXPECT_EQ(Strip(argument).kind, MethodReply::Kind::success);
        EXPECT_EQ(GetWindowLongPtrW(Handle(), GWL_STYLE), style);
    }
    // While on, a text "true" counts as false.
    Strip(true);
    ASSERT_TRUE(IsBar(Handle()));
    Strip("true");
    EXPECT_FALSE(IsBar(Handle()));
}

TEST_F(Permissions, AMaximisedWindowComesBackMaximised)
{
    ShowWindow(Handle(), SW_MAXIMIZE);
    // Maximised, and the window manager has given it the whole work area.
    RECT work{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    ASSERT_TRUE(PumpUntil([&] {
        return IsZoomed(Handle()) && WindowRect(Handle()).right - WindowRect(Handle()).left >= work.right - work.left;
    }));
    Strip(true);
    EXPECT_FALSE(IsZoomed(Handle()));
    EXPECT_TRUE(IsBar(Handle()));
    EXPECT_EQ(WindowRect(Handle()).right - WindowRect(Handle()).left, 640);
    Strip(false);
    EXPECT_TRUE(PumpUntil([this] { return IsZoomed(Handle()) != FALSE; }));
    EXPECT_FALSE(IsBar(Handle()));
}

TEST_F(Permissions, AMinimisedWindowComesBackShownNormally)
{
    RECT before = WindowRect(Handle());
    ShowWindow(Handle(), SW_MINIMIZE);
    ASSERT_TRUE(PumpUntil([this] { return IsIconic(Handle()) != FALSE; }));
    Strip(true);
    EXPECT_FALSE(IsIconic(Handle()));
    EXPECT_TRUE(IsWindowVisible(Handle()));
    EXPECT_TRUE(IsBar(Handle()));
    Strip(false);
    EXPECT_TRUE(PumpUntil([this] { return !IsIconic(Handle()) && IsWindowVisible(Handle()); }));
    EXPECT_FALSE(IsZoomed(Handle()));
    EXPECT_TRUE(PumpUntil([&] { return SameSize(WindowRect(Handle()), before); })) << "the size before the bar";
}

// Whether the program counts as installed, with the known-folder lookup replaced: Wine has no
// per-user Program Files folder, and the test program lies in the build folder.
class Installed : public ::testing::Test {
protected:
    void TearDown() override
    {
        SetKnownFolderLookup({});
        SetModuleFileNameLookup({});
    }

    static std::wstring ProgramPath()
    {
        wchar_t buffer[MAX_PATH];
        DWORD length = GetModuleFileNameW(nullptr, buffer, MAX_PATH);
        return std::wstring(buffer, length);
    }

    // Answers `path` for one known folder and nothing for the others.
    static void Give(const KNOWNFOLDERID& which, std::optional<std::wstring> path)
    {
        SetKnownFolderLookup([&which, path](const KNOWNFOLDERID& folder) -> std::optional<std::wstring> {
            if (IsEqualGUID(folder, which))
                return path;
            return std::nullopt;
        });
    }
};

TEST_F(Installed, AProgramInsideAProgramFilesFolderInAnyCaseIsInstalled)
{
    std::wstring folder = ProgramFolder();
    std::wstring upper = folder;
    CharUpperBuffW(upper.data(), static_cast<DWORD>(upper.size()));
    std::wstring lower = folder;
    CharLowerBuffW(lower.data(), static_cast<DWORD>(lower.size()));
    std::wstring parent = folder.substr(0, folder.find_last_of(L'\\'));
    for (const KNOWNFOLDERID* which : {&FOLDERID_ProgramFiles, &FOLDERID_ProgramFilesX86, &FOLDERID_UserProgramFiles}) {
        for (const std::wstring& prefix : {folder, upper, lower, parent}) {
            SCOPED_TRACE(Narrow(prefix));
            Give(*which, prefix);
            EXPECT_TRUE(IsInstalled());
        }
    }
}

TEST_F(Installed, ASiblingWhoseNameOnlyBeginsTheSameIsNotInstalled)
{
    std::wstring folder = ProgramFolder(); // ...\bin
    // "...\bi" is a prefix of the text but not of the folder: the trailing backslash tells them apart.
    Give(FOLDERID_UserProgramFiles, folder.substr(0, folder.size() - 1));
    EXPECT_FALSE(IsInstalled());
    Give(FOLDERID_ProgramFiles, folder + L" Extra");
    EXPECT_FALSE(IsInstalled());
    Give(FOLDERID_ProgramFiles, folder + L"\\");
    EXPECT_FALSE(IsInstalled()) << "a doubled backslash is another folder";
}

TEST_F(Installed, NoKnownFolderOrAnEmptyOneIsNotInstalled)
{
    Give(FOLDERID_ProgramFiles, std::nullopt);
    EXPECT_FALSE(IsInstalled());
    Give(FOLDERID_ProgramFiles, std::wstring());
    EXPECT_FALSE(IsInstalled());
    // The shell's own answers: Wine has Program Files, but the build folder is not in it.
    SetKnownFolderLookup({});
    EXPECT_TRUE(ShellKnownFolderPath(FOLDERID_ProgramFiles).has_value());
    EXPECT_FALSE(IsInstalled());
}

TEST_F(Installed, TheRealProgramInProgramFilesSaysSo)
{
    std::wstring programFiles = *ShellKnownFolderPath(FOLDERID_ProgramFiles);
    std::wstring folder = programFiles + L"\\Nevlor " + std::to_wstring(GetCurrentProcessId());
    CreateDirectoryW(folder.c_str(), nullptr);
    ASSERT_TRUE(CopyProgramTo(folder, true));
    ChildResult inside = RunChild(folder + L"\\nevlor.exe", L"", [](DWORD processId) {
        HWND window = nullptr;
        ASSERT_TRUE(PumpUntil([&] { return (window = FindMainWindow(processId)) != nullptr; }));
        PostMessageW(window, WM_CLOSE, 0, 0);
    });
    EXPECT_EQ(inside.exitCode, 0u) << inside.output;
    EXPECT_NE(inside.output.find("\"installed\": true"), std::string::npos) << inside.output;

    // A sibling folder whose name begins with the same letters.
    std::wstring sibling = programFiles + L" Extra " + std::to_wstring(GetCurrentProcessId());
    CreateDirectoryW(sibling.c_str(), nullptr);
    ASSERT_TRUE(CopyProgramTo(sibling, true));
    ChildResult outside = RunChild(sibling + L"\\nevlor.exe", L"", [](DWORD processId) {
        HWND window = nullptr;
        ASSERT_TRUE(PumpUntil([&] { return (window = FindMainWindow(processId)) != nullptr; }));
        PostMessageW(window, WM_CLOSE, 0, 0);
    });
    EXPECT_EQ(outside.exitCode, 0u) << outside.output;
    EXPECT_NE(outside.output.find("\"installed\": false"), std::string::npos) << outside.output;
}

TEST_F(Installed, APathOf260CharactersOrMoreIsNotInstalled)
{
    std::wstring programFiles = *ShellKnownFolderPath(FOLDERID_ProgramFiles);
    const std::wstring tail = L"\\nevlor.exe";
    auto pathOf = [&](size_t length) {
        std::wstring path =
            programFiles + L"\\N" + std::wstring(length - programFiles.size() - 2 - tail.size(), L'x') + tail;
        EXPECT_EQ(path.size(), length);
        return path;
    };
    // Wine cannot start a program from 260 characters or more, so those paths come through the
    // lookup, cut off as the system does it: the buffer filled, the answer its size.
    for (size_t length : {size_t{259}, size_t{260}, size_t{261}, size_t{400}}) {
        SCOPED_TRACE(length);
        std::wstring path = pathOf(length);
        SetModuleFileNameLookup([path](wchar_t* buffer, DWORD size) {
            DWORD copied = static_cast<DWORD>(std::min<size_t>(path.size(), size));
            std::copy_n(path.c_str(), copied, buffer);
            if (copied < size) {
                buffer[copied] = 0;
                return copied;
            }
            buffer[size - 1] = 0;
            return size;
        });
        EXPECT_EQ(IsInstalled(), length < 260);
    }
    SetModuleFileNameLookup([](wchar_t*, DWORD) { return DWORD{0}; });
    EXPECT_FALSE(IsInstalled()) << "a failed lookup";
    SetModuleFileNameLookup({});

    // The longest path that fits, for real: inside Program Files in folders of 100 characters.
    std::wstring folder = programFiles + L"\\N259";
    CreateDirectoryW(folder.c_str(), nullptr);
    while (folder.size() + tail.size() < 259) {
        size_t part = std::min<size_t>(100, 259 - folder.size() - tail.size() - 1);
        folder += L"\\" + std::wstring(part, L'x');
        ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS);
    }
    ASSERT_EQ((folder + tail).size(), 259u);
    ASSERT_TRUE(CopyProgramTo(folder, true));
    ChildResult result = RunChild(folder + tail, L"", [](DWORD processId) {
        HWND window = nullptr;
        ASSERT_TRUE(PumpUntil([&] { return (window = FindMainWindow(processId)) != nullptr; }));
        PostMessageW(window, WM_CLOSE, 0, 0);
    });
    EXPECT_EQ(result.exitCode, 0u) << result.output;
    EXPECT_NE(result.output.find("\"installed\": true"), std::string::npos) << result.output;
}

} // namespace
