#pragma once
// Fonts, number formats and cell formats (XF records) of every BIFF version, turned into the
// model's shared tables. Cells refer to an XF by its index; the model style for an XF is made on
// first use and remembered.

#include "model/workbook.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace sheetserver::xls {

class StyleMapper {
  public:
    explicit StyleMapper(model::Workbook& book) : m_book(book) {}

    void set_version(int version) { m_version = version; }
    void add_font(const model::Font& font);
    void set_last_font_colour(std::uint8_t colour_index);
    // The model's index for a font number as cells and XFs give it (in BIFF5 and later there is
    // no font number 4).
    std::uint16_t model_font(std::uint16_t font_number) const;

    void define_format(std::uint16_t id, const std::u16string& code); // BIFF5 and later
    void add_indexed_format(const std::u16string& code);              // BIFF2-4: numbered in order

    void add_xf(std::span<const std::uint8_t> body);
    // The model style of an XF index; 0 (the default style) for an unknown index.
    std::uint32_t style_of_xf(std::uint16_t xf) {
        if (xf < m_xf_styles.size() && m_xf_styles[xf] >= 0)
            return std::uint32_t(m_xf_styles[xf]);
        return make_style_of_xf(xf);
    }
    // The style of an XF that style_of_xf has made already (for threads that must not add styles).
    std::uint32_t made_style_of_xf(std::uint16_t xf) const {
        return xf < m_xf_styles.size() ? std::uint32_t(m_xf_styles[xf]) : 0;
    }
    void finish() {}

  private:
    std::uint32_t make_style_of_xf(std::uint16_t xf);
    model::CellStyle decode_xf(std::span<const std::uint8_t> body) const;
    std::uint16_t model_format(std::uint16_t file_id) const;

    model::Workbook& m_book;
    int m_version = 8;
    std::vector<model::Font> m_file_fonts;
    std::vector<std::uint16_t> m_font_indexes;    // file font list position -> model index
    std::vector<std::uint16_t> m_indexed_formats; // BIFF2-4 format position -> model id
    std::vector<std::pair<std::uint16_t, std::uint16_t>> m_format_ids; // BIFF5-8 file id -> model id
    std::vector<std::vector<std::uint8_t>> m_xfs;
    std::vector<std::int64_t> m_xf_styles; // -1: not made yet
};

} // namespace sheetserver::xls
