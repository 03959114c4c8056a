#include "text/utf.h"

#include <cstdint>
#include <cstdio>

namespace text {
namespace {

constexpr char16_t k_replacement = 0xFFFD;

// One character read from UTF-8: its code point, or `valid` false for a maximal ill-formed
// subpart of `length` bytes (at least one), `cut` when the text ended inside it.
struct Decoded {
    char32_t code;
    std::size_t length;
    bool valid;
    bool cut = false;
};

// The well-formed sequences (Unicode's table 3-7): the lead byte fixes the length and the range
// of the second byte; every further byte is 80..BF.
Decoded decode_one(const unsigned char* p, std::size_t left) {
    const unsigned char lead = p[0];
    if (lead < 0x80)
        return {lead, 1, true};
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;
    char32_t code = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code = lead & 0x0F;
        if (lead == 0xE0)
            low = 0xA0; // below: an overlong form
        else if (lead == 0xED)
            high = 0x9F; // above: a surrogate
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code = lead & 0x07;
        if (lead == 0xF0)
            low = 0x90;
        else if (lead == 0xF4)
            high = 0x8F; // above: past U+10FFFF
    } else {
        return {0, 1, false};
    }
    for (std::size_t k = 1; k < length; ++k) {
        if (k >= left)
            return {0, k, false, true};
        if (p[k] < low || p[k] > high)
            return {0, k, false};
        code = code << 6 | (p[k] & 0x3F);
        low = 0x80;
        high = 0xBF;
    }
    return {code, length, true};
}

char16_t* put_utf16(char32_t code, char16_t* out) {
    if (code >= 0x10000) {
        code -= 0x10000;
        *out++ = static_cast<char16_t>(0xD800 + (code >> 10));
        *out++ = static_cast<char16_t>(0xDC00 + (code & 0x3FF));
    } else {
        *out++ = static_cast<char16_t>(code);
    }
    return out;
}

void put_utf8(char32_t code, std::string& out) {
    if (code < 0x80) {
        out.push_back(static_cast<char>(code));
    } else if (code < 0x800) {
        out.push_back(static_cast<char>(0xC0 | code >> 6));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | code >> 12));
        out.push_back(static_cast<char>(0x80 | (code >> 6 & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | code >> 18));
        out.push_back(static_cast<char>(0x80 | (code >> 12 & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code >> 6 & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
}

bool is_high_surrogate(char32_t unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}
bool is_low_surrogate(char32_t unit) {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

enum class Malformed { Replace, Refuse };

struct IllFormed {
    std::size_t offset;
    Decoded subpart;
};

// Decodes into `out` (room for utf8.size() units) and returns the units written; refusing, stops
// at the first ill-formed subpart and reports it.
std::size_t decode(std::string_view utf8, char16_t* out, Malformed malformed, IllFormed* ill_formed) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(utf8.data());
    const std::size_t size = utf8.size();
    char16_t* start = out;
    std::size_t i = 0;
    while (i < size) {
        // Runs of ASCII, the usual text of a sheet, are widened without a decision per byte.
        while (i < size && bytes[i] < 0x80)
            *out++ = bytes[i++];
        if (i == size)
            break;
        const Decoded one = decode_one(bytes + i, size - i);
        if (one.valid) {
            out = put_utf16(one.code, out);
        } else if (malformed == Malformed::Refuse) {
            *ill_formed = {i, one};
            return static_cast<std::size_t>(out - start);
        } else {
            *out++ = k_replacement;
        }
        i += one.length;
    }
    return static_cast<std::size_t>(out - start);
}

// Encodes into `out`; refusing, stops at the first lone surrogate and gives its offset.
// `offsets`, when given, has room for utf16.size() + 1 entries.
bool encode(std::u16string_view utf16, std::string& out, Malformed malformed, std::size_t* bad_offset,
            unsigned* offsets = nullptr) {
    out.reserve(out.size() + utf16.size());
    for (std::size_t i = 0; i < utf16.size(); ++i) {
        if (offsets)
            offsets[i] = static_cast<unsigned>(out.size());
        char32_t code = utf16[i];
        if (is_high_surrogate(code) && i + 1 < utf16.size() && is_low_surrogate(utf16[i + 1])) {
            code = 0x10000 + ((code - 0xD800) << 10) + (utf16[i + 1] - 0xDC00);
            ++i;
            if (offsets)
                offsets[i] = offsets[i - 1];
        } else if (is_high_surrogate(code) || is_low_surrogate(code)) {
            if (malformed == Malformed::Refuse) {
                *bad_offset = i;
                return false;
            }
            code = k_replacement;
        }
        put_utf8(code, out);
    }
    if (offsets)
        offsets[utf16.size()] = static_cast<unsigned>(out.size());
    return true;
}

std::string hex_bytes(std::string_view bytes) {
    std::string shown;
    for (unsigned char byte : bytes) {
        char two[8];
        std::snprintf(two, sizeof two, "%s0x%02X", shown.empty() ? "" : " ", byte);
        shown += two;
    }
    return shown;
}

} // namespace

std::size_t utf16_from_utf8(std::string_view utf8, char16_t* out) {
    return decode(utf8, out, Malformed::Replace, nullptr);
}

std::u16string utf16_from_utf8(std::string_view utf8) {
    std::u16string out(utf8.size(), u'\0');
    out.resize(utf16_from_utf8(utf8, out.data()));
    return out;
}

std::string utf8_from_utf16(std::u16string_view utf16) {
    std::string out;
    encode(utf16, out, Malformed::Replace, nullptr);
    return out;
}

std::string utf8_from_utf16(std::u16string_view utf16, std::vector<unsigned>& offsets) {
    std::string out;
    offsets.resize(utf16.size() + 1);
    encode(utf16, out, Malformed::Replace, nullptr, offsets.data());
    return out;
}

void append_utf8(char32_t code, std::string& out) {
    put_utf8(code, out);
}

common::Result<std::u16string, TextError> strict_utf16_from_utf8(std::string_view utf8) {
    std::u16string out(utf8.size(), u'\0');
    const std::size_t written = TRY(strict_utf16_from_utf8(utf8, out.data()));
    out.resize(written);
    return out;
}

common::Result<std::size_t, TextError> strict_utf16_from_utf8(std::string_view utf8, char16_t* out) {
    IllFormed ill_formed{std::string_view::npos, {}};
    const std::size_t written = decode(utf8, out, Malformed::Refuse, &ill_formed);
    if (ill_formed.offset == std::string_view::npos)
        return written;
    const std::string shown = hex_bytes(utf8.substr(ill_formed.offset, ill_formed.subpart.length));
    const std::string where = " at offset " + std::to_string(ill_formed.offset);
    if (ill_formed.subpart.cut)
        return TextError{"the text ends inside a UTF-8 character (" + shown + where + ")", ill_formed.offset};
    const bool one_byte = ill_formed.subpart.length == 1;
    return TextError{(one_byte ? "the byte " : "the bytes ") + shown + where +
                         (one_byte ? " begins" : " begin") + " no UTF-8 character",
                     ill_formed.offset};
}

common::Result<std::string, TextError> strict_utf8_from_utf16(std::u16string_view utf16) {
    std::string out;
    std::size_t bad_offset = 0;
    if (encode(utf16, out, Malformed::Refuse, &bad_offset))
        return out;
    char unit[16];
    std::snprintf(unit, sizeof unit, "U+%04X", static_cast<unsigned>(utf16[bad_offset]));
    return TextError{std::string("a lone surrogate ") + unit + " at offset " + std::to_string(bad_offset),
                     bad_offset};
}

bool is_well_formed_utf8(std::string_view utf8) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(utf8.data());
    for (std::size_t i = 0; i < utf8.size();) {
        const Decoded one = decode_one(bytes + i, utf8.size() - i);
        if (!one.valid)
            return false;
        i += one.length;
    }
    return true;
}

bool is_well_formed_utf16(std::u16string_view utf16) {
    for (std::size_t i = 0; i < utf16.size(); ++i) {
        if (is_high_surrogate(utf16[i]) && i + 1 < utf16.size() && is_low_surrogate(utf16[i + 1]))
            ++i;
        else if (is_high_surrogate(utf16[i]) || is_low_surrogate(utf16[i]))
            return false;
    }
    return true;
}

} // namespace text
