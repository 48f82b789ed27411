// A window with the app's texts installed, and the virtual clock, for screen tests.
#pragma once

#include "app/l10n/localization_scope.h"
#include "app/session/clock.h"

#include <QApplication>
#include <QWidget>
#include <gtest/gtest.h>

namespace nevlor {

class ScreenTest : public testing::Test {
protected:
    ScreenTest()
        : scope(QStringList{QStringLiteral("en")})
    {
        Clock::install(&clock);
        window.resize(1280, 720);
        scope.install(&window);
    }
    ~ScreenTest() override { Clock::install(nullptr); }

    void speak(const char* language) { scope.follow(QString::fromLatin1(language)); }
    static void settle() { QApplication::processEvents(); }

    VirtualClock clock;
    QWidget window;
    LocalizationScope scope;
};

} // namespace nevlor
