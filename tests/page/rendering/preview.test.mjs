// The incremental preview against a full render of the same text: the worker's
// copy of the document (previewDocument.js), brought up to date by the lines
// the page's LineChanges hands it, must render every part exactly as the
// blocks of a full render of the whole text over the same lines.
//
// Needs the page's packages: run by scripts/build-page.sh --test.
// QUILLMARSH_PREVIEW_SEED=<n> replays a run of the random edits; QUILLMARSH_PREVIEW_CORPUS
// names a Markdown file, or a folder of them joined in name order, to edit
// instead of the generated book (tests/page/rendering/corpus.sh makes one of a
// public book); QUILLMARSH_PREVIEW_EDITS sets how many edits (default 150).
import { test } from "node:test";
import assert from "node:assert/strict";
import path from "node:path";
import { readFileSync, readdirSync, statSync } from "node:fs";
import { createRequire } from "node:module";
import { pathToFileURL } from "node:url";
import { makeRenderer, renderBlocks } from "../../../resources/editor/src/page/render.js";
import { PreviewDocument, LineChanges, linesOf } from "../../../resources/editor/src/page/previewDocument.js";

const modules = process.env.QUILLMARSH_PAGE_MODULES;
const resolve = createRequire(path.join(modules, "resolve-from-here.js")).resolve;
const { default: MarkdownIt } = await import(pathToFileURL(resolve("markdown-it")).href);
const { Text, ChangeSet } = await import(pathToFileURL(resolve("@codemirror/state")).href);
const md = makeRenderer(MarkdownIt);

const newCopy = () => new PreviewDocument(md, makeRenderer(MarkdownIt));
const docOf = (text) => Text.of(text.split("\n"));

// What a part shows, compared with the same lines of a full render; the part
// must also cover the lines asked for. Answers a message for the first
// difference, or null.
function differs(doc, shown, view, full = renderBlocks(md, doc.toString(), 1)) {
  const top = Math.max(1, Math.min(doc.lines, Math.floor(view.top)));
  const bottom = Math.max(top, Math.min(doc.lines, Math.ceil(view.bottom)));
  if (shown.lines !== doc.lines) return `the copy has ${shown.lines} lines, the text ${doc.lines}`;
  if (shown.start > top || shown.end < bottom) return `the part ${shown.start}..${shown.end} misses lines ${top}..${bottom}`;
  const expected = full.filter((block) => block.line >= shown.start && block.line <= shown.end);
  const count = Math.max(expected.length, shown.blocks.length);
  for (let k = 0; k < count; k++) {
    const got = shown.blocks[k];
    const want = expected[k];
    if (got && want && got.line === want.line && got.html === want.html) continue;
    const show = (block) => (block ? `line ${block.line}: ${JSON.stringify(block.html.slice(0, 300))}` : "nothing");
    return `part ${shown.start}..${shown.end}, block ${k}:\n  incremental ${show(got)}\n  full render ${show(want)}`;
  }
  return null;
}

// Renders as the worker does: a part whose references were guessed may be
// corrected once the parse is done, and only then must it be right.
function checkedRender(copy, doc, view, full) {
  const shown = copy.render(view);
  let problem = differs(doc, shown, view, full);
  if (problem && shown.provisional) {
    while (copy.work());
    problem = differs(doc, copy.render(view), view, full);
  }
  return problem;
}

// One small case: a text, then steps, each an edit of the text (CodeMirror
// changes: { from, to, insert }), or a view to render and check.
function runCase({ text, steps }) {
  let doc = docOf(text);
  const copy = newCopy();
  const changes = new LineChanges();
  copy.load(doc.toString());
  changes.sent(doc);
  for (const step of steps) {
    if (step.change) {
      const set = ChangeSet.of(step.change, doc.length);
      const after = set.apply(doc);
      changes.changed(doc, after, set);
      doc = after;
      continue;
    }
    const edit = changes.edit(doc);
    if (edit.count !== undefined) copy.edit(edit.from, edit.to, linesOf(edit));
    changes.sent(doc);
    if (step.parseAll) while (copy.work());
    const problem = checkedRender(copy, doc, step);
    if (problem) return problem;
  }
  return null;
}

// Where line `n` (from 1) of a text starts, for writing the cases' edits.
const at = (text, n) => text.split("\n").slice(0, n - 1).join("\n").length + (n > 1 ? 1 : 0);

test("a part is cut only between the whole document's blocks, before and after edits", () => {
  const fence = "Intro.\n\n```\ncode one\n\ncode two\n# not a heading\n```\n\nAfter the code.\n";
  const indented = "Words.\n\n    code one\n\n    code two\n\n    code three\n\nMore words.\n";
  const html = "<pre>\nkept as it is\n\n- not a list\n</pre>\n\n<!--\ncomment\n\n# hidden\n-->\n\nText.\n";
  const looseList = "3. first\n\n   more of the first\n\n4. second\n\n   - inner\n\n5. third\n\nEnd.\n";
  const quote = "> quoted\nlazily continued\n> - item\n\n> another quote\n\nAfter.\n";
  const frontMatter = "---\ntitle: A book\n---\n\n# Chapter\n\nText.\n";
  const table = "| a | b |\n|---|---|\n| 1 | 2 |\n| 3 | 4 |\n\nText.\n";
  const paragraphThenTable = "para one\n| x | y |\n|---|---|\n| 1 | 2 |\n\nnext\n";
  const openTitle = "[a]: /url\n'a title\ngoing on\n\nAfter [a].\n";
  const htmlThenHtml = "<pre>\nkept\n</pre>\n<div>\nnext\n</div>\n";
  const cases = [
    // A part starting inside fenced code showed the code as prose and the
    // prose after it as code, and did again after the document was reopened.
    ["a part starting inside fenced code", fence, [{ top: 6, bottom: 6, margin: 0 }, { top: 9, bottom: 10, margin: 0 }]],
    ["a fence opened by an edit turns the rest into code, and closing it turns it back", fence,
      [{ top: 10, bottom: 10, margin: 0, parseAll: true }, { change: { from: at(fence, 8), to: at(fence, 9) - 1, insert: "" } },
        { top: 6, bottom: 6, margin: 0 }, { top: 10, bottom: 10, margin: 0 },
        { change: { from: at(fence, 8), insert: "```" } }, { top: 10, bottom: 10, margin: 0 }]],
    ["indented code across blank lines", indented, [{ top: 5, bottom: 5, margin: 1 }, { top: 7, bottom: 7, margin: 0 }]],
    ["HTML blocks across blank lines", html, [{ top: 4, bottom: 4, margin: 0 }, { top: 10, bottom: 10, margin: 0 }]],
    ["a loose numbered list across blank lines", looseList, [{ top: 5, bottom: 5, margin: 0 }, { top: 9, bottom: 9, margin: 0 }]],
    ["block quotes with lazy lines", quote, [{ top: 2, bottom: 2, margin: 0 }, { top: 5, bottom: 5, margin: 0 }]],
    ["front matter is rendered as the full render does", frontMatter, [{ top: 2, bottom: 2, margin: 0 }, { top: 5, bottom: 5, margin: 0 }]],
    ["a table", table, [{ top: 3, bottom: 3, margin: 0 }]],
    // Closing a definition's title turns the paragraph it was into part of the definition.
    ["a title closed below its definition", openTitle,
      [{ top: 1, bottom: 5, margin: 0, parseAll: true }, { change: { from: at(openTitle, 4) - 1, insert: "'" } },
        { top: 2, bottom: 2, margin: 0 }, { top: 5, bottom: 5, margin: 0 }]],
    // A block at the part's end ends with its line break, as in the whole text.
    ["an HTML block right before the next one", htmlThenHtml, [{ top: 1, bottom: 1, margin: 0 }]],
    // The paragraph's end is settled two lines on, where a table would start:
    // breaking the table's second line lengthens the paragraph above it.
    ["an edit below a paragraph's end changes where it ends", paragraphThenTable,
      [{ top: 1, bottom: 6, margin: 0, parseAll: true }, { change: { from: at(paragraphThenTable, 3), insert: "x" } },
        { top: 1, bottom: 1, margin: 0 }, { top: 3, bottom: 3, margin: 0 }]],
    ["blank lines added inside and after a fence", fence,
      [{ top: 10, bottom: 10, margin: 0, parseAll: true }, { change: { from: at(fence, 5), insert: "\n\n" } },
        { top: 8, bottom: 8, margin: 0 }, { change: { from: at(fence, 9), insert: "\n" } }, { top: 12, bottom: 12, margin: 0 }]],
  ];
  for (const [name, text, steps] of cases) assert.equal(runCase({ text, steps }), null, name);
});

test("a part resolves the whole document's references, wherever they are defined", () => {
  const lines = [
    "See [home], [far][] and [twice].", // 1
    "",
    "```", // 3
    "[fenced]: https://not.example",
    "```",
    "",
    "> [quoted]: https://quoted.example", // 7
    "",
    "[twice]: https://first.example",
    "[twice]: https://second.example", // 10
    "",
    "Also [fenced] and [quoted].", // 12
    "",
    "[home]:",
    "  https://home.example", // 15
    "  'Home'",
    "",
    ...Array.from({ length: 30 }, (_, k) => (k % 3 === 2 ? "" : `Filler ${k}.`)),
    "[far]: https://far.example", // 48
  ];
  const text = lines.join("\n");
  const cases = [
    // Defined below the part, also past what was parsed when it was rendered.
    ["definitions below the part", [{ top: 1, bottom: 1, margin: 0 }, { top: 12, bottom: 12, margin: 0 }]],
    // Removing the first of two definitions brings the second into force.
    ["the second definition of a label, once the first is gone",
      [{ top: 1, bottom: 1, margin: 0, parseAll: true }, { change: { from: at(text, 9), to: at(text, 10) } }, { top: 1, bottom: 1, margin: 0 }]],
    // Opening a fence above makes the definitions below it code.
    ["definitions that became code",
      [{ top: 1, bottom: 1, margin: 0, parseAll: true }, { change: { from: at(text, 6), insert: "~~~" } }, { top: 1, bottom: 1, margin: 0 }]],
  ];
  for (const [name, steps] of cases) assert.equal(runCase({ text, steps }), null, name);
  const shown = newCopy();
  shown.load(text);
  while (shown.work());
  const html = shown.render({ top: 1, bottom: 1, margin: 0 }).blocks.map((block) => block.html).join("");
  assert.match(html, /<a href="https:\/\/home\.example" title="Home">home<\/a>/);
  assert.match(html, /<a href="https:\/\/first\.example">twice<\/a>/);
});

test("the page sends the lines that edits changed, or the whole text when it lost track", () => {
  const changes = new LineChanges();
  let doc = docOf("one\ntwo\nthree\nfour\nfive");
  assert.equal(changes.edit(doc), null, "nothing sent yet");
  changes.sent(doc);
  assert.deepEqual(changes.edit(doc), {});
  const apply = (change) => {
    const set = ChangeSet.of(change, doc.length);
    const after = set.apply(doc);
    changes.changed(doc, after, set);
    doc = after;
  };
  apply({ from: at("one\ntwo\nthree", 2) + 1, insert: "X" }); // twXo
  apply({ from: at(doc.toString(), 4), insert: "new\n" }); // a line before "four"
  // Lines "two" to "four": an insertion at a line's start counts as a change of that line.
  assert.deepEqual(changes.edit(doc), { from: 1, to: 4, text: "tXwo\nthree\nnew\nfour", count: 4 });
  changes.sent(doc);
  apply({ from: at(doc.toString(), 2), to: at(doc.toString(), 5) });
  assert.deepEqual(changes.edit(doc), { from: 1, to: 5, text: "four", count: 1 });
  // An edit it was not told of: the text goes whole.
  changes.changed(docOf("other"), docOf("others"), ChangeSet.of({ from: 5, insert: "s" }, 5));
  assert.equal(changes.edit(doc), null);
});

// --- Random edits on a book-sized text ---------------------------------------

// A small, fast generator whose sequence a seed fixes.
function randomFrom(seed) {
  let state = seed >>> 0;
  const next = () => {
    state = (state + 0x6d2b79f5) >>> 0;
    let t = state;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
  next.int = (low, high) => low + Math.floor(next() * (high - low + 1));
  next.pick = (list) => list[Math.floor(next() * list.length)];
  return next;
}

// A book of many chapters with every kind of block the edits play with, and
// the traps of Markdown: blank lines inside code, HTML and lists, look-alikes
// of headings and definitions inside code, references defined far from their use.
function makeBook(random, chapters) {
  const words = "the quill and marsh of a long book with words enough to fill its lines every way".split(" ");
  const sentence = () => Array.from({ length: random.int(4, 14) }, () => random.pick(words)).join(" ") + ".";
  const paragraph = () => Array.from({ length: random.int(1, 6) }, () => `${sentence()} ${random() < 0.2 ? "See [ref" + random.int(0, 40) + "]." : ""}`.trim()).join("\n");
  const blocks = [
    () => paragraph(),
    () => `${"#".repeat(random.int(2, 4))} ${sentence()}`,
    () => `${sentence()}\n${random.pick(["===", "---"])}`,
    () => { const mark = random.pick(["```", "~~~", "````"]); return `${mark}${random.pick(["", "js", "sh"])}\nconst a = 1;\n\n# not a heading\n[ref1]: https://in-code.example\n\n- not a list\n${mark}`; },
    () => "    indented code\n\n    more code after a blank line\n\t  and a tab",
    () => "<div>\n<p>html</p>\n</div>",
    () => "<pre>\npre text\n\n* not a list\n</pre>",
    () => "<!--\na comment\n\n# not a heading\n-->",
    () => Array.from({ length: random.int(2, 5) }, (_, k) => `${random() < 0.5 ? "-" : `${k + 1}.`} ${sentence()}${random() < 0.4 ? `\n\n   ${sentence()}` : ""}`).join(random() < 0.5 ? "\n" : "\n\n"),
    () => "- [ ] a task\n- [x] done\n  - nested item\n\n        code in a list",
    () => `> ${sentence()}\nlazy continuation\n> - quoted item\n>\n> [ref${random.int(0, 40)}]: https://quoted.example`,
    () => "| a | b |\n|---|:-:|\n| 1 | 2 |\n| 3 | 4 |",
    () => "***",
    () => `[ref${random.int(0, 40)}]: https://ref${random.int(0, 9)}.example${random() < 0.5 ? "\n  'A title'" : ""}`,
  ];
  const out = [];
  for (let chapter = 1; chapter <= chapters; chapter++) {
    if (random() < 0.3) out.push(`---\ntitle: Chapter ${chapter}\n---`);
    out.push(`# Chapter ${chapter}`);
    for (let k = random.int(3, 12); k > 0; k--) out.push(random.pick(blocks)());
  }
  return out.join("\n\n") + "\n";
}

// A Markdown file, or the .md files of a folder (and below) joined in name order.
function readCorpus(where) {
  if (!statSync(where).isDirectory()) return readFileSync(where, "utf8");
  const files = [];
  const walk = (folder) => {
    for (const name of readdirSync(folder).sort()) {
      const full = path.join(folder, name);
      if (statSync(full).isDirectory()) walk(full);
      else if (name.endsWith(".md")) files.push(full);
    }
  };
  walk(where);
  return files.map((file) => readFileSync(file, "utf8")).join("\n\n");
}

// Lines that start, end or could turn into a block: where edits hurt most.
const marked = /^\s*(```|~~~|[-*+>|#<]|\d+[.)]|\[|$)|^ {4}/;

// One random edit of `doc`, as a CodeMirror change.
function randomChange(random, doc) {
  const lineNumber = () => {
    for (let tries = 0; tries < 8; tries++) {
      const n = random.int(1, doc.lines);
      if (random() < 0.3 || marked.test(doc.line(n).text)) return n;
    }
    return random.int(1, doc.lines);
  };
  const line = doc.line(lineNumber());
  const pieces = ["```", "```js", "~~~", "````", "    indented code", "", "", "<div>", "</div>", "<!--", "-->", "<pre>", "</pre>",
    "<details>", "- item", "* item", "1. item", "7) item", "   continued", "  - nested", "> quote", ">", "---", "***", "===",
    "| a | b |", "|---|---|", "| 1 | 2 |", "[ref3]: https://edited.example 'T'", "[ref4]:", "  https://next-line.example",
    "see [ref3], [ref4][] and [ref5]", "# Heading", "Plain words here.", "\tcode", "- [ ] task", "title: front"];
  const kind = random.int(0, 9);
  if (kind <= 2) {
    // New lines before or after a line.
    const text = Array.from({ length: random.int(1, 3) }, () => random.pick(pieces)).join("\n");
    return random() < 0.5 ? { from: line.from, insert: text + "\n" } : { from: line.to, insert: "\n" + text };
  }
  if (kind === 3) {
    // Lines deleted, often across several blocks.
    const last = doc.line(Math.min(doc.lines, line.number + random.int(0, 40)));
    return { from: line.from, to: Math.min(doc.length, last.to + 1) };
  }
  if (kind === 4) {
    // A deletion from the middle of one line to the middle of another.
    const last = doc.line(Math.min(doc.lines, line.number + random.int(1, 12)));
    return { from: line.from + random.int(0, line.length), to: last.from + random.int(0, last.length) };
  }
  if (kind === 5) {
    // A paragraph split, or two lines joined.
    if (random() < 0.5 && line.number < doc.lines) return { from: line.to, to: line.to + 1, insert: random() < 0.5 ? " " : "" };
    return { from: line.from + random.int(0, line.length), insert: random() < 0.5 ? "\n" : "\n\n" };
  }
  if (kind === 6) {
    // Typing within a line.
    const typed = random.pick(["`", "```", "*", "<", ">", "[", "]:", "|", "-", " ", "#", "    ", "word", "<div>", "~~~", "1."]);
    return { from: line.from + random.int(0, line.length), insert: typed };
  }
  if (kind === 7) {
    // A blank line added or removed.
    if (line.length === 0 && doc.lines > 1) return { from: Math.max(0, line.from - 1), to: line.from };
    return { from: line.from, insert: "\n" };
  }
  if (kind === 8) {
    // Lines pasted from elsewhere in the text.
    const first = doc.line(random.int(1, doc.lines));
    const last = doc.line(Math.min(doc.lines, first.number + random.int(0, 60)));
    return { from: line.from, insert: doc.sliceString(first.from, last.to) + "\n" };
  }
  // Front matter at the very start.
  return { from: 0, insert: random() < 0.5 ? "---\ntitle: front\n---\n" : "---\n" };
}

test("random edits of a book: the incremental preview renders what a full render does", () => {
  const seed = Number(process.env.QUILLMARSH_PREVIEW_SEED || 20240611);
  const random = randomFrom(seed);
  const corpus = process.env.QUILLMARSH_PREVIEW_CORPUS;
  const text = corpus ? readCorpus(corpus).replace(/\r\n?/g, "\n") : makeBook(random, 300);
  const edits = Number(process.env.QUILLMARSH_PREVIEW_EDITS || 150);
  const replay = `replay with QUILLMARSH_PREVIEW_SEED=${seed}${corpus ? ` QUILLMARSH_PREVIEW_CORPUS=${corpus}` : ""}`;
  console.log(`preview: seed ${seed}, ${text.length} characters in ${text.split("\n").length} lines, ${edits} edits`);

  let doc = docOf(text);
  const copy = newCopy();
  const changes = new LineChanges();
  copy.load(doc.toString());
  changes.sent(doc);
  for (let step = 1; step <= edits; step++) {
    // One to three edits between two renders, as at a pause in typing.
    let near = 1;
    for (let k = random.int(1, 3); k > 0; k--) {
      const change = randomChange(random, doc);
      const set = ChangeSet.of(change, doc.length);
      const after = set.apply(doc);
      changes.changed(doc, after, set);
      near = after.lineAt(Math.min(after.length, change.from)).number;
      doc = after;
    }
    const edit = changes.edit(doc);
    if (edit === null) copy.load(doc.toString());
    else if (edit.count !== undefined) copy.edit(edit.from, edit.to, linesOf(edit));
    changes.sent(doc);
    // Sometimes the worker has had time to parse on in the background.
    if (random() < 0.3) copy.work();

    const full = renderBlocks(md, doc.toString(), 1);
    // Parts at the edit, anywhere, and from a view of a few lines with no
    // margin (a part of just a block or two) to the page's own margin.
    for (const top of [near, random.int(1, doc.lines), random.int(1, doc.lines)]) {
      const view = { top, bottom: top + random.int(0, 60), margin: random.pick([0, 2, 20, 150]) };
      const problem = checkedRender(copy, doc, view, full);
      assert.equal(problem, null, `after edit ${step}, view ${JSON.stringify(view)}: ${replay}`);
    }
  }
});
