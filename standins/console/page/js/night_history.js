// What the night chart draws, kept apart from the drawing: for each thing it
// shows (each light on or off and its intensity, the IR-cut filter, the
// illuminance, the zoom, each light's angle) the runs of one value with
// their start and end, the SOAP calls this page sent, and the module's reads
// of the illuminance level.
//
// A run starts when a state from the feed shows a new value. The feed
// samples the stand-ins (every 150 ms by default), so a run starts first at
// the time the page got that state. When a recorded call made the change
// (a light-control call, or a camera call that moved the filter), the run
// takes that call's time instead: the record is exact to the microsecond,
// the feed only to a poll. Illuminance and zoom are set through the camera's
// control interface, which records nothing; a recorded read of the new value
// by the module (IsAboveIlluminanceLevel, GetZoomValue) before the sample
// shows the change came no later, and gives the run that time.

export const HISTORY_MS = 30 * 60 * 1000;
// The record of the poll that showed a change comes in the same publish as
// the state, or the next: after this long a change stays timed by its sample.
const EXPLAIN_FOR_MS = 5000;
const MAX_RECORDED = 4000;
// The console turns the records' monotonic times into wall-clock times anew
// for each timeline it sends, so one call comes back a few microseconds
// apart; two calls of the same text, each a D-Bus round trip, lie further
// apart than this.
const SAME_CALL_MS = 0.2;

// The level the module compares the illuminance with: it reads
// IsAboveIlluminanceLevel and takes a value above 0 as day.
export const ILLUMINANCE_LEVEL = 0;

const LEVEL_READ =
  "com.vorq.ImageControl Get ('com.vorq.ImageControlStream', 'IsAboveIlluminanceLevel')";
const ZOOM_READ = "com.vorq.Optics GetZoomValue ()";
const READ_INT = /^return \(<(-?\d+)>,\)$/;
const READ_DOUBLE = /^return \(([^,]+),\)$/;
const PTZ_IMAGE = /^com\.vorq\.PTZ\.Coordinator Image \('.*', -?\d+, -?\d+, -?\d+, (-?\d+), -?\d+\)$/;

export function createHistory() {
  return { tracks: new Map(), soap: [], recorded: new Map(), pending: [], lights: [] };
}

// The filter as the backend that drives it holds it: "in" (day), "out"
// (night), "auto", "not set", or null when the feed could not tell.
function filterValue(ir_cut) {
  if (!ir_cut || !ir_cut.backend) return null;
  if (ir_cut.backend === "com.vorq.ImageControl") {
    return { 0: "out", 1: "in" }[ir_cut.image_control_state] ?? null;
  }
  return { [-1]: "not set", 1: "in", 2: "out", 3: "auto" }[ir_cut.ptz_state] ?? null;
}

function numberOrNull(value) {
  return typeof value === "number" ? value : value == null ? null : String(value);
}

// [key, {kind, light}, value] for everything a state shows.
function signalsOf(state) {
  const signals = [];
  for (const light of state.lights ?? []) {
    signals.push([`on:${light.id}`, { kind: "on", light: light.id }, Boolean(light.activated)]);
    signals.push([`intensity:${light.id}`, { kind: "intensity", light: light.id }, light.intensity]);
    if (light.angle_ranges?.length) {
      signals.push([`angle:${light.id}`, { kind: "angle", light: light.id }, light.angle]);
    }
  }
  signals.push(["filter", { kind: "filter" }, filterValue(state.ir_cut)]);
  signals.push(["illuminance", { kind: "illuminance" }, numberOrNull(state.scene?.illuminance)]);
  signals.push(["zoom", { kind: "zoom" }, numberOrNull(state.scene?.zoom)]);
  return signals;
}

// How a recorded call times a change of `kind` (of `light`) to `value`:
// "record" when the call made it, "read" when the module read the new
// value then (the change came no later), null when it tells nothing.
function timing(track, value, entry) {
  const { kind, light } = track;
  if (entry.source === "light-control") {
    const call = {
      on: `lc_activate_light('${light}', ${value})`,
      intensity: `lc_set_intensity('${light}', ${value})`,
      angle: `lc_change_angle_of_illumination('${light}', ${value})`,
    }[kind];
    return entry.result === "ok" && call !== undefined && entry.call === call ? "record" : null;
  }
  if (entry.source !== "camera" || !entry.result.startsWith("return")) return null;
  if (kind === "filter") {
    const imageControl = { out: 0, in: 1 }[value];
    const ptz = PTZ_IMAGE.exec(entry.call);
    const made = (imageControl !== undefined && entry.call ===
      `com.vorq.ImageControl Set ('com.vorq.ImageControlStream', 'IrCutFilterState', <${imageControl}>)`) ||
      (ptz !== null && Number(ptz[1]) === { in: 1, out: 2, auto: 3 }[value]);
    return made ? "record" : null;
  }
  const read = { illuminance: [LEVEL_READ, READ_INT], zoom: [ZOOM_READ, READ_DOUBLE] }[kind];
  if (!read || entry.call !== read[0]) return null;
  const returned = read[1].exec(entry.result);
  return returned && Number(returned[1]) === value ? "read" : null;
}

function sorted(history) {
  return [...history.recorded.values()].flat().sort((a, b) => a.time_ms - b.time_ms);
}

// Gives each change still timed by its sample the time of the earliest
// recorded call that made it or read its value: after the run before began,
// and before the page saw the change.
function explainChanges(history, now) {
  if (history.pending.length === 0) return;
  const entries = sorted(history);
  history.pending = history.pending.filter(({ track, run }) => {
    const index = track.runs.indexOf(run);
    if (index < 1) return false;
    const before = track.runs[index - 1];
    for (const entry of entries) {
      if (entry.time_ms <= before.start || entry.time_ms > run.seen) continue;
      const timed = timing(track, run.value, entry);
      if (timed) {
        run.start = before.end = entry.time_ms;
        run.timed = timed;
        return false;
      }
    }
    return now - run.seen < EXPLAIN_FOR_MS;
  });
}

function prune(history, now) {
  const oldest = now - HISTORY_MS;
  for (const track of history.tracks.values()) {
    while (track.runs.length > 1 && track.runs[0].end !== null && track.runs[0].end < oldest) {
      track.runs.shift();
    }
  }
  while (history.soap.length && history.soap[0].time_ms < oldest) history.soap.shift();
  let kept = 0;
  for (const [key, same] of history.recorded) {
    const recent = same.filter((entry) => entry.time_ms >= oldest);
    kept += recent.length;
    if (recent.length === 0 || kept > MAX_RECORDED) history.recorded.delete(key);
    else history.recorded.set(key, recent);
  }
}

export function noteState(history, state, now = Date.now()) {
  const signals = signalsOf(state);
  // A track the state no longer names (its light could not be read) is unknown.
  for (const key of history.tracks.keys()) {
    if (!signals.some(([name]) => name === key)) signals.push([key, null, null]);
  }
  for (const [key, what, value] of signals) {
    let track = history.tracks.get(key);
    if (!track) {
      track = { key, ...what, runs: [] };
      history.tracks.set(key, track);
    }
    const last = track.runs.at(-1);
    if (last && last.value === value) continue;
    const run = { value, start: now, end: null, seen: now, timed: "sample" };
    if (last) {
      last.end = now;
      if (value !== null) history.pending.push({ track, run });
    }
    track.runs.push(run);
  }
  history.lights = (state.lights ?? []).map((light) => ({
    id: light.id, type: light.type,
    intensityMax: Math.max(1, ...(light.intensity_ranges ?? []).map(([, high]) => high)),
    angleMax: Math.max(0, ...(light.angle_ranges ?? []).map(([, high]) => high)),
  })).concat(history.lights.filter((old) => !state.lights?.some((light) => light.id === old.id)));
  explainChanges(history, now);
  prune(history, now);
}

// The light-control and camera calls of a timeline event: the feed sends the
// newest of them each time, so they are gathered here.
export function noteRecorded(history, entries, now = Date.now()) {
  for (const entry of entries) {
    if (entry.time_ms === undefined) continue;
    const key = `${entry.source}|${entry.call}|${entry.result}`;
    const same = history.recorded.get(key) ?? [];
    if (!same.some((known) => Math.abs(known.time_ms - entry.time_ms) < SAME_CALL_MS)) {
      same.push(entry);
      history.recorded.set(key, same);
    }
  }
  explainChanges(history, now);
  prune(history, now);
}

// A SOAP call this page sent, as the timeline has it.
export function noteExchange(history, entry) {
  if (entry.source !== "soap") return;
  const status = /^HTTP (\d+)/.exec(entry.result ?? "");
  history.soap.push({
    time_ms: entry.time_ms,
    operation: entry.call.split(" ")[0],
    text: `${entry.call}: ${entry.result}`,
    fault: !status || Number(status[1]) >= 300,
  });
}

// The module's reads of the illuminance level: {time_ms, value}.
export function levelReads(history) {
  const reads = [];
  for (const entry of [...history.recorded.values()].flat()) {
    if (entry.source !== "camera" || entry.call !== LEVEL_READ) continue;
    const value = READ_INT.exec(entry.result);
    if (value) reads.push({ time_ms: entry.time_ms, value: Number(value[1]) });
  }
  return reads;
}
