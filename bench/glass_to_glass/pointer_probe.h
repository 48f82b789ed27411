// The pointer scene: the painter holds a plain grey screen and moves the pointer along one row, a step
// every 1/60 s, and the helper finds the pointer in its decoded frames by its left edge on that grey.
#pragma once

#include <cstdint>
#include <cstdlib>

namespace nevlor::bench {

constexpr std::uint32_t pointerBackground = 0x808080;
constexpr int pointerStepPixels = 2;

// The pointer's row: the middle of the screen.
inline int pointerRow(int height) { return height / 2; }

// The leftmost column, in a band of rows around the pointer's row, whose green is far from the grey
// background (the pointer's black outline or white body); -1 when there is none.
inline int findPointerLeft(const std::uint8_t* pixels, int stride, int width, int height)
{
    if (!pixels)
        return -1;
    const int row = pointerRow(height);
    const int top = row > 32 ? row - 32 : 0, bottom = row + 32 < height ? row + 32 : height;
    int left = -1;
    for (int y = top; y < bottom; ++y) {
        const std::uint8_t* line = pixels + y * stride;
        const int end = left < 0 ? width : left;
        for (int x = 0; x < end; ++x)
            if (std::abs(int(line[x * 4 + 1]) - 128) > 60) {
                left = x;
                break;
            }
    }
    return left;
}

} // namespace nevlor::bench
