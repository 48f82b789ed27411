// The timestamp strip: a row of black and white blocks that the painter draws on the shared screen
// and the helper reads back from its decoded frames.
//
// 34 blocks of 16 x 16 pixels from (16, 16): two sync blocks (white, black), 24 bits of the steady
// clock in units of 100 microseconds (it wraps every 28 minutes), and an 8-bit sum of those three bytes.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>

namespace nevlor::bench {

constexpr int stripBlock = 16;
constexpr int stripX = 16;
constexpr int stripY = 16;
constexpr int stripBits = 34;
constexpr std::uint32_t stripWrap = 1u << 24; // in 100 us units

inline std::int64_t steadyUs()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

inline std::uint32_t stripTime(std::int64_t us) { return std::uint32_t(us / 100) & (stripWrap - 1); }

inline std::array<bool, stripBits> encodeStrip(std::uint32_t time)
{
    std::array<bool, stripBits> bits{};
    bits[0] = true;
    bits[1] = false;
    for (int i = 0; i < 24; ++i)
        bits[2 + i] = (time >> (23 - i)) & 1;
    const std::uint32_t sum = ((time >> 16) + (time >> 8) + time) & 0xff;
    for (int i = 0; i < 8; ++i)
        bits[26 + i] = (sum >> (7 - i)) & 1;
    return bits;
}

// Reads the strip from a frame of 32-bit pixels (B, G, R, x); none when it does not check out.
inline std::optional<std::uint32_t> decodeStrip(const std::uint8_t* pixels, int stride, int width, int height)
{
    if (!pixels || width < stripX + stripBits * stripBlock || height < stripY + stripBlock)
        return std::nullopt;
    std::array<bool, stripBits> bits{};
    for (int k = 0; k < stripBits; ++k) {
        // The average green of the block's 4 x 4 centre.
        int sum = 0;
        const int cx = stripX + k * stripBlock + stripBlock / 2 - 2, cy = stripY + stripBlock / 2 - 2;
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x)
                sum += pixels[(cy + y) * stride + (cx + x) * 4 + 1];
        bits[k] = sum / 16 > 128;
    }
    if (!bits[0] || bits[1])
        return std::nullopt;
    std::uint32_t time = 0, sum = 0;
    for (int i = 0; i < 24; ++i)
        time = (time << 1) | bits[2 + i];
    for (int i = 0; i < 8; ++i)
        sum = (sum << 1) | bits[26 + i];
    if ((((time >> 16) + (time >> 8) + time) & 0xff) != sum)
        return std::nullopt;
    return time;
}

// How long ago `painted` was, in microseconds.
inline std::int64_t stripAgeUs(std::uint32_t painted, std::int64_t nowUs)
{
    return std::int64_t((stripTime(nowUs) - painted) & (stripWrap - 1)) * 100;
}

} // namespace nevlor::bench
