// One saved contact: an immutable value. Every change builds a new Contact.
#pragma once

#include "app/session/os.h"

#include <nlohmann/json.hpp>

#include <QDateTime>
#include <QString>

#include <optional>

namespace nevlor {

struct Contact {
    QString id;                     // the other computer's number, nine digits
    std::optional<QString> name;    // given by the user
    std::optional<QString> host;    // reported by the other computer at its last access; not verified
    std::optional<QString> folder;  // none = no folder
    std::optional<bool> mac;        // true = Mac, false = Windows (or a system that "os" names), none = unknown
    std::optional<QDateTime> at;    // last access from this computer, local time; none if never accessed
    std::optional<Os> os;           // the system the other computer named at its last access; none = not named
    std::optional<QString> monitor; // the monitor of the other computer last chosen to be shown; none = its primary

    // The title shown for the contact: name, else host, else the number in groups of three.
    QString label() const;
    // The other computer's system: `os` when named, else what `mac` tells, else none.
    std::optional<Os> system() const;

    // One contact object of the store file, keys in the order id, name, host, mac, os, folder, at, and
    // "monitor" when one was chosen. "os" and "monitor" came later: a reader that does not know them still
    // finds every other key, with `mac` false for Linux.
    nlohmann::ordered_json toJson() const;
    // The reverse. None when the entry is unusable: not an object, no string "id", or a member of the
    // wrong type. An "at" that does not parse gives no date; `*atLost` (when given) is then set. An "os"
    // that names no known system reads as absent, and the rest of the entry as before.
    static std::optional<Contact> fromJson(const nlohmann::ordered_json& json, bool* atLost = nullptr);

    friend bool operator==(const Contact&, const Contact&) = default;
};

// "at" as the store writes it: local time, yyyy-MM-ddTHH:mm:ss.zzz, no zone designator.
QString formatStoreDate(const QDateTime& at);
// Reads an ISO 8601 date or date-time: a date alone, "T" or a space before the time, optional seconds and
// fraction, optional "Z" or a numeric offset (then a UTC instant, else local time). Basic forms without
// separators are read too. Gives local time, or none when the text is not such a date or its local year is
// outside 1..9999 (the written form has four digits).
std::optional<QDateTime> parseStoreDate(const QString& text);

} // namespace nevlor
