// Clipboard text between the page (a helper) and the shared side, on the data channel "input" beside the input
// messages, as the app speaks it:
//   {"t":"clipboard","on":B}               from the shared side: whether text may travel now
//   {"t":"clip","id":N,"i":K,"n":M,"d":S}  either way: piece K (0-based) of M of text number N
// The page sends nothing until the shared side said "on" (an older one never does). Only text copied after the
// access began travels: the first clipboard read of an access is the baseline and is never sent. A text is at
// most 1 MiB of UTF-8, in pieces of 4,096 UTF-16 code units, sent only while the channel holds little.

export const maxClipboardBytes = 1 << 20;
export const clipPieceLength = 4096;
const maxClipMessageBytes = 64 * 1024;
const maxPieces = Math.ceil(maxClipboardBytes / clipPieceLength);
const maxQueued = 16 * 1024;
const utf8Length = (text) => new TextEncoder().encode(text).length;
const isCount = (value, low, high) => Number.isInteger(value) && value >= low && value <= high;

// A clipboard message rebuilt from its known members, or null.
export function parseClipMessage(text) {
  if (typeof text !== "string" || text.length > maxClipMessageBytes) return null;
  let value;
  try {
    value = JSON.parse(text);
  } catch {
    return null;
  }
  if (typeof value !== "object" || value === null || Array.isArray(value)) return null;
  if (value.t === "clipboard") return typeof value.on === "boolean" ? { kind: "state", on: value.on } : null;
  if (value.t !== "clip") return null;
  const { id, i, n, d } = value;
  if (!isCount(id, 1, 2 ** 53) || !isCount(n, 1, maxPieces) || !isCount(i, 0, n - 1)) return null;
  if (typeof d !== "string" || d.length > clipPieceLength) return null;
  return { kind: "piece", id, index: i, count: n, data: d };
}

// The messages that carry `text` as text number `id`; none for an empty text or one over the limit.
export function clipPieces(text, id) {
  if (utf8Length(text) > maxClipboardBytes) return [];
  const parts = [];
  for (let at = 0; at < text.length;) {
    let length = Math.min(clipPieceLength, text.length - at);
    const last = text.charCodeAt(at + length - 1);
    if (at + length < text.length && last >= 0xd800 && last <= 0xdbff) length--; // keep a surrogate pair whole
    parts.push(text.slice(at, at + length));
    at += length;
  }
  return parts.map((d, i) => JSON.stringify({ t: "clip", id, i, n: parts.length, d }));
}

export class ClipboardLink {
  // `channel`: the open RTCDataChannel (send, bufferedAmount); `deliver(text)`: puts a whole text on this
  // computer's clipboard.
  constructor(channel, deliver) {
    this._channel = channel;
    this._deliver = deliver;
    this.enabled = false;
    this._nextId = 1;
    this._pending = [];
    this._timer = null;
    this._text = "";
    this._id = -1;
    this._next = 0;
    this._bytes = 0;
    this._baseline = undefined; // the clipboard when the access began: never sent
    this._arrived = null;
  }

  // This computer's clipboard as read now (on focus). The first reading is the baseline.
  copied(text) {
    if (typeof text !== "string") return;
    if (this._baseline === undefined) {
      this._baseline = text;
      return;
    }
    if (text === this._baseline || text === this._arrived) return;
    this._baseline = text; // read once: reading it again on the next focus sends nothing
    if (!this.enabled || text === "") return; // seen while nothing may travel: it never does
    this._pending = clipPieces(text, this._nextId++);
    this._pump();
  }

  // One text message of the shared side; false when it is not a clipboard message.
  receive(text) {
    const message = parseClipMessage(text);
    if (!message) return false;
    if (message.kind === "state") {
      this.enabled = message.on;
      if (!this.enabled) this._stop();
      return true;
    }
    if (!this.enabled) return true;
    if (message.index === 0) Object.assign(this, { _id: message.id, _next: 0, _text: "", _bytes: 0 });
    if (message.id !== this._id || message.index !== this._next) {
      this._id = -1;
      return true;
    }
    this._bytes += utf8Length(message.data);
    if (this._bytes > maxClipboardBytes) {
      this._id = -1;
      return true;
    }
    this._text += message.data;
    this._next++;
    if (this._next === message.count) {
      const whole = this._text;
      this._id = -1;
      this._text = "";
      this._arrived = whole;
      this._baseline = whole;
      this._deliver(whole);
    }
    return true;
  }

  close() {
    this._stop();
    this._channel = null;
  }

  _stop() {
    this._pending = [];
    clearTimeout(this._timer);
    this._timer = null;
  }

  _pump() {
    clearTimeout(this._timer);
    this._timer = null;
    const channel = this._channel;
    while (this._pending.length > 0 && channel && channel.readyState === "open" && channel.bufferedAmount < maxQueued)
      channel.send(this._pending.shift());
    if (this._pending.length > 0 && channel && channel.readyState === "open")
      this._timer = setTimeout(() => this._pump(), 5);
  }
}
