// Saving, and what happens when another program changed a document: the
// version goes with every save, a refusal becomes a notice with choices, and
// the open documents' versions are checked when the folder changes.
import { state, tabs, reachable, addressOf, textOf } from "./session.js";
import { api, problem, urlOf } from "./api.js";
import { keeper } from "./keeping.js";
import { ask } from "./dialogs.js";
import { compareTable } from "./pickers.js";
import { versionItems, versionActions, versionStamp, saveRefusal } from "./versions.js";
import { sideBySide } from "./diff.js";
import { status } from "./statusBar.js";
import { setNotice } from "./notices.js";
import { showTabs } from "./tabStrip.js";
import { readDocument, reloadTab } from "./documents.js";
import { tabSaved, tabClosed } from "./remember.js";

// Saves of one tab run one after another: a second Ctrl+S while the first is
// under way then sends the version the first one made, not the stale one.
// While a tab saves, what the version check hears may be its own write: it
// leaves such a tab alone and asks again (versions.js).
export function save(tab = tabs.active, options = {}) {
  if (!tab) return Promise.resolve(false);
  tab.savesUnderWay = (tab.savesUnderWay || 0) + 1;
  const run = (tab.saving || Promise.resolve()).then(() => saveNow(tab, options))
    .finally(() => void tab.savesUnderWay--);
  tab.saving = run.catch(() => false);
  return run;
}

async function saveNow(tab, { overwrite = false } = {}) {
  if (!tab.path && !tab.file) return await saveAs(tab);
  if (!reachable(tab)) {
    status(`The folder of ${tab.name} is no longer open: choose where to save it.`, tab);
    return await saveAs(tab);
  }
  if (tab.format && tab.format.lossy && !(await agreedToWriteOverUnreadable(tab))) return false;
  const doc = textOf(tab);
  // The worker makes the body from its copy of the text: a large document's
  // bytes are never built on the page's main thread.
  const answer = await keeper.save(tab, doc, urlOf("/api/file", addressOf(tab)), {
    // Deleted since: saved back only while nothing else has taken its place.
    "X-Quillmarsh-Base-Version": (!tab.missing && tab.version) || "new",
    "X-Quillmarsh-Overwrite": overwrite ? "1" : "0",
  }, tab.format);
  if (answer.ok) {
    if (tab.format && tab.format.lossy) tab.format = { ...tab.format, lossy: false };
    tab.version = answer.json.version;
    tab.savedDoc = doc;
    tab.dirty = !textOf(tab).eq(doc);
    tab.missing = false;
    tab.toldVersion = null;
    tab.notice = null;
    showTabs();
    tabSaved(tab);
    status(`Saved ${tab.name}${answer.json.backup ? "; the earlier version is in Backups" : ""}`, tab);
    return true;
  }
  const refusal = saveRefusal(answer.status, answer.json);
  if (refusal.action === "overwrite" && !overwrite) return await saveNow(tab, { overwrite: true });
  if (refusal.action === "ask") {
    // Deleted since it was opened, not yet noticed: saving is what keeps it.
    if (!tab.missing && (await versionOnDisk(tab)) === "missing") {
      tab.missing = true;
      return await saveNow(tab, { overwrite });
    }
    conflictNotice(tab, `${tab.name} was not saved: ${problem(answer)}.`);
    return false;
  }
  setNotice(tab, { kind: "error", text: `${tab.name} was not saved: ${problem(answer)}` });
  return false;
}

// A question whose one way forward is `action`, Cancel the default; true when
// the person chose to go on.
async function agreed(title, message, action) {
  const choice = await ask({
    title,
    message,
    choices: [
      { label: action, value: action.toLowerCase() },
      { label: "Cancel", value: "cancel", cancel: true, default: true },
    ],
  });
  return choice === action.toLowerCase();
}

// The panel asked about replacing the file; unsaved edits to it in another tab
// are something else, and would be lost without a word.
function agreedToReplaceOpenTab(other) {
  return agreed(`Replace ${other.name}?`,
    `${other.name} is open in another tab with changes that are not saved. Saving here replaces it and closes that tab: its changes are lost.`,
    "Replace");
}

// What could not be read as UTF-8 shows as U+FFFD, and a save writes that in
// its place: what those bytes were is then gone from the file. Asked at every
// save until one is made, so auto-save never does it (it skips such tabs).
function agreedToWriteOverUnreadable(tab) {
  return agreed(`Save ${tab.name} as UTF-8 text?`,
    `Parts of ${tab.name} are not UTF-8 text and show as \uFFFD. Saving writes \uFFFD in their place, and what they were is lost from the file.`,
    "Save");
}

export async function saveAs(tab = tabs.active) {
  if (!tab) return false;
  // The panel starts beside the document (a new one: in the open folder).
  const beside = tab.location && tab.location.startsWith("/") ? tab.location.slice(0, tab.location.lastIndexOf("/")) : "";
  const answer = await api("POST", "/api/choose-save", { query: beside ? { name: tab.name, start: beside } : { name: tab.name } });
  if (!answer.ok) {
    status(problem(answer));
    return false;
  }
  if (answer.json.cancelled) return false;
  const found = tabs.find({ file: answer.json.file, location: answer.json.location });
  const other = found && found.id !== tab.id ? found : null;
  if (other && other.dirty && !(await agreedToReplaceOpenTab(other))) return false;
  Object.assign(tab, { file: answer.json.file, path: undefined, folder: undefined, name: answer.json.name, location: answer.json.location, version: "new" });
  // The document now saved over is shown by this tab alone.
  if (other) {
    tabs.remove(other.id);
    tabClosed(other);
  }
  // The person already agreed to replace an existing file in the panel.
  return await saveNow(tab, { overwrite: !!answer.json.exists });
}

// What another program's change means for a tab with edits: the person chooses.
function conflictNotice(tab, text) {
  setNotice(tab, {
    kind: "conflict",
    text,
    choices: [
      { label: "Reload", value: "reload", run: () => reloadTab(tab) },
      { label: "Overwrite", value: "overwrite", run: () => save(tab, { overwrite: true }) },
      { label: "Compare", value: "compare", run: () => compare(tab) },
    ],
  });
}

async function compare(tab) {
  if (!reachable(tab)) return setNotice(tab, { text: `${tab.name} cannot be compared: its folder is no longer open.` });
  const read = await readDocument(addressOf(tab));
  if (read.error) return setNotice(tab, { text: `${tab.name} could not be read for comparing: ${read.error}` });
  const table = compareTable(sideBySide(textOf(tab).toString(), read.text));
  const choice = await ask({
    title: `Compare ${tab.name}`,
    body: table,
    choices: [
      { label: "Reload (take theirs)", value: "reload" },
      { label: "Overwrite (keep mine)", value: "overwrite" },
      { label: "Close", value: "close", cancel: true, default: true },
    ],
  });
  if (choice === "reload") return reloadTab(tab);
  if (choice === "overwrite") return save(tab, { overwrite: true });
}

// The version of one tab's document on disk now ("missing" when it is gone), or null.
async function versionOnDisk(tab) {
  const answer = await api("POST", "/api/versions", { body: JSON.stringify({ items: versionItems([tab]) }) });
  return answer.ok && answer.json.versions ? answer.json.versions[String(tab.id)] ?? null : null;
}

// Asks which version of each open document lies on disk now and acts on it.
let checking = false;
let checkAgain = false;
export async function checkVersions() {
  if (checking) return void (checkAgain = true);
  if (state.folderSwitching) {
    if (!state.afterFolderSwitch.includes(checkVersions)) state.afterFolderSwitch.push(checkVersions);
    return;
  }
  const items = versionItems(tabs.list.filter(reachable));
  if (!items.length) return;
  checking = true;
  const asked = new Map(tabs.list.map((tab) => [tab.id, versionStamp(tab)]));
  const switches = state.folderSwitches;
  try {
    const answer = await api("POST", "/api/versions", { body: JSON.stringify({ items }) });
    if (answer.status === 503) checkAgain = true;
    if (!answer.ok) return;
    if (state.folderSwitches !== switches) return void (checkAgain = true);
    for (const { id, action, version } of versionActions(tabs.list.filter(reachable), answer.json.versions || {}, asked)) {
      const tab = tabs.byId(id);
      if (!tab) continue;
      if (action === "again") {
        checkAgain = true;
      } else if (action === "reload") {
        await reloadTab(tab);
      } else if (action === "conflict") {
        tab.toldVersion = version;
        conflictNotice(tab, `${tab.name} was changed by another program, and this tab has changes that are not saved.`);
      } else if (action === "missing") {
        tab.missing = true;
        setNotice(tab, { kind: "missing", text: `${tab.name} is no longer on disk. Save it to keep it.` });
        showTabs();
      } else if (action === "back") {
        tab.missing = false;
        setNotice(tab, null);
        showTabs();
      }
    }
  } finally {
    checking = false;
    if (checkAgain) {
      checkAgain = false;
      setTimeout(checkVersions, 500);
    }
  }
}
