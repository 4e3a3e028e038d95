#!/usr/bin/env bash
# How much of each real package's text the Standard page holds: runs `dotm_bench standard` (salvage,
# document reader, output.html) on every package of the corpus and looks for each non-empty line of
# its text truth (one line per paragraph, from an XML parser) in the page's text: anywhere, and in
# the truth's order (a line found out of order, as the rows of a table that holds a table come, is
# not counted there). Prints one row per package and the totals.
# Usage: bench/corpus_text.sh [BUILD_DIR] [CORPUS_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
corpus="${2:-../shared/corpus}"
bench="$build/bench/dotm_bench"
[[ -x "$bench" ]] || { echo "build $bench first (cmake --build $build --target dotm_bench)"; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

for package in "$corpus"/real/*.do[ct][xm]; do
    name=$(basename "$package")
    mkdir -p "$work/$name"
    "$bench" standard "$package" "$work/$name" 2>/dev/null || true
done

python3 - "$corpus/truth" "$work" <<'PY'
import html, os, re, sys
truth_dir, work = sys.argv[1], sys.argv[2]
sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, "bench")
from recovery_check import unescape_truth

def page_text(raw):
    raw = raw.replace("->\t", "")  # the arrow before numbered runs
    return re.sub(r"<[^>]*>", "", raw)

def on_page(text):
    return text.replace("<", "&lt;").replace(">", "&gt;")

total_lines = total_found = total_ordered = 0
print("%-62s %6s %6s %6s %8s %6s" % ("package", "lines", "held", "%", "in order", "%"))
for name in sorted(os.listdir(work)):
    truth_path = os.path.join(truth_dir, name + ".txt")
    if not os.path.exists(truth_path):
        continue
    with open(truth_path, encoding="utf-8") as fh:
        lines = [unescape_truth(l.rstrip("\n")).decode("utf-8") for l in fh]
    lines = [l for l in lines if l]
    page_path = os.path.join(work, name, "output.html")
    text = ""
    if os.path.exists(page_path):
        with open(page_path, encoding="utf-8", errors="surrogateescape") as fh:
            text = page_text(fh.read())
    found = sum(1 for line in lines if on_page(line) in text)
    ordered, at = 0, 0
    for line in lines:
        hit = text.find(on_page(line), at)
        if hit >= 0:
            ordered += 1
            at = hit + len(on_page(line))
    total_lines += len(lines)
    total_found += found
    total_ordered += ordered
    pct = lambda n, d: 100.0 * n / d if d else 100.0
    print("%-62s %6d %6d %6.1f %8d %6.1f%s" % (name, len(lines), found, pct(found, len(lines)), ordered,
          pct(ordered, len(lines)), "" if os.path.exists(page_path) else "  (no page)"))
print("%-62s %6d %6d %6.2f %8d %6.2f" % ("total", total_lines, total_found, 100.0 * total_found / max(total_lines, 1),
      total_ordered, 100.0 * total_ordered / max(total_lines, 1)))
PY
