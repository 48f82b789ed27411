#include "app/input/key_table.h"

#include <gtest/gtest.h>

#include <set>

using namespace nevlor;

namespace {

TEST(KeyTable, WindowsCodesAtTheEdgesOfEveryRange)
{
    const std::pair<int, int> rows[] = {
        {4, 65},   {29, 90},   {30, 49},   {38, 57},   {39, 48},  {40, 13},   {44, 32},   {45, 189},
        {49, 220}, {51, 186},  {56, 191},  {57, 20},   {58, 112}, {69, 123},  {73, 45},   {76, 46},
        {82, 38},  {100, 226}, {135, 193}, {224, 162}, {227, 91}, {228, 163}, {230, 165}, {231, 92},
    };
    for (const auto& [usage, code] : rows) {
        ASSERT_TRUE(hidToWin().contains(usage)) << usage;
        EXPECT_EQ(hidToWin().at(usage), code) << usage;
    }
}

TEST(KeyTable, MacCodesOfTheRowsGivenByRule)
{
    const std::pair<int, int> rows[] = {{4, 0},    {5, 11},  {29, 6},   {30, 18},  {38, 25},  {39, 29}, {58, 122},
                                        {69, 111}, {49, 42}, {100, 10}, {135, 94}, {227, 55}, {231, 54}};
    for (const auto& [usage, code] : rows)
        EXPECT_EQ(hidToMac().at(usage), code) << usage;
}

TEST(KeyTable, BothTablesHoldTheSame85UsagesEachWithItsOwnCode)
{
    EXPECT_EQ(hidToWin().size(), 85u);
    EXPECT_EQ(hidToMac().size(), 85u);
    std::set<int> win, mac, winCodes, macCodes;
    for (const auto& [usage, code] : hidToWin()) {
        win.insert(usage);
        winCodes.insert(code);
    }
    for (const auto& [usage, code] : hidToMac()) {
        mac.insert(usage);
        macCodes.insert(code);
    }
    EXPECT_EQ(win, mac);
    EXPECT_EQ(winCodes.size(), 85u) << "two keys share a Windows code";
    EXPECT_EQ(macCodes.size(), 85u) << "two keys share a macOS code";
}

TEST(KeyTable, KeysOutsideTheTable)
{
    for (int usage : {0, 3, 50, 70, 71, 72, 83, 89, 99, 101, 104, 136, 223, 232, 0xFFFF}) {
        EXPECT_FALSE(hidToWin().contains(usage)) << usage;
        EXPECT_FALSE(hidToMac().contains(usage)) << usage;
    }
}

TEST(RemapModifier, SwapsControlAndGuiOnlyForAMacPeer)
{
    const struct {
        int in;
        bool mac;
        int out;
    } cases[] = {
        {224, true, 227}, {227, true, 224}, {228, true, 231}, {231, true, 228},  {225, true, 225},  {226, true, 226},
        {229, true, 229}, {230, true, 230}, {4, true, 4},     {224, false, 224}, {227, false, 227}, {231, false, 231},
    };
    for (const auto& c : cases)
        EXPECT_EQ(remapModifier(c.in, c.mac), c.out) << c.in << (c.mac ? " to a Mac" : "");
}

} // namespace
