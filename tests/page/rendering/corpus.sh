#!/usr/bin/env bash
# Makes a book-sized Markdown text for the incremental preview's random edits
# (preview.test.mjs) from a public book that Debian ships: the API chapters of
# Node.js's documentation (nodejs-doc), joined in name order. Prints the
# package's version and the text's checksum, so that a run can be replayed on
# the same text.
#   tests/page/rendering/corpus.sh OUT.md
#   QUILLMARSH_PREVIEW_CORPUS=OUT.md scripts/build-page.sh --test
set -euo pipefail
out=${1:?usage: tests/page/rendering/corpus.sh OUT.md}
work=$(mktemp -d "${TMPDIR:-/tmp}/quillmarsh-corpus.XXXXXX")
trap 'rm -rf "$work"' EXIT
(cd "$work" && apt-get download nodejs-doc >/dev/null 2>&1) || {
  echo "corpus: apt-get download nodejs-doc failed (run apt-get update first?)" >&2
  exit 1
}
deb=$(echo "$work"/nodejs-doc_*.deb)
dpkg-deb -x "$deb" "$work/tree"
: >"$out"
while IFS= read -r chapter; do
  gzip -dc "$chapter" >>"$out"
  printf '\n' >>"$out"
done < <(find "$work/tree/usr/share/doc/nodejs/api" -name '*.md.gz' | LC_ALL=C sort)
echo "nodejs-doc $(dpkg-deb -f "$deb" Version): $(wc -c <"$out") bytes, sha256 $(sha256sum <"$out" | cut -d' ' -f1)"
