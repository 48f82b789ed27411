// The helper page: the home form while idle, the remote screen while viewing. Screens are rebuilt from
// the session's current values on every change; received text only ever goes in as text, never as HTML.
import { ClickSeries, buttonName, normalisedPosition, remapModifier, usageFromCode, wheelPixels } from "./input.js";
import { allMonitors } from "./monitors.js";
import { Phase, Session, fmtId } from "./session.js";
import { browserLanguage, texts } from "./texts.js";

const $ = (id) => document.getElementById(id);

const storage = (() => {
  try {
    return { tab: window.sessionStorage, kept: window.localStorage };
  } catch {
    return { tab: null, kept: null }; // storage turned off: a new number every visit
  }
})();

let language = storage.kept?.getItem("nevlor-language");
if (!(language in texts)) language = browserLanguage(navigator.languages);
// A text of the current language, its {placeholders} filled from `values`.
const t = (key, values = {}) => texts[language][key].replace(/\{(\w+)\}/g, (_, name) => values[name] ?? "");

const platform = navigator.userAgentData?.platform || navigator.platform || "";
const signalUrl = `${location.protocol === "https:" ? "wss:" : "ws:"}//${location.host}/`;
const session = new Session({
  url: signalUrl,
  storage: storage.tab,
  name: () => $("helper-name").value.trim(),
  isMac: /^Mac/.test(platform),
  // Where the browser allows it (a secure page, the person's permission, the page in focus); else nothing travels.
  clipboard: {
    read: () => navigator.clipboard?.readText() ?? Promise.reject(new Error("no clipboard")),
    write: (text) => navigator.clipboard?.writeText(text).catch(() => {}),
  },
});
// The helper copies on this computer, then comes back to the page: the text read on the way back travels.
window.addEventListener("focus", () => session.clipboardRead());

const phaseTexts = {
  [Phase.connecting]: "phaseConnecting",
  [Phase.serverDown]: "phaseServerDown",
  [Phase.ready]: "phaseReady",
  [Phase.invalidNumber]: "phaseInvalidNumber",
  [Phase.waiting]: "phaseWaiting",
  [Phase.viewing]: "phaseViewing",
  [Phase.declinedByPeer]: "phaseDeclinedByPeer",
  [Phase.peerOffline]: "phasePeerOffline",
  [Phase.noWebRtc]: "phaseNoWebRtc",
};

// --- Home ---

$("helper-name").value = storage.kept?.getItem("nevlor-name") || "";
$("helper-name").addEventListener("change", () => storage.kept?.setItem("nevlor-name", $("helper-name").value.trim()));

// Digits only, grouped by three as they are typed (at most nine).
$("peer-id").addEventListener("input", () => {
  const field = $("peer-id");
  const grouped = fmtId(field.value.replace(/[^0-9]/g, "").slice(0, 9));
  if (grouped !== field.value) field.value = grouped;
});

$("access").addEventListener("submit", (event) => {
  event.preventDefault();
  session.requestAccess($("peer-id").value);
});

$("language").addEventListener("change", () => {
  language = $("language").value;
  storage.kept?.setItem("nevlor-language", language);
  render();
});

// --- Remote view ---

const area = $("remote-video-area");
const video = $("remote-video");
const clicks = new ClickSeries();
const held = new Set(); // usages sent as pressed and not yet released
let pressedButtons = 0;
let keyboardHere = false; // the picture holds the keyboard

function send(message) {
  session.sendInput(message);
}

function pointer(kind, event, extra = {}) {
  const box = area.getBoundingClientRect();
  const p = normalisedPosition(event.clientX - box.left, event.clientY - box.top, video.videoWidth, video.videoHeight,
                               box.width, box.height);
  if (p) send({ t: kind, x: p.x, y: p.y, ...extra });
}

area.addEventListener("mousemove", (event) => {
  if (!pressedButtons) pointer("move", event);
});
// While a button is down the page follows the pointer beyond the picture, as the app's grab does: moves
// and a release off the picture send nothing.
window.addEventListener("mousemove", (event) => {
  if (pressedButtons) pointer("move", event);
});
area.addEventListener("mousedown", (event) => {
  event.preventDefault();
  area.focus({ preventScroll: true });
  const buttons = event.buttons & 7;
  pressedButtons = buttons;
  const box = area.getBoundingClientRect();
  const n = clicks.press(performance.now(), event.clientX - box.left, event.clientY - box.top, buttons);
  pointer("down", event, { b: buttonName(buttons), n });
});
window.addEventListener("mouseup", (event) => {
  if (!pressedButtons) return;
  pressedButtons = event.buttons & 7;
  pointer("up", event, { b: buttonName(clicks.buttons), n: clicks.clicks });
});
area.addEventListener("wheel", (event) => {
  event.preventDefault();
  const { dx, dy } = wheelPixels(event, area.clientHeight);
  pointer("wheel", event, { dx, dy });
}, { passive: false });
area.addEventListener("contextmenu", (event) => event.preventDefault());
area.addEventListener("auxclick", (event) => event.preventDefault());

function releaseKeys() {
  for (const usage of held) send({ t: "key", hid: usage, down: false });
  held.clear();
}

function key(event) {
  if (!keyboardHere) return;
  event.preventDefault();
  event.stopPropagation();
  if (event.repeat) return;
  const down = event.type === "keydown";
  // The way out: Control, Alt and Shift down together give the keyboard back to the page.
  // The modifiers already pressed are released on the other computer; the last one is not sent.
  if (down && event.ctrlKey && event.altKey && event.shiftKey) {
    $("remote-end").focus(); // the blur releases what is held
    return;
  }
  const physical = usageFromCode(event.code);
  if (physical === null) return; // a key without a usage (a media key, say) is not sent
  const usage = remapModifier(physical, session.peerMac);
  if (down) held.add(usage);
  else if (!held.delete(usage)) return; // its press went elsewhere
  send({ t: "key", hid: usage, down });
}
area.addEventListener("keydown", key);
area.addEventListener("keyup", key);
area.addEventListener("focus", () => {
  keyboardHere = true;
  renderHint();
});
area.addEventListener("blur", () => {
  releaseKeys(); // nothing stays pressed on the other computer
  keyboardHere = false;
  renderHint();
});

$("remote-end").addEventListener("click", () => session.hangUp());
$("fullscreen").addEventListener("click", async () => {
  try {
    await $("remote").requestFullscreen();
    await navigator.keyboard?.lock?.(); // Chromium then passes Escape and system shortcuts to the page
  } catch {
    // full screen refused: the page stays as it is
  }
  area.focus();
});

// When the first picture shows, for measuring the time from the other side's Accept to the picture.
video.addEventListener("loadeddata", () => performance.mark("nevlor-first-frame"));

// --- Rendering ---

function renderHint() {
  $("keys-hint").textContent = keyboardHere ? t("keysRemote") : t("keysLocal");
}

// One button per monitor of the shared side and one for all, while it lists more than one; the shown one pressed.
let monitorsShown = "";
function renderMonitors() {
  const group = $("remote-monitors");
  const ids = session.monitors.length > 1 ? [...session.monitors.map((m) => m.id), allMonitors] : [];
  if (ids.join("\n") !== monitorsShown) {
    monitorsShown = ids.join("\n");
    group.replaceChildren(
      ...ids.map((id) => {
        const button = document.createElement("button");
        button.type = "button";
        button.id = `remote-monitor-${id}`;
        button.dataset.monitor = id;
        button.addEventListener("click", () => session.chooseMonitor(id));
        return button;
      }),
    );
  }
  group.hidden = ids.length === 0;
  group.setAttribute("aria-label", t("remoteMonitorsName"));
  for (const button of group.children) {
    const id = button.dataset.monitor;
    button.textContent = id === allMonitors ? t("remoteMonitorsAll") : id;
    button.setAttribute("aria-label", id === allMonitors ? t("remoteMonitorsAllName") : t("remoteMonitorName", { name: id }));
    button.setAttribute("aria-pressed", String(id === session.monitorShown));
  }
}

let wasViewing = false;

function render() {
  document.documentElement.lang = language === "pt" ? "pt-BR" : "en";
  $("language").value = language;
  for (const element of document.querySelectorAll("[data-text]")) element.textContent = t(element.dataset.text);
  const endedTexts = { here: "accessEndedHere", peer: "accessEndedByPeer", connection: "accessEndedConnection" };
  const ended = session.phase === Phase.ready && endedTexts[session.ended];
  $("status").textContent = t(ended || phaseTexts[session.phase]);
  $("my-id").textContent = fmtId(session.myId);
  $("connect").disabled = session.phase === Phase.waiting || session.phase === Phase.noWebRtc;
  $("peer-id").setAttribute("aria-invalid", String(session.phase === Phase.invalidNumber));

  const viewing = session.viewing;
  $("home").hidden = viewing;
  $("remote").hidden = !viewing;
  if (viewing) {
    $("remote-title").textContent = t("remoteTitle", { who: session.peerName ?? fmtId(session.peerId ?? "") });
    $("sas").hidden = !session.sas;
    $("sas-code").textContent = session.sas ? t("sasCode", { groupedCode: fmtId(session.sas) }) : "";
    $("sas-check").textContent = session.sas ? t("sasCheck") : "";
    $("stats").textContent = session.relinking ? t("relinkingNotice") : session.statsLine;
    renderMonitors();
    if (video.srcObject !== session.stream) video.srcObject = session.stream;
    renderHint();
  } else if (video.srcObject) {
    video.srcObject = null;
  }
  if (viewing && !wasViewing) area.focus();
  if (!viewing && wasViewing) {
    pressedButtons = 0;
    held.clear();
    if (document.fullscreenElement) document.exitFullscreen().catch(() => {});
    $("peer-id").focus();
  }
  wasViewing = viewing;
}

session.addEventListener("changed", render);
render();
session.start();
