// The dispatch identifiers of the server's members, by name: the object model's member tables,
// the library that drives the server and the tests all take them from here, so that each is
// written once. A member reached by the same name on several kinds of object has one identifier.
#pragma once

#include <platform/types.h>

// Each member once, as MEMBER(name, identifier): the constants and the names below are made from
// this list (a value given twice does not compile).
#define SHEETSERVER_DISPATCH_MEMBERS(MEMBER)                                                                 \
    MEMBER(Activate, 0x130)                                                                                  \
    MEMBER(ActiveCell, 0x131)                                                                                \
    MEMBER(ActiveSheet, 0x133)                                                                               \
    MEMBER(ActiveWindow, 0x2F7)                                                                              \
    MEMBER(ActiveWorkbook, 0x134)                                                                            \
    MEMBER(Add, 0xB5)                                                                                        \
    MEMBER(AddIndent, 0x427)                                                                                 \
    MEMBER(Address, 0xEC)                                                                                    \
    MEMBER(BlackAndWhite, 0x3F1)                                                                             \
    MEMBER(Borders, 0x1B3)                                                                                   \
    MEMBER(BottomMargin, 0x3EA)                                                                              \
    MEMBER(CenterHorizontally, 0x3ED)                                                                        \
    MEMBER(CenterVertically, 0x3EE)                                                                          \
    MEMBER(CircularReference, 0x42D)                                                                         \
    MEMBER(Clear, 0x6F)                                                                                      \
    MEMBER(ClearContents, 0x71)                                                                              \
    MEMBER(Close, 0x115)                                                                                     \
    MEMBER(Color, 0x63)                                                                                      \
    MEMBER(ColorIndex, 0x61)                                                                                 \
    MEMBER(Column, 0xF0)                                                                                     \
    MEMBER(ColumnWidth, 0xF2)                                                                                \
    MEMBER(Count, 0x76)                                                                                      \
    MEMBER(Delete, 0x75)                                                                                     \
    MEMBER(Draft, 0x3FC)                                                                                     \
    MEMBER(DragOff, 0x58C)                                                                                   \
    MEMBER(FirstPageNumber, 0x3F0)                                                                           \
    MEMBER(FitToPagesTall, 0x3F5)                                                                            \
    MEMBER(FitToPagesWide, 0x3F6)                                                                            \
    MEMBER(FooterMargin, 0x3F7)                                                                              \
    MEMBER(Formula, 0x105)                                                                                   \
    MEMBER(FullName, 0x121)                                                                                  \
    MEMBER(HeaderMargin, 0x3F8)                                                                              \
    MEMBER(HorizontalAlignment, 0x88)                                                                        \
    MEMBER(HPageBreaks, 0x58A)                                                                               \
    MEMBER(Index, 0x1E6)                                                                                     \
    MEMBER(Interior, 0x81)                                                                                   \
    MEMBER(Item, 0xAA)                                                                                       \
    MEMBER(LeftMargin, 0x3E7)                                                                                \
    MEMBER(LineStyle, 0x77)                                                                                  \
    MEMBER(Location, 0x575)                                                                                  \
    MEMBER(MergeCells, 0xD0)                                                                                 \
    MEMBER(Name, 0x6E)                                                                                       \
    MEMBER(NumberFormat, 0xC1)                                                                               \
    MEMBER(Open, 0x2AA)                                                                                      \
    MEMBER(Order, 0xC0)                                                                                      \
    MEMBER(Orientation, 0x86)                                                                                \
    MEMBER(PageSetup, 0x3E6)                                                                                 \
    MEMBER(PaperSize, 0x3EF)                                                                                 \
    MEMBER(Path, 0x123)                                                                                      \
    MEMBER(PrintArea, 0x3FB)                                                                                 \
    MEMBER(PrintGridlines, 0x3EC)                                                                            \
    MEMBER(PrintHeadings, 0x3EB)                                                                             \
    MEMBER(PrintOut, 0x6EC)                                                                                  \
    MEMBER(PrintTitleColumns, 0x3FF)                                                                         \
    MEMBER(PrintTitleRows, 0x400)                                                                            \
    MEMBER(Range, 0xC5)                                                                                      \
    MEMBER(RightMargin, 0x3E8)                                                                               \
    MEMBER(Row, 0x101)                                                                                       \
    MEMBER(RowHeight, 0x110)                                                                                 \
    MEMBER(Save, 0x11B)                                                                                      \
    MEMBER(SaveAs, 0x11C)                                                                                    \
    MEMBER(Saved, 0x12A)                                                                                     \
    MEMBER(Sheets, 0x1E5)                                                                                    \
    MEMBER(ShrinkToFit, 0xD1)                                                                                \
    MEMBER(SpecialCells, 0x19A)                                                                              \
    MEMBER(TopMargin, 0x3E9)                                                                                 \
    MEMBER(Type, 0x6C)                                                                                       \
    MEMBER(Value, 0x6)                                                                                       \
    MEMBER(VerticalAlignment, 0x89)                                                                          \
    MEMBER(View, 0x4AA)                                                                                      \
    MEMBER(Visible, 0x22E)                                                                                   \
    MEMBER(VPageBreaks, 0x58B)                                                                               \
    MEMBER(Weight, 0x78)                                                                                     \
    MEMBER(Workbooks, 0x23C)                                                                                 \
    MEMBER(Worksheets, 0x1EE)                                                                                \
    MEMBER(WrapText, 0x114)                                                                                  \
    MEMBER(Zoom, 0x297)

namespace sheetserver::automation::dispid {

#define SHEETSERVER_DISPID_CONSTANT(name, id) inline constexpr DISPID name = id;
SHEETSERVER_DISPATCH_MEMBERS(SHEETSERVER_DISPID_CONSTANT)
#undef SHEETSERVER_DISPID_CONSTANT

// The member's name ("Workbooks" for Workbooks), or nullptr for an identifier of none of them.
constexpr const char* name_of(DISPID id) {
    switch (id) {
#define SHEETSERVER_DISPID_NAME(name, id)                                                                    \
    case id:                                                                                                 \
        return #name;
        SHEETSERVER_DISPATCH_MEMBERS(SHEETSERVER_DISPID_NAME)
#undef SHEETSERVER_DISPID_NAME
    }
    return nullptr;
}

} // namespace sheetserver::automation::dispid
