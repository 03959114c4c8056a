// Files under a .xls name that are something else: text formats read as workbooks, other kinds
// refused with a description that says what the file is.
#include "test_support.h"
#include "text_formats.h"
#include "xls/read/read_workbook.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

namespace sheetserver::xls {
namespace {

std::vector<std::uint8_t> bytes_of(const std::string& text) {
    return {text.begin(), text.end()};
}

struct KindCase {
    const char* name;
    std::string bytes;
    FileKind kind;
    const char* message; // expected in the error; nullptr when the file opens
};

class FileKinds : public ::testing::TestWithParam<KindCase> {};

TEST_P(FileKinds, are_told_apart_and_foreign_ones_refused) {
    const KindCase& c = GetParam();
    const auto bytes = bytes_of(c.bytes);
    EXPECT_EQ(detect_file_kind(bytes), c.kind);
    auto book = read_workbook_bytes(bytes, "in/report.xls");
    if (!c.message) {
        EXPECT_TRUE(book) << book.error().message;
        return;
    }
    ASSERT_FALSE(book);
    EXPECT_EQ(book.error().message.rfind("in/report.xls", 0), 0u) << book.error().message;
    EXPECT_NE(book.error().message.find(c.message), std::string::npos) << book.error().message;
}

INSTANTIATE_TEST_SUITE_P(
    Sniffing, FileKinds,
    ::testing::Values(
        KindCase{"xlsx", std::string("PK\x03\x04\x14\x00\x06\x00", 8) + "[Content_Types].xml", FileKind::Zip,
                 "in/report.xls is a zip archive (an .xlsx or .ods workbook"},
        KindCase{"pdf", "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n1 0 obj", FileKind::Pdf,
                 "is a PDF document, not a workbook"},
        KindCase{"png", std::string("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16), FileKind::Png, "is a PNG picture"},
        KindCase{"jpeg", std::string("\xFF\xD8\xFF\xE0\0\x10JFIF", 10), FileKind::Jpeg, "is a JPEG picture"},
        KindCase{"gif", "GIF89a\x01\x00\x01\x00", FileKind::Gif, "is a GIF picture"},
        KindCase{"gzip", std::string("\x1F\x8B\x08\x00\0\0\0\0", 8), FileKind::Gzip,
                 "is a gzip-compressed file"},
        KindCase{"rtf", "{\\rtf1\\ansi hello}", FileKind::Rtf, "is an RTF document"},
        KindCase{"sylk", "ID;PWXL;N;E\r\nC;Y1;X1;K1\r\nE\r\n", FileKind::Sylk, "is a SYLK file"},
        KindCase{"binary", std::string("\x01\x02\x03\x00\xFE\xFD\x00\x10", 8), FileKind::Unknown,
                 "binary file of an unknown kind"},
        KindCase{"empty", "", FileKind::Empty, "in/report.xls: the file is empty"},
        KindCase{"one_line_without_separators", "Attachment not found!", FileKind::DelimitedText,
                 "a line of text without rows or columns"},
        KindCase{"csv", "a,b\n1,2\n", FileKind::DelimitedText, nullptr},
        KindCase{"html", "<html><body><table><tr><td>1</td></tr></table></body></html>", FileKind::Html,
                 nullptr},
        KindCase{
            "xml_spreadsheet",
            "<?xml version=\"1.0\"?><Workbook xmlns=\"urn:schemas-microsoft-com:office:spreadsheet\" "
            "xmlns:ss=\"urn:schemas-microsoft-com:office:spreadsheet\"><Worksheet ss:Name=\"A\"><Table><Row>"
            "<Cell><Data ss:Type=\"Number\">1</Data></Cell></Row></Table></Worksheet></Workbook>",
            FileKind::XmlSpreadsheet, nullptr},
        KindCase{"other_xml", "<?xml version=\"1.0\"?><svg></svg>", FileKind::OtherXml,
                 "is an XML document that is not a spreadsheet"}),
    [](const auto& info) { return std::string(info.param.name); });

struct TextCase {
    const char* name;
    std::string bytes;
    std::vector<std::vector<model::CellValue>> rows; // from A1; Empty where nothing is expected
};

class DelimitedText : public ::testing::TestWithParam<TextCase> {};

TEST_P(DelimitedText, fills_one_sheet_named_after_the_file) {
    const TextCase& c = GetParam();
    auto book = read_workbook_bytes(bytes_of(c.bytes), "data/prices.xls");
    ASSERT_TRUE(book) << book.error().message;
    ASSERT_EQ(book->sheet_count(), 1u);
    const model::Worksheet& sheet = book->sheet(0);
    EXPECT_EQ(sheet.name(), u"prices");
    for (std::size_t r = 0; r < c.rows.size(); ++r)
        for (std::size_t k = 0; k < c.rows[r].size(); ++k)
            EXPECT_EQ(sheet.cell(std::int32_t(r) + 1, std::int32_t(k) + 1).value(), c.rows[r][k])
                << "row " << r + 1 << " column " << k + 1;
    std::size_t expected_cells = 0;
    for (const auto& row : c.rows)
        for (const auto& value : row)
            expected_cells += !model::is_empty(value);
    EXPECT_EQ(sheet.stored_cell_count(), expected_cells);
}

model::CellValue text(const char16_t* characters) {
    return model::Text{characters, {}};
}

INSTANTIATE_TEST_SUITE_P(
    Csv, DelimitedText,
    ::testing::Values(
        TextCase{"commas_numbers_and_texts",
                 "name,price\nbread,1.25\nmilk,-3e2\n",
                 {{text(u"name"), text(u"price")}, {text(u"bread"), 1.25}, {text(u"milk"), -300.0}}},
        TextCase{"utf8_bom_and_quoted_line_breaks",
                 "\xEF\xBB\xBF\"a\r\nb\",\"say \"\"hi\"\"\"\r\nПривет,TRUE\r\n",
                 {{text(u"a\nb"), text(u"say \"hi\"")}, {text(u"Привет"), true}}},
        TextCase{"tabs_win_over_commas", "1,5\t2\n3\t4,5\n", {{text(u"1,5"), 2.0}, {3.0, text(u"4,5")}}},
        TextCase{"semicolons",
                 "a;b;c\n;;x\n",
                 {{text(u"a"), text(u"b"), text(u"c")}, {model::Empty{}, model::Empty{}, text(u"x")}}},
        TextCase{"quoted_numbers_stay_text", "\"007\",007\n", {{text(u"007"), 7.0}}},
        TextCase{"percent", "12.5%\n", {{0.125}}},
        TextCase{"utf16_with_bom",
                 std::string("\xFF\xFE"
                             "a\0\t\0"
                             "1\0\n\0",
                             10),
                 {{text(u"a"), 1.0}}},
        TextCase{"legacy_code_page", "caf\xE9;1\n", {{text(u"café"), 1.0}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(XmlSpreadsheet, reads_types_styles_merges_formulas_and_page_setup) {
    const std::string document = R"(<?xml version="1.0"?>
<Workbook xmlns="urn:schemas-microsoft-com:office:spreadsheet" xmlns:o="urn:schemas-microsoft-com:office:office"
 xmlns:x="urn:schemas-microsoft-com:office:excel" xmlns:ss="urn:schemas-microsoft-com:office:spreadsheet">
 <ExcelWorkbook xmlns="urn:schemas-microsoft-com:office:excel"><ActiveSheet>1</ActiveSheet></ExcelWorkbook>
 <Styles>
  <Style ss:ID="Default" ss:Name="Normal"><Font ss:FontName="Arial" ss:Size="10"/></Style>
  <Style ss:ID="b"><Font ss:Bold="1"/><Alignment ss:Horizontal="Center" ss:WrapText="1"/>
   <NumberFormat ss:Format="0.000"/></Style>
  <Style ss:ID="d"><NumberFormat ss:Format="Short Date"/></Style>
 </Styles>
 <Worksheet ss:Name="First"><Table ss:DefaultRowHeight="15">
  <Column ss:Index="2" ss:Width="96"/>
  <Row ss:Height="30"><Cell ss:StyleID="b"><Data ss:Type="Number">2.5</Data></Cell>
   <Cell ss:MergeAcross="1"><Data ss:Type="String">Итого</Data></Cell></Row>
  <Row ss:Index="3"><Cell ss:StyleID="d"><Data ss:Type="DateTime">2024-03-01T12:00:00.000</Data></Cell>
   <Cell ss:Formula="=R[-2]C[-1]*2"><Data ss:Type="Number">5</Data></Cell>
   <Cell ss:Index="5"><Data ss:Type="Boolean">1</Data></Cell><Cell><Data ss:Type="Error">#N/A</Data></Cell></Row>
  <Row><Cell ss:ArrayRange="RC:R[1]C[1]" ss:Formula="=R[-3]C:R[-2]C[1]*10"><Data ss:Type="Number">25</Data></Cell>
   <Cell><Data ss:Type="String">Итого0</Data></Cell></Row>
  <Row><Cell><Data ss:Type="Number">0</Data></Cell></Row>
 </Table>
 <WorksheetOptions xmlns="urn:schemas-microsoft-com:office:excel">
  <PageSetup><Layout x:Orientation="Landscape" x:CenterHorizontal="1"/><Header x:Margin="0.4" x:Data="&amp;CTop"/>
   <PageMargins x:Bottom="0.5" x:Left="0.6" x:Right="0.7" x:Top="0.8"/></PageSetup>
  <Print><PaperSizeIndex>8</PaperSizeIndex><Scale>80</Scale><Gridlines/></Print>
 </WorksheetOptions>
 <Names><NamedRange ss:Name="Print_Area" ss:RefersTo="=First!R1C1:R3C6"/></Names>
 </Worksheet>
 <Worksheet ss:Name="Second"><Table/><WorksheetOptions xmlns="urn:schemas-microsoft-com:office:excel">
  <Visible>SheetHidden</Visible></WorksheetOptions></Worksheet>
 <Worksheet ss:Name="Third"><Table/></Worksheet>
</Workbook>)";
    auto book = read_workbook_bytes(bytes_of(document), "x.xml.xls");
    ASSERT_TRUE(book) << book.error().message;
    ASSERT_EQ(book->sheet_count(), 3u);
    EXPECT_EQ(book->sheet(1).visibility(), model::Visibility::Hidden);
    const model::Worksheet& sheet = book->sheet(0);
    EXPECT_EQ(sheet.cell(1, 1).value(), model::CellValue(2.5));
    EXPECT_EQ(sheet.cell(1, 2).value(), text(u"Итого"));
    EXPECT_EQ(sheet.cell(3, 1).value(), model::CellValue(45352.5));
    EXPECT_EQ(sheet.cell(3, 2).value(), model::CellValue(model::Formula{u"=A1*2", 5.0}));
    EXPECT_EQ(sheet.cell(3, 5).value(), model::CellValue(true));
    EXPECT_EQ(sheet.cell(3, 6).value(), model::CellValue(model::ErrorCode::NotAvailable));
    EXPECT_EQ(sheet.merged_areas(), (std::vector<model::CellRange>{model::make_range({1, 2}, {1, 3})}));
    // A4:B5 hold one array formula, each cell its element's value (B5 none written).
    EXPECT_EQ(sheet.array_formulas(), (std::vector<model::CellRange>{model::make_range({4, 1}, {5, 2})}));
    EXPECT_EQ(sheet.cell(4, 1).value(), model::CellValue(model::Formula{u"=A1:B2*10", 25.0}));
    EXPECT_EQ(sheet.cell(4, 2).value(), model::CellValue(model::Formula{u"=A1:B2*10", u"Итого0"}));
    EXPECT_EQ(sheet.cell(5, 1).value(), model::CellValue(model::Formula{u"=A1:B2*10", 0.0}));
    EXPECT_EQ(sheet.cell(5, 2).value(), model::CellValue(model::Formula{u"=A1:B2*10", model::Empty{}}));
    const model::CellStyle& bold = book->cell_style(sheet, 1, 1);
    EXPECT_TRUE(book->fonts().at(bold.font_index).bold);
    EXPECT_EQ(bold.horizontal, model::HorizontalAlignment::Centre);
    EXPECT_TRUE(bold.wrap_text);
    EXPECT_EQ(book->number_formats().code(bold.number_format), u"0.000");
    EXPECT_TRUE(book->is_date_cell(sheet, 3, 1));
    EXPECT_DOUBLE_EQ(sheet.row_height(1), 30.0);
    EXPECT_NEAR(sheet.column_width(2), 17.57, 0.005); // 96 points = 128 pixels
    const model::PageSetup& setup = sheet.page_setup();
    EXPECT_EQ(setup.orientation, model::Orientation::Landscape);
    EXPECT_TRUE(setup.centre_horizontally);
    EXPECT_EQ(setup.header, u"&CTop");
    EXPECT_DOUBLE_EQ(setup.header_margin, 0.4);
    EXPECT_DOUBLE_EQ(setup.left_margin, 0.6);
    EXPECT_DOUBLE_EQ(setup.top_margin, 0.8);
    EXPECT_EQ(setup.paper_size, 8);
    EXPECT_EQ(setup.scale_percent, 80);
    EXPECT_TRUE(setup.print_gridlines);
    EXPECT_EQ(setup.print_area, (std::vector<model::CellRange>{model::make_range({1, 1}, {3, 6})}));
}

struct NamedFormatCase {
    const char* name;
    const char* format; // the Format attribute
    const char16_t* code;
};

class XmlNamedFormats : public ::testing::TestWithParam<NamedFormatCase> {};

TEST_P(XmlNamedFormats, stand_for_the_codes_the_application_shows) {
    const std::string document = std::string(R"(<?xml version="1.0"?>
<Workbook xmlns="urn:schemas-microsoft-com:office:spreadsheet" xmlns:ss="urn:schemas-microsoft-com:office:spreadsheet">
 <Styles><Style ss:ID="n"><NumberFormat ss:Format=")") +
                                 GetParam().format + R"("/></Style></Styles>
 <Worksheet ss:Name="S"><Table><Row><Cell ss:StyleID="n"><Data ss:Type="Number">1.5</Data></Cell></Row></Table>
 </Worksheet>
</Workbook>)";
    auto book = read_workbook_bytes(bytes_of(document), "named.xml.xls");
    ASSERT_TRUE(book) << book.error().message;
    const model::CellStyle& style = book->cell_style(book->sheet(0), 1, 1);
    EXPECT_EQ(book->number_formats().code(style.number_format), GetParam().code);
}

INSTANTIATE_TEST_SUITE_P(Names, XmlNamedFormats,
                         ::testing::Values(NamedFormatCase{"MediumDate", "Medium Date", u"dd-mmm-yy"},
                                           NamedFormatCase{"MediumTime", "Medium Time", u"h:mm AM/PM"},
                                           NamedFormatCase{"ShortDate", "Short Date", u"m/d/yyyy"},
                                           NamedFormatCase{"YesNo", "Yes/No", u"\"Yes\";\"Yes\";\"No\""},
                                           NamedFormatCase{"OnOff", "On/Off", u"\"On\";\"On\";\"Off\""},
                                           NamedFormatCase{"GeneralNumber", "General Number", u"General"},
                                           NamedFormatCase{"ACode", "0.0", u"0.0"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(XmlSpreadsheet, a_broken_document_says_where) {
    auto book =
        read_workbook_bytes(bytes_of("<?xml version=\"1.0\"?>\n<Workbook "
                                     "xmlns=\"urn:schemas-microsoft-com:office:spreadsheet\">\n<Worksheet>"),
                            "cut.xls");
    ASSERT_FALSE(book);
    EXPECT_NE(book.error().message.find("cut.xls: the XML spreadsheet cannot be parsed"), std::string::npos)
        << book.error().message;
    EXPECT_NE(book.error().message.find("line"), std::string::npos) << book.error().message;
}

TEST(HtmlTables, rows_of_all_tables_with_spans_merged) {
    const std::string page = "<html><head><meta charset=\"utf-8\"><title>t</title></head><body>"
                             "<table><tr><td colspan=2>Title &amp; more</td><td rowspan=2>side</td></tr>"
                             "<tr><td x:num=\"1234.5\">1,234.50</td><td>line<br>break</td></tr></table>"
                             "<p>between</p><table><tr><td>Ёлка</td></tr></table></body></html>";
    auto book = read_workbook_bytes(bytes_of(page), "web.xls");
    ASSERT_TRUE(book) << book.error().message;
    const model::Worksheet& sheet = book->sheet(0);
    EXPECT_EQ(sheet.cell(1, 1).value(), text(u"Title & more"));
    EXPECT_EQ(sheet.cell(1, 3).value(), text(u"side"));
    EXPECT_EQ(sheet.cell(2, 1).value(), model::CellValue(1234.5));
    EXPECT_EQ(sheet.cell(2, 2).value(), text(u"line\nbreak"));
    EXPECT_EQ(sheet.cell(3, 1).value(), text(u"Ёлка"));
    EXPECT_EQ(sheet.merged_areas(), (std::vector<model::CellRange>{model::make_range({1, 1}, {1, 2}),
                                                                   model::make_range({1, 3}, {2, 3})}));
}

TEST(ReadWorkbookFile, refuses_what_is_not_a_readable_regular_file_without_waiting) {
    testing::TemporaryFolder folder;
    const std::string pipe = (folder.path() / "pipe.xls").string();
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    const std::string missing = (folder.path() / "missing.xls").string();
    const std::string empty = (folder.path() / "empty.xls").string();
    testing::write_bytes(empty, {});
    struct Case {
        std::string path;
        const char* message;
    };
    for (const Case& c : {Case{pipe, ": this is not a regular file"},
                          Case{folder.path().string(), ": this is not a regular file"},
                          Case{missing, ": the file cannot be opened (No such file or directory)"},
                          Case{empty, ": the file is empty (0 bytes)"}}) {
        auto book = read_workbook_file(c.path);
        ASSERT_FALSE(book) << c.path;
        EXPECT_EQ(book.error().message, c.path + c.message);
    }
}

TEST(NumberText, accepts_plain_numbers_only) {
    struct Case {
        const char16_t* text;
        std::optional<double> value;
    };
    for (const Case& c : {Case{u"12", 12.0}, Case{u" -3.5 ", -3.5}, Case{u"1e3", 1000.0}, Case{u".5", 0.5},
                          Case{u"50%", 0.5}, Case{u"1,5", std::nullopt}, Case{u"12abc", std::nullopt},
                          Case{u"e5", std::nullopt}, Case{u"-", std::nullopt}, Case{u"1e999", std::nullopt},
                          Case{u"0x10", std::nullopt}, Case{u"", std::nullopt}})
        EXPECT_EQ(parse_number_text(c.text), c.value)
            << std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text));
}

} // namespace
} // namespace sheetserver::xls
