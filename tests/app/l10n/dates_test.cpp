#include "app/l10n/app_localizations_en.h"
#include "app/l10n/app_localizations_pt.h"

#include <QTimeZone>

#include <gtest/gtest.h>

namespace nevlor {
namespace {

const QDateTime afternoon(QDate(2026, 3, 7), QTime(14, 7));
const QDateTime morning(QDate(2026, 3, 7), QTime(9, 5));

TEST(Dates, TimeOfDayUsesEachLanguagesPattern)
{
    // English puts a narrow no-break space before the day period.
    EXPECT_EQ(AppLocalizationsEn().timeOfDay(afternoon), QString::fromUtf8("2:07\u202FPM"));
    EXPECT_EQ(AppLocalizationsEn().timeOfDay(morning), QString::fromUtf8("9:05\u202FAM"));
    EXPECT_EQ(AppLocalizationsPt().timeOfDay(afternoon), "14:07");
    EXPECT_EQ(AppLocalizationsPt().timeOfDay(morning), "09:05");
}

TEST(Dates, MonthDayHasNoYear)
{
    EXPECT_EQ(AppLocalizationsEn().monthDay(afternoon), "Mar 7");
    EXPECT_EQ(AppLocalizationsPt().monthDay(afternoon), "7 de mar.");
    EXPECT_EQ(AppLocalizationsEn().monthDay(QDateTime(QDate(2025, 12, 25), QTime(0, 0))), "Dec 25");
}

TEST(Dates, ShowsTheWallClockOfTheGivenTime)
{
    // 14:07 in a zone far from UTC is still written 14:07.
    const QDateTime tokyo(QDate(2026, 3, 7), QTime(14, 7), QTimeZone("Asia/Tokyo"));
    EXPECT_EQ(AppLocalizationsPt().timeOfDay(tokyo), "14:07");
}

TEST(Dates, AccessDateIsTheTimeOnlyOnTheSameLocalDay)
{
    const AppLocalizationsEn en;
    const AppLocalizationsPt pt;
    const QDateTime now(QDate(2026, 3, 7), QTime(0, 1));
    EXPECT_EQ(pt.accessDate(QDateTime(QDate(2026, 3, 7), QTime(0, 0)), now), "00:00");
    EXPECT_EQ(en.accessDate(afternoon, now), QString::fromUtf8("2:07\u202FPM"));
    // One minute before midnight is another day.
    EXPECT_EQ(pt.accessDate(QDateTime(QDate(2026, 3, 6), QTime(23, 59)), now), "6 de mar.");
    // The same day of another year is another day too.
    EXPECT_EQ(en.accessDate(QDateTime(QDate(2025, 3, 7), QTime(14, 7)), now), "Mar 7");
}

} // namespace
} // namespace nevlor
