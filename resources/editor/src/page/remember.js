// Where the page's remembering (recovery, session, auto-save) hears about
// edits, saves and closed tabs, and how it starts at launch.
import { views } from "./session.js";
import { api } from "./api.js";
import { recoveryChanged, forget, offerRecovery, dropKeptText } from "./recovery.js";
import { sessionChanged, startSession, watchScrolling } from "./sessionMemory.js";
import { autosaveChanged, autosaveForget } from "./autosave.js";

// `update`: the editor's update that changed the shown tab's text.
export function textChanged(tab, update) {
  recoveryChanged(tab, update);
  autosaveChanged(tab);
}

// Saved, or its text replaced by the one on disk: the kept text is not needed.
export function tabSaved(tab) {
  forget(tab);
}

// Closed without saving or after it: its kept text is not needed any more.
export function tabClosed(tab) {
  autosaveForget(tab);
  forget(tab);
  dropKeptText(tab);
}

export function viewChanged() {
  sessionChanged();
}

// At launch: whatever an earlier launch left unsaved is offered (a notice,
// never waiting behind the question about the last session); documents handed
// to the program open at once and take the keys; the settings say whether the
// last session comes back (behind those documents, and offered by a bar
// rather than a question when there are some).
// `launchSettings` is the page's one read of the settings at launch (its
// answer); the auto-save delay follows them through the settings listeners.
export async function startRemembering(launchSettings, openRequested) {
  // The launch's reads go out together, not one after another: a document
  // handed to the program opens after all of them.
  const leftOver = api("GET", "/api/recovery");
  const lastSession = api("GET", "/api/session");
  const answer = await launchSettings;
  const settings = answer.ok && answer.json ? answer.json : {};
  watchScrolling();
  await offerRecovery(leftOver);
  const handedOver = await openRequested();
  await startSession(settings.startup, lastSession, { handedOver: handedOver > 0 });
  if (views.shownTab) sessionChanged();
}
