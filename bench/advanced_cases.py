#!/usr/bin/env python3
"""Writes packages that Advanced mode has handed back broken, built from sound corpus packages.

    bench/advanced_cases.py CORPUS_DIR FOLDER

Every case keeps the document intact, so a repaired package must hold all its text:
  pandoc_like_picture       a picture paragraph whose prefixes a: and pic: are declared on the
                            document's root only, as pandoc writes them (and pandoc_picture, made by
                            pandoc itself when it is installed);
  missing_document_rels     word/_rels/document.xml.rels gone, word/_rels/vbaProject.bin.rels kept;
  plain_macros_no_document_rels
                            a macro project in a package whose main part is declared a plain
                            document's, as some writers keep one, and word/_rels/document.xml.rels gone;
  thumbnail_at_root         the thumbnail that _rels/.rels names moved to the package root;
  thumbnail_lost            the thumbnail that _rels/.rels names gone;
  content_types_half        [Content_Types].xml cut after half its bytes;
  junk_pk12_front           100 junk bytes, "PK\\1\\2" and 60 zero bytes in front of the package;
  stored_package_dd         embedded packages stored, sized only by their data descriptors;
  zip64_junk_front          a Zip64 local header claiming 2^50 bytes and 32 MiB of zeros in front;
  word_online               the main part word/document2.xml, with word/_rels/document2.xml.rels, as
                            Word Online names it (_rels/.rels and [Content_Types].xml name it), and
                            for a few origins word_online_streamed (every entry with a data
                            descriptor), word_online_no_package_rels, word_online_no_content_types
                            and word_online_no_package_items (neither);
  main_part_elsewhere       the main part main/body.xml, its relationships' targets from there.
Prints one line per case: name, origin (the sound package it was made from), file.
"""
import io
import os
import posixpath
import random
import re
import struct
import subprocess
import sys
import tempfile
import zipfile
import zlib

SIG_LFH, SIG_CDH, SIG_EOCD, SIG_DD = 0x04034B50, 0x02014B50, 0x06054B50, 0x08074B50
NESTED_PACKAGE_EXTENSIONS = (b".xlsx", b".xlsm", b".docx", b".docm", b".pptx", b".pptm")


def load_damage(corpus):
    sys.dont_write_bytecode = True  # nor in the corpus
    sys.path.insert(0, corpus)
    import damage
    return damage


def write_zip(entries, descriptor_names=frozenset()):
    """entries in order; those named in descriptor_names get flag bit 3, zero sizes in the local
    header and a signed data descriptor, stored or not."""
    out, cd = bytearray(), bytearray()
    for e in entries:
        dd = e.name in descriptor_names
        flags = (e.flags & ~0x08) | (0x08 if dd else 0)
        off = len(out)
        crc, csize, usize = (0, 0, 0) if dd else (e.crc, e.csize, e.usize)
        out += struct.pack("<IHHHHHIIIHH", SIG_LFH, e.need, flags, e.method, e.mtime, e.mdate,
                           crc, csize, usize, len(e.name), len(e.lfh_extra))
        out += e.name + e.lfh_extra + e.data
        if dd:
            out += struct.pack("<IIII", SIG_DD, e.crc, e.csize, e.usize)
        cd += struct.pack("<IHHHHHHIIIHHHHHII", SIG_CDH, e.made_by, e.need, flags, e.method, e.mtime,
                          e.mdate, e.crc, e.csize, e.usize, len(e.name), len(e.cd_extra), len(e.comment),
                          0, e.int_attr, e.ext_attr, off)
        cd += e.name + e.cd_extra + e.comment
    cd_off = len(out)
    out += cd
    out += struct.pack("<IHHHHIIH", SIG_EOCD, 0, 0, len(entries), len(entries), len(cd), cd_off, 0)
    return bytes(out)


def missing_document_rels(damage, pkg):
    if pkg.find(b"word/_rels/vbaProject.bin.rels") is None or pkg.find(b"word/_rels/document.xml.rels") is None:
        return None
    return write_zip([e for e in pkg.entries if e.name != b"word/_rels/document.xml.rels"])


def rewritten(damage, e, raw, **kw):
    """Entry e holding raw instead, deflated."""
    new = damage.clone(e, data=damage.deflate(raw), crc=zlib.crc32(raw) & 0xFFFFFFFF, method=8, **kw)
    new.csize, new.usize = len(new.data), len(raw)
    return new


def content_types_half(damage, pkg):
    ct = pkg.find(b"[Content_Types].xml")
    whole = damage.inflate(ct)
    cut = rewritten(damage, ct, whole[:len(whole) // 2])
    return write_zip([cut if e is ct else e for e in pkg.entries])


MACRO_MAIN_TYPE = re.compile(rb"application/vnd\.ms-word\.(?:document\.macroEnabled|template\.macroEnabledTemplate)"
                             rb"\.main\+xml")


def plain_macros_no_document_rels(damage, pkg):
    ct = pkg.find(b"[Content_Types].xml")
    if ct is None or pkg.find(b"word/vbaProject.bin") is None or pkg.find(b"word/_rels/document.xml.rels") is None:
        return None
    plain = MACRO_MAIN_TYPE.sub(b"application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml",
                                damage.inflate(ct))
    return write_zip([rewritten(damage, e, plain) if e is ct else e
                      for e in pkg.entries if e.name != b"word/_rels/document.xml.rels"])


THUMBNAIL_TARGET = re.compile(rb'<Relationship\b[^>]*?Type="[^"]*/metadata/thumbnail"[^>]*>')


def thumbnail(damage, pkg):
    """The entry of the thumbnail that _rels/.rels names and the relationship's Target, or None."""
    rels = pkg.find(b"_rels/.rels")
    if rels is None:
        return None
    found = THUMBNAIL_TARGET.search(damage.inflate(rels))
    target = re.search(rb'Target="([^"]+)"', found.group(0)) if found else None
    if target is None:
        return None
    entry = pkg.find(target.group(1).lstrip(b"/"))
    return (entry, target.group(1)) if entry is not None else None


def thumbnail_at_root(damage, pkg):
    found = thumbnail(damage, pkg)
    if found is None or b"/" not in found[0].name:
        return None
    entry, target = found
    name = posixpath.basename(entry.name)
    if pkg.find(name) is not None:
        return None
    rels, ct = pkg.find(b"_rels/.rels"), pkg.find(b"[Content_Types].xml")
    entries = []
    for e in pkg.entries:
        if e is entry:
            e = damage.clone(e, name=name)
        elif e is rels:
            e = rewritten(damage, e, damage.inflate(e).replace(b'Target="%s"' % target, b'Target="%s"' % name))
        elif e is ct:
            e = rewritten(damage, e, damage.inflate(e).replace(b'"/%s"' % entry.name, b'"/%s"' % name))
        entries.append(e)
    return write_zip(entries)


def thumbnail_lost(damage, pkg):
    found = thumbnail(damage, pkg)
    return None if found is None else write_zip([e for e in pkg.entries if e is not found[0]])


def junk_pk12_front(damage, pkg):
    junk = random.Random("junk_pk12_front").randbytes(100)
    return junk + b"PK\x01\x02" + bytes(60) + pkg.data


def stored_package_dd(damage, pkg):
    nested = [e for e in pkg.entries if e.name.lower().endswith(NESTED_PACKAGE_EXTENSIONS)]
    if not nested:
        return None
    entries = []
    for e in pkg.entries:
        if e in nested and e.method != 0:
            raw = damage.inflate(e)
            e = damage.clone(e, data=raw, method=0, csize=len(raw), usize=len(raw), need=10)
        entries.append(e)
    return write_zip(entries, {e.name for e in nested})


def zip64_junk_front(damage, pkg):
    name = b"word/embeddings/oleObject99.bin"
    huge = 1 << 50
    extra = struct.pack("<HHQQ", 1, 16, huge, huge)
    header = struct.pack("<IHHHHHIIIHH", SIG_LFH, 45, 0, 8, 0, 0x21, 0, 0xFFFFFFFF, 0xFFFFFFFF,
                         len(name), len(extra)) + name + extra
    # Zero bytes: inflate fails again at every restart (a stored block whose lengths disagree), where
    # random junk soon decodes to a final block by chance and ends the entry.
    return header + bytes(32 << 20) + pkg.data


RELATIONSHIP = re.compile(rb"<Relationship\b[^>]*>")
TARGET = re.compile(rb'\bTarget="([^"]*)"')
MAIN_OVERRIDE = re.compile(rb'PartName="/word/document\.xml"', re.IGNORECASE)


def retargeted(rels, change):
    """The relationship part rels with each Target that change(tag, target) gives anew (None keeps it)."""
    def one(m):
        tag = m.group(0)
        target = TARGET.search(tag)
        new = change(tag, target.group(1)) if target else None
        return tag if new is None else tag[:target.start(1)] + new + tag[target.end(1):]
    return RELATIONSHIP.sub(one, rels)


def moved_main_part(damage, pkg, main):
    """The entries of pkg with word/document.xml moved to main (bytes), its relationships beside it
    with their targets made relative to its folder, and _rels/.rels and [Content_Types].xml naming
    it; None when the package lacks one of them."""
    doc, rels, ct = (pkg.find(n) for n in (b"word/document.xml", b"_rels/.rels", b"[Content_Types].xml"))
    if doc is None or rels is None or ct is None:
        return None
    doc_rels = pkg.find(b"word/_rels/document.xml.rels")
    folder, base = posixpath.split(main)

    def rebased(tag, target):
        if folder == b"word" or target.startswith(b"/") or b'TargetMode="External"' in tag:
            return None
        return posixpath.relpath(posixpath.normpath(posixpath.join(b"word", target)), folder or b".")

    def office_document(tag, target):
        return main if b"/officeDocument\"" in tag else None

    entries = []
    for e in pkg.entries:
        if e is doc:
            e = damage.clone(e, name=main)
        elif e is doc_rels:
            e = rewritten(damage, e, retargeted(damage.inflate(e), rebased),
                          name=posixpath.join(folder, b"_rels", base + b".rels"))
        elif e is rels:
            e = rewritten(damage, e, retargeted(damage.inflate(e), office_document))
        elif e is ct:
            e = rewritten(damage, e, MAIN_OVERRIDE.sub(b'PartName="/' + main + b'"', damage.inflate(ct)))
        entries.append(e)
    return entries


def word_online(damage, pkg, streamed=False, without=()):
    entries = moved_main_part(damage, pkg, b"word/document2.xml")
    if entries is None:
        return None
    entries = [e for e in entries if e.name not in without]
    return write_zip(entries, {e.name for e in entries} if streamed else frozenset())


def main_part_elsewhere(damage, pkg):
    entries = moved_main_part(damage, pkg, b"main/body.xml")
    return None if entries is None else write_zip(entries)


WORD_ONLINE_ORIGINS = ("npoi__45690.docm", "openxmlsdk__ProductRequirementsDocument_TP10178772.dotx",
                       "npoi__bug59058.docx", "oletools__embedded-simple-2007.dotm")

# case name -> (maker, which sound origins it is made from: None = every one)
FROM_CORPUS = {
    "missing_document_rels": (missing_document_rels, None),
    "content_types_half": (content_types_half, None),
    "plain_macros_no_document_rels": (plain_macros_no_document_rels, None),
    "thumbnail_at_root": (thumbnail_at_root, None),
    "thumbnail_lost": (thumbnail_lost, None),
    "junk_pk12_front": (junk_pk12_front, None),
    "stored_package_dd": (stored_package_dd, None),
    "zip64_junk_front": (zip64_junk_front, ("npoi__45690.docm",)),
    "word_online": (word_online, None),
    "word_online_streamed": (lambda damage, pkg: word_online(damage, pkg, streamed=True), WORD_ONLINE_ORIGINS),
    "word_online_no_package_rels":
        (lambda damage, pkg: word_online(damage, pkg, without={b"_rels/.rels"}), WORD_ONLINE_ORIGINS),
    "word_online_no_content_types":
        (lambda damage, pkg: word_online(damage, pkg, without={b"[Content_Types].xml"}), WORD_ONLINE_ORIGINS),
    "word_online_no_package_items":
        (lambda damage, pkg: word_online(damage, pkg, without={b"_rels/.rels", b"[Content_Types].xml"}),
         WORD_ONLINE_ORIGINS),
    "main_part_elsewhere": (main_part_elsewhere, None),
}

W_NS = "http://schemas.openxmlformats.org/wordprocessingml/2006/main"
PANDOC_ROOT = (
    '<w:document xmlns:w="%s" '
    'xmlns:m="http://schemas.openxmlformats.org/officeDocument/2006/math" '
    'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships" '
    'xmlns:o="urn:schemas-microsoft-com:office:office" xmlns:v="urn:schemas-microsoft-com:vml" '
    'xmlns:w10="urn:schemas-microsoft-com:office:word" '
    'xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" '
    'xmlns:pic="http://schemas.openxmlformats.org/drawingml/2006/picture" '
    'xmlns:wp="http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing">' % W_NS)
PANDOC_BODY = (
    '<w:body><w:p><w:pPr><w:pStyle w:val="FirstParagraph" /></w:pPr><w:r><w:t xml:space="preserve">'
    'Text before the picture.</w:t></w:r></w:p><w:p><w:pPr><w:pStyle w:val="CaptionedFigure" /></w:pPr>'
    '<w:r><w:drawing><wp:inline distT="0" distB="0" distL="0" distR="0"><wp:extent cx="127000" '
    'cy="127000" /><wp:effectExtent b="0" l="0" r="0" t="0" /><wp:docPr descr="i" title="" id="1" '
    'name="Picture" /><a:graphic><a:graphicData uri="http://schemas.openxmlformats.org/drawingml/2006/'
    'picture"><pic:pic><pic:nvPicPr><pic:cNvPr descr="x.png" id="0" name="Picture" /><pic:cNvPicPr>'
    '<a:picLocks noChangeArrowheads="1" noChangeAspect="1" /></pic:cNvPicPr></pic:nvPicPr><pic:blipFill>'
    '<a:blip r:embed="rId20" /><a:stretch><a:fillRect /></a:stretch></pic:blipFill><pic:spPr bwMode="auto">'
    '<a:xfrm><a:off x="0" y="0" /><a:ext cx="127000" cy="127000" /></a:xfrm><a:prstGeom prst="rect">'
    '<a:avLst /></a:prstGeom><a:noFill /><a:ln w="9525"><a:noFill /><a:headEnd /><a:tailEnd /></a:ln>'
    '</pic:spPr></pic:pic></a:graphicData></a:graphic></wp:inline></w:drawing></w:r></w:p><w:p><w:pPr>'
    '<w:pStyle w:val="ImageCaption" /></w:pPr><w:r><w:t xml:space="preserve">i</w:t></w:r></w:p><w:p>'
    '<w:r><w:t xml:space="preserve">Text after the picture.</w:t></w:r></w:p><w:sectPr /></w:body>'
    '</w:document>')
PANDOC_PARTS = {
    "[Content_Types].xml":
        '<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/'
        'content-types"><Default Extension="png" ContentType="image/png" /><Default Extension="rels" '
        'ContentType="application/vnd.openxmlformats-package.relationships+xml" /><Default Extension="xml" '
        'ContentType="application/xml" /><Override PartName="/word/document.xml" ContentType="application/'
        'vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml" /><Override PartName="/word/'
        'styles.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.styles+xml" />'
        '</Types>',
    "_rels/.rels":
        '<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/'
        'package/2006/relationships"><Relationship Type="http://schemas.openxmlformats.org/officeDocument/'
        '2006/relationships/officeDocument" Id="rId1" Target="word/document.xml" /></Relationships>',
    "word/_rels/document.xml.rels":
        '<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/'
        'package/2006/relationships"><Relationship Type="http://schemas.openxmlformats.org/officeDocument/'
        '2006/relationships/styles" Id="rId1" Target="styles.xml" /><Relationship Type="http://schemas.'
        'openxmlformats.org/officeDocument/2006/relationships/image" Id="rId20" Target="media/rId20.png" />'
        '</Relationships>',
    "word/styles.xml":
        '<?xml version="1.0" encoding="UTF-8"?><w:styles xmlns:w="%s"><w:style w:type="paragraph" '
        'w:default="1" w:styleId="Normal"><w:name w:val="Normal" /></w:style></w:styles>' % W_NS,
    "word/document.xml": '<?xml version="1.0" encoding="UTF-8"?>' + PANDOC_ROOT + PANDOC_BODY,
}


def tiny_png():
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 1, 1, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(b"\x00\xff\x00\x00")) + chunk(b"IEND", b""))


def pandoc_like_picture():
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, "w", zipfile.ZIP_DEFLATED) as z:
        for name, text in PANDOC_PARTS.items():
            z.writestr(name, text)
        z.writestr("word/media/rId20.png", tiny_png())
    return buf.getvalue()


def pandoc_picture():
    """A package made by pandoc itself from Markdown with a picture, or None without pandoc."""
    with tempfile.TemporaryDirectory() as work:
        with open(os.path.join(work, "x.png"), "wb") as fh:
            fh.write(tiny_png())
        with open(os.path.join(work, "p.md"), "w") as fh:
            fh.write("Text before the picture.\n\n![i](x.png)\n\nText after the picture.\n")
        try:
            subprocess.run(["pandoc", "p.md", "-o", "p.docx"], cwd=work, check=True, timeout=120,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        except (OSError, subprocess.SubprocessError):
            return None
        with open(os.path.join(work, "p.docx"), "rb") as fh:
            return fh.read()


def write_cases(corpus, folder, origins):
    """Writes the cases made from the sound packages `origins` (paths) and the pandoc cases into
    folder; returns a list of (case name, origin path or None, file path)."""
    damage = load_damage(corpus)
    os.makedirs(folder, exist_ok=True)
    cases = []
    standalone = {"pandoc_like_picture": pandoc_like_picture(), "pandoc_picture": pandoc_picture()}
    for name, data in standalone.items():
        if data is None:
            continue
        path = os.path.join(folder, name + ".docx")
        with open(path, "wb") as fh:
            fh.write(data)
        cases.append((name, None, path))
    for origin in origins:
        base = os.path.basename(origin)
        with open(origin, "rb") as fh:
            pkg = damage.Package(fh.read())
        for name, (maker, only) in FROM_CORPUS.items():
            if only is not None and base not in only:
                continue
            data = maker(damage, pkg)
            if data is None:
                continue
            path = os.path.join(folder, base, name + os.path.splitext(base)[1])
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as fh:
                fh.write(data)
            cases.append((name, origin, path))
    return cases


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: advanced_cases.py CORPUS_DIR FOLDER")
    corpus, folder = sys.argv[1:]
    real = os.path.join(corpus, "real")
    origins = sorted(os.path.join(real, f) for f in os.listdir(real) if f.lower().endswith((".docx", ".docm",
                                                                                            ".dotx", ".dotm")))
    for name, origin, path in write_cases(corpus, folder, origins):
        print(name, os.path.basename(origin) if origin else "-", path)


if __name__ == "__main__":
    main()
