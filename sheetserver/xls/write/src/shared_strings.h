#pragma once

// The workbook's shared string table: each distinct text once, cells refer to it by index.

#include "model/cell_value.h"
#include "record_writer.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace sheetserver::xls {

class SharedStrings {
public:
    // Index of the text in the table, adding it on first use. Texts longer than 32767 characters
    // (the most a cell holds) are cut there.
    // Rich-text runs give (first character, file font index) pairs.
    std::uint32_t add(std::u16string_view text);
    std::uint32_t add_rich(std::u16string_view text, std::span<const model::RichTextRun> runs);

    std::size_t unique_count() const { return m_strings.size(); }
    std::uint32_t reference_count() const { return m_references; }

    // SST (with CONTINUE records as needed) followed by EXTSST, at the writer's current position.
    //
    //   SST      total references (4), unique count (4), then per string:
    //            character count (2), flags (1: bit 0 UTF-16, bit 3 rich text), [run count (2)],
    //            characters, [runs: first character (2), font (2)]
    //   CONTINUE when a string runs over the record's end it goes on after a new flags byte;
    //            a string's count and flags are never split from its first character, and
    //            runs are never split
    //   EXTSST   strings per bucket (2), per bucket: stream offset (4), offset within its record (2),
    //            reserved (2)
    void write(RecordWriter& writer) const;

private:
    struct Entry {
        std::u16string text;
        std::vector<model::RichTextRun> runs;
    };
    std::vector<Entry> m_strings;
    std::unordered_map<std::u16string, std::uint32_t> m_plain_index;
    // Rich texts keyed by their runs and characters packed together.
    std::unordered_map<std::u16string, std::uint32_t> m_rich_index;
    std::uint32_t m_references = 0;
};

} // namespace sheetserver::xls
