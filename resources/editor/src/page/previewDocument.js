// The preview worker's copy of the document, and the part of it to render.
//
// A large document is rendered around the view only. A part rendered on its
// own comes out as the whole document would only if it starts where the whole
// document's parse starts a top-level block and ends where one ends: cut
// anywhere else (a blank line inside fenced code, a loose list, an HTML
// block...) the part is parsed from the wrong state and prose comes out as
// code and code as prose. So the worker keeps where the top-level blocks
// start, found by the renderer's own block parser, and cuts only there.
//
// That index is kept incrementally: an edit re-parses from a little above it
// until the parse meets a block start of the old parse below the edit (from
// there on the text is the same, so is the rest of the parse), and a part far
// down the document is parsed only as far as it needs; the rest is parsed
// later, a piece at a time (work()), for the link reference definitions that
// every part resolves through.
import { renderBlocks } from "./render.js";
import { collectDefinitions } from "./linkDefinitions.js";

// Lines rendered beyond those in view on either side.
export const viewMargin = 150;
// Blocks above an edit parsed again with it. Where a block ends is settled by
// lines after it, as far as the end of the next block: a paragraph looks one
// line into the next block for a table's second line, and a definition's title
// may go on over the lines that are a paragraph until it is closed. So the
// block before the edited one may change too; one more costs little.
const blocksBack = 2;
// Lines parsed at a time; doubled while one block (an unclosed fence) fills them.
const firstPiece = 1024;
const backgroundPiece = 4096;

// The first index in the sorted `list` whose value is >= `value` (list.length if none).
function firstAtLeast(list, value) {
  let low = 0;
  let high = list.length;
  while (low < high) {
    const middle = (low + high) >> 1;
    if (list[middle] < value) low = middle + 1;
    else high = middle;
  }
  return low;
}

// markdown-it keeps only the first definition of a label and tells nothing of
// the others, but an edit may remove the first and bring a later one into
// force: its references are handed one at a time to this recorder, in the
// order their reference_definition tokens come, and never looked up.
function definitionRecorder(found) {
  return new Proxy({}, {
    get: () => undefined,
    set: (target, label, value) => (found.push(value), true),
  });
}

export class PreviewDocument {
  // md: the renderer (render.js makeRenderer); blockParser: a second one of the
  // same options for the index, whose environment is rigged to record definitions.
  constructor(md, blockParser) {
    this.md = md;
    this.blockParser = blockParser;
    this.version = null; // set by the page's messages; null: no document
    this.load("");
  }

  load(text) {
    this.lines = text.replace(/\r\n?/g, "\n").split("\n");
    // Lines where a top-level block of the whole document starts (0-based,
    // ascending), known for all lines before `known`, which starts one too
    // (or is the end). Definitions: { line, label, href, title } as they come.
    this.starts = [];
    this.definitions = [];
    this.known = 0;
    // What the parse before the last edits found below them, for the new
    // parse to take over once it meets one of its starts: { starts, definitions, known }.
    this.below = null;
    this.references = null; // referencesNow()'s answer, for as long as it holds
  }

  // Lines from..to (0-based, to excluded) replaced by `inserted` (an array of lines).
  edit(from, to, inserted) {
    const lines = this.lines;
    if (!(from >= 0 && from <= to && to <= lines.length)) throw new RangeError(`no lines ${from}..${to} in ${lines.length}`);
    const shift = inserted.length - (to - from);
    this.lines = lines.slice(0, from).concat(inserted, lines.slice(to));
    this.references = null;

    // What lies wholly below the edit stays valid for the parse to take over.
    if (to <= this.known) {
      const keep = firstAtLeast(this.starts, to);
      this.below = {
        starts: this.starts.slice(keep).map((line) => line + shift),
        definitions: this.definitions.filter((found) => found.line >= to).map((found) => ({ ...found, line: found.line + shift })),
        known: this.known + shift,
      };
    } else if (this.below && this.below.known >= to) {
      const below = this.below;
      this.below = {
        starts: below.starts.slice(firstAtLeast(below.starts, to)).map((line) => line + shift),
        definitions: below.definitions.filter((found) => found.line >= to).map((found) => ({ ...found, line: found.line + shift })),
        known: below.known + shift,
      };
    } else {
      this.below = null;
    }

    // The parse starts again a few blocks above the edit.
    const points = this.known < lines.length ? [...this.starts, this.known] : this.starts;
    const last = firstAtLeast(points, from) - 1;
    const restart = last - blocksBack >= 0 ? points[last - blocksBack] : 0;
    this.starts.length = firstAtLeast(this.starts, restart);
    this.definitions = this.definitions.filter((found) => found.line < restart);
    this.known = restart;
  }

  // Lines from..to (to excluded) as the whole text has them: each ends with its
  // line break, but the text's last line, as the last line of a block
  // (an HTML block's, a code block's) is rendered with or without it.
  text(from, to) {
    const text = this.lines.slice(from, to).join("\n");
    return to < this.lines.length ? text + "\n" : text;
  }

  // Parses on from `known` over at most `count` lines. The parse stops at the
  // piece's end as the text would, so its last block may be cut short there:
  // that one is left to the next piece, and all before it stand.
  // Returns false when the piece held only that block (the caller takes more lines).
  parsePiece(count) {
    const begin = this.known;
    const end = Math.min(this.lines.length, begin + count);
    const recorded = [];
    const tokens = [];
    // The renderer turns NUL into U+FFFD before parsing; the index parses what it parses.
    const text = this.text(begin, end).replace(/\0/g, "\uFFFD");
    this.blockParser.block.parse(text, this.blockParser, { references: definitionRecorder(recorded) }, tokens);
    const starts = [];
    const definitions = [];
    for (const token of tokens) {
      if (token.type === "reference_definition") {
        definitions.push({ line: begin + token.map[0], label: token.meta.label, ...recorded[definitions.length] });
      }
      if (token.level === 0 && token.nesting !== -1) starts.push(begin + token.map[0]);
    }
    if (definitions.length !== recorded.length) throw new Error("the parser's definitions did not match its tokens");

    let next;
    if (end === this.lines.length) next = end;
    else if (!starts.length) next = end; // blank lines only
    else next = starts.pop();
    if (next === begin) return false;
    this.takeUp(starts, definitions.filter((found) => found.line < next), next);
    return true;
  }

  // Adds what a piece settled, or, from the first start the parse before the
  // edits also had below them, the rest of that parse.
  takeUp(starts, definitions, next) {
    const below = this.below;
    if (below) {
      const candidates = new Set(below.starts).add(below.known);
      const meet = [...starts, next].find((line) => candidates.has(line));
      if (meet !== undefined) {
        this.starts.push(...starts.filter((line) => line < meet), ...below.starts.slice(firstAtLeast(below.starts, meet)));
        this.definitions.push(...definitions.filter((found) => found.line < meet), ...below.definitions.filter((found) => found.line >= meet));
        this.known = below.known;
        this.below = null;
        return;
      }
      // Parsed past all it had: it has nothing more to offer.
      if (next > below.known) this.below = null;
    }
    this.starts.push(...starts);
    this.definitions.push(...definitions);
    this.known = next;
  }

  // Parses until the block starts are known through line `line` (0-based).
  parseThrough(line) {
    let count = firstPiece;
    while (this.known < this.lines.length && this.known <= line) {
      const wanted = Math.max(count, line - this.known + 1 + firstPiece);
      if (!this.parsePiece(wanted)) count = wanted * 2;
    }
  }

  // A piece of the parse left for later; false once the whole document is parsed.
  work() {
    if (this.known >= this.lines.length) return false;
    let count = backgroundPiece;
    while (!this.parsePiece(count)) count *= 2;
    return this.known < this.lines.length;
  }

  get parsed() {
    return this.known >= this.lines.length;
  }

  // The references every part resolves through: the whole document's, the
  // first definition of a label winning. Until the whole document is parsed,
  // those past the parse are guessed line by line (linkDefinitions.js), once
  // for each stretch left to parse.
  referencesNow() {
    if (this.references && this.references.known === this.known) return this.references.found;
    const found = {};
    for (const { label, href, title } of this.definitions) if (found[label] === undefined) found[label] = { title, href };
    if (!this.parsed) this.md.parse(collectDefinitions(this.lines.slice(this.known)), { references: found });
    this.references = { known: this.known, found };
    return found;
  }

  // The blocks to show for a view of lines top..bottom (counted from 1), with
  // `margin` lines more on either side, or the whole document. Answers
  // { start, end, lines, blocks, provisional }: the part's first and last line,
  // and whether its references were partly guessed (the parse was not done yet).
  render({ top = 1, bottom = top, margin = viewMargin, whole = false } = {}) {
    const count = this.lines.length;
    if (whole) {
      return { start: 1, end: count, lines: count, blocks: renderBlocks(this.md, this.text(0, count), 1), provisional: false };
    }
    top = Math.max(1, Math.min(count, Math.floor(top)));
    bottom = Math.max(top, Math.min(count, Math.ceil(bottom)));
    const from = Math.max(0, top - 1 - margin);
    const to = Math.min(count, bottom + margin); // excluded
    this.parseThrough(to - 1);
    // Back to the start of the block holding the first line, on to the start of the block after the last.
    const first = firstAtLeast(this.starts, from + 1) - 1;
    const start = first >= 0 ? this.starts[first] : 0;
    const after = firstAtLeast(this.starts, to);
    const end = after < this.starts.length ? this.starts[after] : this.known;
    const provisional = !this.parsed;
    const blocks = renderBlocks(this.md, this.text(start, end), start + 1, this.referencesNow());
    return { start: start + 1, end, lines: count, blocks, provisional };
  }
}

// The page's half: which lines of the text changed since it was last sent to
// the worker, so that the worker gets a line range and its new text at a pause
// in typing instead of the whole text. Works on the editor's own Text and
// ChangeSet (@codemirror/state), passed in.
export class LineChanges {
  constructor() {
    this.reset();
  }

  // The worker's copy is gone or was never made: the whole text goes next.
  reset() {
    this.base = null;
  }

  // The worker gets `doc` (a Text) with the message being sent.
  sent(doc) {
    this.base = doc;
    this.last = doc;
    this.unchangedAbove = Infinity;
    this.unchangedBelow = Infinity;
  }

  // An edit turned `before` into `after` through `changes` (a ChangeSet).
  // The lines above its first change and below its last are the same lines
  // in both; over several edits, the fewest of them are.
  changed(before, after, changes) {
    if (!this.base || this.last !== before) return this.reset();
    let from = Infinity;
    let to = -1;
    changes.iterChangedRanges((fromA, toA) => {
      from = Math.min(from, fromA);
      to = Math.max(to, toA);
    });
    if (to >= 0) {
      this.unchangedAbove = Math.min(this.unchangedAbove, before.lineAt(from).number - 1);
      this.unchangedBelow = Math.min(this.unchangedBelow, before.lines - before.lineAt(to).number);
    }
    this.last = after;
  }

  // What brings the worker's copy to `doc`: null when the whole text must go
  // (no copy, or edits were missed), {} when nothing changed, or lines
  // from..to (0-based, to excluded) of the copy to replace with `count` lines, `text`.
  edit(doc) {
    if (!this.base || this.last !== doc) return null;
    if (this.unchangedAbove === Infinity) return {};
    const before = this.base.lines;
    const above = Math.min(this.unchangedAbove, before, doc.lines);
    const below = Math.min(this.unchangedBelow, before - above, doc.lines - above);
    const count = doc.lines - above - below;
    const text = count ? doc.sliceString(doc.line(above + 1).from, doc.line(above + count).to) : "";
    return { from: above, to: before - below, text, count };
  }
}

// The worker's side of LineChanges.edit: the lines to put in.
export function linesOf({ text, count }) {
  return count ? text.split("\n") : [];
}
