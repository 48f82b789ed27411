/*
 * Checks the bar shown while a screen is shared, and its code line, by building the widgets in the
 * fixture's window and reading back texts, geometry and grabbed pixels. The window starts in
 * English; speak() switches the language under living widgets, which must update in place. Tests
 * that measure layout resize and show the strip, then settle, since geometry read before the
 * events run may be stale. The widgets are children of the window, which deletes them unless a
 * test does so first.
 */
#include "app/ui/request/sas_check.h"
#include "app/ui/strip/sharing_strip.h"
#include "app/ui/theme/nv.h"
#include "app/ui/widgets/elided_label.h"
#include "screen_fixture.h"

#include <QApplication>
#include <QHelpEvent>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QToolTip>

using namespace nevlor;

class StripTest : public ScreenTest {};

TEST_F(StripTest, CodeLineGroupsTheDigitsAndFollowsTheLanguage)
{
    // Six digits are shown as two groups of three and the leading zero stays: "042917" reads "042
    // 917". text() joins code and request with two spaces.
    auto* line = new SasCheck("042917", true, &window);
    EXPECT_EQ(line->objectName(), "sas");
    EXPECT_EQ(line->text(), "Code 042 917  Check that the code is the same on the other screen");
    speak("pt");
    EXPECT_TRUE(line->text().startsWith("Código 042 917")) << line->text().toStdString();
}

TEST_F(StripTest, NarrowCodeLineShortensTheRequestFirst)
{
    auto* line = new SasCheck("042917", true, &window);
    line->resize(line->sizeHint());
    EXPECT_EQ(line->shownCode(), "Code 042 917");
    EXPECT_FALSE(line->shownRequest().contains(QChar(0x2026)));
    // At the full size hint nothing is cut; at half that width the code must still be whole, so
    // the ellipsis (U+2026) falls in the request.
    line->resize(line->sizeHint().width() / 2, line->sizeHint().height());
    EXPECT_EQ(line->shownCode(), "Code 042 917");
    EXPECT_TRUE(line->shownRequest().endsWith(QChar(0x2026))) << line->shownRequest().toStdString();
}

TEST_F(StripTest, TheSafetyLineWithoutACodeAndTheCodeLineWithOne)
{
    int ends = 0, reports = 0;
    auto* without = new SharingStrip(
        "123 456 789", "123456789", std::nullopt, [&] { ++ends; }, [&] { ++reports; }, &window);
    // findChildren searches at any depth and matches subclasses too, so a count of one both with
    // and without a code shows that the code line is no ElidedLabel. Other tests rely on this when
    // they take element [0] as the name line.
    EXPECT_EQ(without->findChildren<ElidedLabel*>().size(), 1);
    EXPECT_EQ(without->findChild<SasCheck*>("sas"), nullptr);
    EXPECT_EQ(without->findChildren<ElidedLabel*>()[0]->text(), "123 456 789 is connected");
    // The safety line: its two sentences on two lines, read out as one.
    auto* safety = without->findChild<QLabel*>("strip-safety");
    ASSERT_TRUE(safety);
    EXPECT_EQ(safety->accessibleName(), "123 456 789, name not verified. Sees your screen and uses your mouse.");
    EXPECT_EQ(safety->text(), "123 456 789, name not verified.\nSees your screen and uses your mouse.");

    auto* with = new SharingStrip(
        "Ana", "123456789", QString("042917"), [&] { ++ends; }, [&] { ++reports; }, &window);
    ASSERT_NE(with->findChild<SasCheck*>("sas"), nullptr);
    EXPECT_EQ(with->findChildren<ElidedLabel*>().size(), 1);

    // Both strips count into the same two variables, but only this one is clicked, so each count
    // ends at 1.
    with->endButton()->click();
    with->reportButton()->click();
    EXPECT_EQ(ends, 1);
    EXPECT_EQ(reports, 1);
    EXPECT_EQ(with->reportButton()->toolTip(), "Stops the access and blocks this number on this computer");

    speak("pt");
    EXPECT_EQ(with->endButton()->text(), "Encerrar");
    EXPECT_EQ(with->findChildren<ElidedLabel*>()[0]->text(), "Ana está conectado");
    // The safety line gives the number, grouped as 123 456 789, even though this strip was given
    // the name "Ana".
    EXPECT_EQ(with->findChild<QLabel*>("strip-safety")->accessibleName(),
              QStringLiteral("123 456 789, nome não verificado. Vê a tela e usa o mouse."));
}

TEST_F(StripTest, LongNameIsCutAndTheButtonsStayWhole)
{
    auto* strip = new SharingStrip(
        QString(10000, QChar('N')), "123456789", QString("042917"), [] {}, [] {}, &window);
    strip->resize(640, 84);
    strip->show();
    ScreenTest::settle();
    auto* name = strip->findChildren<ElidedLabel*>()[0];
    EXPECT_TRUE(name->shownText().endsWith(QChar(0x2026)));
    for (QPushButton* button : {strip->endButton(), strip->reportButton()}) {
        // A button at least as wide as its size hint has room for its label, so the 10000 letter
        // name must give way instead.
        EXPECT_GE(button->width(), button->sizeHint().width()) << button->text().toStdString();
        EXPECT_LE(button->geometry().right(), strip->width());
    }
    EXPECT_GE(strip->endButton()->height(), 44);
}

// At 640x84 (this program also runs at a scale of 1.5) the safety line shows whole in both languages,
// with and without the code line, and every line stays inside the bar.
TEST_F(StripTest, TheSafetyLineIsWholeInTheBarInBothLanguages)
{
    for (const bool code : {true, false}) {
        auto* strip = new SharingStrip(
            "DESKTOP-7Q2", "482913605", code ? std::optional<QString>("417302") : std::nullopt, [] {}, [] {}, &window);
        strip->resize(640, 84);
        window.show();
        strip->show();
        for (const char* language : {"en", "pt"}) {
            SCOPED_TRACE(std::string(language) + (code ? " with the code" : " without the code"));
            // The first strip's run ends in Portuguese, so English has to be set again for the
            // second. The switch to Portuguese then reaches a strip that is already laid out.
            speak(language);
            ScreenTest::settle();
            auto* safety = strip->findChild<QLabel*>("strip-safety");
            ASSERT_TRUE(safety);
            // heightForWidth is the height the wrapped text needs at the present width; a larger
            // value than the label's height would mean clipped text.
            EXPECT_LE(safety->heightForWidth(safety->width()), safety->height()) << safety->text().toStdString();
            // No line is wider than the label: the words wrap, none runs out of it.
            const QFontMetrics metrics(safety->font());
            for (const QString& line : safety->text().split(QLatin1Char('\n')))
                EXPECT_LE(metrics.horizontalAdvance(line), safety->width()) << line.toStdString();
            for (QWidget* line : {static_cast<QWidget*>(strip->findChildren<ElidedLabel*>()[0]),
                                  static_cast<QWidget*>(safety), strip->findChild<QWidget*>("sas")}) {
                if (!line)
                    continue;
                EXPECT_GE(line->geometry().top(), 0) << line->objectName().toStdString();
                // bottom() is the last row inside a rectangle, so in a bar 84 high the limit is
                // 83.
                EXPECT_LE(line->geometry().bottom(), strip->height() - 1) << line->objectName().toStdString();
            }
            const QRect name = strip->findChildren<ElidedLabel*>()[0]->geometry();
            EXPECT_LE(name.bottom(), safety->geometry().top());
            if (auto* sas = strip->findChild<QWidget*>("sas"))
                EXPECT_LE(safety->geometry().bottom(), sas->geometry().top());
        }
        delete strip;
    }
}

// A cut line shows whole in a tooltip; the eye symbol's accessible name follows the language.
TEST_F(StripTest, ACutNameShowsWholeInATooltipAndTheEyeSpeaksTheLanguage)
{
    auto* strip = new SharingStrip(
        QString(200, QChar('N')), "482913605", QString("417302"), [] {}, [] {}, &window);
    strip->resize(640, 84);
    window.show();
    strip->show();
    ScreenTest::settle();
    auto* eye = strip->findChild<QWidget*>("strip-eye");
    ASSERT_TRUE(eye);
    EXPECT_EQ(eye->accessibleName(), "Your screen is being shared");
    auto* line = strip->findChildren<ElidedLabel*>()[0];
    // If the name fitted, the tooltip check below would prove nothing, so the test stops here.
    ASSERT_NE(line->shownText(), line->text());
    const QPoint inside(line->width() / 2, line->height() / 2);
    // Sending the event directly avoids depending on a real mouse hover and its delay.
    QHelpEvent help(QEvent::ToolTip, inside, line->mapToGlobal(inside));
    QApplication::sendEvent(line, &help);
    EXPECT_EQ(QToolTip::text(), line->text());
    QToolTip::hideText();
    speak("pt");
    EXPECT_EQ(eye->accessibleName(), "A sua tela está sendo compartilhada");
}

// On the dark bar both buttons show the keyboard focus as the light ring.
TEST_F(StripTest, TheFocusRingIsLightOnTheDarkBar)
{
    auto* strip = new SharingStrip(
        "Ana", "123456789", QString("042917"), [] {}, [] {}, &window);
    strip->resize(640, 84);
    window.show();
    window.activateWindow();
    // A widget holds the keyboard focus only while its window is active, so hasFocus() below
    // depends on this wait.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    for (QPushButton* button : {strip->reportButton(), strip->endButton()}) {
        button->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(button->hasFocus());
        const QImage image = button->grab().toImage();
        // Columns 0 and 1 at half height cross the left side of the ring, away from the corners.
        EXPECT_EQ(image.pixelColor(0, image.height() / 2), Nv::theme().onDark) << button->text().toStdString();
        EXPECT_EQ(image.pixelColor(1, image.height() / 2), Nv::theme().onDark) << button->text().toStdString();
    }
}
