// The console page: wires the live feed, the service's operations, the
// scene controls and the timeline together. The login stays in this
// module's memory for the page's life; nothing stores or shows it. It is
// taken only once the console has checked it (/signin).

import { openFeed } from "./live_feed.js";
import { createNightChart } from "./night_chart.js";
import { OPERATIONS, callOperation } from "./soap_client.js";
import { changeScene, checkSignIn } from "./scene_controls.js";
import { renderState } from "./state_view.js";
import { addPageExchange, onPageExchange, renderTimeline, setRecorded } from "./timeline.js";
import { usernameToken } from "./ws_security.js";

const $ = (id) => document.getElementById(id);
let login = null;
let endpoint = null;
let lastState = null;
let chart = null;
let feed = null;
let elements = null;
// Set when the page was opened under a name the host does not allow.
let originHint = "";

// After this long an answer is shown as awaited: the host holds the answers
// to repeated wrong guesses for up to 8 s.
const WAITING_AFTER_MS = 300;

// Shows "what: waiting … (N s)" in `where` until the returned stop() is called.
function showWaiting(where, what) {
  const started = Date.now();
  let timer = null;
  const tick = () => {
    const seconds = Math.round((Date.now() - started) / 1000);
    where.className = "answer waiting";
    where.textContent = `${what}: waiting for the answer (${seconds} s)…`;
  };
  const first = setTimeout(() => {
    tick();
    timer = setInterval(tick, 1000);
  }, WAITING_AFTER_MS);
  return () => {
    clearTimeout(first);
    clearInterval(timer);
  };
}

// What a refusal of the service means, in one line, or "".
function refusalSummary(answer) {
  if (answer.retryAfter) {
    return `Held back: the host refuses ${login.user}'s requests for ${answer.retryAfter} s ` +
      "(too many wrong passwords)";
  }
  if (answer.unanswered) return "No answer from the camera" + (originHint ? `: ${originHint}` : "");
  if (!answer.fault) return "";
  if (answer.fault.reason === "Sender not authorized") {
    return `Refused: this user may not do that (${login.user}'s level is ${login.level})`;
  }
  return `The camera refused: ${answer.fault.reason}`;
}

function needLogin(where) {
  if (login) return true;
  where.textContent = "Sign in first: the page signs every request with your credentials.";
  where.className = "answer fault";
  return false;
}

function showAnswer(operation, answer) {
  const out = $("result");
  const lines = [`${operation} as ${login.user}: HTTP ${answer.status}`];
  const summary = refusalSummary(answer);
  if (summary) lines.unshift(summary);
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
  const stopWaiting = showWaiting($("result"), `${operation} as ${login.user}`);
  const answer = await callOperation(endpoint, login, operation, args);
  stopWaiting();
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
  const [key, value] = Object.entries(change)[0];
  const stopWaiting = showWaiting(out, `${key} = ${value}`);
  const answer = await changeScene(login, change);
  stopWaiting();
  addPageExchange({ source: "scene", call: `${key} = ${value} as ${login.user}`,
                    result: answer.ok ? "done" : answer.error });
  renderTimeline($("timeline-rows"));
  out.className = "answer " + (answer.ok ? "ok" : "fault");
  out.textContent = answer.ok ? `${key} set to ${value}` : sceneRefusal(answer);
  if (answer.ok) await followScene(change);
}

function sceneRefusal(answer) {
  switch (answer.status) {
    case 401: return "Refused: wrong user or password (sign in again)";
    case 403: return `Refused: this user may not do that (${login.user}'s level is ` +
      `${login.level}; scene changes need Operator or higher): ${answer.error}`;
    case 429: return `Held back: ${answer.error}`;
    case 502: return `The camera refused: ${answer.error}`;
    default: return `Refused: ${answer.error}`;
  }
}

function signInRefusal(answer) {
  switch (answer.status) {
    case 401: return "Wrong user or password.";
    case 429: return `Held back: ${answer.error} (try again in ${answer.retryAfter || answer.retry_after} s).`;
    default: return `Not signed in: ${answer.error}`;
  }
}

// What is on screen is the camera's state only while the feed is live:
// otherwise it is dimmed, as the last values seen.
function showFeedStatus(status, note) {
  $("feed-status").textContent = status;
  $("feed-status").className = status;
  $("feed-note").textContent = note;
  $("camera").classList.toggle("stale", status !== "live");
}

function startFeed() {
  feed?.stop();
  feed = openFeed({
    token: () => usernameToken(login),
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
    onStatus: showFeedStatus,
  });
}

async function signIn(event) {
  event.preventDefault();
  const user = $("user").value.trim();
  const password = $("password").value;
  $("password").value = "";
  // Whatever the outcome, the previous sign-in is over.
  login = null;
  feed?.stop();
  feed = null;
  showFeedStatus("not open", "sign in to see the camera");
  const shown = $("signed-in");
  if (!user || !password) {
    shown.textContent = "Not signed in: give a user name and its password.";
    return;
  }
  const stopWaiting = showWaiting(shown, `Signing in as ${user}`);
  shown.textContent = `Signing in as ${user}…`;
  const answer = await checkSignIn({ user, password });
  stopWaiting();
  shown.className = "";
  if (answer.status !== 200) {
    shown.textContent = signInRefusal(answer);
    return;
  }
  login = { user, password, level: answer.level };
  shown.textContent = `Signed in as ${answer.user} (${answer.level}).`;
  startFeed();
}

// The host lets the console's page call the service from one origin only:
// under another name every operation would fail with "Failed to fetch".
function checkOrigin(pageOrigin) {
  if (!pageOrigin || window.location.origin === pageOrigin) return;
  originHint = `this page was opened as ${window.location.origin}, but the service answers ` +
    `pages of ${pageOrigin} only; open ${pageOrigin}/`;
  const warning = $("origin-warning");
  const link = Object.assign(document.createElement("a"), { href: `${pageOrigin}/`,
                                                            textContent: `${pageOrigin}/` });
  warning.replaceChildren(
    `This page was opened as ${window.location.origin}: the service answers the console's ` +
    `page at ${pageOrigin} only, so its operations would fail ("Failed to fetch"). Open `,
    link, " instead.");
  warning.hidden = false;
}

async function start() {
  const config = await (await fetch("/config", { cache: "no-store" })).json();
  endpoint = config.endpoint;
  $("endpoint").textContent = endpoint;
  checkOrigin(config.page_origin);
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

  elements = {
    lights: $("lights"), filterState: $("filter-state"), filterBackend: $("filter-backend"),
    backendWarning: $("backend-warning"), irCutMode: $("ir-cut-mode"), modeNote: $("mode-note"),
    illuminance: $("scene-illuminance"), zoom: $("scene-zoom"),
    servicesOnBus: $("services-on-bus"), errors: $("state-errors"),
  };
  chart = createNightChart($("night-chart"));
  onPageExchange(chart.noteExchange);
}

start();
