#!/usr/bin/env bash
# Times the Standard pipeline (dotm_bench standard: salvage, document reader, output.html) against
# pandoc's docx-to-HTML conversion of the same intact package, with the peak memory of each.
# Usage: bench/compare_standard.sh [BUILD_DIR] [PACKAGE]
#   Without PACKAGE a package with a generated document.xml of about $MB megabytes (default 40) of
#   paragraphs, runs with properties and tables is made first.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
package="${2:-}"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

if [[ -z "$package" ]]; then
    package="$work/large.docx"
    python3 - "$package" "${MB:-40}" <<'PY'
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
PY
fi

bench="$build/bench/dotm_bench"
[[ -x "$bench" ]] || { echo "build $bench first (cmake --build $build --target dotm_bench)"; exit 2; }
if [[ ! -x /usr/bin/time ]]; then
    apt-get install -y --no-install-recommends time >/dev/null
fi
mkdir -p "$work/out"

seconds() { python3 -c 'import sys; print("%.3f" % (float(sys.argv[2]) - float(sys.argv[1])))' "$@"; }

echo "== dotm_bench standard"
start=$(date +%s.%N)
/usr/bin/time -f "peak memory %M KB" "$bench" standard "$package" "$work/out" 2>"$work/ours.txt" ||
    { cat "$work/ours.txt"; exit 1; }
end=$(date +%s.%N)
cat "$work/ours.txt"
ours=$(seconds "$start" "$end")
echo "wall $ours s, output.html $(stat -c %s "$work/out/output.html") bytes"

if command -v pandoc >/dev/null; then
    echo "== pandoc -f docx -t html"
    start=$(date +%s.%N)
    /usr/bin/time -f "peak memory %M KB" pandoc -f docx -t html -o "$work/pandoc.html" "$package" 2>"$work/pandoc.txt"
    end=$(date +%s.%N)
    cat "$work/pandoc.txt"
    theirs=$(seconds "$start" "$end")
    echo "wall $theirs s"
    python3 -c 'import sys; print("ratio pandoc / ours: %.1fx" % (float(sys.argv[1]) / max(float(sys.argv[2]), 1e-9)))' \
        "$theirs" "$ours"
fi
