// Dates in the store file: the one form written, the ISO 8601 forms read.
#include "app/ui/store/contact.h"

#include <gtest/gtest.h>

#include <ctime>

using namespace nevlor;

namespace {

// Local time three hours behind UTC all year, so local and UTC readings differ.
class StoreDates : public ::testing::Test {
protected:
    void SetUp() override
    {
        _oldTz = qgetenv("TZ");
        _hadTz = qEnvironmentVariableIsSet("TZ");
        qputenv("TZ", "<-03>3");
        tzset();
    }
    void TearDown() override
    {
        if (_hadTz)
            qputenv("TZ", _oldTz);
        else
            qunsetenv("TZ");
        tzset();
    }

private:
    QByteArray _oldTz;
    bool _hadTz = false;
};

QDateTime local(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), Qt::LocalTime);
}

QDateTime utc(int y, int mo, int d, int h, int mi, int s = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::UTC);
}

TEST_F(StoreDates, WritesLocalTimeWithMillisecondsAndNoZone)
{
    EXPECT_EQ(formatStoreDate(local(2025, 3, 7, 14, 5, 9, 120)), QStringLiteral("2025-03-07T14:05:09.120"));
    EXPECT_EQ(formatStoreDate(utc(2025, 3, 7, 14, 5, 9)), QStringLiteral("2025-03-07T11:05:09.000"));
}

TEST_F(StoreDates, ReadsIsoDatesAndDateTimes)
{
    const std::vector<std::pair<const char*, QDateTime>> cases = {
        {"2025-03-07T14:05:09.120", local(2025, 3, 7, 14, 5, 9, 120)},
        {"2025-03-07T14:05:09.120417", local(2025, 3, 7, 14, 5, 9, 120)},
        {"2025-03-07T14:05:09.5", local(2025, 3, 7, 14, 5, 9, 500)},
        {"2025-03-07T14:05:09", local(2025, 3, 7, 14, 5, 9)},
        {"2025-03-07 14:05", local(2025, 3, 7, 14, 5)},
        {"2025-03-07", local(2025, 3, 7)},
        {"20250307T140509", local(2025, 3, 7, 14, 5, 9)},
        {"2025-03-07T14:05:09Z", utc(2025, 3, 7, 14, 5, 9)},
        {"2025-03-07T14:05:09.000z", utc(2025, 3, 7, 14, 5, 9)},
        {"2025-03-07T14:05:09+01:00", utc(2025, 3, 7, 13, 5, 9)},
        {"2025-03-07T14:05:09-0230", utc(2025, 3, 7, 16, 35, 9)},
        {"2025-03-07T14:05+02", utc(2025, 3, 7, 12, 5)},
    };
    for (const auto& [text, expected] : cases) {
        const auto read = parseStoreDate(QString::fromLatin1(text));
        ASSERT_TRUE(read.has_value()) << text;
        EXPECT_EQ(*read, expected) << text << " read as " << read->toString(Qt::ISODateWithMs).toStdString();
        EXPECT_EQ(read->timeSpec(), Qt::LocalTime) << text;
    }
}

TEST_F(StoreDates, RejectsWhatIsNotADate)
{
    for (const char* text : {"", "yesterday", "2025-13-01", "2025-02-30", "2025-03-07T25:00", "2025-03-07T14:60",
                             "2025-03-07T", "25-03-07", "2025-03-07T14:05:09+24:00", "2025-03-07Z", " 2025-03-07"})
        EXPECT_EQ(parseStoreDate(QString::fromLatin1(text)), std::nullopt) << text;
}

TEST_F(StoreDates, RejectsInstantsWhoseLocalYearTheFileCannotWrite)
{
    EXPECT_EQ(parseStoreDate(QStringLiteral("9999-12-31T23:00:00-05:00")), std::nullopt);
    EXPECT_EQ(parseStoreDate(QStringLiteral("0001-01-01T01:00:00Z")), std::nullopt);
    EXPECT_EQ(parseStoreDate(QStringLiteral("9999-12-31T20:00:00Z")), local(9999, 12, 31, 17));
}

TEST_F(StoreDates, WrittenFormReadsBackToTheSameInstant)
{
    const QDateTime at = local(2026, 12, 31, 23, 59, 59, 999);
    EXPECT_EQ(parseStoreDate(formatStoreDate(at)), at);
}

} // namespace
