#include "rtc/x11/screen_changes.h"

#include <libyuv/convert.h>
#include <libyuv/planar_functions.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <deque>
#include <mutex>
#include <optional>
#include <set>

// Xlib defines macros (Bool, Status, None) that clash with other headers: it comes last.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xdamage.h>
#include <X11/extensions/Xfixes.h>

namespace nevlor::rtc::internal {
namespace {

// How many of the last pictures handed out can be brought up to date by what changed since: more
// than a source keeps in flight (one being drawn, one queued, one in the encoder).
constexpr std::size_t kPicturesFollowed = 8;

// Xlib's default error handler ends the process. Errors on our own connections (a copy that no longer
// fits after the screen shrank) only fail that call; other connections keep the handler they had.
std::mutex errorMutex;
std::set<Display*> ownDisplays;
XErrorHandler previousHandler = nullptr;
bool handlerInstalled = false;

int onXError(Display* display, XErrorEvent* event)
{
    {
        std::lock_guard lock(errorMutex);
        if (ownDisplays.count(display))
            return 0;
    }
    return previousHandler ? previousHandler(display, event) : 0;
}

void adoptDisplay(Display* display)
{
    std::lock_guard lock(errorMutex);
    ownDisplays.insert(display);
    if (!handlerInstalled) {
        previousHandler = XSetErrorHandler(onXError);
        handlerInstalled = true;
    }
}

void releaseDisplay(Display* display)
{
    std::lock_guard lock(errorMutex);
    ownDisplays.erase(display);
}

Rect intersect(Rect a, Rect b)
{
    const int x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
    const int x1 = std::min(a.x + a.width, b.x + b.width), y1 = std::min(a.y + a.height, b.y + b.height);
    return {x0, y0, std::max(0, x1 - x0), std::max(0, y1 - y0)};
}

Rect evenEdges(Rect r, int width, int height)
{
    const int x0 = r.x & ~1, y0 = r.y & ~1;
    const int x1 = std::min(width, (r.x + r.width + 1) & ~1), y1 = std::min(height, (r.y + r.height + 1) & ~1);
    return {x0, y0, x1 - x0, y1 - y0};
}

} // namespace

std::vector<Rect> alignDamage(const std::vector<Rect>& damage, int width, int height, std::size_t maxRects)
{
    std::vector<Rect> rects;
    for (const Rect& r : damage) {
        const Rect clipped = intersect(r, {0, 0, width, height});
        if (!clipped.empty())
            rects.push_back(evenEdges(clipped, width, height));
    }
    if (rects.size() <= maxRects)
        return rects;
    Rect box = rects.front();
    for (const Rect& r : rects) {
        const int x1 = std::max(box.x + box.width, r.x + r.width), y1 = std::max(box.y + box.height, r.y + r.height);
        box.x = std::min(box.x, r.x);
        box.y = std::min(box.y, r.y);
        box.width = x1 - box.x;
        box.height = y1 - box.y;
    }
    return {box};
}

struct ScreenChanges::X {
    Display* display = nullptr;
    Window root = 0;
    Visual* visual = nullptr;
    int depth = 0;
    Rect area;
    int damageEvent = 0;
    int fixesEvent = 0;
    int inputOpcode = -1; // XInput 2's, when the server has it: raw motion says the pointer moved
    Damage damage = 0;
    XserverRegion region = 0;
    XShmSegmentInfo shm{};
    bool shmAttached = false;

    // The area as the X server last showed it, BGRx: the first half of the shared memory, so that a
    // band of whole rows is copied by the X server straight into place; the second half takes narrow
    // rectangles, which are then copied into place.
    std::uint32_t* shadow = nullptr;
    std::uint8_t* scratch = nullptr;
    bool first = true;
    std::vector<Rect> pending;

    // The last pictures handed out, newest last: what was copied into the shadow just before each
    // was drawn, and where the pointer was drawn on it. A picture still listed here is brought up to
    // date by converting what changed since (and where its pointer was); an older one whole.
    struct Drawn {
        std::uint64_t number = 0;
        std::vector<Rect> copiedBefore;
        Rect pointer;
    };
    std::deque<Drawn> drawn;
    std::vector<Rect> copiedSinceDrawn;
    std::uint64_t lastNumber = 0;

    // The pointer: its shape (premultiplied ARGB), hot spot and position on the screen.
    std::vector<std::uint32_t> cursor;
    int cursorWidth = 0, cursorHeight = 0, hotX = 0, hotY = 0;
    int pointerX = -1, pointerY = -1;
    bool pointerOnScreen = false;
    int shownX = -1, shownY = -1;
    bool cursorChanged = true;
    // A pointing device moved since the pointer's position was last asked for.
    bool motionPending = false;

    void queryPointer()
    {
        Window rootReturn = 0, child = 0;
        int rootX = 0, rootY = 0, winX = 0, winY = 0;
        unsigned mask = 0;
        pointerOnScreen = XQueryPointer(display, root, &rootReturn, &child, &rootX, &rootY, &winX, &winY, &mask);
        if (pointerOnScreen) {
            pointerX = rootX;
            pointerY = rootY;
        }
        motionPending = false;
    }

    ~X()
    {
        if (!display)
            return;
        if (shmAttached)
            XShmDetach(display, &shm);
        if (damage)
            XDamageDestroy(display, damage);
        if (region)
            XFixesDestroyRegion(display, region);
        XSync(display, False);
        releaseDisplay(display);
        XCloseDisplay(display);
        if (shm.shmaddr && shm.shmaddr != reinterpret_cast<char*>(-1))
            shmdt(shm.shmaddr);
    }

    void readCursor()
    {
        XFixesCursorImage* image = XFixesGetCursorImage(display);
        if (!image)
            return;
        cursorWidth = image->width;
        cursorHeight = image->height;
        hotX = image->xhot;
        hotY = image->yhot;
        cursor.resize(std::size_t(cursorWidth) * cursorHeight);
        // Xlib hands each 32-bit pixel in an unsigned long.
        for (std::size_t i = 0; i < cursor.size(); ++i)
            cursor[i] = std::uint32_t(image->pixels[i]);
        XFree(image);
        cursorChanged = true;
    }

    bool copy(Rect r)
    {
        const int w = area.width;
        // A wide rectangle comes as the band of whole rows it spans, written by the X server into the
        // shadow itself; a narrow one alone, into the scratch half, then into place.
        const bool band = r.width * 2 >= w;
        auto* at = reinterpret_cast<std::uint8_t*>(shadow + std::size_t(r.y) * w + r.x);
        char* data = band ? reinterpret_cast<char*>(shadow + std::size_t(r.y) * w) : reinterpret_cast<char*>(scratch);
        XImage* image = XShmCreateImage(display, visual, unsigned(depth), ZPixmap, data, &shm,
                                        unsigned(band ? w : r.width), unsigned(r.height));
        if (!image)
            return false;
        const bool ok = band ? XShmGetImage(display, root, image, area.x, area.y + r.y, AllPlanes)
                             : XShmGetImage(display, root, image, area.x + r.x, area.y + r.y, AllPlanes);
        if (ok && !band)
            libyuv::ARGBCopy(reinterpret_cast<const std::uint8_t*>(image->data), image->bytes_per_line, at, w * 4,
                             r.width, r.height);
        image->data = nullptr; // the segment is ours, not the image's
        XDestroyImage(image);
        return ok;
    }

    // Converts one rectangle (even edges) of the shadow into a picture.
    void convert(Rect r, const I420Planes& out) const
    {
        const int w = area.width;
        libyuv::ARGBToI420(reinterpret_cast<const std::uint8_t*>(shadow + std::size_t(r.y) * w + r.x), w * 4,
                           out.y + std::size_t(r.y) * out.strideY + r.x, out.strideY,
                           out.u + std::size_t(r.y / 2) * out.strideU + r.x / 2, out.strideU,
                           out.v + std::size_t(r.y / 2) * out.strideV + r.x / 2, out.strideV, r.width, r.height);
    }

    // What a picture that holds picture `held` lacks: what was copied after it was drawn, and where its
    // pointer was. Null when `held` is too old (or unknown) to say: then everything.
    std::optional<std::vector<Rect>> staleSince(std::uint64_t held) const
    {
        const auto at = std::find_if(drawn.begin(), drawn.end(), [&](const Drawn& d) { return d.number == held; });
        if (held == 0 || at == drawn.end())
            return std::nullopt;
        std::vector<Rect> stale;
        auto add = [&](const std::vector<Rect>& rects) {
            for (const Rect& r : rects)
                if (std::find(stale.begin(), stale.end(), r) == stale.end()) // a strip changes in the same place
                    stale.push_back(r);
        };
        if (!at->pointer.empty())
            stale.push_back(at->pointer);
        for (auto later = std::next(at); later != drawn.end(); ++later)
            add(later->copiedBefore);
        add(copiedSinceDrawn);
        return stale;
    }
};

std::unique_ptr<ScreenChanges> ScreenChanges::open(const std::string& displayName, Rect area, std::string* error)
{
    auto fail = [&](const char* why) {
        if (error)
            *error = why;
        return std::unique_ptr<ScreenChanges>();
    };
    if (area.empty() || (area.width & 1) || (area.height & 1))
        return fail("the area needs an even, non-zero size");
    auto x = std::make_unique<X>();
    x->display = XOpenDisplay(displayName.empty() ? nullptr : displayName.c_str());
    if (!x->display)
        return fail("cannot open the X display");
    adoptDisplay(x->display);
    Display* d = x->display;
    x->root = DefaultRootWindow(d);
    const int screen = DefaultScreen(d);
    if (area.x < 0 || area.y < 0 || area.x + area.width > DisplayWidth(d, screen) ||
        area.y + area.height > DisplayHeight(d, screen))
        return fail("the area is not on the screen");
    x->area = area;
    x->visual = DefaultVisual(d, screen);
    x->depth = DefaultDepth(d, screen);
    if (x->visual->red_mask != 0xff0000 || x->visual->green_mask != 0xff00 || x->visual->blue_mask != 0xff ||
        x->depth < 24)
        return fail("the screen's pixel format is not 24-bit BGRx");
    int damageError = 0, fixesError = 0;
    if (!XDamageQueryExtension(d, &x->damageEvent, &damageError))
        return fail("the X server has no DAMAGE extension");
    if (!XFixesQueryExtension(d, &x->fixesEvent, &fixesError))
        return fail("the X server has no XFIXES extension");
    if (!XShmQueryExtension(d))
        return fail("the X server has no MIT-SHM extension");

    const std::size_t bytes = std::size_t(area.width) * area.height * 4;
    x->shm.shmid = shmget(IPC_PRIVATE, 2 * bytes, IPC_CREAT | 0600);
    if (x->shm.shmid < 0)
        return fail("cannot create shared memory for the capture");
    x->shm.shmaddr = static_cast<char*>(shmat(x->shm.shmid, nullptr, 0));
    if (x->shm.shmaddr == reinterpret_cast<char*>(-1)) {
        shmctl(x->shm.shmid, IPC_RMID, nullptr);
        return fail("cannot map shared memory for the capture");
    }
    x->shm.readOnly = False;
    const bool attached = XShmAttach(d, &x->shm);
    XSync(d, False);
    // Marked for removal once both sides hold it: it goes away when both have detached, even after a crash.
    shmctl(x->shm.shmid, IPC_RMID, nullptr);
    if (!attached)
        return fail("the X server cannot attach the shared memory");
    x->shmAttached = true;

    x->damage = XDamageCreate(d, x->root, XDamageReportNonEmpty);
    x->region = XFixesCreateRegion(d, nullptr, 0);
    XFixesSelectCursorInput(d, x->root, XFixesDisplayCursorNotifyMask);
    // Raw motion of every pointing device (mouse, touchpad, the input injected from the helper): a moved
    // pointer is drawn at once rather than at the next poll of its position. A pointer moved by a program
    // (a warp) raises no such event; the poll still finds it.
    int inputEvent = 0, inputError = 0, major = 2, minor = 0;
    if (XQueryExtension(d, "XInputExtension", &x->inputOpcode, &inputEvent, &inputError) &&
        XIQueryVersion(d, &major, &minor) == Success) {
        unsigned char bits[XIMaskLen(XI_RawMotion)] = {};
        XISetMask(bits, XI_RawMotion);
        XIEventMask mask{XIAllMasterDevices, int(sizeof bits), bits};
        XISelectEvents(d, x->root, &mask, 1);
    } else {
        x->inputOpcode = -1;
    }
    x->shadow = reinterpret_cast<std::uint32_t*>(x->shm.shmaddr);
    x->scratch = reinterpret_cast<std::uint8_t*>(x->shm.shmaddr) + bytes;
    std::fill(x->shadow, x->shadow + std::size_t(area.width) * area.height, 0u);
    x->readCursor();
    XSync(d, False);
    return std::unique_ptr<ScreenChanges>(new ScreenChanges(std::move(x)));
}

ScreenChanges::ScreenChanges(std::unique_ptr<X> x)
    : _x(std::move(x))
{}
ScreenChanges::~ScreenChanges() = default;

int ScreenChanges::width() const { return _x->area.width; }
int ScreenChanges::height() const { return _x->area.height; }
int ScreenChanges::connectionFd() const { return ConnectionNumber(_x->display); }

bool ScreenChanges::collect(bool pointer)
{
    X& x = *_x;
    bool damaged = false;
    while (XPending(x.display)) {
        XEvent event;
        XNextEvent(x.display, &event);
        if (event.type == x.damageEvent + XDamageNotify)
            damaged = true;
        else if (event.type == x.fixesEvent + XFixesCursorNotify)
            x.readCursor();
        else if (event.type == GenericEvent && event.xcookie.extension == x.inputOpcode)
            x.motionPending = true; // where it went is asked once, when the picture is drawn
    }
    if (damaged) {
        // Takes the whole accumulated damage at once; the next change raises a new event.
        XDamageSubtract(x.display, x.damage, 0, x.region);
        int count = 0;
        XRectangle* rects = XFixesFetchRegion(x.display, x.region, &count);
        for (int i = 0; rects && i < count; ++i)
            x.pending.push_back({rects[i].x - x.area.x, rects[i].y - x.area.y, rects[i].width, rects[i].height});
        if (rects)
            XFree(rects);
    }
    if (pointer)
        x.queryPointer();
    return changed();
}

bool ScreenChanges::changed() const
{
    const X& x = *_x;
    const bool pointerMoved = x.pointerOnScreen && (x.pointerX != x.shownX || x.pointerY != x.shownY);
    return x.first || !x.pending.empty() || pointerMoved || x.cursorChanged || x.motionPending;
}

bool ScreenChanges::onlyThePointerMoved() const
{
    const X& x = *_x;
    return changed() && !x.first && x.pending.empty() && !x.cursorChanged;
}

std::vector<Rect> ScreenChanges::update()
{
    X& x = *_x;
    if (x.motionPending)
        x.queryPointer();
    std::vector<Rect> rects;
    if (x.first) {
        // Damage from before the first copy is part of it.
        XDamageSubtract(x.display, x.damage, 0, 0);
        rects.push_back({0, 0, x.area.width, x.area.height});
    } else {
        rects = alignDamage(x.pending, x.area.width, x.area.height);
        // Most of the area changed (rectangles may overlap): one copy of the whole is cheaper.
        std::int64_t changed = 0;
        for (const Rect& r : rects)
            changed += std::int64_t(r.width) * r.height;
        if (rects.size() > 1 && changed * 2 >= std::int64_t(x.area.width) * x.area.height)
            rects = {{0, 0, x.area.width, x.area.height}};
    }
    x.pending.clear();
    std::vector<Rect> copied;
    for (const Rect& r : rects)
        if (x.copy(r))
            copied.push_back(r);
    x.first = false;
    x.copiedSinceDrawn.insert(x.copiedSinceDrawn.end(), copied.begin(), copied.end());
    return copied;
}

std::uint64_t ScreenChanges::compose(const I420Planes& out, std::uint64_t held)
{
    X& x = *_x;
    const int w = x.area.width, h = x.area.height;
    // Up to date from the shadow first: what changed since `held` was drawn, or everything. Many
    // rectangles, or most of the area, cost less as one.
    std::vector<Rect> stale = x.staleSince(held).value_or(std::vector<Rect>{{0, 0, w, h}});
    std::int64_t staleArea = 0;
    for (const Rect& r : stale)
        staleArea += std::int64_t(r.width) * r.height;
    if (staleArea * 2 >= std::int64_t(w) * h)
        stale = {{0, 0, w, h}};
    for (const Rect& r : alignDamage(stale, w, h))
        x.convert(r, out);

    X::Drawn entry{++x.lastNumber, std::move(x.copiedSinceDrawn), {}};
    x.copiedSinceDrawn.clear();
    x.shownX = x.pointerX;
    x.shownY = x.pointerY;
    x.cursorChanged = false;
    auto done = [&] {
        x.drawn.push_back(std::move(entry));
        if (x.drawn.size() > kPicturesFollowed)
            x.drawn.pop_front();
        return x.lastNumber;
    };
    if (!x.pointerOnScreen || x.cursor.empty())
        return done();
    // The pointer's box on the area, widened to even edges, blended over the shadow's pixels there.
    const Rect shape{x.pointerX - x.hotX - x.area.x, x.pointerY - x.hotY - x.area.y, x.cursorWidth, x.cursorHeight};
    const Rect visible = intersect(shape, {0, 0, w, h});
    if (visible.empty())
        return done();
    const Rect box = evenEdges(visible, w, h);
    entry.pointer = box;
    std::vector<std::uint32_t> patch(std::size_t(box.width) * box.height);
    auto* patchBytes = reinterpret_cast<std::uint8_t*>(patch.data());
    libyuv::ARGBCopy(reinterpret_cast<const std::uint8_t*>(x.shadow + std::size_t(box.y) * w + box.x), w * 4,
                     patchBytes, box.width * 4, box.width, box.height);
    const auto* shapeBytes = reinterpret_cast<const std::uint8_t*>(
        x.cursor.data() + std::size_t(visible.y - shape.y) * x.cursorWidth + (visible.x - shape.x));
    std::uint8_t* under = patchBytes + (std::size_t(visible.y - box.y) * box.width + (visible.x - box.x)) * 4;
    libyuv::ARGBBlend(shapeBytes, x.cursorWidth * 4, under, box.width * 4, under, box.width * 4, visible.width,
                      visible.height);
    libyuv::ARGBToI420(patchBytes, box.width * 4, out.y + std::size_t(box.y) * out.strideY + box.x, out.strideY,
                       out.u + std::size_t(box.y / 2) * out.strideU + box.x / 2, out.strideU,
                       out.v + std::size_t(box.y / 2) * out.strideV + box.x / 2, out.strideV, box.width, box.height);
    return done();
}

} // namespace nevlor::rtc::internal
