// How closely a picture the helper shows matches the shared screen: the PSNR of their luma, leaving out
// the clock strip's rows and a box around the pointer (drawn into the shared picture, not on the screen
// the bench reads back). Meaningful where the screen stands still apart from the strip (the still and
// strip scenes); with motion the two pictures are of different moments.
#pragma once

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "strip.h"

namespace nevlor::bench {

struct Picture {
    int width = 0, height = 0;
    std::vector<std::uint8_t> pixels; // B, G, R, x rows without padding
    int pointerX = -1, pointerY = -1; // where the pointer stood, when read from a screen
};

// The whole screen of `display` (and where its pointer stands); empty when it cannot be read.
inline Picture grabScreen(const std::string& display)
{
    Picture picture;
    Display* x = XOpenDisplay(display.c_str());
    if (!x)
        return picture;
    const Window root = DefaultRootWindow(x);
    XWindowAttributes attributes{};
    XGetWindowAttributes(x, root, &attributes);
    if (XImage* image =
            XGetImage(x, root, 0, 0, unsigned(attributes.width), unsigned(attributes.height), AllPlanes, ZPixmap)) {
        if (image->bits_per_pixel == 32) {
            picture.width = attributes.width;
            picture.height = attributes.height;
            picture.pixels.resize(size_t(picture.width) * size_t(picture.height) * 4);
            for (int y = 0; y < picture.height; ++y)
                std::copy_n(image->data + y * image->bytes_per_line, picture.width * 4,
                            picture.pixels.begin() + std::ptrdiff_t(y) * picture.width * 4);
        }
        XDestroyImage(image);
    }
    Window rootReturn = 0, child = 0;
    int winX = 0, winY = 0;
    unsigned mask = 0;
    XQueryPointer(x, root, &rootReturn, &child, &picture.pointerX, &picture.pointerY, &winX, &winY, &mask);
    XCloseDisplay(x);
    return picture;
}

// PSNR in dB of the luma of `shown` against `source`; none when the sizes differ. Identical pictures
// give infinity.
inline std::optional<double> lumaPsnr(const Picture& source, const Picture& shown)
{
    if (source.width != shown.width || source.height != shown.height || source.pixels.empty())
        return std::nullopt;
    const auto luma = [](const std::uint8_t* p) { return 0.114 * p[0] + 0.587 * p[1] + 0.299 * p[2]; };
    double squared = 0;
    std::size_t counted = 0;
    const int skipRows = stripY + stripBlock + 8, box = 48;
    for (int y = skipRows; y < source.height; ++y)
        for (int x = 0; x < source.width; ++x) {
            if (std::abs(x - source.pointerX) < box && std::abs(y - source.pointerY) < box)
                continue;
            const std::size_t at = (std::size_t(y) * std::size_t(source.width) + std::size_t(x)) * 4;
            const double d = luma(&source.pixels[at]) - luma(&shown.pixels[at]);
            squared += d * d;
            ++counted;
        }
    if (!counted)
        return std::nullopt;
    const double mse = squared / double(counted);
    return mse > 0 ? 10 * std::log10(255.0 * 255.0 / mse) : INFINITY;
}

} // namespace nevlor::bench
