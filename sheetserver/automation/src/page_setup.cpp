// PageSetup: how a worksheet is printed. Every put changes a copy of the sheet's setup and stores
// it whole, so that a refused value (the model checks the ranges) leaves the setup as it was.
#include "dispatch_object.h"
#include "objects.h"
#include <automation/dispatch_ids.h>

#include <oleauto/bstr.h>

#include <optional>
#include <string>
#include <vector>

namespace sheetserver::automation {

namespace {

// Factor between the two units of a margin: a put divides by it and a get multiplies by it, so 36
// points are kept as 0.5 inch and read back as 36.
constexpr double k_points_per_inch = 72.0;
// The server's codes for the order of pages.
constexpr std::int32_t k_down_then_over = 1;
// These two codes exist only at the client's side; the setup keeps the order as the flag
// over_then_down, and get_order and put_order translate between them.
constexpr std::int32_t k_over_then_down = 2;
// The server's "automatic", for FirstPageNumber.
constexpr std::int32_t k_automatic = -4105;
// The paper codes a printer driver may name (256 is a size of the user's own).
constexpr std::int32_t k_highest_paper_code = 256;

// True only for a real boolean False. The type is tested first because boolVal shares its storage
// with the variant's other values: an integer 0 would otherwise read as VARIANT_FALSE, and a Zoom
// of 0 would turn on fitting to pages instead of being refused.
bool is_false(const ArgumentView& value) {
    return value.type() == VT_BOOL && value.variant()->boolVal == VARIANT_FALSE;
}

// "Sheet1!$A$1:$C$3" or "'My sheet'!A1" names the ranges after the "!"; the sheet must be this one.
Result<std::u16string> strip_sheet_name(std::u16string text, const std::u16string& sheet_name) {
    // The last "!" is taken as the separator, so a "!" inside the sheet's name stays part of the
    // name.
    const std::size_t bang = text.rfind(u'!');
    // Text without a sheet name is taken to mean this sheet and is passed on as it came.
    if (bang == std::u16string::npos)
        return text;
    // For "'My sheet'!A1" the "!" is at index 10, so name becomes the ten characters 'My sheet'
    // with their quotes.
    std::u16string name = text.substr(0, bang);
    // Both quotes must be there to be dropped, which leaves "My sheet" to compare. The size test
    // keeps a single quote character, which is front and back at once, from counting as a pair.
    if (name.size() >= 2 && name.front() == u'\'' && name.back() == u'\'')
        name = name.substr(1, name.size() - 2);
    if (name != sheet_name)
        return Failure::exception("The print area must lie on the sheet itself; \"" +
                                      oleauto::utf8_from_u16(text) + "\" names another sheet.",
                                  E_INVALIDARG);
    // Only what follows the "!" goes on to the range parser, "A1" in the example above.
    return text.substr(bang + 1);
}

// Holds no setup of its own, only the sheet. Each member starts with current(), which checks the
// sheet and copies its setup; a get turns one field of the copy into the client's form, and a put
// checks the client's value, changes the copy and hands it to store(). Two objects made for one
// sheet therefore see each other's changes at once.
class PageSetup final : public DispatchObject<PageSetup> {
  public:
    explicit PageSetup(SheetHandle sheet) : m_sheet(std::move(sheet)) {}

    static std::span<const Row> member_rows();

  private:
    // Must come before any other use of m_sheet.sheet in a member, because the check that the
    // sheet can still be used is made here and nowhere else in the class. The result is a copy, so
    // changing it does nothing to the sheet until store().
    Result<model::PageSetup> current() const {
        TRY(m_sheet.check());
        return m_sheet.sheet->page_setup();
    }

    // Writes the whole setup back and turns a refusal by the model into the client's exception;
    // what completes the message "Cannot set ...". It does not check the sheet itself and relies
    // on the current() call that produced the setup.
    Status store(const model::PageSetup& setup, const char* what) {
        auto set = m_sheet.sheet->set_page_setup(setup);
        if (!set)
            return model_failure(std::string("Cannot set ") + what, set.error());
        return {};
    }

    Status get_orientation(Call& call) {
        model::PageSetup setup = TRY(current());
        // The enumerators' numeric values serve directly as the client's codes, so renumbering
        // model::Orientation would change what clients read and may put.
        call.set_result(static_cast<std::int32_t>(setup.orientation));
        return {};
    }

    Status put_orientation(Call& call) {
        model::PageSetup setup = TRY(current());
        std::int32_t code = TRY(call.int_value());
        // Checked before the cast below, since a cast from any other integer would give an
        // Orientation that matches no enumerator.
        if (code != static_cast<std::int32_t>(model::Orientation::Portrait) &&
            code != static_cast<std::int32_t>(model::Orientation::Landscape))
            return Failure::exception("Orientation must be 1 (portrait) or 2 (landscape); " +
                                          std::to_string(code) + " is neither.",
                                      E_INVALIDARG);
        setup.orientation = static_cast<model::Orientation>(code);
        return store(setup, "the page orientation");
    }

    // Zoom: the percentage, or False while the sheet is fitted to pages.
    Status get_zoom(Call& call) {
        // The stored percentage may be non-default while fitting is on, but it is not reported
        // then; the flag decides which of the two a client sees.
        model::PageSetup setup = TRY(current());
        if (setup.fit_to_pages)
            call.set_result_bool(false);
        else
            call.set_result(static_cast<std::int32_t>(setup.scale_percent));
        return {};
    }

    Status put_zoom(Call& call) {
        model::PageSetup setup = TRY(current());
        // False only switches fitting on. The percentage stays in the setup, and the page counts
        // used are those already stored through FitToPagesWide and FitToPagesTall.
        if (is_false(call.value())) {
            setup.fit_to_pages = true;
            return store(setup, "the zoom");
        }
        std::int32_t percent = TRY(call.int_value());
        // False has already returned above, so a boolean here is True; it is refused by its type,
        // whatever number int_value made of it. The limits 10 and 400 are themselves accepted.
        if (call.value().type() == VT_BOOL || percent < 10 || percent > 400)
            return Failure::exception(
                "Zoom must be a percentage from 10 to 400, or False to fit the sheet to "
                "FitToPagesWide by FitToPagesTall pages.",
                E_INVALIDARG);
        setup.scale_percent = static_cast<std::uint16_t>(percent);
        // A percentage and fitting exclude each other, so putting one ends the other. The page
        // counts are left alone and apply again after a later put of False.
        setup.fit_to_pages = false;
        return store(setup, "the zoom");
    }

    // FitToPagesWide, FitToPagesTall: a number of pages, or False for as many as needed.
    template <std::uint16_t model::PageSetup::*Pages> Status get_fit_pages(Call& call) {
        model::PageSetup setup = TRY(current());
        // Zero is the stored form of "as many as needed" and goes out as False, so a client never
        // reads the number 0 here.
        if (setup.*Pages == 0)
            call.set_result_bool(false);
        else
            call.set_result(static_cast<std::int32_t>(setup.*Pages));
        return {};
    }

    // Serves both directions through the member pointer. Storing a count does not touch
    // fit_to_pages: while Zoom is a percentage the count is only kept, and it takes part once Zoom
    // is put to False.
    template <std::uint16_t model::PageSetup::*Pages> Status put_fit_pages(Call& call) {
        model::PageSetup setup = TRY(current());
        // The value False leaves this 0, the same 0 that get_fit_pages reports as False.
        std::int32_t pages = 0;
        if (!is_false(call.value())) {
            pages = TRY(call.int_value());
            if (pages < 0 || pages > 32767)
                return Failure::exception(
                    "A number of pages to fit to is from 1 to 32767, or False for as many "
                    "as needed; " +
                        std::to_string(pages) + " is not.",
                    E_INVALIDARG);
        }
        // The range check above makes this narrowing lossless, as 32767 fits in 16 bits.
        setup.*Pages = static_cast<std::uint16_t>(pages);
        return store(setup, "the pages to fit to");
    }

    // Margins: points to a client, inches in the setup.
    template <double model::PageSetup::*Margin> Status get_margin(Call& call) {
        model::PageSetup setup = TRY(current());
        // A stored 0.75 inch is reported as 54 points.
        call.set_result(setup.*Margin * k_points_per_inch);
        return {};
    }

    template <double model::PageSetup::*Margin> Status put_margin(Call& call) {
        model::PageSetup setup = TRY(current());
        double points = TRY(to_double(call.value(), k_put_value_position));
        // No limits are tested here; a margin the model will not take comes back as a failure from
        // store(). A put of 72 points stores 1.0.
        setup.*Margin = points / k_points_per_inch;
        return store(setup, "the margin");
    }

    template <bool model::PageSetup::*Flag> Status get_flag(Call& call) {
        model::PageSetup setup = TRY(current());
        call.set_result_bool(setup.*Flag);
        return {};
    }

    template <bool model::PageSetup::*Flag> Status put_flag(Call& call) {
        model::PageSetup setup = TRY(current());
        // If the value cannot be read as a boolean, TRY leaves the method here, before store(),
        // and the sheet keeps its old flag.
        setup.*Flag = TRY(call.bool_value());
        return store(setup, "the page setup");
    }

    Status get_paper_size(Call& call) {
        model::PageSetup setup = TRY(current());
        call.set_result(static_cast<std::int32_t>(setup.paper_size));
        return {};
    }

    Status put_paper_size(Call& call) {
        model::PageSetup setup = TRY(current());
        std::int32_t code = TRY(call.int_value());
        // The bounds also protect the cast to 16 bits below: without them 65537 would wrap to 1
        // and be stored as a different paper.
        if (code < 1 || code > k_highest_paper_code)
            return Failure::exception("PaperSize takes the paper codes 1 to 256 (1 Letter, 9 A4, ...); " +
                                          std::to_string(code) + " is none of them.",
                                      E_INVALIDARG);
        setup.paper_size = static_cast<std::uint16_t>(code);
        return store(setup, "the paper size");
    }

    // PrintArea: the rectangles as "$A$1:$C$3,$E$1:$F$2"; empty when none is set.
    Status get_print_area(Call& call) {
        model::PageSetup setup = TRY(current());
        std::string text;
        // The comma goes before every rectangle but the first, so the text has none at its end and
        // put_print_area can read it back as a list.
        for (const model::CellRange& area : setup.print_area)
            text += (text.empty() ? "" : ",") + model::format_range(area);
        return call.set_result(std::u16string_view(model::to_u16(text)));
    }

    Status put_print_area(Call& call) {
        model::PageSetup setup = TRY(current());
        std::vector<model::CellRange> areas;
        // An empty value or False skips the parsing and leaves areas empty, which clears the print
        // area. An empty string does the same, as the loop below does not run for it.
        if (!call.value().empty() && !is_false(call.value())) {
            std::u16string text = TRY(to_text(call.value(), k_put_value_position));
            std::size_t start = 0;
            // Takes one part between commas per turn. For "$A$1:$C$3,$E$1:$F$2" (19 characters)
            // the first comma is at 9, so the next part starts at 10; the second search finds
            // nothing, min turns npos into 19, and start becomes 20, which ends the loop. Because
            // the test is <=, a comma at the very end yields one more, empty part that goes to the
            // parser instead of being dropped.
            while (start <= text.size() && !text.empty()) {
                const std::size_t comma = std::min(text.find(u',', start), text.size());
                // Each part may carry its own sheet name, so the name is checked and removed part
                // by part.
                std::u16string part =
                    TRY(strip_sheet_name(text.substr(start, comma - start), m_sheet.sheet->name()));
                auto range = model::parse_range(part);
                // One bad part refuses the whole list; the rectangles parsed before it are only in
                // areas and never reach the setup.
                if (!range)
                    return Failure::exception("PrintArea \"" + oleauto::utf8_from_u16(text) +
                                                  "\" is not a list of ranges: " + range.error().message,
                                              E_INVALIDARG);
                areas.push_back(*range);
                start = comma + 1;
            }
        }
        // Replaces the earlier rectangles rather than adding to them.
        setup.print_area = std::move(areas);
        return store(setup, "the print area");
    }

    // PrintTitleRows ("$1:$2") and PrintTitleColumns ("$A:$B"): whole rows (columns) repeated on
    // every page; empty when none.
    Status get_title_rows(Call& call) {
        model::PageSetup setup = TRY(current());
        std::string text;
        // The setup keeps only the first and last row, so the span is widened to every column to
        // make a range that can be formatted. With no title rows the text stays empty.
        if (const auto& rows = setup.print_titles.rows)
            text = model::format_range({{rows->first, 1}, {rows->last, model::k_max_columns}});
        return call.set_result(std::u16string_view(model::to_u16(text)));
    }

    Status get_title_columns(Call& call) {
        model::PageSetup setup = TRY(current());
        std::string text;
        // Mirrors get_title_rows: the columns are stretched from row 1 to the last row.
        if (const auto& columns = setup.print_titles.columns)
            text = model::format_range({{1, columns->first}, {model::k_max_rows, columns->last}});
        return call.set_result(std::u16string_view(model::to_u16(text)));
    }

    // The rows (columns) a title text names: "" or False for none, else a range of this sheet
    // whose rows (columns) are taken whole.
    Result<std::optional<model::Span>> title_span(const Call& call, bool rows) const {
        // Reads the sheet's name without checking the sheet, so both callers call current() first.
        const ArgumentView value = call.value();
        if (value.empty() || is_false(value))
            return std::optional<model::Span>();
        std::u16string text = TRY(to_text(value, k_put_value_position));
        // Without this test an empty string would go to the parser as a range instead of clearing
        // the titles.
        if (text.empty())
            return std::optional<model::Span>();
        std::u16string cells = TRY(strip_sheet_name(text, m_sheet.sheet->name()));
        auto range = model::parse_range(cells);
        if (!range)
            return Failure::exception(std::string(rows ? "PrintTitleRows" : "PrintTitleColumns") + " \"" +
                                          oleauto::utf8_from_u16(text) +
                                          "\" is not a range: " + range.error().message,
                                      E_INVALIDARG);
        // Only one axis of the range is kept. "B2:C5" gives rows 2 to 5 when rows is true, and
        // columns 2 to 3 when it is false.
        return std::optional<model::Span>(rows ? model::Span{range->first.row, range->last.row}
                                               : model::Span{range->first.column, range->last.column});
    }

    Status put_title_rows(Call& call) {
        model::PageSetup setup = TRY(current());
        // An empty span is a valid result and clears the title rows; a failure returns before the
        // copy is stored. The title columns in the same setup are carried over unchanged.
        setup.print_titles.rows = TRY(title_span(call, true));
        return store(setup, "the title rows");
    }

    Status put_title_columns(Call& call) {
        model::PageSetup setup = TRY(current());
        setup.print_titles.columns = TRY(title_span(call, false));
        return store(setup, "the title columns");
    }

    Status get_order(Call& call) {
        model::PageSetup setup = TRY(current());
        call.set_result(setup.over_then_down ? k_over_then_down : k_down_then_over);
        return {};
    }

    Status put_order(Call& call) {
        model::PageSetup setup = TRY(current());
        std::int32_t code = TRY(call.int_value());
        // Any code but the two is refused, so the comparison below can treat "not 2" as 1.
        if (code != k_down_then_over && code != k_over_then_down)
            return Failure::exception("Order must be 1 (down, then over) or 2 (over, then down); " +
                                          std::to_string(code) + " is neither.",
                                      E_INVALIDARG);
        setup.over_then_down = code == k_over_then_down;
        return store(setup, "the page order");
    }

    // FirstPageNumber: a number, or automatic (-4105) to count from 1.
    Status get_first_page_number(Call& call) {
        model::PageSetup setup = TRY(current());
        // Tests whether a number is present, not whether it is non-zero: 0 is a first page number
        // a client may set, and it must not read back as automatic.
        call.set_result(setup.first_page_number ? static_cast<std::int32_t>(*setup.first_page_number)
                                                : k_automatic);
        return {};
    }

    Status put_first_page_number(Call& call) {
        model::PageSetup setup = TRY(current());
        std::int32_t number = TRY(call.int_value());
        // The automatic code is negative, so it has to be let through before the range test.
        if (number != k_automatic && (number < 0 || number > 32767))
            return Failure::exception(
                "FirstPageNumber is from 0 to 32767, or -4105 to number pages from 1; " +
                    std::to_string(number) + " is not.",
                E_INVALIDARG);
        // Automatic is stored as the absence of a number; -4105 itself never enters the setup,
        // where it would not fit an unsigned field.
        setup.first_page_number = number == k_automatic
                                      ? std::nullopt
                                      : std::optional<std::uint16_t>(static_cast<std::uint16_t>(number));
        return store(setup, "the first page number");
    }

    SheetHandle m_sheet;
};

// Links names and ids to the methods above. A property has one row for reading and one for writing
// under the same id, told apart by the DISPATCH_ flag. The value of a put is not counted among the
// arguments, so these rows say 0 and the methods fetch it from the call's value. The templates are
// instantiated here with the field they serve, so a new margin, flag or page count needs only its
// two rows.
std::span<const PageSetup::Row> PageSetup::member_rows() {
    using P = PageSetup;
    using S = model::PageSetup;
    // Static because the returned span only points at the rows and must stay valid after the
    // function returns.
    static const Row k_rows[] = {
        {{u"Orientation", dispid::Orientation, DISPATCH_PROPERTYGET, 0, 0}, &P::get_orientation},
        {{u"Orientation", dispid::Orientation, DISPATCH_PROPERTYPUT, 0, 0}, &P::put_orientation},
        {{u"Order", dispid::Order, DISPATCH_PROPERTYGET, 0, 0}, &P::get_order},
        {{u"Order", dispid::Order, DISPATCH_PROPERTYPUT, 0, 0}, &P::put_order},
        {{u"Zoom", dispid::Zoom, DISPATCH_PROPERTYGET, 0, 0}, &P::get_zoom},
        {{u"Zoom", dispid::Zoom, DISPATCH_PROPERTYPUT, 0, 0}, &P::put_zoom},
        {{u"LeftMargin", dispid::LeftMargin, DISPATCH_PROPERTYGET, 0, 0}, &P::get_margin<&S::left_margin>},
        {{u"LeftMargin", dispid::LeftMargin, DISPATCH_PROPERTYPUT, 0, 0}, &P::put_margin<&S::left_margin>},
        {{u"RightMargin", dispid::RightMargin, DISPATCH_PROPERTYGET, 0, 0}, &P::get_margin<&S::right_margin>},
        {{u"RightMargin", dispid::RightMargin, DISPATCH_PROPERTYPUT, 0, 0}, &P::put_margin<&S::right_margin>},
        {{u"TopMargin", dispid::TopMargin, DISPATCH_PROPERTYGET, 0, 0}, &P::get_margin<&S::top_margin>},
        {{u"TopMargin", dispid::TopMargin, DISPATCH_PROPERTYPUT, 0, 0}, &P::put_margin<&S::top_margin>},
        {{u"BottomMargin", dispid::BottomMargin, DISPATCH_PROPERTYGET, 0, 0},
         &P::get_margin<&S::bottom_margin>},
        {{u"BottomMargin", dispid::BottomMargin, DISPATCH_PROPERTYPUT, 0, 0},
         &P::put_margin<&S::bottom_margin>},
        {{u"PrintHeadings", dispid::PrintHeadings, DISPATCH_PROPERTYGET, 0, 0},
         &P::get_flag<&S::print_headings>},
        {{u"PrintHeadings", dispid::PrintHeadings, DISPATCH_PROPERTYPUT, 0, 0},
         &P::put_flag<&S::print_headings>},
        {{u"PrintGridlines", dispid::PrintGridlines, DISPATCH_PROPERTYGET, 0, 0},
         &P::get_flag<&S::print_gridlines>},
        {{u"PrintGridlines", dispid::PrintGridlines, DISPATCH_PROPERTYPUT, 0, 0},
         &P::put_flag<&S::print_gridlines>},
        {{u"CenterHorizontally", dispid::CenterHorizontally, DISPATCH_PROPERTYGET, 0, 0},
         &P::get_flag<&S::centre_horizontally>},
        {{u"CenterHorizontally", dispid::CenterHorizontally, DISPATCH_PROPERTYPUT, 0, 0},
         &P::put_flag<&S::centre_horizontally>},
        {{u"CenterVertically", dispid::CenterVertically, DISPATCH_PROPERTYGET, 0, 0},
         &P::get_flag<&S::centre_vertically>},
        {{u"CenterVertically", dispid::CenterVertically, DISPATCH_PROPERTYPUT, 0, 0},
         &P::put_flag<&S::centre_vertically>},
        {{u"PaperSize", dispid::PaperSize, DISPATCH_PROPERTYGET, 0, 0}, &P::get_paper_size},
        {{u"PaperSize", dispid::PaperSize, DISPATCH_PROPERTYPUT, 0, 0}, &P::put_paper_size},
        {{u"FirstPageNumber", dispid::FirstPageNumber, DISPATCH_PROPERTYGET, 0, 0},
         &P::get_first_page_number},
        {{u"FirstPageNumber", dispid::FirstPageNumber, DISPATCH_PROPERTYPUT, 0, 0},
         &P::put_first_page_number},
        {{u"BlackAndWhite", dispid::BlackAndWhite, DISPATCH_PROPERTYGET, 0, 0},
         &P::get_flag<&S::black_and_white>},
        {{u"BlackAndWhite", dispid::BlackAndWhite, DISPATCH_PROPERTYPUT, 0, 0},
         &P::put_flag<&S::black_and_white>},
        {{u"FitToPagesTall", dispid::FitToPagesTall, DISPATCH_PROPERTYGET, 0, 0},
         &P::get_fit_pages<&S::fit_pages_tall>},
        {{u"FitToPagesTall", dispid::FitToPagesTall, DISPATCH_PROPERTYPUT, 0, 0},
         &P::put_fit_pages<&S::fit_pages_tall>},
        {{u"FitToPagesWide", dispid::FitToPagesWide, DISPATCH_PROPERTYGET, 0, 0},
         &P::get_fit_pages<&S::fit_pages_wide>},
        {{u"FitToPagesWide", dispid::FitToPagesWide, DISPATCH_PROPERTYPUT, 0, 0},
         &P::put_fit_pages<&S::fit_pages_wide>},
        {{u"FooterMargin", dispid::FooterMargin, DISPATCH_PROPERTYGET, 0, 0},
         &P::get_margin<&S::footer_margin>},
        {{u"FooterMargin", dispid::FooterMargin, DISPATCH_PROPERTYPUT, 0, 0},
         &P::put_margin<&S::footer_margin>},
        {{u"HeaderMargin", dispid::HeaderMargin, DISPATCH_PROPERTYGET, 0, 0},
         &P::get_margin<&S::header_margin>},
        {{u"HeaderMargin", dispid::HeaderMargin, DISPATCH_PROPERTYPUT, 0, 0},
         &P::put_margin<&S::header_margin>},
        {{u"PrintArea", dispid::PrintArea, DISPATCH_PROPERTYGET, 0, 0}, &P::get_print_area},
        {{u"PrintArea", dispid::PrintArea, DISPATCH_PROPERTYPUT, 0, 0}, &P::put_print_area},
        {{u"Draft", dispid::Draft, DISPATCH_PROPERTYGET, 0, 0}, &P::get_flag<&S::draft>},
        {{u"Draft", dispid::Draft, DISPATCH_PROPERTYPUT, 0, 0}, &P::put_flag<&S::draft>},
        {{u"PrintTitleColumns", dispid::PrintTitleColumns, DISPATCH_PROPERTYGET, 0, 0},
         &P::get_title_columns},
        {{u"PrintTitleColumns", dispid::PrintTitleColumns, DISPATCH_PROPERTYPUT, 0, 0},
         &P::put_title_columns},
        {{u"PrintTitleRows", dispid::PrintTitleRows, DISPATCH_PROPERTYGET, 0, 0}, &P::get_title_rows},
        {{u"PrintTitleRows", dispid::PrintTitleRows, DISPATCH_PROPERTYPUT, 0, 0}, &P::put_title_rows},
    };
    return k_rows;
}

} // namespace

// The only way in from other files, as the class itself is in the unnamed namespace. The sheet is
// not checked here but at each member call.
ObjectRef make_page_setup(SheetHandle sheet) {
    return make_object<PageSetup>(std::move(sheet));
}

} // namespace sheetserver::automation
