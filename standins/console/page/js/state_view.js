// Renders the stand-ins' state from the live feed: each light, the IR-cut
// filter and the backend that drives it, and the scene.

const yesNo = (value) => (value ? "yes" : "no");

// The filter state as each backend holds it.
function filterText(ir_cut) {
  if (ir_cut.backend === "com.vorq.ImageControl") {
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

export function renderState(state, elements, makeButtons) {
  elements.lights.replaceChildren(...state.lights.map((light) => lightCard(light, makeButtons)));
  const ir_cut = state.ir_cut;
  elements.filterState.textContent = ir_cut.backend ? filterText(ir_cut) : "unknown";
  elements.filterBackend.textContent = ir_cut.backend ?? "unknown";
  elements.irCutMode.textContent = ir_cut.mode_value === null
    ? `${ir_cut.mode_parameter} is not set`
    : `${ir_cut.mode_parameter} = ${ir_cut.mode_value}`;
  if (state.scene) {
    elements.illuminance.textContent = `${state.scene.illuminance} (` +
      (state.scene.illuminance > 0 ? "above the level: day" : "not above the level: night") + ")";
    elements.zoom.textContent = state.scene.zoom;
    elements.servicesOnBus.textContent = state.scene.services_on_bus.join(", ") || "none";
  }
  elements.errors.textContent = state.errors.join("\n");
  elements.errors.hidden = state.errors.length === 0;
}
