#!/usr/bin/env bash
# Times the Standard preview through the real page (dotm_preview_bench, offscreen) against the
# Standard stage alone (dotm_bench standard) on the same package.
# Usage: bench/compare_preview.sh [BUILD_DIR] [PACKAGE]
#   Without PACKAGE the generated package of bench/large_package.py is made, with a document.xml
#   of about $MB megabytes (default 48).
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
package="${2:-}"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

if [[ -z "$package" ]]; then
    package="$work/large.docx"
    # The generator of compare_standard.sh: with the same MB both time the same document.
    python3 bench/large_package.py "$package" "${MB:-48}"
fi

for tool in dotm_bench dotm_preview_bench; do
    [[ -x "$build/bench/$tool" ]] || { echo "build $build/bench/$tool first (cmake --build $build --target $tool)"; exit 2; }
done
mkdir -p "$work/out" "$work/tmp"
chmod 700 "$work/tmp"
seconds() { python3 -c 'import sys; print("%.3f" % (float(sys.argv[2]) - float(sys.argv[1])))' "$@"; }

echo "== dotm_bench standard"
start=$(date +%s.%N)
TMPDIR="$work/tmp" "$build/bench/dotm_bench" standard "$package" "$work/out" 2>"$work/stage.txt" ||
    { cat "$work/stage.txt"; exit 1; }
stage=$(seconds "$start" "$(date +%s.%N)")
cat "$work/stage.txt"
echo "wall $stage s"

echo "== dotm_preview_bench standard (the page, offscreen)"
TMPDIR="$work/tmp" XDG_RUNTIME_DIR="$work/tmp" "$build/bench/dotm_preview_bench" standard "$package" 2>"$work/page.txt" ||
    { cat "$work/page.txt"; exit 1; }
cat "$work/page.txt"
page=$(sed -n 's/.*run \([0-9.]*\) s.*/\1/p' "$work/page.txt")
python3 -c 'import sys; print("ratio page run / stage: %.2fx" % (float(sys.argv[1]) / max(float(sys.argv[2]), 1e-9)))' \
    "$page" "$stage"
