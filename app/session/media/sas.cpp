#include "app/session/media/sas.h"

#include <QCryptographicHash>
#include <QRegularExpression>

#include <algorithm>

namespace nevlor {
namespace {

std::optional<QString> fingerprintOf(const std::optional<QString>& sdp)
{
    if (!sdp)
        return std::nullopt;
    static const QRegularExpression line(QStringLiteral("a=fingerprint:sha-256 ([0-9A-Fa-f:]+)"));
    const auto match = line.match(*sdp);
    if (!match.hasMatch())
        return std::nullopt;
    return match.captured(1).toUpper();
}

} // namespace

std::optional<QString> sasFromSdps(const std::optional<QString>& first, const std::optional<QString>& second)
{
    auto a = fingerprintOf(first);
    auto b = fingerprintOf(second);
    if (!a || !b)
        return std::nullopt;
    if (*b < *a) // QString compares by UTF-16 code unit: for these ASCII texts, by character code
        std::swap(a, b);
    const QByteArray digest =
        QCryptographicHash::hash((*a + QLatin1Char('|') + *b).toUtf8(), QCryptographicHash::Sha256);
    const auto byte = [&](int i) { return quint32(quint8(digest[i])); };
    const quint32 value = ((byte(0) << 24) | (byte(1) << 16) | (byte(2) << 8) | byte(3)) & 0x7fffffffu;
    return QStringLiteral("%1").arg(value % 1000000u, 6, 10, QLatin1Char('0'));
}

} // namespace nevlor
