"""Writes the workbooks the xlwt fixture test opens: make_xlwt_fixtures.py OUTPUT_DIR

values.xls   numbers, texts (Cyrillic too), booleans, a formula, dates, several sheets, a hidden one
styles.xls   fonts, alignment, wrap, borders, fills, number formats, merges, widths, heights
printing.xls page setup, margins, header and footer, centring, gridlines, headings, page breaks,
             page break preview
big.xls      ROWS x 10 numbers and texts (ROWS from the second argument), for the benchmark
"""
import datetime
import os
import sys

import xlwt


def values(path):
    book = xlwt.Workbook(encoding="utf-8")
    first = book.add_sheet("Values")
    first.write(0, 0, "text")
    first.write(0, 1, 3.25)
    first.write(0, 2, -7)
    first.write(0, 3, True)
    first.write(0, 4, xlwt.Formula("B1*2"))
    first.write(1, 0, "Привет, мир")
    first.write(1, 1, 1e-300)
    first.write(1, 2, 123456789012.5)
    date = xlwt.easyxf(num_format_str="YYYY-MM-DD")
    first.write(2, 0, datetime.date(2024, 3, 1), date)
    first.write(2, 1, datetime.datetime(1999, 12, 31, 18, 30), xlwt.easyxf(num_format_str="DD.MM.YYYY hh:mm"))
    second = book.add_sheet("Второй")
    second.write(4, 2, "on the second sheet")
    hidden = book.add_sheet("Hidden")
    hidden.write(0, 0, 1)
    hidden.visibility = 1
    book.active_sheet = 1
    second.set_selected(True)
    first.set_selected(False)
    book.save(path)


def styles(path):
    book = xlwt.Workbook(encoding="utf-8")
    sheet = book.add_sheet("Styles")
    sheet.write(0, 0, "bold red", xlwt.easyxf("font: name Times New Roman, bold on, italic on, colour red, height 280"))
    sheet.write(1, 0, "centre top wrap", xlwt.easyxf("align: horiz center, vert top, wrap on"))
    sheet.write(2, 0, "borders", xlwt.easyxf(
        "borders: left thin, right medium, top dashed, bottom thick, left_colour blue"))
    sheet.write(3, 0, "fill", xlwt.easyxf("pattern: pattern solid, fore_colour yellow"))
    sheet.write(4, 0, 1234.5, xlwt.easyxf(num_format_str="#,##0.00"))
    sheet.write(5, 0, 0.25, xlwt.easyxf(num_format_str="0%"))
    sheet.write_merge(6, 7, 0, 2, "merged")
    sheet.col(0).width = 256 * 20
    sheet.col(3).width = 256 * 5
    sheet.row(8).height_mismatch = True
    sheet.row(8).height = 600
    sheet.write(8, 0, "tall row")
    book.save(path)


def printing(path):
    book = xlwt.Workbook(encoding="utf-8")
    sheet = book.add_sheet("Print")
    for row in range(40):
        for column in range(8):
            sheet.write(row, column, row * 10 + column)
    sheet.portrait = False
    sheet.paper_size_code = 8
    sheet.print_scaling = 75
    sheet.left_margin = 0.5
    sheet.right_margin = 0.4
    sheet.top_margin = 1.25
    sheet.bottom_margin = 0.3
    sheet.header_str = b"&CPage &P of &N"
    sheet.footer_str = b"&LFooter"
    sheet.print_centered_horz = True
    sheet.print_centered_vert = False
    sheet.print_grid = True
    sheet.print_headers = True
    sheet.horz_page_breaks = [(20, 0, 255)]
    sheet.vert_page_breaks = [(4, 0, 65535)]
    sheet.page_preview = True
    book.save(path)


def big(path, rows):
    book = xlwt.Workbook(encoding="utf-8")
    sheet = book.add_sheet("Big")
    for row in range(rows):
        for column in range(10):
            if column % 2:
                sheet.write(row, column, "r%dc%d" % (row, column))
            else:
                sheet.write(row, column, row * 10 + column + 0.5)
    book.save(path)


def main():
    output = sys.argv[1]
    if len(sys.argv) > 2:
        big(os.path.join(output, "big.xls"), int(sys.argv[2]))
        return
    values(os.path.join(output, "values.xls"))
    styles(os.path.join(output, "styles.xls"))
    printing(os.path.join(output, "printing.xls"))


if __name__ == "__main__":
    main()
