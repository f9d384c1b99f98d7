// The status bar: a message, the word and character count, the caret's
// line:column, all about the tab shown now.
import { $, tabs, views } from "./session.js";
import { countText, knownCounts } from "./counts.js";

// A message belongs to the tab it is `about` (by default the one shown when
// it was given), or to the page while none is shown: a tab shown again
// brings back its own message, never one about another tab, and a closed
// tab's goes with it. A message about a tab not shown (an auto-save of it,
// say) waits for that tab.
const messages = new WeakMap();
let pageMessage = "";

export function status(text, about = views.shownTab) {
  if (about) messages.set(about, text);
  else pageMessage = text;
  if (about === views.shownTab) $("status-message").textContent = text;
}

function showCounts(counts) {
  const box = $("status-counts");
  if (!counts) {
    box.textContent = "";
    delete box.dataset.words;
    delete box.dataset.characters;
    return;
  }
  const { words, characters } = counts;
  box.dataset.words = words;
  box.dataset.characters = characters;
  box.textContent = `${words.toLocaleString()} ${words === 1 ? "word" : "words"}, ${characters.toLocaleString()} ${characters === 1 ? "character" : "characters"}`;
}

let countTimer = 0;
export function scheduleCounts() {
  clearTimeout(countTimer);
  // Once typing pauses, not per key; only the pieces an edit made are counted anew.
  countTimer = setTimeout(() => showCounts(views.shownTab ? countText(views.editor.view.state.doc) : null), 250);
}

// The editor shows another tab (or none): the bar says at once what it says
// about that tab. Counts known from an earlier look are shown now; a document
// not counted yet shows none until it is, rather than the last tab's.
export function showStatusOf(tab, editorState) {
  $("status-message").textContent = tab ? messages.get(tab) || "" : pageMessage;
  showPosition(editorState);
  showCounts(tab ? knownCounts(editorState.doc) : null);
  scheduleCounts();
}

export function showPosition(editorState) {
  if (!tabs.active) return void ($("status-position").textContent = "");
  const head = editorState.selection.main.head;
  const line = editorState.doc.lineAt(head);
  $("status-position").textContent = `${line.number}:${head - line.from + 1}`;
}
