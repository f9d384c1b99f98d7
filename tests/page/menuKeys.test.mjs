import { test } from "node:test";
import assert from "node:assert/strict";
import { buildMenus, commandOf, programItems } from "../../resources/editor/src/page/menus.js";
import { itemOfKey, parseKey } from "../../resources/editor/src/page/menuKeys.js";

const view = { product: "Quillmarsh", hasDoc: true, hasFolder: true, tabCount: 2, recent: [] };
const menus = (over = {}) => [...buildMenus({ ...view, ...over }), { label: "Program", items: programItems }];

// "ctrl+shift+S" as a key press: the modifiers named, then event.key.
function press(text, code = "") {
  const pieces = text.split("+");
  const key = pieces.pop() || "+";
  if (key === "Tab") code = "Tab";
  const held = new Set(pieces);
  return { key, code, ctrlKey: held.has("ctrl"), shiftKey: held.has("shift"), altKey: held.has("alt"), metaKey: held.has("meta") };
}

// The command, or the program's own item, a press runs.
function ran(event, over) {
  const id = itemOfKey(menus(over), event);
  return id && (commandOf(id) || id);
}

test("a press runs the item whose key it is, with exactly its modifiers", () => {
  const cases = [
    ["ctrl+s", "save"],
    ["ctrl+S", "save"], // Caps Lock on
    ["ctrl+shift+S", "saveAs"],
    ["ctrl+shift+O", "openFolder"],
    ["ctrl+o", "openFile"],
    ["ctrl+z", "undo"],
    ["ctrl+shift+Z", "redo"],
    ["ctrl+alt+f", "replace"],
    ["ctrl+f", "find"],
    ["ctrl+]", "indent"],
    ["ctrl+[", "outdent"],
    ["ctrl+Tab", "nextTab"],
    ["ctrl+shift+Tab", "previousTab"],
    ["ctrl+shift+Unidentified", null],
    ["ctrl+,", "settings"],
    ["ctrl+q", "quit"],
    ["s", null],
    ["Tab", null],
    ["alt+s", null],
    ["meta+s", null], // the page's "Ctrl", not its "Cmd"
    ["ctrl+meta+s", null],
    ["ctrl+alt+s", null],
    ["ctrl+Control", null],
    ["ctrl+F5", null],
    ["ctrl+h", null], // Hide stays the program's own key
  ];
  for (const [keys, expected] of cases) assert.equal(ran(press(keys)), expected, keys);
});

test("on a layout of another script the key's Latin place counts, never over a Latin letter", () => {
  assert.equal(ran(press("ctrl+ы", "KeyS")), "save");
  assert.equal(ran(press("ctrl+shift+Ы", "KeyS")), "saveAs");
  assert.equal(ran(press("ctrl+q", "KeyA")), "quit"); // AZERTY: the letter wins over the place
  assert.equal(ran(press("ctrl+a", "KeyQ")), "selectAll");
  assert.equal(ran(press("ctrl+é", "Digit2")), null);
  // Shift+Tab reaches the page as an unnamed key at the Tab key's place.
  assert.equal(ran(press("ctrl+shift+Unidentified", "Tab")), "previousTab");
});

test("an item that is off leaves its key to the focus", () => {
  const none = { hasDoc: false, hasFolder: false, tabCount: 0 };
  for (const keys of ["ctrl+s", "ctrl+w", "ctrl+a", "ctrl+b", "ctrl+p", "ctrl+Tab"]) assert.equal(ran(press(keys), none), null, keys);
  for (const keys of ["ctrl+o", "ctrl+n", "ctrl+q"]) assert.notEqual(ran(press(keys), none), null, keys);
  // Only the preview shown: nothing edits or searches the hidden text.
  for (const keys of ["ctrl+z", "ctrl+f", "ctrl+b", "ctrl+l"]) assert.equal(ran(press(keys), { previewMode: "only" }), null, keys);
});

test("items in submenus count, and Ctrl in a key text is not the Ctrl key", () => {
  const own = [{ label: "M", items: [
    { label: "Off", id: "m1.1", key: "Ctrl+K", enabled: false },
    { sep: true },
    { label: "Sub", id: "m1.2", sub: [{ label: "Deep", id: "m1.2.1", key: "Ctrl+K" }] },
    { label: "Tab", id: "m1.3", key: "Option+Shift+Tab" },
    { label: "Off sub", id: "m1.4", enabled: false, sub: [{ label: "Hidden", id: "m1.4.1", key: "Cmd+J" }] },
  ] }];
  assert.equal(itemOfKey(own, press("meta+k")), "m1.2.1");
  assert.equal(itemOfKey(own, press("ctrl+k")), null);
  assert.equal(itemOfKey(own, press("alt+shift+Tab")), "m1.3");
  assert.equal(itemOfKey(own, press("ctrl+j")), null);
});

test("key texts parse as the program reads them", () => {
  const cases = [
    ["Cmd+Shift+Z", { key: "z", command: true, control: false, option: false, shift: true }],
    ["Ctrl+Option+Tab", { key: "\t", command: false, control: true, option: true, shift: false }],
    ["Cmd+\u00c9", { key: "\u00e9", command: true, control: false, option: false, shift: false }],
    ["F", { key: "f", command: false, control: false, option: false, shift: false }],
    ["Cmd++", null],
    ["Cmd+Home", null],
    ["Alt+S", null],
    ["", null],
  ];
  for (const [text, expected] of cases) assert.deepEqual(parseKey(text), expected, text);
  // Every key the page and the program's own items declare parses, and none is given twice.
  const keys = [];
  const walk = (items) => items.forEach((item) => (item.sub ? walk(item.sub) : item.key && keys.push(item.key)));
  walk(menus().flatMap((menu) => menu.items));
  for (const key of keys) assert.ok(parseKey(key), key);
  assert.equal(new Set(keys).size, keys.length);
});
