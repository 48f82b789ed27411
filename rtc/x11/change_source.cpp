#include "rtc/x11/change_source.h"

#include <gst/base/gstpushsrc.h>
#include <gst/video/video.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>
#include <mutex>

namespace nevlor::rtc::internal {
namespace {

using Clock = std::chrono::steady_clock;

// How often the pointer's position is asked for while nothing else happens.
constexpr auto kPointerPoll = std::chrono::milliseconds(16);
// The most frames a second for a pointer that moves over a still screen: each frame costs the encoder
// nearly as much as a changed screen (x264 looks at every block of it), and 30 positions a second
// already move smoothly.
constexpr double kPointerFrameRate = 30;

struct State {
    ChangeSourceSettings settings;
    std::atomic<double> maxFrameRate{60};
    std::atomic<bool> flushing{false};
    std::atomic<bool> keyframeAsked{false};
    // What the encoder made of the frames (when one is followed): how many, and the last one's size.
    std::atomic<bool> encoderFollowed{false};
    std::atomic<bool> encoderIsVp8{false};
    std::atomic<guint64> encoded{0};
    std::atomic<std::size_t> lastEncodedBytes{0};
    // Keyframe requests: when the last one went to the encoder, and one held back since.
    std::atomic<std::int64_t> lastKeyframeUs{0};
    std::atomic<bool> keyframeDeferred{false};
    int wake = -1; // eventfd: unlock, keyframe requests and encoded frames end a wait
    GstVideoInfo info;
    std::unique_ptr<ScreenChanges> screen; // streaming thread only, between start and stop
    // The pictures handed out come back here once downstream is done with them; each remembers which
    // picture it holds (its number from ScreenChanges::compose), so only what changed since is drawn again.
    GstBufferPool* pool = nullptr;
    Clock::time_point lastPush{};
    Clock::time_point lastChange{};
    bool pushedOnce = false;
    // After a change, refreshes of the unchanged picture let the encoder sharpen what its rate
    // ceiling made it blur, until a few in a row encode to next to nothing (converged).
    bool converged = false;
    int smallRefreshes = 0;
    bool lastWasRefresh = false;
    bool lastNoted = false;
    guint64 encodedAtLastPush = 0;

    void poke()
    {
        const std::uint64_t one = 1;
        [[maybe_unused]] auto written = ::write(wake, &one, sizeof one);
    }
    void drain()
    {
        std::uint64_t count = 0;
        [[maybe_unused]] auto read = ::read(wake, &count, sizeof count);
    }
    // Notes what the encoder made of the last frame pushed, once it has made it.
    void noteEncoded()
    {
        if (!lastWasRefresh || converged || lastNoted || !encoderFollowed || encoded.load() <= encodedAtLastPush)
            return;
        lastNoted = true;
        const Rect& area = settings.area;
        const bool small = lastEncodedBytes.load() <= convergedFrameBytes(area.width, area.height, encoderIsVp8);
        smallRefreshes = small ? smallRefreshes + 1 : 0;
        converged = smallRefreshes >= kSmallRefreshesToConverge;
    }
    // When a still screen gets its next refresh: while converging, one per frame interval (once the
    // encoder has finished the last; each costs at most the encoder's rate ceiling per frame), for a
    // few seconds at most; then rarely.
    Clock::time_point nextRefresh() const
    {
        const Clock::time_point sinceChange = lastChange + std::chrono::milliseconds(kConvergeForMs);
        if (!converged && lastPush < sinceChange) {
            if (encoderFollowed && lastWasRefresh && encoded.load() <= encodedAtLastPush)
                return lastPush + std::chrono::milliseconds(kRefreshStillMs); // woken when it is encoded
            const auto interval = std::chrono::duration_cast<Clock::duration>(
                std::chrono::duration<double>(1.0 / std::max(1.0, maxFrameRate.load())));
            return std::min(lastPush + interval, sinceChange);
        }
        return lastPush + std::chrono::milliseconds(kRefreshStillMs);
    }
};

} // namespace
} // namespace nevlor::rtc::internal

using nevlor::rtc::internal::State;

struct NevlorChangeSrc {
    GstPushSrc parent;
    State* state;
};
struct NevlorChangeSrcClass {
    GstPushSrcClass parent_class;
};

G_DEFINE_TYPE(NevlorChangeSrc, nevlor_change_src, GST_TYPE_PUSH_SRC)

namespace nevlor::rtc::internal {
namespace {

State& stateOf(gpointer object) { return *reinterpret_cast<NevlorChangeSrc*>(object)->state; }

// The number of the picture a pooled buffer holds, kept on the buffer itself: a buffer the pool makes
// anew has none and is drawn whole.
GQuark heldPictureQuark()
{
    static const GQuark quark = g_quark_from_static_string("nevlor-held-picture");
    return quark;
}

GstCaps* capsOf(const State& state)
{
    const Rect& area = state.settings.area;
    // Frames come when the screen changes, at most at the settings' rate, which the caps name. A
    // variable rate (0/1) would make x264 hold every frame back until the next one arrives, to learn
    // its duration: a whole frame interval of delay. libyuv converts with BT.601.
    const int fps = std::max(1, int(std::lround(state.settings.maxFrameRate)));
    return gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "I420", "width", G_TYPE_INT, area.width,
                               "height", G_TYPE_INT, area.height, "framerate", GST_TYPE_FRACTION, fps, 1,
                               "pixel-aspect-ratio", GST_TYPE_FRACTION, 1, 1, "colorimetry", G_TYPE_STRING, "bt601",
                               nullptr);
}

GstCaps* getCaps(GstBaseSrc* base, GstCaps* filter)
{
    GstCaps* caps = capsOf(stateOf(base));
    if (filter) {
        GstCaps* both = gst_caps_intersect_full(filter, caps, GST_CAPS_INTERSECT_FIRST);
        gst_caps_unref(caps);
        return both;
    }
    return caps;
}

gboolean start(GstBaseSrc* base)
{
    State& state = stateOf(base);
    std::string error;
    state.screen = ScreenChanges::open(state.settings.displayName, state.settings.area, &error);
    if (!state.screen) {
        GST_ELEMENT_ERROR(base, RESOURCE, OPEN_READ, ("%s", error.c_str()), (nullptr));
        return FALSE;
    }
    GstCaps* caps = capsOf(state);
    gst_video_info_from_caps(&state.info, caps);
    // A few buffers go round (one drawn, one queued, one in the encoder); more are made when
    // downstream holds on to them.
    state.pool = gst_buffer_pool_new();
    GstStructure* config = gst_buffer_pool_get_config(state.pool);
    gst_buffer_pool_config_set_params(config, caps, guint(state.info.size), 3, 0);
    gst_caps_unref(caps);
    if (!gst_buffer_pool_set_config(state.pool, config) || !gst_buffer_pool_set_active(state.pool, TRUE)) {
        GST_ELEMENT_ERROR(base, RESOURCE, NO_SPACE_LEFT, ("cannot set up the capture's buffers"), (nullptr));
        gst_clear_object(&state.pool);
        state.screen.reset();
        return FALSE;
    }
    state.pushedOnce = false;
    state.converged = false;
    state.smallRefreshes = 0;
    state.lastWasRefresh = false;
    return TRUE;
}

gboolean stop(GstBaseSrc* base)
{
    State& state = stateOf(base);
    if (state.pool) {
        gst_buffer_pool_set_active(state.pool, FALSE);
        gst_clear_object(&state.pool);
    }
    state.screen.reset();
    return TRUE;
}

gboolean unlock(GstBaseSrc* base)
{
    State& state = stateOf(base);
    state.flushing = true;
    state.poke();
    return TRUE;
}

gboolean unlockStop(GstBaseSrc* base)
{
    State& state = stateOf(base);
    state.flushing = false;
    state.drain();
    return TRUE;
}

gboolean event(GstBaseSrc* base, GstEvent* event)
{
    // A keyframe needs a frame to encode, even from a still screen.
    if (gst_video_event_is_force_key_unit(event)) {
        State& state = stateOf(base);
        state.keyframeAsked = true;
        state.poke();
    }
    return GST_BASE_SRC_CLASS(nevlor_change_src_parent_class)->event(base, event);
}

GstFlowReturn create(GstPushSrc* push, GstBuffer** out)
{
    State& state = stateOf(push);
    ScreenChanges& screen = *state.screen;
    Clock::time_point nextPoll = Clock::now();
    for (;;) {
        if (state.flushing)
            return GST_FLOW_FLUSHING;
        const Clock::time_point now = Clock::now();
        const bool poll = now >= nextPoll;
        if (poll)
            nextPoll = now + kPointerPoll;
        const bool changed = screen.collect(poll);
        state.noteEncoded();
        const std::int64_t deferredDueUs = state.lastKeyframeUs.load() + std::int64_t(kKeyframeGapMs) * 1000;
        const bool deferredDue = state.keyframeDeferred.load() && g_get_monotonic_time() >= deferredDueUs;
        const bool keyframe = state.keyframeAsked.load() || deferredDue;
        double frameRate = state.maxFrameRate.load();
        if (changed && !keyframe && screen.onlyThePointerMoved())
            frameRate = std::min(frameRate, kPointerFrameRate);
        const auto interval =
            std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / std::max(1.0, frameRate)));
        const Clock::time_point allowed = state.pushedOnce ? state.lastPush + interval : now;
        Clock::time_point due = nextPoll;
        if (state.keyframeDeferred.load() && !deferredDue)
            due = std::min(due, now + std::chrono::microseconds(deferredDueUs - g_get_monotonic_time()));
        if (changed || keyframe || !state.pushedOnce) {
            if (now >= allowed)
                break;
            due = std::min(due, allowed);
        } else if (now >= state.nextRefresh()) {
            break;
        } else {
            due = std::min(due, state.nextRefresh());
        }
        const int waitMs =
            int(std::chrono::ceil<std::chrono::milliseconds>(std::max(Clock::duration(0), due - now)).count());
        pollfd fds[2] = {{screen.connectionFd(), POLLIN, 0}, {state.wake, POLLIN, 0}};
        ::poll(fds, 2, waitMs);
        if (fds[1].revents & POLLIN) {
            state.drain();
            if (state.flushing)
                return GST_FLOW_FLUSHING;
        }
    }

    // The frame interval counts from when a capture begins, not from when it ends: otherwise every
    // capture's own cost would be added to the interval (22 instead of 30 frames a second at 1080p).
    const Clock::time_point taken = Clock::now();
    const bool changedPicture = screen.changed();
    // A keyframe is coded afresh at what the rate ceiling allows: the picture converges again after it.
    bool keyframe = state.keyframeAsked.exchange(false);
    if (state.keyframeDeferred.load() &&
        g_get_monotonic_time() >= state.lastKeyframeUs.load() + std::int64_t(kKeyframeGapMs) * 1000) {
        // The request held back is due: the encoder makes this frame a keyframe.
        state.keyframeDeferred = false;
        state.lastKeyframeUs = g_get_monotonic_time();
        keyframe = true;
        gst_pad_push_event(GST_BASE_SRC_PAD(push),
                           gst_video_event_new_downstream_force_key_unit(GST_CLOCK_TIME_NONE, GST_CLOCK_TIME_NONE,
                                                                         GST_CLOCK_TIME_NONE, TRUE, 0));
    }
    screen.update();
    GstBuffer* buffer = nullptr;
    const GstFlowReturn acquired = gst_buffer_pool_acquire_buffer(state.pool, &buffer, nullptr);
    if (acquired != GST_FLOW_OK)
        return acquired;
    GstMapInfo map;
    if (!gst_buffer_map(buffer, &map, GST_MAP_WRITE)) {
        gst_buffer_unref(buffer);
        return GST_FLOW_ERROR;
    }
    const GstVideoInfo& info = state.info;
    I420Planes planes{map.data + GST_VIDEO_INFO_PLANE_OFFSET(&info, 0), GST_VIDEO_INFO_PLANE_STRIDE(&info, 0),
                      map.data + GST_VIDEO_INFO_PLANE_OFFSET(&info, 1), GST_VIDEO_INFO_PLANE_STRIDE(&info, 1),
                      map.data + GST_VIDEO_INFO_PLANE_OFFSET(&info, 2), GST_VIDEO_INFO_PLANE_STRIDE(&info, 2)};
    auto* object = GST_MINI_OBJECT(buffer);
    const auto held =
        std::uint64_t(reinterpret_cast<std::uintptr_t>(gst_mini_object_get_qdata(object, heldPictureQuark())));
    const std::uint64_t number = screen.compose(planes, held);
    gst_mini_object_set_qdata(object, heldPictureQuark(), reinterpret_cast<gpointer>(std::uintptr_t(number)), nullptr);
    gst_buffer_unmap(buffer, &map);

    if (changedPicture || keyframe) {
        state.lastChange = taken;
        state.converged = false;
        state.smallRefreshes = 0;
    }
    state.lastWasRefresh = !changedPicture;
    state.lastNoted = false;
    state.encodedAtLastPush = state.encoded.load();
    state.lastPush = taken;
    state.pushedOnce = true;
    *out = buffer;
    return GST_FLOW_OK;
}

} // namespace
} // namespace nevlor::rtc::internal

static void nevlor_change_src_finalize(GObject* object)
{
    State* state = reinterpret_cast<NevlorChangeSrc*>(object)->state;
    if (state->wake >= 0)
        ::close(state->wake);
    delete state;
    G_OBJECT_CLASS(nevlor_change_src_parent_class)->finalize(object);
}

static void nevlor_change_src_class_init(NevlorChangeSrcClass* klass)
{
    namespace internal = nevlor::rtc::internal;
    G_OBJECT_CLASS(klass)->finalize = nevlor_change_src_finalize;
    GstElementClass* element = GST_ELEMENT_CLASS(klass);
    gst_element_class_set_static_metadata(element, "Screen changes source", "Source/Video",
                                          "Frames of an X screen area when it changes", "Nevlor");
    static GstStaticPadTemplate srcTemplate =
        GST_STATIC_PAD_TEMPLATE("src", GST_PAD_SRC, GST_PAD_ALWAYS, GST_STATIC_CAPS("video/x-raw,format=I420"));
    gst_element_class_add_static_pad_template(element, &srcTemplate);
    GstBaseSrcClass* base = GST_BASE_SRC_CLASS(klass);
    base->get_caps = internal::getCaps;
    base->start = internal::start;
    base->stop = internal::stop;
    base->unlock = internal::unlock;
    base->unlock_stop = internal::unlockStop;
    base->event = internal::event;
    GST_PUSH_SRC_CLASS(klass)->create = internal::create;
}

static void nevlor_change_src_init(NevlorChangeSrc* self)
{
    self->state = new State();
    self->state->wake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    gst_base_src_set_live(GST_BASE_SRC(self), TRUE);
    gst_base_src_set_format(GST_BASE_SRC(self), GST_FORMAT_TIME);
    gst_base_src_set_do_timestamp(GST_BASE_SRC(self), TRUE);
}

namespace nevlor::rtc::internal {

GstElement* makeChangeSource(const ChangeSourceSettings& settings)
{
    auto* element = GST_ELEMENT(g_object_new(nevlor_change_src_get_type(), nullptr));
    State& state = stateOf(element);
    state.settings = settings;
    state.maxFrameRate = settings.maxFrameRate;
    return element;
}

void setChangeSourceFrameRate(GstElement* source, double maxFrameRate)
{
    stateOf(source).maxFrameRate = maxFrameRate;
    stateOf(source).poke();
}

void followEncoder(GstElement* source, GstElement* encoder)
{
    GstPad* src = gst_element_get_static_pad(encoder, "src");
    if (!src)
        return;
    stateOf(source).encoderFollowed = true;
    GstElementFactory* factory = gst_element_get_factory(encoder);
    stateOf(source).encoderIsVp8 = factory && std::string(GST_OBJECT_NAME(factory)) == "vp8enc";
    gst_pad_add_probe(
        src, GstPadProbeType(GST_PAD_PROBE_TYPE_EVENT_UPSTREAM | GST_PAD_PROBE_TYPE_BUFFER),
        [](GstPad*, GstPadProbeInfo* info, gpointer data) {
            State& state = stateOf(data);
            if (GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_BUFFER) {
                state.lastEncodedBytes = gst_buffer_get_size(GST_PAD_PROBE_INFO_BUFFER(info));
                ++state.encoded;
                state.poke();
            } else if (gst_video_event_is_force_key_unit(GST_PAD_PROBE_INFO_EVENT(info))) {
                // A receiver whose picture is broken asks again with every packet it cannot use, and
                // each keyframe is large: on a narrow path each would be lost to the next, for ever.
                // Requests closer than the gap to the last keyframe are held back (one at most) and
                // made when the gap has passed; none is lost.
                const std::int64_t now = g_get_monotonic_time();
                if (now - state.lastKeyframeUs.load() < std::int64_t(kKeyframeGapMs) * 1000) {
                    state.keyframeDeferred = true;
                    state.poke();
                    return GST_PAD_PROBE_DROP;
                }
                state.lastKeyframeUs = now;
                state.keyframeAsked = true;
                state.poke();
            }
            return GST_PAD_PROBE_OK;
        },
        gst_object_ref(source), gst_object_unref);
    gst_object_unref(src);
}

} // namespace nevlor::rtc::internal
