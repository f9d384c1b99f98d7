// How a document's text lies on disk beyond its characters: a byte-order mark
// at its start and the line break it uses. The editor holds lines alone (every
// break a "\n"); a save writes them back the way the file had them, so that
// changing one word of a note made on another system does not rewrite every
// line of it, nor drop the mark other programs look for.

const strict = new TextDecoder("utf-8", { fatal: true, ignoreBOM: true });
const lenient = new TextDecoder("utf-8", { ignoreBOM: true });

export const plain = Object.freeze({ bom: false, lineBreak: "\n", lossy: false });

// The text of a document's bytes as the editor holds it, and how to write it
// back. A file that mixes line breaks is written back with its first one.
// Bytes that are not UTF-8 show as U+FFFD and make the text `lossy`: a save
// would write that character in their place, so it is never done unasked.
export function fromDisk(bytes) {
  let lossy = false;
  let text;
  try {
    text = strict.decode(bytes);
  } catch {
    text = lenient.decode(bytes);
    lossy = true;
  }
  const bom = text.startsWith("\uFEFF");
  if (bom) text = text.slice(1);
  const first = /\r\n?|\n/.exec(text);
  const lineBreak = first ? first[0] : "\n";
  if (text.includes("\r")) text = text.replace(/\r\n?/g, "\n");
  return { text, format: bom || lossy || lineBreak !== "\n" ? { bom, lineBreak, lossy } : plain };
}

// The characters to write for the editor's `doc` (a CodeMirror Text) in `format`.
export function toDisk(doc, format = plain) {
  const text = doc.sliceString(0, doc.length, format.lineBreak);
  return format.bom ? `\uFEFF${text}` : text;
}
