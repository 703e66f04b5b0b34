// The console's live feed: Server-Sent Events from /feed with the
// stand-ins' whole state ("state") and their newest calls ("timeline").
// Read with fetch rather than EventSource: each try carries a fresh
// UsernameToken in its query, a refusal's status and reason can be read,
// and a refused or dropped feed is tried again, later and later.

const FIRST_RETRY_MS = 500;
const LONGEST_RETRY_MS = 8000;

// Calls onEvent(name, data) for each event of the stream until it ends.
async function readEvents(body, onEvent) {
  const reader = body.pipeThrough(new TextDecoderStream()).getReader();
  let buffered = "";
  for (;;) {
    const { value, done } = await reader.read();
    if (done) return;
    buffered += value;
    let end;
    while ((end = buffered.indexOf("\n\n")) >= 0) {
      const block = buffered.slice(0, end);
      buffered = buffered.slice(end + 2);
      let name = null;
      const data = [];
      for (const line of block.split("\n")) {
        if (line.startsWith("event: ")) name = line.slice(7);
        else if (line.startsWith("data: ")) data.push(line.slice(6));
      }
      if (name && data.length) onEvent(name, JSON.parse(data.join("\n")));
    }
  }
}

// token(): a fresh token of the signed-in user. onStatus(status, note):
// status "connecting", "live", "reconnecting" or "refused".
export function openFeed({ token, onState, onTimeline, onStatus }) {
  let stopped = false;
  let failures = 0;
  let timer = null;
  const controller = new AbortController();

  function again(why, retryAfterS = 0) {
    if (stopped) return;
    const backoff = Math.min(FIRST_RETRY_MS * 2 ** failures, LONGEST_RETRY_MS);
    const wait = Math.max(backoff, retryAfterS * 1000);
    failures += 1;
    onStatus("reconnecting", `${why}; trying again in ${(wait / 1000).toFixed(1)} s`);
    timer = setTimeout(connect, wait);
  }

  async function connect() {
    timer = null;
    onStatus(failures ? "reconnecting" : "connecting", "");
    let response;
    try {
      const query = new URLSearchParams(await token());
      response = await fetch(`/feed?${query}`, { cache: "no-store", signal: controller.signal });
    } catch (error) {
      again(`the console did not answer (${error.message})`);
      return;
    }
    if (!response.ok) {
      let reason = `HTTP ${response.status}`;
      try {
        reason = (await response.json()).error ?? reason;
      } catch {
        // not JSON: the status says it
      }
      // A wrong password stays wrong: trying again would only add guesses.
      if (response.status === 401) {
        onStatus("refused", `refused: ${reason}; sign in again`);
        return;
      }
      again(`refused: ${reason}`, Number(response.headers.get("Retry-After")) || 0);
      return;
    }
    failures = 0;
    onStatus("live", "");
    try {
      await readEvents(response.body, (name, data) => {
        if (name === "state") onState(data);
        else if (name === "timeline") onTimeline(data);
      });
      again("the feed ended");
    } catch (error) {
      again(`the feed broke off (${error.message})`);
    }
  }

  connect();
  return {
    stop() {
      stopped = true;
      clearTimeout(timer);
      controller.abort();
    },
  };
}
