#!/usr/bin/env bash
# The Standard page on the damaged variants of the real corpus, for one build or two: per damage kind
# of damage.py, the share of the package's text truth lines (non-empty, one per paragraph) that the
# page holds, beside the share the salvaged word/document.xml still holds in its <w:t> texts (what a
# reader could show at best); the variants whose page holds none, and (with two builds) those where
# the second build's page holds lines the first lost, or fewer lines than the first.
# Usage: bench/standard_damage.sh DOTM_BENCH [DOTM_BENCH_BEFORE] [CORPUS_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
after="$1"
before="${2:-}"
corpus="${3:-../shared/corpus}"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 "$corpus/damage.py" --seed 1 --bomb-mib 8 --out "$work/variants" "$corpus"/real/*.do[ct][xm] >/dev/null

python3 - "$corpus" "$work" "$after" "$before" <<'PY'
import concurrent.futures, os, re, shutil, subprocess, sys
corpus, work, after, before = sys.argv[1:5]
sys.path.insert(0, corpus)
import damage

builds = [("after", after)] + ([("before", before)] if before else [])

def unescape(line):
    out, k = [], 0
    while k < len(line):
        c = line[k]
        if c == "\\" and k + 1 < len(line):
            k += 1
            c = {"n": "\n", "r": "\r", "t": "\t"}.get(line[k], line[k])
        out.append(c)
        k += 1
    return "".join(out).encode("utf-8")

def truth_lines(name):
    with open(os.path.join(corpus, "truth", name + ".txt"), encoding="utf-8") as fh:
        return [l for l in (unescape(l.rstrip("\n")) for l in fh) if l]

def page_text(raw):
    raw = raw.replace(b"->\t", b"")  # the arrow before numbered runs
    return re.sub(rb"<[^>]*>", b"", raw)

def on_page(line):
    return line.replace(b"<", b"&lt;").replace(b">", b"&gt;")

def share(lines, text):
    return sum(1 for l in lines if l in text) / len(lines) if lines else 0.0

def measure(job):
    name, kind, path, main_part, lines, index = job
    dest = os.path.join(work, "run%d" % index)
    shares = {}
    shutil.rmtree(dest, ignore_errors=True)
    os.makedirs(dest)
    subprocess.run([after, "salvage", path, dest + "/"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                   timeout=300)
    text = b""
    part = os.path.join(dest, main_part)
    if os.path.isfile(part):
        with open(part, "rb") as fh:
            text = b"".join(re.findall(rb"<w:t(?:\s[^>]*)?>([^<]*)</w:t>", fh.read()))
    shares["salvaged"] = share(lines, text)
    for b, tool in builds:
        shutil.rmtree(dest, ignore_errors=True)
        os.makedirs(dest)
        subprocess.run([tool, "standard", path, dest], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                       timeout=300)
        page = b""
        if os.path.isfile(os.path.join(dest, "output.html")):
            with open(os.path.join(dest, "output.html"), "rb") as fh:
                page = page_text(fh.read())
        shares[b] = share([on_page(l) for l in lines], page)
    shutil.rmtree(dest, ignore_errors=True)
    return kind, shares

jobs = []
for name in sorted(p for p in os.listdir(os.path.join(corpus, "real")) if re.search(r"\.do[ct][xm]$", p)):
    truth = os.path.join(corpus, "truth", name + ".txt")
    if not os.path.exists(truth):
        continue
    with open(os.path.join(corpus, "real", name), "rb") as fh:
        main_part = damage.Package(fh.read()).main_part().decode()
    lines = truth_lines(name)
    folder = os.path.join(work, "variants", name)
    for f in sorted(os.listdir(folder)):
        if f != "variants.tsv":
            jobs.append((name, f[:f.rfind(".")], os.path.join(folder, f), main_part, lines, len(jobs)))

rows = {}
with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
    for kind, shares in pool.map(measure, jobs):
        rows.setdefault(kind, []).append(shares)

head = "%-26s %8s %9s" % ("damage kind", "variants", "salvaged")
for b, _ in builds:
    head += " %12s %6s" % ("page " + b, "none")
if before:
    head += " %9s %6s" % ("more", "fewer")
print(head)
total = {}
for kind in [k for k, _ in damage.KINDS]:
    if kind not in rows:
        continue
    r = rows[kind]
    line = "%-26s %8d %8.1f%%" % (kind, len(r), 100 * sum(x["salvaged"] for x in r) / len(r))
    for b, _ in builds:
        line += " %11.1f%% %6d" % (100 * sum(x[b] for x in r) / len(r), sum(1 for x in r if x[b] == 0))
    if before:
        line += " %9d %6d" % (sum(1 for x in r if x["after"] > x["before"]),
                              sum(1 for x in r if x["after"] < x["before"]))
    print(line)
    for x in r:
        for key, value in x.items():
            total[key] = total.get(key, 0) + value
count = sum(len(r) for r in rows.values())
line = "%-26s %8d %8.1f%%" % ("all", count, 100 * total["salvaged"] / count)
for b, _ in builds:
    line += " %11.1f%%" % (100 * total[b] / count) + " " * 7
print(line)
PY
