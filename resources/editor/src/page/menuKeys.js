// Which menu item a key press is. The page acts on its menus' keys itself, in
// its own key handling: a shortcut the program took from the keyboard acted
// while keys typed before it still waited for the page (Save wrote the file
// without them, Find took them into its field). Key texts follow the program's
// grammar: "Cmd" is the Ctrl key here and "Ctrl" the Super key, so the two stay
// apart as they do in the program's menus. The web view tells the page of no
// Super key, so the program keeps the keys with it; a press the page sees
// with metaKey (a Meta key) matches them here.

const modifierNames = { Cmd: "command", Ctrl: "control", Option: "option", Shift: "shift" };

// "Cmd+Shift+O" as {key: "o", command, control, option, shift}; null when a
// modifier name is unknown or the key is neither "Tab" nor one character.
export function parseKey(text) {
  const pieces = String(text).split("+").filter(Boolean);
  const last = pieces.pop();
  if (last === undefined) return null;
  const parsed = { key: "", command: false, control: false, option: false, shift: false };
  for (const name of pieces) {
    if (!Object.hasOwn(modifierNames, name)) return null;
    parsed[modifierNames[name]] = true;
  }
  if (last === "Tab") parsed.key = "\t";
  else if ([...last].length === 1) parsed.key = last.toLowerCase();
  else return null;
  return parsed;
}

// The keys a press may stand for: its character, and on a layout of another
// script the Latin letter or digit at its place, as the program's shortcuts
// match too (an "s" on a Latin layout is the "ы" on a Russian one).
function keysOf(event) {
  // With Shift, the web view names the Tab key "Unidentified".
  if (event.key === "Tab" || event.code === "Tab") return ["\t"];
  const keys = [...event.key].length === 1 ? [event.key.toLowerCase()] : [];
  const place = /^(?:Key([A-Z])|Digit([0-9]))$/.exec(event.code || "");
  if (place && !keys.some((key) => key < "\u0080")) keys.push((place[1] || place[2]).toLowerCase());
  return keys;
}

export function keyMatches(parsed, event) {
  return !!event.ctrlKey === parsed.command && !!event.metaKey === parsed.control &&
         !!event.altKey === parsed.option && !!event.shiftKey === parsed.shift &&
         keysOf(event).includes(parsed.key);
}

// The id of the first enabled item, in menus as buildMenus gives them, whose
// key the press is; null for none. A disabled item leaves its key to whatever
// has the focus, as the program's menus did.
export function itemOfKey(menus, event) {
  if (typeof event.key !== "string") return null;
  const search = (items) => {
    for (const item of items) {
      if (item.sep || item.enabled === false) continue;
      if (item.sub) {
        const found = search(item.sub);
        if (found) return found;
        continue;
      }
      if (!item.key) continue;
      const parsed = parseKey(item.key);
      if (parsed && keyMatches(parsed, event)) return item.id;
    }
    return null;
  };
  return search(menus.flatMap((menu) => menu.items));
}
