// The program itself, nevlor.exe with the stand-in engine, as a user starts it.
#include "wine_support.h"

#include "host/windows/permissions_channel.h"

#include <gtest/gtest.h>

using namespace nevlor;
using namespace nevlor::test;

namespace {

std::wstring Program() { return ProgramFolder() + L"\\nevlor.exe"; }

size_t Count(const std::string& text, const std::string& part)
{
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

TEST(Program, ClosingTheWindowEndsWithExitCode0)
{
    bool wasVisible = false;
    ChildResult result = RunChild(Program(), L"", [&](DWORD processId) {
        HWND window = nullptr;
        ASSERT_TRUE(PumpUntil([&] { return (window = FindMainWindow(processId)) != nullptr; }));
        wasVisible = true;
        RECT rect{};
        GetWindowRect(window, &rect);
        EXPECT_EQ(rect.right - rect.left, 1280);
        EXPECT_FALSE(IsZoomed(window));
        PostMessageW(window, WM_CLOSE, 0, 0);
    });
    EXPECT_TRUE(wasVisible);
    EXPECT_EQ(result.exitCode, 0u) << result.output;
    // The stand-in app asked for the status at start, as the app does.
    EXPECT_NE(result.output.find("status: {\"elevated\": "), std::string::npos) << result.output;
    EXPECT_NE(result.output.find("\"os\": \"windows\""), std::string::npos) << result.output;
}

TEST(Program, WithoutTheAppsCodeItEndsWithExitCode1AndShowsNothing)
{
    std::wstring folder = TempFolder();
    ASSERT_TRUE(CopyProgramTo(folder, false));
    bool shown = false;
    ChildResult result = RunChild(folder + L"\\nevlor.exe", L"", [&](DWORD processId) {
        HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, processId);
        PumpUntil([&] {
            shown = shown || FindMainWindow(processId) != nullptr;
            return WaitForSingleObject(process, 0) == WAIT_OBJECT_0;
        });
        CloseHandle(process);
    });
    EXPECT_EQ(result.exitCode, 1u) << result.output;
    EXPECT_FALSE(shown);
}

// The bar is covered for good by a window that it owns (an owned window always stays above its
// owner, however often the bar is put back on top): the app hears "stripLost" on the third tick
// and the process ends on the ninth with exit code 1.
TEST(Program, ABarLostForNineTicksEndsTheProcessWithExitCode1)
{
    HWND cover = nullptr;
    ChildResult result = RunChild(Program(), L"--strip", [&](DWORD processId) {
        HWND bar = nullptr;
        ASSERT_TRUE(PumpUntil([&] {
            bar = FindMainWindow(processId);
            return bar != nullptr && (GetWindowLongPtrW(bar, GWL_EXSTYLE) & WS_EX_TOPMOST);
        }));
        RECT rect{};
        GetWindowRect(bar, &rect);
        cover = CreateWindowExW(WS_EX_NOACTIVATE, L"STATIC", L"cover", WS_POPUP | WS_VISIBLE, rect.left, rect.top,
                                rect.right - rect.left, rect.bottom - rect.top, bar, nullptr, GetModuleHandleW(nullptr),
                                nullptr);
        ASSERT_NE(cover, nullptr);
    });
    if (cover != nullptr)
        DestroyWindow(cover);
    EXPECT_EQ(result.exitCode, 1u) << result.output;
    EXPECT_NE(result.output.find("strip: on"), std::string::npos) << result.output;
    EXPECT_EQ(Count(result.output, "stripLost"), 1u) << result.output;
}

} // namespace
