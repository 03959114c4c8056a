"""Dumps the cell values that xlrd reads, for comparison with our reader.

Usage: xlrd_dump.py OUTPUT_DIR FILE...   (writes OUTPUT_DIR/<file name>.tsv for each file)
Lines: "S\tname" per sheet, "C\trow\tcol\tkind\tvalue" per non-empty cell (kind t, n, b, e;
dates as their serial numbers, formulas as their last result), or "E\tmessage" when xlrd fails.
"""
import os
import sys

import xlrd


def escape(text):
    return text.replace("\\", "\\\\").replace("\t", "\\t").replace("\n", "\\n").replace("\r", "\\r")


def dump(path):
    lines = []
    try:
        book = xlrd.open_workbook(path, formatting_info=False, on_demand=False)
    except Exception as error:  # every failure is a result to compare
        return ["E\t" + escape(repr(error))[:300]]
    for sheet in book.sheets():
        lines.append("S\t" + escape(sheet.name))
        for row in range(sheet.nrows):
            for column in range(sheet.ncols):
                cell = sheet.cell(row, column)
                kind = cell.ctype
                if kind in (xlrd.XL_CELL_EMPTY, xlrd.XL_CELL_BLANK):
                    continue
                if kind == xlrd.XL_CELL_TEXT:
                    if cell.value == "":
                        continue
                    lines.append("C\t%d\t%d\tt\t%s" % (row, column, escape(cell.value)))
                elif kind in (xlrd.XL_CELL_NUMBER, xlrd.XL_CELL_DATE):
                    lines.append("C\t%d\t%d\tn\t%r" % (row, column, float(cell.value)))
                elif kind == xlrd.XL_CELL_BOOLEAN:
                    lines.append("C\t%d\t%d\tb\t%d" % (row, column, int(cell.value)))
                elif kind == xlrd.XL_CELL_ERROR:
                    lines.append("C\t%d\t%d\te\t%d" % (row, column, int(cell.value)))
    return lines


def main():
    output = sys.argv[1]
    for path in sys.argv[2:]:
        lines = dump(path)
        with open(os.path.join(output, os.path.basename(path) + ".tsv"), "w", encoding="utf-8") as out:
            out.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
