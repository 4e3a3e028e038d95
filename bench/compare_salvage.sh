#!/usr/bin/env bash
# Times the salvager against bsdtar and 7z on one large damaged package: thousands of parts, a few
# hundred MB, central directory cut off. Everything lives in /dev/shm so the disk does not count.
#   bench/compare_salvage.sh [BUILD_DIR] [RUNS]
# Prints the median wall and CPU (user + system) time and the peak memory (maximum resident set) of
# each tool, and our wall time as a ratio to each peer's. The salvager decodes on helper threads, the
# peers on one: the CPU column shows the work, the wall column what the user waits.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
runs="${2:-5}"
driver="$build/bench/dotm_bench"
[[ -x "$driver" ]] || { echo "build $driver first (cmake --build $build --target dotm_bench)" >&2; exit 2; }
if [[ ! -x /usr/bin/time ]]; then
    # A fresh machine has no package lists yet.
    { apt-get update -qq && apt-get install -y -qq --no-install-recommends time; } >/dev/null
fi
for tool in bsdtar 7z python3; do
    command -v "$tool" >/dev/null || { echo "missing $tool" >&2; exit 2; }
done

work=$(mktemp -d /dev/shm/salvage-bench-XXXXXX)
trap 'rm -rf "$work"' EXIT
package="$work/damaged.docx"

# Word-like parts: deflated XML text, stored media (incompressible), a few big ones.
python3 - "$package" <<'EOF'
import os, random, struct, sys, zipfile
path = sys.argv[1]
rng = random.Random(1)
words = [bytes(rng.choice(b"abcdefghijklmnopqrstuvwxyz") for _ in range(rng.randint(2, 10))) for _ in range(5000)]
base = b" ".join(rng.choice(words) for _ in range(400000))
with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
    for i in range(3000):
        if i % 3 == 2:
            z.writestr("word/media/image%d.png" % i, os.urandom(rng.randint(20000, 150000)),
                       compress_type=zipfile.ZIP_STORED)
        else:
            at = rng.randrange(len(base) - 200000)
            body = base[at:at + rng.randint(20000, 200000)]
            z.writestr("word/part%d.xml" % i, b"<w:document><w:t>" + body + b"</w:t></w:document>")
data = open(path, "rb").read()
eocd = data.rfind(b"PK\x05\x06")
cd = struct.unpack("<I", data[eocd + 16:eocd + 20])[0]
with open(path, "r+b") as f:
    f.truncate(cd)
EOF
size=$(stat -c %s "$package")
echo "package: $((size / 1048576)) MiB, 3000 parts, central directory cut off"

# run NAME COMMAND...: RUNS timed runs into a fresh folder; prints "median_wall_s median_cpu_s peak_kib".
measure() {
    local name=$1
    shift
    local times=() cpus=() peak=0 i
    for ((i = 0; i < runs; i++)); do
        rm -rf "$work/out-$name"
        mkdir -p "$work/out-$name"
        /usr/bin/time -v -o "$work/time.txt" "$@" >/dev/null 2>&1 || true
        local wall rss
        wall=$(awk -F': ' '/Elapsed \(wall clock\)/ {print $2}' "$work/time.txt" |
            awk -F: '{ if (NF == 3) print $1 * 3600 + $2 * 60 + $3; else print $1 * 60 + $2 }')
        rss=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$work/time.txt")
        cpus+=("$(awk -F': ' '/User time|System time/ { sum += $2 } END { print sum }' "$work/time.txt")")
        times+=("$wall")
        ((rss > peak)) && peak=$rss
    done
    echo "$(median "${times[@]}") $(median "${cpus[@]}") $peak"
}
median() { printf '%s\n' "$@" | sort -g | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }

read -r ours ours_cpu ours_kib < <(measure ours "$driver" salvage "$package" "$work/out-ours/")
read -r bsd bsd_cpu bsd_kib < <(measure bsdtar bsdtar -xf "$package" -C "$work/out-bsdtar")
read -r sz sz_cpu sz_kib < <(measure 7z 7z x -y -bd "-o$work/out-7z" "$package")

div() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }
printf '%-8s %10s %10s %10s\n' tool "wall s" "cpu s" "peak MiB"
printf '%-8s %10s %10s %10s\n' ours "$ours" "$ours_cpu" "$(div "$ours_kib" 1024)"
printf '%-8s %10s %10s %10s\n' bsdtar "$bsd" "$bsd_cpu" "$(div "$bsd_kib" 1024)"
printf '%-8s %10s %10s %10s\n' 7z "$sz" "$sz_cpu" "$(div "$sz_kib" 1024)"
echo "ours / bsdtar = $(div "$ours" "$bsd"), ours / 7z = $(div "$ours" "$sz")"
echo "ours: $(div "$((size / 1048576))" "$ours") MiB of package per second"
# The outputs agree except for the last part: its data ends at the last byte of the file, which
# the salvager leaves empty.
echo "files differing from bsdtar's: $(diff -rq "$work/out-ours" "$work/out-bsdtar" | wc -l)"
