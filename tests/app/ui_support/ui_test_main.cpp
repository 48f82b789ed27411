// The main of every UI test program: a QApplication on the platform that tools/test chooses
// (offscreen), with the app's theme, so that sizes and fonts are those of the app.
#include "app/ui/theme/nv.h"

#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    nevlor::Nv::apply(app);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
