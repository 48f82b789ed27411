/*
 * Checks the look shared by the app's widgets: fonts, brand image, button heights, focus ring and
 * digit widths. Sizes come from size hints and font metrics, while the ring is checked by drawing
 * a focused button into an image and comparing single pixels with the theme's colours. Each test
 * builds what it needs and shares no fixture, but widgets and fonts need a QApplication to exist
 * first.
 */
#include "app/ui/theme/nv.h"
#include "app/ui/theme/nv_widgets.h"

#include <QFile>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QImage>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace nevlor {
namespace {

// The build turns the font package into resources when tools/setup installed it.
TEST(Theme, shipsTheArchivoFacesWhenThePackageIsInstalled)
{
    if (!QFile::exists(QStringLiteral(":/fonts/Archivo_400Regular.ttf")))
        GTEST_SKIP() << "font package not installed; the default font is used";
    EXPECT_TRUE(Nv::theme().fontLoaded);
    // QFontInfo reports the family actually matched, not the one asked for, so a silent fallback
    // to another font fails here.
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
        // A button that was never shown has not been polished yet; without this the size hint
        // could miss what the style adds.
        button->ensurePolished();
        EXPECT_GE(button->sizeHint().height(), c.height) << static_cast<int>(c.kind);
        // The upper bound catches buttons that grow: a filled one may be 48 to 50 px high, a text
        // one 44 to 46.
        EXPECT_LE(button->sizeHint().height(), c.height + 2) << static_cast<int>(c.kind);
        delete button;
    }
}

// The keyboard focus looks the same on every kind of button: a 2 px border in the text colour, light on
// dark panels, and no second box drawn inside it.
TEST(Theme, everyKindOfButtonHasTheSameFocusRing)
{
    struct Case {
        const char* name;
        // A factory and not a finished button, because each round builds its own panel and the
        // button must be a child of it. The panel lives on the stack and deletes the button when
        // the round ends.
        std::function<QAbstractButton*(QWidget*)> make;
        bool onDark;
    };
    auto push = [](NvButton kind, bool onDark) {
        // Captured by value, since the returned function runs after push() has returned.
        return [kind, onDark](QWidget* parent) {
            QPushButton* button = nvButton(kind, parent);
            button->setText(QStringLiteral("Connect"));
            // A link gets no property of its own, yet its case below still expects the light ring.
            if (onDark && kind != NvButton::link)
                button->setProperty("nvOnDark", true);
            return button;
        };
    };
    auto tool = [](const char* property) {
        return [property](QWidget* parent) {
            auto* button = new QToolButton(parent);
            // The two properties differ in type: "nvChip" is a flag set to true, "nvButton" holds
            // the kind "icon". Comparing through std::string compares the characters; two const
            // char* would compare addresses.
            button->setProperty(property, property == std::string("nvChip") ? QVariant(true) : QVariant("icon"));
            if (property == std::string("nvChip"))
                button->setText(QStringLiteral("All"));
            button->setFocusPolicy(Qt::StrongFocus);
            return button;
        };
    };
    const Case cases[] = {
        {"filled", push(NvButton::filled, false), false},
        {"filled on dark", push(NvButton::filled, true), true},
        {"outlined", push(NvButton::outlined, false), false},
        {"outlined on dark", push(NvButton::outlined, true), true},
        {"text", push(NvButton::text, false), false},
        {"text on dark", push(NvButton::text, true), true},
        {"link", push(NvButton::link, true), true},
        {"icon", tool("nvButton"), false},
        {"chip", tool("nvChip"), false},
    };
    for (const Case& c : cases) {
        QFrame panel;
        panel.setProperty("nvPanel", c.onDark ? QStringLiteral("dark") : QStringLiteral("light"));
        panel.setAttribute(Qt::WA_StyledBackground);
        auto* layout = new QVBoxLayout(&panel);
        QAbstractButton* button = c.make(&panel);
        layout->addWidget(button);
        panel.resize(240, 96);
        panel.show();
        panel.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&panel)) << c.name;
        button->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(button->hasFocus()) << c.name;
        const QImage image = button->grab().toImage();
        const QColor ring = c.onDark ? Nv::theme().onDark : Nv::theme().text;
        const int middle = image.height() / 2;
        // Two columns at each side at half height: in an image 100 px wide these are 0, 1, 98 and
        // 99. Column 2 must then differ, which fixes the left border at exactly 2 px.
        for (int x : {0, 1, image.width() - 2, image.width() - 1})
            EXPECT_EQ(image.pixelColor(x, middle), ring) << c.name << " at x " << x;
        EXPECT_NE(image.pixelColor(2, middle), ring) << c.name << ": the ring is wider than 2 px";
        // Nothing of the ring's colour inside it, above and below the label (a link's label fills its height).
        if (image.height() < 30)
            continue;
        const bool round = c.name == std::string("icon");
        const int h = image.height();
        // The rows lie just inside the 2 px border: for a height of 48 they are 3, 4, 43 and 44.
        // The round icon button is probed at a quarter and three quarters of its height instead,
        // 10 and 30 for a height of 40. Only the middle half of the width is scanned, which keeps
        // clear of the ring's sides.
        for (int y : round ? std::vector{h / 4, h * 3 / 4} : std::vector{3, 4, h - 5, h - 4})
            for (int x = image.width() / 4; x < image.width() * 3 / 4; ++x)
                ASSERT_NE(image.pixelColor(x, y), ring) << c.name << ": a second box at " << x << "," << y;
    }
}

TEST(Theme, typeScale)
{
    // QFont returns the size and weight that were requested, so these checks say nothing about
    // which face is really drawn.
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
        // The tolerance covers ten digits together, so a "1" and an "8" may differ by 0.05 px on
        // average.
        EXPECT_NEAR(one, eight, 0.5) << px;
    }
}

} // namespace
} // namespace nevlor
