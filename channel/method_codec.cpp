/*
 * Writes channel values, method calls and replies as bytes and reads them back. The put functions
 * append to one buffer and recurse into lists and maps, and Reader walks the same layout with a
 * pointer and a count of bytes left, so the two sides must change together. A read that fails
 * records its reason and returns nullopt, which the callers pass straight up. Except for the empty
 * reply, decoding ends in finish, which turns the reader's state into a Decoded.
 */
#include "method_codec.h"

#include <cstring>

namespace nevlor {

namespace {

// These numbers go on the wire, so a tag inserted in the middle would change the meaning of those
// after it.
enum Tag : uint8_t { tagNull = 0, tagFalse, tagTrue, tagInteger, tagDouble, tagText, tagList, tagMap };
enum ReplyTag : uint8_t { replySuccess = 0, replyError = 1 };

// Nesting deeper than this is refused, so hostile input cannot exhaust the stack.
constexpr int maxDepth = 64;

// Writes seven bits per byte, lowest first, with the high bit set on each byte but the last. 300
// becomes 0xAC 0x02: its low seven bits 0x2C with 0x80 added, then 300 >> 7 = 2. Zero still takes
// one byte.
void putVarint(Bytes& out, uint64_t value)
{
    while (value >= 0x80) {
        out.push_back(static_cast<uint8_t>(value | 0x80));
        value >>= 7;
    }
    out.push_back(static_cast<uint8_t>(value));
}

void putText(Bytes& out, const std::string& text)
{
    putVarint(out, text.size());
    out.insert(out.end(), text.begin(), text.end());
}

// The tag and any length or count tell the reader where a value ends, so nested values simply
// follow one another without separators.
void putValue(Bytes& out, const ChannelValue& value)
{
    switch (value.kind()) {
    case ChannelValue::Kind::null: out.push_back(tagNull); break;
    case ChannelValue::Kind::boolean: out.push_back(value.asBool() ? tagTrue : tagFalse); break;
    case ChannelValue::Kind::integer: {
        out.push_back(tagInteger);
        // Moves the sign into the lowest bit so that small negative numbers stay short: -3 doubles
        // to -6 and flipping all bits gives 5, while 3 gives 6. Working unsigned keeps the shift
        // defined for the whole int64_t range.
        const auto n = static_cast<uint64_t>(value.asInt());
        putVarint(out, (n << 1) ^ (value.asInt() < 0 ? ~uint64_t{0} : 0));
        break;
    }
    case ChannelValue::Kind::real: {
        out.push_back(tagDouble);
        uint64_t bits;
        const double d = value.asDouble();
        // Copies the bit pattern, so nothing is rounded; the shifts below then put the lowest byte
        // first whatever the machine's own byte order.
        std::memcpy(&bits, &d, sizeof bits);
        for (int i = 0; i < 8; ++i)
            out.push_back(static_cast<uint8_t>(bits >> (8 * i)));
        break;
    }
    case ChannelValue::Kind::text:
        out.push_back(tagText);
        putText(out, value.asString());
        break;
    case ChannelValue::Kind::list:
        out.push_back(tagList);
        putVarint(out, value.asList().size());
        for (const auto& item : value.asList())
            putValue(out, item);
        break;
    case ChannelValue::Kind::map:
        out.push_back(tagMap);
        putVarint(out, value.asMap().size());
        for (const auto& [key, item] : value.asMap()) {
            putText(out, key);
            putValue(out, item);
        }
        break;
    }
}

// Reads from a byte range; every read checks what is left, and the first failure sticks.
class Reader {
public:
    // Only points into the caller's bytes, so they must outlive the reader and stay unchanged
    // while it is in use.
    explicit Reader(const Bytes& bytes)
        : _data(bytes.data())
        , _left(bytes.size())
    {}

    // An empty text counts as no failure, so each call to fail must give a reason that is not
    // empty.
    bool failed() const { return !_error.empty(); }
    const std::string& error() const { return _error; }
    bool atEnd() const { return _left == 0; }
    void fail(std::string why)
    {
        if (_error.empty())
            _error = std::move(why);
    }

    std::optional<uint8_t> byte()
    {
        if (_left == 0) {
            fail("truncated: expected another byte");
            return std::nullopt;
        }
        --_left;
        return *_data++;
    }

    // Takes at most ten bytes, at shifts 0, 7 and so on up to 63. 0xAC 0x02 gives 0x2C + (2 << 7)
    // = 300.
    std::optional<uint64_t> varint()
    {
        uint64_t value = 0;
        for (int shift = 0; shift < 64; shift += 7) {
            auto b = byte();
            if (!b)
                return std::nullopt;
            // At shift 63 only the lowest bit of the tenth byte still fits into 64 bits, and the
            // shift would silently drop the others. A continuation bit here is caught after the
            // loop instead.
            if (shift == 63 && (*b & 0x7e)) {
                fail("malformed: integer out of range");
                return std::nullopt;
            }
            value |= uint64_t(*b & 0x7f) << shift;
            if (!(*b & 0x80))
                return value;
        }
        fail("malformed: integer too long");
        return std::nullopt;
    }

    std::optional<std::string> text()
    {
        auto length = varint();
        if (!length)
            return std::nullopt;
        // Compared in 64 bits before the casts to size_t, so a huge length can neither be cut down
        // to a small one nor move the pointer past the end.
        if (*length > _left) {
            fail("truncated: text longer than the bytes left");
            return std::nullopt;
        }
        std::string out(reinterpret_cast<const char*>(_data), static_cast<size_t>(*length));
        _data += *length;
        _left -= static_cast<size_t>(*length);
        if (!isValidUtf8(out)) {
            fail("malformed: text is not UTF-8");
            return std::nullopt;
        }
        return out;
    }

    // A count of items, each taking at least one byte, so a count beyond the bytes left is a lie.
    std::optional<size_t> count()
    {
        auto n = varint();
        if (!n)
            return std::nullopt;
        if (*n > _left) {
            fail("truncated: more items announced than bytes left");
            return std::nullopt;
        }
        return static_cast<size_t>(*n);
    }

    std::optional<ChannelValue> value(int depth = 0)
    {
        // The outermost value has depth 0, so a value at depth 64 is still read and one at depth
        // 65 is refused before its tag.
        if (depth > maxDepth) {
            fail("malformed: nesting too deep");
            return std::nullopt;
        }
        auto tag = byte();
        if (!tag)
            return std::nullopt;
        switch (*tag) {
        case tagNull: return ChannelValue();
        case tagFalse: return ChannelValue(false);
        case tagTrue: return ChannelValue(true);
        case tagInteger: {
            auto z = varint();
            if (!z)
                return std::nullopt;
            // Undoes the zigzag step. For 5 the half is 2 and the mask ~1 + 1 is all ones, so the
            // xor gives -3; for an even number the mask is 0 and the half stays as it is.
            return ChannelValue(static_cast<int64_t>((*z >> 1) ^ (~(*z & 1) + 1)));
        }
        case tagDouble: {
            // Checked for all eight bytes at once, because the loop below indexes _data directly
            // instead of going through byte().
            if (_left < 8) {
                fail("truncated: double needs 8 bytes");
                return std::nullopt;
            }
            uint64_t bits = 0;
            for (int i = 0; i < 8; ++i)
                bits |= uint64_t(_data[i]) << (8 * i);
            _data += 8;
            _left -= 8;
            double d;
            std::memcpy(&d, &bits, sizeof d);
            return ChannelValue(d);
        }
        case tagText: {
            auto t = text();
            if (!t)
                return std::nullopt;
            return ChannelValue(std::move(*t));
        }
        case tagList: {
            auto n = count();
            if (!n)
                return std::nullopt;
            ChannelList items;
            // count() has already held the number to the bytes left, so the reservation is bounded
            // by the real size of the message and not by what it claims.
            items.reserve(*n);
            for (size_t i = 0; i < *n; ++i) {
                auto item = value(depth + 1);
                if (!item)
                    return std::nullopt;
                items.push_back(std::move(*item));
            }
            return ChannelValue(std::move(items));
        }
        case tagMap: {
            auto n = count();
            if (!n)
                return std::nullopt;
            ChannelMap members;
            for (size_t i = 0; i < *n; ++i) {
                auto key = text();
                if (!key)
                    return std::nullopt;
                auto item = value(depth + 1);
                if (!item)
                    return std::nullopt;
                // emplace keeps the first member and reports false for a repeated key, so without
                // this test the later value would vanish unnoticed.
                if (!members.emplace(std::move(*key), std::move(*item)).second) {
                    fail("malformed: map key repeated");
                    return std::nullopt;
                }
            }
            return ChannelValue(std::move(members));
        }
        default: fail("malformed: unknown value tag " + std::to_string(*tag)); return std::nullopt;
        }
    }

private:
    const uint8_t* _data;
    size_t _left;
    std::string _error;
};

// A missing value relies on the reader having recorded why; otherwise the caller would get neither
// a value nor an error. Bytes left over turn a value that was read into a failure.
template <typename T>
Decoded<T> finish(Reader& reader, std::optional<T> value)
{
    if (value && !reader.atEnd())
        reader.fail("malformed: bytes left after the end");
    if (reader.failed())
        return {std::nullopt, reader.error()};
    return {std::move(value), {}};
}

} // namespace

MethodReply MethodReply::success(ChannelValue value)
{
    MethodReply r;
    r.value = std::move(value);
    return r;
}

MethodReply MethodReply::error(std::string code, std::string message, ChannelValue details)
{
    MethodReply r;
    r.kind = Kind::error;
    r.errorCode = std::move(code);
    r.errorMessage = std::move(message);
    r.errorDetails = std::move(details);
    return r;
}

MethodReply MethodReply::notImplemented()
{
    MethodReply r;
    r.kind = Kind::notImplemented;
    return r;
}

MethodReply MethodReply::noHandler()
{
    MethodReply r;
    r.kind = Kind::noHandler;
    return r;
}

Bytes encodeValue(const ChannelValue& value)
{
    Bytes out;
    putValue(out, value);
    return out;
}

Decoded<ChannelValue> decodeValue(const Bytes& bytes)
{
    Reader reader(bytes);
    auto value = reader.value();
    return finish(reader, std::move(value));
}

Bytes encodeMethodCall(const MethodCall& call)
{
    Bytes out;
    putText(out, call.method);
    putValue(out, call.argument);
    return out;
}

Decoded<MethodCall> decodeMethodCall(const Bytes& bytes)
{
    Reader reader(bytes);
    std::optional<MethodCall> call;
    // The name comes first on the wire. If either read fails, call stays empty and finish reports
    // the reader's error.
    if (auto method = reader.text()) {
        if (auto argument = reader.value())
            call = MethodCall{std::move(*method), std::move(*argument)};
    }
    return finish(reader, std::move(call));
}

Bytes encodeReply(const MethodReply& reply)
{
    Bytes out;
    switch (reply.kind) {
    case MethodReply::Kind::success:
        out.push_back(replySuccess);
        putValue(out, reply.value);
        break;
    case MethodReply::Kind::error:
        out.push_back(replyError);
        putText(out, reply.errorCode);
        putText(out, reply.errorMessage);
        putValue(out, reply.errorDetails);
        break;
    // Both leave the buffer empty, which no other kind does, since success and error write at
    // least their tag.
    case MethodReply::Kind::notImplemented:
    case MethodReply::Kind::noHandler: break;
    }
    return out;
}

Decoded<MethodReply> decodeReply(const Bytes& bytes)
{
    // Must come before the first read, which would report an empty buffer as truncated.
    if (bytes.empty())
        return {MethodReply::notImplemented(), {}};
    Reader reader(bytes);
    std::optional<MethodReply> reply;
    auto tag = reader.byte();
    if (tag == replySuccess) {
        if (auto value = reader.value())
            reply = MethodReply::success(std::move(*value));
    } else if (tag == replyError) {
        // Each part is read only if the one before it succeeded, so details being present means
        // that code and message are too.
        auto code = reader.text();
        auto message = code ? reader.text() : std::nullopt;
        auto details = message ? reader.value() : std::nullopt;
        if (details)
            reply = MethodReply::error(std::move(*code), std::move(*message), std::move(*details));
    } else if (tag) {
        reader.fail("malformed: unknown reply tag " + std::to_string(*tag));
    }
    return finish(reader, std::move(reply));
}

// Takes one code point at a time: the lead byte gives the top bits and the number of bytes to
// follow, and each of those adds six bits. 0xE2 0x82 0xAC builds 0x2, then 0x82, then 0x20AC.
// Empty text is valid.
bool isValidUtf8(const std::string& text)
{
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const size_t n = text.size();
    size_t i = 0;
    while (i < n) {
        const unsigned char c = s[i];
        size_t extra;
        uint32_t cp;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xe0) == 0xc0) {
            extra = 1;
            cp = c & 0x1f;
        } else if ((c & 0xf0) == 0xe0) {
            extra = 2;
            cp = c & 0x0f;
        } else if ((c & 0xf8) == 0xf0) {
            extra = 3;
            cp = c & 0x07;
        } else {
            // Reached by a continuation byte without a lead, 0x80 to 0xBF, and by 0xF8 and above.
            return false;
        }
        // n - i counts the lead byte too, so it must be at least extra + 1; this keeps s[i + k]
        // inside the text.
        if (n - i <= extra)
            return false;
        for (size_t k = 1; k <= extra; ++k) {
            if ((s[i + k] & 0xc0) != 0x80)
                return false;
            cp = (cp << 6) | (s[i + k] & 0x3f);
        }
        // Indexed by extra, this refuses a code point written with more bytes than it needs: 0xC0
        // 0x80 builds 0, which is below 0x80. Surrogates and values above 0x10FFFF are refused as
        // well.
        static constexpr uint32_t smallest[] = {0, 0x80, 0x800, 0x10000};
        if (cp < smallest[extra] || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff))
            return false;
        i += extra + 1;
    }
    return true;
}

} // namespace nevlor
