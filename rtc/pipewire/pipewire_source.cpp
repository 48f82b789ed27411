#include "rtc/pipewire/pipewire_source.h"

#include "rtc/internal/gst_util.h"

#include <gst/video/video.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <string>
#include <utility>

namespace nevlor::rtc::internal {

namespace {

constexpr char stateKey[] = "nevlor-pipewire-source";
// How often the watch looks at the stream's streaming task.
constexpr GstClockTime watchInterval = 500 * GST_MSECOND;

// What the bin, its probe and its watch share; each holds one reference.
struct State {
    State() { g_weak_ref_init(&source, nullptr); }
    ~State()
    {
        if (connection >= 0)
            ::close(connection);
        g_weak_ref_clear(&source);
    }

    GWeakRef source; // the pipewiresrc element
    std::shared_ptr<FrameSchedule> schedule;
    int connection = -1; // a copy of the PipeWire connection, to see it hang up

    // On the streaming thread only.
    GstBuffer* lastSeen = nullptr; // compared, never dereferenced: pipewiresrc holds it while it is the last
    bool started = false;
    bool pending = false; // a changed picture held back, to go when the schedule says
    int lookMs = 0;

    std::atomic<bool> stopped{false}; // the track was stopped: the stream's end is no failure
    std::atomic<int> pausedLooks{0};
    std::atomic<bool> told{false};
    GstClockID watch = nullptr; // ended with the bin: its callback holds a reference to this
};
using StateRef = std::shared_ptr<State>;

StateRef* stateOf(GstElement* bin) { return static_cast<StateRef*>(g_object_get_data(G_OBJECT(bin), stateKey)); }

// pipewiresrc sends its last frame again after this long without a new one (its keep-alive), which is
// how a held-back change or a refresh goes out when the schedule wants it.
void lookAgainIn(State& state, GstElement* source, FrameSchedule::Clock::time_point at)
{
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(at - FrameSchedule::Clock::now()).count();
    const int ms = int(std::clamp<std::int64_t>(wait, 1, kPipeWireLookMs));
    if (ms != state.lookMs) {
        state.lookMs = ms;
        g_object_set(source, "keepalive-time", ms, nullptr);
    }
}

// Each frame out of pipewiresrc, new or sent again, asks the schedule: go on now, or be dropped (a
// changed one then goes when it is due, sent again by pipewiresrc).
GstPadProbeReturn onFrame(GstPad* pad, GstPadProbeInfo* info, gpointer data)
{
    State& state = **static_cast<StateRef*>(data);
    FrameSchedule& schedule = *state.schedule;
    GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
    GstElement* source = GST_PAD_PARENT(pad);
    if (!state.started) {
        state.started = true;
        schedule.restart();
    }
    state.pending = state.pending || buffer != state.lastSeen;
    state.lastSeen = buffer;
    const FrameSchedule::Next next = schedule.next(state.pending, false);
    if (!next.take) {
        lookAgainIn(state, source, next.wakeAt);
        return GST_PAD_PROBE_DROP;
    }
    const FrameSchedule::Frame frame = schedule.begin();
    if (frame.askEncoder)
        gst_pad_push_event(pad, gst_video_event_new_downstream_force_key_unit(GST_CLOCK_TIME_NONE, GST_CLOCK_TIME_NONE,
                                                                              GST_CLOCK_TIME_NONE, TRUE, 0));
    schedule.handedOn(frame, state.pending);
    state.pending = false;
    const FrameSchedule::Next after = schedule.next(false, false);
    lookAgainIn(state, source, after.take ? FrameSchedule::Clock::now() : after.wakeAt);
    return GST_PAD_PROBE_OK;
}

// The stream's streaming task pauses when PipeWire stops delivering (the stream was disconnected or
// failed) and pipewiresrc posts nothing then; when PipeWire itself goes away, pipewiresrc may go on
// sending its last frame again. Either way the receiver would keep the last picture for ever. Two
// looks in a row at a paused task, or at a connection that hung up, of a playing source tell the
// pipeline that the stream ended.
gboolean watchStream(GstClock*, GstClockTime, GstClockID, gpointer data)
{
    State& state = **static_cast<StateRef*>(data);
    if (state.stopped || state.told)
        return TRUE;
    GstElement* source = GST_ELEMENT(g_weak_ref_get(&state.source));
    if (!source)
        return TRUE;
    GST_OBJECT_LOCK(source);
    const bool playing = GST_STATE(source) == GST_STATE_PLAYING && GST_STATE_PENDING(source) == GST_STATE_VOID_PENDING;
    GST_OBJECT_UNLOCK(source);
    GstPad* pad = gst_element_get_static_pad(source, "src");
    bool ended = playing && pad && gst_pad_get_task_state(pad) == GST_TASK_PAUSED;
    if (pad)
        gst_object_unref(pad);
    if (playing && state.connection >= 0) {
        pollfd connection{state.connection, 0, 0};
        ended = ended || (::poll(&connection, 1, 0) > 0 && (connection.revents & (POLLHUP | POLLERR)));
    }
    if (!ended)
        state.pausedLooks = 0;
    else if (++state.pausedLooks >= 2 && !state.stopped && !state.told.exchange(true)) {
        GError* error = g_error_new_literal(GST_RESOURCE_ERROR, GST_RESOURCE_ERROR_READ, "the screen's stream ended");
        gst_element_post_message(source, gst_message_new_error(GST_OBJECT(source), error, nullptr));
        g_error_free(error);
    }
    gst_object_unref(source);
    return TRUE;
}

} // namespace

GstElement* makePipeWireSource(const PipeWireSourceSettings& settings)
{
    GstElement* bin = gst_bin_new(nullptr);
    GstElement* source = makeElement("pipewiresrc");
    const std::string path = std::to_string(settings.node);
    // pipewiresrc connects with a copy of the descriptor; the owner closes its own.
    g_object_set(source, "fd", settings.fd, "path", path.c_str(), "do-timestamp", TRUE, "keepalive-time",
                 kPipeWireLookMs, "always-copy", TRUE, nullptr);
    GstElement* convert = makeElement("videoconvert");
    GstElement* scale = makeElement("videoscale");
    GstElement* format = makeElement("capsfilter");
    GstCaps* caps = gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "I420", "width", G_TYPE_INT,
                                        settings.width, "height", G_TYPE_INT, settings.height, nullptr);
    g_object_set(format, "caps", caps, nullptr);
    gst_caps_unref(caps);
    // The stream's rate is variable (a frame per change); the caps name the most frames a second, as
    // the X11 capture's do: with a variable rate x264 holds each frame back until the next one
    // arrives, to learn its duration.
    GstElement* rate = makeElement("capssetter");
    const int fps = std::max(1, int(std::lround(settings.maxFrameRate)));
    GstCaps* fixed = gst_caps_new_simple("video/x-raw", "framerate", GST_TYPE_FRACTION, fps, 1, nullptr);
    g_object_set(rate, "caps", fixed, "join", TRUE, "replace", FALSE, nullptr);
    gst_caps_unref(fixed);
    gst_bin_add_many(GST_BIN(bin), source, convert, scale, format, rate, nullptr);
    gst_element_link_many(source, convert, scale, format, rate, nullptr);
    GstPad* out = gst_element_get_static_pad(rate, "src");
    gst_element_add_pad(bin, gst_ghost_pad_new("src", out));
    gst_object_unref(out);

    auto state = std::make_shared<State>();
    g_weak_ref_set(&state->source, source);
    state->connection = fcntl(settings.fd, F_DUPFD_CLOEXEC, 0);
    state->schedule = settings.schedule ? settings.schedule
                                        : std::make_shared<FrameSchedule>(FrameSchedule::Settings{
                                              settings.width, settings.height, settings.maxFrameRate});
    state->lookMs = kPipeWireLookMs;
    // Frames are dropped before they are converted.
    if (GstPad* raw = gst_element_get_static_pad(source, "src")) {
        gst_pad_add_probe(raw, GST_PAD_PROBE_TYPE_BUFFER, onFrame, new StateRef(state),
                          [](gpointer p) { delete static_cast<StateRef*>(p); });
        gst_object_unref(raw);
    }
    GstClock* clock = gst_system_clock_obtain();
    state->watch = gst_clock_new_periodic_id(clock, gst_clock_get_time(clock) + watchInterval, watchInterval);
    gst_object_unref(clock);
    gst_clock_id_wait_async(state->watch, watchStream, new StateRef(state),
                            [](gpointer p) { delete static_cast<StateRef*>(p); });
    g_object_set_data_full(G_OBJECT(bin), stateKey, new StateRef(state), [](gpointer p) {
        auto* ref = static_cast<StateRef*>(p);
        (*ref)->stopped = true;
        if (GstClockID watch = std::exchange((*ref)->watch, nullptr)) {
            gst_clock_id_unschedule(watch);
            gst_clock_id_unref(watch);
        }
        delete ref;
    });
    return bin;
}

void stopPipeWireWatch(GstElement* source)
{
    if (StateRef* found = stateOf(source))
        (*found)->stopped = true;
}

} // namespace nevlor::rtc::internal
