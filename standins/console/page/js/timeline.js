// The timeline of the last exchanges: the SOAP operations this page sent,
// and the light-control and camera D-Bus calls the stand-ins recorded, in
// order of time.

const LENGTH = 80;
const pageExchanges = [];
let recorded = [];
const exchangeListeners = [];

export function addPageExchange(entry) {
  const stamped = { ...entry, time_ms: entry.time_ms ?? Date.now() };
  pageExchanges.push(stamped);
  if (pageExchanges.length > LENGTH) pageExchanges.shift();
  for (const listener of exchangeListeners) listener(stamped);
}

// Called with each exchange this page adds, as it is added.
export function onPageExchange(listener) {
  exchangeListeners.push(listener);
}

export function setRecorded(entries) {
  recorded = entries;
}

function clock(time_ms) {
  if (time_ms === undefined) return "";
  const when = new Date(time_ms);
  return when.toLocaleTimeString([], { hour12: false }) + "." +
    String(when.getMilliseconds()).padStart(3, "0");
}

export function renderTimeline(tbody) {
  const entries = [...recorded, ...pageExchanges]
    .sort((a, b) => (a.time_ms ?? Infinity) - (b.time_ms ?? Infinity))
    .slice(-LENGTH)
    .reverse();
  tbody.replaceChildren(...entries.map((entry) => {
    const row = document.createElement("tr");
    row.className = `source-${entry.source}`;
    for (const text of [clock(entry.time_ms), entry.source, entry.call, entry.result]) {
      const cell = document.createElement("td");
      cell.textContent = text;
      row.append(cell);
    }
    return row;
  }));
}
