#include "rtc/data_channel.h"

#include "rtc/internal/data_channel_impl.h"
#include "rtc/internal/gst_util.h"
#include "rtc/internal/ui_thread.h"

namespace nevlor::rtc {
namespace {

using Weak = std::weak_ptr<DataChannel::Impl>;

// Each GStreamer callback copies what it needs and posts it; the UI thread finds the channel
// again through the weak pointer, so a channel that is gone by then is simply skipped.
template <class Work>
void postTo(const Weak& weak, Work work)
{
    internal::postToUi([weak, work = std::move(work)]() mutable {
        auto self = weak.lock();
        if (self && !self->detached)
            work(*self);
    });
}

void onOpenSignal(GstWebRTCDataChannel*, Weak* weak)
{
    postTo(*weak, [](DataChannel::Impl& self) {
        if (auto handler = self.onOpen)
            handler();
    });
}

void onCloseSignal(GstWebRTCDataChannel*, Weak* weak)
{
    postTo(*weak, [](DataChannel::Impl& self) {
        if (auto handler = self.onClose)
            handler();
    });
}

void onStringSignal(GstWebRTCDataChannel*, const gchar* text, Weak* weak)
{
    DataChannelMessage message{text ? text : "", false};
    postTo(*weak, [message = std::move(message)](DataChannel::Impl& self) {
        if (auto handler = self.onMessage)
            handler(message);
    });
}

void onDataSignal(GstWebRTCDataChannel*, GBytes* bytes, Weak* weak)
{
    gsize size = 0;
    const auto* data = bytes ? static_cast<const char*>(g_bytes_get_data(bytes, &size)) : nullptr;
    DataChannelMessage message{data ? std::string(data, size) : std::string(), true};
    postTo(*weak, [message = std::move(message)](DataChannel::Impl& self) {
        if (auto handler = self.onMessage)
            handler(message);
    });
}

} // namespace

std::shared_ptr<DataChannel::Impl> DataChannel::Impl::wrap(GstWebRTCDataChannel* channel)
{
    auto impl = std::make_shared<Impl>();
    impl->channel = GST_WEBRTC_DATA_CHANNEL(gst_object_ref(channel));
    gchar* label = nullptr;
    g_object_get(channel, "label", &label, nullptr);
    impl->label = internal::takeString(label);
    const Weak weak = impl;
    impl->signalIds = {
        internal::connectWithData(channel, "on-open", onOpenSignal, weak),
        internal::connectWithData(channel, "on-close", onCloseSignal, weak),
        internal::connectWithData(channel, "on-message-string", onStringSignal, weak),
        internal::connectWithData(channel, "on-message-data", onDataSignal, weak),
    };
    return impl;
}

void DataChannel::Impl::detach()
{
    if (detached)
        return;
    detached = true;
    for (gulong id : signalIds)
        g_signal_handler_disconnect(channel, id);
    signalIds.clear();
    onOpen = onClose = nullptr;
    onMessage = nullptr;
}

DataChannel::Impl::~Impl()
{
    for (gulong id : signalIds)
        g_signal_handler_disconnect(channel, id);
    if (channel)
        gst_object_unref(channel);
}

DataChannel::DataChannel(std::shared_ptr<Impl> impl)
    : _d(std::move(impl))
{}
DataChannel::~DataChannel() = default;

std::string DataChannel::label() const { return _d->label; }

DataChannelState DataChannel::readyState() const
{
    if (_d->detached)
        return DataChannelState::closed;
    GstWebRTCDataChannelState state = GST_WEBRTC_DATA_CHANNEL_STATE_CLOSED;
    g_object_get(_d->channel, "ready-state", &state, nullptr);
    switch (state) {
    case GST_WEBRTC_DATA_CHANNEL_STATE_OPEN: return DataChannelState::open;
    case GST_WEBRTC_DATA_CHANNEL_STATE_CLOSING: return DataChannelState::closing;
    case GST_WEBRTC_DATA_CHANNEL_STATE_CLOSED: return DataChannelState::closed;
    default: return DataChannelState::connecting;
    }
}

bool DataChannel::send(const std::string& text)
{
    if (readyState() != DataChannelState::open)
        return false;
    GError* error = nullptr;
    const bool sent = gst_webrtc_data_channel_send_string_full(_d->channel, text.c_str(), &error);
    if (error)
        g_error_free(error);
    return sent;
}

uint64_t DataChannel::bufferedAmount() const
{
    if (_d->detached)
        return 0;
    guint64 amount = 0;
    g_object_get(_d->channel, "buffered-amount", &amount, nullptr);
    return amount;
}

void DataChannel::close()
{
    if (_d->detached)
        return;
    gst_webrtc_data_channel_close(_d->channel);
}

void DataChannel::onOpen(std::function<void()> handler) { _d->onOpen = std::move(handler); }
void DataChannel::onClose(std::function<void()> handler) { _d->onClose = std::move(handler); }
void DataChannel::onMessage(std::function<void(const DataChannelMessage&)> handler)
{
    _d->onMessage = std::move(handler);
}

} // namespace nevlor::rtc
