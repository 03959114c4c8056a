// What we save, as xlrd reads it back (values, sheets, styles, layout, names).

#include "test_support.h"
#include "xls/write/workbook_writer.h"

#include <gtest/gtest.h>

namespace sheetserver::xls {
namespace {

using namespace testing;
using model::BorderEdge;
using model::BorderWeight;
using model::CellStyle;
using model::LineStyle;

using Facts = std::map<std::string, std::string>;

void expect_fact(const Facts& facts, const std::string& key, const std::string& want) {
    auto it = facts.find(key);
    if (it == facts.end())
        ADD_FAILURE() << key << ": missing, want " << want;
    else
        EXPECT_EQ(it->second, want) << key;
}

Facts save_and_read(const model::Workbook& book, ScratchFolder& folder, bool values_only = false) {
    auto path = folder / "book.xls";
    WriteStatus saved = write_workbook_file(book, path.string());
    if (!saved) {
        ADD_FAILURE() << saved.error().message;
        return {};
    }
    Facts facts = xlrd_facts(path, values_only);
    EXPECT_EQ(facts.count("error"), 0u) << facts["error"];
    EXPECT_EQ(facts["warnings"], "") << "xlrd complained";
    return facts;
}

void style_cell(model::Workbook& book, int row, int column, const std::function<void(CellStyle&)>& change) {
    ASSERT_TRUE(book.apply_style(book.sheet(0), model::single_cell_range({row, column}), change));
}

class ReadBack : public ::testing::Test {
  protected:
    void SetUp() override {
        if (auto missing = missing_xlrd())
            GTEST_FAIL() << *missing;
    }
    ScratchFolder folder;
};

TEST_F(ReadBack, values_of_every_kind_on_several_sheets) {
    model::Workbook book = model::Workbook::with_sheets(u"Book1", 2);
    ASSERT_TRUE(book.add_sheet(u"Итоги за год"));
    ASSERT_TRUE(book.rename_sheet(1, u"Данные"));
    model::Worksheet& sheet = book.sheet(0);
    ASSERT_TRUE(sheet.set_number(1, 1, 42));
    ASSERT_TRUE(sheet.set_number(1, 2, -1.5));
    ASSERT_TRUE(sheet.set_number(1, 3, 3.14159265358979));
    ASSERT_TRUE(sheet.set_number(1, 4, 1e300));
    ASSERT_TRUE(sheet.set_number(1, 5, 12345.67));
    ASSERT_TRUE(sheet.set_number(1, 6, 1073741824.0));
    ASSERT_TRUE(sheet.set_text(2, 1, u"plain"));
    ASSERT_TRUE(sheet.set_text(2, 2, u"Привет, мир"));
    ASSERT_TRUE(sheet.set_text(2, 3, u"Ünïcödé ẞ €"));
    ASSERT_TRUE(sheet.set_text(2, 4, u"two\nlines"));
    ASSERT_TRUE(sheet.set_boolean(3, 1, true));
    ASSERT_TRUE(sheet.set_boolean(3, 2, false));
    ASSERT_TRUE(sheet.set_error(3, 3, model::ErrorCode::DivideByZero));
    ASSERT_TRUE(sheet.set_error(3, 4, model::ErrorCode::NotAvailable));
    ASSERT_TRUE(sheet.set_formula(4, 1, u"=1+2", 3.0));
    ASSERT_TRUE(sheet.set_formula(4, 2, u"=\"a\"&\"b\"", std::u16string(u"ab")));
    ASSERT_TRUE(sheet.set_formula(4, 3, u"=1=1", true));
    ASSERT_TRUE(sheet.set_formula(4, 4, u"=1/0", model::ErrorCode::DivideByZero));
    ASSERT_TRUE(sheet.set_number(5, 1, 45352)); // 2024-03-01
    style_cell(book, 5, 1, [](CellStyle& s) { s.number_format = 14; });
    ASSERT_TRUE(sheet.set_formula(4, 5, u"='Итоги за год'!A1&\"!\"", std::u16string(u"третий!")));
    ASSERT_TRUE(book.sheet(1).set_text(100, 200, u"far away"));
    ASSERT_TRUE(book.sheet(1).set_number(65536, 256, 7)); // the grid's last cell
    ASSERT_TRUE(book.sheet(2).set_text(1, 1, u"третий"));
    book.sheet(1).set_visibility(model::Visibility::Hidden);
    ASSERT_TRUE(book.set_active_sheet(2));

    Facts facts = save_and_read(book, folder);
    const std::pair<const char*, const char*> expected[] = {
        {"sheets", "3"},
        {"sheet.0.name", "Sheet1"},
        {"sheet.1.name", "Данные"},
        {"sheet.2.name", "Итоги за год"},
        {"sheet.1.visibility", "1"},
        {"sheet.0.selected", "0"},
        {"sheet.2.selected", "1"},
        {"datemode", "0"},
        {"cell.0.0.0", "number:42.0"},
        {"cell.0.0.1", "number:-1.5"},
        {"cell.0.0.2", "number:3.14159265358979"},
        {"cell.0.0.3", "number:1e+300"},
        {"cell.0.0.4", "number:12345.67"},
        {"cell.0.0.5", "number:1073741824.0"},
        {"cell.0.1.0", "text:plain"},
        {"cell.0.1.1", "text:Привет, мир"},
        {"cell.0.1.2", "text:Ünïcödé ẞ €"},
        {"cell.0.1.3", "text:two\\nlines"},
        {"cell.0.2.0", "bool:1"},
        {"cell.0.2.1", "bool:0"},
        {"cell.0.2.2", "error:#DIV/0!"},
        {"cell.0.2.3", "error:#N/A"},
        {"cell.0.3.0", "number:3.0"},
        {"cell.0.3.1", "text:ab"},
        {"cell.0.3.2", "bool:1"},
        {"cell.0.3.3", "error:#DIV/0!"},
        {"cell.0.4.0", "date:45352.0"},
        {"cell.0.3.4", "text:третий!"},
        {"sheet.1.nrows", "65536"},
        {"sheet.1.ncols", "256"},
        {"cell.1.65535.255", "number:7.0"},
        {"cell.1.99.199", "text:far away"},
        {"cell.2.0.0", "text:третий"},
    };
    for (auto [key, want] : expected)
        expect_fact(facts, key, want);
}

TEST_F(ReadBack, dates_in_the_1904_system) {
    model::Workbook book = model::Workbook::with_sheets(u"Book1", 1);
    book.set_date_system(model::DateSystem::System1904);
    ASSERT_TRUE(book.sheet(0).set_number(1, 1, 100));
    Facts facts = save_and_read(book, folder);
    expect_fact(facts, "datemode", "1");
}

struct StyleCase {
    const char* name;
    std::function<void(CellStyle&)> change;
    std::vector<std::pair<std::string, std::string>> expected; // attribute of xlrd_dump.py, value
};

model::BorderLine line(LineStyle style, BorderWeight weight, std::uint8_t colour = 64) {
    return {style, weight, colour};
}

TEST_F(ReadBack, every_style_the_library_can_set_survives) {
    const std::vector<StyleCase> cases = {
        {"default",
         [](CellStyle&) {},
         {{"left", "0/0"},
          {"fill", "0/64/65"},
          {"horizontal", "0"},
          {"vertical", "2"},
          {"wrap", "0"},
          {"locked", "1"},
          {"font", "Arial/200/0/0/32767"},
          {"format", "General"}}},
        {"thin_left",
         [](CellStyle& s) {
             s.borders[BorderEdge::Left] = line(LineStyle::Continuous, BorderWeight::Thin, 10);
         },
         {{"left", "1/10"}, {"right", "0/0"}}},
        {"hair",
         [](CellStyle& s) {
             s.borders[BorderEdge::Right] = line(LineStyle::Continuous, BorderWeight::Hairline);
         },
         {{"right", "7/64"}}},
        {"medium",
         [](CellStyle& s) {
             s.borders[BorderEdge::Top] = line(LineStyle::Continuous, BorderWeight::Medium, 12);
         },
         {{"top", "2/12"}}},
        {"thick",
         [](CellStyle& s) {
             s.borders[BorderEdge::Bottom] = line(LineStyle::Continuous, BorderWeight::Thick, 63);
         },
         {{"bottom", "5/63"}}},
        {"dash_thin",
         [](CellStyle& s) { s.borders[BorderEdge::Left] = line(LineStyle::Dash, BorderWeight::Thin); },
         {{"left", "3/64"}}},
        {"dash_medium",
         [](CellStyle& s) { s.borders[BorderEdge::Left] = line(LineStyle::Dash, BorderWeight::Medium); },
         {{"left", "8/64"}}},
        {"dot",
         [](CellStyle& s) { s.borders[BorderEdge::Left] = line(LineStyle::Dot, BorderWeight::Thin); },
         {{"left", "4/64"}}},
        {"double",
         [](CellStyle& s) { s.borders[BorderEdge::Bottom] = line(LineStyle::Double, BorderWeight::Thick); },
         {{"bottom", "6/64"}}},
        {"dash_dot",
         [](CellStyle& s) { s.borders[BorderEdge::Top] = line(LineStyle::DashDot, BorderWeight::Thin); },
         {{"top", "9/64"}}},
        {"dash_dot_medium",
         [](CellStyle& s) { s.borders[BorderEdge::Top] = line(LineStyle::DashDot, BorderWeight::Medium); },
         {{"top", "10/64"}}},
        {"dash_dot_dot",
         [](CellStyle& s) { s.borders[BorderEdge::Top] = line(LineStyle::DashDotDot, BorderWeight::Thin); },
         {{"top", "11/64"}}},
        {"dash_dot_dot_medium",
         [](CellStyle& s) { s.borders[BorderEdge::Top] = line(LineStyle::DashDotDot, BorderWeight::Medium); },
         {{"top", "12/64"}}},
        {"slant",
         [](CellStyle& s) {
             s.borders[BorderEdge::Right] = line(LineStyle::SlantDashDot, BorderWeight::Medium);
         },
         {{"right", "13/64"}}},
        {"none_style_draws_nothing",
         [](CellStyle& s) { s.borders[BorderEdge::Right] = line(LineStyle::None, BorderWeight::Thick, 10); },
         {{"right", "0/0"}}},
        {"all_four",
         [](CellStyle& s) {
             for (auto edge : {BorderEdge::Left, BorderEdge::Right, BorderEdge::Top, BorderEdge::Bottom})
                 s.borders[edge] = line(LineStyle::Continuous, BorderWeight::Medium, 53);
         },
         {{"left", "2/53"}, {"right", "2/53"}, {"top", "2/53"}, {"bottom", "2/53"}}},
        {"diagonals",
         [](CellStyle& s) {
             s.borders[BorderEdge::DiagonalDown] = line(LineStyle::Continuous, BorderWeight::Thin, 11);
             s.borders[BorderEdge::DiagonalUp] = line(LineStyle::Continuous, BorderWeight::Thin, 11);
         },
         {{"diagonal", "1/1/1/11"}}},
        {"solid_fill",
         [](CellStyle& s) {
             s.fill = {model::k_fill_solid, 13, 65, false, 0};
         },
         {{"fill", "1/13/65"}}},
        {"pattern_fill",
         [](CellStyle& s) {
             s.fill = {11, 10, 12, false, 0};
         },
         {{"fill", "11/10/12"}}},
        {"left_aligned",
         [](CellStyle& s) { s.horizontal = model::HorizontalAlignment::Left; },
         {{"horizontal", "1"}}},
        {"centred",
         [](CellStyle& s) { s.horizontal = model::HorizontalAlignment::Centre; },
         {{"horizontal", "2"}}},
        {"right_aligned",
         [](CellStyle& s) { s.horizontal = model::HorizontalAlignment::Right; },
         {{"horizontal", "3"}}},
        {"fill_aligned",
         [](CellStyle& s) { s.horizontal = model::HorizontalAlignment::Fill; },
         {{"horizontal", "4"}}},
        {"justified",
         [](CellStyle& s) { s.horizontal = model::HorizontalAlignment::Justify; },
         {{"horizontal", "5"}}},
        {"across_selection",
         [](CellStyle& s) { s.horizontal = model::HorizontalAlignment::CentreAcrossSelection; },
         {{"horizontal", "6"}}},
        {"distributed",
         [](CellStyle& s) { s.horizontal = model::HorizontalAlignment::Distributed; },
         {{"horizontal", "7"}}},
        {"top", [](CellStyle& s) { s.vertical = model::VerticalAlignment::Top; }, {{"vertical", "0"}}},
        {"middle", [](CellStyle& s) { s.vertical = model::VerticalAlignment::Centre; }, {{"vertical", "1"}}},
        {"v_justify",
         [](CellStyle& s) { s.vertical = model::VerticalAlignment::Justify; },
         {{"vertical", "3"}}},
        {"v_distributed",
         [](CellStyle& s) { s.vertical = model::VerticalAlignment::Distributed; },
         {{"vertical", "4"}}},
        {"wrapped", [](CellStyle& s) { s.wrap_text = true; }, {{"wrap", "1"}, {"shrink", "0"}}},
        {"up_45", [](CellStyle& s) { s.rotation = 45; }, {{"rotation", "45"}}},
        {"up_90", [](CellStyle& s) { s.rotation = 90; }, {{"rotation", "90"}}},
        {"down_90", [](CellStyle& s) { s.rotation = 180; }, {{"rotation", "180"}}},
        {"stacked", [](CellStyle& s) { s.rotation = model::k_rotation_stacked; }, {{"rotation", "255"}}},
        {"indent",
         [](CellStyle& s) {
             s.horizontal = model::HorizontalAlignment::Left;
             s.indent = 15;
         },
         {{"indent", "15"}, {"horizontal", "1"}}},
        {"shrink", [](CellStyle& s) { s.shrink_to_fit = true; }, {{"shrink", "1"}, {"wrap", "0"}}},
        {"unlocked", [](CellStyle& s) { s.locked = false; }, {{"locked", "0"}}},
        {"builtin_format", [](CellStyle& s) { s.number_format = 4; }, {{"format", "#,##0.00"}}},
    };

    model::Workbook book = model::Workbook::with_sheets(u"Book1", 1);
    // Cases that need the workbook's tables.
    model::Font font;
    font.name = u"Times New Roman";
    font.height_twips = 280;
    font.bold = true;
    font.italic = true;
    font.colour_index = 10;
    auto font_index = book.fonts().intern(font);
    ASSERT_TRUE(font_index);
    auto format_id = book.number_formats().intern(u"0.000 \"руб.\"");
    ASSERT_TRUE(format_id);
    std::vector<StyleCase> all = cases;
    all.push_back({"font",
                   [&](CellStyle& s) { s.font_index = *font_index; },
                   {{"font", "Times New Roman/280/1/1/10"}}});
    all.push_back({"custom_format",
                   [&](CellStyle& s) { s.number_format = *format_id; },
                   {{"format", "0.000 \"руб.\""}}});

    for (std::size_t i = 0; i < all.size(); ++i) {
        int row = static_cast<int>(i) + 1;
        ASSERT_TRUE(book.sheet(0).set_number(row, 1, 1));
        style_cell(book, row, 1, all[i].change);
        style_cell(book, row, 2, all[i].change); // a formatted empty cell is kept too
    }
    Facts facts = save_and_read(book, folder);
    for (std::size_t i = 0; i < all.size(); ++i) {
        for (int column : {0, 1}) {
            if (i == 0 && column == 1)
                continue; // the default style leaves nothing to store
            std::string prefix = "style.0." + std::to_string(i) + "." + std::to_string(column) + ".";
            for (const auto& [attribute, want] : all[i].expected) {
                SCOPED_TRACE(all[i].name);
                expect_fact(facts, prefix + attribute, want);
            }
        }
        if (i == 0)
            EXPECT_EQ(facts.count("cell.0.0.1"), 0u);
        else
            expect_fact(facts, "cell.0." + std::to_string(i) + ".1", "blank:");
    }
}

TEST_F(ReadBack, widths_heights_merges_breaks_and_window) {
    model::Workbook book = model::Workbook::with_sheets(u"Book1", 2);
    model::Worksheet& sheet = book.sheet(0);
    ASSERT_TRUE(sheet.set_text(1, 1, u"merged"));
    ASSERT_TRUE(sheet.merge(*model::parse_range("A1:C2")));
    ASSERT_TRUE(sheet.merge(*model::parse_range("E5:E9")));
    ASSERT_TRUE(sheet.set_column_width(2, 15));
    ASSERT_TRUE(sheet.set_column_width(3, 15));
    ASSERT_TRUE(sheet.set_column_width(4, 30.5));
    ASSERT_TRUE(sheet.set_column_hidden(6, true));
    ASSERT_TRUE(sheet.set_row_height(3, 30));
    ASSERT_TRUE(sheet.set_row_height(40, 7.5)); // a row without cells
    ASSERT_TRUE(sheet.set_row_hidden(5, true));
    ASSERT_TRUE(sheet.set_number(3, 1, 1));
    ASSERT_TRUE(sheet.add_horizontal_break(10));
    ASSERT_TRUE(sheet.add_horizontal_break(25));
    ASSERT_TRUE(sheet.add_vertical_break(4));
    ASSERT_TRUE(sheet.set_view(model::SheetView::PageBreakPreview));
    ASSERT_TRUE(sheet.set_active_cell({3, 2}));
    auto fill = [](std::uint8_t colour) {
        return [colour](CellStyle& s) { s.fill = {model::k_fill_solid, colour, 65, false, 0}; };
    };
    ASSERT_TRUE(book.apply_style(sheet, *model::parse_range("H:I"), fill(13)));
    ASSERT_TRUE(book.apply_style(sheet, *model::parse_range("12:12"), fill(14)));
    model::WindowSettings window = book.sheet(1).window();
    window.show_gridlines = false;
    window.show_headings = false;
    ASSERT_TRUE(book.sheet(1).set_window(window));

    Facts facts = save_and_read(book, folder);
    const std::pair<const char*, const char*> expected[] = {
        {"sheet.0.merged", "0,2,0,3 4,9,4,5"},
        {"colwidth.0.1", "4022"},
        {"colwidth.0.2", "4022"},
        {"colwidth.0.3", "8009"},
        {"colhidden.0.5", "1"},
        {"colhidden.0.1", "0"},
        {"rowheight.0.2", "600"},
        {"rowcustom.0.2", "1"},
        {"rowheight.0.39", "150"},
        {"rowhidden.0.4", "1"},
        {"rowcustom.0.0", "0"},
        {"sheet.0.hbreaks", "9 24"},
        {"sheet.0.vbreaks", "3"},
        {"sheet.0.preview", "1"},
        {"sheet.1.preview", "0"},
        {"sheet.0.gridlines", "1"},
        {"sheet.1.gridlines", "0"},
        {"sheet.1.headings", "0"},
        {"sheet.0.standardwidth", "2340"},
        {"colfill.0.7", "1/13/65"},
        {"colfill.0.8", "1/13/65"},
        {"colfill.0.1", "0/64/65"},
        {"rowfill.0.11", "1/14/65"},
    };
    for (auto [key, want] : expected)
        expect_fact(facts, key, want);
}

TEST_F(ReadBack, print_area_and_titles_become_names) {
    model::Workbook book = model::Workbook::with_sheets(u"Book1", 3);
    model::PageSetup setup = book.sheet(1).page_setup();
    setup.print_area = {*model::parse_range("A1:D20")};
    setup.print_titles.rows = model::Span{1, 2};
    ASSERT_TRUE(book.sheet(1).set_page_setup(setup));
    setup = book.sheet(2).page_setup();
    setup.print_area = {*model::parse_range("B2:C3"), *model::parse_range("E5:F6")};
    setup.print_titles.columns = model::Span{1, 1};
    setup.print_titles.rows = model::Span{3, 3};
    ASSERT_TRUE(book.sheet(2).set_page_setup(setup));
    ASSERT_TRUE(book.sheet(2).set_number(1, 1, 1));

    Facts facts = save_and_read(book, folder);
    expect_fact(facts, "name.Print_Area.1", "1:0,20,0,4");
    expect_fact(facts, "name.Print_Titles.1", "1:0,2,0,256");
    expect_fact(facts, "name.Print_Area.2", "2:1,3,1,3 2:4,6,4,6");
    expect_fact(facts, "name.Print_Titles.2", "2:0,65536,0,1 2:2,3,0,256");
    EXPECT_EQ(facts.count("name.Print_Area.0"), 0u);
}

TEST_F(ReadBack, rich_text_runs_keep_their_fonts) {
    model::Workbook book = model::Workbook::with_sheets(u"Book1", 1);
    model::Font bold;
    bold.bold = true;
    auto bold_index = book.fonts().intern(bold);
    ASSERT_TRUE(bold_index);
    model::Text text{u"обычный жирный", {{8, *bold_index}}};
    ASSERT_TRUE(book.sheet(0).set_value(1, 1, text));
    ASSERT_TRUE(book.sheet(0).set_value(2, 1, model::Text{u"обычный жирный", {}}));
    Facts facts = save_and_read(book, folder);
    expect_fact(facts, "cell.0.0.0", "text:обычный жирный");
    expect_fact(facts, "cell.0.1.0", "text:обычный жирный");
    expect_fact(facts, "runs.0.0.0", "8:" + std::to_string(*bold_index + 4)); // font 4 is never used
    EXPECT_EQ(facts.count("runs.0.1.0"), 0u);
    expect_fact(facts, "style.0.0.0.font", "Arial/200/0/0/32767");
}

TEST_F(ReadBack, array_formulas_keep_each_cells_result) {
    model::Workbook book = model::Workbook::with_sheets(u"Book1", 1);
    model::Worksheet& sheet = book.sheet(0);
    ASSERT_TRUE(sheet.set_text(1, 1, u"first"));
    ASSERT_TRUE(sheet.set_number(2, 1, 2));
    // B1:C2 one array formula whose cells hold a text, a number, a boolean and an error.
    ASSERT_TRUE(sheet.set_array_formula(*model::parse_range(u"B1:C2"), u"=A1:B2"));
    ASSERT_TRUE(sheet.set_formula_result(1, 2, std::u16string(u"first")));
    ASSERT_TRUE(sheet.set_formula_result(1, 3, 7.5));
    ASSERT_TRUE(sheet.set_formula_result(2, 2, true));
    ASSERT_TRUE(sheet.set_formula_result(2, 3, model::ErrorCode::NotAvailable));
    // A mark whose first cell holds no formula: its cells are written as formulas of their own.
    ASSERT_TRUE(sheet.set_formula(5, 3, u"=A2*3", 6.0));
    ASSERT_TRUE(sheet.mark_array_formula(*model::parse_range(u"B5:C5")));
    Facts facts = save_and_read(book, folder);
    expect_fact(facts, "cell.0.0.1", "text:first");
    expect_fact(facts, "cell.0.0.2", "number:7.5");
    expect_fact(facts, "cell.0.1.1", "bool:1");
    expect_fact(facts, "cell.0.1.2", "error:#N/A");
    expect_fact(facts, "cell.0.4.2", "number:6.0");
}

TEST_F(ReadBack, a_changed_palette_is_stored) {
    model::Workbook book = model::Workbook::with_sheets(u"Book1", 1);
    ASSERT_TRUE(book.palette().set_colour(8, model::rgb(0x12, 0x34, 0x56)));
    ASSERT_TRUE(book.palette().set_colour(63, model::rgb(0xFE, 0xDC, 0xBA)));
    ASSERT_TRUE(book.sheet(0).set_number(1, 1, 1));
    Facts facts = save_and_read(book, folder);
    expect_fact(facts, "palette.8", "18,52,86");
    expect_fact(facts, "palette.63", "254,220,186");
    expect_fact(facts, "palette.9", "255,255,255");
}

TEST_F(ReadBack, a_sheet_of_5000_rows_by_26_columns_of_texts_and_numbers) {
    model::Workbook book = model::Workbook::with_sheets(u"Book1", 1);
    model::Worksheet& sheet = book.sheet(0);
    for (int row = 1; row <= 5000; ++row) {
        for (int column = 1; column <= 26; ++column) {
            if (column % 2)
                ASSERT_TRUE(sheet.set_number(row, column, row * 1000 + column + 0.25));
            else
                ASSERT_TRUE(sheet.set_text(row, column,
                                           u"Строка " + model::to_u16(std::to_string(row * 100 + column))));
        }
    }
    Facts facts = save_and_read(book, folder, true);
    expect_fact(facts, "sheet.0.nrows", "5000");
    expect_fact(facts, "sheet.0.ncols", "26");
    std::size_t cells = 0;
    for (const auto& [key, value] : facts)
        cells += key.rfind("cell.", 0) == 0;
    EXPECT_EQ(cells, 5000u * 26);
    for (int row : {1, 2, 33, 2500, 4999, 5000}) {
        for (int column : {1, 2, 25, 26}) {
            std::string key = "cell.0." + std::to_string(row - 1) + "." + std::to_string(column - 1);
            if (column % 2) {
                expect_fact(facts, key, "number:" + std::to_string(row * 1000 + column) + ".25");
            } else {
                std::u16string text = u"Строка " + model::to_u16(std::to_string(row * 100 + column));
                std::string utf8 = "Строка " + std::to_string(row * 100 + column);
                expect_fact(facts, key, "text:" + utf8);
            }
        }
    }
}

TEST(WorkbookStream, refuses_a_workbook_without_sheets) {
    model::Workbook book;
    auto stream = workbook_stream(book);
    ASSERT_FALSE(stream);
    EXPECT_EQ(stream.error().message, "the workbook has no sheets");
    ScratchFolder folder;
    WriteStatus saved = write_workbook_file(book, (folder / "x.xls").string());
    ASSERT_FALSE(saved);
    EXPECT_NE(saved.error().message.find("the workbook has no sheets"), std::string::npos);
    EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
}

} // namespace
} // namespace sheetserver::xls
