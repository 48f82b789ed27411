// The six-digit comparison code of a session, from the DTLS fingerprints of its two descriptions.
#pragma once

#include <QString>

#include <optional>

namespace nevlor {

// The code of two SDP texts; the order of the arguments does not matter. Absent when either is
// absent or announces no "a=fingerprint:sha-256" line.
std::optional<QString> sasFromSdps(const std::optional<QString>& first, const std::optional<QString>& second);

} // namespace nevlor
