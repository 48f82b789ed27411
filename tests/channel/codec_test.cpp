#include "channel/method_codec.h"

#include <gtest/gtest.h>

using namespace nevlor;

TEST(Codec, NestedValuesRoundTrip)
{
    const ChannelValue value = ChannelMap{
        {"list", ChannelList{1, 2.5, "três", ChannelList{}, ChannelMap{}, nullptr, true, false}},
        {"big", int64_t{INT64_MIN}},
        {"max", int64_t{INT64_MAX}},
        {"nested", ChannelMap{{"deeper", ChannelMap{{"x", -1}}}}},
        {"", "empty key"},
    };
    auto decoded = decodeValue(encodeValue(value));
    ASSERT_TRUE(decoded) << decoded.error;
    EXPECT_EQ(*decoded.value, value) << describe(*decoded.value);
}

TEST(Codec, IntegerAndDoubleStayApart)
{
    auto two = decodeValue(encodeValue(2));
    auto twoPointZero = decodeValue(encodeValue(2.0));
    ASSERT_TRUE(two && twoPointZero);
    EXPECT_TRUE(two.value->isInt());
    EXPECT_TRUE(twoPointZero.value->isDouble());
    EXPECT_NE(*two.value, *twoPointZero.value);
    EXPECT_EQ(describe(*two.value), "2");
    EXPECT_EQ(describe(*twoPointZero.value), "2.0000000000000000");
}

TEST(Codec, Utf8TextsSurviveAndInvalidUtf8IsRefused)
{
    const std::string text = "olá, 世界, 😀";
    auto decoded = decodeValue(encodeValue(text));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded.value->asString(), text);

    Bytes bad = encodeValue(std::string("ab"));
    bad.back() = 0xff;
    EXPECT_FALSE(decodeValue(bad));
}

TEST(Codec, Utf8Validation)
{
    struct Case {
        std::string text;
        bool valid;
    };
    const Case cases[] = {
        {"", true},
        {"plain", true},
        {"\xc3\xa9", true},
        {"\xf0\x9f\x98\x80", true},
        {"\xc3", false},             // truncated sequence
        {"\xc0\xaf", false},         // overlong
        {"\xed\xa0\x80", false},     // surrogate
        {"\xf4\x90\x80\x80", false}, // beyond U+10FFFF
        {"\x80", false},             // lone continuation byte
    };
    for (const auto& c : cases)
        EXPECT_EQ(isValidUtf8(c.text), c.valid) << describe(c.text);
}

TEST(Codec, TheThreeReplyKinds)
{
    auto success = decodeReply(encodeReply(MethodReply::success(ChannelMap{{"os", "linux"}})));
    ASSERT_TRUE(success);
    EXPECT_EQ(success.value->kind, MethodReply::Kind::success);
    EXPECT_EQ(*success.value->value.find("os"), ChannelValue("linux"));

    auto error = decodeReply(encodeReply(MethodReply::error("bad_args", "esperava um mapa", ChannelList{1})));
    ASSERT_TRUE(error);
    EXPECT_EQ(error.value->kind, MethodReply::Kind::error);
    EXPECT_EQ(error.value->errorCode, "bad_args");
    EXPECT_EQ(error.value->errorMessage, "esperava um mapa");
    EXPECT_EQ(error.value->errorDetails, ChannelValue(ChannelList{1}));

    auto missing = decodeReply(encodeReply(MethodReply::notImplemented()));
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing.value->kind, MethodReply::Kind::notImplemented);
}

TEST(Codec, MethodCallRoundTrip)
{
    auto call = decodeMethodCall(encodeMethodCall({"Mouse", ChannelMap{{"x", 0.5}, {"down", true}}}));
    ASSERT_TRUE(call);
    EXPECT_EQ(call.value->method, "Mouse");
    EXPECT_EQ(*call.value->argument.find("x"), ChannelValue(0.5));
}

TEST(Codec, TruncatedAndCorruptedInputIsAnError)
{
    const Bytes whole = encodeValue(ChannelMap{{"key", ChannelList{"text", 3.5, 300}}});
    // Every strict prefix of a valid encoding is truncated.
    for (size_t n = 0; n < whole.size(); ++n) {
        Bytes prefix(whole.begin(), whole.begin() + n);
        EXPECT_FALSE(decodeValue(prefix)) << "prefix of " << n << " bytes";
    }

    struct Case {
        const char* what;
        Bytes bytes;
    };
    const Case cases[] = {
        {"unknown tag", {0x09}},
        {"text longer than the buffer", {0x05, 0x7f, 'a'}},
        {"list announcing more items than bytes", {0x06, 0xff, 0xff, 0xff, 0xff, 0x0f}},
        {"varint that never ends", {0x03, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x01}},
        {"varint beyond 64 bits", {0x03, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x7f}},
        {"double cut short", {0x04, 1, 2, 3}},
        {"trailing bytes", {0x00, 0x00}},
        {"repeated map key", {0x07, 0x02, 0x01, 'k', 0x00, 0x01, 'k', 0x01}},
        {"nesting too deep", Bytes(100, 0x06)},
    };
    for (const auto& c : cases) {
        auto decoded = decodeValue(c.bytes);
        EXPECT_FALSE(decoded) << c.what;
        EXPECT_FALSE(decoded.error.empty()) << c.what;
    }

    EXPECT_FALSE(decodeReply({0x02}));                // unknown reply tag
    EXPECT_FALSE(decodeReply({0x01, 0x01, 'x'}));     // error without message and details
    EXPECT_FALSE(decodeMethodCall({0x03, 'a', 'b'})); // method name cut short
}
