// Renders the stand-ins' state from the live feed: each light, the IR-cut
// filter and the backend the module chose (as its calls show it, never
// guessed from what is on the bus), and the scene.

const yesNo = (value) => (value ? "yes" : "no");
const IMAGE_CONTROL = "com.vorq.ImageControl";
const PTZ_COORDINATOR = "com.vorq.PTZ.Coordinator";

// The filter state as each backend holds it.
function filterText(ir_cut) {
  if (ir_cut.backend === IMAGE_CONTROL) {
    return { 0: "out (night)", 1: "in (day)" }[ir_cut.image_control_state] ??
      `state ${ir_cut.image_control_state}`;
  }
  return { [-1]: "not set yet", 1: "in (day)", 2: "out (night)", 3: "automatic" }[ir_cut.ptz_state] ??
    `state ${ir_cut.ptz_state}`;
}

function ranges(list) {
  return list.length ? list.map(([low, high]) => `${low}–${high}`).join(", ") : "none";
}

function field(name, value, label) {
  const row = document.createElement("div");
  row.className = "field";
  const key = document.createElement("span");
  key.className = "key";
  key.textContent = label;
  const text = document.createElement("span");
  text.className = "value";
  text.dataset.field = name;
  text.textContent = value;
  row.append(key, text);
  return row;
}

function lightCard(light, makeButtons) {
  const card = document.createElement("article");
  card.className = "light" + (light.activated ? " on" : "");
  card.dataset.light = light.id;
  const title = document.createElement("h3");
  title.textContent = `${light.id} (${light.type})`;
  card.append(title,
    field("enabled", yesNo(light.enabled), "enabled"),
    field("activated", light.activated ? "on" : "off", "light"),
    field("status", light.status, "status"),
    field("manual_on", yesNo(light.manual_on), "manual on"),
    field("intensity", `${light.intensity} (manual ${light.manual_intensity}, ` +
      `automatic ${yesNo(light.automatic_intensity)}; valid ${ranges(light.intensity_ranges)})`,
      "intensity"),
    field("led_intensities", light.led_intensities.join(" / "), "per LED"),
    field("angle", `${light.angle} (manual ${light.manual_angle}, ` +
      `automatic ${yesNo(light.automatic_angle)}; valid ${ranges(light.angle_ranges)})`, "angle"),
    field("sync_day_night", yesNo(light.sync_day_night), "day/night sync"),
    field("use_day_night", yesNo(light.use_day_night), "use day/night"),
    makeButtons(light));
  return card;
}

// Why night changes nothing visible, when that is so: under the PTZ
// coordinator the mode "auto" hands the filter to the coordinator's own
// automatic mode and keeps synchronised lights off; the module never reads
// the illuminance there, and the stand-in plays no automatic switching.
function modeNote(ir_cut) {
  if (ir_cut.backend !== PTZ_COORDINATOR || ir_cut.mode_value !== "auto") return "";
  return "Under the PTZ coordinator the mode \"auto\" hands the filter to the coordinator's " +
    "own automatic mode (state 3) and keeps synchronised lights off: the module never reads " +
    "the illuminance there, so nightfall changes nothing visible. Set the mode \"off\" to have " +
    "the module take the filter out and switch synchronised lights on.";
}

export function renderState(state, elements, makeButtons) {
  elements.lights.replaceChildren(...state.lights.map((light) => lightCard(light, makeButtons)));
  const ir_cut = state.ir_cut;
  const scene = state.scene;
  // Without the camera's answer nothing of the scene is known: old values
  // would be taken for the present.
  const unknown = "unknown: the camera is not answering";
  elements.filterState.textContent = ir_cut && scene && ir_cut.backend ? filterText(ir_cut) : "unknown";
  if (!ir_cut || !ir_cut.backend) {
    elements.filterBackend.textContent = "not known yet: none of the module's IR-cut calls " +
      "has been seen since the console started";
    elements.filterBackend.title = "";
  } else {
    elements.filterBackend.textContent = ir_cut.backend;
    elements.filterBackend.title = `the module's call: ${ir_cut.evidence}`;
  }
  elements.backendWarning.textContent = ir_cut?.mismatch ?? "";
  elements.backendWarning.hidden = !ir_cut?.mismatch;
  if (!ir_cut || !ir_cut.mode_parameter) {
    elements.irCutMode.textContent = "unknown until the module's backend is known";
  } else {
    elements.irCutMode.textContent = ir_cut.mode_value === null
      ? `${ir_cut.mode_parameter} is not set`
      : `${ir_cut.mode_parameter} = ${ir_cut.mode_value}`;
  }
  const note = ir_cut ? modeNote(ir_cut) : "";
  elements.modeNote.textContent = note;
  elements.modeNote.hidden = !note;
  if (scene) {
    elements.illuminance.textContent = `${scene.illuminance} (` +
      (scene.illuminance > 0 ? "above the level: day" : "not above the level: night") + ")";
    elements.zoom.textContent = scene.zoom;
    elements.servicesOnBus.textContent = scene.services_on_bus.join(", ") || "none";
  } else {
    elements.illuminance.textContent = unknown;
    elements.zoom.textContent = unknown;
    elements.servicesOnBus.textContent = unknown;
  }
  for (const element of [elements.illuminance, elements.zoom, elements.servicesOnBus,
                         elements.filterState]) {
    element.classList.toggle("unknown", !scene);
  }
  elements.errors.textContent = state.errors.join("\n");
  elements.errors.hidden = state.errors.length === 0;
}
