"""Prints what xlrd reads from an .xls file, one "key=value" line per fact, for the tests to compare.

usage: xlrd_dump.py FILE [values]
With "values" only sheet names and cell values are printed (for large files).
Keys (sheets, rows and columns 0-based):
  sheets, datemode, sheet.S.name, sheet.S.visibility, sheet.S.nrows, sheet.S.ncols,
  sheet.S.preview, sheet.S.selected, sheet.S.hbreaks, sheet.S.vbreaks, sheet.S.merged,
  cell.S.R.C = kind:value, style.S.R.C.<attribute>, colwidth.S.C, colhidden.S.C, rowheight.S.R,
  rowcustom.S.R, rowhidden.S.R, colfill.S.C and rowfill.S.R (the fill of a column's or row's
  style), runs.S.R.C (rich-text runs as first character:font), name.<name>.<sheet> = the areas, palette.I = r,g,b, warnings
"""
import io
import sys

import xlrd

path = sys.argv[1]
values_only = len(sys.argv) > 2 and sys.argv[2] == "values"
log = io.StringIO()
book = xlrd.open_workbook(path, formatting_info=not values_only, logfile=log, ragged_rows=True)
out = []
put = lambda key, value: out.append("%s=%s" % (key, value))

kinds = {xlrd.XL_CELL_EMPTY: "empty", xlrd.XL_CELL_TEXT: "text", xlrd.XL_CELL_NUMBER: "number",
         xlrd.XL_CELL_DATE: "date", xlrd.XL_CELL_BOOLEAN: "bool", xlrd.XL_CELL_ERROR: "error",
         xlrd.XL_CELL_BLANK: "blank"}


def value_text(cell):
    if cell.ctype in (xlrd.XL_CELL_NUMBER, xlrd.XL_CELL_DATE):
        return repr(float(cell.value))
    if cell.ctype == xlrd.XL_CELL_ERROR:
        return xlrd.error_text_from_code.get(cell.value, "?")
    if cell.ctype == xlrd.XL_CELL_BOOLEAN:
        return str(int(cell.value))
    return str(cell.value).replace("\n", "\\n")


put("sheets", book.nsheets)
put("datemode", book.datemode)
for s in range(book.nsheets):
    sheet = book.sheet_by_index(s)
    put("sheet.%d.name" % s, sheet.name)
    put("sheet.%d.nrows" % s, sheet.nrows)
    put("sheet.%d.ncols" % s, sheet.ncols)
    for r in range(sheet.nrows):
        for c in range(sheet.row_len(r)):
            cell = sheet.cell(r, c)
            if cell.ctype == xlrd.XL_CELL_EMPTY:
                continue
            put("cell.%d.%d.%d" % (s, r, c), "%s:%s" % (kinds[cell.ctype], value_text(cell)))
    if values_only:
        continue
    put("sheet.%d.visibility" % s, sheet.visibility)
    put("sheet.%d.preview" % s, sheet.show_in_page_break_preview)
    put("sheet.%d.selected" % s, sheet.sheet_selected)
    put("sheet.%d.gridlines" % s, sheet.show_grid_lines)
    put("sheet.%d.headings" % s, sheet.show_sheet_headers)
    put("sheet.%d.hbreaks" % s, " ".join(str(b[0]) for b in sheet.horizontal_page_breaks))
    put("sheet.%d.vbreaks" % s, " ".join(str(b[0]) for b in sheet.vertical_page_breaks))
    put("sheet.%d.merged" % s, " ".join("%d,%d,%d,%d" % m for m in sorted(sheet.merged_cells)))
    put("sheet.%d.defcolwidth" % s, sheet.defcolwidth)
    put("sheet.%d.standardwidth" % s, sheet.standardwidth)
    def fill_of(xf_index):
        g = book.xf_list[xf_index].background
        return "%d/%d/%d" % (g.fill_pattern, g.pattern_colour_index, g.background_colour_index)
    for c, info in sorted(sheet.colinfo_map.items()):
        put("colwidth.%d.%d" % (s, c), info.width)
        put("colhidden.%d.%d" % (s, c), info.hidden)
        put("colfill.%d.%d" % (s, c), fill_of(info.xf_index))
    for r, info in sorted(sheet.rowinfo_map.items()):
        put("rowheight.%d.%d" % (s, r), info.height)
        put("rowcustom.%d.%d" % (s, r), info.height_mismatch)
        put("rowhidden.%d.%d" % (s, r), info.hidden)
        if info.has_default_xf_index:
            put("rowfill.%d.%d" % (s, r), fill_of(info.xf_index))
    for (r, c), runs in sorted(sheet.rich_text_runlist_map.items()):
        put("runs.%d.%d.%d" % (s, r, c), " ".join("%d:%d" % run for run in runs))
    for r in range(sheet.nrows):
        for c in range(sheet.row_len(r)):
            xf = book.xf_list[sheet.cell_xf_index(r, c)]
            if xf.is_style:
                put("style.%d.%d.%d.is_style" % (s, r, c), 1)
            font = book.font_list[xf.font_index]
            key = "style.%d.%d.%d." % (s, r, c)
            b, a, g = xf.border, xf.alignment, xf.background
            for side in ("left", "right", "top", "bottom"):
                put(key + side, "%d/%d" % (getattr(b, side + "_line_style"), getattr(b, side + "_colour_index")))
            put(key + "diagonal", "%d/%d/%d/%d" % (b.diag_down, b.diag_up, b.diag_line_style, b.diag_colour_index))
            put(key + "fill", "%d/%d/%d" % (g.fill_pattern, g.pattern_colour_index, g.background_colour_index))
            put(key + "horizontal", a.hor_align)
            put(key + "vertical", a.vert_align)
            put(key + "wrap", a.text_wrapped)
            put(key + "rotation", a.rotation)
            put(key + "indent", a.indent_level)
            put(key + "shrink", a.shrink_to_fit)
            put(key + "locked", xf.protection.cell_locked)
            put(key + "format", book.format_map[xf.format_key].format_str)
            put(key + "font", "%s/%d/%d/%d/%d" % (font.name, font.height, font.bold, font.italic, font.colour_index))
for n in book.name_obj_list:
    areas = []
    if n.result is not None and n.result.kind == xlrd.oREF:
        for ref in n.result.value:
            areas.append("%d:%d,%d,%d,%d" % (ref.shtxlo, ref.rowxlo, ref.rowxhi, ref.colxlo, ref.colxhi))
    put("name.%s.%d" % (n.name, n.scope), " ".join(areas) if areas else "unevaluated")
if not values_only and book.colour_map:
    for i in range(8, 64):
        rgb = book.colour_map.get(i)
        if rgb:
            put("palette.%d" % i, "%d,%d,%d" % rgb)
put("warnings", log.getvalue().strip().replace("\n", " | "))
sys.stdout.write("\n".join(out) + "\n")
