// The worker that sends the tabs' texts (see keeperCore.js). The page hands it
// the per-launch token once; every keep or save it answers with the call's number.
import { Text, ChangeSet } from "@codemirror/state";
import { makeKeeper } from "./keeperCore.js";

let token = "";

async function send({ method, url, headers, body }) {
  try {
    const response = await fetch(url, { method, headers: { ...headers, "X-Quillmarsh-Token": token }, body });
    const json = await response.json().catch(() => null);
    return { status: response.status, ok: response.ok, json };
  } catch (error) {
    return { status: 0, ok: false, json: { error: `could not reach the program (${error})` } };
  }
}

const handle = makeKeeper(send, { Text, ChangeSet });

self.onmessage = async (event) => {
  const message = event.data;
  if (message.kind === "token") {
    token = message.token;
    return;
  }
  const answer = handle(message);
  if (message.kind === "keep" || message.kind === "save") self.postMessage({ call: message.call, answer: await answer });
};
