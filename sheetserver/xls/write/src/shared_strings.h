#pragma once

// The workbook's shared string table: each distinct text once, cells refer to it by index.

#include "model/cell_value.h"
#include "record_writer.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace sheetserver::xls {

class SharedStrings {
  public:
    // Index of the text in the table, adding it on first use. Texts longer than 32767 characters
    // (the most a cell holds) are cut there.
    std::uint32_t add(std::u16string_view text);
    // Rich-text runs give (first character, file font index) pairs; runs that start outside the
    // text or out of order are dropped, and a text left without runs is plain.
    std::uint32_t add_rich(std::u16string_view text, std::span<const model::RichTextRun> runs);
    // add() of many plain texts in order, their indices into `indices`. A table of many distinct
    // texts outgrows the caches, so that each probe would wait for memory in turn; here the slots
    // of the texts to come are fetched ahead while the earlier ones go in.
    void add_all(std::span<const std::u16string_view> texts, std::span<std::uint32_t> indices);

    // Makes room for that many distinct texts at once (a guess: the table still grows past it).
    void reserve(std::size_t texts) { make_room(texts); }

    std::size_t unique_count() const { return m_entries.size(); }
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
    // Characters of all strings live in one pool and runs in another, so that a table of many
    // short texts costs no allocation per text; an open-addressing table finds equal ones.
    struct Entry {
        std::uint32_t first_char;
        std::uint32_t length;
        std::uint32_t first_run;
        std::uint32_t run_count;
    };
    // A slot keeps its entry's hash beside the entry's number, so that a probe past other texts
    // reads only the slots: the entries are looked at for an equal hash alone (a table of 65,000
    // distinct texts otherwise waits on a cache miss into the entries at nearly every probe).
    struct Slot {
        std::uint32_t entry; // entry index + 1; 0 is free
        std::uint32_t hash;
    };
    std::uint32_t intern(std::u16string_view text, std::span<const model::RichTextRun> runs);
    // The text cut to what a cell holds, and its hash.
    static std::u16string_view cut(std::u16string_view text);
    static std::uint32_t hash_of(std::u16string_view text, std::span<const model::RichTextRun> runs);
    // intern() of a cut text whose hash is known, into a table with room for it.
    std::uint32_t intern_hashed(std::u16string_view text, std::span<const model::RichTextRun> runs,
                                std::uint32_t hash);
    // Grows the table, when needed, to hold `entries` texts at most half full.
    void make_room(std::size_t entries);
    std::u16string_view text_of(const Entry& entry) const {
        return {m_characters.data() + entry.first_char, entry.length};
    }
    std::span<const model::RichTextRun> runs_of(const Entry& entry) const {
        return {m_runs.data() + entry.first_run, entry.run_count};
    }

    std::vector<Entry> m_entries;
    std::vector<char16_t> m_characters;
    std::vector<model::RichTextRun> m_runs;
    std::vector<Slot> m_slots;
    std::uint32_t m_references = 0;
    std::vector<std::uint32_t> m_hashes; // add_all's, kept for the next call
};

} // namespace sheetserver::xls
