import { test } from "node:test";
import assert from "node:assert/strict";
import { fromDisk } from "../../resources/editor/src/page/diskText.js";

test("a document's bytes become lines alone, with what writing them back needs", () => {
  const cases = [
    // bytes, the editor's text, mark, line break, lossy
    [[0x61, 0x0a, 0x62], "a\nb", false, "\n", false],
    [[0x61, 0x0d, 0x0a, 0x62, 0x0a], "a\nb\n", false, "\r\n", false],
    [[0xef, 0xbb, 0xbf, 0x61, 0x0d, 0x62], "a\nb", true, "\r", false],
    // A mark is taken off once: a second one is the text's own.
    [[0xef, 0xbb, 0xbf, 0xef, 0xbb, 0xbf, 0x61], "\uFEFFa", true, "\n", false],
    [[], "", false, "\n", false],
    // Latin-1 "café", and a UTF-8 sequence cut short at the end.
    [[0x63, 0x61, 0x66, 0xe9, 0x0d, 0x0a], "caf\uFFFD\n", false, "\r\n", true],
    [[0x61, 0xe2, 0x82], "a\uFFFD", false, "\n", true],
  ];
  for (const [bytes, text, bom, lineBreak, lossy] of cases) {
    const read = fromDisk(new Uint8Array(bytes));
    assert.deepEqual([read.text, read.format.bom, read.format.lineBreak, read.format.lossy], [text, bom, lineBreak, lossy], JSON.stringify(bytes));
  }
});
