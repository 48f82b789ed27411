#include "app/session/media/clipboard_link.h"

#include <gtest/gtest.h>

#include <QStringList>

namespace nevlor {
namespace {

using namespace std::chrono_literals;

// One side of an access: what it sends waits on its wire until the test carries it over, as on a slow path;
// what it receives whole and what it logs are recorded.
struct Side {
    std::vector<std::string> wire; // messages sent and not yet carried, oldest first
    uint64_t queuedBytes = 0;
    QStringList got, log;

    ClipboardLink::Port port()
    {
        return {[this](const std::string& text) {
                    wire.push_back(text);
                    queuedBytes += text.size();
                    return true;
                },
                [this] { return queuedBytes; }, [this](const QString& text) { got << text; },
                [this](const QString& line) { log << line; }};
    }
};

class ClipboardLinkTest : public ::testing::Test {
protected:
    void SetUp() override { Clock::install(&clock); }
    void TearDown() override { Clock::install(nullptr); }
    // Carries `from`'s wire to `to` until nothing is left to send, letting the link's timer run in between.
    void carry(Side& from, ClipboardLink& to)
    {
        for (int round = 0; round < 1000 && (!from.wire.empty() || clock.pendingTimers() > 0); ++round) {
            for (const auto& message : std::exchange(from.wire, {}))
                EXPECT_TRUE(to.receive(message)) << message;
            from.queuedBytes = 0;
            clock.advance(10ms);
        }
    }
    void open()
    {
        shared.opened();
        carry(sharedSide, helper);
        ASSERT_TRUE(helper.enabled());
    }

    VirtualClock clock;
    Side sharedSide, helperSide;
    ClipboardLink shared{ClipboardLink::Role::shared, sharedSide.port()};
    ClipboardLink helper{ClipboardLink::Role::helper, helperSide.port()};
};

TEST_F(ClipboardLinkTest, TextTravelsBothWaysOnceTheSharedSideSaysOn)
{
    helper.copied("copied before the shared side spoke");
    EXPECT_TRUE(helperSide.wire.empty()) << "a helper sends nothing to a side that never said it takes text";
    open();

    const QString command = QString::fromUtf8("sudo apt install nevlor \u00b7 a\u00e7\u00e3o \U0001F600");
    helper.copied(command);
    carry(helperSide, shared);
    EXPECT_EQ(sharedSide.got, QStringList{command});

    shared.copied("from the shared screen");
    carry(sharedSide, helper);
    EXPECT_EQ(helperSide.got, QStringList{"from the shared screen"});
}

TEST(ClipboardPieces, ALongTextIsCutWithoutSplittingACharacterAndJoinedWhole)
{
    QString text;
    // An emoji and a letter: three code units, so that a high surrogate falls at 4,095, the end of a piece.
    while (text.size() <= 3 * clipPieceLength)
        text += QString::fromUtf8("\U0001F600a");
    const auto pieces = clipPieces(text, 7);
    ASSERT_EQ(pieces.size(), 4u);
    ClipAssembler assembler;
    std::optional<QString> whole;
    for (const auto& piece : pieces) {
        const auto message = parseClipMessage(piece);
        ASSERT_TRUE(message);
        EXPECT_FALSE(message->data.back().isHighSurrogate());
        EXPECT_LE(message->data.size(), clipPieceLength);
        EXPECT_FALSE(whole);
        whole = assembler.add(*message);
    }
    EXPECT_EQ(whole, text);
}

TEST(ClipboardPieces, OverTheLimitIsNotSentAndAPieceMissingDropsTheText)
{
    EXPECT_TRUE(clipPieces(QString(maxClipboardBytes + 1, QLatin1Char('x')), 1).empty());
    EXPECT_EQ(clipPieces(QString(maxClipboardBytes, QLatin1Char('x')), 1).size(), 256u);

    const auto pieces = clipPieces(QString(2 * clipPieceLength + 1, QLatin1Char('y')), 3);
    ClipAssembler assembler;
    EXPECT_FALSE(assembler.add(*parseClipMessage(pieces[0])));
    EXPECT_FALSE(assembler.add(*parseClipMessage(pieces[2]))) << "piece 1 never came";
    EXPECT_FALSE(assembler.add(*parseClipMessage(pieces[1])));
}

TEST(ClipboardPieces, MalformedMessagesAreNotClipboardMessages)
{
    const std::vector<std::string> bad = {
        R"({"t":"clip","id":1,"i":0,"n":1})",                            // no text
        R"({"t":"clip","id":1,"i":1,"n":1,"d":"x"})",                    // index past the count
        R"({"t":"clip","id":0,"i":0,"n":1,"d":"x"})",                    // text numbers start at 1
        R"({"t":"clip","id":1.0,"i":0,"n":1,"d":"x"})",                  // not an integer
        R"({"t":"clip","id":1,"i":0,"n":257,"d":"x"})",                  // more pieces than 1 MiB needs
        R"({"t":"clip","id":18446744073709551615,"i":0,"n":1,"d":"x"})", // too large
        R"({"t":"clip","id":1,"i":0,"n":1,"d":7})",                      // text of the wrong type
        R"({"t":"clipboard","on":1})",                                   // not a boolean
        R"({"t":"move","x":0.5,"y":0.5})",                               // an input message
        "[1,2]",
        "not json",
        "\xff\xfe",
    };
    for (const auto& text : bad)
        EXPECT_FALSE(parseClipMessage(text)) << text;
    const std::string tooLong =
        R"({"t":"clip","id":1,"i":0,"n":1,"d":")" + std::string(maxClipMessageBytes, 'a') + "\"}";
    EXPECT_FALSE(parseClipMessage(tooLong));
    EXPECT_TRUE(parseClipMessage(R"({"t":"clip","id":1,"i":0,"n":1,"d":"x","extra":[1]})"));
}

TEST_F(ClipboardLinkTest, PiecesWaitWhileTheChannelHoldsMuchSoInputGoesFirst)
{
    open();
    const QString text(maxClipboardBytes, QLatin1Char('z'));
    helper.copied(text);
    // Nothing carried yet: the link stops once the channel holds its share, whatever the time.
    EXPECT_LT(helperSide.queuedBytes, ClipboardLink::maxQueued + 2 * clipPieceLength);
    const size_t first = helperSide.wire.size();
    clock.advance(50ms);
    EXPECT_EQ(helperSide.wire.size(), first) << "no piece while the queue is full";
    carry(helperSide, shared);
    EXPECT_EQ(sharedSide.got, QStringList{text});
}

TEST_F(ClipboardLinkTest, TurnedOffOnTheSharedSideNothingTravelsEitherWay)
{
    open();
    shared.setEnabled(false);
    carry(sharedSide, helper);
    EXPECT_FALSE(helper.enabled());

    helper.copied("typed on the helper");
    shared.copied("copied on the shared side");
    EXPECT_TRUE(helperSide.wire.empty());
    EXPECT_TRUE(sharedSide.wire.empty());
    // A helper that sends anyway is not listened to.
    for (const auto& piece : clipPieces("forced", 9))
        EXPECT_TRUE(shared.receive(piece));
    EXPECT_TRUE(sharedSide.got.isEmpty());

    shared.setEnabled(true);
    carry(sharedSide, helper);
    helper.copied("after it was turned on again");
    carry(helperSide, shared);
    EXPECT_EQ(sharedSide.got, QStringList{"after it was turned on again"});
}

TEST_F(ClipboardLinkTest, ATextJustReceivedIsNotSentBackAndTheLogHasSizesOnly)
{
    open();
    shared.copied("secret-ish text");
    carry(sharedSide, helper);
    ASSERT_EQ(helperSide.got, QStringList{"secret-ish text"});
    helper.copied("secret-ish text"); // the helper's clipboard reports the text it was given
    EXPECT_TRUE(helperSide.wire.empty());
    for (const QString& line : sharedSide.log + helperSide.log)
        EXPECT_FALSE(line.contains("secret")) << line.toStdString();
    EXPECT_EQ(sharedSide.log, QStringList{"clipboard: sent 15 bytes"});
    EXPECT_EQ(helperSide.log, (QStringList{"clipboard: on", "clipboard: received 15 bytes"}));
}

} // namespace
} // namespace nevlor
