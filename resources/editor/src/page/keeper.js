// The page's side of sending the tabs' texts (recovery keeps and saves): the
// shown tab's edits are gathered into one change (a few bytes per key,
// nothing posted), handed to the keeper worker with the next keep or save,
// and the worker sends its copy. Its copy is known to match while the
// editor's text is the very object last sent; any other text (a hidden tab
// replaced from disk, say) is sent whole again first, so the copy never drifts.
import { requestFor } from "./keeperCore.js";

export class Keeper {
  // `connect()` starts the worker (postMessage, onmessage) and answers it, or
  // null; it is called with the first send, so that a launch never waits on a
  // worker nothing needs yet. `direct(request)` sends a request (see
  // keeperCore.js) without it, should the worker not be there.
  constructor(connect, direct) {
    this.connect = connect;
    this.port = null;
    this.direct = direct;
    this.calls = new Map();
    this.nextCall = 1;
  }

  // The worker, started on first use; null once it failed or broke.
  worker() {
    if (!this.connect) return this.port;
    const port = this.connect();
    this.connect = null;
    if (port) {
      port.onmessage = (event) => {
        const { call, answer } = event.data;
        const settle = this.calls.get(call);
        this.calls.delete(call);
        if (settle) settle(answer);
      };
      // A worker that failed to start or broke answers nothing: sends waiting
      // on it, and all later ones, are made by the page.
      port.onerror = () => this.lost();
    }
    this.port = port;
    return port;
  }

  lost() {
    this.port = null;
    for (const settle of this.calls.values()) settle({ stale: true });
    this.calls.clear();
  }

  // The editor showed an update of `tab`'s text.
  changed(tab, update) {
    if (!this.port || !tab.keptText) return;
    if (update.startState.doc === tab.keptText) {
      tab.keptChanges = tab.keptChanges ? tab.keptChanges.compose(update.changes) : update.changes;
      tab.keptText = update.state.doc;
    } else {
      tab.keptText = null;
      tab.keptChanges = null;
    }
  }

  // Keeps `doc` (the tab's text now) for recovery, with the entry's other fields.
  keep(tab, doc, fields) {
    return this.send(tab, doc, { kind: "keep", fields });
  }

  // Saves `doc` (the tab's text now) to `url`, with the page's `headers`, in
  // the document's own `format` (see diskText.js).
  save(tab, doc, url, headers, format) {
    return this.send(tab, doc, { kind: "save", url, headers, format });
  }

  send(tab, doc, message) {
    if (!this.worker()) return this.direct(requestFor(message, doc));
    if (tab.keptText !== doc) {
      this.port.postMessage({ kind: "seed", tab: tab.id, text: doc.toString() });
      tab.keptText = doc;
    } else if (tab.keptChanges) {
      this.port.postMessage({ kind: "changes", tab: tab.id, changes: tab.keptChanges.toJSON() });
    }
    tab.keptChanges = null;
    const call = this.nextCall++;
    const answered = new Promise((settle) => this.calls.set(call, settle));
    this.port.postMessage({ ...message, call, tab: tab.id, length: doc.length });
    return answered.then((answer) => {
      if (!answer.stale) return answer;
      // Out of step after all: sent whole, once.
      tab.keptText = null;
      tab.keptChanges = null;
      return this.direct(requestFor(message, doc));
    });
  }

  drop(tab) {
    if (this.port && tab.keptText) this.port.postMessage({ kind: "drop", tab: tab.id });
    tab.keptText = null;
    tab.keptChanges = null;
  }
}
