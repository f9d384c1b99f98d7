// The worker's side of sending the tabs' texts (recovery keeps and saves): a
// copy of each text, brought up to date by the page's edits as they happen,
// so that sending megabytes turns them into a request body here, off the
// page's main thread, instead of stalling typing there.
import { toDisk } from "./diskText.js";

// The request that sends `doc` (a CodeMirror Text) as `message` asks: a
// recovery keep (the entry's `fields` with the text, as JSON) or a save (the
// text's bytes in the document's `format` to `url`, with the page's `headers`
// and the byte count). The page builds the same request itself when it sends
// without the worker.
export function requestFor(message, doc) {
  if (message.kind === "keep") {
    return { method: "POST", url: "/api/recovery", headers: {}, body: JSON.stringify({ ...message.fields, text: doc.toString() }) };
  }
  if (message.kind === "save") {
    const bytes = new TextEncoder().encode(toDisk(doc, message.format));
    return { method: "PUT", url: message.url, headers: { ...message.headers, "X-Quillmarsh-Bytes": String(bytes.length) }, body: bytes };
  }
  throw new TypeError(`no request is sent for "${message.kind}"`);
}

// `send(request)` sends one request to the program and answers
// { status, ok, json }; `Text` and `ChangeSet` are the editor's own
// (@codemirror/state).
export function makeKeeper(send, { Text, ChangeSet }) {
  const texts = new Map(); // tab id -> Text

  return function handle(message) {
    const { kind, tab } = message;
    if (kind === "seed") {
      texts.set(tab, Text.of(message.text.split("\n")));
      return null;
    }
    if (kind === "changes") {
      const text = texts.get(tab);
      // Changes to a text never seeded here are the page's to resend as a seed.
      if (text) texts.set(tab, ChangeSet.fromJSON(message.changes).apply(text));
      return null;
    }
    if (kind === "drop") {
      texts.delete(tab);
      return null;
    }
    if (kind === "keep" || kind === "save") {
      const text = texts.get(tab);
      if (!text || text.length !== message.length) {
        return Promise.resolve({ status: 0, ok: false, json: { error: "the kept copy is out of step" }, stale: true });
      }
      return send(requestFor(message, text));
    }
    return null;
  };
}
