#include "key_table.h"

#include <array>
#include <utility>

namespace nevlor {

namespace {

using Row = std::pair<int, int>;

// Usages 39..57: digit 0, Enter, Escape, Backspace, Tab, Space, - = [ ] \ ; ' ` , . / and Caps Lock.
constexpr std::array<Row, 18> winSingles39to57{{
    {39, 0x30},
    {40, 0x0D},
    {41, 0x1B},
    {42, 0x08},
    {43, 0x09},
    {44, 0x20},
    {45, 0xBD},
    {46, 0xBB},
    {47, 0xDB},
    {48, 0xDD},
    {49, 0xDC},
    {51, 0xBA},
    {52, 0xDE},
    {53, 0xC0},
    {54, 0xBC},
    {55, 0xBE},
    {56, 0xBF},
    {57, 0x14},
}};

// Usages 73..231: the navigation block, the arrows, the ISO key beside left Shift, the Brazilian slash key
// and the eight modifiers.
constexpr std::array<Row, 20> winSingles73to231{{
    {73, 0x2D},  {74, 0x24},  {75, 0x21},  {76, 0x2E},  {77, 0x23},  {78, 0x22},  {79, 0x27},
    {80, 0x25},  {81, 0x28},  {82, 0x26},  {100, 0xE2}, {135, 0xC1}, {224, 0xA2}, {225, 0xA0},
    {226, 0xA4}, {227, 0x5B}, {228, 0xA3}, {229, 0xA1}, {230, 0xA5}, {231, 0x5C},
}};

constexpr std::array<Row, 85> macRows{{
    // letters A..Z
    {4, 0},
    {5, 11},
    {6, 8},
    {7, 2},
    {8, 14},
    {9, 3},
    {10, 5},
    {11, 4},
    {12, 34},
    {13, 38},
    {14, 40},
    {15, 37},
    {16, 46},
    {17, 45},
    {18, 31},
    {19, 35},
    {20, 12},
    {21, 15},
    {22, 1},
    {23, 17},
    {24, 32},
    {25, 9},
    {26, 13},
    {27, 7},
    {28, 16},
    {29, 6},
    // digits 1..9, 0
    {30, 18},
    {31, 19},
    {32, 20},
    {33, 21},
    {34, 23},
    {35, 22},
    {36, 26},
    {37, 28},
    {38, 25},
    {39, 29},
    // Enter .. Caps Lock
    {40, 36},
    {41, 53},
    {42, 51},
    {43, 48},
    {44, 49},
    {45, 27},
    {46, 24},
    {47, 33},
    {48, 30},
    {49, 42},
    {51, 41},
    {52, 39},
    {53, 50},
    {54, 43},
    {55, 47},
    {56, 44},
    {57, 57},
    // F1..F12
    {58, 122},
    {59, 120},
    {60, 99},
    {61, 118},
    {62, 96},
    {63, 97},
    {64, 98},
    {65, 100},
    {66, 101},
    {67, 109},
    {68, 103},
    {69, 111},
    // Insert .. Up arrow
    {73, 114},
    {74, 115},
    {75, 116},
    {76, 117},
    {77, 119},
    {78, 121},
    {79, 124},
    {80, 123},
    {81, 125},
    {82, 126},
    // ISO extra key, International 1, modifiers
    {100, 10},
    {135, 94},
    {224, 59},
    {225, 56},
    {226, 58},
    {227, 55},
    {228, 62},
    {229, 60},
    {230, 61},
    {231, 54},
}};

} // namespace

const std::map<int, int>& hidToWin()
{
    static const std::map<int, int> table = [] {
        std::map<int, int> t;
        for (int i = 0; i < 26; ++i)
            t.emplace(4 + i, 65 + i); // A..Z
        for (int i = 0; i < 9; ++i)
            t.emplace(30 + i, 49 + i); // 1..9
        t.insert(winSingles39to57.begin(), winSingles39to57.end());
        for (int i = 0; i < 12; ++i)
            t.emplace(58 + i, 112 + i); // F1..F12
        t.insert(winSingles73to231.begin(), winSingles73to231.end());
        return t;
    }();
    return table;
}

const std::map<int, int>& hidToMac()
{
    static const std::map<int, int> table(macRows.begin(), macRows.end());
    return table;
}

int remapModifier(int usage, bool peerMac)
{
    if (!peerMac)
        return usage;
    switch (usage) {
    case 224: return 227; // Left Control -> Left GUI
    case 227: return 224;
    case 228: return 231; // Right Control -> Right GUI
    case 231: return 228;
    default: return usage;
    }
}

} // namespace nevlor
