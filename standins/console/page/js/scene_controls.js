// The simulated scene: illuminance, zoom and the IR-cut mode parameter,
// changed through the console's /scene (the stand-ins' control interfaces
// and the parameter store), never through the service. Each change is
// signed with a UsernameToken; the console lets Operators and
// Administrators through. The sign-in is checked the same way (/signin).

import { usernameToken } from "./ws_security.js";

// { status, retryAfter (s, 0 when not said), ...the JSON answer }
async function post(path, body) {
  let response;
  try {
    response = await fetch(path, {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify(body),
      cache: "no-store",
    });
  } catch (error) {
    return { status: 0, retryAfter: 0, error: `the console did not answer: ${error.message}` };
  }
  const retryAfter = Number(response.headers.get("Retry-After")) || 0;
  try {
    return { status: response.status, retryAfter, ...(await response.json()) };
  } catch {
    return { status: response.status, retryAfter, error: `the console answered HTTP ${response.status}` };
  }
}

// {ok: true} or {status, error}
export async function changeScene(login, change) {
  return post("/scene", { token: await usernameToken(login), ...change });
}

// {status: 200, user, level} or {status, error, retry_after}
export async function checkSignIn(login) {
  return post("/signin", { token: await usernameToken(login) });
}
