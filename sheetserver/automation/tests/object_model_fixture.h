// An Application made in process with one new workbook, and shortcuts to its objects.
#pragma once

#include "dispatch_driver.h"

#include <automation/server.h>
#include <gtest/gtest.h>

namespace sheetserver::automation::testing {

// Gives each test its own application: SetUp creates it, adds a workbook and keeps the sheet that
// is then active. The helpers start from that sheet and fetch a new Range object for each call, so
// they see the sheet as it is at that moment. Calls go through the dispatch driver, which answers
// with an Outcome. A derived fixture that overrides SetUp has to run this one first.
class ObjectModelTest : public ::testing::Test {
  public:
    void SetUp() override {
        application = create_application();
        workbooks = fetch(application.get(), dispid::Workbooks);
        workbook = object_of(call(workbooks.get(), dispid::Add, {Variant::missing()}));
        ASSERT_TRUE(workbook);
        sheet = fetch(application.get(), dispid::ActiveSheet);
    }

    // Checks with EXPECT because ASSERT needs a void function; after a failed call the caller
    // still gets whatever object_of makes of the outcome.
    static oleauto::RefPtr<IDispatch> fetch(IDispatch* object, DISPID member,
                                            std::vector<Variant> arguments = {}) {
        Outcome outcome = get(object, member, std::move(arguments));
        EXPECT_EQ(outcome.status, S_OK) << outcome.description;
        EXPECT_EQ(outcome.result.type(), VT_DISPATCH);
        return object_of(outcome);
    }

    // Worksheet.Range(text, missing) on the active sheet.
    oleauto::RefPtr<IDispatch> range(std::u16string_view text) {
        return fetch(sheet.get(), dispid::Range, {Variant::text(text), Variant::missing()});
    }
    oleauto::RefPtr<IDispatch> border(std::u16string_view text, LONG index) {
        auto borders = fetch(range(text).get(), dispid::Borders);
        return fetch(borders.get(), dispid::Item, {Variant::i4(index)});
    }
    // A failed ASSERT here leaves this helper, not the test that called it.
    void set_value(std::u16string_view cells, Variant value) {
        Outcome outcome = put(range(cells).get(), dispid::Value, std::move(value));
        ASSERT_EQ(outcome.status, S_OK) << outcome.description;
    }
    Variant value_of(std::u16string_view cells) { return get(range(cells).get(), dispid::Value).result; }
    LONG int_of(IDispatch* object, DISPID member) {
        Outcome outcome = get(object, member);
        EXPECT_EQ(outcome.result.type(), VT_I4) << outcome.description;
        return outcome.result.get().lVal;
    }

    oleauto::RefPtr<IDispatch> application, workbooks, workbook, sheet;
};

// The elements of a Value array, row by row, for comparisons.
inline std::vector<Variant> elements_of(const Variant& value, LONG& rows, LONG& columns) {
    std::vector<Variant> out;
    rows = columns = 0;
    if (value.type() != (VT_ARRAY | VT_VARIANT))
        return out;
    SAFEARRAY* array = value.get().parray;
    // High bounds below the low ones: if the bound calls fail, the sizes come to -1 - 0 + 1 = 0
    // and the loops do not run.
    LONG row_low = 0, row_high = -1, column_low = 0, column_high = -1;
    // SAFEARRAY dimensions count from 1: the first is the rows, the second the columns.
    SafeArrayGetLBound(array, 1, &row_low);
    SafeArrayGetUBound(array, 1, &row_high);
    SafeArrayGetLBound(array, 2, &column_low);
    SafeArrayGetUBound(array, 2, &column_high);
    EXPECT_EQ(row_low, 1);
    EXPECT_EQ(column_low, 1);
    rows = row_high - row_low + 1;
    columns = column_high - column_low + 1;
    for (LONG r = row_low; r <= row_high; ++r) {
        for (LONG c = column_low; c <= column_high; ++c) {
            LONG index[2] = {r, c};
            // A new Variant for each element, as SafeArrayGetElement writes a copy into it.
            Variant element;
            SafeArrayGetElement(array, index, &element.get());
            out.push_back(element);
        }
    }
    return out;
}

} // namespace sheetserver::automation::testing
