// The values that cross a method channel: null, boolean, 64-bit integer, double, text (UTF-8),
// list, and map with text keys. Integers and doubles are distinct kinds: 2 is not 2.0.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <map>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace nevlor {

class ChannelValue;
using ChannelList = std::vector<ChannelValue>;
using ChannelMap = std::map<std::string, ChannelValue>;

class ChannelValue {
public:
    enum class Kind { null, boolean, integer, real, text, list, map };

    ChannelValue() = default;
    ChannelValue(std::nullptr_t) {}
    ChannelValue(bool value)
        : _storage(value)
    {}
    ChannelValue(int value)
        : _storage(int64_t{value})
    {}
    ChannelValue(int64_t value)
        : _storage(value)
    {}
    ChannelValue(double value)
        : _storage(value)
    {}
    ChannelValue(const char* value)
        : _storage(std::string(value))
    {}
    ChannelValue(std::string value)
        : _storage(std::move(value))
    {}
    ChannelValue(ChannelList value)
        : _storage(std::move(value))
    {}
    ChannelValue(ChannelMap value)
        : _storage(std::move(value))
    {}

    Kind kind() const { return static_cast<Kind>(_storage.index()); }
    bool isNull() const { return kind() == Kind::null; }
    bool isBool() const { return kind() == Kind::boolean; }
    bool isInt() const { return kind() == Kind::integer; }
    bool isDouble() const { return kind() == Kind::real; }
    bool isNumber() const { return isInt() || isDouble(); }
    bool isString() const { return kind() == Kind::text; }
    bool isList() const { return kind() == Kind::list; }
    bool isMap() const { return kind() == Kind::map; }

    // Typed access; the caller checks the kind first.
    bool asBool() const { return std::get<bool>(_storage); }
    int64_t asInt() const { return std::get<int64_t>(_storage); }
    double asDouble() const { return std::get<double>(_storage); }
    const std::string& asString() const { return std::get<std::string>(_storage); }
    const ChannelList& asList() const { return std::get<ChannelList>(_storage); }
    const ChannelMap& asMap() const { return std::get<ChannelMap>(_storage); }
    ChannelList& asList() { return std::get<ChannelList>(_storage); }
    ChannelMap& asMap() { return std::get<ChannelMap>(_storage); }

    // The member `key` of a map, or nullptr when this is not a map or has no such member.
    const ChannelValue* find(const std::string& key) const;

    friend bool operator==(const ChannelValue&, const ChannelValue&) = default;

private:
    std::variant<std::monostate, bool, int64_t, double, std::string, ChannelList, ChannelMap> _storage;
};

// A readable form for test failures and debug output, JSON-like ("2" and "2.0" stay apart).
std::string describe(const ChannelValue& value);

} // namespace nevlor
