// The page stays out of sight while it launches, until the documents it was
// opened with are shown or a question needs an answer. On this engine a frame
// cannot start before the one ahead of it is on the screen, and the first
// frame with anything in it is the slowest to get there: a frame of empty
// panels drawn while the documents were still being read held back the frame
// with the editable document, and showed the default colours before the
// chosen theme. A frame with nothing to paint gets there sooner. The style
// sheet lifts the curtain by itself after a second, so a slow launch or a
// broken script still shows the page.
export function liftCurtain() {
  document.documentElement.classList.remove("launching");
}
