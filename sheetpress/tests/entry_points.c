/* A stand-in for the Cellbridge library with the 25 exports, for the binding's tests. Built
   several times; LACKS_<name> leaves that export out. */
#include <stdbool.h>
#include <stdint.h>
#include <string.h>

#define EXPORT __attribute__((visibility("default")))

#ifndef LACKS_SetColor
EXPORT int32_t SetColor(const char* range, int32_t colour) {
    return 1;
}
#endif
#ifndef LACKS_SetCellsBorder
EXPORT int32_t SetCellsBorder(const char* range, int32_t a, int32_t b, int32_t c, int32_t d, int32_t e,
                              int32_t f, int32_t style, int32_t weight, int32_t colour) {
    return 1;
}
#endif
#ifndef LACKS_RunExcel
EXPORT int32_t RunExcel(void) {
    return 0;
}
#endif
#ifndef LACKS_NewBook
EXPORT int32_t NewBook(void) {
    return 1;
}
#endif
#ifndef LACKS_OpenBook
/* Answers the length of the path, so that a test sees its argument arrive. */
EXPORT int32_t OpenBook(const char* fileName) {
    return (int32_t)strlen(fileName);
}
#endif
#ifndef LACKS_SheetSelect
EXPORT int32_t SheetSelect(int32_t index) {
    return 1;
}
#endif
#ifndef LACKS_Commit
EXPORT int32_t Commit(void) {
    return 1;
}
#endif
#ifndef LACKS_SetMinMaxInt
EXPORT void SetMinMaxInt(int32_t rows, int32_t columns) {}
#endif
#ifndef LACKS_GetMinMax
EXPORT const char* GetMinMax(void) {
    return "A1:B2";
}
#endif
#ifndef LACKS_SetMinMax
EXPORT void SetMinMax(const char* range) {}
#endif
#ifndef LACKS_GetCell
EXPORT intptr_t GetCell(int32_t row, int32_t column) {
    return 0;
}
#endif
#ifndef LACKS_PutCell
EXPORT void PutCell(int32_t row, int32_t column, const char* value) {}
#endif
#ifndef LACKS_Save
EXPORT bool Save(void) {
    return true;
}
#endif
#ifndef LACKS_SaveAs
EXPORT bool SaveAs(const char* fileName) {
    return true;
}
#endif
#ifndef LACKS_Close
EXPORT bool Close(void) {
    return true;
}
#endif
#ifndef LACKS_CloseExcel
EXPORT bool CloseExcel(void) {
    return true;
}
#endif
#ifndef LACKS_SetParams
EXPORT bool SetParams(const char* range, int32_t h, int32_t v, int32_t wrap, int32_t orientation,
                      int32_t indent, int32_t shrink, int32_t merge) {
    return true;
}
#endif
#ifndef LACKS_SetColWidth
EXPORT bool SetColWidth(const char* column, int32_t width) {
    return true;
}
#endif
#ifndef LACKS_SetRowHeight
EXPORT bool SetRowHeight(const char* row, int32_t height) {
    return true;
}
#endif
#ifndef LACKS_DragVPageBreak
/* True only for the arguments the window passes. */
EXPORT bool DragVPageBreak(int32_t direction, int32_t region) {
    return direction == -4161 && region == 1;
}
#endif
#ifndef LACKS_SetView
EXPORT bool SetView(int32_t view) {
    return view == 2;
}
#endif
#ifndef LACKS_SetPageOrient
EXPORT bool SetPageOrient(int32_t orientation) {
    return true;
}
#endif
#ifndef LACKS_SetColorIndex
EXPORT bool SetColorIndex(const char* range, int32_t index) {
    return true;
}
#endif
#ifndef LACKS_Show
EXPORT bool Show(int32_t visible) {
    return (visible & 0xFF) != 0;
}
#endif
#ifndef LACKS_Print
EXPORT bool Print(const char* printer) {
    return printer[0] != '\0';
}
#endif
