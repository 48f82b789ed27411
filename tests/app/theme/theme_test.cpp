#include "app/ui/theme/nv.h"
#include "app/ui/theme/nv_widgets.h"

#include <QFile>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QImage>
#include <QPushButton>

#include <gtest/gtest.h>

namespace nevlor {
namespace {

// The build turns the font package into resources when tools/setup installed it.
TEST(Theme, shipsTheArchivoFacesWhenThePackageIsInstalled)
{
    if (!QFile::exists(QStringLiteral(":/fonts/Archivo_400Regular.ttf")))
        GTEST_SKIP() << "font package not installed; the default font is used";
    EXPECT_TRUE(Nv::theme().fontLoaded);
    EXPECT_EQ(QFontInfo(Nv::font(Nv::Text::bodyMedium)).family(), QStringLiteral("Archivo"));
    // The bold and semi-bold faces are real faces, not synthesised.
    EXPECT_TRUE(QFile::exists(QStringLiteral(":/fonts/Archivo_700Bold.ttf")));
    EXPECT_TRUE(QFile::exists(QStringLiteral(":/fonts/Archivo_600SemiBold.ttf")));
}

TEST(Theme, brandImageIsRenderedIntoTheResources)
{
    QImage icon(QStringLiteral(":/assets/brand/icon.png"));
    ASSERT_FALSE(icon.isNull());
    EXPECT_EQ(icon.size(), QSize(256, 256));
    // Opaque brand blue in the middle of the tile's edge, transparent corners.
    EXPECT_EQ(qAlpha(icon.pixel(0, 0)), 0);
    EXPECT_EQ(qAlpha(icon.pixel(128, 20)), 255);
    EXPECT_FALSE(brandPixmap(72).isNull());
}

TEST(Theme, buttonsHaveTheirMinimumHeights)
{
    struct Case {
        NvButton kind;
        int height;
    } cases[] = {{NvButton::filled, 48}, {NvButton::outlined, 48}, {NvButton::text, 44}};
    for (const Case& c : cases) {
        QPushButton* button = nvButton(c.kind);
        button->setText(QStringLiteral("Connect"));
        button->ensurePolished();
        EXPECT_GE(button->sizeHint().height(), c.height) << static_cast<int>(c.kind);
        EXPECT_LE(button->sizeHint().height(), c.height + 2) << static_cast<int>(c.kind);
        delete button;
    }
}

TEST(Theme, typeScale)
{
    EXPECT_EQ(Nv::font(Nv::Text::headlineMedium).pixelSize(), 28);
    EXPECT_EQ(Nv::font(Nv::Text::headlineMedium).weight(), QFont::Bold);
    EXPECT_EQ(Nv::font(Nv::Text::titleMedium).weight(), QFont::DemiBold);
    EXPECT_EQ(Nv::font(Nv::Text::bodySmall).pixelSize(), 13);
    EXPECT_EQ(Nv::font(Nv::Text::labelLarge).pixelSize(), 15);
}

} // namespace
} // namespace nevlor

namespace nevlor {
namespace {

// Numbers are shown with digits of equal width, so that groups line up and do not jitter.
TEST(Theme, digitsHaveEqualWidths)
{
    for (int px : {14, 28, 58}) {
        QFont font = Nv::digits(Nv::font(Nv::Text::bodyMedium));
        font.setPixelSize(px);
        font.setBold(true);
        QFontMetricsF metrics(font);
        const qreal one = metrics.horizontalAdvance(QStringLiteral("1111111111"));
        const qreal eight = metrics.horizontalAdvance(QStringLiteral("8888888888"));
        EXPECT_NEAR(one, eight, 0.5) << px;
    }
}

} // namespace
} // namespace nevlor
