// Fuzz target for the workbook reader: any bytes, through the file-kind check, the compound-file
// container, the BIFF records and the model mapping (and the text formats). It must never crash,
// hang or allocate out of proportion; failing with an error is fine.
#include "xls/read/read_workbook.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto book = sheetserver::xls::read_workbook_bytes({data, size}, "fuzz.xls");
    if (book) {
        std::size_t cells = 0;
        for (std::size_t i = 0; i < book->sheet_count(); ++i)
            cells += book->sheet(i).stored_cell_count();
        (void)cells;
    }
    return 0;
}
