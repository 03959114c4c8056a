"""Writes the benchmark's sheet with xlwt and prints the seconds it took.

usage: xlwt_write.py ROWS COLUMNS PATH
Prints "cells=<seconds spent in Worksheet.write> save=<seconds spent in Workbook.save>", the
interpreter's start-up and the imports not counted. The cells are those of bench_xls_write.cpp:
odd columns numbers row * 1000 + column + 0.25, even columns the text "Строка <row * 100 + column>".
"""
import sys
import time

import xlwt

rows, columns, path = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
start = time.perf_counter()
book = xlwt.Workbook(encoding="utf-8")
sheet = book.add_sheet("Sheet1")
for r in range(1, rows + 1):
    for c in range(1, columns + 1):
        if c % 2:
            sheet.write(r - 1, c - 1, r * 1000 + c + 0.25)
        else:
            sheet.write(r - 1, c - 1, "Строка %d" % (r * 100 + c))
middle = time.perf_counter()
book.save(path)
end = time.perf_counter()
print("cells=%.6f save=%.6f" % (middle - start, end - middle))
