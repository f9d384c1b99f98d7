// What the program calls in the page (window.Quillmarsh): the quit protocol,
// folder changes, documents handed over, and the menus' items.
import { tabs } from "./session.js";
import { api, problem } from "./api.js";
import { commandOf, recentIndexOf } from "./menus.js";
import { status } from "./statusBar.js";
import { closeTab } from "./tabStrip.js";
import { openDocument } from "./documents.js";
import { checkVersions } from "./saving.js";
import { refreshTree } from "./folder.js";
import { openRecent } from "./recent.js";
import { commands, about } from "./commands.js";
import { holdSession, releaseSession } from "./sessionMemory.js";
import { autosaveBeforeQuit } from "./autosave.js";

let quitting = false;

export const programCalls = {
  // Closes every tab, asking about unsaved ones; only when all are closed may the program end.
  quit() {
    if (quitting) return;
    quitting = true;
    setTimeout(async () => {
      try {
        // What is open now is the session to come back to, not the empty strip closing leaves.
        await holdSession();
        // What auto-save would save is saved, not asked about.
        for (const tab of tabs.unsaved()) await autosaveBeforeQuit(tab);
        const unsaved = tabs.unsaved();
        const order = [...unsaved, ...tabs.list.filter((tab) => !unsaved.includes(tab))];
        for (const tab of order) {
          if (!(await closeTab(tab))) return releaseSession();
        }
        await api("POST", "/api/quit");
      } finally {
        quitting = false;
      }
    }, 0);
  },
  folderChanged() {
    refreshTree();
    checkVersions();
  },
  // Opens the documents handed to the program; answers how many there were.
  async openRequested() {
    const answer = await api("POST", "/api/opened");
    if (!answer.ok) {
      status(problem(answer));
      return 0;
    }
    if (answer.json.skipped) status(`${answer.json.skipped} item(s) were not Markdown documents and were left out`);
    const files = answer.json.files || [];
    for (const entry of files) {
      await openDocument(entry.path ? { path: entry.path } : { file: entry.file }, entry);
    }
    return files.length;
  },
  menuRun(id) {
    const name = commandOf(id);
    if (name && commands[name]) return void commands[name]();
    const index = recentIndexOf(id);
    if (index !== null) openRecent(index);
  },
  about,
  settings() {
    return commands.settings();
  },
  checkUpdates() {
    return commands.checkUpdates();
  },
};
