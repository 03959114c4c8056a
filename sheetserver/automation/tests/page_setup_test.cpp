// PageSetup through IDispatch: the members a client sets before printing, read back, refused
// when out of range, and seen by the page layout.
#include "object_model_fixture.h"

namespace sheetserver::automation::testing {
namespace {

using V = Variant;

// Works on the PageSetup of the active sheet in three ways. One table puts a value and reads it
// back, a second puts values that must be refused and compares the member before and after, and
// the single tests at the end check that settings reach the layout by counting or locating page
// breaks.
class PageSetupMembers : public ObjectModelTest {
  protected:
    void SetUp() override {
        // Comes first, because the sheet that the next line asks for is made there.
        ObjectModelTest::SetUp();
        setup = fetch(sheet.get(), dispid::PageSetup);
    }
    oleauto::RefPtr<IDispatch> setup;
};

// One put and the answer expected from the get after it. The type put and the type read may
// differ: a margin put as the integer 18 reads back as the double 18.
struct RoundTrip {
    const char* name;
    DISPID member;
    // A function rather than a Variant, so the value is made while the test runs and not when the
    // table is built.
    std::function<V()> value;
    VARTYPE type;
    double expected; // VT_BOOL as 0 or 1
};

// The fixture already derives from Test, so the parameter comes in through WithParamInterface.
class PageSetupRoundTrips : public PageSetupMembers, public ::testing::WithParamInterface<RoundTrip> {};

TEST_P(PageSetupRoundTrips, put_then_get) {
    const RoundTrip& c = GetParam();
    Outcome set = put(setup.get(), c.member, c.value());
    ASSERT_TRUE(set.ok()) << set.description;
    Outcome read = get(setup.get(), c.member);
    ASSERT_TRUE(read.ok()) << read.description;
    // Has to be fatal: the type decides which member of the VARIANT union is read below, and
    // another member would hold a meaningless number.
    ASSERT_EQ(read.result.type(), c.type);
    // Doubles are compared with a tolerance. VARIANT_TRUE is -1, so a boolean is first reduced to
    // true or false before it is held against 0 or 1.
    if (c.type == VT_R8)
        EXPECT_NEAR(read.result.get().dblVal, c.expected, 1e-9);
    else if (c.type == VT_BOOL)
        EXPECT_EQ(read.result.get().boolVal != VARIANT_FALSE, c.expected != 0);
    else
        EXPECT_EQ(read.result.get().lVal, LONG(c.expected));
}

// Besides plain values the rows cover conversions and special answers: the integer 1 put to
// CenterHorizontally reads as a boolean, -4105 as a first page number comes back unchanged, and
// Zoom and FitToPagesTall return the False they were given. The names become parts of test names,
// so they must be unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Members, PageSetupRoundTrips,
    ::testing::Values(
        RoundTrip{"zoom", dispid::Zoom, [] { return V::i4(65); }, VT_I4, 65},
        RoundTrip{"zoom_off", dispid::Zoom, [] { return V::boolean(false); }, VT_BOOL, 0},
        RoundTrip{"left_margin", dispid::LeftMargin, [] { return V::r8(36); }, VT_R8, 36},
        RoundTrip{"right_margin", dispid::RightMargin, [] { return V::i4(18); }, VT_R8, 18},
        RoundTrip{"top_margin", dispid::TopMargin, [] { return V::r8(90); }, VT_R8, 90},
        RoundTrip{"bottom_margin", dispid::BottomMargin, [] { return V::r8(0); }, VT_R8, 0},
        RoundTrip{"headings", dispid::PrintHeadings, [] { return V::boolean(true); }, VT_BOOL, 1},
        RoundTrip{"gridlines", dispid::PrintGridlines, [] { return V::boolean(true); }, VT_BOOL, 1},
        RoundTrip{"centre_across", dispid::CenterHorizontally, [] { return V::i4(1); }, VT_BOOL, 1},
        RoundTrip{"centre_down", dispid::CenterVertically, [] { return V::boolean(true); }, VT_BOOL, 1},
        RoundTrip{"paper", dispid::PaperSize, [] { return V::i4(5); }, VT_I4, 5},
        RoundTrip{"first_page", dispid::FirstPageNumber, [] { return V::i4(7); }, VT_I4, 7},
        RoundTrip{"first_page_automatic", dispid::FirstPageNumber, [] { return V::i4(-4105); }, VT_I4, -4105},
        RoundTrip{"wide", dispid::FitToPagesWide, [] { return V::i4(2); }, VT_I4, 2},
        RoundTrip{"tall_any", dispid::FitToPagesTall, [] { return V::boolean(false); }, VT_BOOL, 0},
        RoundTrip{"order", dispid::Order, [] { return V::i4(2); }, VT_I4, 2}),
    [](const ::testing::TestParamInfo<RoundTrip>& info) { return std::string(info.param.name); });

// Has no expected value: what the member held before the put is the expectation.
struct Refusal {
    const char* name;
    DISPID member;
    std::function<V()> value;
};

class PageSetupRefusals : public PageSetupMembers, public ::testing::WithParamInterface<Refusal> {};

TEST_P(PageSetupRefusals, leave_the_setup_as_it_was) {
    const Refusal& c = GetParam();
    // Read before the put, so the test does not depend on knowing the defaults.
    Outcome before = get(setup.get(), c.member);
    Outcome refused = put(setup.get(), c.member, c.value());
    EXPECT_EQ(refused.status, DISP_E_EXCEPTION);
    EXPECT_FALSE(refused.description.empty());
    Outcome after = get(setup.get(), c.member);
    // Fatal, as the branches below pick the union member by this type and read it from both
    // results.
    ASSERT_EQ(after.result.type(), before.result.type());
    if (after.result.type() == VT_R8)
        EXPECT_EQ(after.result.get().dblVal, before.result.get().dblVal);
    else if (after.result.type() == VT_BSTR)
        EXPECT_EQ(after.text(), before.text());
    else
        EXPECT_EQ(after.result.get().lVal, before.result.get().lVal);
}

// Values just past a limit, such as zoom 9 and 401 or a margin of 49 * 72 + 1 = 3529 pt, stand
// beside malformed ones such as a range without its second half. True is refused for Zoom although
// False is accepted, because True names no percentage. An area on Sheet2 is refused as the setup
// belongs to Sheet1.
INSTANTIATE_TEST_SUITE_P(
    Members, PageSetupRefusals,
    ::testing::Values(Refusal{"zoom_9", dispid::Zoom, [] { return V::i4(9); }},
                      Refusal{"zoom_401", dispid::Zoom, [] { return V::i4(401); }},
                      Refusal{"zoom_true", dispid::Zoom, [] { return V::boolean(true); }},
                      Refusal{"negative_margin", dispid::LeftMargin, [] { return V::r8(-1); }},
                      Refusal{"margin_over_49_inches", dispid::TopMargin, [] { return V::r8(49 * 72 + 1); }},
                      Refusal{"paper_0", dispid::PaperSize, [] { return V::i4(0); }},
                      Refusal{"pages_negative", dispid::FitToPagesWide, [] { return V::i4(-1); }},
                      Refusal{"order_3", dispid::Order, [] { return V::i4(3); }},
                      Refusal{"area_text", dispid::PrintArea, [] { return V::text(u"A1:"); }},
                      Refusal{"area_other_sheet", dispid::PrintArea, [] { return V::text(u"Sheet2!A1:B2"); }},
                      Refusal{"title_rows_text", dispid::PrintTitleRows, [] { return V::text(u"1:"); }}),
    [](const ::testing::TestParamInfo<Refusal>& info) { return std::string(info.param.name); });

TEST_F(PageSetupMembers, print_area_of_two_ranges_reads_back_and_prints_them) {
    EXPECT_EQ(get(setup.get(), dispid::PrintArea).text(), "");
    // The input mixes a sheet prefix, relative and absolute references; the getter returns one
    // form, absolute and without the sheet name.
    ASSERT_TRUE(put(setup.get(), dispid::PrintArea, V::text(u"Sheet1!B2:C3,$E$5:F9")).ok());
    EXPECT_EQ(get(setup.get(), dispid::PrintArea).text(), "$B$2:$C$3,$E$5:$F$9");
    // E:F printed alone would need no break; a manual break before F lies inside the second area.
    set_value(u"A1", V::r8(1));
    auto breaks = fetch(sheet.get(), dispid::VPageBreaks);
    ASSERT_TRUE(call(breaks.get(), dispid::Add, {V::object(range(u"F1").get())}).ok());
    // The first area ends at column C, so the one break counted belongs to E:F.
    EXPECT_EQ(int_of(breaks.get(), dispid::Count), 1);
    ASSERT_TRUE(put(setup.get(), dispid::PrintArea, V::text(u"")).ok());
    EXPECT_EQ(get(setup.get(), dispid::PrintArea).text(), "");
}

TEST_F(PageSetupMembers, print_titles_read_back_and_take_room_on_later_pages) {
    set_value(u"A1", V::r8(1));
    // Two cells are enough to stretch the printed extent to row 110: pages of 54 rows start at 1,
    // 55 and 109.
    set_value(u"A110", V::r8(1));
    auto breaks = fetch(sheet.get(), dispid::HPageBreaks);
    // Fetches the second break anew on each call, since the changes between the calls move it.
    auto second_location = [&] {
        auto second = fetch(breaks.get(), dispid::Item, {V::i4(2)});
        return get(fetch(second.get(), dispid::Location).get(), dispid::Address).text();
    };
    EXPECT_EQ(second_location(), "$A$109") << "54 rows a page";
    // Only the rows of the given range are used: A1:C2 becomes the whole rows 1 and 2.
    ASSERT_TRUE(put(setup.get(), dispid::PrintTitleRows, V::text(u"Sheet1!A1:C2")).ok());
    EXPECT_EQ(get(setup.get(), dispid::PrintTitleRows).text(), "$1:$2");
    // The second page repeats rows 1:2 (25.5 pt) and holds 52 rows of its own.
    EXPECT_EQ(second_location(), "$A$107");
    ASSERT_TRUE(put(setup.get(), dispid::PrintTitleColumns, V::text(u"$B:$C")).ok());
    EXPECT_EQ(get(setup.get(), dispid::PrintTitleColumns).text(), "$B:$C");
    ASSERT_TRUE(put(setup.get(), dispid::PrintTitleRows, V::text(u"")).ok());
    EXPECT_EQ(get(setup.get(), dispid::PrintTitleRows).text(), "");
    // The title columns B:C are still set here; they take width and so leave the row breaks alone.
    EXPECT_EQ(second_location(), "$A$109");
}

TEST_F(PageSetupMembers, margins_and_paper_reach_the_layout) {
    // 10 default columns are 480 pt; A4 with 0.75 in margins leaves 487.28 pt. Wider margins or
    // narrower paper make the last column fall onto a page of its own.
    set_value(u"A1", V::r8(1));
    // Stretches the printed extent to ten columns, which only just fit at the default margins.
    set_value(u"J1", V::r8(1));
    auto breaks = fetch(sheet.get(), dispid::VPageBreaks);
    EXPECT_EQ(int_of(breaks.get(), dispid::Count), 0);
    ASSERT_TRUE(put(setup.get(), dispid::LeftMargin, V::r8(72)).ok()); // 469.28 pt left
    EXPECT_EQ(int_of(breaks.get(), dispid::Count), 1);
    // Back to the default margin, so that the next count shows the effect of the paper alone.
    ASSERT_TRUE(put(setup.get(), dispid::LeftMargin, V::r8(54)).ok());
    ASSERT_TRUE(put(setup.get(), dispid::PaperSize, V::i4(7)).ok()); // Executive: 522 - 108 = 414 pt
    EXPECT_EQ(int_of(breaks.get(), dispid::Count), 1);
    // Landscape swaps the sides of the paper: the 480 pt of columns now fit into 648 pt.
    ASSERT_TRUE(put(setup.get(), dispid::Orientation, V::i4(2)).ok()); // 756 - 108 = 648 pt
    EXPECT_EQ(int_of(breaks.get(), dispid::Count), 0);
}

} // namespace
} // namespace sheetserver::automation::testing
