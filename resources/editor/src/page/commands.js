// The menus the program shows for the page, the commands they run, and the
// header message that tells the program where the title strip's buttons are.
import { $, product, state, tabs, views } from "./session.js";
import { api, post, problem } from "./api.js";
import { el } from "./dom.js";
import { ask } from "./dialogs.js";
import { buildMenus, programItems } from "./menus.js";
import { itemOfKey } from "./menuKeys.js";
import { pageNotice } from "./notices.js";
import { showTab, closeTab } from "./tabStrip.js";
import { newDocument } from "./documents.js";
import { save, saveAs } from "./saving.js";
import { chooseFolder, chooseFile, closeFolder, quickOpen } from "./folder.js";
import { refreshRecent } from "./recent.js";
import { settings, changeSettings } from "./settings.js";
import { openSettings } from "./settingsDialog.js";
import { checkUpdates } from "./updates.js";
import { templatesOn, newFromTemplate, saveAsTemplate, chooseTemplatesFolder, forgetTemplatesFolder } from "./templates.js";
import { autosaveMenuState, knowRuleOf, toggleAutosave } from "./autosave.js";

// The program builds its whole menu bar anew from each message: the calls of
// one task (several at launch, as the folder, the recent list, the tabs and
// the settings arrive) make one message, and one the same as the last is not
// sent at all.
let menusQueued = false;
let menusSent = "";
export function sendMenus() {
  if (menusQueued) return;
  menusQueued = true;
  queueMicrotask(() => {
    menusQueued = false;
    postMenus();
  });
}

// The menus as they are this moment.
function currentMenus() {
  return buildMenus({
    product,
    hasDoc: !!tabs.active,
    hasFolder: !!state.folder,
    tabCount: tabs.list.length,
    recent: state.recent,
    sidebar: state.sidebar,
    wrap: views.editor.settings.wrap,
    lineNumbers: views.editor.settings.lineNumbers,
    previewMode: state.previewMode,
    templates: templatesOn(settings.values),
    autosave: autosaveMenuState(tabs.active),
  });
}

function postMenus() {
  const menus = { menus: currentMenus() };
  const text = JSON.stringify(menus);
  if (text !== menusSent) {
    menusSent = text;
    post(menus);
  }
  knowRuleOf(tabs.active, sendMenus);
}

// The keys of the menus act here, on window in the capture phase, before the
// editor or a field sees them and wherever the focus is: in the text, the
// tree, a dialog. The program only shows them in its menus; had it acted on
// them itself, it would have done so while keys typed before them still
// waited for the page. An item runs as when chosen in the menu bar, through
// the program's calls; the menus are those of this moment, so the key of an
// item just turned off goes on to the focus.
export function menuKey(event) {
  if (event.isComposing) return;
  const id = itemOfKey([...currentMenus(), { items: programItems }], event);
  if (!id) return;
  event.preventDefault();
  event.stopPropagation();
  const calls = window.Quillmarsh;
  if (id === "quit") post({ quit: true });
  else if (id === "settings") calls?.settings?.();
  else calls?.menuRun?.(id);
}

// The strip is the window's title bar; its buttons are holes that stay the page's.
export function sendHeader() {
  const strip = $("strip");
  const holes = [...strip.querySelectorAll("button, input")].slice(0, 64).map((control) => {
    const box = control.getBoundingClientRect();
    return [box.x, box.y, box.width, box.height];
  });
  post({ header: { height: strip.getBoundingClientRect().height, holes } });
}

function setPreview(mode) {
  state.previewMode = mode;
  // Told first: it reads where the editor is before the editor is hidden.
  views.preview.setMode(mode);
  document.body.classList.toggle("preview-beside", mode === "beside");
  document.body.classList.toggle("preview-only", mode === "only");
  $("preview").hidden = mode === "off";
  views.editor.set("shown", mode !== "only");
  // The keys go where the text is shown.
  if (mode === "only" && views.editor.view.hasFocus) $("preview").focus();
  else if (mode !== "only" && views.shownTab && [document.body, $("preview")].includes(document.activeElement)) views.editor.view.focus();
  sendMenus();
}

export async function about() {
  const [info, changes] = await Promise.all([api("GET", "/api/about"), api("GET", "/api/changelog")]);
  if (!info.ok) return pageNotice(problem(info));
  const details = info.json;
  const body = el("div", { className: "about" }, [
    el("p", { className: "about-version", text: `Version ${details.version || "?"}${details.build ? ` (${details.build})` : ""}` }),
    details.description ? el("p", { text: details.description }) : "",
    changes.ok && changes.json && changes.json.text ? el("pre", { className: "about-changes", text: changes.json.text }) : "",
  ]);
  await ask({ title: details.name || product, body, choices: [{ label: "Close", value: "close", default: true, cancel: true }] });
}

// What each menu item runs, by the names menus.js gives them.
export const commands = {
  newDocument,
  openFolder: chooseFolder,
  openFile: chooseFile,
  quickOpen,
  save: () => save(),
  saveAs: () => saveAs(),
  closeTab: () => closeTab(tabs.active),
  closeFolder,
  clearRecent: async () => {
    await api("POST", "/api/recent/clear");
    await refreshRecent();
  },
  sidebar: () => {
    state.sidebar = !state.sidebar;
    document.body.classList.toggle("no-sidebar", !state.sidebar);
    sendMenus();
  },
  wrap: () => {
    views.editor.set("wrap", !views.editor.settings.wrap);
    sendMenus();
  },
  previewBeside: () => setPreview(state.previewMode === "beside" ? "off" : "beside"),
  previewOnly: () => setPreview(state.previewMode === "only" ? "off" : "only"),
  lineNumbers: () => {
    views.editor.set("lineNumbers", !views.editor.settings.lineNumbers);
    // A setting too: it is kept for the next start.
    changeSettings({ lineNumbers: views.editor.settings.lineNumbers });
    sendMenus();
  },
  // The shown tab keeps its editor state: showTab moves to the neighbour itself.
  nextTab: () => tabs.list.length > 1 && showTab(tabs.neighbour(1)),
  previousTab: () => tabs.list.length > 1 && showTab(tabs.neighbour(-1)),
  about,
  settings: openSettings,
  checkUpdates,
  newFromTemplate,
  saveAsTemplate,
  chooseTemplates: chooseTemplatesFolder,
  forgetTemplates: forgetTemplatesFolder,
  autosaveDocument: () => toggleAutosave("file", sendMenus),
  autosaveFolder: () => toggleAutosave("folder", sendMenus),
};
// The text field that has the keys, when it is not the editor's text: the
// tree's filter, Quick Open, the find bar, a dialog's field.
function fieldWithKeys() {
  const active = document.activeElement;
  if (!active || active === views.editor.view.contentDOM) return null;
  return active.matches("textarea, input:not([type=checkbox]):not([type=radio]):not([type=button]):not([type=submit])") ? active : null;
}

// The keys of these commands are the program's: they arrive here wherever the
// focus is. In a field, the shared editing keys work on the field (Ctrl+A
// selected the whole document, and the next key replaced it) and the
// editor's own formatting keys leave the text alone.
const fieldCommands = {
  selectAll: (field) => field.select(),
  undo: () => document.execCommand("undo"),
  redo: () => document.execCommand("redo"),
};
const editorOnly = new Set(["bold", "italic", "code", "link", "indent", "outdent"]);
for (const name of ["undo", "redo", "selectAll", "find", "replace", "goToLine", "bold", "italic", "code", "link", "indent", "outdent"]) {
  commands[name] = () => {
    const field = fieldWithKeys();
    if (field && fieldCommands[name]) return void fieldCommands[name](field);
    if (field && editorOnly.has(name)) return;
    if (tabs.active) views.editor.run(name);
  };
}
