// Clipboard text between the two sides of an access, on the data channel "input" beside the input messages.
//
//   {"t":"clipboard","on":B}                 shared side to helper: whether text may travel now (at the
//                                            channel's opening and at every change)
//   {"t":"clip","id":N,"i":K,"n":M,"d":S}    either way: piece K (0-based) of M of text number N
//
// Only text copied after the access began travels: the link starts empty and sends only what `copied` hands
// it. A helper sends nothing until the shared side said "on", so an older shared side (which never says it)
// gets nothing but today's input messages; an older helper has no handler for the channel and drops the
// shared side's messages unseen. A text is at most 1 MiB of UTF-8, cut into pieces of 4,096 UTF-16 code units,
// sent only while the channel has little queued, so that pointer and key messages never wait behind a long
// text. The statistics log learns that a text travelled and its size, never its content.
#pragma once

#include "app/session/clock.h"

#include <QString>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace nevlor {

inline constexpr qsizetype maxClipboardBytes = 1 << 20;  // UTF-8 bytes of one text
inline constexpr qsizetype clipPieceLength = 4096;       // UTF-16 code units of one piece
inline constexpr size_t maxClipMessageBytes = 64 * 1024; // a longer message is not decoded

// One decoded clipboard message; anything else on the channel is not one.
struct ClipMessage {
    enum class Kind { state, piece } kind = Kind::state;
    bool on = false;          // state
    int64_t id = 0;           // piece: the text's number
    int index = 0, count = 0; // piece: its place, and how many pieces the text has
    QString data;             // piece: its text
};

// A clipboard message rebuilt from its known members, or none (not JSON, another kind, a member missing, of
// the wrong type or out of range). Members it does not know are ignored.
std::optional<ClipMessage> parseClipMessage(std::string_view utf8);

// The messages that carry `text` as text number `id`; none for an empty text or one over maxClipboardBytes.
std::vector<std::string> clipPieces(const QString& text, int64_t id);

// Joins the pieces of one text as they arrive in order; a new text number starts over, a piece out of order
// or a text over maxClipboardBytes drops what was gathered.
class ClipAssembler {
public:
    // The whole text once `piece` completes it.
    std::optional<QString> add(const ClipMessage& piece);

private:
    int64_t _id = -1;
    int _next = 0;
    QString _text;
    qsizetype _bytes = 0;
};

// This computer's clipboard as the app's entry hands it to the media steps (the toolkit's clipboard there).
class SystemClipboard {
public:
    virtual ~SystemClipboard() = default;
    virtual void setText(const QString& text) = 0;
    // Set by the media steps: called with the text whenever this computer's clipboard changes to text.
    std::function<void(const QString&)> onCopied;
};

class ClipboardLink {
public:
    enum class Role { shared, helper };
    struct Port {
        std::function<bool(const std::string&)> send; // one text message on the channel
        std::function<uint64_t()> queued;             // bytes the channel holds, not yet on the wire
        std::function<void(const QString&)> deliver;  // a whole text arrived: put it on this computer's clipboard
        std::function<void(const QString&)> log;      // one line for the statistics log
    };

    ClipboardLink(Role role, Port port);

    // The channel opened: the shared side tells the helper whether text may travel.
    void opened();
    // Shared side: the person lets clipboard text travel in this access, or stops it. Default: on.
    void setEnabled(bool on);
    // Whether text travels now: on the shared side the person's choice, on the helper's what the shared side said.
    bool enabled() const { return _enabled; }
    // Text copied on this computer during the access. Sent when enabled, unless it is the text that just
    // arrived from the other side (putting it on the clipboard reports it as copied again).
    void copied(const QString& text);
    // One text message of the peer. False when it is not a clipboard message.
    bool receive(std::string_view utf8);

    // Bytes the channel may hold before the next piece waits.
    static constexpr uint64_t maxQueued = 16 * 1024;

private:
    void _pump();

    Role _role;
    Port _port;
    bool _enabled;
    int64_t _nextId = 1;
    std::deque<std::string> _pending; // pieces of the latest text not yet sent
    qsizetype _pendingBytes = 0;
    std::unique_ptr<Timer> _wait;
    ClipAssembler _assembler;
    std::optional<QString> _arrived; // the last text put on this computer's clipboard from the other side
};

} // namespace nevlor
