// The store file's format: one compact JSON object, keys always present and in a fixed order,
//   {"welcomed":..,"greeted":..,"configuring":..,"language":..,"blocked":[..],"contacts":[..]}
// Older files keep the contacts under "recents" (id, name as reported by the other computer, at).
#pragma once

#include "contact.h"

#include <QByteArray>
#include <QList>
#include <QStringList>

namespace nevlor {

struct StoreData {
    bool welcomed = false;
    bool greeted = false;
    bool configuring = false;
    std::optional<QString> language;
    QStringList blocked;     // in the order blocked, no repeats
    QList<Contact> contacts; // newest access first

    friend bool operator==(const StoreData&, const StoreData&) = default;
};

struct DecodedStore {
    StoreData data;
    // The text held something that `data` does not carry: it was not JSON or not an object, or a value or an
    // entry had the wrong type and was skipped. The next save must keep a copy of the file first.
    bool damaged = false;
};

// Every readable value is taken; a bad value or a bad entry is skipped on its own and marks the result damaged.
DecodedStore decodeStore(const QByteArray& text);
QByteArray encodeStore(const StoreData& data);

} // namespace nevlor
