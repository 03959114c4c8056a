// Laying out and drawing the texts of cells, headings, headers and footers with one reused pango
// layout, with a font description made once per distinct font.
#pragma once

#include "colours.h"
#include "graphics.h"
#include "model/cell_value.h"
#include "model/style.h"
#include "model/style_tables.h"
#include "numfmt/number_format.h"

#include <map>
#include <optional>
#include <span>
#include <string>
#include <tuple>

namespace sheetserver::render {

// A font as drawn: the cell font with the colour it shows in.
struct TextFont {
    const model::Font* font = nullptr;
    model::Rgb colour = k_black;
};

// A stretch of the text in another font, from a UTF-16 position on.
struct FontRun {
    size_t first_char = 0;
    TextFont font;
};

struct TextExtents {
    double width = 0, height = 0;
    double baseline = 0; // from the top of the first line
};

enum class Wrapping : bool { SingleLine, WrapToWidth };

struct Paragraph {
    Wrapping wrapping = Wrapping::SingleLine;
    double width = 0; // the width to wrap or align in (WrapToWidth)
    PangoAlignment alignment = PANGO_ALIGN_LEFT;
    bool justify = false, justify_last_line = false;
};

class TextPainter {
  public:
    // A painter drawing through `context`.
    static model::Result<TextPainter> create(const Context& context);

    // Sets the text to lay out: a shown value (its Space pieces become blank room as wide as
    // their character, its Fill piece repeats to fill `fill_width`), drawn in `base` except where
    // `runs` switch fonts.
    void set_shown(const numfmt::Shown& shown, const TextFont& base, std::span<const FontRun> runs,
                   double fill_width, const Paragraph& paragraph);
    // A plain text in one font.
    void set_text(std::u16string_view text, const TextFont& base, const Paragraph& paragraph = {});
    // A text from UTF-8 with its own attributes (headers and footers build these with
    // add_run_attributes).
    void set_attributed_text(const std::string& utf8, PangoAttrList* attributes, const Paragraph& paragraph);
    // Adds the attributes that draw the UTF-8 bytes start..end of a text in `font`.
    void add_run_attributes(PangoAttrList* list, const TextFont& font, unsigned start, unsigned end) {
        add_font_attributes(list, font, start, end, true);
    }

    TextExtents extents() const;
    // The width in pixels at 96 dpi that the server gives the text on screen, where hinted fonts
    // advance by whole pixels per character (Arial 10: 7 per digit): what decides whether a
    // number fits its cell.
    double screen_width() const;
    // Draws the layout with its top-left corner at (x, y) in the base colour.
    void show(cairo_t* cr, double x, double y, model::Rgb colour) const;
    // The same, but a text drawn directly may wait for flush() and go out with the other texts of
    // its font and colour in one call (much cheaper in a PDF). The coordinates are those of the
    // drawing at flush time: queue only under the transformation and clip flush() runs under.
    void queue(cairo_t* cr, double x, double y, model::Rgb colour);
    // Of a one-line text, keeps only the characters that reach into left..right (from the text's
    // start), so that what a clip would hide is neither drawn nor read back from the PDF: its text
    // is the characters that print, whichever way the text is drawn. Returns whether the text
    // still crosses an edge (always for texts of several lines): then the caller clips.
    bool trim_to(double left, double right);
    void flush(cairo_t* cr);

    // The width of one character in a font (Space pieces).
    double character_width(char16_t character, const model::Font& font);
    // The description of a font (made once, held for the painter's life).
    const PangoFontDescription* description(const model::Font& font);

  private:
    // Most cell texts are one line of Latin, Greek or Cyrillic letters in one font: those are drawn
    // straight from the font's glyphs and advances, without shaping them again each time.
    static constexpr char16_t k_direct_limit = 0x530;
    struct DirectFont {
        Font font; // holds the scaled font
        cairo_scaled_font_t* scaled = nullptr;
        hb_font_t* shaper = nullptr;     // the font's, to look glyphs up
        double height = 0, baseline = 0; // of a line, as pango lays it out
        struct Glyph {
            unsigned long index = 0; // 0: not looked up yet, or missing from the font
            double advance = -1;     // below 0: not looked up yet
        };
        std::vector<Glyph> glyphs; // by character (all of them below k_direct_limit)
    };
    // A Space piece of a shown value: room as wide as `character`, at a position of the text.
    struct Blank {
        size_t at;
        char16_t character;
    };
    DirectFont* direct_font(const PangoFontDescription* description);
    bool set_direct(std::u16string_view text, std::span<const Blank> blanks,
                    const PangoFontDescription* description, const Paragraph& paragraph);
    // Breaks the direct glyphs of `text` into lines of the paragraph's width, between words (inside a
    // word longer than a line), and aligns each line.
    void wrap_direct(std::u16string_view text, const Paragraph& paragraph);
    // trim_to for a text that pango lays out: the layout keeps the characters that show.
    bool trim_layout_to(double left, double right);

    explicit TextPainter(Layout layout) : m_layout(std::move(layout)) {}
    void apply_paragraph(const Paragraph& paragraph);
    void add_font_attributes(PangoAttrList* list, const TextFont& font, unsigned start, unsigned end,
                             bool with_description);

    Layout m_layout;
    double m_layout_shift = 0; // where the layout's text starts once trimmed at its left
    std::map<const PangoFontDescription*, DirectFont> m_direct_fonts;
    // The text set last, when it is drawn directly.
    DirectFont* m_direct = nullptr;
    std::string m_direct_utf8;
    std::vector<cairo_glyph_t> m_direct_glyphs; // x from 0; y from the first line's baseline
    std::vector<double> m_advances;             // of each glyph, while wrapping
    mutable std::vector<cairo_glyph_t> m_placed;
    std::vector<cairo_text_cluster_t> m_direct_clusters;
    double m_direct_width = 0;
    int m_direct_lines = 1;

    struct Batch {
        cairo_scaled_font_t* font = nullptr;
        model::Rgb colour = k_black;
        std::string utf8;
        std::vector<cairo_glyph_t> glyphs;
        std::vector<cairo_text_cluster_t> clusters;
    };
    std::vector<Batch> m_batches; // kept between flushes, to reuse their storage
    std::map<std::tuple<std::u16string, uint16_t, bool, bool>, FontDescription> m_descriptions;
    std::map<std::pair<const PangoFontDescription*, char16_t>, double> m_character_widths;
};

} // namespace sheetserver::render
