// The simulated scene: illuminance, zoom and the IR-cut mode parameter,
// changed through the console's /scene (the stand-ins' control interfaces
// and the parameter store), never through the service. Each change is
// signed with a UsernameToken; the console lets Operators and
// Administrators through.

import { usernameToken } from "./ws_security.js";

// {ok: true} or {error: text}
export async function changeScene(login, change) {
  const token = await usernameToken(login);
  let response;
  try {
    response = await fetch("/scene", {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify({ token, ...change }),
      cache: "no-store",
    });
  } catch (error) {
    return { error: `the console did not answer: ${error.message}` };
  }
  try {
    return await response.json();
  } catch {
    return { error: `the console answered HTTP ${response.status}` };
  }
}
