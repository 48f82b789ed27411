#include "rtc/transceiver.h"

#include "rtc/internal/gst_util.h"
#include "rtc/internal/transceiver_impl.h"

namespace nevlor::rtc {

RtpCapabilities senderCapabilities(const std::string& kind)
{
    RtpCapabilities capabilities;
    if (kind != "video")
        return capabilities;
    for (const auto& codec : internal::sendableCodecs())
        capabilities.codecs.push_back(internal::capabilityOf(codec));
    return capabilities;
}

RtpTransceiver::Impl::~Impl()
{
    if (sinkPad)
        gst_object_unref(sinkPad);
    if (transceiver)
        gst_object_unref(transceiver);
}

void RtpTransceiver::Impl::applyPreferences()
{
    internal::CapsRef caps(internal::preferenceCaps(preferences));
    g_object_set(transceiver, "codec-preferences", caps.get(), nullptr);
}

RtpTransceiver::RtpTransceiver(std::shared_ptr<Impl> impl)
    : _d(std::move(impl))
{}
RtpTransceiver::~RtpTransceiver() = default;

TransceiverDirection RtpTransceiver::direction() const { return _d->direction; }

std::string RtpTransceiver::mid() const
{
    gchar* mid = nullptr;
    g_object_get(_d->transceiver, "mid", &mid, nullptr);
    return internal::takeString(mid);
}

void RtpTransceiver::setCodecPreferences(const std::vector<RtpCodecCapability>& codecs)
{
    std::vector<internal::CodecSpec> chosen;
    for (const auto& capability : codecs) {
        const auto* codec = internal::sendableCodec(internal::encodingNameOf(capability.mimeType));
        if (!codec)
            continue;
        bool seen = false;
        for (const auto& already : chosen)
            seen = seen || already.name == codec->name;
        if (!seen)
            chosen.push_back(*codec);
    }
    _d->preferences = chosen.empty() ? internal::sendableCodecs() : chosen;
    _d->applyPreferences();
}

std::string RtpTransceiver::negotiatedMimeType() const { return _d->negotiatedMimeType; }

} // namespace nevlor::rtc
