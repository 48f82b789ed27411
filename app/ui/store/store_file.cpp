#include "store_file.h"

namespace nevlor {

using nlohmann::ordered_json;

namespace {

// A flag is true only when it is JSON true. Anything but a boolean (or no key) is not what the store writes.
bool readFlag(const ordered_json& root, const char* key, bool& damaged)
{
    auto it = root.find(key);
    if (it == root.end())
        return false;
    if (!it->is_boolean())
        damaged = true;
    return it->is_boolean() && it->get<bool>();
}

// The array under `key`; nullptr when it is missing or null. A value of another type counts as missing.
const ordered_json* readArray(const ordered_json& root, const char* key, bool& damaged)
{
    auto it = root.find(key);
    if (it == root.end() || it->is_null())
        return nullptr;
    if (!it->is_array()) {
        damaged = true;
        return nullptr;
    }
    return &*it;
}

// An element of the legacy list: {"id", "name", "at"}, where "name" was the name the other computer reported.
std::optional<Contact> legacyContact(const ordered_json& element, bool* atLost)
{
    if (!element.is_object())
        return std::nullopt;
    ordered_json renamed = ordered_json::object();
    for (const char* key : {"id", "at"})
        if (auto it = element.find(key); it != element.end())
            renamed[key] = *it;
    if (auto it = element.find("name"); it != element.end())
        renamed["host"] = *it;
    return Contact::fromJson(renamed, atLost);
}

} // namespace

DecodedStore decodeStore(const QByteArray& text)
{
    DecodedStore out;
    if (text.trimmed().isEmpty())
        return out; // nothing was ever saved in it

    const auto root = ordered_json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
    if (root.is_discarded() || !root.is_object()) {
        out.damaged = true;
        return out;
    }

    bool& damaged = out.damaged;
    StoreData& data = out.data;
    data.welcomed = readFlag(root, "welcomed", damaged);
    data.greeted = readFlag(root, "greeted", damaged);
    data.configuring = readFlag(root, "configuring", damaged);

    if (auto it = root.find("language"); it != root.end() && !it->is_null()) {
        if (it->is_string())
            data.language = QString::fromStdString(it->get_ref<const std::string&>());
        else
            damaged = true;
    }

    if (const ordered_json* blocked = readArray(root, "blocked", damaged)) {
        for (const auto& number : *blocked) {
            if (!number.is_string()) {
                damaged = true;
                continue;
            }
            const QString text = QString::fromStdString(number.get_ref<const std::string&>());
            if (!data.blocked.contains(text))
                data.blocked.append(text);
        }
    }

    const auto contactsKey = root.find("contacts");
    const bool hasContacts = contactsKey != root.end() && !contactsKey->is_null();
    const char* listKey = hasContacts ? "contacts" : "recents";
    if (const ordered_json* list = readArray(root, listKey, damaged)) {
        for (const auto& element : *list) {
            auto contact = hasContacts ? Contact::fromJson(element, &damaged) : legacyContact(element, &damaged);
            if (contact)
                data.contacts.append(std::move(*contact));
            else
                damaged = true;
        }
    }
    return out;
}

QByteArray encodeStore(const StoreData& data)
{
    ordered_json root = ordered_json::object();
    root["welcomed"] = data.welcomed;
    root["greeted"] = data.greeted;
    root["configuring"] = data.configuring;
    root["language"] = data.language ? ordered_json(data.language->toStdString()) : ordered_json(nullptr);
    ordered_json blocked = ordered_json::array();
    for (const QString& number : data.blocked)
        blocked.push_back(number.toStdString());
    root["blocked"] = std::move(blocked);
    ordered_json contacts = ordered_json::array();
    for (const Contact& contact : data.contacts)
        contacts.push_back(contact.toJson());
    root["contacts"] = std::move(contacts);
    // Texts come from QString, whose UTF-8 is always valid; replace guards against anything else.
    const std::string text = root.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace nevlor
