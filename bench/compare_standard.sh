#!/usr/bin/env bash
# Times the Standard pipeline (dotm_bench standard: salvage, document reader, output.html) against
# pandoc's docx-to-HTML conversion of the same intact package, with the peak memory of each.
# Usage: bench/compare_standard.sh [BUILD_DIR] [PACKAGE]
#   Without PACKAGE a package with a generated document.xml of about $MB megabytes (default 40) of
#   paragraphs, runs with properties and tables is made first.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
package="${2:-}"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

if [[ -z "$package" ]]; then
    package="$work/large.docx"
    python3 bench/large_package.py "$package" "${MB:-40}"
fi

bench="$build/bench/dotm_bench"
[[ -x "$bench" ]] || { echo "build $bench first (cmake --build $build --target dotm_bench)"; exit 2; }
if [[ ! -x /usr/bin/time ]]; then
    apt-get install -y --no-install-recommends time >/dev/null
fi
mkdir -p "$work/out"

seconds() { python3 -c 'import sys; print("%.3f" % (float(sys.argv[2]) - float(sys.argv[1])))' "$@"; }

echo "== dotm_bench standard"
start=$(date +%s.%N)
/usr/bin/time -f "peak memory %M KB" "$bench" standard "$package" "$work/out" 2>"$work/ours.txt" ||
    { cat "$work/ours.txt"; exit 1; }
end=$(date +%s.%N)
cat "$work/ours.txt"
ours=$(seconds "$start" "$end")
echo "wall $ours s, output.html $(stat -c %s "$work/out/output.html") bytes"

if command -v pandoc >/dev/null; then
    echo "== pandoc -f docx -t html"
    start=$(date +%s.%N)
    /usr/bin/time -f "peak memory %M KB" pandoc -f docx -t html -o "$work/pandoc.html" "$package" 2>"$work/pandoc.txt"
    end=$(date +%s.%N)
    cat "$work/pandoc.txt"
    theirs=$(seconds "$start" "$end")
    echo "wall $theirs s"
    python3 -c 'import sys; print("ratio pandoc / ours: %.1fx" % (float(sys.argv[1]) / max(float(sys.argv[2]), 1e-9)))' \
        "$theirs" "$ours"
fi
