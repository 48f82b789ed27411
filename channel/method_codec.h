// The standard method codec: a compact binary encoding of channel values, of method calls
// (method name and one argument) and of the three kinds of reply.
//
// Value encoding, one tag byte then the payload:
//   0 null | 1 false | 2 true | 3 integer (zigzag LEB128) | 4 double (8 bytes, little-endian)
//   5 text (LEB128 byte length, UTF-8) | 6 list (LEB128 count, values)
//   7 map (LEB128 count, then per member: key as LEB128 length and UTF-8 bytes, value)
// Call:  method name (LEB128 length, UTF-8), then the argument value.
// Reply: empty = not implemented | 0x00 value = success | 0x01 code, message (texts), details (value) = error.
//
// Decoding never reads past the buffer; truncated or malformed input gives an error text.
#pragma once

#include "channel_value.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace nevlor {

using Bytes = std::vector<uint8_t>;

struct MethodCall {
    std::string method;
    ChannelValue argument;
};

struct MethodReply {
    // noHandler: nothing was registered on the channel; the call reached no one.
    enum class Kind { success, error, notImplemented, noHandler };

    Kind kind = Kind::success;
    ChannelValue value;        // success
    std::string errorCode;     // error
    std::string errorMessage;  // error
    ChannelValue errorDetails; // error

    static MethodReply success(ChannelValue value = {});
    static MethodReply error(std::string code, std::string message = {}, ChannelValue details = {});
    static MethodReply notImplemented();
    static MethodReply noHandler();

    bool ok() const { return kind == Kind::success; }
};

// Either a decoded value or the reason it could not be decoded.
template <typename T>
struct Decoded {
    std::optional<T> value;
    std::string error;
    explicit operator bool() const { return value.has_value(); }
};

Bytes encodeValue(const ChannelValue& value);
Decoded<ChannelValue> decodeValue(const Bytes& bytes);

Bytes encodeMethodCall(const MethodCall& call);
Decoded<MethodCall> decodeMethodCall(const Bytes& bytes);

// noHandler is not a wire reply (the messenger reports it); encoding it gives not implemented.
Bytes encodeReply(const MethodReply& reply);
Decoded<MethodReply> decodeReply(const Bytes& bytes);

bool isValidUtf8(const std::string& text);

} // namespace nevlor
