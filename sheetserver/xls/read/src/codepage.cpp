#include "codepage.h"

#include "text/utf.h"

#include <utility>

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

void CodePageDecoder::set_code_page(std::uint16_t code_page) {
    m_code_page = code_page;
    m_decoder.reset();
    m_opened = false;
}

void CodePageDecoder::open() {
    m_opened = true;
    const char* name = iconv_name_of_code_page(m_code_page);
    auto opened = text::IconvDecoder::open(name ? name : "CP1252");
    if (!opened)
        opened = text::IconvDecoder::open("CP1252");
    if (opened)
        m_decoder.emplace(std::move(*opened));
}

std::u16string CodePageDecoder::decode(std::string_view bytes) {
    if (!m_opened)
        open();
    if (m_decoder)
        return m_decoder->decode(bytes);
    // No converter at all: ASCII is still ASCII.
    std::u16string text;
    text.reserve(bytes.size());
    for (char c : bytes)
        text.push_back(static_cast<unsigned char>(c) < 0x80 ? char16_t(c) : char16_t(0xFFFD));
    return text;
}

std::u16string utf8_to_u16(std::string_view text) {
    return text::utf16_from_utf8(text);
}

std::string u16_to_utf8(std::u16string_view text) {
    return text::utf8_from_utf16(text);
}

} // namespace sheetserver::xls
