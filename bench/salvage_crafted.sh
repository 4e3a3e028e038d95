#!/usr/bin/env bash
# The salvage stage on crafted packages that make the scan or the decoder work hard, for one build or
# two (to compare a change with what it replaces): seconds per call and the files salvaged.
#   bench/salvage_crafted.sh [BUILD_DIR] [OLD_DOTM_BENCH]
# Packages (each but the flood ends with a small sound package of three parts):
#  - zip64_junk_ff, zip64_junk_zeros: a Zip64 entry (version 45, compressed size 2^50) and 32 MiB of
#    0xFF or zero bytes behind it, where every decoder restart fails at once;
#  - junk_central_record: 100 junk bytes, "PK\1\2" and 60 zero bytes in front of the package;
#  - streamed_workbook_64mb: a 64 MiB embedded package stored as a stream (flag bit 3, zero sizes),
#    ended by its data descriptor;
#  - streamed_flood_8mb: 8 MiB of streamed stored headers (no names) whose descriptors never come;
#  - streamed_deflate_nest_8mb: 1,500 streamed deflated headers without descriptors, each in the
#    stored DEFLATE block of the one before, whose streams all run on through 8 MiB of stored blocks.
# Exit 1 when BUILD_DIR's driver takes more than 2 s on a Zip64 junk or nested stream case or salvages
# fewer than the
# three parts of the sound package.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
old="${2:-}"
driver="$build/bench/dotm_bench"
[[ -x "$driver" ]] || { echo "build $driver first (cmake --build $build --target dotm_bench)" >&2; exit 2; }
[[ -z "$old" || -x "$old" ]] || { echo "no driver at $old" >&2; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

python3 - "$work" "$driver" "$old" <<'PY'
import io, os, random, shutil, struct, subprocess, sys, time, zipfile, zlib
work, driver, old = sys.argv[1:4]

def sound_package():
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("[Content_Types].xml", b'<?xml version="1.0"?><Types/>')
        z.writestr("_rels/.rels", b'<?xml version="1.0"?><Relationships/>')
        z.writestr("word/document.xml", b'<w:document><w:body><w:p><w:r><w:t>kept</w:t></w:r></w:p></w:body></w:document>')
    return out.getvalue()

def local_header(name, version=20, flags=0, method=0, crc=0, csize=0, usize=0, extra=b""):
    return struct.pack("<IHHHHHIIIHH", 0x04034B50, version, flags, method, 0, 0x21, crc, csize, usize,
                       len(name), len(extra)) + name + extra

def zip64_junk(byte):
    extra = struct.pack("<HHQQ", 1, 16, 0xFFFFFFFF, 1 << 50)
    head = local_header(b"word/junk.bin", version=45, method=8, csize=0xFFFFFFFF, usize=0xFFFFFFFF, extra=extra)
    return head + byte * (32 << 20) + sound_package()

def streamed_workbook():
    inner = io.BytesIO()
    with zipfile.ZipFile(inner, "w", zipfile.ZIP_STORED) as z:
        z.writestr("xl/workbook.xml", b"<workbook/>")
        z.writestr("xl/media/fill.bin", random.Random(1).randbytes(64 << 20))
    data = inner.getvalue()
    crc = zlib.crc32(data)
    entry = local_header(b"word/embeddings/book.xlsx", flags=8) + data + struct.pack("<IIII", 0x08074B50, crc,
                                                                                     len(data), len(data))
    return entry + sound_package()

def streamed_flood():
    header = local_header(b"", flags=8)
    return header * ((8 << 20) // len(header)) + sound_package()

def streamed_deflate_nest():
    # Streamed deflated headers without descriptors, each inside the stored DEFLATE block of the one
    # before, all of whose streams go on through 8 MiB of stored blocks to an invalid block.
    region = b""
    for _ in range(1500):
        region = (local_header(b"nest.bin", flags=8, method=8) + b"\0" +
                  struct.pack("<HH", len(region), len(region) ^ 0xFFFF) + region)
    filler = bytearray(random.Random(3).randbytes(65535))
    filler = bytes(filler).replace(b"P", b"Q")
    block = b"\0" + struct.pack("<HH", 65535, 0) + filler
    return region + block * 128 + b"\x07" + sound_package()

cases = [
    ("zip64_junk_ff", lambda: zip64_junk(b"\xff"), True),
    ("zip64_junk_zeros", lambda: zip64_junk(b"\0"), True),
    ("junk_central_record", lambda: random.Random(2).randbytes(100) + b"PK\1\2" + bytes(60) + sound_package(), False),
    ("streamed_workbook_64mb", streamed_workbook, False),
    ("streamed_flood_8mb", streamed_flood, False),
    ("streamed_deflate_nest_8mb", streamed_deflate_nest, True),
]
builds = [("new", driver)] + ([("old", old)] if old else [])
TIMEOUT = 120

def run(tool, package):
    dest = os.path.join(work, "out")
    shutil.rmtree(dest, ignore_errors=True)
    os.makedirs(dest)
    start = time.monotonic()
    try:
        subprocess.run([tool, "salvage", package, dest + "/"], stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=TIMEOUT)
    except subprocess.TimeoutExpired:
        return None, None
    seconds = time.monotonic() - start
    parts = {"[Content_Types].xml", "_rels/.rels", "word/document.xml"}
    found = sum(1 for p in parts if os.path.isfile(os.path.join(dest, p)))
    return seconds, found

head = "%-24s %8s" % ("package", "MB")
for b, _ in builds:
    head += " %10s %6s" % ("s " + b, "parts")
print(head)
failed = False
for name, make, timed in cases:
    path = os.path.join(work, name + ".dotm")
    with open(path, "wb") as fh:
        fh.write(make())
    line = "%-24s %8.1f" % (name, os.path.getsize(path) / 1e6)
    for b, tool in builds:
        seconds, found = run(tool, path)
        if seconds is None:
            line += " %10s %6s" % (">%d" % TIMEOUT, "-")
        else:
            line += " %10.2f %6s" % (seconds, "%d/3" % found)
        if b == "new" and (seconds is None or (timed and seconds > 2) or found < 3):
            failed = True
    print(line, flush=True)
    os.remove(path)
sys.exit(1 if failed else 0)
PY
