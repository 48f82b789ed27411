#include "app/ui/request/sas_check.h"
#include "app/ui/strip/sharing_strip.h"
#include "app/ui/widgets/elided_label.h"
#include "screen_fixture.h"

#include <QPushButton>

using namespace nevlor;

class StripTest : public ScreenTest {};

TEST_F(StripTest, CodeLineGroupsTheDigitsAndFollowsTheLanguage)
{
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
    line->resize(line->sizeHint().width() / 2, line->sizeHint().height());
    EXPECT_EQ(line->shownCode(), "Code 042 917");
    EXPECT_TRUE(line->shownRequest().endsWith(QChar(0x2026))) << line->shownRequest().toStdString();
}

TEST_F(StripTest, TwoLinesWithoutACodeAndThreeWithOne)
{
    int ends = 0, reports = 0;
    auto* without = new SharingStrip(
        "123 456 789", "123456789", std::nullopt, [&] { ++ends; }, [&] { ++reports; }, &window);
    EXPECT_EQ(without->findChildren<ElidedLabel*>().size(), 2);
    EXPECT_EQ(without->findChild<SasCheck*>("sas"), nullptr);
    EXPECT_EQ(without->findChildren<ElidedLabel*>()[0]->text(), "123 456 789 is connected");
    EXPECT_EQ(without->findChildren<ElidedLabel*>()[1]->text(),
              "123 456 789, name not verified. Sees your screen and uses your mouse.");

    auto* with = new SharingStrip(
        "Ana", "123456789", QString("042917"), [&] { ++ends; }, [&] { ++reports; }, &window);
    ASSERT_NE(with->findChild<SasCheck*>("sas"), nullptr);
    EXPECT_EQ(with->findChildren<ElidedLabel*>().size(), 2);

    with->endButton()->click();
    with->reportButton()->click();
    EXPECT_EQ(ends, 1);
    EXPECT_EQ(reports, 1);
    EXPECT_EQ(with->reportButton()->toolTip(), "Stops the access and blocks this number on this computer");

    speak("pt");
    EXPECT_EQ(with->endButton()->text(), "Encerrar");
    EXPECT_EQ(with->findChildren<ElidedLabel*>()[0]->text(), "Ana está conectado");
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
        EXPECT_GE(button->width(), button->sizeHint().width()) << button->text().toStdString();
        EXPECT_LE(button->geometry().right(), strip->width());
    }
    EXPECT_GE(strip->endButton()->height(), 44);
}
