"""Prints facts of an .xlsx file (as LibreOffice writes it), one "key=value" line each.

usage: xlsx_facts.py FILE.xlsx
Keys (sheets 0-based, cells in A1 form):
  sheet.S.name, S.<element>.<attribute> for pageSetup, pageMargins, printOptions, pageSetUpPr,
  sheetView, selection; S.header, S.footer, S.merge (refs joined by spaces), S.rowbreaks,
  S.colbreaks, S.col.<min>.<attribute>, S.row.<r>.<attribute>, S.cell.<ref> (value),
  S.style.<ref>.<alignment attribute>, S.style.<ref>.border.<side>, S.style.<ref>.fill,
  name.<name>.<localSheetId>
"""
import re
import sys
import zipfile
import xml.etree.ElementTree as ET

NS = {"m": "http://schemas.openxmlformats.org/spreadsheetml/2006/main",
      "r": "http://schemas.openxmlformats.org/officeDocument/2006/relationships"}
M = "{%s}" % NS["m"]
out = []
put = lambda key, value: out.append("%s=%s" % (key, value))

z = zipfile.ZipFile(sys.argv[1])
book = ET.fromstring(z.read("xl/workbook.xml"))
rels = ET.fromstring(z.read("xl/_rels/workbook.xml.rels"))
targets = {r.get("Id"): r.get("Target") for r in rels}
strings = []
if "xl/sharedStrings.xml" in z.namelist():
    for si in ET.fromstring(z.read("xl/sharedStrings.xml")).findall("m:si", NS):
        strings.append("".join(t.text or "" for t in si.iter(M + "t")))
styles = ET.fromstring(z.read("xl/styles.xml"))
xfs = styles.find("m:cellXfs", NS).findall("m:xf", NS)
borders = styles.find("m:borders", NS).findall("m:border", NS)
fills = styles.find("m:fills", NS).findall("m:fill", NS)

for d in book.iter(M + "definedName"):
    put("name.%s.%s" % (d.get("name"), d.get("localSheetId")), d.text)

for s, sheet in enumerate(book.find("m:sheets", NS)):
    put("sheet.%d.name" % s, sheet.get("name"))
    target = targets[sheet.get("{%s}id" % NS["r"])]
    root = ET.fromstring(z.read("xl/" + target.lstrip("/").replace("xl/", "")))
    for tag in ("pageSetup", "pageMargins", "printOptions", "pageSetUpPr", "sheetView", "selection"):
        for element in root.iter(M + tag):
            for attribute, value in element.attrib.items():
                put("%d.%s.%s" % (s, tag, attribute), value)
    for tag, key in (("oddHeader", "header"), ("oddFooter", "footer")):
        for element in root.iter(M + tag):
            put("%d.%s" % (s, key), element.text or "")
    put("%d.merge" % s, " ".join(m.get("ref") for m in root.iter(M + "mergeCell")))
    for tag, key in (("rowBreaks", "rowbreaks"), ("colBreaks", "colbreaks")):
        for element in root.iter(M + tag):
            put("%d.%s" % (s, key), " ".join(b.get("id") for b in element.findall("m:brk", NS)))
    for col in root.iter(M + "col"):
        for attribute, value in col.attrib.items():
            put("%d.col.%s.%s" % (s, col.get("min"), attribute), value)
    for row in root.iter(M + "row"):
        for attribute, value in row.attrib.items():
            put("%d.row.%s.%s" % (s, row.get("r"), attribute), value)
        for c in row.findall("m:c", NS):
            ref = c.get("r")
            v = c.find("m:v", NS)
            if v is not None:
                value = strings[int(v.text)] if c.get("t") == "s" else v.text
                put("%d.cell.%s" % (s, ref), value)
            f = c.find("m:f", NS)
            if f is not None:
                put("%d.formula.%s" % (s, ref), f.text)
            xf = xfs[int(c.get("s", "0"))]
            alignment = xf.find("m:alignment", NS)
            if alignment is not None:
                for attribute, value in alignment.attrib.items():
                    put("%d.style.%s.%s" % (s, ref, attribute), value)
            border = borders[int(xf.get("borderId", "0"))]
            for side in ("left", "right", "top", "bottom"):
                element = border.find("m:" + side, NS)
                if element is not None and element.get("style"):
                    put("%d.style.%s.border.%s" % (s, ref, side), element.get("style"))
            pattern = fills[int(xf.get("fillId", "0"))].find("m:patternFill", NS)
            if pattern is not None and pattern.get("patternType"):
                put("%d.style.%s.fill" % (s, ref), pattern.get("patternType"))
sys.stdout.write("\n".join(out) + "\n")
