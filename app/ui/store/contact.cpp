#include "contact.h"

#include "app/session/number.h"

#include <QRegularExpression>

namespace nevlor {

using nlohmann::ordered_json;

namespace {

ordered_json optionalText(const std::optional<QString>& text)
{
    return text ? ordered_json(text->toStdString()) : ordered_json(nullptr);
}

// A member that is a string or null (or missing). False when it has another type.
bool readOptionalText(const ordered_json& object, const char* key, std::optional<QString>& out)
{
    auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return true;
    if (!it->is_string())
        return false;
    out = QString::fromStdString(it->get_ref<const std::string&>());
    return true;
}

} // namespace

QString Contact::label() const
{
    if (name)
        return *name;
    if (host)
        return *host;
    return fmtId(id);
}

std::optional<Os> Contact::system() const
{
    if (os)
        return os;
    if (mac)
        return *mac ? Os::macos : Os::windows;
    return std::nullopt;
}

ordered_json Contact::toJson() const
{
    ordered_json json = ordered_json::object();
    json["id"] = id.toStdString();
    json["name"] = optionalText(name);
    json["host"] = optionalText(host);
    json["mac"] = mac ? ordered_json(*mac) : ordered_json(nullptr);
    json["os"] = os ? ordered_json(osName(*os)) : ordered_json(nullptr);
    json["folder"] = optionalText(folder);
    json["at"] = at ? ordered_json(formatStoreDate(*at).toStdString()) : ordered_json(nullptr);
    if (monitor)
        json["monitor"] = monitor->toStdString();
    return json;
}

std::optional<Contact> Contact::fromJson(const ordered_json& json, bool* atLost)
{
    if (!json.is_object())
        return std::nullopt;
    auto id = json.find("id");
    if (id == json.end() || !id->is_string())
        return std::nullopt;

    Contact contact;
    contact.id = QString::fromStdString(id->get_ref<const std::string&>());
    if (!readOptionalText(json, "name", contact.name) || !readOptionalText(json, "host", contact.host) ||
        !readOptionalText(json, "folder", contact.folder))
        return std::nullopt;

    if (auto mac = json.find("mac"); mac != json.end() && !mac->is_null()) {
        if (!mac->is_boolean())
            return std::nullopt;
        contact.mac = mac->get<bool>();
    }
    if (auto os = json.find("os"); os != json.end() && os->is_string())
        contact.os = osFromName(os->get_ref<const std::string&>());
    // A choice of the view only: one of another type is forgotten, the contact kept.
    if (auto monitor = json.find("monitor"); monitor != json.end() && monitor->is_string() && !monitor->empty() &&
                                             monitor->get_ref<const std::string&>().size() <= 64)
        contact.monitor = QString::fromStdString(monitor->get_ref<const std::string&>());

    std::optional<QString> at;
    if (!readOptionalText(json, "at", at))
        return std::nullopt;
    if (at && !at->isEmpty()) {
        contact.at = parseStoreDate(*at);
        if (!contact.at && atLost)
            *atLost = true;
    }
    return contact;
}

QString formatStoreDate(const QDateTime& at)
{
    // Milliseconds are the finest unit kept, so the optional microsecond digits never appear.
    return at.toLocalTime().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz"));
}

std::optional<QDateTime> parseStoreDate(const QString& text)
{
    static const QRegularExpression iso(QStringLiteral(
        "^(\\d{4})-?(\\d{2})-?(\\d{2})"                                 // date
        "(?:[Tt ](\\d{2})(?::?(\\d{2})(?::?(\\d{2})(?:[.,](\\d+))?)?)?" // time, optional seconds and fraction
        " ?([Zz]|[+-]\\d{2}(?::?\\d{2})?)?)?$"));                       // zone
    const auto m = iso.match(text);
    if (!m.hasMatch())
        return std::nullopt;

    const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    if (!date.isValid())
        return std::nullopt;
    int ms = 0;
    if (const QString fraction = m.captured(7); !fraction.isEmpty())
        ms = (fraction + QStringLiteral("00")).left(3).toInt();
    const QTime time = m.capturedLength(4)
                           ? QTime(m.captured(4).toInt(), m.captured(5).isEmpty() ? 0 : m.captured(5).toInt(),
                                   m.captured(6).isEmpty() ? 0 : m.captured(6).toInt(), ms)
                           : QTime(0, 0);
    if (!time.isValid())
        return std::nullopt;

    const QString zone = m.captured(8);
    if (zone.isEmpty())
        return QDateTime(date, time, Qt::LocalTime);
    int offset = 0;
    if (zone != QLatin1String("Z") && zone != QLatin1String("z")) {
        QString digits = zone.mid(1);
        digits.remove(QLatin1Char(':'));
        const int hours = digits.left(2).toInt();
        const int minutes = digits.size() > 2 ? digits.mid(2).toInt() : 0;
        if (hours > 23 || minutes > 59)
            return std::nullopt;
        offset = (hours * 60 + minutes) * 60 * (zone.startsWith(QLatin1Char('-')) ? -1 : 1);
    }
    const QDateTime at = QDateTime(date, time, Qt::OffsetFromUTC, offset).toLocalTime();
    // The file writes four-digit years: an instant whose local year falls outside 1..9999 cannot be kept.
    if (at.date().year() < 1 || at.date().year() > 9999)
        return std::nullopt;
    return at;
}

} // namespace nevlor
