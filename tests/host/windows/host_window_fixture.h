// A test fixture with the program's main window, its stand-in engine, and the app's end of the
// permissions channel.
#pragma once

#include "host/windows/app_window.h"
#include "host/windows/permissions_channel.h"
#include "host/windows/stand_in_engine.h"

#include "wine_support.h"

#include <gtest/gtest.h>

#include <memory>

namespace nevlor::test {

class HostWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        window = std::make_unique<AppWindow>(EngineProject(L"data"));
        ASSERT_TRUE(window->Create(L"Nevlor", {10, 10}, {1280, 720}));
        engine = dynamic_cast<StandInEngine*>(window->controller()->engine());
        ASSERT_NE(engine, nullptr);
        permissions = std::make_unique<MethodChannel>(engine->AppSide(), PermissionsChannelName);
        // The app's side hears "stripLost".
        permissions->setHandler([this](const MethodCall& call) {
            if (call.method != "stripLost")
                return MethodReply::notImplemented();
            EXPECT_TRUE(call.argument.isNull());
            ++stripLost;
            return MethodReply::success();
        });
        ASSERT_TRUE(PumpUntil([this] { return IsWindowVisible(Handle()) != FALSE; })) << "no first frame";
    }

    void TearDown() override
    {
        permissions.reset();
        window.reset();
        PumpPending();
    }

    HWND Handle() const { return window->Handle(); }

    MethodReply Strip(const ChannelValue& argument) { return Call(*permissions, "strip", argument); }

    static RECT WindowRect(HWND window)
    {
        RECT rect{};
        GetWindowRect(window, &rect);
        return rect;
    }

    std::unique_ptr<AppWindow> window;
    StandInEngine* engine = nullptr;
    std::unique_ptr<MethodChannel> permissions;
    int stripLost = 0;
};

} // namespace nevlor::test
