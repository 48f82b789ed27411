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
#include <optional>
#include <utility>

#include "rtc/internal/codecs.h"

namespace nevlor::rtc::internal {
namespace {

using Clock = std::chrono::steady_clock;

// How often the pointer's position is asked for while nothing else happens.
constexpr auto kPointerPoll = std::chrono::milliseconds(16);

struct State {
    ChangeSourceSettings settings; // its area is read by caps queries on any thread: under areaMutex
    std::mutex areaMutex;
    std::optional<Rect> wantedArea;          // a move asked for and not yet made, under areaMutex
    std::shared_ptr<FrameSchedule> schedule; // which frame, when
    const EncoderEntry* encoder = nullptr;   // the codec table's entry of the encoder fed, once followed
    std::atomic<bool> flushing{false};
    int wake = -1; // eventfd: unlock, keyframe requests, encoded frames and a new frame rate end a wait
    GstVideoInfo info;
    std::unique_ptr<ScreenChanges> screen; // streaming thread only, between start and stop
    // The pictures handed out come back here once downstream is done with them; each remembers which
    // picture it holds (its number from ScreenChanges::compose), so only what changed since is drawn again.
    GstBufferPool* pool = nullptr;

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

GstCaps* capsOf(State& state)
{
    Rect area;
    {
        std::lock_guard lock(state.areaMutex);
        area = state.settings.area;
    }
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

// The pool of pictures of the current area's size, in place of any older one.
bool makePool(State& state)
{
    if (state.pool) {
        gst_buffer_pool_set_active(state.pool, FALSE);
        gst_clear_object(&state.pool);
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
        gst_clear_object(&state.pool);
        return false;
    }
    return true;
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
    if (!makePool(state)) {
        GST_ELEMENT_ERROR(base, RESOURCE, NO_SPACE_LEFT, ("cannot set up the capture's buffers"), (nullptr));
        state.screen.reset();
        return FALSE;
    }
    state.schedule->restart();
    return TRUE;
}

// Makes a move asked for: the new area's screen and pool, then caps of its size downstream. A
// failure leaves the source on its old area.
GstFlowReturn moveIfAsked(GstBaseSrc* base)
{
    State& state = stateOf(base);
    std::optional<Rect> wanted;
    Rect old;
    {
        std::lock_guard lock(state.areaMutex);
        wanted = std::exchange(state.wantedArea, std::nullopt);
        old = state.settings.area;
    }
    if (!wanted || *wanted == old)
        return GST_FLOW_OK;
    std::string error;
    auto screen = ScreenChanges::open(state.settings.displayName, *wanted, &error);
    if (!screen) {
        GST_ELEMENT_WARNING(base, RESOURCE, OPEN_READ, ("%s", error.c_str()), (nullptr));
        return GST_FLOW_OK;
    }
    state.screen = std::move(screen);
    {
        std::lock_guard lock(state.areaMutex);
        state.settings.area = *wanted;
    }
    if (!makePool(state)) {
        GST_ELEMENT_ERROR(base, RESOURCE, NO_SPACE_LEFT, ("cannot set up the capture's buffers"), (nullptr));
        return GST_FLOW_ERROR;
    }
    GstCaps* caps = capsOf(state);
    const gboolean set = gst_base_src_set_caps(base, caps);
    gst_caps_unref(caps);
    if (!set)
        return GST_FLOW_NOT_NEGOTIATED;
    state.schedule->resize(wanted->width, wanted->height);
    if (state.encoder)
        state.schedule->followEncoder(state.encoder->stillFrameBytes(wanted->width, wanted->height));
    state.schedule->restart(); // the first picture of the new area goes at once, whole
    return GST_FLOW_OK;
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
    if (gst_video_event_is_force_key_unit(event))
        stateOf(base).schedule->keyframeAsked();
    return GST_BASE_SRC_CLASS(nevlor_change_src_parent_class)->event(base, event);
}

GstFlowReturn create(GstPushSrc* push, GstBuffer** out)
{
    State& state = stateOf(push);
    FrameSchedule& schedule = *state.schedule;
    Clock::time_point nextPoll = Clock::now();
    for (;;) {
        if (state.flushing)
            return GST_FLOW_FLUSHING;
        if (const GstFlowReturn moved = moveIfAsked(GST_BASE_SRC(push)); moved != GST_FLOW_OK)
            return moved;
        const Clock::time_point now = Clock::now();
        const bool poll = now >= nextPoll;
        if (poll)
            nextPoll = now + kPointerPoll;
        ScreenChanges& screen = *state.screen;
        const bool changed = screen.collect(poll);
        const FrameSchedule::Next next = schedule.next(changed, changed && screen.onlyThePointerMoved());
        if (next.take)
            break;
        const Clock::time_point due = std::min(nextPoll, next.wakeAt);
        const int waitMs =
            int(std::chrono::ceil<std::chrono::milliseconds>(std::max(Clock::duration(0), due - Clock::now())).count());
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
    ScreenChanges& screen = *state.screen;
    const FrameSchedule::Frame frame = schedule.begin();
    const bool changedPicture = screen.changed();
    if (frame.askEncoder)
        gst_pad_push_event(GST_BASE_SRC_PAD(push),
                           gst_video_event_new_downstream_force_key_unit(GST_CLOCK_TIME_NONE, GST_CLOCK_TIME_NONE,
                                                                         GST_CLOCK_TIME_NONE, TRUE, 0));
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

    schedule.handedOn(frame, changedPicture);
    *out = buffer;
    return GST_FLOW_OK;
}

} // namespace
} // namespace nevlor::rtc::internal

static void nevlor_change_src_finalize(GObject* object)
{
    State* state = reinterpret_cast<NevlorChangeSrc*>(object)->state;
    if (state->schedule)
        state->schedule->setWake(nullptr); // it may outlive the element (the rate control holds it)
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
    state.schedule = settings.schedule ? settings.schedule
                                       : std::make_shared<FrameSchedule>(FrameSchedule::Settings{
                                             settings.area.width, settings.area.height, settings.maxFrameRate});
    state.settings.schedule.reset();
    state.schedule->setWake([&state] { state.poke(); });
    return element;
}

// An encoder the codec table does not know is bounded like H264's.
static const EncoderEntry* boundsOf(GstElement* encoder)
{
    const EncoderEntry* entry = encoderEntryOf(encoder);
    return entry ? entry : encoderEntry("x264enc");
}

void followEncoder(GstElement* source, GstElement* encoder)
{
    State& state = stateOf(source);
    state.encoder = boundsOf(encoder);
    followEncoder(state.schedule, encoder, state.settings.area.width, state.settings.area.height);
}

void followEncoder(const std::shared_ptr<FrameSchedule>& schedule, GstElement* encoder, int width, int height)
{
    GstPad* src = gst_element_get_static_pad(encoder, "src");
    if (!src)
        return;
    schedule->followEncoder(boundsOf(encoder)->stillFrameBytes(width, height));
    gst_pad_add_probe(
        src, GstPadProbeType(GST_PAD_PROBE_TYPE_EVENT_UPSTREAM | GST_PAD_PROBE_TYPE_BUFFER),
        [](GstPad*, GstPadProbeInfo* info, gpointer data) {
            FrameSchedule& schedule = **static_cast<std::shared_ptr<FrameSchedule>*>(data);
            if (GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_BUFFER)
                schedule.encoded(gst_buffer_get_size(GST_PAD_PROBE_INFO_BUFFER(info)));
            else if (gst_video_event_is_force_key_unit(GST_PAD_PROBE_INFO_EVENT(info)) && !schedule.keyframeRequested())
                return GST_PAD_PROBE_DROP; // held back: the schedule makes it when the gap has passed
            return GST_PAD_PROBE_OK;
        },
        new std::shared_ptr<FrameSchedule>(schedule),
        [](gpointer p) { delete static_cast<std::shared_ptr<FrameSchedule>*>(p); });
    gst_object_unref(src);
}

void setChangeSourceArea(GstElement* source, Rect area)
{
    State& state = stateOf(source);
    {
        std::lock_guard lock(state.areaMutex);
        state.wantedArea = area;
    }
    state.poke();
}

} // namespace nevlor::rtc::internal
