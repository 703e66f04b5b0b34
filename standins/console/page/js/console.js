// The console page: wires the live feed, the service's operations, the
// scene controls and the timeline together. The login stays in this
// module's memory for the page's life; nothing stores or shows it.

import { openFeed } from "./live_feed.js";
import { OPERATIONS, callOperation } from "./soap_client.js";
import { createNightChart } from "./night_chart.js";
import { changeScene } from "./scene_controls.js";
import { renderState } from "./state_view.js";
import { addPageExchange, onPageExchange, renderTimeline, setRecorded } from "./timeline.js";

const $ = (id) => document.getElementById(id);
let login = null;
let endpoint = null;
let lastState = null;

function needLogin(where) {
  if (login) return true;
  where.textContent = "Sign in first: the page signs every request with your credentials.";
  where.className = "answer fault";
  return false;
}

function showAnswer(operation, answer) {
  const out = $("result");
  const lines = [`${operation} as ${login.user}: HTTP ${answer.status}`];
  if (answer.fault) {
    const code = [answer.fault.code, answer.fault.subcode].filter(Boolean).join(" / ");
    lines.push(`Fault ${code}`, `Reason: ${answer.fault.reason}`);
    if (answer.fault.detail) lines.push(`Detail: ${answer.fault.detail}`);
  } else {
    lines.push(...(answer.values.length ? answer.values : ["(no values)"]));
  }
  out.className = "answer " + (answer.fault ? "fault" : "ok");
  out.textContent = lines.join("\n");
  $("result-raw").textContent = answer.raw;
}

async function send(operation, args, note = "") {
  const started = Date.now();
  const answer = await callOperation(endpoint, login, operation, args);
  const shown = OPERATIONS[operation].map((name) => `${name}=${args[name]}`).join(", ");
  addPageExchange({
    time_ms: started,
    source: "soap",
    call: `${operation} (${shown}) as ${login.user}${note}`,
    result: answer.fault ? `fault: ${answer.fault.reason}` : `HTTP ${answer.status}`,
  });
  renderTimeline($("timeline-rows"));
  showAnswer(operation, answer);
  return answer;
}

async function sendFromForm(event) {
  event.preventDefault();
  if (!needLogin($("result"))) return;
  const operation = $("operation").value;
  const args = {
    LightID: $("light-id").value,
    LedIndex: $("led-index").value,
    Intensity: $("intensity").value,
    Angle: $("angle").value,
    Enabled: $("enabled").value,
  };
  await send(operation, args);
}

function showFields() {
  const fields = OPERATIONS[$("operation").value];
  for (const label of document.querySelectorAll("#operation-form [data-arg]")) {
    label.hidden = !fields.includes(label.dataset.arg);
  }
}

// The buttons of a light card: the most used operations, sent as SOAP.
function lightButtons(light) {
  const box = document.createElement("div");
  box.className = "buttons";
  const actions = [
    ["ActivateLight", "switch on", {}],
    ["DeactivateLight", "switch off", {}],
    [light.enabled ? "DisableLight" : "EnableLight", light.enabled ? "disable" : "enable", {}],
    ["SetLightSynchronizeDayNightMode", light.sync_day_night ? "sync off" : "sync on",
     { Enabled: light.sync_day_night ? "false" : "true" }],
  ];
  for (const [operation, label, extra] of actions) {
    const button = document.createElement("button");
    button.type = "button";
    button.textContent = label;
    button.dataset.op = operation;
    button.dataset.light = light.id;
    button.addEventListener("click", () => {
      if (needLogin($("result"))) send(operation, { LightID: light.id, ...extra });
    });
    box.append(button);
  }
  return box;
}

// What the camera's own day/night and zoom following would do after a
// scene change, done here as a client does it, so that it is seen: a light
// that synchronises with day/night is synchronised afresh (off, then on),
// and a light whose angle follows the zoom is set to follow it again.
async function followScene(change) {
  if (!$("follow").checked || !lastState) return;
  for (const light of lastState.lights) {
    if ("illuminance" in change && light.sync_day_night) {
      await send("SetLightSynchronizeDayNightMode", { LightID: light.id, Enabled: "false" }, " (follows the scene)");
      await send("SetLightSynchronizeDayNightMode", { LightID: light.id, Enabled: "true" }, " (follows the scene)");
    }
    if ("zoom" in change && light.automatic_angle) {
      await send("SetAutomaticAngleOfIlluminationMode", { LightID: light.id, Enabled: "true" }, " (follows the scene)");
    }
  }
}

async function sceneFrom(event, change) {
  event.preventDefault();
  const out = $("scene-result");
  if (!needLogin(out)) return;
  const answer = await changeScene(login, change);
  const [key, value] = Object.entries(change)[0];
  addPageExchange({ source: "scene", call: `${key} = ${value} as ${login.user}`,
                    result: answer.ok ? "done" : answer.error });
  renderTimeline($("timeline-rows"));
  out.className = "answer " + (answer.ok ? "ok" : "fault");
  out.textContent = answer.ok ? `${key} set to ${value}` : `Refused: ${answer.error}`;
  if (answer.ok) await followScene(change);
}

function signIn(event) {
  event.preventDefault();
  const user = $("user").value.trim();
  const password = $("password").value;
  $("password").value = "";
  if (!user || !password) {
    $("signed-in").textContent = "Give a user name and its password.";
    return;
  }
  login = { user, password };
  $("signed-in").textContent = `Requests are signed as ${user}.`;
}

async function start() {
  const config = await (await fetch("/config", { cache: "no-store" })).json();
  endpoint = config.endpoint;
  $("endpoint").textContent = endpoint;
  for (const name of Object.keys(OPERATIONS)) {
    const option = document.createElement("option");
    option.value = option.textContent = name;
    $("operation").append(option);
  }
  $("operation").addEventListener("change", showFields);
  showFields();
  $("login-form").addEventListener("submit", signIn);
  $("operation-form").addEventListener("submit", sendFromForm);
  $("illuminance-form").addEventListener("submit", (e) =>
    sceneFrom(e, { illuminance: Number.parseInt($("set-illuminance").value, 10) }));
  $("zoom-form").addEventListener("submit", (e) =>
    sceneFrom(e, { zoom: Number.parseFloat($("set-zoom").value) }));
  $("mode-form").addEventListener("submit", (e) => sceneFrom(e, { ir_cut_mode: $("set-mode").value }));

  const elements = {
    lights: $("lights"), filterState: $("filter-state"), filterBackend: $("filter-backend"),
    irCutMode: $("ir-cut-mode"), illuminance: $("scene-illuminance"), zoom: $("scene-zoom"),
    servicesOnBus: $("services-on-bus"), errors: $("state-errors"),
  };
  const chart = createNightChart($("night-chart"));
  onPageExchange(chart.noteExchange);
  openFeed({
    onState: (state) => {
      lastState = state;
      renderState(state, elements, lightButtons);
      const ids = $("light-ids");
      ids.replaceChildren(...state.lights.map((light) => Object.assign(
        document.createElement("option"), { value: light.id })));
      chart.noteState(state);
    },
    onTimeline: (entries) => {
      setRecorded(entries);
      renderTimeline($("timeline-rows"));
      chart.noteRecorded(entries);
    },
    onStatus: (status) => {
      $("feed-status").textContent = status;
      $("feed-status").className = status;
    },
  });
}

start();
