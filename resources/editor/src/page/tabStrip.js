// The tab strip and which tab the editor shows: switching keeps each tab's own
// editor state, closing asks about unsaved edits.
import { $, product, state, tabs, views, reachable } from "./session.js";
import { el } from "./dom.js";
import { needsSaving } from "./tabs.js";
import { ask } from "./dialogs.js";
import { scheduleCounts, showStatusOf } from "./statusBar.js";
import { showNotice } from "./notices.js";
import { save } from "./saving.js";
import { sendMenus } from "./commands.js";
import { textChanged, tabClosed, viewChanged } from "./remember.js";
import { showScrollOf, rememberScrollOf } from "./sessionMemory.js";

let dirtyTimer = 0;
export function documentChanged(update) {
  const tab = views.shownTab;
  if (!tab) return;
  if (!tab.dirty) {
    tab.dirty = true;
    showTabs();
  }
  scheduleCounts();
  views.preview.changed(update);
  textChanged(tab, update);
  // Undoing back to the saved text makes the tab clean again; compared once typing pauses.
  clearTimeout(dirtyTimer);
  dirtyTimer = setTimeout(() => {
    const now = views.shownTab;
    if (now && now.dirty && now.savedDoc && views.editor.view.state.doc.eq(now.savedDoc)) {
      now.dirty = false;
      showTabs();
    }
  }, 300);
}

// The strip scrolls sideways by the wheel and by arrow buttons at its ends,
// never by a scroll bar: an overlay bar lay over the lower half of the names,
// and a click there scrolled the strip instead of choosing the tab.
let stripArrows = null;

function scrollStrip(strip, step) {
  const edge = strip.getBoundingClientRect();
  const items = [...strip.children].map((item) => item.getBoundingClientRect());
  // The next tab hidden, wholly or in part, past that end comes wholly into sight.
  const hidden = step > 0 ? items.find((box) => box.right > edge.right + 1) : items.reverse().find((box) => box.left < edge.left - 1);
  if (hidden) strip.scrollLeft += step > 0 ? hidden.right - edge.right : hidden.left - edge.left;
}

function showStripArrows() {
  if (!stripArrows) return;
  const { bar, strip, back, on } = stripArrows;
  bar.classList.toggle("overflowing", strip.scrollWidth > strip.clientWidth + 1);
  back.disabled = strip.scrollLeft <= 0;
  on.disabled = strip.scrollLeft + strip.clientWidth >= strip.scrollWidth - 1;
}

function makeStripScroll(strip) {
  const arrow = (id, label, text, step) => {
    const button = el("button", { type: "button", id, className: "tab-scroll", title: label, "aria-label": label, tabindex: "-1", text });
    // The keys stay in the text; the tabs themselves take arrow keys.
    button.addEventListener("mousedown", (event) => event.preventDefault());
    button.addEventListener("click", () => scrollStrip(strip, step));
    return button;
  };
  const bar = el("div", { id: "tab-bar" });
  strip.replaceWith(bar);
  const back = arrow("tab-scroll-back", "Show the tabs to the left", "\u2039", -1);
  const on = arrow("tab-scroll-on", "Show the tabs to the right", "\u203a", 1);
  bar.append(back, strip, on);
  strip.addEventListener("wheel", (event) => {
    if (strip.scrollWidth <= strip.clientWidth) return;
    const delta = Math.abs(event.deltaX) > Math.abs(event.deltaY) ? event.deltaX : event.deltaY;
    const unit = event.deltaMode === 1 ? 40 : event.deltaMode === 2 ? strip.clientWidth : 1;
    strip.scrollLeft += delta * unit;
    event.preventDefault();
  }, { passive: false });
  strip.addEventListener("scroll", showStripArrows, { passive: true });
  new ResizeObserver(showStripArrows).observe(strip);
  stripArrows = { bar, strip, back, on };
}

export function showTabs() {
  const bar = $("tabs");
  if (!stripArrows) makeStripScroll(bar);
  bar.replaceChildren(...tabs.list.map((tab) => {
    const active = tab.id === tabs.activeId;
    const close = el("button", { type: "button", className: "tab-close", title: "Close", "aria-label": `Close ${tab.name}`, tabindex: "-1", text: "\u00d7" });
    close.addEventListener("click", (event) => {
      event.stopPropagation();
      closeTab(tab);
    });
    const item = el("div", {
      className: "tab" + (active ? " active" : "") + (tab.dirty ? " dirty" : "") + (tab.missing ? " missing" : "") +
                 (reachable(tab) || !tab.path ? "" : " detached"),
      role: "tab", "aria-selected": active ? "true" : "false", tabindex: active ? "0" : "-1",
      title: (tab.location || tab.name) + (reachable(tab) || !tab.path ? "" : " (its folder is no longer open)"),
      "data-tab": tab.id, "data-path": tab.path, "aria-controls": "panes",
    }, [el("span", { className: "tab-marker", "aria-hidden": "true" }), el("span", { className: "tab-name", text: tab.name }), close]);
    if (tab.dirty) item.setAttribute("data-dirty", "");
    item.addEventListener("click", () => showTab(tab));
    item.addEventListener("auxclick", (event) => event.button === 1 && closeTab(tab));
    item.addEventListener("keydown", (event) => {
      const to = {
        ArrowRight: () => tabs.neighbour(1),
        ArrowLeft: () => tabs.neighbour(-1),
        Home: () => tabs.list[0],
        End: () => tabs.list[tabs.list.length - 1],
      }[event.key];
      if (to) {
        event.preventDefault();
        showTab(to(), { focusTab: true });
      } else if (event.key === "Enter" || event.key === " ") {
        // Into the tab's text, as a click on the tab would.
        event.preventDefault();
        showTab(tab);
      } else if (event.key === "Delete") {
        closeTab(tab);
      }
    });
    return item;
  }));
  // The shown tab in sight, when the strip is wider than the window.
  bar.querySelector(".tab.active")?.scrollIntoView({ block: "nearest", inline: "nearest" });
  showStripArrows();
  const tab = tabs.active;
  $("doc-title").textContent = tab ? (tab.dirty ? "\u2022 " : "") + tab.name : "";
  document.title = tab ? `${tab.name} \u2014 ${product}` : product;
  document.body.classList.toggle("no-document", !tab);
  $("save").disabled = !tab;
  $("save-as").disabled = !tab;
  showNotice();
  views.treeView.setCurrent(tab && tab.path && tab.folder === state.folder ? tab.path : null);
  sendMenus();
  viewChanged();
}

// Shows a tab in the editor, keeping the state of the one it replaces (unless
// that one was closed).
export function showTab(tab, { focusTab = false } = {}) {
  if (!tab) return;
  const { editor } = views;
  const switched = views.shownTab !== tab;
  if (switched) {
    if (views.shownTab && tabs.byId(views.shownTab.id)) {
      views.shownTab.state = editor.view.state;
      rememberScrollOf(views.shownTab);
    }
    editor.show(tab.state);
    views.shownTab = tab;
    views.preview.reset();
  }
  tabs.activate(tab.id);
  // First, so that nothing later in the switch leaves the bar telling of the last tab.
  showStatusOf(tab, editor.view.state);
  showTabs();
  if (focusTab) document.querySelector(`#tabs [data-tab="${tab.id}"]`)?.focus();
  else if (state.previewMode === "only") $("preview").focus();
  else editor.view.focus();
  // After the focus, which may scroll to the selection of the state just shown.
  if (switched) showScrollOf(tab);
}

export function showNothing() {
  const { editor } = views;
  views.shownTab = null;
  editor.show(editor.makeState(""));
  views.preview.reset();
  showStatusOf(null, editor.view.state);
  showTabs();
}

// Asks about unsaved edits; resolves true when the tab may go.
async function mayClose(tab) {
  // A save on its way (auto-save, say) settles first: the question is then
  // about what it left unsaved, and its answer is the last word.
  if (tab.savesUnderWay) await tab.saving;
  if (!needsSaving(tab)) return true;
  showTab(tab);
  const gone = !tab.dirty;
  const choice = await ask({
    title: gone ? `Do you want to save ${tab.name}?` : `Do you want to save the changes to ${tab.name}?`,
    message: gone ? `${tab.name} is no longer on disk: its text will be lost if you don't save it.` : "Your changes will be lost if you don't save them.",
    choices: [
      { label: "Don't Save", value: "discard" },
      { label: "Cancel", value: "cancel", cancel: true },
      { label: "Save", value: "save", default: true },
    ],
  });
  if (choice === "cancel") return false;
  if (choice === "save") return await save(tab);
  return true;
}

export async function closeTab(tab) {
  if (!tab || !(await mayClose(tab))) return false;
  if (tabs.activeId === tab.id) {
    const next = tabs.remove(tab.id);
    if (next) showTab(next);
    else showNothing();
  } else {
    tabs.remove(tab.id);
    showTabs();
  }
  tabClosed(tab);
  return true;
}
