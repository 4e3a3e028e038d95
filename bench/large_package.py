#!/usr/bin/env python3
"""A package whose word/document.xml holds about MB megabytes of paragraphs, runs with properties
and tables, as a word processor writes them.

    bench/large_package.py OUT MB
"""
import random, sys, zipfile
out, mb = sys.argv[1], float(sys.argv[2])
rnd = random.Random(1)
words = "alpha beta gamma delta epsilon zeta eta theta iota kappa lambda caf\u00e9 na\u00efve \u2019quoted\u2019".split()
props = ['<w:b/>', '<w:i/>', '<w:rFonts w:ascii="Arial" w:hAnsi="Arial"/><w:sz w:val="24"/>',
         '<w:color w:val="C00000"/><w:u w:val="single"/>', '<w:highlight w:val="yellow"/> <w:lang w:val="en-GB"/>']
def run():
    text = " ".join(rnd.choice(words) for _ in range(rnd.randint(2, 12)))
    return ('<w:r w:rsidR="00A1"><w:rPr>%s<w:szCs w:val="24"/></w:rPr><w:t xml:space="preserve">%s </w:t></w:r>'
            % (rnd.choice(props), text))
def para():
    ppr = '<w:pPr><w:jc w:val="center"/></w:pPr>' if rnd.random() < 0.1 else ''
    if rnd.random() < 0.1:
        ppr = '<w:pPr><w:numPr><w:ilvl w:val="0"/><w:numId w:val="1"/></w:numPr></w:pPr>'
    return '<w:p w:rsidR="00A1" w:rsidRDefault="00B2">%s%s</w:p>' % (ppr, "".join(run() for _ in range(rnd.randint(1, 6))))
def table():
    rows = []
    for _ in range(rnd.randint(2, 6)):
        cells = "".join('<w:tc><w:tcPr><w:tcW w:w="2000" w:type="dxa"/></w:tcPr>%s</w:tc>' % para()
                        for _ in range(rnd.randint(2, 4)))
        rows.append('<w:tr w:rsidR="00C3">%s</w:tr>' % cells)
    return '<w:tbl><w:tblPr><w:tblW w:w="0" w:type="auto"/></w:tblPr><w:tblGrid/>%s</w:tbl>' % "".join(rows)
head = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\r\n<w:document '
        'xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"><w:body>')
parts, size = [head], len(head)
while size < mb * 1e6:
    piece = table() if rnd.random() < 0.05 else para()
    parts.append(piece)
    size += len(piece.encode())
parts.append('<w:sectPr/></w:body></w:document>')
doc = "".join(parts).encode()
ct = ('<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
      '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
      '<Default Extension="xml" ContentType="application/xml"/>'
      '<Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.'
      'wordprocessingml.document.main+xml"/></Types>')
rels = ('<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/'
        'relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/'
        'relationships/officeDocument" Target="word/document.xml"/></Relationships>')
with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr("[Content_Types].xml", ct)
    z.writestr("_rels/.rels", rels)
    z.writestr("word/document.xml", doc)
print("generated %s: document.xml %.1f MB" % (out, len(doc) / 1e6))
