import { test } from "node:test";
import assert from "node:assert/strict";
import { pictureKind, pictureKey, pictureProblem, inDocument, styleLeavesDocument } from "../../resources/editor/src/page/pictureReferences.js";

test("only local references are asked of the program", () => {
  const cases = [
    ["shots/one.png", "local"],
    ["./one.png", "local"],
    ["../up/one.png", "local"],
    ["/home/someone/one.png", "local"],
    ["my%20picture.png", "local"],
    ["one.png#part", "local"],
    ["data:image/png;base64,AAAA", "data"],
    ["DATA:image/svg+xml,<svg/>", "data"],
    ["data:text/html,<b>", "remote"],
    ["https://example.org/a.png", "remote"],
    ["HTTP://example.org/a.png", "remote"],
    ["//example.org/a.png", "remote"],
    ["\\\\server\\share\\a.png", "remote"],
    ["file:///etc/a.png", "remote"],
    ["javascript:alert(1)", "remote"],
    ["", "none"],
    ["   ", "none"],
    [undefined, "none"],
  ];
  for (const [src, kind] of cases) assert.equal(pictureKind(src), kind, String(src));
});

test("a drawing keeps only references to parts of the document", () => {
  const references = [
    ["#shade", true],
    [" \t\n#shade", true],
    ["#", true],
    ["shade", false],
    ["other.svg#shade", false],
    ["https://a.example/tile.svg#t", false],
    ["//a.example/a.svg#t", false],
    ["file:///tmp/a.svg#t", false],
    ["\u00a0#shade", false],
    ["", false],
    [undefined, false],
  ];
  for (const [reference, stays] of references) assert.equal(inDocument(reference), stays, JSON.stringify(reference));

  const values = [
    ["teal", false],
    ["none", false],
    ["rgb(0, 128, 128)", false],
    ["url(#shade)", false],
    ["url( '#shade' )", false],
    ['url("#shade") teal', false],
    ["url(\\23 shade)", false],
    ["url(http://a.example/paint.svg#g)", true],
    ["URL(http://a.example/paint.svg#g)", true],
    ["url( 'https://a.example/filter.svg#f' )", true],
    ["url(//a.example/mask.svg#m)", true],
    ["url(leave.svg#m)", true],
    ["url(' #shade')", false],
    ["url(\" '#shade\")", true],
    ["url(#shade) url(https://a.example/second.svg#s)", true],
    ["\\75 rl(https://a.example/escaped.svg#m)", true],
    ["\\55 RL(https://a.example/escaped.svg#m)", true],
    ["u\\rl(https://a.example/escaped.svg#m)", true],
    ["url(https://a.example/pointer.cur), auto", true],
    ["image-set('https://a.example/x.png' 1x)", true],
    ["-webkit-image-set('x.png' 1x)", true],
    ["image('x.png')", true],
    ["src('x.png')", true],
    ["url()", true],
  ];
  for (const [value, leaves] of values) assert.equal(styleLeavesDocument(value), leaves, value);
});

test("a fetched picture is known by its document and reference", () => {
  const keys = [
    pictureKey({ path: "a/doc.md" }, "one.png"),
    pictureKey({ path: "b/doc.md" }, "one.png"),
    pictureKey({ file: "h1" }, "one.png"),
    pictureKey({ path: "a/doc.md" }, "two.png"),
  ];
  assert.equal(new Set(keys).size, keys.length);
  assert.equal(pictureKey({ path: "a/doc.md", folder: "/x" }, "one.png"), keys[0]);
});

test("a refusal's placeholder says why", () => {
  assert.equal(pictureProblem(404, "x"), "Picture not found");
  assert.equal(pictureProblem(415, "x"), "Not a picture the preview shows");
  assert.equal(pictureProblem(403, "the picture is outside the allowed folder"), "Picture not shown: the picture is outside the allowed folder");
});
