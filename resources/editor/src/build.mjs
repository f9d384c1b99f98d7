// Builds the editor page into a folder (../web unless another is given):
// app.js and app.css from page/main.js, preview-worker.js from
// page/previewWorker.js, keeper-worker.js from page/keeperWorker.js, and
// THIRD-PARTY-LICENSES.txt made from
// the licence files of exactly the packages that ended up in the bundle.
// The output depends only on the sources and the lockfile, so a fresh build can
// be compared byte for byte with the committed one.
import * as esbuild from "esbuild";
import { readFile, writeFile, mkdir } from "node:fs/promises";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { licenceFile } from "./licences.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const outdir = path.resolve(process.argv[2] || path.join(here, "..", "web"));

await mkdir(outdir, { recursive: true });
// What the page and its worker are built with alike.
const common = {
  absWorkingDir: here,
  outdir,
  bundle: true,
  target: ["es2022"],
  minify: true,
  legalComments: "none",
  charset: "utf8",
  metafile: true,
  logLevel: "warning",
};
// The editor's language parses this far past the end of the view ahead of
// time; the library's own figure is 100,000 characters. At every key it parses
// again up to where it had got (reusing what the edit left whole), and in a
// 5 MB document that re-parse was the largest share of a key's work in this
// engine: 20,000 (some 400 lines, several screens) leaves a fifth of the text
// to go over again, and text scrolled to beyond it is parsed when it comes
// into view, as any text past the library's own figure always was.
const PARSE_AHEAD = 20000;
const parseAhead = {
  name: "parse-ahead",
  setup(build) {
    build.onLoad({ filter: /[\\/]@codemirror[\\/]language[\\/]dist[\\/]index\.js$/ }, async (args) => {
      const source = await readFile(args.path, "utf8");
      const figure = /\b100000 \/\* Work\.MaxParseAhead \*\//g;
      // Both uses of it, or the package has changed under us: stop rather than ship the old figure.
      const uses = source.match(figure)?.length ?? 0;
      if (uses !== 2) throw new Error(`${args.path}: expected the parse-ahead figure twice, found it ${uses} times`);
      return { contents: source.replace(figure, `${PARSE_AHEAD} /* parse-ahead */`), loader: "js" };
    });
  },
};
const result = await esbuild.build({
  ...common, entryPoints: { app: "page/main.js" }, format: "esm", plugins: [parseAhead],
});

// The preview's renderer runs in a worker of its own, a classic script.
// So does the keeper of unsaved texts.
const worker = await esbuild.build({
  ...common,
  entryPoints: { "preview-worker": "page/previewWorker.js", "keeper-worker": "page/keeperWorker.js" },
  format: "iife",
});

// Only files with code left in the output: a package imported but shaken out
// entirely (the HTML parser lang-markdown could load) is not shipped.
const shipped = [...Object.values(result.metafile.outputs), ...Object.values(worker.metafile.outputs)]
  .flatMap((output) => Object.entries(output.inputs))
  .filter(([, use]) => use.bytesInOutput > 0)
  .map(([input]) => input);
await writeFile(path.join(outdir, "THIRD-PARTY-LICENSES.txt"), await licenceFile(here, shipped));
