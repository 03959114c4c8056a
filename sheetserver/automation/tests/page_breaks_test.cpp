// VPageBreaks and HPageBreaks through IDispatch: counts and items that follow the layout, manual
// breaks added, deleted and dragged off, automatic ones dragged off by scaling the sheet down.
//
// The numbers come from the measures of a new book (Arial 10): a column is 64 pixels, 48 pt, a row
// 12.75 pt; A4 portrait with the default margins leaves 487.28 pt across (10 columns) and
// 697.89 pt down (54 rows).
#include "object_model_fixture.h"

#include <model/cell_reference.h>

namespace sheetserver::automation::testing {
namespace {

using V = Variant;

// The kinds that Type returns for a break; listed() turns them into words.
constexpr LONG k_manual = -4135, k_automatic = -4105;
constexpr LONG k_to_right = -4161, k_to_left = -4159, k_up = -4162;

// Tests fill a block from A1 so that the printed extent is known, change something that moves the
// layout, and compare listed() with the breaks worked out from the page measures. Collections may
// be kept or fetched again, since they count anew on each read; a single break object is spent
// once its break has been removed.
class PageBreaks : public ObjectModelTest {
  protected:
    // A number in every cell of rows x columns from A1.
    void fill(int rows, int columns) {
        // Each bound is an element count and a lower bound; the lower bound 1 lets the loops use
        // sheet row and column numbers as indexes.
        SAFEARRAYBOUND bounds[2] = {{ULONG(rows), 1}, {ULONG(columns), 1}};
        SAFEARRAY* values = SafeArrayCreate(VT_VARIANT, 2, bounds);
        for (LONG r = 1; r <= rows; ++r)
            for (LONG c = 1; c <= columns; ++c) {
                LONG index[2] = {r, c};
                // The number tells its cell: row 3, column 7 holds 307. What matters to the layout
                // is that the cell is not empty.
                V number = V::r8(r * 100 + c);
                // SafeArrayPutElement stores a copy, so number may go out of scope after each
                // round.
                SafeArrayPutElement(values, index, &number.get());
            }
        // The bottom right cell of the block: 54 rows and 10 columns give J54, so the array goes
        // to A1:J54 and its size matches the range.
        const std::u16string corner =
            model::to_u16(model::format_cell({rows, columns}, model::Anchoring::Relative));
        set_value(u"A1:" + corner, V::array(values, VT_VARIANT));
    }
    oleauto::RefPtr<IDispatch> vertical() { return fetch(sheet.get(), dispid::VPageBreaks); }
    oleauto::RefPtr<IDispatch> horizontal() { return fetch(sheet.get(), dispid::HPageBreaks); }
    oleauto::RefPtr<IDispatch> item(IDispatch* breaks, LONG index) {
        return fetch(breaks, dispid::Item, {V::i4(index)});
    }
    std::string location_of(IDispatch* page_break) {
        Outcome location = get(page_break, dispid::Location);
        EXPECT_TRUE(location.ok()) << location.description;
        // Without an object there is no Address to ask for; the empty text then shows up in the
        // caller's comparison.
        if (!location.object())
            return {};
        return get(location.object(), dispid::Address).text();
    }
    // Each break of a collection as its location and kind, "$K$1 auto".
    std::vector<std::string> listed(IDispatch* breaks) {
        std::vector<std::string> out;
        const LONG count = int_of(breaks, dispid::Count);
        // Items are numbered from 1, in the order of their position on the sheet.
        for (LONG i = 1; i <= count; ++i) {
            auto page_break = item(breaks, i);
            const LONG type = int_of(page_break.get(), dispid::Type);
            // A kind that is neither of the two is written as its number, so a failed comparison
            // shows what came back.
            out.push_back(location_of(page_break.get()) + (type == k_manual ? " manual"
                                                           : type == k_automatic
                                                               ? " auto"
                                                               : " type " + std::to_string(type)));
        }
        return out;
    }
    oleauto::RefPtr<IDispatch> page_setup() { return fetch(sheet.get(), dispid::PageSetup); }
};

using Listed = std::vector<std::string>;

// The largest block for one page: 10 columns take 480 of 487.28 pt and 54 rows 688.5 of 697.89 pt.
// One more column (528 pt) or row (701.25 pt) would not fit. Item 1 of an empty collection is a
// bad index, not a null object.
TEST_F(PageBreaks, sheet_that_fits_one_page_has_none) {
    fill(54, 10);
    EXPECT_EQ(int_of(vertical().get(), dispid::Count), 0);
    EXPECT_EQ(int_of(horizontal().get(), dispid::Count), 0);
    EXPECT_EQ(get(vertical().get(), dispid::Item, {V::i4(1)}).status, DISP_E_BADINDEX);
}

TEST_F(PageBreaks, count_follows_a_column_width_change) {
    fill(5, 10);
    // Fetched once and kept, to show that the collection does not hold on to the count it had when
    // it was made.
    auto breaks = vertical();
    EXPECT_EQ(int_of(breaks.get(), dispid::Count), 0);
    // Column A at 20 characters is 145 pixels, 108.75 pt: A:H take 444.75 pt, I no longer fits.
    ASSERT_EQ(put(range(u"A1").get(), dispid::ColumnWidth, V::i4(20)).status, S_OK);
    EXPECT_EQ(listed(breaks.get()), (Listed{"$I$1 auto"}));
    // Back to about the default width, at which A:J fit on one page again.
    ASSERT_EQ(put(range(u"A1").get(), dispid::ColumnWidth, V::r8(8.43)).status, S_OK);
    EXPECT_EQ(int_of(breaks.get(), dispid::Count), 0) << "the same collection object, counted again";
}

TEST_F(PageBreaks, automatic_and_manual_breaks_in_order) {
    fill(100, 25);
    // Ten columns a page: A:J, K:T and U:Y, so the breaks stand before K and U.
    EXPECT_EQ(listed(vertical().get()), (Listed{"$K$1 auto", "$U$1 auto"}));
    EXPECT_EQ(listed(horizontal().get()), (Listed{"$A$55 auto"}));
    // A manual break before E: E:N fill the next page, O:X the one after.
    Outcome added = call(vertical().get(), dispid::Add, {V::object(range(u"E7").get())});
    ASSERT_TRUE(added.ok()) << added.description;
    EXPECT_EQ(int_of(added.object(), dispid::Type), k_manual);
    EXPECT_EQ(listed(vertical().get()), (Listed{"$E$1 manual", "$O$1 auto", "$Y$1 auto"}));
    // Of C20 only the row counts, and the location is given in column A. The automatic break is
    // counted from the manual one: 20 + 54 = 74.
    ASSERT_TRUE(call(horizontal().get(), dispid::Add, {V::object(range(u"C20").get())}).ok());
    EXPECT_EQ(listed(horizontal().get()), (Listed{"$A$20 manual", "$A$74 auto"}));
}

TEST_F(PageBreaks, dragging_a_manual_break_off_lets_the_automatic_ones_return) {
    fill(5, 25);
    ASSERT_TRUE(call(vertical().get(), dispid::Add, {V::object(range(u"E1").get())}).ok());
    auto manual = item(vertical().get(), 1);
    // A manual break that is dragged off is simply removed and the zoom plays no part, unlike with
    // an automatic one.
    ASSERT_EQ(call(manual.get(), dispid::DragOff, {V::i4(k_to_left), V::i4(1)}).status, S_OK);
    EXPECT_EQ(listed(vertical().get()), (Listed{"$K$1 auto", "$U$1 auto"}));
    // The object outlives its break, so reading it must fail with a clear message rather than
    // return the old location.
    Outcome spent = get(manual.get(), dispid::Location);
    EXPECT_EQ(spent.status, DISP_E_EXCEPTION);
    EXPECT_NE(spent.description.find("no longer exists"), std::string::npos) << spent.description;
}

// 25 columns are 1200 pt: 487.28 / 1200 = 40.6 %, so the sheet prints at 40 % afterwards.
TEST_F(PageBreaks, dragging_an_automatic_break_off_scales_the_sheet_down) {
    fill(5, 25);
    auto setup = page_setup();
    // Zoom set to False switches from a percentage to fitting; the two FitToPages values below
    // then decide the scale. Tall set to False leaves the height free.
    ASSERT_EQ(put(setup.get(), dispid::Zoom, V::boolean(false)).status, S_OK);
    ASSERT_EQ(put(setup.get(), dispid::FitToPagesWide, V::i4(3)).status, S_OK);
    ASSERT_EQ(put(setup.get(), dispid::FitToPagesTall, V::boolean(false)).status, S_OK);
    EXPECT_EQ(listed(vertical().get()), (Listed{"$K$1 auto", "$U$1 auto"})) << "fits 3 pages wide at 100 %";
    auto automatic = item(vertical().get(), 2);
    // Removing the second break fits all the columns on one page, so the first break disappears
    // along with it.
    ASSERT_EQ(call(automatic.get(), dispid::DragOff, {V::i4(k_to_right), V::i4(1)}).status, S_OK);
    // int_of also checks for VT_I4: a sheet still fitted to pages would answer with a boolean.
    EXPECT_EQ(int_of(setup.get(), dispid::Zoom), 40) << "a zoom now, no longer fitting to pages";
    EXPECT_EQ(int_of(vertical().get(), dispid::Count), 0);
    EXPECT_EQ(get(automatic.get(), dispid::Type).status, DISP_E_EXCEPTION);
}

TEST_F(PageBreaks, dragging_an_automatic_break_off_keeps_the_manual_ones) {
    fill(5, 25);
    ASSERT_TRUE(call(vertical().get(), dispid::Add, {V::object(range(u"F1").get())}).ok());
    // The manual break leaves A:E on the first page, and ten columns from F bring the automatic
    // one to P.
    EXPECT_EQ(listed(vertical().get()), (Listed{"$F$1 manual", "$P$1 auto"}));
    ASSERT_EQ(call(item(vertical().get(), 2).get(), dispid::DragOff, {V::i4(k_to_right), V::i4(1)}).status,
              S_OK);
    // The scale comes from all 25 columns, as without a manual break. The 20 columns from F on,
    // 960 pt, would by themselves have allowed 50 %.
    EXPECT_EQ(int_of(page_setup().get(), dispid::Zoom), 40);
    EXPECT_EQ(listed(vertical().get()), (Listed{"$F$1 manual"}));
}

// 60 rows are 765 pt: 697.89 / 765 = 91.2 %.
TEST_F(PageBreaks, dragging_an_automatic_row_break_off_fits_the_rows) {
    fill(60, 2);
    auto automatic = item(horizontal().get(), 1);
    EXPECT_EQ(location_of(automatic.get()), "$A$55");
    // A row break cannot leave sideways. The refusal comes first and must leave the break in
    // place, because the same object is dragged up next.
    Outcome sideways = call(automatic.get(), dispid::DragOff, {V::i4(k_to_right), V::i4(1)});
    EXPECT_EQ(sideways.status, DISP_E_EXCEPTION);
    EXPECT_NE(sideways.description.find("down (-4121) or up (-4162)"), std::string::npos)
        << sideways.description;
    ASSERT_EQ(call(automatic.get(), dispid::DragOff, {V::i4(k_up), V::i4(1)}).status, S_OK);
    // The percentage is cut to a whole number, 91.2 to 91, since rounding up could push the last
    // row over the page again.
    EXPECT_EQ(int_of(page_setup().get(), dispid::Zoom), 91);
    EXPECT_EQ(int_of(horizontal().get(), dispid::Count), 0);
}

TEST_F(PageBreaks, delete_removes_manual_breaks_only) {
    fill(100, 2);
    ASSERT_TRUE(call(horizontal().get(), dispid::Add, {V::object(range(u"A10").get())}).ok());
    // Both objects are fetched before anything is deleted: item 1 is the manual break at row 10,
    // item 2 the automatic one at 10 + 54 = 64.
    auto manual = item(horizontal().get(), 1);
    auto automatic = item(horizontal().get(), 2);
    EXPECT_EQ(location_of(automatic.get()), "$A$64");
    Outcome refused = call(automatic.get(), dispid::Delete);
    EXPECT_EQ(refused.status, DISP_E_EXCEPTION);
    EXPECT_NE(refused.description.find("automatic"), std::string::npos) << refused.description;
    ASSERT_EQ(call(manual.get(), dispid::Delete).status, S_OK);
    // Without the manual break the pages count from row 1 again, which moves the automatic break
    // from 64 to 55.
    EXPECT_EQ(listed(horizontal().get()), (Listed{"$A$55 auto"}));
}

TEST_F(PageBreaks, fitting_to_one_page_wide_leaves_no_vertical_break) {
    fill(100, 25);
    auto setup = page_setup();
    ASSERT_EQ(put(setup.get(), dispid::Zoom, V::boolean(false)).status, S_OK);
    // FitToPagesWide is not set here: the test relies on a new sheet asking for one page across.
    ASSERT_EQ(put(setup.get(), dispid::FitToPagesTall, V::boolean(false)).status, S_OK);
    // At 40 % a page holds 136 rows: the 100 fit too.
    EXPECT_EQ(int_of(vertical().get(), dispid::Count), 0);
    EXPECT_EQ(int_of(horizontal().get(), dispid::Count), 0);
    // While the sheet is fitted to pages, Zoom reads as a boolean and not as a percentage.
    EXPECT_EQ(get(setup.get(), dispid::Zoom).result.type(), VT_BOOL);
}

TEST_F(PageBreaks, page_break_preview_shows_the_same_breaks) {
    fill(5, 25);
    auto window = fetch(application.get(), dispid::ActiveWindow);
    // The view belongs to the window and the breaks to the sheet, so switching to the preview and
    // back must change neither their places nor their number.
    ASSERT_EQ(put(window.get(), dispid::View, V::i4(2)).status, S_OK);
    EXPECT_EQ(int_of(window.get(), dispid::View), 2);
    EXPECT_EQ(listed(vertical().get()), (Listed{"$K$1 auto", "$U$1 auto"}));
    ASSERT_EQ(put(window.get(), dispid::View, V::i4(1)).status, S_OK);
    EXPECT_EQ(int_of(vertical().get(), dispid::Count), 2);
}

} // namespace
} // namespace sheetserver::automation::testing
