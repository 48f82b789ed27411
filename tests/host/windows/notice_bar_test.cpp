// The notice bar's watchdog. Ticks are driven by hand (the timer is stopped after turning the mode
// on), so each test says exactly which ticks see the bar lost.
#include "host_window_fixture.h"

using namespace nevlor;
using namespace nevlor::test;

namespace {

// A topmost window over part of the bar, from `from` to `to` of its width (fractions).
class Cover {
public:
    Cover(HWND bar, double from, double to)
    {
        static bool registered = false;
        if (!registered) {
            WNDCLASSW coverClass{};
            coverClass.lpfnWndProc = DefWindowProcW;
            coverClass.hInstance = GetModuleHandleW(nullptr);
            coverClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
            coverClass.lpszClassName = L"NEVLOR_TEST_COVER";
            RegisterClassW(&coverClass);
            registered = true;
        }
        RECT rect{};
        GetWindowRect(bar, &rect);
        int width = rect.right - rect.left;
        int left = rect.left + static_cast<int>(width * from);
        int right = rect.left + static_cast<int>(width * to);
        _window =
            CreateWindowExW(WS_EX_TOPMOST | WS_EX_NOACTIVATE, L"NEVLOR_TEST_COVER", L"cover", WS_POPUP, left, rect.top,
                            right - left, rect.bottom - rect.top, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
        Raise();
    }
    ~Cover() { DestroyWindow(_window); }
    // Puts the cover above the bar again (each lost tick puts the bar back on top).
    void Raise()
    {
        SetWindowPos(_window, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_SHOWWINDOW);
    }
    void Hide() { ShowWindow(_window, SW_HIDE); }

private:
    HWND _window = nullptr;
};

// A window's class and place, for failure messages.
std::string Describe(HWND window)
{
    wchar_t name[64] = {};
    GetClassNameW(window, name, 64);
    RECT rect{};
    GetWindowRect(window, &rect);
    return Narrow(name) + " at " + std::to_string(rect.left) + "," + std::to_string(rect.top) + " " +
           std::to_string(rect.right - rect.left) + "x" + std::to_string(rect.bottom - rect.top);
}

class NoticeBar : public HostWindowTest {
protected:
    void SetUp() override
    {
        HostWindowTest::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(Strip(true).ok());
        KillTimer(Handle(), NoticeBarTimerId);
    }
    void TearDown() override
    {
        Strip(false);
        HostWindowTest::TearDown();
    }

    // One watchdog tick; then the app's side hears whatever it was sent.
    int Tick()
    {
        CheckNoticeBar(Handle(), WM_TIMER, NoticeBarTimerId, GetTickCount());
        PumpPending();
        return NoticeBarLostTicks();
    }

    // The point that the watchdog samples at i tenths of the width.
    POINT Sample(int tenths)
    {
        RECT rect = WindowRect(Handle());
        return POINT{rect.left + (rect.right - rect.left) * tenths / 10, (rect.top + rect.bottom) / 2};
    }
};

TEST_F(NoticeBar, AFullyVisibleBarIsNotLost)
{
    EXPECT_EQ(Tick(), 0);
    EXPECT_EQ(Tick(), 0);
    EXPECT_EQ(stripLost, 0);
}

TEST_F(NoticeBar, ACoverOverAnySamplePointMakesItLost)
{
    struct Case {
        const char* name;
        double from, to;
        int lost;
    };
    const Case cases[] = {
        {"the right fifth (only the point at 90%)", 0.8, 1.0, 1},
        {"the left fifth (only the point at 10%)", 0.0, 0.2, 1},
        {"the middle", 0.45, 0.55, 1},
        {"a strip between two sample points", 0.52, 0.68, 0},
        {"the last few percent, past every sample point", 0.92, 1.0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(Tick(), 0) << "the bar starts visible";
        {
            Cover cover(Handle(), c.from, c.to);
            if (c.lost) {
                HWND found = WindowFromPoint(Sample(c.from < 0.5 && c.to < 0.5 ? 1 : c.from >= 0.8 ? 9 : 5));
                ASSERT_NE(GetAncestor(found, GA_ROOT), Handle()) << "the cover is not over " << Describe(Handle());
            }
            EXPECT_EQ(Tick(), c.lost);
            // (Wine leaves an already topmost window where it is in the band when it is set
            // topmost again, so the bar stays under this cover here; Windows puts it on top.)
        }
        EXPECT_EQ(Tick(), 0);
    }
    EXPECT_EQ(stripLost, 0);
}

TEST_F(NoticeBar, ThreeLostTicksInARowTellTheAppOnce)
{
    Cover cover(Handle(), 0.8, 1.0);
    EXPECT_EQ(Tick(), 1);
    cover.Raise();
    EXPECT_EQ(Tick(), 2);
    EXPECT_EQ(stripLost, 0);
    cover.Raise();
    EXPECT_EQ(Tick(), 3);
    EXPECT_EQ(stripLost, 1);
    for (int ticks = 4; ticks <= 8; ++ticks) {
        cover.Raise();
        EXPECT_EQ(Tick(), ticks);
    }
    EXPECT_EQ(stripLost, 1) << "sent on the third tick only";
}

TEST_F(NoticeBar, TheNinthLostTickInARowEndsTheProcessWithExitCode1)
{
    Cover cover(Handle(), 0.8, 1.0);
    for (int ticks = 1; ticks <= 8; ++ticks) {
        cover.Raise();
        EXPECT_EQ(Tick(), ticks);
    }
    // The death test runs this test again in a child process, up to here, and then the ninth tick.
    EXPECT_EXIT(
        {
            cover.Raise();
            Tick();
        },
        ::testing::ExitedWithCode(1), "");
}

TEST_F(NoticeBar, AVisibleTickStartsTheCountAgain)
{
    Cover cover(Handle(), 0.8, 1.0);
    EXPECT_EQ(Tick(), 1); // lost
    cover.Raise();
    EXPECT_EQ(Tick(), 2); // lost
    cover.Hide();
    EXPECT_EQ(Tick(), 0); // visible
    cover.Raise();
    EXPECT_EQ(Tick(), 1); // lost
    cover.Raise();
    EXPECT_EQ(Tick(), 2); // lost
    EXPECT_EQ(stripLost, 0);
    // A later loss of three in a row is heard again.
    cover.Raise();
    EXPECT_EQ(Tick(), 3);
    EXPECT_EQ(stripLost, 1);
}

TEST_F(NoticeBar, AHiddenOrMinimisedBarIsLostAndPutBack)
{
    ShowWindow(Handle(), SW_HIDE);
    EXPECT_EQ(Tick(), 1);
    EXPECT_TRUE(IsWindowVisible(Handle()));
    EXPECT_EQ(Tick(), 0);

    ShowWindow(Handle(), SW_MINIMIZE);
    ASSERT_TRUE(PumpUntil([this] { return IsIconic(Handle()) != FALSE; }));
    EXPECT_EQ(Tick(), 1);
    EXPECT_FALSE(IsIconic(Handle()));
    RECT bar = WindowRect(Handle());
    EXPECT_EQ(bar.right - bar.left, 640);
    EXPECT_EQ(Tick(), 0);
}

TEST_F(NoticeBar, TheBarGoesBackToTheTopCentreOfTheWorkArea)
{
    SetWindowPos(Handle(), nullptr, 3, 200, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    Tick(); // the sample points still find the bar: it only moved
    RECT work{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    PlaceNoticeBar(Handle());
    RECT bar = WindowRect(Handle());
    EXPECT_EQ(bar.left, (work.left + work.right - 640) / 2);
    EXPECT_EQ(bar.top, work.top);
}

TEST_F(NoticeBar, TheTimerTicksWhileTheModeIsOn)
{
    // Restart the real timer: a covered bar is heard as lost within a few ticks.
    ASSERT_NE(SetTimer(Handle(), NoticeBarTimerId, NoticeBarWatchdog::periodMs, CheckNoticeBar), 0u);
    Cover cover(Handle(), 0.8, 1.0);
    EXPECT_TRUE(PumpUntil([&] { return NoticeBarLostTicks() >= 1; }, 10000));
    // Turning the mode off stops it: the count no longer moves.
    Strip(false);
    int lost = NoticeBarLostTicks();
    cover.Raise();
    MSG message;
    EXPECT_FALSE(PeekMessageW(&message, Handle(), WM_TIMER, WM_TIMER, PM_NOREMOVE));
    EXPECT_EQ(NoticeBarLostTicks(), lost);
}

} // namespace
