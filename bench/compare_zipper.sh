#!/usr/bin/env bash
# Times the package zipper (dotm_zip_bench) beside `zip -r -8` on the same large folder and prints
# the ratio of the best of RUNS runs each.
# Usage: bench/compare_zipper.sh BUILD_DIR [COPIES] [RUNS]
#   The folder: every package of the corpus unpacked, COPIES times over (default 5), plus one
#   64 MiB file of mixed text and random bytes.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:?usage: bench/compare_zipper.sh BUILD_DIR [COPIES] [RUNS]}"
copies="${2:-5}"
runs="${3:-3}"
corpus="${DOTM_CORPUS_DIR:-../shared/corpus}/real"
bench="$build/bench/dotm_zip_bench"
[[ -x "$bench" ]] || { echo "build dotm_zip_bench first: cmake --build $build --target dotm_zip_bench" >&2; exit 2; }
command -v zip >/dev/null || { echo "zip is missing" >&2; exit 2; }

work=$(mktemp -d "${TMPDIR:-/tmp}/zipper-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
folder="$work/folder"
mkdir -p "$folder/base"
for package in "$corpus"/*.do[ct][xm]; do
    name=$(basename "$package")
    mkdir -p "$folder/base/$name"
    unzip -qq -o "$package" -d "$folder/base/$name" 2>/dev/null || true
done
for ((i = 1; i < copies; i++)); do
    cp -r "$folder/base" "$folder/copy$i"
done
python3 - "$folder/mixed.bin" <<'PY'
import os, random, sys
random.seed(7)
words = [b"<w:p w:rsidR=\"00A1\">", b"<w:r><w:t>", b"text ", b"</w:t></w:r>", b"</w:p>"]
with open(sys.argv[1], "wb") as out:
    for _ in range(64):
        chunk = bytearray()
        while len(chunk) < 768 * 1024:
            chunk += random.choice(words)
        chunk += os.urandom(256 * 1024)
        out.write(chunk[:1 << 20])
PY
files=$(find "$folder" -type f | wc -l)
bytes=$(du -sb "$folder" | cut -f1)
echo "folder: $files files, $((bytes / 1048576)) MiB"

best() { # best wall time in seconds of "$@" over $runs runs
    local best_time=""
    for ((r = 0; r < runs; r++)); do
        local start end
        start=$(date +%s.%N)
        "$@" >/dev/null 2>&1
        end=$(date +%s.%N)
        best_time=$(python3 -c "a='$best_time';t=$end-$start;print(t if not a else min(float(a),t))")
    done
    echo "$best_time"
}
ours=$(best "$bench" "$folder/" "$work/ours.zip")
theirs=$(best sh -c "cd '$folder' && rm -f '$work/zip.zip' && zip -r -8 -q '$work/zip.zip' .")
echo "dotm_zip_bench: ${ours}s, $(stat -c %s "$work/ours.zip") bytes"
echo "zip -r -8:      ${theirs}s, $(stat -c %s "$work/zip.zip") bytes"
python3 -c "print('ratio (ours / zip): %.2f' % ($ours / $theirs))"
