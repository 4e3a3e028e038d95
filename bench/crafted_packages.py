#!/usr/bin/env python3
"""Writes small hostile packages whose word/document.xml is large or repetitive.

    bench/crafted_packages.py FOLDER

Each package holds [Content_Types].xml, _rels/.rels and word/document.xml; the document is written
in pieces, so this script never holds it whole. Prints one line per package: name, package bytes,
document.xml bytes.
"""
import os
import sys
import zipfile

HEAD = (b'<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\r\n<w:document '
        b'xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"><w:body>')
TAIL = b'<w:sectPr/></w:body></w:document>'
CONTENT_TYPES = (
    b'<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/'
    b'content-types"><Default Extension="rels" ContentType="application/vnd.openxmlformats-package.'
    b'relationships+xml"/><Default Extension="xml" ContentType="application/xml"/><Override PartName='
    b'"/word/document.xml" ContentType="application/vnd.ms-word.template.macroEnabledTemplate.main+xml"/>'
    b'</Types>')
RELS = (
    b'<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/'
    b'2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/'
    b'2006/relationships/officeDocument" Target="word/document.xml"/></Relationships>')

RUN = b'<w:r><w:t>a</w:t></w:r>'
FONT_NAME = b'F' * (1 << 20)


def repeated(piece, count):
    """count copies of piece, in pieces of about 1 MB."""
    per = max(1, (1 << 20) // len(piece))
    while count > 0:
        n = min(per, count)
        yield piece * n
        count -= n


def font_runs(runs):
    yield b'<w:p w:rsidR="00A1"><w:r><w:rPr><w:rFonts w:ascii="' + FONT_NAME + b'"/></w:rPr><w:t>a</w:t></w:r>'
    yield from repeated(RUN, runs - 1)
    yield b'</w:p>'


# name -> the pieces of the body
PACKAGES = {
    "para_ends_40m": lambda: repeated(b'</w:p>', 40_000_000),
    "tiny_runs_5m": lambda: [b'<w:p w:rsidR="00A1">', *repeated(RUN, 5_000_000), b'</w:p>'],
    "font_1mb_1000_runs": lambda: font_runs(1000),
    "font_1mb_3000_runs": lambda: font_runs(3000),
    "para_starts_12m": lambda: repeated(b'<w:p>', 12_000_000),
    # Text boxes in text boxes, each in both forms' markup-compatibility block, 200,000 deep.
    "boxes_nested_200k": lambda: [
        *repeated(b'<w:p><w:r><w:t>a</w:t></w:r><w:r><mc:AlternateContent><mc:Choice Requires="wps">'
                  b'<w:txbxContent>', 200_000),
        *repeated(b'</w:txbxContent></mc:Choice><mc:Fallback/></mc:AlternateContent></w:r></w:p>', 200_000)],
    # Tables in cells, 200,000 deep, each cell with a paragraph before its table.
    "tables_in_cells_200k": lambda: [
        *repeated(b'<w:tbl><w:tr><w:tc><w:p><w:r><w:t>a</w:t></w:r></w:p>', 200_000),
        *repeated(b'</w:tc></w:tr></w:tbl>', 200_000)],
}


def write_package(path, body):
    size = 0
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("[Content_Types].xml", CONTENT_TYPES)
        z.writestr("_rels/.rels", RELS)
        with z.open("word/document.xml", "w", force_zip64=True) as f:
            for piece in (HEAD, *body, TAIL):
                f.write(piece)
                size += len(piece)
    return size


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: crafted_packages.py FOLDER")
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    for name, body in PACKAGES.items():
        path = os.path.join(folder, name + ".dotm")
        size = write_package(path, body())
        print(name, os.path.getsize(path), size)


if __name__ == "__main__":
    main()
