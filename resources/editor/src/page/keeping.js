// The page's one keeper: recovery keeps and saves send the tabs' texts
// through a worker that holds a copy of each (see keeper.js); without one,
// the page sends them itself.
import { api, token } from "./api.js";
import { Keeper } from "./keeper.js";

function startKeeper() {
  let worker = null;
  try {
    worker = new Worker("/web/keeper-worker.js");
    worker.postMessage({ kind: "token", token });
  } catch {
    worker = null;
  }
  return new Keeper(worker, ({ method, url, headers, body }) => api(method, url, { headers, body }));
}

export const keeper = startKeeper();
