// The statistics line above the remote screen, from the browser's getStats(), in the app's exact form:
// kbit/s · fps · size · codec · RTT · jitter buffer · decode · estimated delay · route.

// Halves away from zero (the values here are never negative, where Math.round does the same).
const rounded = (value) => Math.sign(value) * Math.round(Math.abs(value));
const num = (value) => (typeof value === "number" && Number.isFinite(value) ? value : 0);

// `rate` carries { kbps, lastBytes, lastStatsAt } from one sample to the next and is updated in place.
export function statsLineFrom(report, rate) {
  const byId = new Map();
  report.forEach((entry) => byId.set(entry.id, entry));

  let route = "?";
  let codec = "?";
  let rtt = 0, buffer = 0, decode = 0, fps = 0, width = 0, height = 0;

  for (const entry of byId.values()) {
    if (entry.type === "inbound-rtp" && entry.kind === "video") {
      fps = num(entry.framesPerSecond);
      width = num(entry.frameWidth);
      height = num(entry.frameHeight);
      const emitted = num(entry.jitterBufferEmittedCount);
      if (emitted > 0) buffer = (num(entry.jitterBufferDelay) / emitted) * 1000;
      const decoded = num(entry.framesDecoded);
      if (decoded > 0) decode = (num(entry.totalDecodeTime) / decoded) * 1000;
      codec = "?";
      const codecReport = byId.get(entry.codecId);
      if (codecReport && typeof codecReport.mimeType === "string") codec = codecReport.mimeType.replace("video/", "");
      const bytes = num(entry.bytesReceived);
      const t = Math.trunc(num(entry.timestamp));
      if (rate.lastStatsAt > 0 && t > rate.lastStatsAt) {
        const d = t - rate.lastStatsAt;
        const seconds = d <= 100000 ? d / 1000 : d / 1000000; // milliseconds or microseconds
        rate.kbps = rounded(((bytes - rate.lastBytes) * 8) / 1000 / seconds);
      }
      rate.lastBytes = Math.trunc(bytes);
      rate.lastStatsAt = t;
    } else if (entry.type === "candidate-pair" && entry.state === "succeeded" && entry.nominated === true) {
      rtt = num(entry.currentRoundTripTime) * 1000;
      const typeOf = (id) => {
        const candidate = byId.get(id);
        return candidate && typeof candidate.candidateType === "string" ? candidate.candidateType : "?";
      };
      const local = typeOf(entry.localCandidateId);
      const remote = typeOf(entry.remoteCandidateId);
      route = local === "relay" || remote === "relay" ? "relay" : `direto (${local}/${remote})`;
    }
  }

  const total = rounded(rtt / 2 + buffer + decode);
  return (
    `${rate.kbps} kbit/s · ${rounded(fps)} fps · ${rounded(width)}x${rounded(height)} · ${codec} · ` +
    `RTT ${rounded(rtt)} ms · buffer ${rounded(buffer)} ms · decod. ${(rounded(decode * 10) / 10).toFixed(1)} ms · ` +
    `~${total} ms · ${route}`
  );
}
