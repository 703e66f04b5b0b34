// The console's live feed: Server-Sent Events from /feed with the
// stand-ins' whole state ("state") and their newest calls ("timeline").
// EventSource reconnects by itself when the console restarts.

export function openFeed({ onState, onTimeline, onStatus }) {
  const source = new EventSource("/feed");
  source.addEventListener("open", () => onStatus("live"));
  source.addEventListener("error", () => onStatus("reconnecting"));
  source.addEventListener("state", (event) => onState(JSON.parse(event.data)));
  source.addEventListener("timeline", (event) => onTimeline(JSON.parse(event.data)));
  return source;
}
