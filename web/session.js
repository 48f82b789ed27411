// The helper side of a session, as the app's helper speaks it: the signalling connection with its
// greeting and reconnects, the access request with its 60 s wait, the answer to the shared side's offer
// with the ICE queue, the comparison code, the statistics, and the input data channel. Every message from
// the server and the peer is untrusted: sizes are checked before parsing, unknown types and members of
// the wrong type are ignored.
import { ClipboardLink } from "./clipboard.js";
import { allMonitors, monitorChoice, parseMonitorList } from "./monitors.js";
import { sasFromSdps } from "./sas.js";
import { statsLineFrom } from "./stats.js";

export const Phase = Object.freeze({
  connecting: "connecting",
  serverDown: "serverDown",
  ready: "ready",
  invalidNumber: "invalidNumber",
  waiting: "waiting",
  viewing: "viewing",
  declinedByPeer: "declinedByPeer",
  peerOffline: "peerOffline",
  noWebRtc: "noWebRtc",
});

const maxFrameLength = 65536;
const maxPendingIce = 64;
const requestTimeoutMs = 60000;
const retryDelayMs = 3000;
const statsPeriodMs = 1000;
const idPattern = /^[0-9]{9}$/;

// The access's own messages on the data channel, keyed "type" where input is keyed "t".
const byeMessage = '{"type":"bye"}';
const relinkingMessage = '{"type":"relinking"}';
// How long a connection that carried a "bye" stays open before it is closed, so that the message leaves.
const byeLingerMs = 1000;

// Close codes with which the server takes a number away: another connection took it over, or it
// belongs to a key this page does not hold. The page then draws a new one.
const numberTakenCodes = new Set([4000, 4001]);

export function fmtId(digits) {
  return String(digits).replace(/([0-9]{3})(?=[0-9])/g, "$1 ");
}

// A number for this visit, kept in the tab's storage so that a reload keeps it.
export function loadMyId(storage, fresh = false) {
  const stored = storage?.getItem("nevlor-id");
  if (!fresh && stored && idPattern.test(stored)) return stored;
  const drawn = new Uint32Array(1);
  let id;
  do {
    crypto.getRandomValues(drawn);
    id = drawn[0] % 1000000000;
  } while (id < 100000000 || drawn[0] >= 4000000000); // uniform in 100,000,000 .. 999,999,999
  storage?.setItem("nevlor-id", String(id));
  return String(id);
}

// The ICE servers of a server's "ice-servers" message, or null when it is not one.
export function iceServersFrom(value) {
  if (!Array.isArray(value) || value.length > 16) return null;
  const servers = [];
  for (const entry of value) {
    if (typeof entry !== "object" || entry === null || Array.isArray(entry)) return null;
    const urls = typeof entry.urls === "string" ? [entry.urls] : entry.urls;
    if (!Array.isArray(urls) || urls.length === 0 || urls.length > 16) return null;
    if (!urls.every((url) => typeof url === "string" && url.length <= 512 && /^(stuns?|turns?):/.test(url))) return null;
    const server = { urls };
    for (const key of ["username", "credential"]) {
      if (key in entry) {
        if (typeof entry[key] !== "string" || entry[key].length > 512) return null;
        server[key] = entry[key];
      }
    }
    servers.push(server);
  }
  return servers;
}

const isString = (value) => typeof value === "string";

export class Session extends EventTarget {
  // `clipboard`, when given: { read() } gives a promise of this computer's clipboard text, { write(text) } puts
  // text from the shared side there.
  constructor({ url, storage, name, isMac, clipboard = null }) {
    super();
    this.url = url;
    this.storage = storage;
    this.myId = loadMyId(storage);
    this.name = name; // a function: the name the helper typed
    this.isMac = isMac;
    this.clipboard = clipboard;
    this._clipboardLink = null;
    this.phase = Phase.connecting;
    this.socket = null;
    this.peerId = null;
    this.peerName = null;
    this.peerMac = false;
    this.viewing = false;
    // The link to the server was lost during the access: the access goes on over its own path while the page
    // connects again, and the same number greets again.
    this.relinking = false;
    this._peerRelinking = false; // the shared side said it makes its own link again
    this.ended = null; // who ended the last access ("here", "peer", "connection") until the next request
    this.sas = null;
    this.monitors = []; // the shared side's monitors, as it listed them last; empty when it lists none
    this.monitorShown = null; // an id of that list, or "all"
    this.statsLine = "";
    this.stream = null; // the remote screen
    this.generation = 0;
    this.iceServers = [];
    this._pc = null;
    this._channel = null;
    this._remoteReady = false;
    this._pendingIce = [];
    this._requestTimer = null;
    this._statsTimer = null;
    this._rate = { kbps: 0, lastBytes: 0, lastStatsAt: 0 };
  }

  get busy() {
    return this.viewing || this.phase === Phase.waiting;
  }

  _changed() {
    this.dispatchEvent(new Event("changed"));
  }

  _set(phase) {
    if (phase !== Phase.ready && phase !== Phase.connecting && phase !== Phase.serverDown) this.ended = null;
    this.phase = phase;
    this._changed();
  }

  _send(message) {
    if (this.socket && this.socket.readyState === WebSocket.OPEN) this.socket.send(JSON.stringify(message));
  }

  start() {
    if (typeof RTCPeerConnection !== "function") return this._set(Phase.noWebRtc);
    let socket;
    try {
      socket = new WebSocket(this.url);
    } catch {
      return this._lost(null, 0);
    }
    let opened = false;
    socket.onopen = () => {
      opened = true;
      this.socket = socket;
      this._send({ type: "hello", id: this.myId });
      if (this.relinking && this.viewing) {
        // The server speaks for the number again; the shared side (and a server without memory) learns it.
        this.relinking = false;
        this._send({ type: "relinked", to: this.peerId });
        return this._changed();
      }
      this.relinking = false;
      this._set(Phase.ready);
    };
    socket.onmessage = (event) => {
      if (socket === this.socket) this._onFrame(event.data);
    };
    socket.onclose = (event) => {
      socket.onclose = socket.onmessage = socket.onopen = null;
      this._lost(opened ? socket : null, event.code);
    };
  }

  _lost(socket, code) {
    if (socket && socket === this.socket) {
      this.socket = null;
      if (this.viewing && !numberTakenCodes.has(code)) {
        // The picture does not need the server: the access goes on while the link is made again.
        this.relinking = true;
        this._sendOnChannel(relinkingMessage);
      } else {
        this.hangUp(false, "connection");
      }
    }
    if (numberTakenCodes.has(code)) this.myId = loadMyId(this.storage, true);
    if (this.relinking && this.viewing) this._changed();
    else this._set(Phase.serverDown);
    setTimeout(() => this.start(), retryDelayMs);
  }

  _onFrame(data) {
    if (!isString(data) || data.length > maxFrameLength) return; // binary and oversized frames are ignored
    let message;
    try {
      message = JSON.parse(data);
    } catch {
      return;
    }
    if (typeof message !== "object" || message === null || Array.isArray(message)) return;
    this._onSignal(message);
  }

  requestAccess(number) {
    if (this.busy || this.phase === Phase.noWebRtc) return;
    const digits = String(number).replace(/[^0-9]/g, "");
    if (!idPattern.test(digits) || digits === this.myId) return this._set(Phase.invalidNumber);
    this.peerId = digits;
    this._remoteReady = false;
    this._pendingIce = [];
    this._send({ type: "request", to: digits, name: this.name(), mac: this.isMac });
    clearTimeout(this._requestTimer);
    this._requestTimer = setTimeout(() => {
      if (this.phase === Phase.waiting) {
        this.peerId = null;
        this._set(Phase.declinedByPeer);
      }
    }, requestTimeoutMs);
    this._set(Phase.waiting);
  }

  _onSignal(message) {
    const { type } = message;
    if (!isString(type)) return;
    const hasFrom = "from" in message;
    if (type === "offline") {
      if (this.phase === Phase.waiting && isString(message.id) && message.id === this.peerId) {
        clearTimeout(this._requestTimer);
        this.peerId = null;
        this._set(Phase.peerOffline);
      }
      return;
    }
    if (type === "gone" && !hasFrom) {
      // The server saw the shared side close and not come back: its app is gone, unless it said that it only
      // makes its link to the server again.
      if (this.viewing && message.id === this.peerId && !this._peerRelinking) this.hangUp(false, "connection");
      return;
    }
    if (type === "ice-servers" && !hasFrom) {
      const servers = iceServersFrom(message.servers);
      if (servers) this.iceServers = servers;
      return;
    }
    const from = message.from;
    if (!isString(from) || !idPattern.test(from)) return;
    switch (type) {
      case "request": // a browser page only helps: it never shares, so every request is declined
        this._send({ type: "reject", to: from });
        break;
      case "offer":
        if (this.phase === Phase.waiting && from === this.peerId) this._onOffer(message);
        break;
      case "ice":
        if (from === this.peerId) this._onIce(message);
        break;
      case "reject":
        if (this.phase === Phase.waiting && from === this.peerId) {
          clearTimeout(this._requestTimer);
          this.peerId = null;
          this._set(Phase.declinedByPeer);
        }
        break;
      case "bye":
        if (from === this.peerId && this.viewing) this.hangUp(false, "peer");
        break;
      case "relinked":
        if (from === this.peerId) this._peerRelinking = false;
        break;
    }
  }

  async _onOffer(message) {
    if (!isString(message.sdp)) return;
    clearTimeout(this._requestTimer);
    const snapshot = ++this.generation;
    const offerSdp = message.sdp;
    performance.mark("nevlor-offer");
    this.peerMac = message.mac === true;
    this.peerName = isString(message.name) ? message.name : null;
    this.viewing = true;
    const peer = this.peerId;
    let pc;
    try {
      pc = new RTCPeerConnection({ iceServers: this.iceServers });
    } catch {
      pc = new RTCPeerConnection({ iceServers: [] }); // servers the browser refuses
    }
    this._pc = pc;
    const current = () => this.generation === snapshot;
    pc.onicecandidate = (event) => {
      const c = event.candidate;
      if (!current() || !c || !c.candidate) return; // the end of gathering is not signalled
      this._send({ type: "ice", to: peer, candidate: c.candidate, sdpMid: c.sdpMid ?? null,
                   sdpMLineIndex: c.sdpMLineIndex ?? null });
    };
    pc.onconnectionstatechange = () => {
      if (current() && (pc.connectionState === "failed" || pc.connectionState === "closed"))
        this.hangUp(false, "connection");
    };
    pc.ontrack = (event) => {
      if (!current()) return;
      // An offer without a stream id gives a track without a stream: it still shows.
      this.stream = event.streams[0] || new MediaStream([event.track]);
      this._changed();
    };
    pc.ondatachannel = (event) => {
      if (!current() || event.channel.label !== "input") return;
      const channel = event.channel;
      this._channel = channel;
      let link = null;
      if (this.clipboard) {
        link = new ClipboardLink(channel, (text) => this.clipboard.write(text));
        this._clipboardLink = link;
        this.clipboardRead(); // what is there now was copied before the access: the baseline, never sent
      }
      // The page sends input on the channel and reads only the monitors, clipboard messages and the access's own
      // from it.
      channel.onmessage = (message) => {
        if (!current() || typeof message.data !== "string") return;
        if (message.data === byeMessage) return this.hangUp(false, "peer");
        if (message.data === relinkingMessage) {
          this._peerRelinking = true;
          return;
        }
        const listed = parseMonitorList(message.data);
        if (listed) {
          this.monitors = listed.monitors;
          this.monitorShown = listed.shown;
          this._changed();
        } else if (link) {
          link.receive(message.data);
        }
      };
    };
    try {
      await pc.setRemoteDescription({ type: "offer", sdp: offerSdp });
      if (!current()) return;
      await this._remoteDescribed(snapshot);
      if (!current()) return;
      const answer = await pc.createAnswer();
      if (!current()) return;
      await pc.setLocalDescription(answer);
      if (!current()) return;
      const sas = await sasFromSdps(answer.sdp, offerSdp);
      if (!current()) return;
      this.sas = sas;
      this._send({ type: "answer", to: peer, sdp: answer.sdp });
      this._startStats(snapshot);
      this._set(Phase.viewing);
    } catch {
      // A step of the connection failed: end, and tell the shared side, which would otherwise share to nobody.
      if (current()) this.hangUp(true);
    }
  }

  async _remoteDescribed(snapshot) {
    this._remoteReady = true;
    const queued = this._pendingIce;
    this._pendingIce = [];
    for (const candidate of queued) {
      if (this.generation !== snapshot || !this._pc) return;
      await this._pc.addIceCandidate(candidate).catch(() => {}); // a refused candidate is dropped
    }
  }

  _onIce(message) {
    const { candidate } = message;
    const sdpMid = message.sdpMid ?? null;
    const sdpMLineIndex = message.sdpMLineIndex ?? null;
    if (!isString(candidate)) return;
    if (sdpMid !== null && !isString(sdpMid)) return;
    if (sdpMLineIndex !== null && !(Number.isInteger(sdpMLineIndex) && sdpMLineIndex >= 0 && sdpMLineIndex <= 65535))
      return;
    if (!(this.viewing || this.phase === Phase.waiting)) return;
    const received = { candidate, sdpMid, sdpMLineIndex };
    if (!this._pc || !this._remoteReady) {
      if (this._pendingIce.length < maxPendingIce) this._pendingIce.push(received);
      return;
    }
    this._pc.addIceCandidate(received).catch(() => {});
  }

  _startStats(snapshot) {
    clearInterval(this._statsTimer);
    this._statsTimer = setInterval(async () => {
      const pc = this._pc;
      if (!pc) return;
      let report;
      try {
        report = await pc.getStats();
      } catch {
        return;
      }
      if (this.generation !== snapshot) return;
      this.statsLine = statsLineFrom(report, this._rate);
      this._changed();
    }, statsPeriodMs);
  }

  // Ends the access or the wait (telling the other side with "bye" when `notify`); an access under way counts
  // as ended `by` that side.
  // Asks the shared side to show one of this.monitors, or all of them; it answers with a new list.
  chooseMonitor(id) {
    const listed = id === allMonitors || this.monitors.some((m) => m.id === id);
    if (this.viewing && listed && id !== this.monitorShown && this._channel?.readyState === "open")
      this._channel.send(monitorChoice(id));
  }

  hangUp(notify = true, by = "here") {
    if (this.viewing) this.ended = by;
    if (notify && this.peerId) this._send({ type: "bye", to: this.peerId });
    // Also over the data channel: the server may be away.
    const linger = notify && this.viewing && this._sendOnChannel(byeMessage);
    this._revoke(linger);
    this._set(this.socket ? Phase.ready : Phase.serverDown);
  }

  // Sends one of the access's own messages on the open data channel; true if it went.
  _sendOnChannel(text) {
    if (!this._channel || this._channel.readyState !== "open") return false;
    try {
      this._channel.send(text);
      return true;
    } catch {
      return false;
    }
  }

  _revoke(linger = false) {
    this.generation++;
    clearInterval(this._statsTimer);
    clearTimeout(this._requestTimer);
    const channel = this._channel;
    const pc = this._pc;
    this._channel = this._pc = null;
    this._clipboardLink?.close();
    this._clipboardLink = null;
    this.viewing = false;
    this.relinking = this._peerRelinking = false;
    this.sas = this.peerId = this.peerName = null;
    this.monitors = [];
    this.monitorShown = null;
    this._remoteReady = false;
    this._pendingIce = [];
    if (this.stream) this.stream.getTracks().forEach((track) => track.stop());
    this.stream = null;
    const close = () => {
      channel?.close();
      pc?.close();
    };
    if (linger) setTimeout(close, byeLingerMs); // the "bye" just queued leaves first
    else close();
    this.statsLine = "";
    this._rate = { kbps: 0, lastBytes: 0, lastStatsAt: 0 };
  }

  // Reads this computer's clipboard (the page does when it gets the focus back) and hands the text to the link,
  // which sends it when it is new since the access began.
  clipboardRead() {
    const link = this._clipboardLink;
    if (!link || !this.clipboard) return;
    this.clipboard.read().then((text) => {
      if (link === this._clipboardLink) link.copied(text);
    }, () => {});
  }

  // One input message on the data channel; dropped unless viewing with the channel open (never queued).
  sendInput(message) {
    if (!this.viewing || !this._channel || this._channel.readyState !== "open") return;
    this._channel.send(JSON.stringify(message));
  }
}
