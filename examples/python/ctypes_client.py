#!/usr/bin/env python3
"""Drives Cellbridge from Python through ctypes: starts the spreadsheet server, builds a small
formatted table, saves it, opens it again, reads it back and, when a printer is named, prints it.

    ctypes_client.py OUTPUT.xls [PRINTER]

The library is looked for as libCellbridge.so in the folder named by the environment variable
CELLBRIDGE_LIBRARY_FOLDER, else wherever the dynamic linker finds it; the automation runtime
(liboleauto.so, whose SysFreeString frees the texts GetCell returns) beside it.

Texts cross as bytes in the process's ANSI code page (UTF-8 under a UTF-8 or the C locale).
A call that the server refuses raises a C++ exception, which ctypes cannot catch: the process
then ends with the server's description on standard error.
"""
import ctypes
import os
import sys

I32 = ctypes.c_int32
BOOL = ctypes.c_bool  # one byte, as the library's boolean results
TEXT = ctypes.c_char_p

# name: (result, argument types)
SIGNATURES = {
    "RunExcel": (I32, []),
    "CloseExcel": (BOOL, []),
    "Show": (BOOL, [I32]),
    "NewBook": (I32, []),
    "OpenBook": (I32, [TEXT]),
    "SheetSelect": (I32, [I32]),
    "Save": (BOOL, []),
    "SaveAs": (BOOL, [TEXT]),
    "Close": (BOOL, []),
    "SetMinMax": (None, [TEXT]),
    "SetMinMaxInt": (None, [I32, I32]),
    "GetMinMax": (TEXT, []),
    "GetCell": (ctypes.c_void_p, [I32, I32]),  # pointer-sized
    "PutCell": (None, [I32, I32, TEXT]),
    "Commit": (I32, []),
    "SetCellsBorder": (I32, [TEXT] + [I32] * 9),
    "SetColor": (I32, [TEXT, I32]),
    "SetColorIndex": (BOOL, [TEXT, I32]),
    "SetColWidth": (BOOL, [TEXT, I32]),
    "SetRowHeight": (BOOL, [TEXT, I32]),
    "SetParams": (BOOL, [TEXT] + [I32] * 7),
    "Print": (BOOL, [TEXT]),
    "SetView": (BOOL, [I32]),
    "SetPageOrient": (BOOL, [I32]),
    "DragVPageBreak": (BOOL, [I32, I32]),
}

CENTRE = -4108
CONTINUOUS = 1
THIN = 2
LANDSCAPE = 2


def load():
    folder = os.environ.get("CELLBRIDGE_LIBRARY_FOLDER", "")
    runtime = ctypes.CDLL(os.path.join(folder, "liboleauto.so") if folder else "liboleauto.so")
    library = ctypes.CDLL(os.path.join(folder, "libCellbridge.so") if folder else "libCellbridge.so")
    for name, (result, arguments) in SIGNATURES.items():
        function = getattr(library, name)
        function.restype = result
        function.argtypes = arguments
    runtime.SysFreeString.restype = None
    runtime.SysFreeString.argtypes = [ctypes.c_void_p]
    return library, runtime


def take_text(runtime, pointer):
    """The text of an automation string that GetCell returned, which is then freed."""
    if not pointer:
        return None
    length = ctypes.c_uint32.from_address(pointer - 4).value  # bytes, before the characters
    text = ctypes.string_at(pointer, length).decode("utf-16-le")
    runtime.SysFreeString(pointer)
    return text


def main(argv):
    if len(argv) not in (2, 3):
        print(f"usage: {argv[0]} OUTPUT.xls [PRINTER]", file=sys.stderr)
        return 2
    output = argv[1].encode()
    printer = argv[2].encode() if len(argv) == 3 else None
    cb, runtime = load()

    if cb.RunExcel() != 0:  # the library has shown "Couldn't start Excel."
        return 1
    if cb.NewBook() != 1:
        print("the server made no workbook", file=sys.stderr)
        return 1
    table = [["Город", "Жители"], ["Москва", "13010112"], ["Казань", "1308660"]]
    for row, values in enumerate(table, start=1):
        for column, value in enumerate(values, start=1):
            cb.PutCell(row, column, value.encode())
    if cb.Commit() != 1:
        print("the server refused the cells", file=sys.stderr)
        return 1
    cb.SetCellsBorder(b"A1:B3", 1, 1, 1, 1, 1, 1, CONTINUOUS, THIN, 1)
    cb.SetColorIndex(b"A1:B1", 6)  # yellow in the standard palette
    cb.SetParams(b"A1:B1", CENTRE, CENTRE, 0, 0, 0, 0, 0)
    cb.SetColWidth(b"A", 16)
    cb.SetPageOrient(LANDSCAPE)
    cb.SaveAs(output)
    cb.Close()
    print(f"saved {argv[1]}")

    if cb.OpenBook(output) != 1:
        print(f"the server could not open {argv[1]} again", file=sys.stderr)
        return 1
    print(f"opened {argv[1]}: {cb.GetMinMax().decode()}")
    # Only text cells give a string: the numbers came back as numbers.
    for row in range(1, 4):
        print(take_text(runtime, cb.GetCell(row, 1)))
    if printer is not None:
        cb.Print(printer)
        print(f"printed on {argv[2]}")
    cb.Close()
    cb.CloseExcel()
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
