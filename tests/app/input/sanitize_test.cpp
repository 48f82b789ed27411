// What the shared side accepts from the peer, and what it passes on.
#include "app/input/input.h"

#include <gtest/gtest.h>

using namespace nevlor;
using nlohmann::ordered_json;

namespace {

// The clean message as compact JSON (member order and 1 versus 1.0 visible), or "none".
std::string parsed(const std::string& text)
{
    auto clean = parseInput(std::string_view(text));
    auto viaQString = parseInput(QString::fromStdString(text));
    const std::string out = clean ? clean->dump() : "none";
    EXPECT_EQ(out, viaQString ? viaQString->dump() : "none") << "the two entry points disagree on " << text;
    return out;
}

struct Case {
    const char* in;
    const char* out; // nullptr = rejected
};

TEST(Sanitize, RebuildsOrRejectsEachMessageWhole)
{
    const Case cases[] = {
        // move
        {R"({"t":"move","x":0.5,"y":0.25})", R"({"t":"move","x":0.5,"y":0.25})"},
        {R"({"y":0,"x":1,"t":"move"})", R"({"t":"move","x":1.0,"y":0.0})"},
        {R"({"t":"move","x":0.5,"y":0.5,"z":9})", R"({"t":"move","x":0.5,"y":0.5})"},
        {R"({"t":"move","x":1e0,"y":5e-1})", R"({"t":"move","x":1.0,"y":0.5})"},
        {R"({"t":"move","x":1.0000001,"y":0.5})", nullptr},
        {R"({"t":"move","x":-0.5,"y":0.5})", nullptr},
        {R"({"t":"move","x":"0.5","y":0.5})", nullptr},
        {R"({"t":"move","x":0.5})", nullptr},
        {R"({"t":"move","x":0.5,"y":null})", nullptr},
        {R"({"t":"move","x":1e400,"y":0.5})", nullptr},
        {R"({"t":"MOVE","x":0.5,"y":0.5})", nullptr},
        {R"({"t":["move"],"x":0.5,"y":0.5})", nullptr},
        // down and up
        {R"({"t":"down","x":0.1,"y":0.2,"b":"left"})", R"({"t":"down","x":0.1,"y":0.2,"b":"left","n":1})"},
        {R"({"t":"up","x":0.1,"y":0.2,"b":"middle","n":null})", R"({"t":"up","x":0.1,"y":0.2,"b":"middle","n":1})"},
        {R"({"n":3,"b":"right","t":"down","x":0,"y":1,"extra":{}})",
         R"({"t":"down","x":0.0,"y":1.0,"b":"right","n":3})"},
        {R"({"t":"down","x":0.1,"y":0.2,"b":"left","n":2})", R"({"t":"down","x":0.1,"y":0.2,"b":"left","n":2})"},
        {R"({"t":"down","x":0.1,"y":0.2,"b":"left","n":0})", nullptr},
        {R"({"t":"down","x":0.1,"y":0.2,"b":"left","n":4})", nullptr},
        {R"({"t":"down","x":0.1,"y":0.2,"b":"left","n":-1})", nullptr},
        {R"({"t":"down","x":0.1,"y":0.2,"b":"left","n":2.0})", nullptr},
        {R"({"t":"down","x":0.1,"y":0.2,"b":"left","n":2e0})", nullptr},
        {R"({"t":"down","x":0.1,"y":0.2,"b":"left","n":"2"})", nullptr},
        {R"({"t":"down","x":0.1,"y":0.2,"b":"left","n":18446744073709551617})", nullptr},
        {R"({"t":"down","x":0.1,"y":0.2,"b":"Left"})", nullptr},
        {R"({"t":"down","x":0.1,"y":0.2,"b":"back"})", nullptr},
        {R"({"t":"up","x":0.1,"y":0.2})", nullptr},
        // wheel
        {R"({"t":"wheel","x":0.5,"y":0.5,"dx":3,"dy":-4.5})", R"({"t":"wheel","x":0.5,"y":0.5,"dx":3.0,"dy":-4.5})"},
        {R"({"t":"wheel","x":0.5,"y":0.5,"dx":5000,"dy":-1e9})",
         R"({"t":"wheel","x":0.5,"y":0.5,"dx":2000.0,"dy":-2000.0})"},
        {R"({"t":"wheel","x":0.5,"y":0.5,"dx":-2000,"dy":2000})",
         R"({"t":"wheel","x":0.5,"y":0.5,"dx":-2000.0,"dy":2000.0})"},
        {R"({"t":"wheel","x":0.5,"y":0.5,"dx":0})", nullptr},
        {R"({"t":"wheel","x":0.5,"y":0.5,"dx":1e999,"dy":0})", nullptr},
        {R"({"t":"wheel","x":0.5,"y":0.5,"dx":true,"dy":0})", nullptr},
        {R"({"t":"wheel","x":2,"y":0.5,"dx":0,"dy":0})", nullptr},
        // key
        {R"({"t":"key","hid":4,"down":true})", R"({"t":"key","hid":4,"down":true})"},
        {R"({"down":false,"hid":231,"t":"key","x":5})", R"({"t":"key","hid":231,"down":false})"},
        {R"({"t":"key","hid":50,"down":true})", nullptr},
        {R"({"t":"key","hid":83,"down":true})", nullptr},
        {R"({"t":"key","hid":232,"down":true})", nullptr},
        {R"({"t":"key","hid":-4,"down":true})", nullptr},
        {R"({"t":"key","hid":65540,"down":true})", nullptr},
        {R"({"t":"key","hid":4.0,"down":true})", nullptr},
        {R"({"t":"key","hid":4,"down":1})", nullptr},
        {R"({"t":"key","hid":4})", nullptr},
        // not a message at all
        {R"([{"t":"move","x":0.5,"y":0.5}])", nullptr},
        {R"("move")", nullptr},
        {"42", nullptr},
        {"null", nullptr},
        {"{}", nullptr},
        {R"({"t":null})", nullptr},
        {R"({"t":"move","x":0.5,"y":0.5})"
         "garbage",
         nullptr},
        {R"({"t":"move","x":0.5,"y":0.5)", nullptr},
        {"", nullptr},
    };
    for (const Case& c : cases)
        EXPECT_EQ(parsed(c.in), c.out ? c.out : "none") << c.in;
    // Bytes off the wire that are not UTF-8 are not JSON.
    EXPECT_FALSE(parseInput(std::string_view("{\"t\":\"move\",\"x\":0.5,\"y\":0.5,\"s\":\"\xff\"}")));
}

// A valid message padded to exactly `units` UTF-16 code units with copies of `pad`.
std::string padded(int units, const std::string& pad, int padUnits)
{
    const std::string head = R"({"t":"move","x":0.5,"y":0.5,"p":")";
    const std::string tail = R"("})";
    std::string text = head;
    const int room = units - static_cast<int>(head.size() + tail.size());
    for (int i = 0; i < room / padUnits; ++i)
        text += pad;
    text += std::string(room % padUnits, 'a');
    return text + tail;
}

TEST(ParseInput, LimitIs512Utf16CodeUnitsCheckedBeforeDecoding)
{
    const struct {
        const char* name;
        std::string pad;
        int padUnits;
    } pads[] = {{"ascii", "a", 1}, {"two-byte", "é", 1}, {"three-byte", "€", 1}, {"outside the BMP", "😀", 2}};
    for (const auto& p : pads) {
        EXPECT_NE(parsed(padded(512, p.pad, p.padUnits)), "none") << p.name;
        EXPECT_EQ(parsed(padded(513, p.pad, p.padUnits)), "none") << p.name;
        EXPECT_EQ(QString::fromStdString(padded(513, p.pad, p.padUnits)).size(), 513) << p.name;
    }
    // Long input that is not even JSON is turned away by its length alone.
    EXPECT_EQ(parsed(std::string(100000, '[')), "none");
}

TEST(Sanitize, UnitAndClampDelta)
{
    EXPECT_TRUE(_unit(ordered_json(0)));
    EXPECT_TRUE(_unit(ordered_json(1u)));
    EXPECT_TRUE(_unit(ordered_json(0.999)));
    EXPECT_FALSE(_unit(ordered_json(-0.0001)));
    EXPECT_FALSE(_unit(ordered_json(std::nan(""))));
    EXPECT_FALSE(_unit(ordered_json(true)));
    EXPECT_EQ(_clampDelta(-2000.5), -2000);
    EXPECT_EQ(_clampDelta(1999.5), 1999.5);
    EXPECT_EQ(_clampDelta(2e9), 2000);
}

TEST(Sanitize, TakesAnyDecodedValueAndNeverSharesIt)
{
    ordered_json message = {{"t", "move"}, {"x", 0.5}, {"y", 0.5}};
    auto clean = sanitize(message);
    ASSERT_TRUE(clean);
    message["x"] = 0.9;
    EXPECT_EQ((*clean)["x"], 0.5);
    EXPECT_FALSE(sanitize(ordered_json::array()));
}

} // namespace
