// Which monitor of the shared side the page shows: the "monitors" list the shared side sends on the channel
// "input" (its monitors and the one shown) and the "monitor" choice the page sends back, with the app's limits.
export const maxMonitorMessageBytes = 8 * 1024; // a longer message is not decoded
export const maxMonitors = 16;
export const maxMonitorNameBytes = 64;
export const allMonitors = "all"; // the id that stands for the box around all monitors

const encoder = new TextEncoder();
const isCoordinate = (value, low) => Number.isInteger(value) && value >= low && value <= 32767;
const isId = (value) =>
  typeof value === "string" && value.length > 0 && encoder.encode(value).length <= maxMonitorNameBytes;

// The list rebuilt from its known members, or null (not JSON, another kind, a member missing, of the wrong type or
// out of range, an id empty, repeated, "all" or too long, "shown" not one of the ids nor "all").
export function parseMonitorList(text) {
  if (typeof text !== "string" || encoder.encode(text).length > maxMonitorMessageBytes) return null;
  let value;
  try {
    value = JSON.parse(text);
  } catch {
    return null;
  }
  if (typeof value !== "object" || value === null || Array.isArray(value) || value.t !== "monitors") return null;
  const { list, shown } = value;
  if (!Array.isArray(list) || list.length < 1 || list.length > maxMonitors || !isId(shown)) return null;
  const monitors = [];
  for (const entry of list) {
    if (typeof entry !== "object" || entry === null || Array.isArray(entry)) return null;
    const { id, x, y, w, h, primary } = entry;
    if (!isId(id) || id === allMonitors || monitors.some((m) => m.id === id)) return null;
    if (!isCoordinate(x, 0) || !isCoordinate(y, 0) || !isCoordinate(w, 1) || !isCoordinate(h, 1)) return null;
    if (typeof primary !== "boolean") return null;
    monitors.push({ id, x, y, w, h, primary });
  }
  if (shown !== allMonitors && !monitors.some((m) => m.id === shown)) return null;
  return { monitors, shown };
}

export const monitorChoice = (id) => JSON.stringify({ t: "monitor", id });
