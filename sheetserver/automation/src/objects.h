// Makers of the object kinds; each kind lives in its own file and is reached only through these.
// Every maker returns a new object with one reference, which the holder owns.
#pragma once

#include "server_state.h"

#include <model/cell_reference.h>
#include <oleauto/ref_ptr.h>

namespace sheetserver::automation {

using ObjectRef = oleauto::RefPtr<IDispatch>;

ObjectRef make_application(std::shared_ptr<ServerState> server);
ObjectRef make_workbooks(std::shared_ptr<ServerState> server);
ObjectRef make_workbook(std::shared_ptr<ServerState> server, std::shared_ptr<OpenBook> book);
ObjectRef make_worksheets(std::shared_ptr<ServerState> server, std::shared_ptr<OpenBook> book);
ObjectRef make_worksheet(SheetHandle sheet);
ObjectRef make_range(SheetHandle sheet, model::CellRange range);
ObjectRef make_borders(SheetHandle sheet, model::CellRange range);
ObjectRef make_border(SheetHandle sheet, model::CellRange range, std::int32_t index);
ObjectRef make_interior(SheetHandle sheet, model::CellRange range);
ObjectRef make_page_setup(SheetHandle sheet);
ObjectRef make_window(std::shared_ptr<ServerState> server, std::shared_ptr<OpenBook> book);
ObjectRef make_vertical_page_breaks(SheetHandle sheet);
ObjectRef make_vertical_page_break(SheetHandle sheet, std::int32_t before_column);
ObjectRef make_horizontal_page_breaks(SheetHandle sheet);
ObjectRef make_horizontal_page_break(SheetHandle sheet, std::int32_t before_row);

// The sheet and rectangle of a Range object of this server; nothing for any other object (a
// range of another server, or another kind of object).
struct RangeIdentity {
    SheetHandle sheet;
    model::CellRange range;
};
std::optional<RangeIdentity> range_identity(IDispatch* object);

// The sheet of a Worksheet object of this server; nothing for any other object.
std::optional<SheetHandle> worksheet_identity(IDispatch* object);

// The worksheet a book shows now (its active sheet).
SheetHandle active_sheet_of(const std::shared_ptr<ServerState>& server,
                            const std::shared_ptr<OpenBook>& book);

// A model failure as the exception a client sees.
Failure model_failure(const std::string& what, const model::Error& error);

} // namespace sheetserver::automation
