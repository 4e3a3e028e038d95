#!/usr/bin/env python3
"""What a damaged package holds and what the program gives back, over three sets of intact packages
and every damage kind of damage.py (seed 1, 8 MiB bombs) on each; the kind "intact" is the set's
own package:
  real      the corpus packages as they are;
  lo        the same converted by LibreOffice's Word filter (every entry a deflated stream with a data
            descriptor), NAME-EXT.docx; the conversions are cached in --lo-cache;
  streamed  the same re-zipped, each entry with its own method, by Python's zipfile writing to an
            unseekable file (flag bit 3 on every entry, stored ones too, zero sizes in the local
            headers, data descriptors).
It reports:
  exact     every entry of every intact package, salvaged (dotm_bench salvage) byte for byte as
            zipfile extracts it, empty entries included; the entries that are not are listed;
  reference what the damaged bytes hold: the share of the truth lines (the non-empty lines of the
            corpus truth; for the lo set, truth_extract.xml_paragraphs of the converted package) that
            equal the text of a paragraph of the main part (the part _rels/.rels names, else the
            Override of [Content_Types].xml, else word/document.xml). The part is inflated from its
            last intact local header (any letter case; a header whose signature was damaged holds
            nothing, as the salvage finds entries by it) for as long as the bytes decode; its
            paragraphs are read by a tolerant scanner (w:p start tags, end tags and nesting, w:t
            texts raw with entities as written) and a paragraph the end of the bytes cuts is left
            out. A truth line counts when some paragraph holds its text (a set match, as the page's
            "anywhere" match);
  standard  the share of truth lines found on output.html (matched as bench/corpus_text.sh does). It
            fails where the page share is more than 5 points and one line's share below the
            reference share; a run that exits non-zero counts 0;
  advanced  every package Advanced hands back with exit 0 passes the checks of
            bench/advanced_check.py (zip, xml, rels, types, main; text where damage.py leaves the
            document whole and the set's package passes them itself). With --libreoffice its text
            as LibreOffice reads it (entities of the truth resolved, white space collapsed, found
            anywhere) meets the Standard criterion, judged on the truth lines LibreOffice reads from
            the set's package (none where it cannot open that);
  crashes   a run ended by a signal or by the 300 s timeout.
Shares per kind are means over the packages whose truth has lines.

Then the fixture sets of bench/recovery_fixtures.py (online, boxes, cells, garbage: documents as
today's writers save them, built from the corpus), each fixture judged on the paragraphs Word shows
(the text of each w:p, in the order of its start tag: a text box's paragraphs right after the
paragraph holding it, a nested table's in their cell; an mc:Fallback left out where its Choice is
there; paragraphs of white space left aside):
  standard  where the document is whole (for a copy cut inside a text box: the paragraphs that end
            before the cut; where a box's Choice is damaged: the paragraphs with its Fallback's), the
            page holds each paragraph once, in order: each text is searched on the page's text (tags
            and empty-paragraph marks stripped) after the previous match; "lost" is a text nowhere
            on it, "order" one on it outside the longest in-order match, "rep" one on it more often
            than in the document. Where it is damaged (online cut, garbage): the reference and
            criterion above, and for garbage the same on the paragraphs after the damage, counted
            in their longest in-order match on the page and in the tolerant scanner's paragraphs;
  advanced  exit 0 and the checks of bench/advanced_check.py (text where the document is whole).
            With --libreoffice, read as flat OpenDocument (text boxes included, comments left out):
            where the document is whole every line LibreOffice reads from the intact fixture is in
            the rebuilt package; where it is damaged, the criterion above.
--large then runs bench/stream_large.py: the salvage of a 200 MB streamed package timed against
bsdtar.

    bench/recovery_check.py DOTM_BENCH [--before OLD_DOTM_BENCH] [--jobs 4] [--libreoffice]
                            [--only TEXT] [--keep DIR] [--lo-cache DIR] [--large]

--only keeps the cases whose SET/PACKAGE/KIND holds TEXT (`--only online/` runs one set). Exit 1
when an intact entry is not salvaged exactly, a page or (with --libreoffice) a rebuilt package
falls below its reference or loses a fixture's paragraphs or lines, Advanced hands back a package
failing the checks as a success or no package for a fixture, or a run crashes or hangs (for
DOTM_BENCH; --before only reports).
"""
import argparse
import collections
import concurrent.futures
import hashlib
import os
import re
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import zipfile
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, HERE)
import advanced_check  # noqa: E402
import recovery_fixtures  # noqa: E402

RUN_TIMEOUT = 300
SETS = ("real", "lo", "streamed")
MAIN_NAME = b"word/document.xml"
MAX_INFLATE = 512 << 20  # the program reads no larger document either
damage = truth_extract = None  # the corpus's modules, imported once its folder is known


# ---------------------------------------------------------------------------------------------
# the sets
# ---------------------------------------------------------------------------------------------
class Unseekable:
    """A file zipfile cannot seek in, so that it writes every entry as a stream."""

    def __init__(self, fh):
        self.fh = fh

    def write(self, b):
        self.fh.write(b)
        return len(b)

    def tell(self):
        raise OSError("unseekable")

    def seekable(self):
        return False

    def flush(self):
        self.fh.flush()


def restream(src, dst):
    with zipfile.ZipFile(src) as zin, open(dst, "wb") as raw:
        with zipfile.ZipFile(Unseekable(raw), "w") as zout:
            for info in zin.infolist():
                zi = zipfile.ZipInfo(info.filename, info.date_time)
                zi.compress_type = info.compress_type
                zout.writestr(zi, zin.read(info))


def sha16(path):
    with open(path, "rb") as fh:
        return hashlib.sha256(fh.read()).hexdigest()[:16]


def lo_name(name):
    """The lo set's name of a corpus package: one .docx per original, extensions kept apart."""
    stem, ext = os.path.splitext(name)
    return stem + ("" if ext.lower() == ".docx" else "-" + ext[1:]) + ".docx"


def soffice_batch(task):
    """Converts files with one LibreOffice run (the ones it leaves, one by one); returns
    {key: output path or None}. files: [(key, source path, extension to stage it under)]."""
    files, convert_to, infilter, outdir, work = task
    profile = os.path.join(work, "lo-profile-%d" % os.getpid())
    stage = tempfile.mkdtemp(dir=work, prefix="lo-stage-")
    os.makedirs(outdir, exist_ok=True)
    out_ext = "." + convert_to.split(":")[0]

    def run(batch):
        staged = []
        for key, src, ext in batch:
            staged.append(os.path.join(stage, key + ext))
            if not os.path.lexists(staged[-1]):
                os.symlink(os.path.abspath(src), staged[-1])
        cmd = ["soffice", "-env:UserInstallation=file://" + profile, "--headless", "--norestore"]
        cmd += ["--infilter=" + infilter] if infilter else []
        cmd += ["--convert-to", convert_to, "--outdir", outdir] + staged
        proc = subprocess.Popen(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
        try:
            proc.wait(timeout=60 + 30 * len(batch))
        except subprocess.TimeoutExpired:
            os.killpg(proc.pid, signal.SIGKILL)
            proc.wait()

    def output(key):
        path = os.path.join(outdir, key + out_ext)
        return path if os.path.isfile(path) else None

    run(files)
    if len(files) > 1:  # a hang or a crash on one file leaves the rest of its batch unread
        for f in files:
            if output(f[0]) is None:
                run([f])
    shutil.rmtree(stage, ignore_errors=True)
    return {key: output(key) for key, _, _ in files}


def convert_all(pool, jobs, files, convert_to, infilter, outdir, work, batch=16):
    """files: [(key, source, ext)] over the pool in batches; {key: output path or None}."""
    files = list(files)
    size = max(1, min(batch, -(-len(files) // max(jobs, 1))))
    tasks = [(files[k:k + size], convert_to, infilter, outdir, work) for k in range(0, len(files), size)]
    done = {}
    for part in pool.map(soffice_batch, tasks):
        done.update(part)
    return done


def make_sets(a, pool, corpus, work, lo_cache, wanted):
    """{set: [(name, path, original corpus name)]}; the lo set only where a case of it is wanted."""
    real = os.path.join(corpus, "real")
    names = sorted(f for f in os.listdir(real) if re.search(r"\.do[ct][xm]$", f, re.IGNORECASE))
    sets = {"real": [(n, os.path.join(real, n), n) for n in names], "lo": []}

    streamed = os.path.join(work, "sets", "streamed")
    os.makedirs(streamed, exist_ok=True)
    sets["streamed"] = []
    for n in names:
        dst = os.path.join(streamed, n)
        try:
            restream(os.path.join(real, n), dst)
            sets["streamed"].append((n, dst, n))
        except Exception as e:  # zipfile refuses the original: no streamed copy
            print("streamed: %s not re-zipped (%s)" % (n, e))

    if not any(wanted("lo", lo_name(n), k) for n in names for k in ["intact"] + [k for k, _ in damage.KINDS]):
        return sets
    # LibreOffice's conversions, cached by the source's hash (a failure too)
    cache = os.path.join(lo_cache, "docx")
    os.makedirs(cache, exist_ok=True)
    keys = {n: sha16(os.path.join(real, n)) for n in names}
    todo = [(keys[n], os.path.join(real, n), os.path.splitext(n)[1]) for n in names
            if not os.path.exists(os.path.join(cache, keys[n] + ".docx")) and
            not os.path.exists(os.path.join(cache, keys[n] + ".failed"))]
    if todo:
        if not shutil.which("soffice"):
            sys.exit("the lo set needs soffice (LibreOffice)")
        print("converting %d packages with LibreOffice into %s" % (len(todo), cache), flush=True)
        for key, path in convert_all(pool, a.jobs, todo, 'docx:MS Word 2007 XML', None, cache, work).items():
            if path is None:
                open(os.path.join(cache, key + ".failed"), "w").close()
    lo = os.path.join(work, "sets", "lo")
    os.makedirs(lo, exist_ok=True)
    sets["lo"] = []
    for n in names:
        src = os.path.join(cache, keys[n] + ".docx")
        if not os.path.exists(src):
            print("lo: LibreOffice does not convert %s" % n)
            continue
        shutil.copyfile(src, os.path.join(lo, lo_name(n)))
        sets["lo"].append((lo_name(n), os.path.join(lo, lo_name(n)), n))
    return sets


def make_variants(task):
    """Writes every damage kind of one package; returns [(kind, path, doc intact)] and the kinds
    damage.py could not make of it."""
    set_name, name, path, kinds, folder = task
    opts = argparse.Namespace(bomb_mib=8)
    with open(path, "rb") as fh:
        pkg = damage.Package(fh.read())
    ext = os.path.splitext(name)[1].lower() or ".zip"
    os.makedirs(folder, exist_ok=True)
    made, skipped = [], []
    for kind, maker in damage.KINDS:
        if kind not in kinds:
            continue
        try:
            res = maker(pkg, damage.rng_for("1", name, kind), opts)
        except Exception as e:  # e.g. more than 1 MiB before the document for the straddle
            skipped.append((kind, str(e)))
            continue
        if res is None:
            continue
        data, doc_state = res[0], res[1]
        out = os.path.join(folder, kind + (".dotm" if kind == "as_dotm" else ext))
        with open(out, "wb") as fh:
            fh.write(data)
        made.append((kind, out, doc_state in ("intact", "bomb", "declared_size_lie")))
    return set_name, name, made, skipped


# ---------------------------------------------------------------------------------------------
# what a package holds
# ---------------------------------------------------------------------------------------------
def unescape_truth(line):
    out, k = [], 0
    while k < len(line):
        c = line[k]
        if c == "\\" and k + 1 < len(line):
            k += 1
            c = {"n": "\n", "r": "\r", "t": "\t"}.get(line[k], line[k])
        out.append(c)
        k += 1
    return "".join(out).encode("utf-8")


_truth_cache = {}


def truth_lines(set_name, path, corpus_name, corpus):
    """The non-empty paragraph texts (raw bytes) of the intact package, in order."""
    key = (set_name, corpus_name)
    if key not in _truth_cache:
        if set_name == "lo":
            _, doc = truth_extract.read_document(path)
            lines = truth_extract.xml_paragraphs(doc)
        else:
            with open(os.path.join(corpus, "truth", corpus_name + ".txt"), encoding="utf-8") as fh:
                lines = [unescape_truth(l.rstrip("\n")) for l in fh]
        _truth_cache[key] = [l for l in lines if l]
    return _truth_cache[key]


def plausible_header(data, at, name_length):
    if at < 0 or at + 30 > len(data):
        return False
    need, _, method = struct.unpack_from("<HHH", data, at + 4)
    nlen, xlen = struct.unpack_from("<HH", data, at + 26)
    return need < 100 and method in (0, 8) and nlen == name_length and at + 30 + nlen + xlen <= len(data)


def entry_headers(data, name):
    """Offsets of the intact local headers of the entry `name` (any case)."""
    starts = [m.start() - 30 for m in re.finditer(re.escape(name), data, re.IGNORECASE)]
    return [at for at in starts if plausible_header(data, at, len(name)) and data[at:at + 4] == b"PK\x03\x04"]


def entry_header(data, name):
    """Offset of the last intact local header of the entry `name` (any case), or None."""
    headers = entry_headers(data, name)
    return headers[-1] if headers else None


def inflate_prefix(data, start, limit=MAX_INFLATE):
    """What raw inflate gives from start before its first error or the end of the bytes (about
    `limit` bytes at most)."""
    d = zlib.decompressobj(-15)
    out, size, pos, step = [], 0, start, 1 << 16
    while pos < len(data) and not d.eof and size < limit:
        saved = d.copy()
        try:
            piece = d.decompress(data[pos:pos + step])
        except zlib.error:
            if step == 1:
                break
            d, step = saved, max(1, step // 16)  # narrow down to the byte that fails
            continue
        out.append(piece)
        size += len(piece)
        pos += step
    return b"".join(out)


def entry_bytes(data, at, limit=MAX_INFLATE):
    """What the entry whose local header is at `at` holds: inflated as far as it decodes, or
    stored up to its size or descriptor."""
    flags, method = struct.unpack_from("<HH", data, at + 6)
    csize = struct.unpack_from("<I", data, at + 18)[0]
    nlen, xlen = struct.unpack_from("<HH", data, at + 26)
    start = at + 30 + nlen + xlen
    if method == 8:
        return inflate_prefix(data, start, limit)
    if not flags & 8 or csize:
        return data[start:start + csize]
    for m in re.finditer(re.escape(b"PK\x07\x08"), data[start:]):  # stored as a stream
        if m.start() + 16 <= len(data) - start and \
                struct.unpack_from("<I", data, start + m.start() + 8)[0] == m.start():
            return data[start:start + m.start()]
    return data[start:]


MAIN_TYPE = re.compile(rb"application/vnd\.(?:ms-word\.(?:document|template)\.macroEnabled(?:Template)?\.main|"
                       rb"openxmlformats-officedocument\.wordprocessingml\.(?:document|template)\.main)\+xml",
                       re.IGNORECASE)


def main_override(types):
    """The part name of the main document's Override in [Content_Types].xml, or None."""
    for m in re.finditer(rb"<(?:\w+:)?Override\b[^>]*>", types):
        name = recovery_fixtures.attribute(m.group(), b"PartName")
        if name and MAIN_TYPE.fullmatch(recovery_fixtures.attribute(m.group(), b"ContentType") or b""):
            return name.lstrip(b"/")
    return None


def main_name(data):
    """The main part's name as the package gives it: the officeDocument target of _rels/.rels, else
    the main document's Override of [Content_Types].xml, taking the first that names an entry with
    an intact local header holding WordprocessingML (a package stored inside another entry has
    parts of the same names); else word/document.xml."""
    named = [recovery_fixtures.office_document_target(entry_bytes(data, at))
             for at in entry_headers(data, b"_rels/.rels")]
    named += [main_override(entry_bytes(data, at)) for at in entry_headers(data, b"[Content_Types].xml")]
    for name in named:
        at = entry_header(data, name) if name else None
        if at is not None and b"wordprocessingml" in entry_bytes(data, at, 1 << 16):
            return name
    return MAIN_NAME


def find_main_header(data):
    """Offset of the last intact local header of the main part (any case), or None."""
    return entry_header(data, main_name(data))


def main_part_bytes(data):
    at = find_main_header(data)
    return None if at is None else entry_bytes(data, at)


TOKENS = re.compile(rb"<w:p[\s>/]|</w:p>|<w:t[\s>/]|</w:t>")


def tolerant_paragraphs(doc):
    """The w:t text (raw, entities as written) of every paragraph whose end the bytes reach; a
    w:t belongs to its innermost paragraph."""
    done, open_paras, skip_to = [], [], 0
    for m in TOKENS.finditer(doc):
        if m.start() < skip_to:
            continue
        tok = m.group()
        if tok == b"</w:p>":
            if open_paras:
                done.append(b"".join(open_paras.pop()))
            continue
        if tok == b"</w:t>":
            continue
        gt = doc.find(b">", m.start())
        if gt < 0:
            break
        skip_to = gt + 1
        if doc[gt - 1:gt] == b"/":
            if tok.startswith(b"<w:p"):
                done.append(b"")
            continue
        if tok.startswith(b"<w:p"):
            open_paras.append([])
            continue
        end = doc.find(b"</w:t>", gt + 1)
        if end < 0:
            break
        if open_paras:
            open_paras[-1].append(doc[gt + 1:end])
        skip_to = end + 6
    return done


def page_text(path, empty_paragraphs=True):
    """The page's text, tags stripped; without the mark of an empty paragraph where asked (it
    would count as text)."""
    if not os.path.isfile(path):
        return None
    with open(path, "rb") as fh:
        raw = fh.read().replace(b"->\t", b"")  # the arrow before numbered runs
    if not empty_paragraphs:
        raw = raw.replace(b"<p>&nbsp;</p>", b"")
    return re.sub(rb"<[^>]*>", b"", raw)


def on_page(line):
    return line.replace(b"<", b"&lt;").replace(b">", b"&gt;")


# ---------------------------------------------------------------------------------------------
# one case: a package of a set, intact or damaged
# ---------------------------------------------------------------------------------------------
def tree(root):
    out = {}
    for folder, _, files in os.walk(root):
        for f in files:
            path = os.path.join(folder, f)
            with open(path, "rb") as fh:
                out[os.path.relpath(path, root)] = fh.read()
    return out


def zipfile_entries(path):
    out = {}
    with zipfile.ZipFile(path) as z:
        for info in z.infolist():
            parts = [p for p in info.filename.replace("\\", "/").split("/") if p not in ("", ".")]
            if info.is_dir() or not parts or ".." in parts:
                continue
            out["/".join(parts)] = z.read(info)
    return out


def run(cmd, tmp):
    """Exit code, or 'timeout'."""
    try:
        return subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=RUN_TIMEOUT,
                              env=dict(os.environ, TMPDIR=tmp)).returncode
    except subprocess.TimeoutExpired:
        return "timeout"


def crashed(code):
    return code == "timeout" or code < 0


_checked = {}


def set_reference(path):
    """Paragraphs of the set's intact package for the text check, None when it fails the checks."""
    if path not in _checked:
        c = advanced_check.check_package(path)
        _checked[path] = None if c.found.failed() else c.paragraphs
    return _checked[path]


def case_lines(case, corpus):
    """The lines a case is judged on: a fixture's paragraphs, else the set's truth."""
    if "lines" in case:
        return case["lines"]
    return truth_lines(case["set"], case["set_path"], case["corpus_name"], corpus)


def run_case(task):
    case, builds, work, corpus, keep_for_lo = task
    tmp = os.path.join(work, "tmp", str(os.getpid()))
    os.makedirs(tmp, exist_ok=True)
    with open(case["path"], "rb") as fh:
        data = fh.read()
    lines = case_lines(case, corpus)
    part = main_part_bytes(data)
    found = tolerant_paragraphs(part) if part is not None else []
    paragraphs = set(found)
    held = [l in paragraphs for l in lines]
    result = {"id": case["id"], "lines": len(lines), "ref": sum(held), "held": held,
              "main": part is not None, "doc_intact": case["doc_intact"], "builds": {}}
    expected = case.get("expected")
    if expected is not None:
        result["expected"] = len(expected)
    after = case.get("after")
    if after is not None:  # what the bytes hold after the damage, in order
        result["after_lines"] = len(lines) - after
        result["ref_after"] = sum(1 for k in recovery_fixtures.longest_in_order(lines, found) if k >= after)
    for b, bench in builds:
        r = result["builds"][b] = {}
        out = os.path.join(work, "out", b, case["id"])
        shutil.rmtree(out, ignore_errors=True)
        if case.get("exact"):
            dest = os.path.join(out, "salvage")
            os.makedirs(dest)
            r["salvage_exit"] = run([bench, "salvage", case["path"], dest + "/"], tmp)
            got, want = tree(dest), zipfile_entries(case["path"])
            r["not_exact"] = [(n, "missing" if n not in got else "%d bytes, zipfile %d" % (len(got[n]), len(w)))
                              for n, w in sorted(want.items()) if got.get(n) != w]
            r["entries"] = len(want)
            shutil.rmtree(dest)

        page_dir = os.path.join(out, "standard")
        os.makedirs(page_dir)
        r["std_exit"] = run([bench, "standard", case["path"], page_dir], tmp)
        text = page_text(os.path.join(page_dir, "output.html")) if r["std_exit"] == 0 else None
        r["page"] = sum(1 for l in lines if on_page(l) in text) if text is not None else 0
        if expected is not None:
            bare = page_text(os.path.join(page_dir, "output.html"), False) if text is not None else b""
            r["order"] = recovery_fixtures.page_findings([on_page(l) for l in expected], bare, on_page(case["text"]))
        if after is not None:
            kept = recovery_fixtures.longest_in_order([on_page(l) for l in lines], text or b"")
            r["page_after"] = sum(1 for k in kept if k >= after)
        shutil.rmtree(page_dir)

        adv_dir = os.path.join(out, "advanced")
        os.makedirs(adv_dir)
        r["adv_exit"] = run([bench, "advanced", case["path"], adv_dir], tmp)
        r["findings"], r["rebuilt"] = [], None
        if r["adv_exit"] == 0:
            rebuilt = os.path.join(adv_dir, os.path.basename(case["path"]))
            if not os.path.isfile(rebuilt):
                r["findings"] = [("zip", "no package written", "")]
            else:
                found_checks, got_paragraphs, _ = advanced_check.check_package(rebuilt)
                reference = set_reference(case.get("text_ref") or case["set_path"]) if case["doc_intact"] else None
                if reference is not None:
                    diff = advanced_check.compare_text(reference, got_paragraphs)
                    if diff:
                        found_checks.add(*diff)
                r["findings"] = [(k, cause, detail) for k, v in found_checks.items.items() for cause, detail in v]
                if keep_for_lo:
                    r["rebuilt"] = rebuilt
        if r["rebuilt"] is None and not r["findings"]:
            shutil.rmtree(adv_dir)
    shutil.rmtree(tmp, ignore_errors=True)
    return result


# ---------------------------------------------------------------------------------------------
# LibreOffice's reading of the rebuilt packages
# ---------------------------------------------------------------------------------------------
XML_ENTITY = re.compile(rb"&(#[0-9]+|#x[0-9a-fA-F]+|amp|lt|gt|quot|apos);")


def lo_form(line):
    """A truth line as LibreOffice's text shows it: entities resolved, white space collapsed."""
    def one(m):
        e = m.group(1)
        if e.startswith(b"#x"):
            return chr(int(e[2:], 16)).encode("utf-8", "surrogatepass")
        if e.startswith(b"#"):
            return chr(int(e[1:])).encode("utf-8", "surrogatepass")
        return {b"amp": b"&", b"lt": b"<", b"gt": b">", b"quot": b'"', b"apos": b"'"}[e]
    return " ".join(XML_ENTITY.sub(one, line).decode("utf-8", "replace").split())


def lo_text(path):
    """LibreOffice's text, lines with white space collapsed, or None."""
    if path is None:
        return None
    with open(path, encoding="utf-8-sig", errors="replace") as fh:
        return "\n".join(" ".join(l.split()) for l in fh)


def lo_read(a, pool, paths, form, cache, work):
    """LibreOffice's reading of packages: {path: its output or None}, converted to plain text
    ('txt') or flat OpenDocument ('fodt'), cached in `cache` by the package's hash (a failure too)."""
    os.makedirs(cache, exist_ok=True)
    keys = {p: sha16(p) for p in paths}
    todo = [(keys[p], p, os.path.splitext(p)[1]) for p in paths
            if not os.path.exists(os.path.join(cache, keys[p] + "." + form)) and
            not os.path.exists(os.path.join(cache, keys[p] + ".failed"))]
    convert_to = "txt:Text" if form == "txt" else form
    for key, path in convert_all(pool, a.jobs, todo, convert_to, "MS Word 2007 XML", cache, work).items():
        if path is None:
            open(os.path.join(cache, key + ".failed"), "w").close()
    return {p: os.path.join(cache, keys[p] + "." + form) if os.path.exists(os.path.join(cache, keys[p] + "." + form))
            else None for p in paths}, len(todo)


def libreoffice_pass(a, pool, cases, results, builds, work, lo_cache, corpus):
    """Sets result['lo_judged'] (indices of the lines LibreOffice reads from the set's package) and
    per build 'lo' (how many of them it reads from the rebuilt package). The fixture sets are read
    as flat OpenDocument, text boxes included; for an intact fixture result['lo_lines'] counts the
    lines LibreOffice reads from it and per build 'lo_missing' lists those the rebuilt package
    lacks."""
    def form(c):
        return "txt" if c["set"] in SETS else "fodt"

    originals, total, fresh = {}, 0, 0
    for f in ("txt", "fodt"):
        paths = sorted({c["set_path"] for c in cases if form(c) == f})
        read, made = lo_read(a, pool, paths, f, os.path.join(lo_cache, f), work)
        total, fresh = total + len(paths), fresh + made
        for p, out in read.items():
            originals[(f, p)] = lo_text(out) if f == "txt" else recovery_fixtures.odf_lines(out)
    print("LibreOffice: %d intact packages, %d of them read now" % (total, fresh), flush=True)

    texts = {}
    started = time.monotonic()
    for f in ("txt", "fodt"):
        rebuilt = []
        for k, c in enumerate(cases):
            for b, _ in builds:
                path = results[c["id"]]["builds"][b]["rebuilt"]
                if form(c) == f and path:
                    rebuilt.append(("%s-%d" % (b, k), path, os.path.splitext(path)[1]))
        print("LibreOffice: reading %d rebuilt packages (%s)" % (len(rebuilt), f), flush=True)
        for key, out in convert_all(pool, a.jobs, rebuilt, "txt:Text" if f == "txt" else f, "MS Word 2007 XML",
                                    os.path.join(work, "lo-" + f), work).items():
            texts[key] = lo_text(out) if f == "txt" else recovery_fixtures.odf_lines(out)
    print("LibreOffice: read in %.0f s" % (time.monotonic() - started), flush=True)
    for k, c in enumerate(cases):
        r = results[c["id"]]
        original = originals[(form(c), c["set_path"])]
        strict = form(c) == "fodt" and c["doc_intact"] and original is not None
        if strict:
            r["lo_lines"] = len(set(original))
        if form(c) == "fodt" and original is not None:
            original = "\n".join(original)
        forms = [lo_form(l) for l in case_lines(c, corpus)]
        r["lo_judged"] = [i for i, f in enumerate(forms) if original is not None and f in original]
        r["lo_original"] = original is not None
        for b, _ in builds:
            rb = r["builds"][b]
            got = texts.get("%s-%d" % (b, k)) if rb["rebuilt"] else None
            if strict:
                rb["lo_missing"] = sorted(set(originals[("fodt", c["set_path"])]) - set(got or []))
            if form(c) == "fodt" and got is not None:
                got = "\n".join(got)
            rb["lo_opens"] = got is not None
            rb["lo"] = sum(1 for i in r["lo_judged"] if got is not None and forms[i] in got)


# ---------------------------------------------------------------------------------------------
# report
# ---------------------------------------------------------------------------------------------
def below(found, reference, lines):
    """The criterion: found falls more than 5 points and one line's share below the reference."""
    if not lines:
        return False
    return 100.0 * found / lines < 100.0 * reference / lines - 5.0 - 100.0 / lines


def judge(r, b, lo):
    """Per build: page share, crit failure, LibreOffice crit failure, check failure, crash."""
    rb = r["builds"][b]
    page = rb["page"] if rb["std_exit"] == 0 else 0
    out = {"page": page, "std_fail": below(page, r["ref"], r["lines"]),
           "adv_fail": bool(rb["findings"]),
           "crash": crashed(rb["std_exit"]) or crashed(rb["adv_exit"]) or crashed(rb.get("salvage_exit", 0)),
           "lo_fail": False, "lo_share": None, "lo_ref": None}
    if lo and r["lo_judged"]:
        n = len(r["lo_judged"])
        ref = sum(1 for i in r["lo_judged"] if r["held"][i])
        got = rb["lo"] if rb["adv_exit"] == 0 else 0
        out.update(lo_fail=below(got, ref, n), lo_share=100.0 * got / n, lo_ref=100.0 * ref / n)
    return out


def judge_fixture(r, b, lo):
    """Per build for a fixture: page share; Standard failing (a paragraph lost, repeated or out of
    order where the page must show them all, else below the reference, after the damage too);
    Advanced failing (no package or the checks); LibreOffice failing; crash."""
    rb = r["builds"][b]
    page = rb["page"] if rb["std_exit"] == 0 else 0
    # no package is a failure where the document is whole or the bytes still hold some of it
    no_package = rb["adv_exit"] != 0 and (r["doc_intact"] or r["ref"] > 0)
    out = {"page": page, "adv_fail": no_package or bool(rb["findings"]),
           "crash": crashed(rb["std_exit"]) or crashed(rb["adv_exit"]),
           "strict": "expected" in r, "lo_fail": False, "lo_share": None, "lo_ref": None}
    if out["strict"]:
        out["std_fail"] = rb["std_exit"] != 0 or any(rb["order"].values())
    else:
        out["std_fail"] = below(page, r["ref"], r["lines"]) or (
            "ref_after" in r and below(rb["page_after"], r["ref_after"], r["after_lines"]))
    if lo and r.get("lo_lines"):
        n = r["lo_lines"]
        out.update(lo_fail=bool(rb["lo_missing"]), lo_share=100.0 * (n - len(rb["lo_missing"])) / n, lo_ref=100.0)
    elif lo and r["lo_judged"] and "lo_lines" not in r:
        n = len(r["lo_judged"])
        ref = sum(1 for i in r["lo_judged"] if r["held"][i])
        got = rb["lo"] if rb["adv_exit"] == 0 else 0
        out.update(lo_fail=below(got, ref, n), lo_share=100.0 * got / n, lo_ref=100.0 * ref / n)
    return out


def findings_text(findings):
    return "; ".join("%s: %s%s" % (check, cause, " (%s)" % advanced_check.clip(detail, 90) if detail else "")
                     for check, cause, detail in findings)


def kind_group(kind):
    """Fixture kinds counted together: the damaged-deflate seeds."""
    return re.sub(r"-\d+$", "", kind)


def first(items, n=60):
    return advanced_check.clip(items[0].decode("utf-8", "replace") if isinstance(items[0], bytes) else items[0], n)


def report_fixtures(names, cases, results, lo, failures, grand):
    """The fixture sets' tables, per kind; their failures go into `failures` and `grand`."""
    head = "%-18s %4s %6s" % ("kind", "n", "ref%")
    for b in names:
        head += " |%6s %5s %5s %5s %5s %5s %5s" % ("std%", "std!", "lost", "order", "rep", "adv!", "crash")
        if lo:
            head += " %6s %6s %5s" % ("LOref%", "LOadv%", "LO!")
        head += " " + b

    def ref_share(r):
        return 100.0 * (r["expected"] if "expected" in r else r["ref"]) / r["lines"]

    def row_of(title, rs):
        row = "%-18s %4d %6.1f" % (title, len(rs), mean(ref_share(r) for r in rs if r["lines"]))
        for b in names:
            js = [judge_fixture(r, b, lo) for r in rs]
            order = [r["builds"][b]["order"] for r in rs if "expected" in r]
            row += " |%6.1f %5d %5d %5d %5d %5d %5d" % (
                mean(100.0 * j["page"] / r["lines"] for r, j in zip(rs, js) if r["lines"]),
                sum(j["std_fail"] for j in js), sum(len(o["lost"]) for o in order),
                sum(len(o["order"]) for o in order), sum(len(o["repeated"]) for o in order),
                sum(j["adv_fail"] for j in js), sum(j["crash"] for j in js))
            if lo:
                judged = [j for j in js if j["lo_share"] is not None]
                row += " %6.1f %6.1f %5d" % (mean(j["lo_ref"] for j in judged), mean(j["lo_share"] for j in judged),
                                             sum(j["lo_fail"] for j in js))
        return row

    for s in recovery_fixtures.SETS:
        set_cases = [c for c in cases if c["set"] == s]
        if not set_cases:
            continue
        print("\n== set %s: %d fixtures on %d packages (%s)" % (
            s, len(set_cases), len({c["name"] for c in set_cases}), recovery_fixtures.TITLES[s]))
        print(head)
        groups = []
        for c in set_cases:
            if kind_group(c["kind"]) not in groups:
                groups.append(kind_group(c["kind"]))
        for group in groups:
            kc = [c for c in set_cases if kind_group(c["kind"]) == group]
            for c in kc:
                r = results[c["id"]]
                name = c["name"] + ("" if c["kind"] == group else " " + c["kind"])
                for b in names:
                    j, rb = judge_fixture(r, b, lo), r["builds"][b]

                    def fail(what, counter, detail):
                        grand[b][counter] += 1
                        failures[(what, s, group)][name][b] = detail

                    exit_note = "" if rb["std_exit"] == 0 else "exit %s" % rb["std_exit"]
                    if j["std_fail"] and j["strict"]:
                        o = rb["order"]
                        fail("Standard loses, repeats or reorders paragraphs", "order_fail", exit_note or "; ".join(
                            "%d %s (first %r)" % (len(o[k]), what, first(o[k]))
                            for k, what in (("lost", "lost"), ("order", "out of order"), ("repeated", "repeated"))
                            if o[k]))
                    elif j["std_fail"]:
                        after = ", after the damage: ref %d, page %d of %d lines" % (
                            r["ref_after"], rb["page_after"], r["after_lines"]) if "ref_after" in r else ""
                        fail("Standard below the reference", "std_fail", "ref %.0f%%, page %.0f%%%s%s" % (
                            100.0 * r["ref"] / r["lines"], 100.0 * j["page"] / r["lines"], after,
                            ", " + exit_note if exit_note else ""))
                    if j["adv_fail"]:
                        fail("Advanced gives no package or one failing the checks", "fixture_adv",
                             "exit %s" % rb["adv_exit"] if rb["adv_exit"] != 0 else findings_text(rb["findings"]))
                    if j["lo_fail"] and "lo_lines" in r:
                        fail("Advanced loses lines LibreOffice reads in the intact fixture", "lo_missing",
                             "%d of %d lines, first %r" % (len(rb["lo_missing"]), r["lo_lines"],
                                                           first(rb["lo_missing"])) if rb["lo_opens"] else
                             "LibreOffice does not open it" if rb["rebuilt"] else "no package")
                    elif j["lo_fail"]:
                        fail("Advanced below the reference in LibreOffice", "lo_fail",
                             "ref %.0f%%, LibreOffice %.0f%%%s" % (
                                 j["lo_ref"], j["lo_share"], ", exit %s" % rb["adv_exit"] if rb["adv_exit"] != 0 else
                                 "" if rb.get("lo_opens") else ", LibreOffice does not open it"))
                    if j["crash"]:
                        fail("crash or hang", "crash", "standard %s, advanced %s" % (rb["std_exit"], rb["adv_exit"]))
            print(row_of(group, [results[c["id"]] for c in kc]))
        print(row_of("total", [results[c["id"]] for c in set_cases]))
        if lo:
            unread = sorted({c["set_path"] for c in set_cases if not results[c["id"]]["lo_original"]})
            if unread:
                print("  LibreOffice does not open (not judged): %s" % ", ".join(
                    os.path.relpath(p, os.path.dirname(os.path.dirname(p))) for p in unread))


def mean(values):
    values = list(values)
    return sum(values) / len(values) if values else float("nan")


def report(builds, cases, results, skipped, lo):
    names = [b for b, _ in builds]
    first = names[0]
    # what failed -> case name -> build -> detail; printed once per case with the builds it fails in
    failures = collections.defaultdict(lambda: collections.defaultdict(dict))

    print("\n== intact packages: entries salvaged byte for byte as zipfile extracts them")
    print("%-10s %9s %8s" % ("set", "packages", "entries") + "".join("%18s" % ("not exact " + b) for b in names))
    exact = collections.Counter()
    for s in SETS:
        sc = [c for c in cases if c["set"] == s and c["kind"] == "intact"]
        if not sc:
            continue
        entries = sum(results[c["id"]]["builds"][first]["entries"] for c in sc)
        row = "%-10s %9d %8d" % (s, len(sc), entries)
        exact["packages"] += len(sc)
        exact["entries"] += entries
        for b in names:
            n = 0
            for c in sc:
                for entry, why in results[c["id"]]["builds"][b]["not_exact"]:
                    failures[("intact entry not salvaged exactly", s, "intact")]["%s: %s" % (c["name"], entry)][b] = why
                    n += 1
            exact[b] += n
            row += "%18d" % n
        print(row)
    print("%-10s %9d %8d" % ("total", exact["packages"], exact["entries"]) + "".join("%18d" % exact[b] for b in names))

    kinds = ["intact"] + [k for k, _ in damage.KINDS]
    head = "%-27s %4s %6s" % ("kind", "n", "ref%")
    for b in names:
        head += " |%6s %5s %5s %5s" % ("std%", "below", "adv!", "crash")
        if lo:
            head += " %6s %6s %5s" % ("LOref%", "LOadv%", "below")
        head += " " + b
    grand = {b: collections.Counter() for b in names}

    def row_of(title, rs, per_build):
        row = "%-27s %4d %6.1f" % (title, len(rs), mean(100.0 * r["ref"] / r["lines"] for r in rs if r["lines"]))
        for b in names:
            js = [judge(r, b, lo) for r in rs]
            count = per_build[b]
            row += " |%6.1f %5d %5d %5d" % (mean(100.0 * j["page"] / r["lines"] for r, j in zip(rs, js) if r["lines"]),
                                            count["std_fail"], count["adv_fail"], count["crash"])
            if lo:
                judged = [j for j in js if j["lo_share"] is not None]
                row += " %6.1f %6.1f %5d" % (mean(j["lo_ref"] for j in judged), mean(j["lo_share"] for j in judged),
                                             count["lo_fail"])
        return row

    for s in SETS:
        set_cases = [c for c in cases if c["set"] == s]
        if not set_cases:
            continue
        print("\n== set %s: %d packages, %d variants (shares: mean over the packages whose truth has lines)" %
              (s, len({c["name"] for c in set_cases}), sum(1 for c in set_cases if c["kind"] != "intact")))
        print(head)
        set_total = {b: collections.Counter() for b in names}
        for kind in kinds:
            kc = [c for c in set_cases if c["kind"] == kind]
            if not kc:
                continue
            per_build = {b: collections.Counter() for b in names}
            for c in kc:
                r = results[c["id"]]
                for b in names:
                    j, rb = judge(r, b, lo), r["builds"][b]
                    for key in ("std_fail", "adv_fail", "crash", "lo_fail"):
                        per_build[b][key] += j[key]
                    if j["std_fail"]:
                        failures[("Standard below the reference", s, kind)][c["name"]][b] = "ref %.0f%%, page %.0f%%%s" % (
                            100.0 * r["ref"] / r["lines"], 100.0 * j["page"] / r["lines"],
                            "" if rb["std_exit"] == 0 else ", exit %s" % rb["std_exit"])
                    if j["lo_fail"]:
                        failures[("Advanced below the reference in LibreOffice", s, kind)][c["name"]][b] = \
                            "ref %.0f%%, LibreOffice %.0f%%%s" % (
                                j["lo_ref"], j["lo_share"],
                                ", exit %s" % rb["adv_exit"] if rb["adv_exit"] != 0 else
                                "" if rb.get("lo_opens") else ", LibreOffice does not open it")
                    if rb["findings"]:
                        failures[("Advanced success failing the checks", s, kind)][c["name"]][b] = \
                            findings_text(rb["findings"])
                    if j["crash"]:
                        failures[("crash or hang", s, kind)][c["name"]][b] = "salvage %s, standard %s, advanced %s" % (
                            rb.get("salvage_exit", "-"), rb["std_exit"], rb["adv_exit"])
            for b in names:
                set_total[b].update(per_build[b])
                grand[b].update(per_build[b])
            print(row_of(kind, [results[c["id"]] for c in kc], per_build))
        print(row_of("total", [results[c["id"]] for c in set_cases], set_total))
        for kind, why in sorted(skipped.get(s, {}).items()):
            print("  %s not made of %d packages (%s)" % (kind, len(why), advanced_check.clip(why[0], 80)))
        no_main = sorted(c["name"] for c in set_cases if c["kind"] == "intact" and not results[c["id"]]["main"])
        if no_main:
            print("  no local header of the main part (reference 0): %s" % ", ".join(no_main))
        if lo:
            unread = sorted(c["name"] for c in set_cases if c["kind"] == "intact" and not results[c["id"]]["lo_original"])
            if unread:
                print("  LibreOffice does not open (not judged): %s" % ", ".join(unread))

    report_fixtures(names, cases, results, lo, failures, grand)

    print("\n== failures (the builds they occur in)")
    if not failures:
        print("  none")
    for (what, s, kind), by_name in sorted(failures.items()):
        print("%s, %s/%s: %s" % (what, s, kind, ", ".join(
            "%d %s" % (sum(1 for v in by_name.values() if b in v), b) for b in names)))
        alike = collections.defaultdict(list)  # what is said of a case -> the cases; many alike go on one line
        for name, by_build in sorted(by_name.items()):
            details = set(by_build.values())
            if len(details) == 1:
                alike["(%s) [%s]" % (details.pop(), ", ".join(b for b in names if b in by_build))].append(name)
            else:
                alike[": " + "; ".join("%s: %s" % (b, by_build[b]) for b in names if b in by_build)].append(name)
        lines = []
        for said, cases_said in alike.items():
            if len(cases_said) > 4:
                lines.append((cases_said[0], "%d cases %s: %s%s" % (len(cases_said), said, ", ".join(cases_said[:6]),
                                                                   ", ..." if len(cases_said) > 6 else "")))
            else:
                lines += [(name, "%s%s%s" % (name, "" if said.startswith(":") else " ", said)) for name in cases_said]
        for _, line in sorted(lines):
            print("    " + line)

    print("\n== totals")
    print("%-48s" % "" + "".join("%12s" % b for b in names))
    rows = [("intact entries not exact", lambda b: exact[b]),
            ("Standard below the reference", lambda b: grand[b]["std_fail"]),
            ("fixtures: Standard loses, repeats or reorders", lambda b: grand[b]["order_fail"])]
    if lo:
        rows += [("Advanced below the reference in LibreOffice", lambda b: grand[b]["lo_fail"]),
                 ("fixtures: Advanced loses LibreOffice's lines", lambda b: grand[b]["lo_missing"])]
    rows += [("Advanced successes failing the checks", lambda b: grand[b]["adv_fail"]),
             ("fixtures: Advanced no package or failing checks", lambda b: grand[b]["fixture_adv"]),
             ("cases with a crash or hang", lambda b: grand[b]["crash"])]
    for title, value in rows:
        print("%-48s" % title + "".join("%12d" % value(b) for b in names))
    return 1 if any(value(first) for _, value in rows) else 0


# ---------------------------------------------------------------------------------------------
# main
# ---------------------------------------------------------------------------------------------
def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0],
                                 formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("bench", help="dotm_bench of the build to check")
    ap.add_argument("--before", help="dotm_bench of another build, run on the same cases beside it")
    ap.add_argument("--corpus", default=os.path.join(HERE, "..", "..", "shared", "corpus"))
    ap.add_argument("--jobs", type=int, default=4)
    ap.add_argument("--libreoffice", action="store_true",
                    help="judge Advanced's packages by LibreOffice's text of them (slow)")
    ap.add_argument("--only", help="only cases whose name (set/package/kind, kind 'intact' for the sets' "
                                   "own packages; sets online, boxes, cells, garbage for the fixtures) "
                                   "holds this text")
    ap.add_argument("--keep", help="work in this folder and keep it")
    ap.add_argument("--lo-cache", help="folder keeping LibreOffice's conversions between runs "
                                       "(default: in the work folder)")
    ap.add_argument("--large", action="store_true", help="also time the salvage of a ~200 MB streamed package "
                                                         "against bsdtar (bench/stream_large.py)")
    a = ap.parse_args()
    builds = [("after" if a.before else "build", os.path.abspath(a.bench))]
    if a.before:
        builds.append(("before", os.path.abspath(a.before)))
    for _, bench in builds:
        if not os.access(bench, os.X_OK):
            sys.exit("no dotm_bench at %s" % bench)
    corpus = os.path.abspath(a.corpus)
    if not os.path.isfile(os.path.join(corpus, "damage.py")):
        sys.exit("no corpus at %s" % corpus)
    sys.path.insert(0, corpus)
    global damage, truth_extract
    import damage
    import truth_extract
    recovery_fixtures.damage = damage
    work = os.path.abspath(a.keep) if a.keep else tempfile.mkdtemp(prefix="recovery-check-")
    os.makedirs(work, exist_ok=True)
    lo_cache = os.path.abspath(a.lo_cache) if a.lo_cache else os.path.join(work, "lo-cache")
    try:
        status = check(a, builds, corpus, work, lo_cache)
        if a.large:
            cmd = [sys.executable, os.path.join(HERE, "stream_large.py"), builds[0][1]]
            cmd += ["--before", builds[1][1]] if len(builds) > 1 else []
            if subprocess.run(cmd).returncode != 0:
                status = 1
    finally:
        if not a.keep:
            shutil.rmtree(work, ignore_errors=True)
    return status


def check(a, builds, corpus, work, lo_cache):
    started = time.monotonic()
    print("recovery check: %s" % ", ".join("%s %s" % b for b in builds), flush=True)
    def wanted(s, name, kind):
        return not a.only or a.only in "%s/%s/%s" % (s, name, kind)

    with concurrent.futures.ProcessPoolExecutor(max_workers=a.jobs) as pool:
        sets = make_sets(a, pool, corpus, work, lo_cache, wanted)
        all_kinds = [k for k, _ in damage.KINDS]

        cases = []
        tasks = []
        for s in SETS:
            for name, path, corpus_name in sets[s]:
                base = {"set": s, "name": name, "set_path": path, "corpus_name": corpus_name}
                if wanted(s, name, "intact"):
                    cases.append(dict(base, id="%s/%s/intact" % (s, name), kind="intact", path=path, doc_intact=True,
                                      exact=True))
                kinds = {k for k in all_kinds if wanted(s, name, k)}
                if kinds:
                    tasks.append((s, name, path, kinds, os.path.join(work, "variants", s, name)))
        by_key = {(s, n): (p, cn) for s in SETS for n, p, cn in sets[s]}
        skipped = collections.defaultdict(lambda: collections.defaultdict(list))
        for s, name, made, skip in pool.map(make_variants, tasks):
            path, corpus_name = by_key[(s, name)]
            for kind, vpath, doc_intact in made:
                cases.append({"set": s, "name": name, "set_path": path, "corpus_name": corpus_name, "kind": kind,
                              "id": "%s/%s/%s" % (s, name, kind), "path": vpath, "doc_intact": doc_intact})
            for kind, why in skip:
                skipped[s][kind].append(why)
        fixtures, notes = recovery_fixtures.make(corpus, work, restream, inflate_prefix, wanted)
        for note in notes:
            print("fixtures: " + note)
        cases += fixtures
        print("%d cases (%d damaged variants, %d fixtures), %d builds, %d jobs; made in %.0f s" % (
            len(cases), sum(1 for c in cases if c["kind"] != "intact" and c["set"] in SETS), len(fixtures),
            len(builds), a.jobs, time.monotonic() - started), flush=True)

        results = {}
        jobs = [(c, builds, work, corpus, a.libreoffice) for c in cases]
        for k, r in enumerate(pool.map(run_case, jobs, chunksize=4)):
            results[r["id"]] = r
            if (k + 1) % 500 == 0:
                print("  %d of %d cases run (%.0f s)" % (k + 1, len(cases), time.monotonic() - started), flush=True)
        if a.libreoffice:
            if not shutil.which("soffice"):
                sys.exit("--libreoffice needs soffice")
            libreoffice_pass(a, pool, cases, results, builds, work, lo_cache, corpus)
    status = report(builds, cases, results, skipped, a.libreoffice)
    print("checked in %.0f s" % (time.monotonic() - started))
    return status


if __name__ == "__main__":
    sys.exit(main())
