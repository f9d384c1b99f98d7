// The page's one keeper: recovery keeps and saves send the tabs' texts
// through a worker that holds a copy of each (see keeper.js); without one,
// the page sends them itself.
import { api, token } from "./api.js";
import { Keeper } from "./keeper.js";

function startWorker() {
  try {
    const worker = new Worker("/web/keeper-worker.js");
    worker.postMessage({ kind: "token", token });
    return worker;
  } catch {
    return null;
  }
}

export const keeper = new Keeper(startWorker, ({ method, url, headers, body }) => api(method, url, { headers, body }));
