// The light service's operations, called as any SOAP 1.2 client calls them:
// one envelope per call, signed with a fresh UsernameToken, posted to the
// service endpoint. The answer is shown as a client gets it: the values of
// the response, or the fault's code, subcode, reason and detail element.

import { usernameToken } from "./ws_security.js";

export const SERVICE_NS = "http://www.example.com/pelzo/ws/light";
const SOAP12 = "http://www.w3.org/2003/05/soap-envelope";
const WSSE = "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-secext-1.0.xsd";
const WSU = "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-utility-1.0.xsd";
const DIGEST_TYPE = "http://docs.oasis-open.org/wss/2004/01/" +
  "oasis-200401-wss-username-token-profile-1.0#PasswordDigest";
const BASE64_ENCODING = "http://docs.oasis-open.org/wss/2004/01/" +
  "oasis-200401-wss-soap-message-security-1.0#Base64Binary";

// Every operation of the service with its request fields, in order.
const L = ["LightID"];
export const OPERATIONS = {
  ActivateLight: L, DeactivateLight: L, EnableLight: L, DisableLight: L,
  GetLightStatus: L, GetNumberOfLeds: L, GetLightInformation: [], GetServiceCapabilities: [],
  SetIndividualIntensity: ["LightID", "LedIndex", "Intensity"],
  GetIndividualIntensity: ["LightID", "LedIndex"],
  GetValidIntensity: L, GetManualIntensity: L,
  SetManualIntensity: ["LightID", "Intensity"],
  SetAutomaticIntensityMode: ["LightID", "Enabled"],
  GetCurrentIntensity: L, GetValidAngleOfIllumination: L,
  SetAutomaticAngleOfIlluminationMode: ["LightID", "Enabled"],
  GetCurrentAngleOfIllumination: L,
  SetManualAngleOfIllumination: ["LightID", "Angle"],
  GetManualAngleOfIllumination: L,
  SetLightSynchronizeDayNightMode: ["LightID", "Enabled"],
  GetLightSynchronizeDayNightMode: L,
};

function escapeXml(text) {
  return String(text).replace(/[<>&"']/g, (c) => `&#${c.charCodeAt(0)};`);
}

function securityHeader(token) {
  return `<wsse:Security xmlns:wsse="${WSSE}" xmlns:wsu="${WSU}"><wsse:UsernameToken>` +
    `<wsse:Username>${escapeXml(token.username)}</wsse:Username>` +
    `<wsse:Password Type="${DIGEST_TYPE}">${token.password}</wsse:Password>` +
    `<wsse:Nonce EncodingType="${BASE64_ENCODING}">${token.nonce}</wsse:Nonce>` +
    `<wsu:Created>${token.created}</wsu:Created></wsse:UsernameToken></wsse:Security>`;
}

export function requestBody(operation, args) {
  const fields = OPERATIONS[operation].map(
    (name) => `<ilm:${name}>${escapeXml(args[name] ?? "")}</ilm:${name}>`).join("");
  return `<ilm:${operation}>${fields}</ilm:${operation}>`;
}

function envelope(body, header) {
  return `<?xml version="1.0" encoding="UTF-8"?><env:Envelope xmlns:env="${SOAP12}" ` +
    `xmlns:ilm="${SERVICE_NS}"><env:Header>${header}</env:Header>` +
    `<env:Body>${body}</env:Body></env:Envelope>`;
}

function child(parent, ns, name) {
  for (const node of parent ? parent.children : []) {
    if (node.localName === name && (!ns || node.namespaceURI === ns)) return node;
  }
  return null;
}

// "Name = value" lines of a response element, nested elements indented.
function valueLines(element, depth = 0) {
  const lines = [];
  for (const node of element.children) {
    const pad = "  ".repeat(depth);
    if (node.children.length) {
      lines.push(`${pad}${node.localName}`);
      lines.push(...valueLines(node, depth + 1));
    } else {
      lines.push(`${pad}${node.localName} = ${node.textContent}`);
    }
  }
  return lines;
}

function readAnswer(status, text) {
  const answer = { status, raw: text, fault: null, values: [] };
  const doc = new DOMParser().parseFromString(text, "application/xml");
  const body = child(doc.documentElement, null, "Body");
  if (!body || doc.querySelector("parsererror")) {
    answer.fault = { code: "", subcode: "", reason: `HTTP ${status}: the answer is not SOAP`,
                     detail: "" };
    return answer;
  }
  const fault = child(body, null, "Fault");
  if (fault) {
    const code = child(fault, SOAP12, "Code");
    const subcode = child(code, SOAP12, "Subcode");
    const reason = child(child(fault, SOAP12, "Reason"), SOAP12, "Text");
    const detail = child(fault, SOAP12, "Detail") || child(fault, null, "detail");
    answer.fault = {
      code: child(code, SOAP12, "Value")?.textContent ?? child(fault, null, "faultcode")?.textContent ?? "",
      subcode: child(subcode, SOAP12, "Value")?.textContent ?? "",
      reason: reason?.textContent ?? child(fault, null, "faultstring")?.textContent ?? "",
      detail: detail ? Array.from(detail.children, (n) => new XMLSerializer().serializeToString(n)).join("\n") : "",
    };
    return answer;
  }
  const response = body.firstElementChild;
  if (response) answer.values = valueLines(response);
  return answer;
}

// { status, fault: {code, subcode, reason, detail} | null, values: [lines], raw,
//   retryAfter: the seconds of the host's Retry-After header, 0 without one }
export async function callOperation(endpoint, login, operation, args) {
  const token = await usernameToken(login);
  const request = envelope(requestBody(operation, args), securityHeader(token));
  let response;
  try {
    response = await fetch(endpoint, {
      method: "POST",
      headers: { "Content-Type": "application/soap+xml; charset=utf-8" },
      body: request,
      cache: "no-store",
      credentials: "omit",
    });
  } catch (error) {
    return { status: 0, raw: "", values: [], retryAfter: 0, unanswered: true,
             fault: { code: "", subcode: "", reason: `no answer from ${endpoint}: ${error.message}`, detail: "" } };
  }
  const answer = readAnswer(response.status, await response.text());
  answer.retryAfter = Number(response.headers.get("Retry-After")) || 0;
  return answer;
}
