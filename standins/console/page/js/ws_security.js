// A WS-Security UsernameToken with a PasswordDigest, made in the browser:
// Base64 (SHA-1 (nonce bytes + Created + password)), with a fresh random
// nonce and Created now. The password never leaves this function: only the
// digest goes into a request.

const encoder = new TextEncoder();

function base64(bytes) {
  let text = "";
  for (const byte of bytes) text += String.fromCharCode(byte);
  return btoa(text);
}

// Created as the host reads it: UTC, whole seconds.
function createdNow() {
  return new Date().toISOString().replace(/\.\d{3}Z$/, "Z");
}

export async function usernameToken(login) {
  const nonce = crypto.getRandomValues(new Uint8Array(16));
  const created = createdNow();
  const created_bytes = encoder.encode(created);
  const password_bytes = encoder.encode(login.password);
  const input = new Uint8Array(nonce.length + created_bytes.length + password_bytes.length);
  input.set(nonce, 0);
  input.set(created_bytes, nonce.length);
  input.set(password_bytes, nonce.length + created_bytes.length);
  const digest = new Uint8Array(await crypto.subtle.digest("SHA-1", input));
  return {
    username: login.user,
    password: base64(digest),
    nonce: base64(nonce),
    created: created,
  };
}
