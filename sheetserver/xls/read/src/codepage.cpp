#include "codepage.h"

#include <iconv.h>

#include <cerrno>
#include <vector>

namespace sheetserver::xls {

const char* iconv_name_of_code_page(std::uint16_t code_page) {
    switch (code_page) {
    case 367:
        return "ASCII";
    case 437:
        return "CP437";
    case 720:
        return "CP720";
    case 737:
        return "CP737";
    case 775:
        return "CP775";
    case 850:
        return "CP850";
    case 852:
        return "CP852";
    case 855:
        return "CP855";
    case 857:
        return "CP857";
    case 858:
        return "CP858";
    case 860:
        return "CP860";
    case 861:
        return "CP861";
    case 862:
        return "CP862";
    case 863:
        return "CP863";
    case 864:
        return "CP864";
    case 865:
        return "CP865";
    case 866:
        return "CP866";
    case 869:
        return "CP869";
    case 874:
        return "CP874";
    case 932:
        return "CP932";
    case 936:
        return "CP936";
    case 949:
        return "CP949";
    case 950:
        return "CP950";
    case 1200:
        return "UTF-16LE";
    case 1250:
        return "CP1250";
    case 1251:
        return "CP1251";
    case 1252:
        return "CP1252";
    case 1253:
        return "CP1253";
    case 1254:
        return "CP1254";
    case 1255:
        return "CP1255";
    case 1256:
        return "CP1256";
    case 1257:
        return "CP1257";
    case 1258:
        return "CP1258";
    case 1361:
        return "JOHAB";
    case 10000:
        return "MACINTOSH";
    case 10006:
        return "MAC-GREEK"; // may be absent from iconv; the decoder falls back
    case 10007:
        return "MAC-CYRILLIC";
    case 10029:
        return "MAC-CENTRALEUROPE";
    case 10079:
        return "MAC-IS";
    case 20866:
        return "KOI8-R";
    case 21866:
        return "KOI8-U";
    case 28591:
        return "ISO-8859-1";
    case 28592:
        return "ISO-8859-2";
    case 28595:
        return "ISO-8859-5";
    case 32768:
        return "MACINTOSH"; // BIFF2-4: "Apple Roman"
    case 32769:
        return "CP1252"; // BIFF2-4: "ANSI Latin I"
    case 65001:
        return "UTF-8";
    default:
        return nullptr;
    }
}

CodePageDecoder::CodePageDecoder(std::uint16_t code_page) {
    set_code_page(code_page);
}

CodePageDecoder::~CodePageDecoder() {
    close();
}

void CodePageDecoder::close() {
    if (m_handle)
        iconv_close(static_cast<iconv_t>(m_handle));
    m_handle = nullptr;
}

void CodePageDecoder::set_code_page(std::uint16_t code_page) {
    close();
    m_code_page = code_page;
    const char* name = iconv_name_of_code_page(code_page);
    if (!name)
        name = "CP1252";
    iconv_t handle = iconv_open("UTF-16LE", name);
    if (handle == iconv_t(-1))
        handle = iconv_open("UTF-16LE", "CP1252");
    if (handle != iconv_t(-1))
        m_handle = handle;
}

std::u16string CodePageDecoder::decode(std::string_view bytes) {
    std::u16string text;
    bool ascii = true;
    for (char c : bytes)
        if (static_cast<unsigned char>(c) >= 0x80) {
            ascii = false;
            break;
        }
    if (ascii || !m_handle) {
        for (char c : bytes)
            text.push_back(static_cast<unsigned char>(c) < 0x80 ? char16_t(c) : char16_t(0xFFFD));
        return text;
    }
    iconv_t handle = static_cast<iconv_t>(m_handle);
    iconv(handle, nullptr, nullptr, nullptr, nullptr);
    std::vector<char> output(bytes.size() * 4 + 8);
    char* in = const_cast<char*>(bytes.data());
    std::size_t in_left = bytes.size();
    while (in_left > 0) {
        char* out = output.data();
        std::size_t out_left = output.size();
        std::size_t result = iconv(handle, &in, &in_left, &out, &out_left);
        for (char* p = output.data(); p + 1 < out; p += 2)
            text.push_back(
                char16_t(static_cast<unsigned char>(p[0]) | (static_cast<unsigned char>(p[1]) << 8)));
        if (result == std::size_t(-1)) {
            if (errno == E2BIG)
                continue;
            // An unmappable or incomplete sequence: one replacement character, then go on.
            text.push_back(char16_t(0xFFFD));
            ++in;
            --in_left;
            iconv(handle, nullptr, nullptr, nullptr, nullptr);
        }
    }
    // Code pages that combine characters (1255, 1258) hold back the last one until flushed.
    {
        char* out = output.data();
        std::size_t out_left = output.size();
        iconv(handle, nullptr, nullptr, &out, &out_left);
        for (char* p = output.data(); p + 1 < out; p += 2)
            text.push_back(char16_t(static_cast<unsigned char>(p[0]) | (static_cast<unsigned char>(p[1]) << 8)));
    }
    return text;
}

std::u16string utf8_to_u16(std::string_view text) {
    std::u16string result;
    result.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const unsigned char c = text[i];
        std::uint32_t code = 0xFFFD;
        std::size_t length = 1;
        if (c < 0x80) {
            code = c;
        } else if (c >= 0xC2 && c < 0xE0 && i + 1 < text.size() && (text[i + 1] & 0xC0) == 0x80) {
            code = ((c & 0x1F) << 6) | (text[i + 1] & 0x3F);
            length = 2;
        } else if (c >= 0xE0 && c < 0xF0 && i + 2 < text.size() && (text[i + 1] & 0xC0) == 0x80 &&
                   (text[i + 2] & 0xC0) == 0x80) {
            code = ((c & 0x0F) << 12) | ((text[i + 1] & 0x3F) << 6) | (text[i + 2] & 0x3F);
            length = 3;
            if (code < 0x800 || (code >= 0xD800 && code < 0xE000))
                code = 0xFFFD;
        } else if (c >= 0xF0 && c < 0xF5 && i + 3 < text.size() && (text[i + 1] & 0xC0) == 0x80 &&
                   (text[i + 2] & 0xC0) == 0x80 && (text[i + 3] & 0xC0) == 0x80) {
            code = ((c & 0x07) << 18) | ((text[i + 1] & 0x3F) << 12) | ((text[i + 2] & 0x3F) << 6) |
                   (text[i + 3] & 0x3F);
            length = 4;
            if (code < 0x10000 || code > 0x10FFFF)
                code = 0xFFFD;
        }
        if (code >= 0x10000) {
            code -= 0x10000;
            result.push_back(char16_t(0xD800 + (code >> 10)));
            result.push_back(char16_t(0xDC00 + (code & 0x3FF)));
        } else {
            result.push_back(char16_t(code));
        }
        i += length;
    }
    return result;
}

std::string u16_to_utf8(std::u16string_view text) {
    std::string result;
    result.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        std::uint32_t code = text[i];
        if (code >= 0xD800 && code < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] < 0xE000) {
            code = 0x10000 + ((code - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (code >= 0xD800 && code < 0xE000) {
            code = 0xFFFD;
        }
        if (code < 0x80) {
            result.push_back(char(code));
        } else if (code < 0x800) {
            result.push_back(char(0xC0 | (code >> 6)));
            result.push_back(char(0x80 | (code & 0x3F)));
        } else if (code < 0x10000) {
            result.push_back(char(0xE0 | (code >> 12)));
            result.push_back(char(0x80 | ((code >> 6) & 0x3F)));
            result.push_back(char(0x80 | (code & 0x3F)));
        } else {
            result.push_back(char(0xF0 | (code >> 18)));
            result.push_back(char(0x80 | ((code >> 12) & 0x3F)));
            result.push_back(char(0x80 | ((code >> 6) & 0x3F)));
            result.push_back(char(0x80 | (code & 0x3F)));
        }
    }
    return result;
}

} // namespace sheetserver::xls
