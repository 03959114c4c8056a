// Prints what the reader makes of workbook files (values, or the error), for looking at files by
// hand: xls_read_dump FILE...
#include "cell_dump.h"
#include "xls/read/read_workbook.h"

#include <cstdio>

int main(int argc, char** argv) {
    using namespace sheetserver::xls;
    for (int i = 1; i < argc; ++i) {
        auto book = read_workbook_file(argv[i]);
        std::printf("# %s\n", argv[i]);
        if (!book) {
            std::printf("E\t%s\n", book.error().message.c_str());
            continue;
        }
        auto dumped = testing::dump_workbook(*book);
        for (const auto& sheet : dumped.sheets) {
            std::printf("S\t%s\n", sheet.name.c_str());
            for (const auto& [at, cell] : sheet.cells)
                std::printf("C\t%d\t%d\t%c\t%s\n", at.first, at.second, cell.kind, cell.value.c_str());
        }
    }
    return 0;
}
