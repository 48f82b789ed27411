#include "app/ui/remote_view/pointer_mapping.h"

#include <gtest/gtest.h>

using namespace nevlor;

TEST(NormalisedPosition, LetterboxedPicture)
{
    struct Case {
        QPointF at;
        QSize video;
        QSizeF area;
        std::optional<QPointF> expected;
    };
    const QSize hd(1920, 1080);
    const QSizeF square(1000, 1000);
    const Case cases[] = {
        {{500, 500}, hd, square, QPointF(0.5, 0.5)},
        {{500, 100}, hd, square, std::nullopt},        // top margin
        {{0, 218.75}, hd, square, QPointF(0, 0)},      // picture's top-left corner
        {{1000, 781.25}, hd, square, QPointF(1, 1)},   // bottom-right corner
        {{500, 218.7}, hd, square, std::nullopt},      // just above the picture
        {{1000.5, 500}, hd, square, std::nullopt},     // outside the area
        {{50, 50}, QSize(0, 0), square, std::nullopt}, // no frame yet
        {{50, 50}, hd, QSizeF(0, 0), std::nullopt},    // area of zero size
        {{0.5, 0.5}, QSize(1, 1), QSizeF(1, 1), QPointF(0.5, 0.5)},
        {{100, 50}, QSize(100, 1000), QSizeF(200, 100), QPointF(0.5, 0.5)}, // pillarboxed
        {{94, 50}, QSize(100, 1000), QSizeF(200, 100), std::nullopt},       // left margin
    };
    for (const auto& c : cases) {
        auto got = normalisedPosition(c.at, c.video, c.area);
        ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.at.x() << "," << c.at.y();
        if (got) {
            EXPECT_NEAR(got->x(), c.expected->x(), 1e-12);
            EXPECT_NEAR(got->y(), c.expected->y(), 1e-12);
        }
    }
}

TEST(ClickSeries, CountsQuickNearbyPressesWithoutUpperBound)
{
    const QDateTime t0 = QDateTime::fromMSecsSinceEpoch(1'000'000);
    struct Step {
        qint64 atMs;
        QPointF at;
        int expected;
    };
    const Step steps[] = {
        {0, {10, 10}, 1},    {300, {13, 14}, 2}, // 300 ms later, 5 px away
        {699, {13, 14}, 3},                      // 399 ms after the previous
        {800, {13, 14}, 4},                      // the fourth quick press: the other side rejects it
        {1200, {13, 14}, 1},                     // exactly 400 ms: a new series
        {1300, {19, 14}, 1},                     // exactly 6 px away: a new series
        {1400, {19, 14}, 2},
    };
    ClickSeries series;
    for (const auto& s : steps)
        EXPECT_EQ(series.press(t0.addMSecs(s.atMs), s.at, 1), s.expected) << "at " << s.atMs;
}

TEST(ButtonName, FromButtonBits)
{
    EXPECT_STREQ(buttonName(1), "left");
    EXPECT_STREQ(buttonName(2), "right");
    EXPECT_STREQ(buttonName(3), "right"); // primary and secondary together
    EXPECT_STREQ(buttonName(4), "middle");
    EXPECT_STREQ(buttonName(6), "right");
    EXPECT_STREQ(buttonName(0), "left");
}
