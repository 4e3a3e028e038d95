#!/usr/bin/env bash
# Peak memory and page size of the Standard and Advanced stages on small hostile packages, checked
# against their bounds, and both stages on a 48 MB word-processor document beside another build's
# driver.
#   bench/crafted_bounds.sh [BUILD_DIR] [OLD_DRIVER] [RUNS]
# Packages (bench/crafted_packages.py): 40 M paragraph end tags; 5 M tiny text runs; one 1 MB font
# name and 1,000 runs; the same with 3,000 runs, under a 2.5 GB address-space limit; 12 M paragraph
# start tags that never end; text boxes nested 200,000 deep; tables in cells 200,000 deep.
# Bounds, per stage and package: peak memory (maximum resident set) <= 4 x document.xml + 64 MiB;
# output.html <= 16 x document.xml + 1 MiB. With OLD_DRIVER (a dotm_bench of another build) the
# table has its figures too, unchecked, and the 48 MB document is timed RUNS times (default 5)
# per stage with each driver in turn; the medians are printed. Exit 1 when a bound of BUILD_DIR's driver fails.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
old="${2:-}"
runs="${3:-5}"
driver="$build/bench/dotm_bench"
[[ -x "$driver" ]] || { echo "build $driver first (cmake --build $build --target dotm_bench)" >&2; exit 2; }
[[ -z "$old" || -x "$old" ]] || { echo "no driver at $old" >&2; exit 2; }
[[ -x /usr/bin/time ]] || scripts/install-deps --tests

# The salvaged files live in memory, outside the process: only the stage's own memory is measured.
work=$(mktemp -d /dev/shm/crafted-bench-XXXXXX)
trap 'rm -rf "$work"' EXIT
python3 bench/crafted_packages.py "$work/packages" >"$work/sizes.txt"
python3 bench/large_package.py "$work/packages/large_48.docx" 48 >/dev/null

export TMPDIR="$work/tmp"
mkdir -p "$TMPDIR"

# run DRIVER STAGE PACKAGE LIMIT_KB: prints "peak_kb html_bytes status seconds"
run() {
    local driver="$1" stage="$2" package="$3" limit="$4" out="$work/out" status=0
    rm -rf "$out" && mkdir -p "$out"
    local start end
    start=$(date +%s.%N)
    (
        [[ "$limit" == "-" ]] || ulimit -v "$limit"
        exec /usr/bin/time -f "%M" -o "$work/time.txt" "$driver" "$stage" "$package" "$out"
    ) >/dev/null 2>"$work/stderr.txt" || status=$?
    end=$(date +%s.%N)
    local html="-"
    [[ -f "$out/output.html" ]] && html=$(stat -c %s "$out/output.html")
    local peak
    peak=$(tail -n 1 "$work/time.txt")
    [[ "$peak" =~ ^[0-9]+$ ]] || peak="-"
    if [[ $status -ne 0 ]] && grep -q "bad_alloc" "$work/stderr.txt"; then
        status=bad_alloc
    fi
    echo "$peak $html $status $(python3 -c 'import sys; print("%.3f" % (float(sys.argv[2]) - float(sys.argv[1])))' "$start" "$end")"
    rm -rf "$out" "${TMPDIR:?}"/*
}

mb() { python3 -c 'import sys; v = sys.argv[1]; print("-" if v == "-" else "%.1f" % (int(v) / 1e6))' "$1"; }
mbk() { python3 -c 'import sys; v = sys.argv[1]; print("-" if v == "-" else "%.1f" % (int(v) * 1024 / 1e6))' "$1"; }

failed=0
printf "%-20s %-8s %10s %9s | %10s %11s %16s %s\n" package stage "doc MB" "pkg KB" "peak MB" "html MB" "bound" \
    "${old:+| old: peak MB, html MB, status}"
while read -r name pkgbytes docbytes; do
    limit="-"
    [[ "$name" == font_1mb_3000_runs ]] && limit=2500000
    for stage in standard advanced; do
        read -r peak html status _ < <(run "$driver" "$stage" "$work/packages/$name.dotm" "$limit")
        peakbound=$((4 * docbytes + 64 * 1024 * 1024))
        htmlbound=$((16 * docbytes + 1024 * 1024))
        verdict=ok
        if [[ "$status" != 0 ]]; then
            verdict="FAIL(exit $status)"
        elif [[ "$peak" == "-" ]] || ((peak * 1024 > peakbound)); then
            verdict="FAIL(memory)"
        elif [[ "$html" != "-" ]] && ((html > htmlbound)); then
            verdict="FAIL(page)"
        fi
        [[ "$verdict" == ok ]] || failed=1
        line=$(printf "%-20s %-8s %10s %9s | %10s %11s %16s" "$name" "$stage" "$(mb "$docbytes")" \
            "$((pkgbytes / 1000))" "$(mbk "$peak")" "$(mb "$html")" "$verdict")
        if [[ -n "$old" ]]; then
            read -r opeak ohtml ostatus _ < <(run "$old" "$stage" "$work/packages/$name.dotm" "$limit")
            line+=$(printf " | %10s %11s %s" "$(mbk "$opeak")" "$(mb "$ohtml")" "$ostatus")
        fi
        echo "$line"
    done
done <"$work/sizes.txt"

for stage in standard advanced; do
    echo
    echo "== 48 MB document, dotm_bench $stage, $runs runs${old:+ each, in turn with $old}"
    for driver_name in new ${old:+old}; do : >"$work/times-$driver_name.txt"; done
    for ((k = 0; k < runs; ++k)); do
        for driver_name in new ${old:+old}; do
            d="$driver"
            [[ $driver_name == old ]] && d="$old"
            run "$d" "$stage" "$work/packages/large_48.docx" - >>"$work/times-$driver_name.txt"
        done
    done
    for driver_name in new ${old:+old}; do
        python3 - "$driver_name" "$work/times-$driver_name.txt" <<'PY'
import statistics, sys
rows = [line.split() for line in open(sys.argv[2])]
peak = statistics.median(int(r[0]) for r in rows) * 1024 / 1e6
html = "%.1f MB" % (int(rows[0][1]) / 1e6) if rows[0][1] != "-" else "-"
wall = statistics.median(float(r[3]) for r in rows)
print("%-4s median wall %.3f s (min %.3f), peak %.1f MB, output.html %s" %
      (sys.argv[1], wall, min(float(r[3]) for r in rows), peak, html))
PY
    done
done
exit $failed
