// The main window: creation, first frame, content, resources, and DPI scaling.
#include "host_window_fixture.h"

#include "host/windows/console.h"

#include <cstdlib>
#include <vector>

using namespace nevlor;
using namespace nevlor::test;

namespace {

TEST(Window, StaysHiddenUntilTheFirstFrameThenShowsNormally)
{
    standInSettings().holdFrames = true;
    AppWindow window{EngineProject(L"data")};
    ASSERT_TRUE(window.Create(L"Nevlor", {10, 10}, {1280, 720}));
    auto* engine = dynamic_cast<StandInEngine*>(window.controller()->engine());
    ASSERT_NE(engine, nullptr);
    // Everything queued so far has run, and still no frame: the window must stay hidden.
    PumpPending();
    EXPECT_EQ(engine->FramesDrawn(), 0);
    EXPECT_FALSE(IsWindowVisible(window.Handle()));

    engine->ReleaseFrames();
    EXPECT_EQ(engine->FramesDrawn(), 1);
    EXPECT_TRUE(IsWindowVisible(window.Handle()));
    EXPECT_FALSE(IsZoomed(window.Handle()));
    EXPECT_FALSE(IsIconic(window.Handle()));
}

TEST(Window, IsCreatedAtTheGivenPlaceWithTheProgramsClass)
{
    standInSettings().holdFrames = true;
    {
        AppWindow window{EngineProject(L"data")};
        ASSERT_TRUE(window.Create(L"Nevlor", {10, 10}, {1280, 720}));
        RECT rect{};
        GetWindowRect(window.Handle(), &rect);
        // 96 DPI: no scaling.
        EXPECT_EQ(rect.left, 10);
        EXPECT_EQ(rect.top, 10);
        EXPECT_EQ(rect.right - rect.left, 1280);
        EXPECT_EQ(rect.bottom - rect.top, 720);
        wchar_t title[32] = {};
        GetWindowTextW(window.Handle(), title, 32);
        EXPECT_STREQ(title, L"Nevlor");
        EXPECT_EQ(GetWindowLongPtrW(window.Handle(), GWL_STYLE) & WS_OVERLAPPEDWINDOW, WS_OVERLAPPEDWINDOW);
        EXPECT_EQ(GetWindowLongPtrW(window.Handle(), GWL_EXSTYLE) & WS_EX_TOPMOST, 0);
        EXPECT_NE(GetClassLongPtrW(window.Handle(), GCLP_HICON), 0u) << "icon 101";
        EXPECT_EQ(GetClassLongPtrW(window.Handle(), GCL_STYLE), static_cast<ULONG_PTR>(CS_HREDRAW | CS_VREDRAW));
        WNDCLASSW info{};
        EXPECT_TRUE(GetClassInfoW(GetModuleHandleW(nullptr), Win32Window::ClassName, &info));
    }
    standInSettings().holdFrames = false;
    // The last window took the class with it.
    WNDCLASSW info{};
    EXPECT_FALSE(GetClassInfoW(GetModuleHandleW(nullptr), Win32Window::ClassName, &info));
}

using WindowContent = HostWindowTest;

TEST_F(WindowContent, TheViewFillsTheClientAreaAndFollowsItsSize)
{
    HWND view = engine->FramesDrawn() > 0 ? window->controller()->view()->NativeWindow() : nullptr;
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(GetParent(view), Handle());
    auto fills = [&] {
        RECT client = window->ClientRect();
        RECT content{};
        GetWindowRect(view, &content);
        MapWindowPoints(nullptr, Handle(), reinterpret_cast<POINT*>(&content), 2);
        return EqualRect(&client, &content) != FALSE;
    };
    EXPECT_TRUE(fills());
    SetWindowPos(Handle(), nullptr, 0, 0, 500, 300, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    EXPECT_TRUE(PumpUntil(fills));
}

TEST_F(WindowContent, ActivationGivesTheViewTheKeyboardFocus)
{
    HWND view = window->controller()->view()->NativeWindow();
    SetFocus(nullptr);
    SendMessageW(Handle(), WM_ACTIVATE, WA_ACTIVE, 0);
    EXPECT_EQ(GetFocus(), view);
}

TEST_F(WindowContent, ADpiChangeTakesTheSuggestedRectangle)
{
    RECT suggested{40, 30, 40 + 960, 30 + 540};
    EXPECT_EQ(SendMessageW(Handle(), WM_DPICHANGED, MAKEWPARAM(144, 144), reinterpret_cast<LPARAM>(&suggested)), 0);
    RECT rect = WindowRect(Handle());
    EXPECT_TRUE(EqualRect(&rect, &suggested))
        << rect.left << "," << rect.top << " " << rect.right << "," << rect.bottom;
}

TEST_F(WindowContent, AFontChangeReloadsTheEnginesFonts)
{
    int before = engine->FontReloads();
    SendMessageW(Handle(), WM_FONTCHANGE, 0, 0);
    EXPECT_EQ(engine->FontReloads(), before + 1);
}

TEST_F(WindowContent, ClosingTheWindowShutsTheEngineDownAndFreesTheChannels)
{
    permissions.reset(); // the app's end goes with the engine
    SendMessageW(Handle(), WM_CLOSE, 0, 0);
    EXPECT_EQ(window->Handle(), nullptr);
    EXPECT_EQ(window->controller(), nullptr);
    // A new window registers the channels again on its own engine.
    AppWindow again{EngineProject(L"data")};
    ASSERT_TRUE(again.Create(L"Nevlor", {10, 10}, {1280, 720}));
    auto* engine = dynamic_cast<StandInEngine*>(again.controller()->engine());
    MethodChannel channel(engine->AppSide(), PermissionsChannelName);
    EXPECT_EQ(Call(channel, "status").kind, MethodReply::Kind::success);
}

TEST(Window, WithoutTheAppsCodeTheWindowIsNotCreated)
{
    AppWindow window{EngineProject(L"no-such-folder")};
    EXPECT_FALSE(window.Create(L"Nevlor", {10, 10}, {1280, 720}));
    EXPECT_FALSE(IsWindowVisible(window.Handle()));
}

TEST(Window, TheIconHasEverySizeFrom16To256)
{
    HRSRC found = FindResourceW(nullptr, MAKEINTRESOURCEW(101), RT_GROUP_ICON);
    ASSERT_NE(found, nullptr);
    auto* group = static_cast<const BYTE*>(LockResource(LoadResource(nullptr, found)));
    ASSERT_NE(group, nullptr);
    // GRPICONDIR: reserved, type, count; then 14-byte entries whose first byte is the width (0 = 256).
    WORD count = *reinterpret_cast<const WORD*>(group + 4);
    std::vector<int> sizes;
    for (WORD i = 0; i < count; ++i) {
        const BYTE* entry = group + 6 + 14 * i;
        sizes.push_back(entry[0] == 0 ? 256 : entry[0]);
        EXPECT_EQ(entry[0], entry[1]) << "square";
        EXPECT_EQ(*reinterpret_cast<const WORD*>(entry + 6), 32) << "32 bits per pixel";
    }
    EXPECT_EQ(sizes, (std::vector<int>{16, 24, 32, 48, 64, 128, 256}));
    for (int size : {16, 32, 256}) {
        HICON icon =
            static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(101), IMAGE_ICON, size, size, 0));
        EXPECT_NE(icon, nullptr) << size;
        DestroyIcon(icon);
    }
}

TEST(Window, TheVersionBlockNamesTheProduct)
{
    wchar_t path[MAX_PATH];
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    DWORD size = GetFileVersionInfoSizeW(path, nullptr);
    ASSERT_GT(size, 0u);
    std::vector<BYTE> block(size);
    ASSERT_TRUE(GetFileVersionInfoW(path, 0, size, block.data()));
    auto value = [&](const wchar_t* name) {
        wchar_t* text = nullptr;
        UINT length = 0;
        std::wstring key = std::wstring(L"\\StringFileInfo\\040904b0\\") + name;
        if (!VerQueryValueW(block.data(), key.c_str(), reinterpret_cast<void**>(&text), &length) || text == nullptr)
            return std::string("(none)");
        return Narrow(text);
    };
    EXPECT_EQ(value(L"ProductName"), "Nevlor");
    EXPECT_EQ(value(L"FileDescription"), "Nevlor");
    EXPECT_EQ(value(L"InternalName"), "nevlor");
    EXPECT_EQ(value(L"OriginalFilename"), "nevlor.exe");
    EXPECT_EQ(value(L"FileVersion"), "0.0.3");
    EXPECT_EQ(value(L"ProductVersion"), "0.0.3");
}

TEST(Window, TheManifestAsksForPerMonitorDpiAwareness)
{
    DPI_AWARENESS_CONTEXT context = GetThreadDpiAwarenessContext();
    EXPECT_TRUE(AreDpiAwarenessContextsEqual(context, DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2) ||
                GetAwarenessFromDpiAwarenessContext(context) == DPI_AWARENESS_PER_MONITOR_AWARE);
}

// Run in a child process, after the parent has set LogPixels (Wine reads it at process start).
TEST(DpiChild, DISABLED_ScalesTheWindowAndTheBar)
{
    const char* expected = std::getenv("NEVLOR_TEST_DPI");
    ASSERT_NE(expected, nullptr);
    int dpi = std::atoi(expected);
    standInSettings().holdFrames = true;
    AppWindow window{EngineProject(L"data")};
    ASSERT_TRUE(window.Create(L"Nevlor", {10, 10}, {1280, 720}));
    EXPECT_EQ(GetDpiForWindow(window.Handle()), static_cast<UINT>(dpi));
    RECT rect{};
    GetWindowRect(window.Handle(), &rect);
    double scale = dpi / 96.0;
    EXPECT_EQ(rect.left, static_cast<int>(10 * scale));
    EXPECT_EQ(rect.top, static_cast<int>(10 * scale));
    EXPECT_EQ(rect.right - rect.left, static_cast<int>(1280 * scale));
    EXPECT_EQ(rect.bottom - rect.top, static_cast<int>(720 * scale));
    std::printf("window %ld,%ld %ldx%ld\n", rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);

    auto* engine = dynamic_cast<StandInEngine*>(window.controller()->engine());
    engine->ReleaseFrames();
    MethodChannel permissions(engine->AppSide(), PermissionsChannelName);
    ASSERT_TRUE(Call(permissions, "strip", true).ok());
    GetWindowRect(window.Handle(), &rect);
    EXPECT_EQ(rect.right - rect.left, MulDiv(640, dpi, 96));
    EXPECT_EQ(rect.bottom - rect.top, MulDiv(84, dpi, 96));
    std::printf("bar %ldx%ld\n", rect.right - rect.left, rect.bottom - rect.top);
    Call(permissions, "strip", false);
}

TEST(Dpi, WindowAndBarScaleWithTheMonitor)
{
    struct Case {
        DWORD dpi;
        const char* window;
        const char* bar;
    };
    // 150%: (15, 15) and 1920 x 1080, a bar of 960 x 126; 125%: (12, 12) and 1600 x 900, 800 x 105.
    for (Case c :
         {Case{144, "window 15,15 1920x1080", "bar 960x126"}, Case{120, "window 12,12 1600x900", "bar 800x105"}}) {
        SCOPED_TRACE(c.dpi);
        ChildResult result;
        {
            LogPixelsSetting setting(c.dpi);
            SetEnvironmentVariableW(L"NEVLOR_TEST_DPI", std::to_wstring(c.dpi).c_str());
            wchar_t program[MAX_PATH];
            GetModuleFileNameW(nullptr, program, MAX_PATH);
            result = RunChild(program, L"--gtest_also_run_disabled_tests --gtest_filter=DpiChild.*");
        }
        EXPECT_EQ(result.exitCode, 0u) << result.output;
        EXPECT_NE(result.output.find(c.window), std::string::npos) << result.output;
        EXPECT_NE(result.output.find(c.bar), std::string::npos) << result.output;
    }
}

TEST(Console, ToUtf8IsStrict)
{
    EXPECT_EQ(ToUtf8(nullptr), "");
    EXPECT_EQ(ToUtf8(L""), "");
    EXPECT_EQ(ToUtf8(L"Nevlor"), "Nevlor");
    EXPECT_EQ(ToUtf8(L"s\u00e3o \u20ac \U0001F600"), "s\xc3\xa3o \xe2\x82\xac \xf0\x9f\x98\x80");
    const wchar_t unpaired[] = {L'a', 0xD800, L'b', 0};
    EXPECT_EQ(ToUtf8(unpaired), "");
    const wchar_t lowAlone[] = {0xDC00, 0};
    EXPECT_EQ(ToUtf8(lowAlone), "");
    std::wstring longText(40000, L'a');
    EXPECT_EQ(ToUtf8(longText.c_str()).size(), 32767u);
}

// Prints the arguments it was given, one per line, as CommandLineArguments gives them.
TEST(ConsoleChild, DISABLED_PrintArguments)
{
    for (const std::string& argument : CommandLineArguments())
        std::printf("[%s]\n", argument.c_str());
}

TEST(Console, CommandLineArgumentsAreUtf8WithoutTheProgramName)
{
    wchar_t program[MAX_PATH];
    GetModuleFileNameW(nullptr, program, MAX_PATH);
    const wchar_t bad[] = {L' ', L'x', 0xD800, L'y', 0};
    std::wstring arguments = L"--gtest_also_run_disabled_tests --gtest_filter=ConsoleChild.* \"two words\" s\u00e3o";
    arguments += bad;
    arguments += L" last";
    ChildResult result = RunChild(program, arguments);
    EXPECT_EQ(result.exitCode, 0u) << result.output;
    std::string expected =
        "[--gtest_also_run_disabled_tests]\n[--gtest_filter=ConsoleChild.*]\n[two words]\n[s\xc3\xa3o]\n[]\n[last]\n";
    EXPECT_NE(result.output.find(expected), std::string::npos) << result.output;
}

} // namespace
