// Capture of one screen area that follows what changes on the X server: XDamage says which
// rectangles changed and XShm copies only those into a BGRx shadow of the area. Pictures handed out
// are I420 buffers that are used again and again: each is told which picture it held last, and only
// what changed since then is converted into it (libyuv). The pointer is drawn onto each picture, so
// it moves while the screen itself is still.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace nevlor::rtc::internal {

struct Rect {
    int x = 0, y = 0, width = 0, height = 0;
    bool empty() const { return width <= 0 || height <= 0; }
    friend bool operator==(const Rect&, const Rect&) = default;
};

// Where an I420 picture goes: three planes with their strides.
struct I420Planes {
    std::uint8_t* y = nullptr;
    int strideY = 0;
    std::uint8_t* u = nullptr;
    int strideU = 0;
    std::uint8_t* v = nullptr;
    int strideV = 0;
};

class ScreenChanges {
public:
    // Opens its own connection to the display and follows the area (screen coordinates; even
    // width and height). Null with a reason when the display or one of its extensions is missing.
    static std::unique_ptr<ScreenChanges> open(const std::string& displayName, Rect area, std::string* error);
    ~ScreenChanges();
    ScreenChanges(const ScreenChanges&) = delete;
    ScreenChanges& operator=(const ScreenChanges&) = delete;

    int width() const;
    int height() const;

    // The file descriptor of the X connection: readable when events wait.
    int connectionFd() const;

    // Reads the events that arrived: damage is collected (area coordinates, even edges) and a new
    // pointer shape noted. Also asks where the pointer is when `pointer` is true. True when the
    // picture handed out next would differ from the last one.
    bool collect(bool pointer);
    bool changed() const;
    // True when the only change is where the pointer is.
    bool onlyThePointerMoved() const;

    // Copies the changed rectangles from the X server (the first call copies the whole area).
    // Returns the rectangles copied.
    std::vector<Rect> update();

    // Draws the current picture with the pointer on it into `out`, which holds the picture numbered
    // `held` (an earlier return value; 0 when its content is unknown). Only what differs between the
    // two is converted; a picture too old to know that is converted whole. Returns this picture's
    // number.
    std::uint64_t compose(const I420Planes& out, std::uint64_t held = 0);

private:
    struct X;
    explicit ScreenChanges(std::unique_ptr<X> x);
    std::unique_ptr<X> _x;
};

// Damage rectangles, clipped to the area and widened to even edges (4:2:0 chroma covers 2x2
// pixels); many small ones become their bounding box, which costs one copy instead of dozens.
std::vector<Rect> alignDamage(const std::vector<Rect>& damage, int width, int height, std::size_t maxRects = 16);

} // namespace nevlor::rtc::internal
