#!/usr/bin/env python3
"""The salvage of a large package written as a stream, timed against bsdtar. The package (about
200 MB) is written by Python's zipfile to an unseekable file, so every entry carries flag bit 3,
zero sizes in its local header and a data descriptor: about 3,700 small XML parts, a word/document.xml
of about 40 MB of paragraphs, runs and tables, and a few hundred pictures of random bytes
(100 KB to 1 MB) deflated, so that each one's compressed size exceeds its size. Each tool extracts
it into a fresh folder, the page cache warm, the tools alternating; the best of RUNS counts. The
salvage must give every entry byte for byte as zipfile extracts it.

    bench/stream_large.py DOTM_BENCH [--before OLD_DOTM_BENCH] [--runs 3] [--work DIR]

Prints each tool's best time and the ratio of the salvage's to bsdtar's (target: at most 0.8).
Exit 1 when an entry is not salvaged exactly or a run fails.
"""
import argparse
import os
import random
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, HERE)
from recovery_check import Unseekable, tree, zipfile_entries  # noqa: E402

TARGET = 0.8
W_NS = "http://schemas.openxmlformats.org/wordprocessingml/2006/main"


def document(rnd, megabytes):
    words = ("alpha beta gamma delta epsilon zeta eta theta iota kappa lambda caf\u00e9 na\u00efve "
             "\u2019quoted\u2019 report figure table budget quarter").split()
    props = ['<w:b/>', '<w:i/>', '<w:rFonts w:ascii="Arial" w:hAnsi="Arial"/><w:sz w:val="24"/>',
             '<w:color w:val="C00000"/><w:u w:val="single"/>']

    def para():
        runs = "".join('<w:r><w:rPr>%s</w:rPr><w:t xml:space="preserve">%s </w:t></w:r>' % (
            rnd.choice(props), " ".join(rnd.choice(words) for _ in range(rnd.randint(2, 12))))
            for _ in range(rnd.randint(1, 6)))
        return '<w:p w:rsidR="00A1" w:rsidRDefault="00B2">%s</w:p>' % runs

    def table():
        rows = "".join('<w:tr>%s</w:tr>' % "".join('<w:tc><w:tcPr><w:tcW w:w="2000" w:type="dxa"/></w:tcPr>%s</w:tc>'
                                                   % para() for _ in range(rnd.randint(2, 4)))
                       for _ in range(rnd.randint(2, 8)))
        return '<w:tbl><w:tblPr><w:tblW w:w="0" w:type="auto"/></w:tblPr><w:tblGrid/>%s</w:tbl>' % rows

    parts = ['<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\r\n<w:document xmlns:w="%s"><w:body>' % W_NS]
    size = 0
    while size < megabytes * 1e6:
        parts.append(table() if rnd.random() < 0.05 else para())
        size += len(parts[-1])
    parts.append('<w:sectPr/></w:body></w:document>')
    return "".join(parts).encode()


def write_package(path, seed=1, small_parts=3700, pictures=370, document_mb=40):
    rnd = random.Random(seed)
    small = []
    for k in range(small_parts):
        body = "".join('<p n="%d">%s</p>' % (i, " ".join("v%d" % rnd.randrange(5000) for _ in range(rnd.randint(5, 40))))
                       for i in range(rnd.randint(2, 30)))
        small.append(("customXml/item%d.xml" % (k + 1), ('<?xml version="1.0" encoding="UTF-8"?><root>%s</root>'
                                                        % body).encode()))
    media = [("word/media/image%d.png" % (k + 1), rnd.randbytes(rnd.randint(100_000, 1_000_000)))
             for k in range(pictures)]
    types = ('<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/'
             'content-types"><Default Extension="rels" ContentType="application/vnd.openxmlformats-package.'
             'relationships+xml"/><Default Extension="xml" ContentType="application/xml"/><Default Extension="png" '
             'ContentType="image/png"/><Override PartName="/word/document.xml" ContentType="application/vnd.'
             'openxmlformats-officedocument.wordprocessingml.document.main+xml"/></Types>')
    rels = ('<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/'
            '2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/'
            '2006/relationships/officeDocument" Target="word/document.xml"/></Relationships>')
    with open(path, "wb") as raw, zipfile.ZipFile(Unseekable(raw), "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("[Content_Types].xml", types)
        z.writestr("_rels/.rels", rels)
        half = len(small) // 2
        for name, data in small[:half]:
            z.writestr(name, data)
        z.writestr("word/document.xml", document(rnd, document_mb))
        # pictures among the rest of the small parts, as a word processor interleaves them
        step = max(1, (len(small) - half) // max(len(media), 1))
        rest = small[half:]
        for k, (name, data) in enumerate(media):
            z.writestr(name, data)
            for item in rest[k * step:(k + 1) * step]:
                z.writestr(*item)
        for item in rest[len(media) * step:]:
            z.writestr(*item)
    return small_parts + pictures + 3


def timed(cmd):
    # A plain wait: with a timeout, Popen.wait polls in steps of up to 50 ms, which shows in the times.
    started = time.monotonic()
    process = subprocess.Popen(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    timer = threading.Timer(300, process.kill)
    timer.start()
    code = process.wait()
    timer.cancel()
    return time.monotonic() - started, code


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0],
                                 formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("bench", help="dotm_bench of the build to time")
    ap.add_argument("--before", help="dotm_bench of another build, timed beside it")
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--work", help="folder for the package and the extractions (default: a fresh one in "
                                   "/dev/shm, else in the temporary folder); kept when given")
    a = ap.parse_args()
    if not shutil.which("bsdtar"):
        sys.exit("needs bsdtar")
    tools = [("salvage", [os.path.abspath(a.bench), "salvage"])]
    if a.before:
        tools.append(("salvage before", [os.path.abspath(a.before), "salvage"]))
    tools.append(("bsdtar", None))
    work = os.path.abspath(a.work) if a.work else tempfile.mkdtemp(
        prefix="stream-large-", dir="/dev/shm" if os.path.isdir("/dev/shm") else None)
    os.makedirs(work, exist_ok=True)
    status = 0
    try:
        package = os.path.join(work, "large_stream.docx")
        started = time.monotonic()
        entries = write_package(package)
        with open(package, "rb") as fh:  # page cache warm
            size = len(fh.read())
        print("package: %.1f MB, %d entries, written as a stream in %.0f s" % (
            size / 1e6, entries, time.monotonic() - started))
        best, lost = {}, {}
        for k in range(a.runs):
            for name, cmd in tools:
                out = os.path.join(work, "out")
                shutil.rmtree(out, ignore_errors=True)
                os.makedirs(out)
                full = cmd + [package, out + "/"] if cmd else ["bsdtar", "-xf", package, "-C", out]
                seconds, code = timed(full)
                print("  run %d %-15s %.3f s (exit %d)" % (k + 1, name, seconds, code))
                if code != 0:
                    status = 1
                best[name] = min(best.get(name, seconds), seconds)
                if k == 0 and cmd:
                    want = zipfile_entries(package)
                    got = tree(out)
                    wrong = [n for n, data in sorted(want.items()) if got.get(n) != data]
                    print("  %s: %d of %d entries not exact as zipfile extracts them (%d missing)%s" % (
                        name, len(wrong), len(want), sum(1 for n in wrong if n not in got),
                        (": " + ", ".join(wrong[:8]) + (", ..." if len(wrong) > 8 else "")) if wrong else ""))
                    lost[name] = len(wrong)
                    if wrong and name == "salvage":
                        status = 1
        shutil.rmtree(os.path.join(work, "out"), ignore_errors=True)
        for name, _ in tools:
            print("%-15s best of %d: %.3f s" % (name, a.runs, best[name]))
        for name, _ in tools[:-1]:
            ratio = best[name] / best["bsdtar"]
            print("%s / bsdtar: %.2f (target at most %.1f: %s)" % (
                name, ratio, TARGET, "not comparable, %d entries lost" % lost[name] if lost[name] else
                "met" if ratio <= TARGET else "missed"))
    finally:
        if not a.work:
            shutil.rmtree(work, ignore_errors=True)
    return status


if __name__ == "__main__":
    sys.exit(main())
