#include "shared_strings.h"

#include "byte_reader.h"

#include "parallel/pieces.h"

#include <algorithm>
#include <cstring>

namespace sheetserver::xls {

namespace {

// Below this many strings a piece is not worth a thread; split points are kept every so many.
constexpr std::size_t k_min_strings_per_piece = 32768;
constexpr std::size_t k_split_step = 4096;

struct Segment {
    std::size_t source; // where its bytes are in the base
    std::size_t begin;  // where it begins in the joined body
    std::size_t end;
    bool after_boundary; // a CONTINUE body: its first byte, inside characters, is an option byte
};

// A position in the body the parts make when joined, reading across them.
class Cursor {
  public:
    Cursor(const std::uint8_t* base, const std::vector<Segment>& segments, std::size_t total)
        : m_base(base), m_segments(segments), m_total(total) {}

    std::size_t position = 0;
    std::size_t segment = 0;
    bool failed = false;

    std::size_t remaining() const { return m_total - position; }
    void settle() {
        while (segment + 1 < m_segments.size() && position >= m_segments[segment].end)
            ++segment;
    }
    // Precondition: settled.
    bool at_boundary() const {
        return m_segments[segment].after_boundary && position == m_segments[segment].begin;
    }
    std::size_t until_boundary() const { return m_segments[segment].end - position; }
    const std::uint8_t* here() const {
        const Segment& s = m_segments[segment];
        return m_base + s.source + (position - s.begin);
    }
    std::uint32_t read(std::size_t bytes) {
        if (failed || bytes > remaining()) {
            failed = true;
            return 0;
        }
        settle();
        if (position + bytes <= m_segments[segment].end) {
            const std::uint8_t* p = here();
            position += bytes;
            return bytes == 1 ? p[0] : bytes == 2 ? load_u16(p) : load_u32(p);
        }
        std::uint32_t value = 0;
        for (std::size_t i = 0; i < bytes; ++i) {
            settle();
            value |= std::uint32_t(*here()) << (8 * i);
            ++position;
        }
        return value;
    }
    void skip(std::size_t bytes) {
        if (failed || bytes > remaining())
            failed = true;
        else
            position += bytes;
    }

  private:
    const std::uint8_t* m_base;
    const std::vector<Segment>& m_segments;
    std::size_t m_total;
};

struct StringRun {
    std::uint16_t first_char;
    std::uint16_t font;
};

// One string: a 16-bit character count, option flags, an optional rich-text run count and
// phonetic block size, the characters (one or two bytes each; a CONTINUE boundary in them brings
// a new option byte), then the runs and the phonetic block. With `out`, the first `limit`
// characters are written there and the runs kept in `runs`. Returns the characters read, or
// fails the cursor.
std::uint32_t decode_string(Cursor& cursor, char16_t* out, std::uint32_t limit,
                            std::vector<StringRun>* runs) {
    // Most strings are plain and lie whole before the next boundary: read straight.
    cursor.settle();
    if (!cursor.failed && cursor.until_boundary() >= 3) {
        const std::uint8_t* p = cursor.here();
        const std::uint32_t count = load_u16(p);
        const std::uint8_t options = p[2];
        const bool wide = options & 0x01;
        const std::size_t bytes = std::size_t(count) << (wide ? 1 : 0);
        if ((options & 0x0C) == 0 && 3 + bytes <= cursor.until_boundary()) {
            if (out) {
                const std::uint32_t kept = std::min(count, limit);
                if (wide)
                    for (std::uint32_t i = 0; i < kept; ++i)
                        out[i] = char16_t(p[3 + 2 * i] | (p[4 + 2 * i] << 8));
                else
                    for (std::uint32_t i = 0; i < kept; ++i)
                        out[i] = char16_t(p[3 + i]);
            }
            cursor.position += 3 + bytes;
            if (runs)
                runs->clear();
            return count;
        }
    }
    const std::uint32_t count = cursor.read(2);
    if (count == 0 && cursor.remaining() == 0)
        return 0;
    const std::uint8_t options = std::uint8_t(cursor.read(1));
    const std::uint32_t run_count = (options & 0x08) ? cursor.read(2) : 0;
    const std::uint32_t phonetic_size = (options & 0x04) ? cursor.read(4) : 0;
    bool wide = options & 0x01;
    std::uint32_t got = 0;
    while (got < count && !cursor.failed) {
        cursor.settle();
        if (cursor.at_boundary()) {
            wide = cursor.read(1) & 0x01; // a continuation restarts with its own option byte
            cursor.settle();
        }
        const std::size_t room = cursor.until_boundary() / (wide ? 2 : 1);
        if (room == 0) {
            cursor.failed = true;
            break;
        }
        const std::uint32_t take = std::uint32_t(std::min<std::size_t>(room, count - got));
        if (out && got < limit) {
            const std::uint8_t* bytes = cursor.here();
            const std::uint32_t kept = std::min(take, limit - got);
            char16_t* to = out + got;
            if (wide)
                for (std::uint32_t i = 0; i < kept; ++i)
                    to[i] = char16_t(bytes[2 * i] | (bytes[2 * i + 1] << 8));
            else
                for (std::uint32_t i = 0; i < kept; ++i)
                    to[i] = char16_t(bytes[i]);
        }
        cursor.position += std::size_t(take) * (wide ? 2 : 1);
        got += take;
    }
    if (!cursor.failed) {
        if (runs)
            runs->clear();
        for (std::uint32_t i = 0; i < run_count && cursor.remaining() >= 4; ++i) {
            StringRun run;
            run.first_char = std::uint16_t(cursor.read(2));
            run.font = std::uint16_t(cursor.read(2));
            if (runs)
                runs->push_back(run);
        }
    }
    cursor.skip(phonetic_size);
    return got;
}

// Decodes the plain strings (no runs, no phonetic block) that lie whole in the cursor's current
// part, from the cursor on, in a tight loop: at most `most` of them, their characters from `out`
// on, each string's place and length through add(offset, length) with `offset` counted on from
// the one given. Characters up to `out_end` (an offset) are the caller's to write over. Returns
// how many; the cursor is left at the first string not decoded. The same as decode_string for
// these strings, without its checks for parts and runs.
// Narrow strings of at most this many characters are widened as if they had this many.
constexpr std::size_t k_short_string = 16;

template <class Add>
std::size_t decode_plain_strings(Cursor& cursor, const std::uint8_t* base,
                                 const std::vector<Segment>& segments, char16_t* out, std::size_t offset,
                                 std::size_t out_end, std::size_t most, Add add) {
    cursor.settle();
    if (cursor.failed)
        return 0;
    const Segment& segment = segments[cursor.segment];
    const std::uint8_t* part = base + segment.source - segment.begin;
    std::size_t position = cursor.position, done = 0;
    while (done < most && position + 3 <= segment.end) {
        const std::uint8_t* p = part + position;
        const std::uint32_t count = load_u16(p);
        const std::uint8_t options = p[2];
        const std::size_t bytes = std::size_t(count) << (options & 0x01);
        if ((options & 0x0C) != 0 || position + 3 + bytes > segment.end)
            break;
        const std::uint32_t length = std::min<std::uint32_t>(count, model::k_max_text_length);
        char16_t* to = out + offset;
        if (!(options & 0x01) && length <= k_short_string && offset + k_short_string <= out_end &&
            position + 3 + k_short_string <= segment.end) {
            // A short narrow string, widened a fixed count at once: the bytes read after it lie in
            // the part, the characters written after it are the next strings' to write again.
            std::uint8_t narrow[k_short_string];
            char16_t wide[k_short_string];
            std::memcpy(narrow, p + 3, k_short_string);
            for (std::size_t i = 0; i < k_short_string; ++i)
                wide[i] = char16_t(narrow[i]);
            std::memcpy(to, wide, sizeof wide);
        } else if (options & 0x01)
            for (std::uint32_t i = 0; i < length; ++i)
                to[i] = char16_t(load_u16(p + 3 + 2 * i));
        else
            for (std::uint32_t i = 0; i < length; ++i)
                to[i] = char16_t(p[3 + i]);
        add(offset, length);
        offset += length;
        position += 3 + bytes;
        ++done;
    }
    cursor.position = position;
    return done;
}

// A string's runs as the model keeps them: inside its characters, each after the one before.
std::vector<model::RichTextRun> model_runs_of(const std::vector<StringRun>& runs, std::uint32_t length,
                                              const StyleMapper& styles) {
    std::vector<model::RichTextRun> model_runs;
    for (const StringRun& run : runs) {
        if (run.first_char >= length)
            break;
        if (!model_runs.empty() && run.first_char <= model_runs.back().first_char)
            continue;
        model_runs.push_back({run.first_char, styles.model_font(run.font)});
    }
    return model_runs;
}

// Where a string starts: the cursor there, its number and the characters before it.
struct SplitPoint {
    std::size_t position, segment;
    std::size_t index;
    std::size_t characters;
};

constexpr std::size_t k_no_start = std::size_t(-1);
// Below this many bytes a piece of the first pass is not worth a thread.
constexpr std::size_t k_min_bytes_per_scan_piece = 256u << 10;

// The part that holds a position of the joined body.
std::size_t segment_of(const std::vector<Segment>& segments, std::size_t position) {
    auto after = std::upper_bound(segments.begin(), segments.end(), position,
                                  [](std::size_t at, const Segment& s) { return at < s.begin; });
    return after == segments.begin() ? 0 : std::size_t(after - segments.begin() - 1);
}

// What skipping strings found: where it stopped, how many strings and characters it passed, its
// split points (numbered from its first string), whether the table ended there.
struct ScanResult {
    std::size_t position = 0, segment = 0;
    std::size_t count = 0, characters = 0;
    bool ended = false;
    std::vector<SplitPoint> splits;
};

// Skips strings from `position` until one would start at or after `stop` (or the table ends: a
// string fails, or fewer than 3 bytes are left). Starting at a string start, it passes exactly
// the strings the table holds from there, so a result that stops exactly where the next piece
// started proves that piece's start right.
ScanResult scan_strings(const std::uint8_t* base, const std::vector<Segment>& segments, std::size_t total,
                        std::size_t position, std::size_t stop) {
    Cursor scan(base, segments, total);
    scan.position = position;
    scan.segment = segment_of(segments, position);
    ScanResult result;
    while (scan.position < stop) {
        if (scan.failed || scan.remaining() < 3) {
            result.ended = true;
            break;
        }
        // Plain strings that lie whole in the current part, skipped in a tight loop.
        scan.settle();
        const Segment& segment = segments[scan.segment];
        const std::uint8_t* part = base + segment.source - segment.begin;
        while (scan.position + 3 <= segment.end && scan.position < stop) {
            const std::uint8_t* p = part + scan.position;
            const std::uint32_t length = load_u16(p);
            const std::size_t bytes = std::size_t(length) << (p[2] & 0x01);
            if ((p[2] & 0x0C) != 0 || scan.position + 3 + bytes > segment.end)
                break;
            if (result.count % k_split_step == 0)
                result.splits.push_back({scan.position, scan.segment, result.count, result.characters});
            scan.position += 3 + bytes;
            ++result.count;
            result.characters += std::min<std::size_t>(length, model::k_max_text_length);
        }
        if (scan.position >= stop)
            break;
        if (scan.remaining() < 3) {
            result.ended = true;
            break;
        }
        if (result.count % k_split_step == 0)
            result.splits.push_back({scan.position, scan.segment, result.count, result.characters});
        const std::uint32_t length = decode_string(scan, nullptr, 0, nullptr);
        if (scan.failed) {
            result.splits.erase(std::remove_if(result.splits.begin(), result.splits.end(),
                                               [&](const SplitPoint& s) { return s.index >= result.count; }),
                                result.splits.end());
            result.ended = true;
            break;
        }
        ++result.count;
        result.characters += std::min<std::size_t>(length, model::k_max_text_length);
    }
    result.position = scan.position;
    scan.settle();
    result.segment = scan.segment;
    return result;
}

// A guess at a string start at or after `from`: the first of the next 64 positions from which
// 32 strings with sensible option bytes and few runs skip without failing; k_no_start when none
// does (the piece is then left to the one before it).
std::size_t find_string_start(const std::uint8_t* base, const std::vector<Segment>& segments,
                              std::size_t total, std::size_t from) {
    for (std::size_t start = from; start < from + 64 && start + 3 <= total; ++start) {
        Cursor cursor(base, segments, total);
        cursor.position = start;
        cursor.segment = segment_of(segments, start);
        int passed = 0;
        for (; passed < 32 && !cursor.failed && cursor.remaining() >= 3; ++passed) {
            Cursor peek = cursor;
            peek.read(2);
            const std::uint32_t options = peek.read(1);
            if (options & 0xF2)
                break; // bits no string's options have
            if ((options & 0x08) && peek.read(2) > 256)
                break; // many runs: a guess must stay cheap, whatever the bytes

            decode_string(cursor, nullptr, 0, nullptr);
        }
        if (passed == 32 && !cursor.failed)
            return start;
    }
    return k_no_start;
}

// A table read in one pass (see k_max_bytes_in_one_pass).
struct OnePass {
    std::vector<SharedString> strings;
    std::unique_ptr<char16_t[]> characters;
    std::size_t character_count = 0;
    std::vector<std::vector<model::RichTextRun>> runs;
};

OnePass read_in_one_pass(const std::uint8_t* base, const std::vector<Segment>& segments, std::size_t total,
                         const StyleMapper& styles) {
    OnePass table;
    // A character takes a byte at least: the body's size bounds the characters.
    table.characters = std::make_unique_for_overwrite<char16_t[]>(total);
    Cursor cursor(base, segments, total);
    cursor.position = 8; // after the total and unique counts
    std::size_t offset = 0;
    std::vector<StringRun> runs;
    while (true) {
        decode_plain_strings(cursor, base, segments, table.characters.get(), offset, total, total,
                             [&](std::size_t at, std::uint32_t length) {
                                 table.strings.push_back({std::uint32_t(at), length, -1});
                                 offset = at + length;
                             });
        // The table ends where scan_strings says it does: at fewer than 3 bytes, or at a string
        // that fails (which does not count).
        if (cursor.failed || cursor.remaining() < 3)
            break;
        const std::uint32_t length = std::min<std::uint32_t>(
            decode_string(cursor, table.characters.get() + offset, model::k_max_text_length, &runs),
            model::k_max_text_length);
        if (cursor.failed)
            break;
        SharedString string{std::uint32_t(offset), length, -1};
        offset += length;
        std::vector<model::RichTextRun> model_runs = model_runs_of(runs, length, styles);
        if (!model_runs.empty()) {
            string.runs = std::int32_t(table.runs.size());
            table.runs.push_back(std::move(model_runs));
        }
        table.strings.push_back(string);
    }
    table.character_count = offset;
    return table;
}

} // namespace

void SharedStringTable::append(SharedStringTable&& more) {
    auto characters =
        std::make_unique_for_overwrite<char16_t[]>(m_character_count + more.m_character_count + 1);
    std::copy_n(m_characters.get(), m_character_count, characters.get());
    std::copy_n(more.m_characters.get(), more.m_character_count, characters.get() + m_character_count);
    const std::int32_t first_runs = std::int32_t(m_runs.size());
    for (SharedString string : more.m_strings) {
        string.offset += std::uint32_t(m_character_count);
        if (string.runs >= 0)
            string.runs += first_runs;
        m_strings.push_back(string);
    }
    for (auto& runs : more.m_runs)
        m_runs.push_back(std::move(runs));
    m_characters = std::move(characters);
    m_character_count += more.m_character_count;
}

void SharedStringTable::read(const std::uint8_t* base, std::span<const Part> parts,
                             const StyleMapper& styles) {
    std::vector<Segment> segments;
    std::size_t total = 0;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (parts[i].length == 0)
            continue; // an empty part ends where the next begins; it changes nothing
        segments.push_back({parts[i].begin, total, total + parts[i].length, i > 0});
        total += parts[i].length;
    }
    if (!m_strings.empty()) {
        // A second table (which no writer makes): its strings follow the first's.
        SharedStringTable more;
        more.read(base, parts, styles);
        append(std::move(more));
        return;
    }
    *this = SharedStringTable{};
    if (segments.empty())
        return;
    if (total >= 8 && total <= k_max_bytes_in_one_pass) {
        OnePass table = read_in_one_pass(base, segments, total, styles);
        m_strings = std::move(table.strings);
        m_characters = std::move(table.characters);
        m_character_count = table.character_count;
        m_runs = std::move(table.runs);
        return;
    }

    // The first pass: how many strings, how many characters, where every k_split_step-th starts.
    // A large table is skipped in pieces side by side, each from a guessed string start; a piece
    // counts only when the one before it ended exactly there (see scan_strings).
    std::vector<SplitPoint> splits;
    std::size_t count = 0, characters = 0;
    if (total >= 8) { // after the total and unique counts
        std::vector<std::size_t> starts{8};
        const std::size_t pieces = parallel::piece_count(total - 8, k_min_bytes_per_scan_piece);
        for (std::size_t piece = 1; piece < pieces; ++piece) {
            const std::size_t from = 8 + parallel::piece_begin(total - 8, pieces, piece);
            const std::size_t start = find_string_start(base, segments, total, from);
            if (start != k_no_start && start > starts.back())
                starts.push_back(start);
        }
        std::vector<ScanResult> scanned(starts.size());
        parallel::for_each_piece(
            starts.size(), starts.size(), [&](std::size_t, std::size_t begin, std::size_t end) {
                for (std::size_t k = begin; k < end; ++k)
                    scanned[k] = scan_strings(base, segments, total, starts[k],
                                              k + 1 < starts.size() ? starts[k + 1] : k_no_start);
            });
        auto take = [&](const ScanResult& result) {
            for (SplitPoint split : result.splits) {
                split.index += count;
                split.characters += characters;
                splits.push_back(split);
            }
            count += result.count;
            characters += result.characters;
        };
        for (std::size_t k = 0; k < scanned.size(); ++k) {
            take(scanned[k]);
            if (scanned[k].ended)
                break;
            if (k + 1 < scanned.size() && scanned[k].position != starts[k + 1]) {
                // The next piece's guess was not a string start: go on from here, one piece.
                take(scan_strings(base, segments, total, scanned[k].position, k_no_start));
                break;
            }
        }
    }

    m_strings.resize(count);
    m_character_count = characters;
    m_characters = std::make_unique_for_overwrite<char16_t[]>(std::max<std::size_t>(characters, 1));
    const std::size_t pieces = std::min(parallel::piece_count(count, k_min_strings_per_piece), splits.size());
    std::vector<std::vector<std::vector<model::RichTextRun>>> piece_runs(std::max<std::size_t>(pieces, 1));
    std::vector<std::vector<std::size_t>> piece_rich(piece_runs.size()); // strings that have runs
    parallel::for_each_piece(
        splits.size(), pieces, [&](std::size_t piece, std::size_t begin, std::size_t end) {
            if (begin == end)
                return;
            Cursor cursor(base, segments, total);
            cursor.position = splits[begin].position;
            cursor.segment = splits[begin].segment;
            std::size_t offset = splits[begin].characters;
            const std::size_t last = end < splits.size() ? splits[end].index : count;
            const std::size_t last_character = end < splits.size() ? splits[end].characters : characters;
            std::vector<StringRun> runs;
            for (std::size_t index = splits[begin].index; index < last; ++index) {
                decode_plain_strings(cursor, base, segments, m_characters.get(), offset, last_character,
                                     last - index, [&](std::size_t at, std::uint32_t length) {
                                         m_strings[index++] = {std::uint32_t(at), length, -1};
                                         offset = at + length;
                                     });
                if (index == last)
                    break;
                const std::uint32_t length = std::min<std::uint32_t>(
                    decode_string(cursor, m_characters.get() + offset, model::k_max_text_length, &runs),
                    model::k_max_text_length);
                SharedString& string = m_strings[index];
                string = {std::uint32_t(offset), length, -1};
                offset += length;
                std::vector<model::RichTextRun> model_runs = model_runs_of(runs, length, styles);
                if (!model_runs.empty()) {
                    string.runs = std::int32_t(piece_runs[piece].size());
                    piece_runs[piece].push_back(std::move(model_runs));
                    piece_rich[piece].push_back(index);
                }
            }
        });
    for (std::size_t piece = 0; piece < piece_runs.size(); ++piece) {
        const std::int32_t first = std::int32_t(m_runs.size());
        for (auto& runs : piece_runs[piece])
            m_runs.push_back(std::move(runs));
        for (std::size_t index : piece_rich[piece])
            m_strings[index].runs += first;
    }
}

} // namespace sheetserver::xls
