// Draws the program's icon and writes it as a Windows .ico with 16 to 256 px images.
// Runs at build time on the build machine:  make_icon <output.ico>
//
// The picture: a blue rounded square with a white screen on a stand and a mouse pointer on it.
// Each pixel is the average of 4 x 4 samples, so edges stay smooth at every size.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

struct Rgba {
    double r, g, b, a;
};

// Inside a rounded rectangle (unit coordinates, y down).
bool InRoundedRect(double x, double y, double left, double top, double right, double bottom, double radius)
{
    if (x < left || x > right || y < top || y > bottom)
        return false;
    double cx = std::clamp(x, left + radius, right - radius);
    double cy = std::clamp(y, top + radius, bottom - radius);
    return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= radius * radius;
}

// Even-odd rule: inside when a ray to the right crosses the outline an odd number of times.
template <size_t N>
bool InPolygon(double x, double y, const double (&points)[N][2])
{
    bool inside = false;
    for (size_t i = 0, j = N - 1; i < N; j = i++) {
        double xi = points[i][0], yi = points[i][1], xj = points[j][0], yj = points[j][1];
        if ((yi > y) != (yj > y) && x < (xj - xi) * (y - yi) / (yj - yi) + xi)
            inside = !inside;
    }
    return inside;
}

Rgba Sample(double x, double y)
{
    const Rgba clear{0, 0, 0, 0};
    if (!InRoundedRect(x, y, 0.04, 0.04, 0.96, 0.96, 0.22))
        return clear;
    const Rgba white{1, 1, 1, 1};
    // the screen's frame, its stand and foot
    bool frame =
        InRoundedRect(x, y, 0.18, 0.24, 0.82, 0.66, 0.06) && !InRoundedRect(x, y, 0.25, 0.31, 0.75, 0.59, 0.02);
    bool stand = InRoundedRect(x, y, 0.45, 0.65, 0.55, 0.75, 0.0) || InRoundedRect(x, y, 0.33, 0.73, 0.67, 0.79, 0.03);
    // a mouse pointer on the screen: the other person's hand
    static const double pointer[7][2] = {{0.42, 0.34},  {0.42, 0.57},  {0.475, 0.52}, {0.515, 0.60},
                                         {0.55, 0.585}, {0.51, 0.505}, {0.585, 0.505}};
    if (frame || stand || InPolygon(x, y, pointer))
        return white;
    // top to bottom: a lighter blue to a deeper one
    double t = (y - 0.04) / 0.92;
    return {0.24 + (0.12 - 0.24) * t, 0.55 + (0.31 - 0.55) * t, 0.99 + (0.75 - 0.99) * t, 1};
}

// BGRA rows, bottom-up, as a .ico image stores them.
std::vector<uint8_t> Render(int size)
{
    constexpr int Samples = 4;
    std::vector<uint8_t> pixels(static_cast<size_t>(size) * size * 4);
    for (int row = 0; row < size; ++row) {
        for (int column = 0; column < size; ++column) {
            double r = 0, g = 0, b = 0, a = 0;
            for (int sy = 0; sy < Samples; ++sy) {
                for (int sx = 0; sx < Samples; ++sx) {
                    Rgba s = Sample((column + (sx + 0.5) / Samples) / size, (row + (sy + 0.5) / Samples) / size);
                    r += s.r * s.a;
                    g += s.g * s.a;
                    b += s.b * s.a;
                    a += s.a;
                }
            }
            uint8_t* out = &pixels[(static_cast<size_t>(size - 1 - row) * size + column) * 4];
            double n = Samples * Samples;
            // straight (not premultiplied) colour, as icons carry it
            double alpha = a / n;
            auto channel = [&](double premultiplied) {
                return static_cast<uint8_t>(std::lround(alpha > 0 ? premultiplied / a * 255.0 : 0.0));
            };
            out[0] = channel(b);
            out[1] = channel(g);
            out[2] = channel(r);
            out[3] = static_cast<uint8_t>(std::lround(alpha * 255.0));
        }
    }
    return pixels;
}

void Put16(std::vector<uint8_t>& out, uint32_t value)
{
    out.push_back(value & 0xFF);
    out.push_back((value >> 8) & 0xFF);
}

void Put32(std::vector<uint8_t>& out, uint32_t value)
{
    Put16(out, value & 0xFFFF);
    Put16(out, value >> 16);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_icon <output.ico>\n");
        return 2;
    }
    const int sizes[] = {16, 24, 32, 48, 64, 128, 256};
    constexpr int Count = sizeof(sizes) / sizeof(sizes[0]);

    std::vector<std::vector<uint8_t>> images;
    for (int size : sizes) {
        std::vector<uint8_t> image;
        uint32_t maskRow = ((size + 31) / 32) * 4;
        uint32_t pixelBytes = static_cast<uint32_t>(size) * size * 4;
        // BITMAPINFOHEADER; the height counts the colour image and its mask
        Put32(image, 40);
        Put32(image, size);
        Put32(image, size * 2);
        Put16(image, 1);
        Put16(image, 32);
        Put32(image, 0);
        Put32(image, pixelBytes + maskRow * size);
        for (int i = 0; i < 4; ++i)
            Put32(image, 0);
        std::vector<uint8_t> pixels = Render(size);
        image.insert(image.end(), pixels.begin(), pixels.end());
        image.insert(image.end(), maskRow * size, 0); // the alpha channel decides; the mask is all "draw"
        images.push_back(std::move(image));
    }

    std::vector<uint8_t> file;
    Put16(file, 0);
    Put16(file, 1); // icon
    Put16(file, Count);
    uint32_t offset = 6 + 16 * Count;
    for (int i = 0; i < Count; ++i) {
        file.push_back(sizes[i] >= 256 ? 0 : sizes[i]);
        file.push_back(sizes[i] >= 256 ? 0 : sizes[i]);
        file.push_back(0);
        file.push_back(0);
        Put16(file, 1);
        Put16(file, 32);
        Put32(file, static_cast<uint32_t>(images[i].size()));
        Put32(file, offset);
        offset += static_cast<uint32_t>(images[i].size());
    }
    for (const auto& image : images)
        file.insert(file.end(), image.begin(), image.end());

    FILE* out = std::fopen(argv[1], "wb");
    if (out == nullptr) {
        std::perror(argv[1]);
        return 1;
    }
    bool written = std::fwrite(file.data(), 1, file.size(), out) == file.size();
    written = std::fclose(out) == 0 && written;
    return written ? 0 : 1;
}
