#pragma once
// Builds BIFF record streams for tests: records from little-endian fields, a BIFF8 workbook of
// sheets whose positions are filled in, and its compound-file wrapping.

#include <cstdint>
#include <string>
#include <vector>

namespace sheetserver::xls::testing {

class Bytes {
  public:
    Bytes& u8(std::uint32_t v) {
        m_data.push_back(std::uint8_t(v));
        return *this;
    }
    Bytes& u16(std::uint32_t v) { return u8(v).u8(v >> 8); }
    Bytes& u32(std::uint32_t v) { return u16(v).u16(v >> 16); }
    Bytes& f64(double v);
    Bytes& ascii(const std::string& text) {
        for (char c : text)
            u8(std::uint8_t(c));
        return *this;
    }
    Bytes& utf16(const std::u16string& text) {
        for (char16_t c : text)
            u16(c);
        return *this;
    }
    Bytes& bytes(const std::vector<std::uint8_t>& more) {
        m_data.insert(m_data.end(), more.begin(), more.end());
        return *this;
    }
    // A BIFF8 string: 16-bit count, option byte 0 (8-bit characters), the characters.
    Bytes& biff8_string(const std::string& text) { return u16(std::uint32_t(text.size())).u8(0).ascii(text); }
    const std::vector<std::uint8_t>& data() const { return m_data; }
    operator const std::vector<std::uint8_t>&() const { return m_data; }

  private:
    std::vector<std::uint8_t> m_data;
};

std::vector<std::uint8_t> record(std::uint16_t type, const std::vector<std::uint8_t>& body);

struct SheetRecords {
    std::string name;
    std::vector<std::vector<std::uint8_t>> records; // between the sheet's BOF and EOF
};

// Globals BOF, `globals`, one BOUNDSHEET per sheet, EOF, then each sheet's BOF .. EOF.
std::vector<std::uint8_t> biff8_workbook_stream(const std::vector<std::vector<std::uint8_t>>& globals,
                                                const std::vector<SheetRecords>& sheets);
// The stream as "Workbook" in a compound file.
std::vector<std::uint8_t> in_compound_file(const std::vector<std::uint8_t>& stream,
                                           std::u16string name = u"Workbook");

} // namespace sheetserver::xls::testing
