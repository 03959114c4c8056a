// Rendered pages compared with reference images, rasterised by pdftoppm at a fixed resolution with
// the fonts pinned by fonts.conf (the main below points fontconfig at it before any font loads).
//
// To regenerate the references after an intended change, run this program with
// RENDER_UPDATE_REFERENCES=1 in the environment: it writes tests/reference/<name>.png instead of
// comparing. Look at every image before committing it. A page that differs is written as
// <name>-actual.png into the build folder of these tests.
#include "pdf_tools.h"
#include "render_fixture.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

namespace sheetserver::render::testing {
namespace {

namespace fs = std::filesystem;
using model::BorderEdge;

constexpr int k_dpi = 72;
// A pixel differs when one of its channels is off by more than this; a few may (antialiasing).
constexpr int k_channel_tolerance = 40;
constexpr double k_differing_share = 0.002;

struct Image {
    int width = 0, height = 0;
    std::vector<uint32_t> pixels; // cairo's ARGB32
};

cairo_status_t read_from_string(void* closure, unsigned char* data, unsigned int length) {
    auto* in = static_cast<std::istringstream*>(closure);
    in->read(reinterpret_cast<char*>(data), length);
    return in->gcount() == std::streamsize(length) ? CAIRO_STATUS_SUCCESS : CAIRO_STATUS_READ_ERROR;
}

std::optional<Image> decode_png(const std::string& png) {
    std::istringstream in(png);
    cairo_surface_t* surface = cairo_image_surface_create_from_png_stream(read_from_string, &in);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return std::nullopt;
    }
    cairo_surface_t* argb = cairo_image_surface_create(
        CAIRO_FORMAT_ARGB32, cairo_image_surface_get_width(surface), cairo_image_surface_get_height(surface));
    cairo_t* cr = cairo_create(argb);
    cairo_set_source_surface(cr, surface, 0, 0);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_flush(argb);
    Image image{cairo_image_surface_get_width(argb), cairo_image_surface_get_height(argb), {}};
    const int stride = cairo_image_surface_get_stride(argb);
    const unsigned char* data = cairo_image_surface_get_data(argb);
    for (int y = 0; y < image.height; ++y) {
        const auto* row = reinterpret_cast<const uint32_t*>(data + y * stride);
        image.pixels.insert(image.pixels.end(), row, row + image.width);
    }
    cairo_surface_destroy(argb);
    cairo_surface_destroy(surface);
    return image;
}

// How many pixels differ by more than the tolerance.
size_t differing_pixels(const Image& a, const Image& b) {
    size_t count = 0;
    for (size_t i = 0; i < a.pixels.size(); ++i)
        for (int shift = 0; shift < 24; shift += 8) {
            const int x = int(a.pixels[i] >> shift & 0xFF), y = int(b.pixels[i] >> shift & 0xFF);
            if (std::abs(x - y) > k_channel_tolerance) {
                ++count;
                break;
            }
        }
    return count;
}

struct Fixture {
    const char* name;
    std::function<void(model::Workbook&, layout::SheetLayout&)> make;
};

class ReferenceImage : public ::testing::TestWithParam<Fixture> {};

TEST_P(ReferenceImage, page_looks_as_the_reference) {
    model::Workbook book = model::Workbook::with_sheets(u"Book1", 1);
    // A small page keeps the images small.
    layout::SheetLayout layout = layout_of({}, 360, 300);
    layout.margin_left = layout.margin_right = 18;
    layout.margin_top = layout.margin_bottom = 30;
    layout.header_margin = layout.footer_margin = 10;
    GetParam().make(book, layout);
    const std::string pdf = render_sheet(book, layout);
    auto png = rasterise_png(pdf, 1, k_dpi);
    ASSERT_TRUE(png) << "pdftoppm failed";

    const fs::path reference = fs::path(RENDER_REFERENCE_DIR) / (std::string(GetParam().name) + ".png");
    if (std::getenv("RENDER_UPDATE_REFERENCES")) {
        std::ofstream(reference, std::ios::binary) << *png;
        return;
    }
    auto expected_bytes = read_file(reference);
    ASSERT_TRUE(expected_bytes) << "no reference image " << reference;
    auto expected = decode_png(*expected_bytes), actual = decode_png(*png);
    ASSERT_TRUE(expected && actual);
    ASSERT_EQ(actual->width, expected->width);
    ASSERT_EQ(actual->height, expected->height);
    const size_t differing = differing_pixels(*actual, *expected);
    if (double(differing) > k_differing_share * double(actual->pixels.size())) {
        const fs::path got = fs::path(RENDER_ACTUAL_DIR) / (std::string(GetParam().name) + "-actual.png");
        std::ofstream(got, std::ios::binary) << *png;
        ADD_FAILURE() << differing << " of " << actual->pixels.size() << " pixels differ from " << reference
                      << "; the page as drawn is in " << got;
    }
}

void put(model::Workbook& book, int32_t row, int32_t column, const char16_t* text) {
    ASSERT_TRUE(book.sheet(0).set_text(row, column, text));
}

// One row per .xls line style (1..13), drawn under a label; boxes in colours; both diagonals; two
// cells sharing an edge with a thin and a thick line (the thick one shows).
void borders(model::Workbook& book, layout::SheetLayout& layout) {
    auto& sheet = book.sheet(0);
    ASSERT_TRUE(sheet.set_column_width(2, 14));
    for (uint8_t style = 1; style <= 13; ++style) {
        const int32_t row = style;
        ASSERT_TRUE(sheet.set_number(row, 1, style));
        const std::string cell = "B" + std::to_string(row);
        style_cells(book, cell.c_str(), [&](model::CellStyle& s) {
            s.borders[BorderEdge::Bottom] = model::border_line_from_biff(style, 64);
        });
    }
    style_cells(book, "D2:E3", [](model::CellStyle& s) {
        for (BorderEdge edge : {BorderEdge::Left, BorderEdge::Right, BorderEdge::Top, BorderEdge::Bottom})
            s.borders[edge] = {model::LineStyle::Continuous, model::BorderWeight::Medium, 10}; // red
    });
    style_cells(book, "D5", [](model::CellStyle& s) {
        s.borders[BorderEdge::DiagonalDown] = {model::LineStyle::Continuous, model::BorderWeight::Thin, 12};
        s.borders[BorderEdge::DiagonalUp] = {model::LineStyle::Dash, model::BorderWeight::Thin, 64};
    });
    style_cells(book, "D7", [](model::CellStyle& s) {
        s.borders[BorderEdge::Right] = {model::LineStyle::Continuous, model::BorderWeight::Thin, 64};
    });
    style_cells(book, "E7", [](model::CellStyle& s) {
        s.borders[BorderEdge::Left] = {model::LineStyle::Continuous, model::BorderWeight::Thick, 64};
    });
    style_cells(book, "D9:E10", [](model::CellStyle& s) {
        s.borders[BorderEdge::Top] = {model::LineStyle::Double, model::BorderWeight::Thick, 64};
        s.borders[BorderEdge::Bottom] = {model::LineStyle::Double, model::BorderWeight::Thick, 64};
    });
    ASSERT_TRUE(sheet.merge(*model::parse_range(u"D12:E13")));
    style_cells(book, "D12:E13", [](model::CellStyle& s) {
        s.borders[BorderEdge::Top] = s.borders[BorderEdge::Bottom] = s.borders[BorderEdge::Left] =
            s.borders[BorderEdge::Right] = {model::LineStyle::Continuous, model::BorderWeight::Medium, 64};
    });
    layout.pages = {page_of(1, {1, 14}, {1, 6})};
}

// The 18 patterns in dark blue on light yellow, numbered, and a fill given as RGB.
void fills(model::Workbook& book, layout::SheetLayout& layout) {
    auto& sheet = book.sheet(0);
    for (uint8_t pattern = 1; pattern <= 18; ++pattern) {
        const int32_t row = 2 * ((pattern - 1) / 6) + 1, column = 2 * ((pattern - 1) % 6) + 1;
        ASSERT_TRUE(sheet.set_number(row, column, pattern));
        const std::string cell = model::column_letters(column) + std::to_string(row + 1);
        style_cells(book, cell.c_str(), [&](model::CellStyle& s) {
            s.fill = {pattern, 18, 13, false, 0}; // dark blue on yellow
        });
    }
    for (int32_t column = 1; column <= 11; ++column)
        ASSERT_TRUE(sheet.set_column_width(column, column % 2 ? 5 : 1));
    for (int32_t row = 2; row <= 6; row += 2)
        ASSERT_TRUE(sheet.set_row_height(row, 30));
    style_cells(book, "A8:C8", [](model::CellStyle& s) {
        s.fill.pattern = model::k_fill_solid;
        s.fill.has_rgb = true;
        s.fill.rgb = model::rgb(0x20, 0xA0, 0x60);
    });
    layout.gridlines = true;
    layout.pages = {page_of(1, {1, 9}, {1, 11})};
}

// Font styles in column A, alignments and orientations in B..E.
void fonts_and_alignment(model::Workbook& book, layout::SheetLayout& layout) {
    auto& sheet = book.sheet(0);
    ASSERT_TRUE(sheet.set_column_width(1, 16));
    struct Styled {
        const char16_t* text;
        std::function<void(model::Font&)> change;
    };
    const Styled styled[] = {
        {u"Bold", [](model::Font& f) { f.bold = true; }},
        {u"Italic", [](model::Font& f) { f.italic = true; }},
        {u"Underline", [](model::Font& f) { f.underline = model::Underline::Single; }},
        {u"Double", [](model::Font& f) { f.underline = model::Underline::Double; }},
        {u"Accounting", [](model::Font& f) { f.underline = model::Underline::SingleAccounting; }},
        {u"Strike", [](model::Font& f) { f.strikeout = true; }},
        {u"Super", [](model::Font& f) { f.script = model::Script::Superscript; }},
        {u"Times 12", [](model::Font& f) { f.name = u"Times New Roman", f.height_twips = 240; }},
        {u"Courier New", [](model::Font& f) { f.name = u"Courier New"; }},
        {u"Red 14", [](model::Font& f) { f.colour_index = 10, f.height_twips = 280; }},
    };
    for (int32_t i = 0; i < int32_t(std::size(styled)); ++i) {
        put(book, i + 1, 1, styled[i].text);
        const uint16_t font = font_like_default(book, styled[i].change);
        const std::string cell = "A" + std::to_string(i + 1);
        style_cells(book, cell.c_str(), [&](model::CellStyle& s) { s.font_index = font; });
    }
    ASSERT_TRUE(sheet.set_column_width(2, 12));
    ASSERT_TRUE(sheet.set_column_width(3, 12));
    using H = model::HorizontalAlignment;
    using V = model::VerticalAlignment;
    auto aligned = [&](const char* cell, int32_t row, int32_t column, const char16_t* text,
                       std::function<void(model::CellStyle&)> change) {
        put(book, row, column, text);
        style_cells(book, cell, change);
    };
    aligned("B1", 1, 2, u"left", [](model::CellStyle& s) { s.horizontal = H::Left; });
    aligned("B2", 2, 2, u"centre", [](model::CellStyle& s) { s.horizontal = H::Centre; });
    aligned("B3", 3, 2, u"right", [](model::CellStyle& s) { s.horizontal = H::Right; });
    aligned("B4", 4, 2, u"indent 2", [](model::CellStyle& s) { s.horizontal = H::Left, s.indent = 2; });
    aligned("B5", 5, 2, u"shrink this long text", [](model::CellStyle& s) { s.shrink_to_fit = true; });
    aligned("B6", 6, 2, u"ab", [](model::CellStyle& s) { s.horizontal = H::Fill; });
    ASSERT_TRUE(sheet.set_number(7, 2, 1234.5));
    ASSERT_TRUE(sheet.set_boolean(8, 2, true));
    ASSERT_TRUE(sheet.set_row_height(11, 60));
    ASSERT_TRUE(sheet.set_row_height(12, 60));
    aligned("B11", 11, 2, u"top", [](model::CellStyle& s) { s.vertical = V::Top; });
    aligned("C11", 11, 3, u"middle", [](model::CellStyle& s) { s.vertical = V::Centre; });
    aligned("D11", 11, 4, u"bottom", [](model::CellStyle& s) { s.vertical = V::Bottom; });
    aligned("B12", 12, 2, u"wrapped text in a narrow cell", [](model::CellStyle& s) { s.wrap_text = true; });
    aligned("C12", 12, 3, u"up 45", [](model::CellStyle& s) { s.rotation = 45; });
    aligned("D12", 12, 4, u"up 90", [](model::CellStyle& s) { s.rotation = 90; });
    aligned("E12", 12, 5, u"down", [](model::CellStyle& s) { s.rotation = 180; });
    aligned("F12", 12, 6, u"ABC", [](model::CellStyle& s) { s.rotation = model::k_rotation_stacked; });
    layout.gridlines = true;
    layout.pages = {page_of(1, {1, 12}, {1, 6})};
}

// Header and footer sections with fields and styles, over a page with headings.
void header_and_footer(model::Workbook& book, layout::SheetLayout& layout) {
    put(book, 1, 1, u"body");
    model::PageSetup setup = book.sheet(0).page_setup();
    setup.header = u"&L&\"Times New Roman,Bold\"Left&C&14Centre &P&R&IRight &A";
    setup.footer = u"&LSmall &8eight&C&UPage &P of &N&R&&";
    ASSERT_TRUE(book.sheet(0).set_page_setup(setup));
    layout.headings = true;
    layout.gridlines = true;
    layout.pages = {page_of(3, {1, 4}, {1, 3}), page_of(4, {5, 8}, {1, 3})};
}

INSTANTIATE_TEST_SUITE_P(Fixtures, ReferenceImage,
                         ::testing::Values(Fixture{"borders", borders}, Fixture{"fills", fills},
                                           Fixture{"fonts_and_alignment", fonts_and_alignment},
                                           Fixture{"header_and_footer", header_and_footer}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace sheetserver::render::testing

int main(int argc, char** argv) {
    // Before anything loads a font: only the fonts that fonts.conf lists.
    setenv("FONTCONFIG_FILE", RENDER_FONTS_CONF, 1);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
