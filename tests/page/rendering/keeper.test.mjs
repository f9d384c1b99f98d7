// The keeper of unsaved texts: the page's side and the worker's, joined by a
// port that clones every message as a worker's would.
import { test } from "node:test";
import assert from "node:assert/strict";
import path from "node:path";
import { createRequire } from "node:module";
import { pathToFileURL } from "node:url";
import { Keeper } from "../../../resources/editor/src/page/keeper.js";
import { makeKeeper } from "../../../resources/editor/src/page/keeperCore.js";
import { fromDisk } from "../../../resources/editor/src/page/diskText.js";

const modules = process.env.QUILLMARSH_PAGE_MODULES;
const resolve = createRequire(path.join(modules, "resolve-from-here.js")).resolve;
const { EditorState, Text, ChangeSet } = await import(pathToFileURL(resolve("@codemirror/state")).href);

// What a request sent: a keep's JSON body, or a save's bytes as text.
function read(request) {
  if (request.url === "/api/recovery") {
    const body = JSON.parse(request.body);
    return { text: body.text, body };
  }
  assert.ok(request.body instanceof Uint8Array, "a save sends bytes");
  assert.equal(request.headers["X-Quillmarsh-Bytes"], String(request.body.length));
  return { text: new TextDecoder("utf-8", { ignoreBOM: true }).decode(request.body), url: request.url, headers: request.headers };
}

function joined() {
  const sent = []; // { how: "worker" | "direct", text }
  const messages = [];
  const handle = makeKeeper(async (request) => {
    sent.push({ how: "worker", ...read(request) });
    return { status: 200, ok: true, json: { kept: true } };
  }, { Text, ChangeSet });
  const port = {
    onmessage: null,
    postMessage(message) {
      const copy = structuredClone(message);
      messages.push(copy);
      const answer = handle(copy);
      if (copy.kind === "keep" || copy.kind === "save") answer.then((result) => port.onmessage({ data: { call: copy.call, answer: result } }));
    },
  };
  const keeper = new Keeper(() => port, async (request) => {
    sent.push({ how: "direct", ...read(request) });
    return { status: 200, ok: true, json: { kept: true } };
  });
  return { keeper, port, sent, messages };
}

// What the editor's update listener hands over for one transaction.
function edit(state, changes) {
  const transaction = state.update({ changes });
  return { startState: state, state: transaction.state, changes: transaction.changes };
}

test("the worker keeps what the editor shows: after edits, after a text replaced unseen, after a drop", async () => {
  const { keeper, port, sent, messages } = joined();
  const tab = { id: "t1" };
  let state = EditorState.create({ doc: Array.from({ length: 3000 }, (_, k) => `line ${k} caf\u00e9`).join("\n") });
  const seeds = () => messages.filter((message) => message.kind === "seed").length;
  const fields = { id: "a".repeat(32), name: "notes.md", base: "" };

  await keeper.keep(tab, state.doc, fields);
  assert.equal(sent.at(-1).text, state.doc.toString());
  assert.deepEqual(sent.at(-1).body, { ...fields, text: state.doc.toString() });
  assert.equal(seeds(), 1);

  // Typing, a line break, a deletion across lines, several changes at once.
  for (const changes of [{ from: 10, insert: "typed" }, { from: 5000, insert: "\n" },
    { from: 200, to: 9000 }, [{ from: 0, insert: "# " }, { from: 400, to: 402, insert: "\u00e9\u00e9\u00e9" }]]) {
    const update = edit(state, changes);
    keeper.changed(tab, update);
    state = update.state;
    await keeper.keep(tab, state.doc, fields);
    assert.equal(sent.at(-1).text, state.doc.toString(), JSON.stringify(changes));
    assert.equal(sent.at(-1).how, "worker");
  }
  // A burst of edits between two keeps goes as one change.
  const before = messages.length;
  for (const changes of [{ from: 3, insert: "a" }, { from: 4, insert: "b" }, { from: 1, to: 2 }]) {
    const update = edit(state, changes);
    keeper.changed(tab, update);
    state = update.state;
  }
  assert.equal(messages.length, before, "nothing is posted per key");
  await keeper.keep(tab, state.doc, fields);
  assert.equal(sent.at(-1).text, state.doc.toString());
  assert.equal(messages.slice(before).filter((message) => message.kind === "changes").length, 1);
  assert.equal(seeds(), 1, "edits go as changes, the text is not sent again");
  assert.ok(messages.filter((message) => message.kind === "changes").every((message) => JSON.stringify(message).length < 200));

  // Replaced without the editor showing it (a hidden tab reloaded): sent whole again.
  state = edit(state, { from: 0, to: state.doc.length, insert: "reloaded\ntext" }).state;
  await keeper.keep(tab, state.doc, fields);
  assert.equal(sent.at(-1).text, "reloaded\ntext");
  assert.equal(seeds(), 2);
  // An update that did not start from the copy's text leaves the copy behind, and so does a drop.
  const unseen = edit(EditorState.create({ doc: "other" }), { from: 0, insert: "x" });
  keeper.changed(tab, unseen);
  state = edit(state, { from: 0, insert: "y" }).state;
  await keeper.keep(tab, state.doc, fields);
  assert.equal(sent.at(-1).text, "yreloaded\ntext");
  assert.equal(seeds(), 3);
  keeper.drop(tab);
  await keeper.keep(tab, state.doc, fields);
  assert.equal(seeds(), 4);

  // A copy out of step behind the page's back: the page sends the text itself.
  port.postMessage({ kind: "changes", tab: tab.id, changes: ChangeSet.of({ from: 0, insert: "zz" }, state.doc.length).toJSON() });
  await keeper.keep(tab, state.doc, fields);
  assert.equal(sent.at(-1).how, "direct");
  assert.equal(sent.at(-1).text, state.doc.toString());
});

test("saves send the worker's copy as bytes with the page's headers, and share it with the keeps", async () => {
  const { keeper, port, sent, messages } = joined();
  const tab = { id: "s1" };
  let state = EditorState.create({ doc: "caf\u00e9 \u{1F600}\nline two" });
  const url = "/api/file?path=notes%2Fa%20b.md";
  const headers = { "X-Quillmarsh-Base-Version": "v1", "X-Quillmarsh-Overwrite": "0" };
  const seeds = () => messages.filter((message) => message.kind === "seed").length;

  // The first save seeds the copy; the bytes are the text's UTF-8.
  await keeper.save(tab, state.doc, url, headers);
  assert.deepEqual(sent.at(-1), { how: "worker", text: state.doc.toString(), url, headers: { ...headers, "X-Quillmarsh-Bytes": "19" } });
  // Edits, then a keep and a save: sent as changes, never as the text again.
  for (const changes of [{ from: 0, insert: "\u00e9" }, { from: 8, to: 12, insert: "\n\n" }]) {
    const update = edit(state, changes);
    keeper.changed(tab, update);
    state = update.state;
    await keeper.keep(tab, state.doc, { id: "d".repeat(32) });
    assert.equal(sent.at(-1).text, state.doc.toString());
    await keeper.save(tab, state.doc, url, headers);
    assert.equal(sent.at(-1).text, state.doc.toString());
    assert.equal(sent.at(-1).how, "worker");
  }
  assert.equal(seeds(), 1);
  assert.ok(messages.filter((message) => message.kind === "save").every((message) => !("text" in message)));

  // A copy out of step: the page saves the text itself, with the same headers.
  port.postMessage({ kind: "changes", tab: tab.id, changes: ChangeSet.of({ from: 0, insert: "zz" }, state.doc.length).toJSON() });
  await keeper.save(tab, state.doc, url, headers);
  assert.equal(sent.at(-1).how, "direct");
  assert.equal(sent.at(-1).text, state.doc.toString());
  assert.equal(sent.at(-1).headers["X-Quillmarsh-Base-Version"], "v1");
});

test("a document goes back to disk with the mark and line breaks it came with, by the worker or the page", async () => {
  const bytes = (text) => new TextEncoder().encode(text);
  const mark = "\uFEFF";
  // What was on disk, what a save writes back, and what it writes with a line added.
  const cases = [
    ["a\nb\n", "a\nb\n", "a\nb\n\nadded"],
    ["a\r\nb\r\n", "a\r\nb\r\n", "a\r\nb\r\n\r\nadded"],
    ["a\rb\r", "a\rb\r", "a\rb\r\radded"],
    [`${mark}a\r\nb`, `${mark}a\r\nb`, `${mark}a\r\nb\r\nadded`],
    [`${mark}caf\u00e9\n`, `${mark}caf\u00e9\n`, `${mark}caf\u00e9\n\nadded`],
    ["a\r\nb\nc", "a\r\nb\r\nc", "a\r\nb\r\nc\r\nadded"], // mixed: the first break wins
    ["", "", "\nadded"],
    [mark, mark, `${mark}\nadded`],
  ];
  for (const [disk, unchanged, added] of cases) {
    const loaded = fromDisk(bytes(disk));
    assert.ok(!/[\r\uFEFF]/.test(loaded.text), `the editor holds lines alone: ${JSON.stringify(disk)}`);
    const state = EditorState.create({ doc: loaded.text });
    const byPage = { sent: [] };
    byPage.keeper = new Keeper(null, async (request) => (byPage.sent.push(read(request)), { ok: true, status: 200, json: {} }));
    for (const { keeper, sent } of [joined(), byPage]) {
      const tab = { id: "f" };
      await keeper.save(tab, state.doc, "/api/file?path=w.md", {}, loaded.format);
      assert.equal(sent.at(-1).text, unchanged, JSON.stringify(disk));
      const update = edit(state, { from: state.doc.length, insert: "\nadded" });
      keeper.changed(tab, update);
      await keeper.save(tab, update.state.doc, "/api/file?path=w.md", {}, loaded.format);
      assert.equal(sent.at(-1).text, added, JSON.stringify(disk));
    }
  }
});

test("a worker that breaks hands its waiting keep, and every later one, to the page", async () => {
  const sent = [];
  const port = { postMessage() {}, onmessage: null, onerror: null }; // never answers
  let starts = 0;
  const keeper = new Keeper(() => (starts++, port), async (request) => (sent.push(JSON.parse(request.body).text), { ok: true, status: 200, json: {} }));
  const tab = { id: "t3" };
  const state = EditorState.create({ doc: "kept" });
  // Edits alone never start the worker: the first send does.
  keeper.changed(tab, edit(state, { from: 0, insert: "x" }));
  assert.equal(starts, 0);
  const waiting = keeper.keep(tab, state.doc, { id: "c".repeat(32) });
  assert.equal(starts, 1);
  port.onerror(new Event("error"));
  assert.equal((await waiting).ok, true);
  await keeper.keep(tab, state.doc, { id: "c".repeat(32) });
  assert.deepEqual(sent, ["kept", "kept"]);
  assert.equal(starts, 1); // a broken worker is not started again
});

test("without a worker the page keeps the text itself", async () => {
  const sent = [];
  const keeper = new Keeper(null, async (request) => (sent.push(JSON.parse(request.body)), { ok: true, status: 200, json: {} }));
  const tab = { id: "t2" };
  const state = EditorState.create({ doc: "one\ntwo" });
  keeper.changed(tab, edit(state, { from: 0, insert: "x" }));
  assert.equal((await keeper.keep(tab, state.doc, { id: "b".repeat(32) })).ok, true);
  assert.deepEqual(sent, [{ id: "b".repeat(32), text: "one\ntwo" }]);
});
