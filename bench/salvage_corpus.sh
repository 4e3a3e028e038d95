#!/usr/bin/env bash
# The salvager on the real packages of the corpus and on their damaged variants, for one build or two
# (to compare a change with what it replaces):
#  - how many packages salvage exactly the files a central-directory reader (Python's zipfile)
#    extracts, byte for byte;
#  - per damage kind of damage.py (and two front cuts made here: the first entry cut half-way, and
#    the first quarter of the file), how much of the document's text the salvaged main part holds:
#    the share of the non-empty lines of the text truth found in its <w:t> text, the number of
#    variants where it holds none, and (with two builds) the variants where the second holds text
#    that the first lost, or less than the first;
#  - per damage kind, of the variants whose central directory damage.py left intact and zipfile
#    reads whole, how many salvage exactly what zipfile extracts from the variant.
# Usage: bench/salvage_corpus.sh DOTM_BENCH [DOTM_BENCH_BEFORE] [CORPUS_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
after="$1"
before="${2:-}"
corpus="${3:-../shared/corpus}"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 "$corpus/damage.py" --seed 1 --bomb-mib 8 --out "$work/variants" "$corpus"/real/*.do[ct][xm] >/dev/null

python3 - "$corpus" "$work" "$after" "$before" <<'PY'
import os, re, shutil, subprocess, sys, zipfile
corpus, work, after, before = sys.argv[1:5]
sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, corpus)
import damage
sys.path.insert(0, "bench")
from recovery_check import tree, unescape_truth as unescape, zipfile_entries as expected

builds = [("after", after)] + ([("before", before)] if before else [])

def salvage(tool, package, dest):
    shutil.rmtree(dest, ignore_errors=True)
    os.makedirs(dest)
    subprocess.run([tool, "salvage", package, dest + "/"], stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, timeout=300)

def central_states(name):
    states = {}
    with open(os.path.join(work, "variants", name, "variants.tsv"), encoding="utf-8") as fh:
        next(fh)
        for row in fh:
            cells = row.rstrip("\n").split("\t")
            states[cells[2].split("/", 1)[1]] = cells[6]
    return states

def expected_or_none(package):
    try:
        return expected(package)
    except Exception:  # zipfile refuses it: a damaged entry, a size that lies
        return None

def truth_lines(name):
    with open(os.path.join(corpus, "truth", name + ".txt"), encoding="utf-8") as fh:
        return [l for l in (unescape(l.rstrip("\n")) for l in fh) if l]

def text_share(dest, main_part, lines):
    path = os.path.join(dest, main_part)
    if not lines or not os.path.isfile(path):
        return 0.0
    with open(path, "rb") as fh:
        text = b"".join(re.findall(rb"<w:t(?:\s[^>]*)?>([^<]*)</w:t>", fh.read()))
    return sum(1 for l in lines if l in text) / len(lines)

packages = sorted(p for p in os.listdir(os.path.join(corpus, "real")) if re.search(r"\.do[ct][xm]$", p))
exact = {b: 0 for b, _ in builds}
misses = {b: [] for b, _ in builds}
rows = {}  # kind -> list of {build: share}
exact_rows = {}  # kind -> list of {build: salvaged exactly what zipfile extracts}
for name in packages:
    package = os.path.join(corpus, "real", name)
    want = expected(package)
    for b, tool in builds:
        dest = os.path.join(work, "out-" + b)
        salvage(tool, package, dest)
        if tree(dest) == want:
            exact[b] += 1
        else:
            misses[b].append(name)
    data = open(package, "rb").read()
    pkg = damage.Package(data)
    main_part = pkg.main_part().decode()
    lines = truth_lines(name)
    states = central_states(name)
    variants = [(f[:f.rfind(".")], os.path.join(work, "variants", name, f))
                for f in sorted(os.listdir(os.path.join(work, "variants", name))) if f != "variants.tsv"]
    first = pkg.entries[0]
    for kind, cut in (("front_cut_first_entry", first.data_off + first.csize // 2),
                      ("front_cut25", len(data) // 4)):
        path = os.path.join(work, "variants", name, kind)
        with open(path, "wb") as fh:
            fh.write(data[cut:])
        variants.append((kind, path))
    for kind, path in variants:
        want = expected_or_none(path) if states.get(os.path.basename(path)) == "intact" else None
        shares, exacts = {}, {}
        for b, tool in builds:
            dest = os.path.join(work, "out-" + b)
            salvage(tool, path, dest)
            shares[b] = text_share(dest, main_part, lines)
            if want is not None:
                exacts[b] = tree(dest) == want
        rows.setdefault(kind, []).append(shares)
        if want is not None:
            exact_rows.setdefault(kind, []).append(exacts)

for b, _ in builds:
    print("%s: %d of %d packages salvage exactly what zipfile extracts%s" %
          (b, exact[b], len(packages), (" (not: %s)" % ", ".join(misses[b])) if misses[b] else ""))
print()
head = "%-28s %8s" % ("damage kind", "variants")
for b, _ in builds:
    head += " %10s %8s" % ("text " + b, "none")
if before:
    head += " %10s %8s" % ("regained", "less")
head += " %8s" % "cd whole"
for b, _ in builds:
    head += " %12s" % ("exact " + b)
print(head)
for kind in [k for k, _ in damage.KINDS] + ["front_cut_first_entry", "front_cut25"]:
    if kind not in rows:
        continue
    r = rows[kind]
    line = "%-28s %8d" % (kind, len(r))
    for b, _ in builds:
        line += " %9.1f%% %8d" % (100 * sum(x[b] for x in r) / len(r), sum(1 for x in r if x[b] == 0))
    if before:
        line += " %10d %8d" % (sum(1 for x in r if x["before"] == 0 and x["after"] > 0),
                               sum(1 for x in r if x["after"] < x["before"]))
    e = exact_rows.get(kind, [])
    line += " %8d" % len(e)
    for b, _ in builds:
        line += " %12d" % sum(1 for x in e if x[b])
    print(line)
PY
