"""The recovery check's fixture sets, built in code from the corpus: documents as today's writers save
them and damage that decodes on inside a table. Each set gives cases (see recovery_check.py) with
the document's paragraphs as Word shows them:
  online   every corpus package as Word Online writes it: the main part renamed word/document2.xml,
           its relationships word/_rels/document2.xml.rels, the officeDocument target of _rels/.rels
           and the Override of [Content_Types].xml renamed with it, every other byte as it was (local
           headers, extra fields, flags, descriptors, central records). Kinds: intact, no_rels
           (_rels/.rels left out), no_cd (central directory cut off), cut (half-way through
           document2.xml's deflated data), streamed (re-zipped as recovery_check's streamed set);
  boxes    paragraphs holding a text box inserted into real packages after a body paragraph half-way
           through: VML (w:pict), DrawingML (w:drawing/wp:anchor/wps:wsp), or both in one
           mc:AlternateContent as Word 2010 and later write it; the box before, after or inside the
           paragraph's own text; a box in a table cell; a box in a box; copies cut inside a box
           (the package ends inside the document's deflated data); a copy whose Choice's box is
           damaged (random bytes, no tags) and its Fallback whole;
  cells    a table inserted the same way whose middle row holds a table in its first, middle or last
           cell: floating (w:tblpPr, before the cell's first paragraph) or nested (between two
           paragraphs of the cell);
  garbage  a table cell of a real package holding bytes as a damaged stream decodes them: random
           bytes with stray <w:tbl>, </w:tc>, </w:tr> (all, or one of them alone), between two
           paragraphs of the cell or in place of the end of a paragraph's text, the rest of the
           document intact; and the package's own deflated document damaged inside its table where
           the decoder goes on past the damage and decodes stray table tags (seeds searched).
"""
import bisect
import collections
import os
import random
import re
import struct
import xml.parsers.expat
import zlib

SETS = ("online", "boxes", "cells", "garbage")
TITLES = {"online": "main part word/document2.xml: as Word Online writes it, and damaged",
          "boxes": "paragraphs holding text boxes; box paragraphs right after their paragraph",
          "cells": "tables in the first, middle and last cell of a row",
          "garbage": "bytes a damaged stream decodes, stray table tags among them, in a table cell"}
ONLINE_MAIN = b"word/document2.xml"
ONLINE_RELS = b"word/_rels/document2.xml.rels"
BOX_HOSTS = ("oletools__harmless-clean.docm", "openxmlsdk__Comment063.dotm", "openxmlsdk__Agenda_TP10169557.dotx")
GARBAGE_HOSTS = ("npoi__60329.docx", "openxmlsdk__Agenda_TP10169557.dotx", "docx2python__Weekly_Schedule.docx")
DEFLATE_SEEDS = 2     # damaged-deflate variants per garbage host
SEED_TRIES = 600

W_NS = {"http://schemas.openxmlformats.org/wordprocessingml/2006/main",
        "http://purl.oclc.org/ooxml/wordprocessingml/main"}
MC_NS = "http://schemas.openxmlformats.org/markup-compatibility/2006"
NAMESPACES = {  # what the inserted XML uses, declared on the root where the host lacks them
    b"w": b"http://schemas.openxmlformats.org/wordprocessingml/2006/main",
    b"mc": MC_NS.encode(),
    b"o": b"urn:schemas-microsoft-com:office:office",
    b"v": b"urn:schemas-microsoft-com:vml",
    b"w10": b"urn:schemas-microsoft-com:office:word",
    b"wp": b"http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing",
    b"wps": b"http://schemas.microsoft.com/office/word/2010/wordprocessingShape",
}
damage = None  # the corpus's damage.py, set by recovery_check


# ---------------------------------------------------------------------------------------------
# the paragraphs Word shows
# ---------------------------------------------------------------------------------------------
def word_paragraphs(doc):
    """[(text, start, end)] of every w:p in the order of its start tag, so that a text box's
    paragraphs follow the paragraph holding it and a nested table's paragraphs stand in their cell;
    text: its own w:t texts, raw (entities as written); start, end: byte offsets of the element.
    An mc:Fallback is left out where its mc:AlternateContent has a Choice, as Word reads the
    Choice."""
    p = xml.parsers.expat.ParserCreate(namespace_separator="}")
    p.SetParamEntityParsing(xml.parsers.expat.XML_PARAM_ENTITY_PARSING_NEVER)
    p.ExternalEntityRefHandler = lambda *a: 1
    paras, open_paras, alternates, fallbacks = [], [], [], []
    state = {"t": None, "skip": 0}

    def start(name, attrs):
        ns, _, local = name.rpartition("}")
        if ns == MC_NS:
            if local == "AlternateContent":
                alternates.append(False)
            elif local == "Choice" and alternates:
                alternates[-1] = True
            elif local == "Fallback":
                skip = bool(alternates and alternates[-1])
                fallbacks.append(skip)
                state["skip"] += skip
            return
        if ns not in W_NS or state["skip"]:
            return
        if local == "p":
            paras.append([[], p.CurrentByteIndex, None])
            open_paras.append(len(paras) - 1)
        elif local == "t":
            gt = doc.find(b">", p.CurrentByteIndex)
            state["t"] = None if doc[gt - 1:gt] == b"/" else gt + 1

    def end(name):
        ns, _, local = name.rpartition("}")
        if ns == MC_NS:
            if local == "AlternateContent" and alternates:
                alternates.pop()
            elif local == "Fallback" and fallbacks:
                state["skip"] -= fallbacks.pop()
            return
        if ns not in W_NS or state["skip"]:
            return
        if local == "p" and open_paras:
            paras[open_paras.pop()][2] = doc.find(b">", p.CurrentByteIndex) + 1
        elif local == "t":
            if state["t"] is not None and open_paras:
                paras[open_paras[-1]][0].append(doc[state["t"]:p.CurrentByteIndex])
            state["t"] = None

    p.StartElementHandler = start
    p.EndElementHandler = end
    p.Parse(doc, True)
    return [(b"".join(texts), s, e) for texts, s, e in paras]


def shown(paragraphs, end=None):
    """The texts of word_paragraphs that show more than white space, those that end by `end`
    when given."""
    return [t for t, _, e in paragraphs if t.decode("utf-8", "replace").strip() and (end is None or e <= end)]


def match_in_order(expected, haystack):
    """Searches each expected text in haystack (bytes: as a part of it; a list: as an item) after
    the previous match, a miss keeping the place: [position of the match or None]."""
    at, found = 0, []
    for text in expected:
        if isinstance(haystack, list):
            k = haystack.index(text, at) if text in haystack[at:] else -1
            step = 1
        else:
            k, step = haystack.find(text, at), len(text)
        found.append(None if k < 0 else k)
        if k >= 0:
            at = k + step
    return found


def longest_in_order(expected, haystack, most=200):
    """Indices of the most expected texts the haystack (bytes: as parts of it, without overlap; a
    list: as items) holds in order, the first `most` places of each text considered: where it does
    not hold them all in order, the texts outside are the ones out of place, however far a search
    after the previous match would be led off by a text lost in one place and found in a later."""
    if isinstance(haystack, list):
        where = collections.defaultdict(list)
        for k, item in enumerate(haystack):
            where[item].append(k)
    ends, chains = [0], [None]  # ends[k]: least end of an in-order match of k texts; chains: its last link
    for i, text in enumerate(expected):
        if isinstance(haystack, list):
            places, size = where.get(text, [])[:most], 1
        else:
            places, k, size = [], haystack.find(text), len(text)
            while k >= 0 and len(places) < most:
                places.append(k)
                k = haystack.find(text, k + 1)
        updates = {}
        for k in places:
            n = bisect.bisect_right(ends, k) - 1
            if n + 1 not in updates or k + size < updates[n + 1][0]:
                updates[n + 1] = (k + size, (i, chains[n]))
        for n, (end, link) in updates.items():
            if n == len(ends):
                ends.append(end)
                chains.append(link)
            elif end < ends[n]:
                ends[n], chains[n] = end, link
    kept, link = set(), chains[-1]
    while link is not None:
        kept.add(link[0])
        link = link[1]
    return kept


def page_findings(expected, page, document):
    """Standard's page against the paragraphs it must show once, in order (texts as on the page),
    each searched after the previous match: {'lost': texts nowhere on it, 'order': texts on it but
    not in order, 'repeated': texts on it more often than in `document`, the text of all of the
    document's paragraphs}; all empty when the page passes."""
    repeated = sorted({t for t in expected if page.count(t) > document.count(t)})
    if all(k is not None for k in match_in_order(expected, page)):
        return {"lost": [], "order": [], "repeated": repeated}
    kept = longest_in_order(expected, page)
    lost = [t for t in expected if t not in page]
    order = [t for i, t in enumerate(expected) if i not in kept and t in page]
    return {"lost": lost, "order": order, "repeated": repeated}


# ---------------------------------------------------------------------------------------------
# packages
# ---------------------------------------------------------------------------------------------
def rezip(data, rename=None, replace=None, drop=()):
    """The package written again entry by entry in its own order and form (local header with its
    extra field, flags, method, times, descriptors, central records): entries renamed, given new
    content (deflated again where they were) or left out; everything else byte for byte."""
    pkg = damage.Package(data)
    rename, replace = rename or {}, replace or {}
    out, central, count = bytearray(), bytearray(), 0
    for e in pkg.entries:
        if e.name in drop:
            continue
        if 0xFFFFFFFF in (e.csize, e.usize, e.lfh_off):
            raise ValueError("Zip64 entry %r" % e.name)
        name = rename.get(e.name, e.name)
        header = bytearray(data[e.lfh_off:e.data_off])
        local_flags, nlen = struct.unpack_from("<H", header, 6)[0], struct.unpack_from("<H", header, 26)[0]
        header[30:30 + nlen] = name
        struct.pack_into("<H", header, 26, len(name))
        payload, crc, csize, usize = e.data, e.crc, e.csize, e.usize
        if e.name in replace:
            raw = replace[e.name]
            payload = damage.deflate(raw) if e.method == 8 else raw
            crc, csize, usize = zlib.crc32(raw) & 0xFFFFFFFF, len(payload), len(raw)
            if not local_flags & 8 or struct.unpack_from("<III", header, 14) != (0, 0, 0):
                struct.pack_into("<III", header, 14, crc, csize, usize)
        offset = len(out)
        out += header + payload
        if local_flags & 8:
            signed = data[e.data_off + e.csize:e.data_off + e.csize + 4] == b"PK\x07\x08"
            out += (b"PK\x07\x08" if signed else b"") + struct.pack("<III", crc, csize, usize)
        central += struct.pack("<IHHHHHHIIIHHHHHII", damage.SIG_CDH, e.made_by, e.need, e.flags, e.method,
                               e.mtime, e.mdate, crc, csize, usize, len(name), len(e.cd_extra),
                               len(e.comment), 0, e.int_attr, e.ext_attr, offset)
        central += name + e.cd_extra + e.comment
        count += 1
    cd_offset = len(out)
    out += central
    out += struct.pack("<IHHHHIIH", damage.SIG_EOCD, 0, 0, count, count, len(central), cd_offset,
                       len(pkg.eocd_comment)) + pkg.eocd_comment
    return bytes(out)


RELATIONSHIP = re.compile(rb"<(?:\w+:)?Relationship\b[^>]*>")


def attribute(tag, name):
    m = re.search(rb"\b" + name + rb'\s*=\s*"([^"]*)"', tag) or re.search(rb"\b" + name + rb"\s*=\s*'([^']*)'", tag)
    return m.group(1) if m else None


def office_document_target(rels):
    """The part name the officeDocument relationship of a package's _rels/.rels names, or None."""
    for m in RELATIONSHIP.finditer(rels):
        kind = attribute(m.group(), b"Type") or b""
        target = attribute(m.group(), b"Target")
        mode = attribute(m.group(), b"TargetMode") or b""
        if kind.rstrip(b"/").endswith(b"/officeDocument") and target and mode.lower() != b"external":
            return target.lstrip(b"/")
    return None


def main_entry(pkg):
    """The main part's entry name as the package names it (its relationship, else the content
    types), matched case-insensitively to an entry."""
    names = {e.name.lower(): e.name for e in pkg.entries}
    rels = pkg.find(b"_rels/.rels")
    target = office_document_target(damage.inflate(rels)) if rels is not None else None
    if target is not None and target.lower() in names:
        return names[target.lower()]
    return names.get(pkg.main_part().lower(), pkg.main_part())


def rels_part(name):
    folder, _, base = name.rpartition(b"/")
    return (folder + b"/" if folder else b"") + b"_rels/" + base + b".rels"


def online_package(data):
    """The package as Word Online writes it, and its main part's original name."""
    pkg = damage.Package(data)
    main = main_entry(pkg)
    rename = {main: ONLINE_MAIN}
    names = {e.name.lower(): e.name for e in pkg.entries}
    if rels_part(main).lower() in names:
        rename[names[rels_part(main).lower()]] = ONLINE_RELS
    replace = {}
    rels = pkg.find(b"_rels/.rels")
    if rels is not None:
        xml = damage.inflate(rels)

        def retarget(m):
            tag = m.group()
            target = attribute(tag, b"Target")
            if target is None or target.lstrip(b"/").lower() != main.lower():
                return tag
            return tag.replace(b'"' + target + b'"', b'"' + target[:len(target) - len(target.lstrip(b"/"))] +
                               ONLINE_MAIN + b'"', 1)
        replace[rels.name] = RELATIONSHIP.sub(retarget, xml)
    types = names.get(b"[content_types].xml")
    if types is not None:
        xml = damage.inflate(pkg.find(types))
        replace[types] = re.sub(rb'(PartName\s*=\s*")/' + re.escape(main) + rb'"', rb"\1/" + ONLINE_MAIN + rb'"',
                                xml, flags=re.IGNORECASE)
    return rezip(data, rename=rename, replace=replace), main


def document_entry(data):
    pkg = damage.Package(data)
    return pkg, pkg.find(main_entry(pkg))


def cut_at_output(data, entry, upto):
    """The package's bytes up to the first byte of entry's deflated data after which its inflated
    output passes `upto` bytes."""
    d = zlib.decompressobj(-15)
    produced = 0
    for k in range(entry.csize):
        produced += len(d.decompress(entry.data[k:k + 1]))
        if produced > upto:
            return data[:entry.data_off + k + 1]
    raise ValueError("the document ends before byte %d" % upto)


# ---------------------------------------------------------------------------------------------
# WordprocessingML as Word writes it
# ---------------------------------------------------------------------------------------------
def body_children(doc):
    """[(local name, start, end)] of the elements directly in w:body."""
    p = xml.parsers.expat.ParserCreate(namespace_separator="}")
    p.SetParamEntityParsing(xml.parsers.expat.XML_PARAM_ENTITY_PARSING_NEVER)
    p.ExternalEntityRefHandler = lambda *a: 1
    depth, body, out = [0], [None], []

    def start(name, attrs):
        depth[0] += 1
        if name.endswith("}body") and body[0] is None:
            body[0] = depth[0]
        elif body[0] is not None and depth[0] == body[0] + 1:
            out.append([name.rpartition("}")[2], p.CurrentByteIndex, None])

    def end(name):
        if body[0] is not None and depth[0] == body[0] + 1:
            out[-1][2] = doc.find(b">", p.CurrentByteIndex) + 1
        depth[0] -= 1

    p.StartElementHandler = start
    p.EndElementHandler = end
    p.Parse(doc, True)
    return [tuple(c) for c in out]


def insertion_point(doc):
    """The end of a body paragraph half-way through that another paragraph follows."""
    kids = body_children(doc)
    spots = [kids[k][2] for k in range(len(kids) - 1) if kids[k][0] == "p" and kids[k + 1][0] == "p"]
    if not spots:
        raise ValueError("no two body paragraphs in a row")
    return spots[len(spots) // 2]


def declare_namespaces(doc, prefixes):
    """The document with the root declaring every prefix of `prefixes` it lacks."""
    start = doc.find(b"<", doc.find(b"?>") + 2 if doc.startswith(b"<?xml") else 0)
    gt = doc.find(b">", start)
    root = doc[start:gt]
    add = b"".join(b' xmlns:%s="%s"' % (p, NAMESPACES[p]) for p in prefixes
                   if not re.search(rb"\sxmlns:" + p + rb"\s*=", root))
    return doc[:gt] + add + doc[gt:]


FILLER = ("The box keeps its own paragraphs and each of them comes back once, right after the paragraph "
          "that holds the box, in the order Word shows them. Its words run on so that a cut can fall "
          "inside this paragraph: what a reader finds before the cut is whole, what lies after it is "
          "gone, and nothing of it may show up twice or out of its place on the page.")


class Writer:
    """Paragraphs, runs, text boxes and tables in the form Word gives them, with ids counted from
    one per document."""

    def __init__(self, w14, tag):
        self.w14 = w14
        self.tag = tag
        self.n = 0
        self.shapes = 0

    def _rsid(self):
        self.n += 1
        return "00%06X" % (0x5A1000 + self.n)

    def p(self, *content):
        rsid = self._rsid()
        ids = ' w14:paraId="%08X" w14:textId="77777777"' % (0x1B2C0000 + self.n) if self.w14 else ""
        return '<w:p%s w:rsidR="%s" w:rsidRDefault="%s">%s</w:p>' % (ids, rsid, rsid, "".join(content))

    @staticmethod
    def r(text, inner=""):
        if inner:
            return '<w:r><w:rPr><w:noProof/></w:rPr>%s</w:r>' % inner
        space = ' xml:space="preserve"' if text != text.strip() else ""
        return '<w:r><w:t%s>%s</w:t></w:r>' % (space, text)

    def text_p(self, text):
        return self.p(self.r(text))

    def box_texts(self, label, count=2, long_last=True):
        """Texts of a box's paragraphs: label them, the last long enough for a cut to fall in it."""
        out = []
        for k in range(count):
            text = "%s, %s paragraph of the box (%s)." % (label, ("first", "second", "third")[k], self.tag)
            if k == 1:
                text += " Q&amp;A stays as written."
            if long_last and k == count - 1:
                text += " " + FILLER
            out.append(text)
        return out

    def vml(self, content, shapetype=True):
        self.shapes += 1
        n = self.shapes
        shape_type = ('<v:shapetype id="_x0000_t202" coordsize="21600,21600" o:spt="202" '
                      'path="m,l,21600r21600,l21600,xe"><v:stroke joinstyle="miter"/>'
                      '<v:path gradientshapeok="t" o:connecttype="rect"/></v:shapetype>') if shapetype else ""
        return ('<w:pict>%s<v:shape id="Text Box %d" o:spid="_x0000_s%d" type="#_x0000_t202" '
                'style="position:absolute;margin-left:0;margin-top:14.4pt;width:220.3pt;height:110.6pt;'
                'z-index:%d;visibility:visible;mso-wrap-style:square;mso-wrap-distance-left:9pt;'
                'mso-wrap-distance-top:3.6pt;mso-wrap-distance-right:9pt;mso-wrap-distance-bottom:3.6pt;'
                'mso-position-horizontal:absolute;mso-position-horizontal-relative:text;'
                'mso-position-vertical:absolute;mso-position-vertical-relative:text;v-text-anchor:top">'
                '<v:textbox style="mso-fit-shape-to-text:t"><w:txbxContent>%s</w:txbxContent></v:textbox>'
                '<w10:wrap type="square"/></v:shape></w:pict>' %
                (shape_type, 100 + n, 1025 + n, 251659264 + n, content))

    def drawing(self, content):
        self.shapes += 1
        n = self.shapes
        return ('<w:drawing><wp:anchor distT="45720" distB="45720" distL="114300" distR="114300" '
                'simplePos="0" relativeHeight="%d" behindDoc="0" locked="0" layoutInCell="1" allowOverlap="1">'
                '<wp:simplePos x="0" y="0"/><wp:positionH relativeFrom="column"><wp:posOffset>0</wp:posOffset>'
                '</wp:positionH><wp:positionV relativeFrom="paragraph"><wp:posOffset>182880</wp:posOffset>'
                '</wp:positionV><wp:extent cx="2797810" cy="1404620"/><wp:effectExtent l="0" t="0" r="0" b="0"/>'
                '<wp:wrapSquare wrapText="bothSides"/><wp:docPr id="%d" name="Text Box %d"/><wp:cNvGraphicFramePr/>'
                '<a:graphic xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main">'
                '<a:graphicData uri="http://schemas.microsoft.com/office/word/2010/wordprocessingShape">'
                '<wps:wsp><wps:cNvSpPr txBox="1"><a:spLocks noChangeArrowheads="1"/></wps:cNvSpPr><wps:spPr '
                'bwMode="auto"><a:xfrm><a:off x="0" y="0"/><a:ext cx="2797810" cy="1404620"/></a:xfrm>'
                '<a:prstGeom prst="rect"><a:avLst/></a:prstGeom><a:solidFill><a:srgbClr val="FFFFFF"/>'
                '</a:solidFill><a:ln w="9525"><a:solidFill><a:srgbClr val="000000"/></a:solidFill>'
                '<a:miter lim="800000"/><a:headEnd/><a:tailEnd/></a:ln></wps:spPr><wps:txbx><w:txbxContent>%s'
                '</w:txbxContent></wps:txbx><wps:bodyPr rot="0" vert="horz" wrap="square" lIns="91440" '
                'tIns="45720" rIns="91440" bIns="45720" anchor="t" anchorCtr="0"><a:spAutoFit/></wps:bodyPr>'
                '</wps:wsp></a:graphicData></a:graphic></wp:anchor></w:drawing>' %
                (251659264 + n, 100 + n, 100 + n, content))

    def alternate(self, choice, fallback):
        return ('<mc:AlternateContent><mc:Choice Requires="wps">%s</mc:Choice><mc:Fallback>%s</mc:Fallback>'
                '</mc:AlternateContent>' % (choice, fallback))

    def holder(self, box_run, before, after):
        """The paragraph holding a box: its own text before and after the box's run."""
        runs = ([self.r(before)] if before else []) + [box_run] + ([self.r(after)] if after else [])
        return self.p(*runs)

    def row(self, cells):
        rsid = self._rsid()
        ids = ' w14:paraId="%08X" w14:textId="77777777"' % (0x1B2C0000 + self.n) if self.w14 else ""
        return '<w:tr w:rsidR="%s"%s w:rsidTr="%s">%s</w:tr>' % (rsid, ids, rsid, "".join(cells))

    @staticmethod
    def cell(width, *content):
        return '<w:tc><w:tcPr><w:tcW w:w="%d" w:type="dxa"/></w:tcPr>%s</w:tc>' % (width, "".join(content))

    @staticmethod
    def table(widths, rows, floating=False):
        borders = "".join('<w:%s w:val="single" w:sz="4" w:space="0" w:color="auto"/>' % side
                          for side in ("top", "left", "bottom", "right", "insideH", "insideV"))
        place = ('<w:tblpPr w:leftFromText="141" w:rightFromText="141" w:vertAnchor="text" '
                 'w:horzAnchor="margin" w:tblpY="1"/><w:tblOverlap w:val="never"/>') if floating else ""
        return ('<w:tbl><w:tblPr>%s<w:tblW w:w="0" w:type="auto"/><w:tblBorders>%s</w:tblBorders>'
                '<w:tblLook w:val="04A0" w:firstRow="1" w:lastRow="0" w:firstColumn="1" w:lastColumn="0" '
                'w:noHBand="0" w:noVBand="1"/></w:tblPr><w:tblGrid>%s</w:tblGrid>%s</w:tbl>' %
                (place, borders, "".join('<w:gridCol w:w="%d"/>' % w for w in widths), "".join(rows)))


# ---------------------------------------------------------------------------------------------
# the sets
# ---------------------------------------------------------------------------------------------
def write(folder, name, data):
    os.makedirs(folder, exist_ok=True)
    path = os.path.join(folder, name)
    with open(path, "wb") as fh:
        fh.write(data)
    return path


def fixture(set_name, host, kind, path, doc, intact_path, doc_intact, expected=None, after=None,
            text_ref=None):
    """A case of the recovery check. doc: the intact document part (its paragraphs are the lines);
    expected: the paragraphs the page must show once, in order (None: judged against what the bytes
    hold); after: index of the first line after damage; text_ref: a sound package with the same
    document for Advanced's text check."""
    paragraphs = word_paragraphs(doc)
    return {"set": set_name, "name": host, "kind": kind, "id": "%s/%s/%s" % (set_name, host, kind),
            "path": path, "set_path": intact_path, "corpus_name": host, "doc_intact": doc_intact,
            "lines": shown(paragraphs), "expected": expected, "after": after, "text_ref": text_ref,
            "text": b"".join(t for t, _, _ in paragraphs) if expected is not None else None}


def online_cases(corpus, folder, restream, wanted):
    real = os.path.join(corpus, "real")
    cases, notes = [], []
    for name in sorted(f for f in os.listdir(real) if re.search(r"\.do[ct][xm]$", f, re.IGNORECASE)):
        kinds = [k for k in ("intact", "no_rels", "no_cd", "cut", "streamed") if wanted("online", name, k)]
        if not kinds:
            continue
        with open(os.path.join(real, name), "rb") as fh:
            original = fh.read()
        try:
            data, main = online_package(original)
        except Exception as e:  # a package damage.py cannot read
            notes.append("%s not rewritten (%s)" % (name, e))
            continue
        ext = os.path.splitext(name)[1]
        here = os.path.join(folder, name)
        pkg, doc_entry = document_entry(data)
        doc = damage.inflate(doc_entry)
        intact = write(here, "intact" + ext, data)
        everything = shown(word_paragraphs(doc))
        variants = {"intact": (intact, True),
                    "no_rels": (write(here, "no_rels" + ext, rezip(data, drop={b"_rels/.rels"})), True),
                    "no_cd": (write(here, "no_cd" + ext, data[:pkg.cd_off]), True),
                    "cut": (write(here, "cut" + ext, data[:doc_entry.data_off + doc_entry.csize // 2]), False)}
        streamed = os.path.join(here, "streamed" + ext)
        restream(intact, streamed)
        variants["streamed"] = (streamed, True)
        for kind in kinds:
            path, whole = variants[kind]
            cases.append(fixture("online", name, kind, path, doc, intact, whole, everything if whole else None,
                                 text_ref=os.path.join(real, name)))
        if main != b"word/document.xml":
            notes.append("%s: main part %s renamed" % (name, main.decode("utf-8", "replace")))
    return cases, notes


def hosts(corpus, set_name, names, kinds, wanted):
    """(host, its bytes, its main part's name, the part, the file extension) of the hosts with a
    wanted kind."""
    for host in names:
        if not any(wanted(set_name, host, kind) for kind in kinds):
            continue
        with open(os.path.join(corpus, "real", host), "rb") as fh:
            data = fh.read()
        _, entry = document_entry(data)
        yield host, data, entry.name, damage.inflate(entry), os.path.splitext(host)[1]


def with_document(data, name, doc):
    return rezip(data, replace={name: doc})


def box_documents(doc, tag):
    """{kind: (document, [(cut kind, offset the cut must pass)])} of one host."""
    w = Writer(b"w14:paraId" in doc, tag)
    at = insertion_point(doc)
    out = {}

    def box(form, label, shapetype=True):
        texts = w.box_texts(label)
        paras = "".join(w.text_p(t) for t in texts)
        if form == "vml":
            return w.r("", w.vml(paras, shapetype))
        if form == "drawingml":
            return w.r("", w.drawing(paras))
        choice = w.drawing(paras)
        return w.r("", w.alternate(choice, w.vml("".join(w.text_p(t) for t in texts), shapetype)))

    for form in ("vml", "drawingml", "alternate"):
        for pos in ("before", "after", "around"):
            label = "%s box, %s" % (form, pos)
            before = "Text before the %s box (%s), " % (form, tag) if pos in ("before", "around") else ""
            after = "text after the %s box (%s)." % (form, tag) if pos in ("after", "around") else ""
            xml = (w.text_p("Paragraph before the %s fixture (%s)." % (label, tag)) +
                   w.holder(box(form, label), before, after) +
                   w.text_p("Paragraph after the %s fixture (%s)." % (label, tag)))
            out["%s-%s" % (form, pos)] = xml

    # a box in the middle cell of a row
    holder = w.holder(box("alternate", "box in a cell"), "Cell text before the box (%s), " % tag,
                      "cell text after the box (%s)." % tag)
    cells = [w.cell(3116, w.text_p("Box table, first cell (%s)." % tag)),
             w.cell(3116, holder, w.text_p("Box table, middle cell, its last paragraph (%s)." % tag)),
             w.cell(3116, w.text_p("Box table, last cell (%s)." % tag))]
    out["cell"] = (w.text_p("Paragraph before the box table (%s)." % tag) + w.table([3116] * 3, [w.row(cells)]) +
                   w.text_p("Paragraph after the box table (%s)." % tag))

    # a box in a box: the outer box's second paragraph holds the inner one, on both sides
    inner_texts = w.box_texts("inner box")
    outer_texts = w.box_texts("outer box", 3, long_last=False)

    def outer_paragraphs(inner_run):
        return (w.text_p(outer_texts[0]) +
                w.holder(inner_run, "Outer box text before the inner box (%s), " % tag,
                         "outer box text after the inner box (%s)." % tag) +
                w.text_p(outer_texts[2]))

    def inner_paragraphs():
        return "".join(w.text_p(t) for t in inner_texts)

    choice = w.drawing(outer_paragraphs(w.r("", w.alternate(w.drawing(inner_paragraphs()),
                                                            w.vml(inner_paragraphs())))))
    fallback = w.vml(outer_paragraphs(w.r("", w.vml(inner_paragraphs(), False))), False)
    out["nested"] = (w.text_p("Paragraph before the nested boxes (%s)." % tag) +
                     w.holder(w.r("", w.alternate(choice, fallback)), "Text before the outer box (%s), " % tag,
                              "text after the outer box (%s)." % tag) +
                     w.text_p("Paragraph after the nested boxes (%s)." % tag))

    documents = {}
    for kind, xml in out.items():
        documents[kind] = declare_namespaces(doc[:at] + xml.encode("utf-8") + doc[at:], list(NAMESPACES))
    return documents


def box_cuts(documents):
    """[(cut kind, source kind, offset in the source's document the cut passes)]: inside the last
    paragraph of a box, past its label."""
    def inside(doc, marker, nth=0):
        k = -1
        for _ in range(nth + 1):
            k = doc.find(marker.encode(), k + 1)
        if k < 0:
            raise ValueError("no %r" % marker)
        return k + len(marker) + 40

    fill = FILLER[:40]
    return [("cut-choice", "alternate-around", inside(documents["alternate-around"], fill, 0)),
            ("cut-fallback", "alternate-around", inside(documents["alternate-around"], fill, 1)),
            ("cut-vml", "vml-around", inside(documents["vml-around"], fill, 0)),
            ("cut-nested", "nested", inside(documents["nested"], fill, 0))]


BOX_KINDS = ["%s-%s" % (form, pos) for form in ("vml", "drawingml", "alternate")
             for pos in ("before", "after", "around")]
BOX_KINDS += ["cell", "nested", "cut-choice", "cut-fallback", "cut-vml", "cut-nested", "damaged-choice"]
CELL_KINDS = ["%s-%s" % (form, where) for form in ("floating", "nested") for where in ("first", "middle", "last")]


def box_cases(corpus, folder, wanted):
    cases = []
    for host, data, name, doc, ext in hosts(corpus, "boxes", BOX_HOSTS, BOX_KINDS, wanted):
        documents = box_documents(doc, host.split("__")[-1])
        made = {}
        for kind, xml in documents.items():
            made[kind] = write(os.path.join(folder, host), kind + ext, with_document(data, name, xml))
            if wanted("boxes", host, kind):
                cases.append(fixture("boxes", host, kind, made[kind], xml, made[kind], True,
                                     shown(word_paragraphs(xml)), text_ref=made[kind]))
        for kind, source, offset in box_cuts(documents):
            if not wanted("boxes", host, kind):
                continue
            with open(made[source], "rb") as fh:
                whole = fh.read()
            _, entry = document_entry(whole)
            cut = cut_at_output(whole, entry, offset)
            path = write(os.path.join(folder, host), kind + ext, cut)
            held = len(zlib.decompressobj(-15).decompress(cut[entry.data_off:]))
            xml = documents[source]
            if xml[offset - 80:held] not in FILLER.encode():
                raise ValueError("%s of %s: the cut at %d is not in the box's text" % (kind, host, held))
            cases.append(fixture("boxes", host, kind, path, xml, made[source], False,
                                 shown(word_paragraphs(xml), held)))
        if wanted("boxes", host, "damaged-choice"):
            # the Choice's box damaged, its Fallback whole: the same paragraphs, from the Fallback
            xml = documents["alternate-around"]
            start = xml.find(b"<w:txbxContent>", xml.find(b'<mc:Choice Requires="wps">')) + len(b"<w:txbxContent>")
            end = xml.find(b"</w:txbxContent>", start)
            rng = random.Random("%s|damaged-choice" % host)
            noise = bytes(b for b in rng.randbytes(2 * (end - start)) if b not in b"<>")[:end - start]
            path = write(os.path.join(folder, host), "damaged-choice" + ext,
                         with_document(data, name, xml[:start] + noise + xml[end:]))
            cases.append(fixture("boxes", host, "damaged-choice", path, xml, made["alternate-around"], False,
                                 shown(word_paragraphs(xml))))
    return cases


def cell_documents(doc, tag):
    w = Writer(b"w14:paraId" in doc, tag)
    at = insertion_point(doc)
    out = {}
    for form in ("floating", "nested"):
        for k, where in enumerate(("first", "middle", "last")):
            label = "%s table in the %s cell" % (form, where)
            inner = w.table([1400, 1400], [
                w.row([w.cell(1400, w.text_p("Inner table, row %d cell %d (%s, %s)." % (r, c, label, tag)))
                       for c in (1, 2)]) for r in (1, 2)], floating=form == "floating")
            rows = []
            for r in (1, 2, 3):
                cells = []
                for c in range(3):
                    if r == 2 and c == k:
                        content = ([] if form == "floating" else
                                   [w.text_p("Cell text before the inner table (%s, %s)." % (label, tag))])
                        content += [inner, w.text_p("Cell text after the inner table (%s, %s)." % (label, tag)),
                                    w.text_p("Cell closing paragraph (%s, %s)." % (label, tag))]
                    else:
                        content = [w.text_p("Outer row %d cell %d, first paragraph (%s, %s)." % (r, c + 1, label, tag))]
                        if r == 2:
                            content.append(w.text_p("Outer row 2 cell %d, second paragraph (%s, %s)." %
                                                    (c + 1, label, tag)))
                    cells.append(w.cell(3116, *content))
                rows.append(w.row(cells))
            xml = (w.text_p("Paragraph before the outer table (%s, %s)." % (label, tag)) +
                   w.table([3116] * 3, rows) + w.text_p("Paragraph after the outer table (%s, %s)." % (label, tag)))
            out["%s-%s" % (form, where)] = declare_namespaces(doc[:at] + xml.encode("utf-8") + doc[at:], [b"w"])
    return out


def cell_cases(corpus, folder, wanted):
    cases = []
    for host, data, name, doc, ext in hosts(corpus, "cells", BOX_HOSTS, CELL_KINDS, wanted):
        for kind, xml in cell_documents(doc, host.split("__")[-1]).items():
            if wanted("cells", host, kind):
                path = write(os.path.join(folder, host), kind + ext, with_document(data, name, xml))
                cases.append(fixture("cells", host, kind, path, xml, path, True, shown(word_paragraphs(xml)),
                                     text_ref=path))
    return cases


# ---------------------------------------------------------------------------------------------
# garbage in a table
# ---------------------------------------------------------------------------------------------
def table_cells(doc):
    """[(start, end, [(paragraph start, end, [(text start, end)])])] of every table cell, nested
    ones too, in the order of their start; a cell's paragraphs are its own (not those of a table
    or a text box in it)."""
    p = xml.parsers.expat.ParserCreate(namespace_separator="}")
    p.SetParamEntityParsing(xml.parsers.expat.XML_PARAM_ENTITY_PARSING_NEVER)
    p.ExternalEntityRefHandler = lambda *a: 1
    cells, open_cells, open_paras, t = [], [], [], [None]

    def start(name, attrs):
        ns, _, local = name.rpartition("}")
        if ns not in W_NS:
            return
        if local == "tc":
            cells.append([p.CurrentByteIndex, None, []])
            open_cells.append((cells[-1], len(open_paras)))
        elif local == "p":
            para = [p.CurrentByteIndex, None, []]
            if open_cells and open_cells[-1][1] == len(open_paras):
                open_cells[-1][0][2].append(para)
            open_paras.append(para)
        elif local == "t" and open_paras:
            gt = doc.find(b">", p.CurrentByteIndex)
            t[0] = None if doc[gt - 1:gt] == b"/" else gt + 1

    def end(name):
        ns, _, local = name.rpartition("}")
        if ns not in W_NS:
            return
        if local == "tc" and open_cells:
            open_cells.pop()[0][1] = doc.find(b">", p.CurrentByteIndex) + 1
        elif local == "p" and open_paras:
            open_paras.pop()[1] = doc.find(b">", p.CurrentByteIndex) + 1
        elif local == "t" and open_paras and t[0] is not None:
            open_paras[-1][2].append((t[0], p.CurrentByteIndex))
            t[0] = None

    p.StartElementHandler = start
    p.EndElementHandler = end
    p.Parse(doc, True)
    return cells


def garbage(rng, doc, before, tags):
    """Bytes as a damaged stream decodes them: random bytes, pieces of the text before (the
    window the stream copies from) when all tags are wanted, and the tags."""
    pieces = [bytes(b for b in rng.randbytes(rng.randint(12, 40)) if b not in b"<>") for _ in range(6)]
    if len(tags) > 1:
        pieces = [rng.randbytes(rng.randint(12, 40)) for _ in range(6)]
        for _ in range(4):
            k = rng.randrange(max(1, before - 40))
            pieces.append(doc[k:k + rng.randint(4, 24)])
    pieces += [t for t in tags for _ in range(rng.randint(1, 2))]
    rng.shuffle(pieces)
    return b"".join(pieces)


GARBAGE_TAGS = {"mixed": (b"<w:tbl>", b"</w:tc>", b"</w:tr>"), "tbl": (b"<w:tbl>",), "tc": (b"</w:tc>",),
                "tr": (b"</w:tr>",)}


def garbage_documents(doc, host):
    """{kind: (document, offset in doc after which the document is whole again)}."""
    cells = [c for c in table_cells(doc) if any(texts for _, _, texts in c[2])]
    if not cells:
        raise ValueError("no table cell with text")
    start, end, paras = cells[len(cells) // 2]
    out = {}
    for tags, which in GARBAGE_TAGS.items():
        rng = random.Random("%s|between|%s" % (host, tags))
        at = paras[0][1]  # after the cell's first paragraph
        out["between-" + tags] = (doc[:at] + garbage(rng, doc, at, which) + doc[at:], at)
        rng = random.Random("%s|text|%s" % (host, tags))
        para = next(p for p in paras if p[2])
        t0, t1 = para[2][0]
        middle = t0 + (t1 - t0) // 2
        out["text-" + tags] = (doc[:middle] + garbage(rng, doc, middle, which) + doc[t1:], para[1])
    return out


def deflate_damage(data, entry, doc, host, inflate_prefix):
    """[(seed, damaged package, offset of the first damaged byte in doc)] where overwriting 1 to 4
    bytes of the deflated document inside its first table leaves the decoder going on to within a
    tenth of the document's end, with more <w:tbl>, </w:tc> or </w:tr> than the document holds."""
    d = zlib.decompressobj(-15)
    produced = []
    for k in range(entry.csize):
        produced.append((produced[-1] if produced else 0) + len(d.decompress(entry.data[k:k + 1])))
    t0, t1 = doc.find(b"<w:tbl>"), doc.rfind(b"</w:tbl>")
    span = [k for k, n in enumerate(produced) if t0 + (t1 - t0) // 4 <= n <= t1 - (t1 - t0) // 4]
    found = []
    for seed in range(SEED_TRIES):
        rng = random.Random("%s|deflate|%d" % (host, seed))
        at, n = rng.choice(span), rng.randint(1, 4)
        damaged = bytearray(entry.data)
        damaged[at:at + n] = rng.randbytes(n)
        out = inflate_prefix(bytes(damaged), 0)
        if len(out) < 0.9 * len(doc) or out == doc:
            continue
        if not any(out.count(t) > doc.count(t) for t in GARBAGE_TAGS["mixed"]):
            continue
        first = next((k for k in range(min(len(out), len(doc))) if out[k] != doc[k]), min(len(out), len(doc)))
        package = bytearray(data)
        package[entry.data_off + at:entry.data_off + at + n] = damaged[at:at + n]
        found.append((seed, bytes(package), first))
        if len(found) == DEFLATE_SEEDS:
            break
    return found


def garbage_cases(corpus, folder, wanted, inflate_prefix):
    cases = []
    kinds = ["%s-%s" % (where, tags) for where in ("between", "text") for tags in GARBAGE_TAGS]
    for host, data, name, doc, ext in hosts(corpus, "garbage", GARBAGE_HOSTS,
                                            kinds + ["deflate-%d" % k for k in range(SEED_TRIES)], wanted):
        paragraphs = word_paragraphs(doc)
        intact = os.path.join(corpus, "real", host)

        def first_after(offset):
            return len(shown([q for q in paragraphs if q[1] < offset]))

        for kind, (xml, whole_from) in garbage_documents(doc, host).items():
            if wanted("garbage", host, kind):
                path = write(os.path.join(folder, host), kind + ext, with_document(data, name, xml))
                cases.append(fixture("garbage", host, kind, path, doc, intact, False, after=first_after(whole_from)))
        if any(wanted("garbage", host, "deflate-%d" % k) for k in range(SEED_TRIES)):
            _, entry = document_entry(data)
            for seed, package, first in deflate_damage(data, entry, doc, host, inflate_prefix):
                kind = "deflate-%d" % seed
                if wanted("garbage", host, kind):
                    path = write(os.path.join(folder, host), kind + ext, package)
                    cases.append(fixture("garbage", host, kind, path, doc, intact, False, after=first_after(first)))
    return cases


def make(corpus, work, restream, inflate_prefix, wanted):
    """The cases of every fixture set, and notes on what could not be made."""
    folder = os.path.join(work, "fixtures")
    cases = []
    online, notes = online_cases(corpus, os.path.join(folder, "online"), restream, wanted)
    cases += online
    cases += box_cases(corpus, os.path.join(folder, "boxes"), wanted)
    cases += cell_cases(corpus, os.path.join(folder, "cells"), wanted)
    cases += garbage_cases(corpus, os.path.join(folder, "garbage"), wanted, inflate_prefix)
    return cases, notes


# ---------------------------------------------------------------------------------------------
# LibreOffice's reading
# ---------------------------------------------------------------------------------------------
ODF_TEXT = "urn:oasis:names:tc:opendocument:xmlns:text:1.0"
ODF_OFFICE = "urn:oasis:names:tc:opendocument:xmlns:office:1.0"
ODF_SKIPPED = ("annotation", "binary-data")  # comments; pictures' bytes
ODF_TEXT_SKIPPED = ("note", "drop-down")  # notes; the list item LibreOffice shows for a list control


def odf_lines(path):
    """The paragraphs (text:p, text:h) of the body of a flat OpenDocument text, each its own text
    with white space collapsed, text boxes' paragraphs included (LibreOffice's plain text leaves
    them out), comments, notes, list controls' items and pictures' bytes left out; None when there
    is no such file."""
    if path is None or not os.path.isfile(path):
        return None
    p = xml.parsers.expat.ParserCreate(namespace_separator="}")
    lines, open_paras, state, inside = [], [], {"body": 0, "skip": 0}, []

    def start(name, attrs):
        ns, _, local = name.rpartition("}")
        inside.append(ns)
        if ns == ODF_OFFICE and local == "body":
            state["body"] += 1
        elif ns == ODF_OFFICE and local in ODF_SKIPPED or ns == ODF_TEXT and local in ODF_TEXT_SKIPPED:
            state["skip"] += 1
        elif state["body"] and not state["skip"] and ns == ODF_TEXT:
            if local in ("p", "h"):
                lines.append([])
                open_paras.append(len(lines) - 1)
            elif open_paras and local == "s":
                lines[open_paras[-1]].append(" " * int(attrs.get(ODF_TEXT + "}c", "1")))
            elif open_paras and local in ("tab", "line-break"):
                lines[open_paras[-1]].append(" ")

    def end(name):
        ns, _, local = name.rpartition("}")
        inside.pop()
        if ns == ODF_OFFICE and local == "body":
            state["body"] -= 1
        elif ns == ODF_OFFICE and local in ODF_SKIPPED or ns == ODF_TEXT and local in ODF_TEXT_SKIPPED:
            state["skip"] -= 1
        elif state["body"] and not state["skip"] and ns == ODF_TEXT and local in ("p", "h") and open_paras:
            open_paras.pop()

    def text(data):  # not the layout's white space between the parts of a shape
        if open_paras and not state["skip"] and (inside[-1] == ODF_TEXT or data.strip()):
            lines[open_paras[-1]].append(data)

    p.StartElementHandler = start
    p.EndElementHandler = end
    p.CharacterDataHandler = text
    with open(path, "rb") as fh:
        p.ParseFile(fh)
    return [l for l in (" ".join("".join(parts).split()) for parts in lines) if l]
