/*
 * Interns texts as they arrive and later writes the distinct ones as an SST record, its CONTINUE
 * records and an EXTSST index. Single and batched additions meet in one probing routine, which
 * looks a text up by hash in the slot table and appends it to the pools when it is new. Probing
 * does not grow the table, so room has to be made before it. Entries are written in order of first
 * insertion, which keeps the indices already handed out valid.
 */
#include "shared_strings.h"

#include <algorithm>

namespace sheetserver::xls {

namespace {
constexpr std::uint16_t k_record_sst = 0x00FC;
constexpr std::uint16_t k_record_extsst = 0x00FF;
constexpr std::size_t k_max_cell_text = 32767;
constexpr std::size_t k_max_extsst_buckets = 128;
} // namespace

std::uint32_t SharedStrings::add(std::u16string_view text) {
    return intern(text, {});
}

std::uint32_t SharedStrings::add_rich(std::u16string_view text, std::span<const model::RichTextRun> runs) {
    std::size_t length = std::min(text.size(), k_max_cell_text);
    std::vector<model::RichTextRun> kept;
    for (const model::RichTextRun& run : runs) {
        // Starts must rise strictly: on a ten-character text, runs at 0, 5, 5, 3 and 12 keep only
        // 0 and the first 5.
        if (run.first_char < length && (kept.empty() || run.first_char > kept.back().first_char))
            kept.push_back(run);
    }
    return intern(text, kept);
}

void SharedStrings::make_room(std::size_t entries) {
    // 1024 slots serve up to 511 entries; 512 need 513 * 2 = 1026 and so 2048 slots. The + 1 makes
    // even a request for 0 entries allocate, so the mask taken afterwards is valid.
    if ((entries + 1) * 2 <= m_slots.size())
        return;
    std::size_t size = m_slots.empty() ? 1024 : m_slots.size() * 2;
    while ((entries + 1) * 2 > size)
        size *= 2;
    std::vector<Slot> slots(size, Slot{0, 0});
    std::size_t mask = size - 1;
    // Entries are already distinct, so moving them needs the stored hashes but no text comparison.
    // The size stays a power of two, as the mask requires.
    for (const Slot& slot : m_slots) {
        if (slot.entry == 0)
            continue;
        std::size_t at = slot.hash & mask;
        while (slots[at].entry != 0)
            at = (at + 1) & mask;
        slots[at] = slot;
    }
    m_slots = std::move(slots);
}

std::u16string_view SharedStrings::cut(std::u16string_view text) {
    return text.size() > k_max_cell_text ? text.substr(0, k_max_cell_text) : text;
}

std::uint32_t SharedStrings::hash_of(std::u16string_view text, std::span<const model::RichTextRun> runs) {
    std::size_t hash = std::hash<std::u16string_view>{}(text);
    for (const model::RichTextRun& run : runs)
        hash = hash * 1000003u ^ (std::size_t(run.first_char) << 16 | run.font_index);
    // A table of texts counted in 32 bits has fewer slots than 32 bits of the hash tell apart.
    return static_cast<std::uint32_t>(hash ^ (hash >> 32));
}

std::uint32_t SharedStrings::intern(std::u16string_view text, std::span<const model::RichTextRun> runs) {
    // Cutting comes before hashing, so texts that differ only past the limit share one entry.
    text = cut(text);
    make_room(m_entries.size() + 1);
    return intern_hashed(text, runs, hash_of(text, runs));
}

void SharedStrings::add_all(std::span<const std::u16string_view> texts, std::span<std::uint32_t> indices) {
    // Far enough ahead for the fetch to arrive, near enough for it to stay in the cache.
    constexpr std::size_t k_fetch_ahead = 16;
    // Counts every text as new, so the slots cannot move during the batch and the mask and fetched
    // addresses stay good.
    make_room(m_entries.size() + texts.size());
    const std::size_t mask = m_slots.size() - 1;
    m_hashes.resize(texts.size());
    for (std::size_t i = 0; i < texts.size(); ++i)
        m_hashes[i] = hash_of(cut(texts[i]), {});
    // The main loop fetches from text 16 on; the first 16 are fetched here.
    for (std::size_t i = 0; i < std::min(k_fetch_ahead, texts.size()); ++i)
        __builtin_prefetch(&m_slots[m_hashes[i] & mask]);
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (i + k_fetch_ahead < texts.size())
            __builtin_prefetch(&m_slots[m_hashes[i + k_fetch_ahead] & mask]);
        indices[i] = intern_hashed(cut(texts[i]), {}, m_hashes[i]);
    }
}

std::uint32_t SharedStrings::intern_hashed(std::u16string_view text, std::span<const model::RichTextRun> runs,
                                           std::uint32_t hash) {
    // Counts repeats too: adding one text three times gives 3 references and 1 entry.
    ++m_references;
    std::size_t mask = m_slots.size() - 1;
    std::size_t at = hash & mask;
    // Ends because at least half of the slots are free.
    while (m_slots[at].entry != 0) {
        if (m_slots[at].hash == hash) {
            const Entry& entry = m_entries[m_slots[at].entry - 1];
            // The run counts are compared first, so std::equal cannot read past the entry's runs.
            if (text_of(entry) == text && entry.run_count == runs.size() &&
                std::equal(runs.begin(), runs.end(), runs_of(entry).begin()))
                return m_slots[at].entry - 1;
        }
        at = (at + 1) & mask;
    }
    auto index = static_cast<std::uint32_t>(m_entries.size());
    m_entries.push_back({static_cast<std::uint32_t>(m_characters.size()),
                         static_cast<std::uint32_t>(text.size()), static_cast<std::uint32_t>(m_runs.size()),
                         static_cast<std::uint32_t>(runs.size())});
    m_characters.insert(m_characters.end(), text.begin(), text.end());
    m_runs.insert(m_runs.end(), runs.begin(), runs.end());
    m_slots[at] = {index + 1, hash};
    return index;
}

void SharedStrings::write(RecordWriter& writer) const {
    ByteBuffer& out = writer.stream();
    // Rounds up to keep within 128 buckets: 2000 entries give 16 per bucket and 125 buckets, 1000
    // stay at the minimum of 8.
    std::size_t per_bucket =
        std::max<std::size_t>(8, (m_entries.size() + k_max_extsst_buckets - 1) / k_max_extsst_buckets);
    struct Bucket {
        std::uint32_t stream_offset;
        std::uint16_t record_offset;
    };
    std::vector<Bucket> buckets;

    std::size_t record_start = out.size();
    auto close_record = [&] {
        out.patch_u16(record_start + 2, static_cast<std::uint16_t>(out.size() - record_start - 4));
    };
    auto open_record = [&](std::uint16_t id) {
        record_start = out.size();
        out.u16(id);
        out.u16(0);
    };
    // Unsigned, so it would wrap if a record were overfilled; each write below is therefore
    // checked against it first.
    auto room = [&] { return max_record_data - (out.size() - record_start - 4); };

    open_record(k_record_sst);
    out.u32(m_references);
    out.u32(static_cast<std::uint32_t>(m_entries.size()));

    for (std::size_t i = 0; i < m_entries.size(); ++i) {
        std::u16string_view text = text_of(m_entries[i]);
        std::span<const model::RichTextRun> runs = runs_of(m_entries[i]);
        bool wide = !fits_compressed(text);
        std::size_t char_size = wide ? 2 : 1;
        // A wide rich text needs 3 + 2 + 2 = 7 bytes here, an empty plain one 3.
        std::size_t header = 3 + (runs.empty() ? 0 : 2) + (text.empty() ? 0 : char_size);
        if (room() < header) {
            close_record();
            open_record(record_continue);
        }
        // Taken after any record change, so the offsets point at the string itself. The record
        // offset includes the 4-byte record header: the first string is at 4 + 8 = 12.
        if (i % per_bucket == 0)
            buckets.push_back({static_cast<std::uint32_t>(out.size()),
                               static_cast<std::uint16_t>(out.size() - record_start)});
        out.u16(static_cast<std::uint16_t>(text.size()));
        out.u8(static_cast<std::uint8_t>((wide ? 0x01 : 0x00) | (runs.empty() ? 0x00 : 0x08)));
        if (!runs.empty())
            out.u16(static_cast<std::uint16_t>(runs.size()));
        std::size_t done = 0;
        for (;;) {
            // Rounds down to whole characters: with 5 bytes left, a wide text puts 2 characters
            // and leaves a byte unused.
            std::size_t fit = std::min(text.size() - done, room() / char_size);
            if (wide)
                out.wide_characters(text.data() + done, fit);
            else
                out.narrow_characters(text.data() + done, fit);
            done += fit;
            // Tested before a new record is opened, so a text ending exactly at the record's end
            // gets no stray flags byte.
            if (done == text.size())
                break;
            close_record();
            open_record(record_continue);
            out.u8(wide ? 0x01 : 0x00);
        }
        for (const model::RichTextRun& run : runs) {
            // Unlike split characters, continued runs start without a flags byte.
            if (room() < 4) {
                close_record();
                open_record(record_continue);
            }
            out.u16(run.first_char);
            out.u16(run.font_index);
        }
    }
    close_record();

    ByteBuffer extsst;
    extsst.u16(static_cast<std::uint16_t>(per_bucket));
    for (const Bucket& bucket : buckets) {
        extsst.u32(bucket.stream_offset);
        extsst.u16(bucket.record_offset);
        extsst.u16(0);
    }
    writer.record(k_record_extsst, extsst.data(), extsst.size());
}

} // namespace sheetserver::xls
