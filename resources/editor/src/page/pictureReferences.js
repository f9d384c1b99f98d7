// How the preview treats a picture's reference as the document wrote it:
// pictures inside the document itself (data:) show as they are, local files
// are asked of the program, anything with a scheme or a host is left out.
// Drawings name things too (gradients, filters, patterns): only those inside
// the document stay. Plain functions, no page.

// "data", "local", "remote" or "none".
export function pictureKind(src) {
  const text = typeof src === "string" ? src.trim() : "";
  if (!text) return "none";
  if (/^data:image\//i.test(text)) return "data";
  // "//host/a.png" and "https:", "file:", "javascript:" alike: never asked for.
  if (text.startsWith("//") || text.startsWith("\\\\") || /^[a-z][a-z0-9+.-]*:/i.test(text)) return "remote";
  return "local";
}

// Whether a reference written in a drawing (href="#shade") names a part of the
// document itself. Addresses lose spaces and control characters in front, so
// these hide nothing; anything else before the "#" is a file or a host.
export function inDocument(reference) {
  const text = typeof reference === "string" ? reference.replace(/^[\u0000-\u0020]+/, "") : "";
  return text.startsWith("#");
}

// CSS escapes read as the style engine reads them: "\75 rl(" is "url(".
function cssUnescape(text) {
  return text.replace(/\\(?:([0-9a-f]{1,6})(?:\r\n|[ \t\n\r\f])?|([^\n\r\f]))/gi, (_, hex, other) => {
    if (hex === undefined) return other;
    const code = parseInt(hex, 16);
    return code === 0 || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff) ? "\ufffd" : String.fromCodePoint(code);
  });
}

// Whether a value in CSS terms (fill="url(...)", a filter, mask, marker or
// cursor) asks for anything outside the document. Only url(#id) stays:
// image(), image-set() and src() name addresses in plain strings, so a value
// with one of them never does.
export function styleLeavesDocument(value) {
  const text = cssUnescape(typeof value === "string" ? value : "").toLowerCase();
  if (/(?:image-set|image|src)\(/.test(text)) return true;
  for (const found of text.matchAll(/url\(/g)) {
    const argument = text.slice(found.index + 4).replace(/^[ \t\n\r\f]*/, "");
    if (!inDocument(/^['"]/.test(argument) ? argument.slice(1) : argument)) return true;
  }
  return false;
}

// The key of a fetched picture: the same reference in another document may name another file.
export function pictureKey(address, src) {
  return JSON.stringify([address && address.file ? { file: address.file } : { path: (address && address.path) || "" }, src]);
}

// What the placeholder says for the program's refusal, by its status.
export function pictureProblem(status, message) {
  if (status === 404) return "Picture not found";
  if (status === 413) return "Picture too large to show";
  if (status === 415) return "Not a picture the preview shows";
  const reason = typeof message === "string" && message ? message : `the program refused it (${status})`;
  return `Picture not shown: ${reason}`;
}
