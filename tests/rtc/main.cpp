// Tests of the rtc layer run with a Qt event loop (the layer delivers everything through it) and
// with ICE kept on loopback: no STUN server is reached and only 127.0.0.1 is gathered.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <cstdlib>

#include "rtc/runtime.h"

int main(int argc, char** argv)
{
    setenv("NEVLOR_STUN", "stun:127.0.0.1:9", 0);
    setenv("NEVLOR_ICE_ADDRESSES", "127.0.0.1", 0);
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    if (!::testing::GTEST_FLAG(list_tests) && !nevlor::rtc::registerPlugin())
        return 2;
    return RUN_ALL_TESTS();
}
