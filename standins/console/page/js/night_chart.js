// The night chart: the last minutes on a time axis, drawn as SVG in the
// page from what the feed and this page's SOAP calls bring (night_history.js).
// Lanes, top to bottom: the SOAP calls (faults red), each light (on or off,
// its intensity as the height of the bar), the IR-cut filter, the
// illuminance against the level the module compares it with, the zoom and
// each light's angle. It follows the present while live; paused, it stays
// where it is and can be moved back and forth.
//
// Every drawn run carries data-track, data-start and data-end (ms since the
// epoch, data-end empty while it lasts) and data-timed ("record" when the
// recorded call that made it gave its start, "read" when the module's
// recorded read of the new value did, else "sample"); every mark carries
// data-time. The svg carries the view (data-from, data-to) and its
// resolution (data-ms-per-px).

import {
  ILLUMINANCE_LEVEL, createHistory, levelReads, noteExchange, noteRecorded, noteState,
} from "./night_history.js";

const SVG = "http://www.w3.org/2000/svg";
const SPANS = [[30_000, "30 s"], [60_000, "1 min"], [300_000, "5 min"], [900_000, "15 min"], [1_800_000, "30 min"]];
const LABEL_WIDTH = 170;
const RIGHT_MARGIN = 14;
const GAP = 6;
const HEIGHT = { soap: 28, light: 30, filter: 28, illuminance: 56, zoom: 84, axis: 24 };
const TICK_STEPS_S = [1, 2, 5, 10, 15, 30, 60, 120, 300, 600];
const MIN_TICK_PX = 90;
const REDRAW_MS = 500;

function clock(time_ms, withMs = false) {
  const when = new Date(time_ms);
  const text = when.toLocaleTimeString([], { hour12: false });
  return withMs ? `${text}.${String(when.getMilliseconds()).padStart(3, "0")}` : text;
}

function shape(name, attributes = {}, data = {}, title = null) {
  const element = document.createElementNS(SVG, name);
  for (const [key, value] of Object.entries(attributes)) element.setAttribute(key, value);
  for (const [key, value] of Object.entries(data)) element.dataset[key] = value;
  if (title) {
    const tip = document.createElementNS(SVG, "title");
    tip.textContent = title;
    element.append(tip);
  }
  return element;
}

function label(x, y, text, className) {
  const element = shape("text", { x, y, class: className });
  element.textContent = text;
  return element;
}

const stamp = (time) => (time === null ? "" : time.toFixed(1));

function runData(track, run) {
  return { track, start: stamp(run.start), end: stamp(run.end), timed: run.timed };
}

function runTitle(what, run) {
  const end = run.end === null ? "now" : clock(run.end, true);
  const source = {
    record: "start: the recorded call that made it",
    read: "start: the module's recorded read of it, no later",
  }[run.timed] ?? "start: when the feed showed it";
  return `${what}: ${clock(run.start, true)} – ${end} (${source})`;
}

// The drawing of one view; `scale` places times and keeps what is needed
// to clip runs to the view.
function makeScale(from, to, width) {
  const plot = Math.max(100, width - LABEL_WIDTH - RIGHT_MARGIN);
  const msPerPx = (to - from) / plot;
  return {
    from, to, msPerPx,
    x: (time) => LABEL_WIDTH + (time - from) / msPerPx,
    // [x0, x1] of a run inside the view, or null when it lies outside.
    span(run, now) {
      const start = Math.max(run.start, from);
      const end = Math.min(run.end ?? now, to);
      if (end < start) return null;
      const x0 = this.x(start);
      return [x0, Math.max(this.x(end), x0 + 1)];
    },
  };
}

function laneFrame(group, top, height, title, note, width) {
  group.append(shape("rect", { x: LABEL_WIDTH, y: top, width: width - LABEL_WIDTH - RIGHT_MARGIN,
                               height, class: "lane" }));
  group.append(label(6, top + 12, title, "lane-title"));
  if (note) group.append(label(6, top + 24, note, "lane-note"));
}

function drawSoap(group, history, scale, top) {
  const middle = top + HEIGHT.soap / 2;
  for (const call of history.soap) {
    if (call.time_ms < scale.from || call.time_ms > scale.to) continue;
    group.append(shape("circle", {
      cx: scale.x(call.time_ms), cy: middle, r: 4,
      class: call.fault ? "soap-mark soap-fault" : "soap-mark soap-ok",
    }, { track: "soap", time: stamp(call.time_ms), op: call.operation, fault: call.fault },
    `${clock(call.time_ms, true)} ${call.text}`));
  }
}

function runsOf(history, key) {
  return history.tracks.get(key)?.runs ?? [];
}

function drawLight(group, history, scale, top, light, now) {
  const height = HEIGHT.light;
  const intensities = runsOf(history, `intensity:${light.id}`);
  for (const run of runsOf(history, `on:${light.id}`)) {
    const span = scale.span(run, now);
    if (!span) continue;
    const [x0, x1] = span;
    const state = run.value === null ? "unknown" : run.value ? "on" : "off";
    const rect = state === "off"
      ? { x: x0, y: top + height - 3, width: x1 - x0, height: 3 }
      : { x: x0, y: top, width: x1 - x0, height };
    group.append(shape("rect", { ...rect, class: `light-${state}` },
      { ...runData("light", run), light: light.id, on: run.value },
      runTitle(`${light.id} ${state}`, run)));
    if (!run.value) continue;
    // The intensity while the light is on, as the height of the bar.
    for (const level of intensities) {
      const start = Math.max(level.start, run.start);
      const end = Math.min(level.end ?? now, run.end ?? now);
      if (end <= start || typeof level.value !== "number") continue;
      const part = scale.span({ start, end }, now);
      if (!part) continue;
      const h = Math.max(2, (height - 4) * Math.min(1, level.value / light.intensityMax));
      group.append(shape("rect", {
        x: part[0], y: top + height - h, width: part[1] - part[0], height: h, class: "light-intensity",
      }, { ...runData("intensity", level), light: light.id, value: level.value },
      runTitle(`${light.id} intensity ${level.value}`, level)));
      if (part[1] - part[0] > 30) {
        group.append(label(part[0] + 3, top + 12, String(level.value), "run-label"));
      }
    }
  }
}

const FILTER_TEXT = { in: "in (day)", out: "out (night)", auto: "automatic", "not set": "not set" };

function drawFilter(group, history, scale, top, now) {
  for (const run of runsOf(history, "filter")) {
    const span = scale.span(run, now);
    if (!span) continue;
    const name = run.value ?? "unknown";
    group.append(shape("rect", {
      x: span[0], y: top, width: span[1] - span[0], height: HEIGHT.filter,
      class: `filter-${name.replace(" ", "-")}`,
    }, { ...runData("filter", run), state: name }, runTitle(`filter ${FILTER_TEXT[name] ?? name}`, run)));
    if (span[1] - span[0] > 70) {
      group.append(label(span[0] + 4, top + 18, FILTER_TEXT[name] ?? name, "run-label on-dark"));
    }
  }
}

// A step line of numeric runs inside [top, top + height]: one horizontal
// line per run (with its data), joined by vertical steps.
function drawSteps(group, runs, scale, now, y, track, className, extra) {
  let previous = null;
  for (const run of runs) {
    const span = scale.span(run, now);
    const numeric = typeof run.value === "number" && Number.isFinite(run.value);
    if (!span || !numeric) {
      previous = null;
      continue;
    }
    const yy = y(run.value);
    if (previous !== null && Math.abs(previous - yy) > 0.5) {
      group.append(shape("line", { x1: span[0], x2: span[0], y1: previous, y2: yy, class: `step ${className}` }));
    }
    group.append(shape("line", { x1: span[0], x2: span[1], y1: yy, y2: yy, class: className },
      { ...runData(track, run), value: run.value, ...extra },
      runTitle(`${track}${extra.light ? " of " + extra.light : ""} ${run.value}`, run)));
    previous = yy;
  }
}

function visibleNumbers(runs, scale, now) {
  return runs.filter((run) => scale.span(run, now) && typeof run.value === "number" &&
                      Number.isFinite(run.value)).map((run) => run.value);
}

function drawIlluminance(group, history, scale, top, now) {
  const height = HEIGHT.illuminance;
  const runs = runsOf(history, "illuminance");
  const values = visibleNumbers(runs, scale, now);
  const low = Math.min(ILLUMINANCE_LEVEL - 1, ...values);
  const high = Math.max(ILLUMINANCE_LEVEL + 1, ...values);
  const y = (value) => top + height - 6 - ((value - low) / (high - low)) * (height - 12);
  for (const run of runs) {
    const span = scale.span(run, now);
    if (!span) continue;
    const numeric = typeof run.value === "number";
    const side = !numeric ? "unknown" : run.value > ILLUMINANCE_LEVEL ? "above" : "below";
    group.append(shape("rect", {
      x: span[0], y: top, width: span[1] - span[0], height, class: `illuminance-${side}`,
    }, { ...runData("illuminance", run), value: run.value ?? "", above: side === "above" },
    runTitle(`illuminance ${run.value ?? "unknown"} (${side} the level)`, run)));
    if (numeric && span[1] - span[0] > 30) {
      group.append(label(span[0] + 3, y(run.value) - 3, String(run.value), "run-label"));
    }
  }
  const levelY = y(ILLUMINANCE_LEVEL);
  group.append(shape("line", { x1: LABEL_WIDTH, x2: scale.x(scale.to), y1: levelY, y2: levelY,
                               class: "level-line" }, { track: "level", value: ILLUMINANCE_LEVEL },
                     `the level: the module takes an illuminance above ${ILLUMINANCE_LEVEL} as day`));
  drawSteps(group, runs, scale, now, y, "illuminance-value", "illuminance-line", {});
  for (const read of levelReads(history)) {
    if (read.time_ms < scale.from || read.time_ms > scale.to) continue;
    group.append(shape("circle", { cx: scale.x(read.time_ms), cy: y(Math.max(low, Math.min(high, read.value))),
                                   r: 3, class: "level-read" },
      { track: "level-read", time: stamp(read.time_ms), value: read.value },
      `${clock(read.time_ms, true)} the module read IsAboveIlluminanceLevel = ${read.value}`));
  }
}

function drawZoomAndAngles(group, history, scale, top, now) {
  const height = HEIGHT.zoom;
  const zoom = runsOf(history, "zoom");
  const angles = history.lights.filter((light) => history.tracks.has(`angle:${light.id}`));
  const values = [...visibleNumbers(zoom, scale, now), ...angles.flatMap((light) =>
    visibleNumbers(runsOf(history, `angle:${light.id}`), scale, now)), ...angles.map((l) => l.angleMax)];
  const high = Math.max(1, ...values) * 1.1;
  const y = (value) => top + height - 4 - (Math.max(0, Math.min(high, value)) / high) * (height - 8);
  for (const [value, text] of [[0, "0"], [high / 1.1, String(Math.round(high / 1.1))]]) {
    group.append(shape("line", { x1: LABEL_WIDTH, x2: scale.x(scale.to), y1: y(value), y2: y(value), class: "grid" }));
    group.append(label(LABEL_WIDTH - 4, y(value) + 4, text, "axis-value"));
  }
  drawSteps(group, zoom, scale, now, y, "zoom", "zoom-line", {});
  angles.forEach((light, index) => {
    drawSteps(group, runsOf(history, `angle:${light.id}`), scale, now, y, "angle",
              `angle-line angle-${index % 3}`, { light: light.id });
  });
  for (const run of zoom) {
    const span = scale.span(run, now);
    if (span && span[1] - span[0] > 30 && typeof run.value === "number") {
      group.append(label(span[0] + 3, y(run.value) - 4, String(run.value), "run-label zoom-label"));
    } else if (span && run.value !== null && typeof run.value !== "number") {
      group.append(label(span[0] + 3, top + 12, `zoom ${run.value}`, "run-label"));
    }
  }
}

function drawAxis(group, scale, top, now, live) {
  group.append(shape("line", { x1: LABEL_WIDTH, x2: scale.x(scale.to), y1: top, y2: top, class: "axis" }));
  const step = 1000 * (TICK_STEPS_S.find((s) => (s * 1000) / scale.msPerPx >= MIN_TICK_PX) ?? 1800);
  for (let tick = Math.ceil(scale.from / step) * step; tick <= scale.to; tick += step) {
    const x = scale.x(tick);
    group.append(shape("line", { x1: x, x2: x, y1: top, y2: top + 5, class: "axis" }));
    group.append(label(x - 26, top + 17, clock(tick), "axis-label"));
  }
  if (live || scale.to >= now) {
    group.append(shape("line", { x1: scale.x(now), x2: scale.x(now), y1: 0, y2: top, class: "now-line" }));
  }
}

function button(text, id) {
  const element = document.createElement("button");
  element.type = "button";
  element.id = id;
  element.textContent = text;
  return element;
}

export function createNightChart(container) {
  const history = createHistory();
  const view = { live: true, end: Date.now(), span: 300_000 };
  let dirty = true;

  const pause = button("Pause", "night-pause");
  const earlier = button("◀ earlier", "night-earlier");
  const later = button("later ▶", "night-later");
  const spanSelect = document.createElement("select");
  spanSelect.id = "night-span";
  spanSelect.setAttribute("aria-label", "time shown");
  for (const [ms, text] of SPANS) {
    spanSelect.append(Object.assign(document.createElement("option"), { value: ms, textContent: text }));
  }
  spanSelect.value = String(view.span);
  const status = document.createElement("span");
  status.id = "night-view";
  const controls = document.createElement("div");
  controls.className = "night-controls";
  controls.append(pause, earlier, later, spanSelect, status);
  const svg = shape("svg", { id: "night-svg", role: "img", "aria-label": "the last minutes of the camera" });
  container.replaceChildren(controls, svg);

  function viewEnd(now) {
    return view.live ? now : Math.min(view.end, now);
  }

  function draw() {
    const now = Date.now();
    const width = Math.max(400, container.clientWidth);
    const to = viewEnd(now);
    const scale = makeScale(to - view.span, to, width);
    const group = shape("g");
    let top = 4;
    const lanes = [
      [HEIGHT.soap, "SOAP calls", "this page's; red: fault", (t) => drawSoap(group, history, scale, t)],
      ...history.lights.map((light) => [HEIGHT.light, `${light.id} (${light.type})`,
        "on: bar; height: intensity", (t) => drawLight(group, history, scale, t, light, now)]),
      [HEIGHT.filter, "IR-cut filter", "light: in (day); dark: out", (t) => drawFilter(group, history, scale, t, now)],
      [HEIGHT.illuminance, "illuminance", `dashed: the level (${ILLUMINANCE_LEVEL}); dots: reads`,
        (t) => drawIlluminance(group, history, scale, t, now)],
      [HEIGHT.zoom, "zoom and angle", "blue: zoom; amber: angle",
        (t) => drawZoomAndAngles(group, history, scale, t, now)],
    ];
    for (const [height, title, note, drawLane] of lanes) {
      laneFrame(group, top, height, title, note, width);
      drawLane(top);
      top += height + GAP;
    }
    drawAxis(group, scale, top, now, view.live);
    const height = top + HEIGHT.axis;
    for (const [key, value] of Object.entries({ width, height, viewBox: `0 0 ${width} ${height}` })) {
      svg.setAttribute(key, value);
    }
    Object.assign(svg.dataset, {
      from: stamp(scale.from), to: stamp(scale.to), msPerPx: scale.msPerPx.toFixed(1), live: view.live,
    });
    svg.replaceChildren(group);
    pause.textContent = view.live ? "Pause" : "Back to live";
    later.disabled = view.live;
    const resolution = `one pixel: ${(scale.msPerPx / 1000).toFixed(2)} s`;
    status.textContent = view.live
      ? `live, the last ${SPANS.find(([ms]) => ms === view.span)[1]}; ${resolution}`
      : `paused: ${clock(scale.from)} – ${clock(scale.to)}; ${resolution}`;
    dirty = false;
  }

  function hold(end) {
    const now = Date.now();
    view.live = false;
    view.end = Math.min(now, end);
    draw();
  }

  pause.addEventListener("click", () => {
    if (view.live) {
      hold(Date.now());
    } else {
      view.live = true;
      draw();
    }
  });
  earlier.addEventListener("click", () => hold(viewEnd(Date.now()) - view.span / 2));
  later.addEventListener("click", () => hold(viewEnd(Date.now()) + view.span / 2));
  spanSelect.addEventListener("change", () => {
    view.span = Number(spanSelect.value);
    draw();
  });
  // Dragging the chart moves it in time, and holds it there.
  let drag = null;
  svg.addEventListener("pointerdown", (event) => {
    drag = { x: event.clientX, end: viewEnd(Date.now()), msPerPx: Number(svg.dataset.msPerPx) };
    svg.setPointerCapture(event.pointerId);
  });
  svg.addEventListener("pointermove", (event) => {
    if (drag && Math.abs(event.clientX - drag.x) > 2) hold(drag.end - (event.clientX - drag.x) * drag.msPerPx);
  });
  svg.addEventListener("pointerup", () => { drag = null; });
  window.addEventListener("resize", draw);
  setInterval(() => {
    if (view.live || dirty) draw();
  }, REDRAW_MS);
  draw();

  const changed = () => {
    dirty = true;
    if (view.live) draw();
  };
  return {
    noteState(state) { noteState(history, state); changed(); },
    noteRecorded(entries) { noteRecorded(history, entries); changed(); },
    noteExchange(entry) { noteExchange(history, entry); changed(); },
  };
}
