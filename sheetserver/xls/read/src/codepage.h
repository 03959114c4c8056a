#pragma once
// Text of older workbook versions comes in the code page named by the CODEPAGE record (or the
// writer's ANSI code page, Windows-1252, when there is none). Converted with iconv.

#include "text/iconv_decoder.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace sheetserver::xls {

// The iconv name of a Windows code-page number, or nullptr when not known.
const char* iconv_name_of_code_page(std::uint16_t code_page);

// A converter from one code page to UTF-16. Bytes the code page cannot map become U+FFFD.
// The converter is opened when the first bytes are decoded: opening one costs a small BIFF8
// workbook, whose texts are Unicode, more than its read.
class CodePageDecoder {
  public:
    explicit CodePageDecoder(std::uint16_t code_page = 1252) : m_code_page(code_page) {}

    void set_code_page(std::uint16_t code_page);
    std::uint16_t code_page() const { return m_code_page; }
    std::u16string decode(std::string_view bytes);

  private:
    void open();

    std::uint16_t m_code_page = 1252;
    bool m_opened = false;
    std::optional<text::IconvDecoder> m_decoder; // none when iconv knows not even CP1252
};

// UTF-8 <-> UTF-16 for the text formats; invalid UTF-8 bytes become U+FFFD.
std::u16string utf8_to_u16(std::string_view text);
std::string u16_to_utf8(std::u16string_view text);

} // namespace sheetserver::xls
