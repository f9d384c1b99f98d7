// Making the worker's HTML safe to put in the page: no scripts, frames, forms,
// styles or event handlers, and nothing fetched from outside the document;
// local pictures keep their reference for the page to fetch.
import DOMPurify from "dompurify";
import { pictureKind, inDocument, styleLeavesDocument } from "./pictureReferences.js";

const HTML_NS = "http://www.w3.org/1999/xhtml";
const SVG_NS = "http://www.w3.org/2000/svg";
const XLINK_NS = "http://www.w3.org/1999/xlink";

// Drawings (and formulas) ask for whatever their attributes name, the moment
// they are drawn: a picture, a pattern or filter in another file, a paint
// server or cursor in url(...). Any of them would tell someone the document
// was opened, so only what names a part of the document itself stays, and
// pictures written out inline. Links are left to the preview's click handler.
function keepReferencesInDocument(node) {
  const html = node.namespaceURI === HTML_NS;
  const link = node.localName === "a" || (html && node.localName === "area");
  if (link && node.namespaceURI === SVG_NS) {
    // A drawn link written the older way gets the plain href the click handler reads.
    const older = node.getAttributeNS(XLINK_NS, "href");
    if (older !== null && !node.hasAttribute("href")) node.setAttribute("href", older);
  }
  for (const attribute of [...node.attributes]) {
    // "href", "xlink:href" (and its look-alike on an HTML element), "src".
    const name = attribute.name.toLowerCase().replace(/^.*:/, "");
    let leaves;
    if (name === "href" || name === "src") {
      if (link) leaves = attribute.name !== "href";
      // Outside drawings an href makes a link the handler never sees (formulas), so only drawings keep a fragment.
      else leaves = !((node.namespaceURI === SVG_NS && inDocument(attribute.value)) || pictureKind(attribute.value) === "data");
    } else {
      // HTML takes CSS only in style, which never stays; drawings take it in many attributes.
      leaves = !html && styleLeavesDocument(attribute.value);
    }
    if (leaves) node.removeAttributeNode(attribute);
  }
}

const purify = DOMPurify(window);
purify.addHook("afterSanitizeAttributes", (node) => {
  // Pictures from elsewhere would tell someone the document was opened; data pictures stay.
  if (node.tagName === "IMG") {
    const source = node.getAttribute("src") || "";
    // Only the page marks what it fetches.
    node.removeAttribute("data-picture");
    const kind = pictureKind(source);
    if (kind === "local") {
      // Fetched by the page with its token (pictures.js), never by the <img> itself.
      node.removeAttribute("src");
      node.setAttribute("data-picture", source);
    } else if (kind !== "data") {
      node.removeAttribute("src");
      node.classList.add("picture-left-out");
      node.setAttribute("title", `Picture not shown: ${source}`);
    }
    node.removeAttribute("srcset");
  }
  keepReferencesInDocument(node);
});
const sanitizeOptions = {
  // animateColor may set any attribute of its target, an href among them, as
  // animate and set may (which the sanitizer never lets through).
  FORBID_TAGS: ["style", "form", "iframe", "frame", "object", "embed", "link", "meta", "base", "audio", "video", "source", "picture", "animatecolor"],
  FORBID_ATTR: ["style", "srcset", "action", "formaction", "background"],
  RETURN_DOM_FRAGMENT: true,
};

export function sanitize(html) {
  return purify.sanitize(html, sanitizeOptions);
}
