#!/usr/bin/env python3
"""Advanced mode over the real corpus, every damage kind of damage.py on it and the crafted cases of
bench/advanced_cases.py, checking every package a run hands back as a success (exit 0):
  zip       the zip opens, every entry reads with its CRC, no two part names differ only in case;
  xml       every XML part (.xml, .rels, or an XML content type) parses namespace-aware, with no
            DOCTYPE and an mc:Ignorable naming only declared prefixes;
  rels      every internal relationship of every .rels names a part of the package;
  types     every part has a content type (Override by part name, else Default by extension,
            both case-insensitive);
  main      _rels/.rels has one officeDocument relationship, to word/document.xml, whose content
            type is a WordprocessingML main document's;
  macro     where the build's own salvage of the source holds a word/vbaProject.bin that is not
            empty: word/document.xml has a vbaProject relationship to a part of those bytes;
  text      where the source's document is intact: the w:t text of each outermost paragraph of the
            body, empty paragraphs left aside, is the original's, paragraph for paragraph.
Noted, not failed: relationship types of word/document.xml that an intact document's original has
and its rebuilt package lacks. Intact documents are the corpus packages that pass these checks
themselves, their as_dotm variant and the crafted cases; damage kinds whose document survives
(damage.py's expected_text) are counted apart. --libreoffice converts originals and rebuilt
packages to text with LibreOffice's Word filter: a rebuilt package must open where its original
does and hold every line of the original's text. --time runs Advanced on the 48 MB document of
bench/large_package.py, alternating the builds.

    bench/advanced_check.py DOTM_BENCH [--before OLD_DOTM_BENCH] [--libreoffice [intact|all]]
                            [--time [RUNS]] [--no-check] [--only TEXT] [--jobs 3] [--keep DIR]

Exit 1 when DOTM_BENCH hands back a broken package as a success, gives an intact document no
package or changes its text, loses a macro project its salvage holds, or crashes or hangs.
"""
import argparse
import collections
import concurrent.futures
import csv
import difflib
import io
import os
import posixpath
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
import urllib.parse
import xml.sax
import xml.sax.handler
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, HERE)
import advanced_cases  # noqa: E402

W_NAMESPACES = {"http://schemas.openxmlformats.org/wordprocessingml/2006/main",
                "http://purl.oclc.org/ooxml/wordprocessingml/main"}
MC_NS = "http://schemas.openxmlformats.org/markup-compatibility/2006"
RELS_NS = "http://schemas.openxmlformats.org/package/2006/relationships"
TYPES_NS = "http://schemas.openxmlformats.org/package/2006/content-types"
MAIN_TYPES = {
    "application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml",
    "application/vnd.openxmlformats-officedocument.wordprocessingml.template.main+xml",
    "application/vnd.ms-word.document.macroenabled.main+xml",
    "application/vnd.ms-word.template.macroenabledtemplate.main+xml",
}
CHECKS = ["zip", "xml", "rels", "types", "main", "macro", "text"]
# A package failing one of these is broken: a client may refuse it.
STRUCTURE_CHECKS = ("zip", "xml", "rels", "types", "main")
CHECK_TITLES = {
    "zip": "zip opens, entries read (CRC)",
    "xml": "XML parts parse (namespaces)",
    "rels": "internal relationships resolve",
    "types": "every part has a content type",
    "main": "_rels/.rels -> word/document.xml",
    "macro": "salvaged macro project carried",
    "text": "document text unchanged",
}
RUN_TIMEOUT = 300


# ---------------------------------------------------------------------------------------------
# the package checks
# ---------------------------------------------------------------------------------------------
class PartHandler(xml.sax.handler.ContentHandler, xml.sax.handler.LexicalHandler):
    """Collects what the checks need from one part: its elements (for small parts) or the text
    of the body's outermost paragraphs (for the main document)."""

    def __init__(self, keep_elements, collect_text):
        super().__init__()
        self.keep_elements = keep_elements
        self.collect_text = collect_text
        self.elements = []          # (namespace, local name, {local attribute name: value})
        self.paragraphs = []
        self.problems = []
        self.scopes = [{"xml"}]
        self.pending = set()
        self.body = self.para = self.t = 0
        self.text = []

    def startDTD(self, name, public_id, system_id):
        raise xml.sax.SAXException("DOCTYPE in a package part")

    def startPrefixMapping(self, prefix, uri):
        self.pending.add(prefix or "")

    def startElementNS(self, name, qname, attrs):
        self.scopes.append(self.scopes[-1] | self.pending)
        self.pending = set()
        ignorable = attrs.get((MC_NS, "Ignorable"))
        if ignorable:
            undeclared = [p for p in ignorable.split() if p not in self.scopes[-1]]
            if undeclared:
                self.problems.append("mc:Ignorable names undeclared prefix " + " ".join(undeclared))
        ns, local = name
        if self.keep_elements:
            self.elements.append((ns, local, {k[1]: v for k, v in attrs.items() if k[0] is None}))
        if not self.collect_text or ns not in W_NAMESPACES:
            return
        if local == "body":
            self.body += 1
        elif local == "p" and self.body:
            self.para += 1
        elif local == "t" and self.para:
            self.t += 1

    def endElementNS(self, name, qname):
        self.scopes.pop()
        ns, local = name
        if not self.collect_text or ns not in W_NAMESPACES:
            return
        if local == "body":
            self.body -= 1
        elif local == "p" and self.para:
            self.para -= 1
            if self.para == 0:
                self.paragraphs.append("".join(self.text))
                self.text = []
        elif local == "t" and self.t:
            self.t -= 1

    def characters(self, content):
        if self.t:
            self.text.append(content)


def parse_part(data, keep_elements=False, collect_text=False):
    """Returns (handler, error message or None)."""
    handler = PartHandler(keep_elements, collect_text)
    parser = xml.sax.make_parser()
    parser.setFeature(xml.sax.handler.feature_namespaces, True)
    parser.setFeature(xml.sax.handler.feature_external_ges, False)
    parser.setContentHandler(handler)
    parser.setProperty(xml.sax.handler.property_lexical_handler, handler)
    try:
        parser.parse(io.BytesIO(data))
    except xml.sax.SAXParseException as e:
        return handler, e.getMessage()
    except xml.sax.SAXException as e:
        return handler, str(e)
    if handler.problems:
        return handler, handler.problems[0]
    return handler, None


def is_xml_part(name, content_type):
    lower = name.lower()
    return (lower.endswith((".xml", ".rels")) or
            (content_type or "").lower().split(";")[0].strip().endswith(("+xml", "/xml")))


def rels_source(name):
    """The part a relationships part belongs to ('' for the package), or None if it is not one."""
    folder, base = posixpath.split(name)
    if posixpath.basename(folder).lower() != "_rels" or not base.lower().endswith(".rels"):
        return None
    return posixpath.join(posixpath.dirname(folder), base[:-5])


def resolve(source, target):
    """The part name a relationship target names, or None when it leaves the package."""
    target = urllib.parse.unquote(target.split("#", 1)[0])
    if not target:
        return None
    path = target[1:] if target.startswith("/") else posixpath.join(posixpath.dirname(source), target)
    parts = []
    for seg in path.split("/"):
        if seg in ("", "."):
            continue
        if seg == "..":
            if not parts:
                return None
            parts.pop()
        else:
            parts.append(seg)
    return "/".join(parts)


def short_type(rel_type):
    return rel_type.rstrip("/").rsplit("/", 1)[-1]


class Findings:
    """Failures of one package: check -> [(cause, detail)]."""

    def __init__(self):
        self.items = collections.defaultdict(list)

    def add(self, check, cause, detail=""):
        self.items[check].append((cause, detail))

    def failed(self, check=None):
        return bool(self.items.get(check)) if check else any(self.items.values())


Checked = collections.namedtuple("Checked", "found paragraphs document_rels")


def check_package(path):
    """Runs the structural checks: Findings, the body's paragraph texts (None when the document
    does not parse) and the relationship types of word/document.xml that reach their target (an
    external one always does), counted."""
    found = Findings()
    try:
        z = zipfile.ZipFile(path)
    except (zipfile.BadZipFile, OSError, ValueError) as e:
        found.add("zip", "zip does not open", str(e))
        return Checked(found, None, collections.Counter())
    with z:
        data = {}
        names = [i.filename for i in z.infolist() if not i.filename.endswith("/")]
        for name in names:
            try:
                data[name] = z.read(name)
            except Exception as e:  # zlib.error, BadZipFile (CRC), NotImplementedError, EOFError
                found.add("zip", "entry does not read", "%s: %s" % (name, e))
    lower = collections.Counter(n.lower() for n in names)
    for n, count in lower.items():
        if count > 1:
            found.add("zip", "part names equal but for case", n)
    by_lower = {n.lower(): n for n in names}

    # content types
    defaults, overrides, types_sound = {}, {}, False
    ct_name = by_lower.get("[content_types].xml")
    if ct_name is None:
        found.add("types", "no [Content_Types].xml")
    elif ct_name in data:
        handler, error = parse_part(data[ct_name], keep_elements=True)
        if error is None:
            types_sound = True
            for ns, local, attrs in handler.elements:
                if ns == TYPES_NS and local == "Default" and "Extension" in attrs:
                    defaults[attrs["Extension"].lower()] = attrs.get("ContentType", "")
                elif ns == TYPES_NS and local == "Override" and "PartName" in attrs:
                    overrides[attrs["PartName"].lstrip("/").lower()] = attrs.get("ContentType", "")

    def content_type(name):
        if name.lower() in overrides:
            return overrides[name.lower()]
        base = posixpath.basename(name)
        return defaults.get(base.rsplit(".", 1)[1].lower()) if "." in base else None

    if types_sound:
        for name in names:
            if name != ct_name and not content_type(name):
                ext = posixpath.basename(name).rsplit(".", 1)
                found.add("types", "no content type for *.%s" % ext[1].lower() if len(ext) == 2 else
                          "no content type for %s" % name, name)

    # XML parts, relationships
    paragraphs = None
    relationships = {}  # rels part -> [(id, type, target, mode)]
    for name in names:
        if name not in data or not is_xml_part(name, content_type(name)):
            continue
        is_document = name.lower() == "word/document.xml"
        is_rels = rels_source(name) is not None
        handler, error = parse_part(data[name], keep_elements=is_rels, collect_text=is_document)
        if error is not None:
            found.add("xml", "%s: %s" % (generic_part(name), error), name)
            continue
        if is_document:
            paragraphs = handler.paragraphs
        if is_rels:
            relationships[name] = [
                (a.get("Id"), a.get("Type", ""), a.get("Target", ""), a.get("TargetMode", ""))
                for ns, local, a in handler.elements if ns == RELS_NS and local == "Relationship"]
    document_rels = collections.Counter()
    for rels, entries in relationships.items():
        source = rels_source(rels)
        for rid, rel_type, target, mode in entries:
            part = resolve(source, target)
            reached = mode.lower() == "external" or (part is not None and part.lower() in by_lower)
            if not reached:
                found.add("rels", "%s: %s target missing" % (generic_part(rels), short_type(rel_type)),
                          "%s %s -> %s" % (rels, rid, target))
            elif source.lower() == "word/document.xml":
                document_rels[short_type(rel_type)] += 1

    # main part
    office = [(t, target) for rid, t, target, mode in relationships.get(by_lower.get("_rels/.rels"), [])
              if short_type(t) == "officeDocument" and mode.lower() != "external"]
    if by_lower.get("_rels/.rels") not in relationships:
        found.add("main", "no readable _rels/.rels")
    elif len(office) != 1:
        found.add("main", "%d officeDocument relationships" % len(office))
    else:
        main = resolve("", office[0][1]) or ""
        if main.lower() != "word/document.xml":
            found.add("main", "officeDocument names %s" % main)
        elif types_sound and (content_type(by_lower.get(main.lower(), main)) or "").lower() not in MAIN_TYPES:
            found.add("main", "word/document.xml has content type %s" % content_type(main))
    return Checked(found, paragraphs, document_rels)


def salvaged_macro_project(bench, path, work):
    """The bytes of word/vbaProject.bin (any case) in bench's salvage of the package at path, or
    None when the salvage has none, or an empty one."""
    dest = tempfile.mkdtemp(prefix="salvage-", dir=work)
    try:
        try:
            subprocess.run([bench, "salvage", path, dest], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                           timeout=RUN_TIMEOUT)
        except subprocess.TimeoutExpired:
            return None
        for folder in os.listdir(dest):
            if folder.lower() != "word" or not os.path.isdir(os.path.join(dest, folder)):
                continue
            for name in os.listdir(os.path.join(dest, folder)):
                part = os.path.join(dest, folder, name)
                if name.lower() == "vbaproject.bin" and os.path.isfile(part) and not os.path.islink(part):
                    with open(part, "rb") as fh:
                        data = fh.read()
                    if data:
                        return data
        return None
    finally:
        shutil.rmtree(dest, ignore_errors=True)


def document_macro_project(package):
    """The bytes of the part that word/document.xml's vbaProject relationship names, or None."""
    try:
        with zipfile.ZipFile(package) as z:
            by_lower = {i.filename.lower(): i.filename for i in z.infolist()}
            rels = by_lower.get("word/_rels/document.xml.rels")
            if rels is None:
                return None
            handler, error = parse_part(z.read(rels), keep_elements=True)
            if error is not None:
                return None
            for ns, local, attrs in handler.elements:
                if (ns == RELS_NS and local == "Relationship" and short_type(attrs.get("Type", "")) == "vbaProject"
                        and attrs.get("TargetMode", "").lower() != "external"):
                    part = resolve("word/document.xml", attrs.get("Target", ""))
                    if part is not None and part.lower() in by_lower:
                        return z.read(by_lower[part.lower()])
    except (zipfile.BadZipFile, OSError, ValueError):
        pass
    return None


def generic_part(name):
    """A part name with its numbers taken out, so that failures group by kind of part."""
    return re.sub(r"\d+", "N", name)


def compare_text(want, got):
    """Findings for the non-empty paragraph texts `got` against `want`; None when equal."""
    if got is None:
        return "text", "document does not parse", ""
    a, b = [p for p in want if p], [p for p in got if p]
    if a == b:
        return None
    lost, added, changed, example = 0, 0, 0, ""
    for op, i1, i2, j1, j2 in difflib.SequenceMatcher(None, a, b, autojunk=False).get_opcodes():
        if op == "equal":
            continue
        if op == "delete":
            lost += i2 - i1
        elif op == "insert":
            added += j2 - j1
        else:
            changed += max(i2 - i1, j2 - j1)
        if not example:
            example = "%s %r -> %r" % (op, clip(" | ".join(a[i1:i2])), clip(" | ".join(b[j1:j2])))
    kinds = [k for k, n in (("lost", lost), ("changed", changed), ("added", added)) if n]
    detail = "of %d paragraphs: %d lost, %d changed, %d added; first: %s" % (len(a), lost, changed, added, example)
    return "text", "paragraphs " + "/".join(kinds), detail


def clip(s, n=70):
    return s if len(s) <= n else s[:n] + "..."


# ---------------------------------------------------------------------------------------------
# LibreOffice
# ---------------------------------------------------------------------------------------------
def libreoffice_lines(package, folder, work):
    """The normalised non-empty lines LibreOffice's Word filter reads from package, or None when
    it cannot load it. Each worker process keeps its LibreOffice profile in work."""
    profile = os.path.join(work, "lo-profile-%d" % os.getpid())
    os.makedirs(folder, exist_ok=True)
    try:
        subprocess.run(["soffice", "-env:UserInstallation=file://" + profile, "--headless", "--norestore",
                        "--infilter=MS Word 2007 XML", "--convert-to", "txt:Text", "--outdir", folder, package],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=180, start_new_session=True)
    except subprocess.TimeoutExpired:
        return None
    out = os.path.join(folder, os.path.splitext(os.path.basename(package))[0] + ".txt")
    if not os.path.isfile(out):
        return None
    with open(out, encoding="utf-8-sig", errors="replace") as fh:
        lines = {" ".join(line.split()) for line in fh}
    lines.discard("")
    return lines


# ---------------------------------------------------------------------------------------------
# one run
# ---------------------------------------------------------------------------------------------
def run_case(task):
    """Runs one build on one case and checks what it hands back. Runs in a worker process."""
    build, bench, case, work, lo_origin_lines = task
    out = os.path.join(work, "out", build, case["id"])
    tmp = os.path.join(work, "tmp", str(os.getpid()))
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)
    os.makedirs(tmp, exist_ok=True)
    result = {"build": build, "id": case["id"], "findings": {}, "lo": None}
    started = time.monotonic()
    try:
        proc = subprocess.run([bench, "advanced", case["path"], out], stdout=subprocess.DEVNULL,
                              stderr=subprocess.PIPE, timeout=RUN_TIMEOUT, env=dict(os.environ, TMPDIR=tmp))
        result["exit"] = proc.returncode
        result["stderr"] = proc.stderr.decode("utf-8", "replace").strip().splitlines()[-1:] or [""]
    except subprocess.TimeoutExpired:
        result["exit"] = "timeout"
        result["stderr"] = ["no end after %d s" % RUN_TIMEOUT]
    result["seconds"] = time.monotonic() - started
    if result["exit"] != 0:
        shutil.rmtree(tmp, ignore_errors=True)
        return result
    package = os.path.join(out, os.path.basename(case["path"]))
    if not os.path.isfile(package):
        shutil.rmtree(tmp, ignore_errors=True)
        result["findings"] = {"zip": [("no package written", "")]}
        return result
    found, paragraphs, document_rels = check_package(package)
    macros = salvaged_macro_project(bench, case["path"], tmp)
    if macros is not None and document_macro_project(package) != macros:
        found.add("macro", "salvaged macro project not carried", "%d bytes" % len(macros))
    if case["reference"] is not None:
        diff = compare_text(case["reference"], paragraphs)
        if diff:
            found.add(*diff)
    shutil.rmtree(tmp, ignore_errors=True)
    result["findings"] = {k: v for k, v in found.items.items() if v}
    if case["reference_rels"] is not None:
        result["lost_rels"] = dict(case["reference_rels"] - document_rels)
    if lo_origin_lines is not None:
        got = libreoffice_lines(package, os.path.join(out, "lo"), work)
        result["lo"] = {"opens": got is not None,
                        "missing": sorted(lo_origin_lines - got) if got is not None else []}
    if not result["findings"] and not (result["lo"] and (result["lo"]["missing"] or not result["lo"]["opens"])):
        shutil.rmtree(out, ignore_errors=True)
    return result


def lo_origin(task):
    path, folder, work = task
    return path, libreoffice_lines(path, folder, work)


# ---------------------------------------------------------------------------------------------
# the cases
# ---------------------------------------------------------------------------------------------
def collect_cases(corpus, work, only):
    real = os.path.join(corpus, "real")
    origins = sorted(os.path.join(real, f) for f in os.listdir(real)
                     if re.search(r"\.do[ct][xm]$", f, re.IGNORECASE))
    sound, references, unsound = [], {}, {}
    for path in origins:
        references[path] = check_package(path)
        found = references[path].found
        if found.failed():
            unsound[path] = "; ".join(sorted({c for v in found.items.values() for c, _ in v}))
        else:
            sound.append(path)

    def case(case_id, path, origin, group, reference):
        """reference: the Checked of the sound package whose text the case keeps, or None."""
        return {"id": case_id, "path": path, "origin": origin, "group": group,
                "reference": reference.paragraphs if reference else None,
                "reference_rels": reference.document_rels if reference and group in INTACT_GROUPS else None}

    cases = []
    for path in origins:
        intact = path in sound
        cases.append(case(os.path.basename(path) + "/original", path, path,
                          "intact" if intact else "unsound original", references[path] if intact else None))

    variants = os.path.join(work, "variants")
    subprocess.run([sys.executable, os.path.join(corpus, "damage.py"), "--seed", "1", "--bomb-mib", "8",
                    "--out", variants] + origins, check=True, stdout=subprocess.DEVNULL)
    with open(os.path.join(variants, "INDEX.tsv"), encoding="utf-8") as fh:
        for row in csv.DictReader(fh, delimiter="\t"):
            origin = os.path.join(real, row["package"])
            doc_intact = row["expected_text"] != "-" and origin in sound
            if origin not in sound:
                group = "unsound original"
            elif row["kind"] == "as_dotm":
                group = "intact"
            elif doc_intact:
                group = "damaged, document intact"
            else:
                group = "damaged"
            cases.append(case("%s/%s" % (row["package"], row["kind"]), os.path.join(variants, row["file"]), origin,
                              group, references[origin] if doc_intact else None))

    for name, origin, path in advanced_cases.write_cases(corpus, os.path.join(work, "crafted"), sound):
        case_id = "%s/%s" % (os.path.basename(origin) if origin else "crafted", name)
        cases.append(case(case_id, path, origin or path, "crafted",
                          references[origin] if origin else check_package(path)))
    if only:
        cases = [c for c in cases if only in c["id"]]
    return cases, unsound


# ---------------------------------------------------------------------------------------------
# report
# ---------------------------------------------------------------------------------------------
INTACT_GROUPS = ("intact", "crafted")


def figures(results, cases_by_id):
    f = collections.Counter()
    per_check = collections.Counter()
    for r in results:
        case = cases_by_id[r["id"]]
        f["runs"] += 1
        if r["exit"] == 0:
            f["successes"] += 1
            if any(k in STRUCTURE_CHECKS for k in r["findings"]):
                f["broken"] += 1
            for k in r["findings"]:
                per_check[k] += 1
            if "macro" in r["findings"]:
                f["macro lost"] += 1
            if "text" in r["findings"]:
                f["text changed (intact)" if case["group"] in INTACT_GROUPS else "text changed (damaged)"] += 1
        elif r["exit"] == 1:
            f["failures"] += 1
        else:
            f["crashes"] += 1
        if r["exit"] != 0 and case["group"] in INTACT_GROUPS:
            f["no package (intact)"] += 1
        if r["exit"] != 0 and case["group"] == "damaged, document intact":
            f["no package (damaged)"] += 1
        if r.get("lost_rels"):
            f["lost rels"] += 1
        if r["lo"] is not None:
            f["lo compared"] += 1
            if not r["lo"]["opens"]:
                f["lo not opened"] += 1
            if r["lo"]["missing"]:
                f["lo cases missing lines"] += 1
                f["lo lines missing"] += len(r["lo"]["missing"])
    return f, per_check


def causes(r):
    """(check, cause, detail) of one result's failures, the run's own end included."""
    if r["exit"] not in (0, 1):
        yield "run", "crash or hang (exit %s)" % r["exit"], r["stderr"][0]
    for check, items in sorted(r["findings"].items(), key=lambda kv: CHECKS.index(kv[0])):
        for cause, detail in items:
            yield check, cause, detail
    if r["lo"] is not None and not r["lo"]["opens"]:
        yield "libreoffice", "LibreOffice opens the original, not the rebuilt package", ""
    if r["lo"] is not None and r["lo"]["missing"]:
        yield "libreoffice", "LibreOffice text lines missing", "%d lines, first %r" % (
            len(r["lo"]["missing"]), clip(r["lo"]["missing"][0]))
    for rel_type, n in sorted(r.get("lost_rels", {}).items()):
        yield "note", "relationship of word/document.xml lost: " + rel_type, "%d of the original's" % n


def report(builds, results, cases, unsound):
    cases_by_id = {c["id"]: c for c in cases}
    by_build = {b: [r for r in results if r["build"] == b] for b, _ in builds}
    groups = collections.Counter(c["group"] for c in cases)
    print("cases: %d (%s)" % (len(cases), ", ".join("%s %d" % kv for kv in sorted(groups.items()))))
    for path, why in sorted(unsound.items()):
        print("  not an intact document, the original fails the checks: %s (%s)" % (os.path.basename(path), why))

    for b, _ in builds:
        print("\n== failing cases, %s" % b)
        grouped = collections.defaultdict(list)
        for r in sorted(by_build[b], key=lambda r: r["id"]):
            case = cases_by_id[r["id"]]
            lines = []
            if r["exit"] != 0 and case["group"] in INTACT_GROUPS:
                lines.append(("run", "no package for an intact document (exit %s)" % r["exit"], r["stderr"][0]))
            elif r["exit"] != 0 and case["group"] == "damaged, document intact":
                lines.append(("run", "no package, the document survived the damage (exit %s)" % r["exit"],
                              r["stderr"][0]))
            lines.extend(causes(r))
            for check, cause, detail in lines:
                grouped[(check, cause)].append(r["id"])
            for check, cause, detail in lines[:6]:
                print("%s %s [%s] %s: %s%s" % ("NOTE" if check == "note" else "FAIL", r["id"], case["group"],
                                               check, cause, " (%s)" % detail if detail else ""))
            if len(lines) > 6:
                print("     %s: and %d more" % (r["id"], len(lines) - 6))
        print("\n== failures grouped by cause, %s (cases per cause)" % b)
        for (check, cause), ids in sorted(grouped.items(), key=lambda kv: (-len(set(kv[1])), kv[0])):
            unique = sorted(set(ids))
            shown = ", ".join(unique[:8]) + (", ..." if len(unique) > 8 else "")
            print("%5d  %-8s %s\n         %s" % (len(unique), check, cause, shown))

    print("\n== summary")
    table = {b: figures(by_build[b], cases_by_id) for b, _ in builds}
    print("%-46s" % "" + "".join("%12s" % b for b, _ in builds))

    def row(title, value):
        print("%-46s" % title + "".join("%12s" % value(b) for b, _ in builds))

    row("runs", lambda b: table[b][0]["runs"])
    row("successes (exit 0)", lambda b: table[b][0]["successes"])
    row("failures (exit 1)", lambda b: table[b][0]["failures"])
    row("crashes or hangs", lambda b: table[b][0]["crashes"])
    row("broken packages reported as success", lambda b: table[b][0]["broken"])
    row("intact documents given no package", lambda b: table[b][0]["no package (intact)"])
    row("intact documents with text changed", lambda b: table[b][0]["text changed (intact)"])
    row("damaged, document intact: no package", lambda b: table[b][0]["no package (damaged)"])
    row("damaged, document intact: text changed", lambda b: table[b][0]["text changed (damaged)"])
    row("intact documents losing document relationships", lambda b: table[b][0]["lost rels"])
    row("salvaged macro projects lost", lambda b: table[b][0]["macro lost"])
    print("successes failing each check:")
    for check in CHECKS:
        row("  %-5s %s" % (check, CHECK_TITLES[check]), lambda b, c=check: table[b][1][c])
    if any(table[b][0]["lo compared"] for b, _ in builds):
        print("LibreOffice, on successes whose original it opens:")
        row("  compared", lambda b: table[b][0]["lo compared"])
        row("  opens the original, not the rebuilt", lambda b: table[b][0]["lo not opened"])
        row("  cases with original lines missing", lambda b: table[b][0]["lo cases missing lines"])
        row("  lines missing", lambda b: table[b][0]["lo lines missing"])
    print("slowest runs:")
    for b, _ in builds:
        for r in sorted(by_build[b], key=lambda r: -r["seconds"])[:3]:
            print("  %-10s %7.2f s  %s" % (b, r["seconds"], r["id"]))
    f = table[builds[0][0]][0]
    failed = (f["broken"] or f["no package (intact)"] or f["text changed (intact)"] or f["macro lost"] or
              f["crashes"])
    return 1 if failed else 0


# ---------------------------------------------------------------------------------------------
# timing
# ---------------------------------------------------------------------------------------------
def time_large(builds, work, runs):
    package = os.path.join(work, "large_48.docx")
    subprocess.run([sys.executable, os.path.join(HERE, "large_package.py"), package, "48"], check=True,
                   stdout=subprocess.DEVNULL)
    print("\n== Advanced on the 48 MB document, %d runs each, builds alternating" % runs)
    times = collections.defaultdict(list)
    for k in range(runs):
        for b, bench in builds:
            out = os.path.join(work, "time-out")
            tmp = os.path.join(work, "time-tmp")
            for d in (out, tmp):
                shutil.rmtree(d, ignore_errors=True)
                os.makedirs(d)
            started = time.monotonic()
            proc = subprocess.run([bench, "advanced", package, out], stdout=subprocess.DEVNULL,
                                  stderr=subprocess.DEVNULL, env=dict(os.environ, TMPDIR=tmp))
            seconds = time.monotonic() - started
            times[b].append(seconds)
            print("  run %d %-10s %.3f s (exit %d)" % (k + 1, b, seconds, proc.returncode))
    for b, _ in builds:
        print("%-10s median %.3f s, min %.3f s" % (b, statistics.median(times[b]), min(times[b])))
    if len(builds) == 2:
        (a, _), (o, _) = builds
        print("median %s / %s: %.2f" % (a, o, statistics.median(times[a]) / statistics.median(times[o])))


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0],
                                 formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("bench", help="dotm_bench of the build to check")
    ap.add_argument("--before", help="dotm_bench of another build, run on the same cases beside it")
    ap.add_argument("--corpus", default=os.path.join(HERE, "..", "..", "shared", "corpus"))
    ap.add_argument("--jobs", type=int, default=3)
    ap.add_argument("--libreoffice", nargs="?", const="intact", choices=("intact", "all"),
                    help="compare LibreOffice's text of originals and rebuilt packages: intact documents "
                         "and crafted cases (default), or every case")
    ap.add_argument("--time", nargs="?", type=int, const=3, metavar="RUNS",
                    help="time Advanced on the 48 MB document, RUNS runs per build (default 3)")
    ap.add_argument("--no-check", action="store_true", help="only the timing")
    ap.add_argument("--only", help="only cases whose name (package/kind) holds this text")
    ap.add_argument("--keep", help="work in this folder and keep it (packages that fail stay in out/)")
    a = ap.parse_args()
    builds = [("after" if a.before else "build", os.path.abspath(a.bench))]
    if a.before:
        builds.append(("before", os.path.abspath(a.before)))
    for _, bench in builds:
        if not os.access(bench, os.X_OK):
            sys.exit("no dotm_bench at %s" % bench)
    corpus = os.path.abspath(a.corpus)
    if not a.no_check and not os.path.isfile(os.path.join(corpus, "damage.py")):
        sys.exit("no corpus at %s" % corpus)
    work = os.path.abspath(a.keep) if a.keep else tempfile.mkdtemp(prefix="advanced-check-")
    os.makedirs(work, exist_ok=True)
    status = 0
    try:
        if not a.no_check:
            status = check_all(a, builds, corpus, work)
        if a.time:
            time_large(builds, work, a.time)
    finally:
        if not a.keep:
            shutil.rmtree(work, ignore_errors=True)
    return status


def check_all(a, builds, corpus, work):
    started = time.monotonic()
    cases, unsound = collect_cases(corpus, work, a.only)
    print("advanced check: %s" % ", ".join("%s %s" % b for b in builds))
    with concurrent.futures.ProcessPoolExecutor(max_workers=a.jobs) as pool:
        lo_lines = {}
        if a.libreoffice:
            if not shutil.which("soffice"):
                sys.exit("--libreoffice needs soffice")
            wanted = sorted({c["origin"] for c in cases
                             if a.libreoffice == "all" or c["group"] in INTACT_GROUPS})
            tasks = [(p, os.path.join(work, "lo-origin", str(k)), work) for k, p in enumerate(wanted)]
            lo_lines = dict(pool.map(lo_origin, tasks))
            for p in wanted:
                if lo_lines[p] is None:
                    print("LibreOffice does not open the original %s: not compared" % p)
        tasks = []
        for c in cases:
            lines = lo_lines.get(c["origin"]) if (a.libreoffice == "all" or c["group"] in INTACT_GROUPS) else None
            for b, bench in builds:
                tasks.append((b, bench, c, work, lines))
        results = list(pool.map(run_case, tasks))
    status = report(builds, results, cases, unsound)
    print("checked in %.0f s" % (time.monotonic() - started))
    return status


if __name__ == "__main__":
    sys.exit(main())
