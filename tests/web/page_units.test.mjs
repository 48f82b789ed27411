// The page's pure parts against the cases the app's own tests hold: the code, the statistics line,
// normalisation, click series, keys, the ICE-server check and who ended an access. Run with `node --test`.
import assert from "node:assert/strict";
import { createHash } from "node:crypto";
import test from "node:test";

import { ClipboardLink, clipPieces, maxClipboardBytes, parseClipMessage } from "../../web/clipboard.js";
import { ClickSeries, buttonName, normalisedPosition, remapModifier, usageFromCode, wheelPixels } from "../../web/input.js";
import { monitorChoice, parseMonitorList } from "../../web/monitors.js";
import { sasFromSdps, sha256Plain } from "../../web/sas.js";
import { Phase, Session, iceServersFrom, fmtId } from "../../web/session.js";
import { statsLineFrom } from "../../web/stats.js";

test("the code: worked example, order, case, first line only, absent fingerprint", async () => {
  const a = "v=0\r\na=fingerprint:sha-256 01:00\r\n";
  const b = "a=fingerprint:sha-256 ff:ff\r\na=fingerprint:sha-256 00:00\r\n";
  assert.equal(await sasFromSdps(a, b), "099747");
  assert.equal(await sasFromSdps(b, a), "099747");
  assert.equal(await sasFromSdps(a, b.toUpperCase().replace("A=FINGERPRINT:SHA-256", "a=fingerprint:sha-256")), "099747");
  assert.equal(await sasFromSdps(a, "a=fingerprint:sha-1 ff:ff"), null);
  assert.equal(await sasFromSdps(null, b), null);
});

test("the plain SHA-256 equals the standard one at every padding boundary", () => {
  for (const n of [0, 1, 55, 56, 63, 64, 65, 119, 120, 1000]) {
    const bytes = new Uint8Array(n).map((_, i) => (i * 31 + 7) & 255);
    assert.equal(Buffer.from(sha256Plain(bytes)).toString("hex"), createHash("sha256").update(bytes).digest("hex"));
  }
});

function report(entries) {
  return new Map(entries.map((entry) => [entry.id, entry]));
}

test("the statistics line: route, codec, rate in milliseconds and microseconds", () => {
  const rate = { kbps: 0, lastBytes: 0, lastStatsAt: 0 };
  const entries = (t, bytes, local, remote) => [
    { id: "in", type: "inbound-rtp", kind: "video", framesPerSecond: 29.5, frameWidth: 640, frameHeight: 360,
      jitterBufferDelay: 1.5, jitterBufferEmittedCount: 100, framesDecoded: 100, totalDecodeTime: 0.25,
      codecId: "c", bytesReceived: bytes, timestamp: t },
    { id: "c", type: "codec", mimeType: "video/VP8" },
    { id: "p", type: "candidate-pair", state: "succeeded", nominated: true, currentRoundTripTime: 0.004,
      localCandidateId: "l", remoteCandidateId: "r" },
    { id: "l", type: "local-candidate", candidateType: local },
    { id: "r", type: "remote-candidate", candidateType: remote },
  ];
  assert.equal(statsLineFrom(report(entries(1000, 0, "host", "srflx")), rate),
               "0 kbit/s · 30 fps · 640x360 · VP8 · RTT 4 ms · buffer 15 ms · decod. 2.5 ms · ~20 ms · direto (host/srflx)");
  assert.match(statsLineFrom(report(entries(2000, 125000, "relay", "host")), rate), /^1000 kbit\/s .* · relay$/);
  const micro = { kbps: 0, lastBytes: 0, lastStatsAt: 1000000 };
  assert.match(statsLineFrom(report(entries(2000000, 125000, "host", "host")), micro), /^1000 kbit\/s/);
  assert.equal(statsLineFrom(report([]), { kbps: 0, lastBytes: 0, lastStatsAt: 0 }),
               "0 kbit/s · 0 fps · 0x0 · ? · RTT 0 ms · buffer 0 ms · decod. 0.0 ms · ~0 ms · ?");
});

test("normalisation: the letterboxed 1920x1080 picture in a 1000x1000 area", () => {
  assert.deepEqual(normalisedPosition(500, 500, 1920, 1080, 1000, 1000), { x: 0.5, y: 0.5 });
  assert.equal(normalisedPosition(500, 100, 1920, 1080, 1000, 1000), null);
  const near = (p, x, y) => p && Math.abs(p.x - x) < 1e-9 && Math.abs(p.y - y) < 1e-9;
  assert.ok(near(normalisedPosition(0, 218.75, 1920, 1080, 1000, 1000), 0, 0));
  assert.ok(near(normalisedPosition(1000, 781.25, 1920, 1080, 1000, 1000), 1, 1));
  assert.equal(normalisedPosition(1000, 781.3, 1920, 1080, 1000, 1000), null);
  assert.equal(normalisedPosition(500, 500, 0, 0, 1000, 1000), null);
  assert.equal(normalisedPosition(500, 500, 640, 360, 0, 1000), null);
});

test("click series: 400 ms and 6 pixels, no upper bound", () => {
  const series = new ClickSeries();
  assert.equal(series.press(1000, 10, 10, 1), 1);
  assert.equal(series.press(1300, 14, 13, 1), 2);
  assert.equal(series.press(1699, 14, 13, 1), 3);
  assert.equal(series.press(1700, 14, 13, 1), 4);
  assert.equal(series.press(2100, 14, 13, 1), 1); // 400 ms later
  assert.equal(series.press(2200, 20, 13, 1), 1); // 6 pixels away
  assert.equal(buttonName(2), "right");
  assert.equal(buttonName(3), "right");
  assert.equal(buttonName(4), "middle");
  assert.equal(buttonName(1), "left");
});

test("keys: physical codes to usages, the Mac swap, keys without a usage", () => {
  const cases = { KeyA: 4, KeyZ: 29, Digit1: 30, Digit9: 38, Digit0: 39, Enter: 40, Escape: 41, Tab: 43, Space: 44,
    F1: 58, F12: 69, Insert: 73, ArrowUp: 82, IntlBackslash: 100, IntlRo: 135, NumLock: 83, Numpad1: 89,
    ControlLeft: 224, ShiftLeft: 225, AltLeft: 226, MetaLeft: 227, OSLeft: 227, ControlRight: 228, AltRight: 230,
    MetaRight: 231 };
  for (const [code, usage] of Object.entries(cases)) assert.equal(usageFromCode(code), usage, code);
  assert.equal(usageFromCode("Unidentified"), null);
  assert.equal(remapModifier(224, true), 227);
  assert.equal(remapModifier(227, true), 224);
  assert.equal(remapModifier(231, true), 228);
  assert.equal(remapModifier(225, true), 225);
  assert.equal(remapModifier(224, false), 224);
});

test("wheel: pixels as given, lines at 50/3 pixels", () => {
  assert.deepEqual(wheelPixels({ deltaMode: 0, deltaX: 0, deltaY: 100 }, 500), { dx: 0, dy: 100 });
  assert.deepEqual(wheelPixels({ deltaMode: 1, deltaX: 0, deltaY: 3 }, 500), { dx: 0, dy: 50 });
  assert.deepEqual(wheelPixels({ deltaMode: 2, deltaX: 0, deltaY: -1 }, 500), { dx: 0, dy: -500 });
});

test("ICE servers from the server are checked before use", () => {
  assert.deepEqual(iceServersFrom([{ urls: ["stun:127.0.0.1:3478"] }, { urls: "turn:h", username: "u", credential: "c" }]),
                   [{ urls: ["stun:127.0.0.1:3478"] }, { urls: ["turn:h"], username: "u", credential: "c" }]);
  for (const bad of [null, "stun:x", [{ urls: ["http://x"] }], [{ urls: [] }], [{ urls: ["stun:x"], username: 5 }], [7]])
    assert.equal(iceServersFrom(bad), null, JSON.stringify(bad));
  assert.equal(fmtId("123456789"), "123 456 789");
  assert.equal(fmtId("12345"), "123 45");
});

test("who ended the access is kept through a lost server and goes with the next request", () => {
  const session = new Session({ url: "ws://127.0.0.1:9/", storage: null, name: () => "", isMac: false });
  for (const [by, end] of [["here", () => session.hangUp()], ["peer", () => session._onFrame(
    JSON.stringify({ type: "bye", from: "482913605" }))], ["connection", () => session.hangUp(false, "connection")]]) {
    session.peerId = "482913605";
    session.viewing = true;
    end();
    assert.equal(session.ended, by);
    session._set(Phase.serverDown);
    session._set(Phase.ready);
    assert.equal(session.ended, by);
  }
  session.hangUp(); // nothing under way: nothing ended
  assert.equal(session.ended, "connection");
  session._set(Phase.waiting);
  assert.equal(session.ended, null);
});

test("a lost server keeps the access; the shared side's \"gone\" ends it unless it said it makes its link again", () => {
  const peer = "482913605";
  const viewingWith = (sent) => {
    const session = new Session({ url: "ws://127.0.0.1:9/", storage: null, name: () => "", isMac: false });
    const socket = { readyState: 1, send() {}, close() {} };
    Object.assign(session, { socket, peerId: peer, viewing: true, phase: Phase.viewing });
    session._channel = { readyState: "open", send: (m) => sent.push(m), close() {} };
    return { session, socket };
  };
  const gone = JSON.stringify({ type: "gone", id: peer });

  const sent = [];
  const { session, socket } = viewingWith(sent);
  session._lost(socket, 1006);
  assert.deepEqual([session.viewing, session.relinking, session.phase], [true, true, Phase.viewing]);
  assert.deepEqual(sent, ['{"type":"relinking"}']);
  session._peerRelinking = true; // its "relinking" came over the channel
  session._onFrame(gone);
  assert.equal(session.viewing, true, "a shared side that relinks is not gone");
  session._onFrame(JSON.stringify({ type: "relinked", from: peer }));
  session._onFrame(gone);
  assert.deepEqual([session.viewing, session.ended, session.relinking], [false, "connection", false]);
  assert.equal(session.phase, Phase.serverDown, "no server yet");

  // The server took the number away: the access ends as before.
  const taken = viewingWith([]);
  taken.session._lost(taken.socket, 4001);
  assert.deepEqual([taken.session.viewing, taken.session.ended], [false, "connection"]);

  // End says "bye" over the channel too, for a shared side that the server cannot reach.
  const ending = [];
  const end = viewingWith(ending).session;
  end.socket = null; // no server: the channel is the only way
  end.hangUp();
  assert.deepEqual(ending, ['{"type":"bye"}']);
});

test("clipboard pieces: cut without splitting a character, joined whole, bad messages are not clipboard ones", () => {
  const text = "\u{1F600}a".repeat(4200); // a high surrogate falls at the end of the first piece
  const pieces = clipPieces(text, 3);
  assert.equal(pieces.length, 4);
  const sent = [];
  const delivered = [];
  const link = new ClipboardLink({ readyState: "open", bufferedAmount: 0, send: (m) => sent.push(m) }, (t) => delivered.push(t));
  assert.equal(link.receive(JSON.stringify({ t: "clipboard", on: true })), true);
  for (const piece of pieces) assert.equal(link.receive(piece), true);
  assert.deepEqual(delivered, [text]);
  assert.equal(clipPieces("x".repeat(maxClipboardBytes + 1), 1).length, 0);
  for (const bad of [
    '{"t":"clip","id":1,"i":1,"n":1,"d":"x"}', '{"t":"clip","id":0,"i":0,"n":1,"d":"x"}',
    '{"t":"clip","id":1,"i":0,"n":257,"d":"x"}', '{"t":"clip","id":1,"i":0,"n":1,"d":7}',
    '{"t":"clipboard","on":1}', '{"t":"move","x":0.5,"y":0.5}', "[1]", "not json",
  ])
    assert.equal(parseClipMessage(bad), null, bad);
});

test("the page's clipboard link: nothing before the shared side says on, never the baseline, nothing when off", () => {
  const sent = [];
  const link = new ClipboardLink({ readyState: "open", bufferedAmount: 0, send: (m) => sent.push(m) }, () => {});
  link.copied("there before the access"); // the baseline
  link.copied("copied before the shared side said anything");
  assert.equal(sent.length, 0);
  link.receive('{"t":"clipboard","on":true}');
  link.copied("copied before the shared side said anything"); // unchanged since it was last read
  assert.equal(sent.length, 0);
  link.copied("new text");
  assert.deepEqual(sent.map((m) => JSON.parse(m).d), ["new text"]);
  link.receive('{"t":"clipboard","on":false}');
  link.copied("while off");
  assert.equal(sent.length, 1);
});

test("the monitors list: read as the app writes it, malformed lists refused, unknown members ignored", () => {
  const m = (id, more = {}) => ({ id, x: 0, y: 0, w: 10, h: 10, primary: false, ...more });
  const list = (entries, shown, more = {}) => JSON.stringify({ t: "monitors", list: entries, shown, ...more });
  assert.deepEqual(parseMonitorList(list([m("A", { primary: true, hz: 60 }), m("B", { x: 10 })], "B", { v: 2 })), {
    monitors: [m("A", { primary: true }), m("B", { x: 10 })],
    shown: "B",
  });
  assert.equal(parseMonitorList(list([m("A")], "all")).shown, "all");
  for (const text of [
    "", "not json", "[]", monitorChoice("A"), list([], "all"), list([m("A")], "B"), list([m("A"), m("A")], "A"),
    list([m("all")], "all"), list([m("")], "all"), list([m("n".repeat(65))], "all"), list([m("A", { x: -1 })], "A"),
    list([m("A", { w: 0 })], "A"), list([m("A", { w: 10.5 })], "A"), list([m("A", { h: 40000 })], "A"),
    list([m("A", { primary: 1 })], "A"), list([{ id: "A", x: 0, y: 0, w: 10, h: 10 }], "A"),
    list(Array.from({ length: 17 }, (_, i) => m(`m${i}`)), "m0"), list([m("A")], "A", { pad: " ".repeat(9000) }),
    JSON.stringify({ t: "clip", id: 1, i: 0, n: 1, d: "x" }),
  ])
    assert.equal(parseMonitorList(text), null, text.slice(0, 80));
  assert.deepEqual(JSON.parse(monitorChoice("HDMI-1")), { t: "monitor", id: "HDMI-1" });
});
