#pragma once
// The shared-string table of a BIFF8 workbook (the SST record and the CONTINUE records after it):
// every string's characters in one buffer, rich-text runs apart for the few that have them.
// A large table is decoded in pieces on threads of their own: a first pass that only skips
// finds where every few thousandth string starts and how many characters come before it.

#include "biff_styles.h"

#include "model/cell_value.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

namespace sheetserver::xls {

// A shared string: its characters in the table's one buffer, and its rich-text runs, if any.
struct SharedString {
    std::uint32_t offset;
    std::uint32_t length;
    std::int32_t runs; // index into the table's runs, or -1
};

class SharedStringTable {
  public:
    std::span<const SharedString> strings() const { return m_strings; }
    std::u16string_view characters() const { return {m_characters.get(), m_character_count}; }
    std::u16string_view text(const SharedString& string) const {
        return characters().substr(string.offset, string.length);
    }
    const std::vector<model::RichTextRun>& runs(const SharedString& string) const {
        return m_runs[std::size_t(string.runs)];
    }

    // A piece of the body: `length` bytes at `begin` of `base`.
    struct Part {
        std::size_t begin;
        std::size_t length;
    };
    // Reads the table from a body in parts (the SST body, then each CONTINUE body; a CONTINUE
    // brings a new option byte when it falls in a string's characters). The counts the record
    // declares are not trusted (writers get them wrong): strings are read until the body ends.
    void read(const std::uint8_t* base, std::span<const Part> parts, const StyleMapper& styles);

    // A table of at most this many bytes is read in one pass, its characters into a buffer that
    // its size bounds: counting the strings first costs a small table more than the room.
    static constexpr std::size_t k_max_bytes_in_one_pass = std::size_t(512) << 10;

  private:
    void append(SharedStringTable&& more);

    std::vector<SharedString> m_strings;
    std::unique_ptr<char16_t[]> m_characters;
    std::size_t m_character_count = 0;
    std::vector<std::vector<model::RichTextRun>> m_runs;
};

} // namespace sheetserver::xls
