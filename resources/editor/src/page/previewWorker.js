// Renders Markdown to HTML off the page's main thread, from a copy of the
// text kept here (previewDocument.js). The HTML is not safe yet: the page
// sanitizes it before it goes anywhere near the document.
//
// Messages: { id, view, version } with the whole `text`, or with an `edit` of
// the copy whose version was `base`. Answers { id, start, end, lines, blocks };
// `lost: true` when the copy is gone and the page must send the whole text.
import MarkdownIt from "markdown-it";
import { makeRenderer } from "./render.js";
import { PreviewDocument, linesOf } from "./previewDocument.js";

const md = makeRenderer(MarkdownIt);
const copy = new PreviewDocument(md, makeRenderer(MarkdownIt));
// The last part answered with references partly guessed: answered again, as a
// correction, if the finished parse renders it otherwise.
let guessed = null;
let parsing = 0;

// The copy is dropped: the page sends the whole text next time.
function failed(id, error, correction = false) {
  copy.load("");
  copy.version = null;
  guessed = null;
  const html = `<p>The preview could not be made: ${md.utils.escapeHtml(String(error))}</p>`;
  self.postMessage({ id, lost: true, correction, start: 1, end: 1, lines: 1, blocks: [{ html, line: null }] });
}

// The rest of the document is parsed a piece at a time, each its own task, so
// that the next message is taken in between.
function parseOn() {
  if (parsing) return;
  parsing = setTimeout(() => {
    parsing = 0;
    try {
      if (copy.work()) return parseOn();
      if (!guessed) return;
      const { id, view, blocks } = guessed;
      guessed = null;
      const shown = copy.render(view);
      if (shown.blocks.length !== blocks.length || shown.blocks.some((block, k) => block.html !== blocks[k].html)) {
        self.postMessage({ id, correction: true, ...shown });
      }
    } catch (error) {
      failed(guessed ? guessed.id : 0, error, true);
    }
  }, 0);
}

self.onmessage = (event) => {
  const { id, view, version, text, edit, base } = event.data;
  try {
    if (text !== undefined) {
      copy.load(text);
      copy.version = version;
    } else if (edit) {
      if (copy.version !== base) return void self.postMessage({ id, lost: true });
      copy.edit(edit.from, edit.to, linesOf(edit));
      copy.version = version;
    }
    const shown = copy.render(view);
    guessed = shown.provisional ? { id, view, blocks: shown.blocks } : null;
    self.postMessage({ id, ...shown });
    if (!view.whole) parseOn();
  } catch (error) {
    failed(id, error);
  }
};
