// The helper's pointer and keyboard as the app's input messages: positions normalised to the remote
// picture, click series, wheel deltas in pixels, and keys as USB HID usages of the physical key.

// KeyboardEvent.code (the physical key) to its USB HID usage on the keyboard page.
const usages = new Map();
"ABCDEFGHIJKLMNOPQRSTUVWXYZ".split("").forEach((letter, i) => usages.set(`Key${letter}`, 4 + i));
for (let i = 1; i <= 9; i++) usages.set(`Digit${i}`, 29 + i);
for (let i = 1; i <= 12; i++) usages.set(`F${i}`, 57 + i);
for (let i = 13; i <= 24; i++) usages.set(`F${i}`, 91 + i);
for (let i = 1; i <= 9; i++) usages.set(`Numpad${i}`, 88 + i);
Object.entries({
  Digit0: 39, Enter: 40, Escape: 41, Backspace: 42, Tab: 43, Space: 44, Minus: 45, Equal: 46, BracketLeft: 47,
  BracketRight: 48, Backslash: 49, Semicolon: 51, Quote: 52, Backquote: 53, Comma: 54, Period: 55, Slash: 56,
  CapsLock: 57, PrintScreen: 70, ScrollLock: 71, Pause: 72, Insert: 73, Home: 74, PageUp: 75, Delete: 76, End: 77,
  PageDown: 78, ArrowRight: 79, ArrowLeft: 80, ArrowDown: 81, ArrowUp: 82, NumLock: 83, NumpadDivide: 84,
  NumpadMultiply: 85, NumpadSubtract: 86, NumpadAdd: 87, NumpadEnter: 88, Numpad0: 98, NumpadDecimal: 99,
  IntlBackslash: 100, ContextMenu: 101, Power: 102, NumpadEqual: 103, NumpadComma: 133, IntlRo: 135,
  KanaMode: 136, IntlYen: 137, Convert: 138, NonConvert: 139, Lang1: 144, Lang2: 145, AudioVolumeMute: 127,
  AudioVolumeUp: 128, AudioVolumeDown: 129, ControlLeft: 224, ShiftLeft: 225, AltLeft: 226, MetaLeft: 227,
  OSLeft: 227, ControlRight: 228, ShiftRight: 229, AltRight: 230, MetaRight: 231, OSRight: 231,
}).forEach(([code, usage]) => usages.set(code, usage));

// The usage of a physical key, or null for a key that has none.
export function usageFromCode(code) {
  return usages.has(code) ? usages.get(code) : null;
}

// Control and Command trade places when the other computer is a Mac; Shift and Alt never do.
const swap = new Map([[224, 227], [227, 224], [228, 231], [231, 228]]);
export function remapModifier(usage, peerMac) {
  return peerMac && swap.has(usage) ? swap.get(usage) : usage;
}

// A position in the video area to the normalised position on the letterboxed picture, or null on the
// margins, outside, or before the first frame.
export function normalisedPosition(x, y, videoWidth, videoHeight, areaWidth, areaHeight) {
  const vw = Math.trunc(videoWidth);
  const vh = Math.trunc(videoHeight);
  if (vw <= 0 || vh <= 0 || !(areaWidth > 0) || !(areaHeight > 0)) return null;
  const s = Math.min(areaWidth / vw, areaHeight / vh);
  const dw = vw * s;
  const dh = vh * s;
  const nx = (x - (areaWidth - dw) / 2) / dw;
  const ny = (y - (areaHeight - dh) / 2) / dh;
  if (!(nx >= 0 && ny >= 0 && nx <= 1 && ny <= 1)) return null;
  return { x: nx, y: ny };
}

// Counts the presses of a series: one within 400 ms and 6 pixels of the previous press continues it.
export class ClickSeries {
  constructor() {
    this.lastDownAt = -Infinity;
    this.lastDownX = 0;
    this.lastDownY = 0;
    this.clicks = 1;
    this.buttons = 1;
  }
  press(now, x, y, buttons) {
    const since = Math.trunc(now - this.lastDownAt);
    const distance = Math.hypot(x - this.lastDownX, y - this.lastDownY);
    this.clicks = since >= 400 || distance >= 6 ? 1 : this.clicks + 1;
    this.lastDownAt = now;
    this.lastDownX = x;
    this.lastDownY = y;
    this.buttons = buttons;
    return this.clicks;
  }
}

// The button of a press from the set of buttons down (1 primary, 2 secondary, 4 middle).
export function buttonName(buttons) {
  if (buttons & 2) return "right";
  if (buttons & 4) return "middle";
  return "left";
}

// One wheel notch scrolls 50 logical pixels in the app; browsers that count lines give three a notch.
export function wheelPixels(event, pageHeight) {
  const scale = event.deltaMode === 1 ? 50 / 3 : event.deltaMode === 2 ? pageHeight : 1;
  return { dx: event.deltaX * scale, dy: event.deltaY * scale };
}
