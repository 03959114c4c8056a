// The dispatch identifiers of the server's members, by name: the object model's member tables,
// the library that drives the server and the tests all take them from here, so that each is
// written once. A member reached by the same name on several kinds of object has one identifier.
#pragma once

#include <platform/types.h>

namespace sheetserver::automation::dispid {

inline constexpr DISPID Activate = 0x130;
inline constexpr DISPID ActiveCell = 0x131;
inline constexpr DISPID ActiveSheet = 0x133;
inline constexpr DISPID ActiveWindow = 0x2F7;
inline constexpr DISPID ActiveWorkbook = 0x134;
inline constexpr DISPID Add = 0xB5;
inline constexpr DISPID AddIndent = 0x427;
inline constexpr DISPID Address = 0xEC;
inline constexpr DISPID BlackAndWhite = 0x3F1;
inline constexpr DISPID Borders = 0x1B3;
inline constexpr DISPID BottomMargin = 0x3EA;
inline constexpr DISPID CenterHorizontally = 0x3ED;
inline constexpr DISPID CenterVertically = 0x3EE;
inline constexpr DISPID CircularReference = 0x42D;
inline constexpr DISPID Clear = 0x6F;
inline constexpr DISPID ClearContents = 0x71;
inline constexpr DISPID Close = 0x115;
inline constexpr DISPID Color = 0x63;
inline constexpr DISPID ColorIndex = 0x61;
inline constexpr DISPID Column = 0xF0;
inline constexpr DISPID ColumnWidth = 0xF2;
inline constexpr DISPID Count = 0x76;
inline constexpr DISPID Delete = 0x75;
inline constexpr DISPID Draft = 0x3FC;
inline constexpr DISPID DragOff = 0x58C;
inline constexpr DISPID FirstPageNumber = 0x3F0;
inline constexpr DISPID FitToPagesTall = 0x3F5;
inline constexpr DISPID FitToPagesWide = 0x3F6;
inline constexpr DISPID FooterMargin = 0x3F7;
inline constexpr DISPID Formula = 0x105;
inline constexpr DISPID FullName = 0x121;
inline constexpr DISPID HeaderMargin = 0x3F8;
inline constexpr DISPID HorizontalAlignment = 0x88;
inline constexpr DISPID HPageBreaks = 0x58A;
inline constexpr DISPID Index = 0x1E6;
inline constexpr DISPID Interior = 0x81;
inline constexpr DISPID Item = 0xAA;
inline constexpr DISPID LeftMargin = 0x3E7;
inline constexpr DISPID LineStyle = 0x77;
inline constexpr DISPID Location = 0x575;
inline constexpr DISPID MergeCells = 0xD0;
inline constexpr DISPID Name = 0x6E;
inline constexpr DISPID NumberFormat = 0xC1;
inline constexpr DISPID Open = 0x2AA;
inline constexpr DISPID Order = 0xC0;
inline constexpr DISPID Orientation = 0x86;
inline constexpr DISPID PageSetup = 0x3E6;
inline constexpr DISPID PaperSize = 0x3EF;
inline constexpr DISPID Path = 0x123;
inline constexpr DISPID PrintArea = 0x3FB;
inline constexpr DISPID PrintGridlines = 0x3EC;
inline constexpr DISPID PrintHeadings = 0x3EB;
inline constexpr DISPID PrintOut = 0x6EC;
inline constexpr DISPID PrintTitleColumns = 0x3FF;
inline constexpr DISPID PrintTitleRows = 0x400;
inline constexpr DISPID Range = 0xC5;
inline constexpr DISPID RightMargin = 0x3E8;
inline constexpr DISPID Row = 0x101;
inline constexpr DISPID RowHeight = 0x110;
inline constexpr DISPID Save = 0x11B;
inline constexpr DISPID SaveAs = 0x11C;
inline constexpr DISPID Saved = 0x12A;
inline constexpr DISPID Sheets = 0x1E5;
inline constexpr DISPID ShrinkToFit = 0xD1;
inline constexpr DISPID SpecialCells = 0x19A;
inline constexpr DISPID TopMargin = 0x3E9;
inline constexpr DISPID Type = 0x6C;
inline constexpr DISPID Value = 0x6;
inline constexpr DISPID VerticalAlignment = 0x89;
inline constexpr DISPID View = 0x4AA;
inline constexpr DISPID Visible = 0x22E;
inline constexpr DISPID VPageBreaks = 0x58B;
inline constexpr DISPID Weight = 0x78;
inline constexpr DISPID Workbooks = 0x23C;
inline constexpr DISPID Worksheets = 0x1EE;
inline constexpr DISPID WrapText = 0x114;
inline constexpr DISPID Zoom = 0x297;

} // namespace sheetserver::automation::dispid
