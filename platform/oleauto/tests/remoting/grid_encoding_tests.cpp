// A grid of variants on the wire: the bytes are those of the array it stands for, the client
// decodes that very array (shared texts shared again), over the wire as in the codec alone; a
// grid that breaks the rules of its visits fails the answer instead of writing past its room; and
// only the result slot that the session marks takes a grid.
#include "codec_test_support.h"
#include "grid_answer.h"
#include "grid_encoding.h"
#include "remoting_fixture.h"
#include "test_grid.h"
#include "variant_codec.h"

#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace oleauto::remoting {
namespace {

using codec_test::body_of;
using codec_test::NoObjects;
using remoting_test::difference;
using remoting_test::OwnedVariant;
using remoting_test::TestGrid;

struct Shape {
    std::uint32_t rows;
    std::uint32_t columns;
};

// Grids below 100,000 elements are written on the calling thread in one visit (2,000 × 13 with
// runs that grow many times); 30,000 × 8 in two visits of bands of rows over the cores.
const Shape k_shapes[] = {{1, 1}, {1, 40}, {40, 1}, {23, 7}, {2000, 13}, {30000, 8}};

class GridShapes : public ::testing::TestWithParam<Shape> {};

TEST_P(GridShapes, a_grid_is_written_in_the_very_bytes_of_the_array_it_stands_for) {
    auto grid = RefPtr<TestGrid>::adopt(new TestGrid(GetParam().rows, GetParam().columns, false));
    WireWriter from_grid;
    ASSERT_EQ(encode_grid(from_grid, *grid), S_OK);
    OwnedVariant array;
    array.value = grid->to_array();
    WireWriter from_array;
    NoObjects objects;
    ASSERT_EQ(encode_variant(from_array, array.value, objects), S_OK);
    EXPECT_EQ(body_of(from_grid), body_of(from_array));
}

TEST_P(GridShapes, a_grid_with_shared_texts_decodes_into_its_array_each_shared_text_one_string) {
    auto grid = RefPtr<TestGrid>::adopt(new TestGrid(GetParam().rows, GetParam().columns, true));
    WireWriter writer;
    ASSERT_EQ(encode_grid(writer, *grid), S_OK);
    std::vector<std::uint8_t> body = body_of(writer);
    WireReader reader(body.data(), body.size());
    OwnedVariant decoded;
    NoObjects objects;
    ASSERT_EQ(decode_variant(reader, decoded.value, objects), S_OK);
    EXPECT_TRUE(reader.at_end());
    OwnedVariant expected;
    expected.value = grid->to_array();
    EXPECT_EQ(difference(expected.value, decoded.value), "");

    // Every element that shows a shared text holds the one string of that text.
    std::vector<BSTR> strings;
    const auto* elements = static_cast<const VARIANT*>(decoded.value.parray->pvData);
    for (std::uint32_t column = 0; column < GetParam().columns; ++column)
        for (std::uint32_t row = 0; row < GetParam().rows; ++row)
            if (grid->element(row, column).shared) {
                BSTR string = elements[std::size_t(column) * GetParam().rows + row].bstrVal;
                EXPECT_TRUE(bstr_is_shared(string));
                if (std::find(strings.begin(), strings.end(), string) == strings.end())
                    strings.push_back(string);
            }
    EXPECT_LE(strings.size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(Shapes, GridShapes, ::testing::ValuesIn(k_shapes));

// A grid whose visits give what the test says, told how many times the band was visited before.
class ScriptedGrid final : public RefCounted<IVariantGrid, &IID_IVariantGrid> {
  public:
    using Script = std::function<void(int visit, std::uint32_t begin, std::uint32_t end, GridVisitor&)>;
    ScriptedGrid(std::uint32_t rows, std::uint32_t columns, Script script)
        : m_rows(rows), m_columns(columns), m_script(std::move(script)) {}
    std::uint32_t rows() override { return m_rows; }
    std::uint32_t columns() override { return m_columns; }
    void visit(std::uint32_t begin, std::uint32_t end, GridVisitor& visitor) override {
        int visit = 0;
        {
            std::lock_guard lock(m_mutex); // bands are visited side by side
            visit = m_visits[begin]++;
        }
        m_script(visit, begin, end, visitor);
    }

  private:
    std::uint32_t m_rows;
    std::uint32_t m_columns;
    Script m_script;
    std::mutex m_mutex;
    std::map<std::uint32_t, int> m_visits;
};

GridElement number(double value) {
    GridElement element;
    element.vt = VT_R8;
    element.number = value;
    return element;
}

struct BrokenGrid {
    const char* what;
    ScriptedGrid::Script script;
    HRESULT expected;
    // Whether it breaks them only in the second visit of a band, which only a grid of several
    // bands gets (a grid of one is visited once, its elements kept for the second pass).
    bool in_second_visit = false;
};

const BrokenGrid k_broken_grids[] = {
    {"a column given twice in one row",
     [](int, std::uint32_t, std::uint32_t, GridVisitor& visitor) {
         visitor.element(0, 1, number(1));
         visitor.element(0, 1, number(2));
     },
     E_UNEXPECTED},
    {"a row before the one given last",
     [](int, std::uint32_t, std::uint32_t, GridVisitor& visitor) {
         visitor.element(2, 0, number(1));
         visitor.element(1, 0, number(2));
     },
     E_UNEXPECTED},
    {"a column past the grid",
     [](int, std::uint32_t, std::uint32_t, GridVisitor& visitor) { visitor.element(0, 3, number(1)); },
     E_UNEXPECTED},
    {"a row past the band",
     [](int, std::uint32_t, std::uint32_t end, GridVisitor& visitor) { visitor.element(end, 0, number(1)); },
     E_UNEXPECTED},
    {"an element of a type a grid cannot hold",
     [](int, std::uint32_t, std::uint32_t, GridVisitor& visitor) {
         GridElement object;
         object.vt = VT_DISPATCH;
         visitor.element(0, 0, object);
     },
     DISP_E_BADVARTYPE},
    {"a longer text in the second visit than in the first",
     [](int visit, std::uint32_t begin, std::uint32_t, GridVisitor& visitor) {
         GridElement text;
         text.vt = VT_BSTR;
         text.text = visit == 0 ? u"short" : u"rather longer";
         visitor.element(begin, 0, text);
     },
     E_UNEXPECTED, true},
    {"a further element in the second visit",
     [](int visit, std::uint32_t begin, std::uint32_t, GridVisitor& visitor) {
         visitor.element(begin, 0, number(1));
         if (visit > 0)
             visitor.element(begin + 1, 0, number(2));
     },
     E_UNEXPECTED, true},
    {"a shared text in the second visit only",
     [](int visit, std::uint32_t begin, std::uint32_t, GridVisitor& visitor) {
         GridElement text;
         text.vt = VT_BSTR;
         text.text = u"ab";
         text.shared = visit > 0;
         visitor.element(begin, 0, text);
     },
     E_UNEXPECTED, true},
};

TEST(GridEncoding, a_grid_that_breaks_the_rules_of_its_visits_fails_and_writes_nothing_past_its_room) {
    for (const BrokenGrid& broken : k_broken_grids) {
        SCOPED_TRACE(broken.what);
        // 40,000 × 3 elements are measured and written in bands, each visited twice.
        auto grid = RefPtr<ScriptedGrid>::adopt(
            new ScriptedGrid(broken.in_second_visit ? 40000 : 4, 3, broken.script));
        WireWriter writer;
        EXPECT_EQ(encode_grid(writer, *grid), broken.expected);
    }
}

TEST(GridEncoding, a_small_grid_of_long_texts_is_written_again_in_two_visits_with_the_same_bytes) {
    // Three texts of 6 MiB: more than a grid of one band keeps besides the frame in one visit.
    const std::u16string long_text(3u << 20, u'w');
    const std::uint32_t k_rows = 3;
    const std::uint32_t k_columns = 2;
    auto text_at = [&](std::uint32_t row, std::uint32_t column) { return (row + column) % 2 == 0; };
    int visits = 0;
    auto grid = RefPtr<ScriptedGrid>::adopt(new ScriptedGrid(
        k_rows, k_columns, [&](int visit, std::uint32_t begin, std::uint32_t end, GridVisitor& visitor) {
            visits = visit + 1;
            for (std::uint32_t row = begin; row < end; ++row)
                for (std::uint32_t column = 0; column < k_columns; ++column) {
                    GridElement value = number(row * 10.0 + column);
                    if (text_at(row, column)) {
                        value.vt = VT_BSTR;
                        value.text = long_text;
                    }
                    visitor.element(row, column, value);
                }
        }));
    WireWriter from_grid;
    ASSERT_EQ(encode_grid(from_grid, *grid), S_OK);
    EXPECT_EQ(visits, 3) << "the visit that gave up, then the measure and the writing";

    SAFEARRAYBOUND bounds[2] = {{k_rows, 1}, {k_columns, 1}};
    OwnedVariant array;
    array.value.vt = VT_ARRAY | VT_VARIANT;
    array.value.parray = SafeArrayCreate(VT_VARIANT, 2, bounds);
    auto* elements = static_cast<VARIANT*>(array.value.parray->pvData);
    for (std::uint32_t column = 0; column < k_columns; ++column)
        for (std::uint32_t row = 0; row < k_rows; ++row) {
            VARIANT& element = elements[column * k_rows + row];
            if (text_at(row, column)) {
                element.vt = VT_BSTR;
                element.bstrVal = bstr_from_u16(long_text);
            } else {
                element.vt = VT_R8;
                element.dblVal = row * 10.0 + column;
            }
        }
    WireWriter from_array;
    NoObjects objects;
    ASSERT_EQ(encode_variant(from_array, array.value, objects), S_OK);
    EXPECT_TRUE(body_of(from_grid) == body_of(from_array));
}

TEST(GridAnswer, only_the_marked_result_slot_takes_a_grid_and_only_while_its_scope_lasts) {
    auto grid = RefPtr<TestGrid>::adopt(new TestGrid(2, 2, false));
    VARIANT outer_slot;
    VARIANT inner_slot;
    VariantInit(&outer_slot);
    VariantInit(&inner_slot);
    EXPECT_FALSE(result_takes_grid(&outer_slot));
    EXPECT_FALSE(put_grid_result(&outer_slot, grid.get()));
    EXPECT_EQ(outer_slot.vt, VT_EMPTY);
    {
        GridAnswerScope outer(&outer_slot);
        EXPECT_TRUE(result_takes_grid(&outer_slot));
        EXPECT_FALSE(result_takes_grid(&inner_slot));
        EXPECT_FALSE(result_takes_grid(nullptr));
        {
            // A call made inside the call has a slot of its own.
            GridAnswerScope inner(&inner_slot);
            EXPECT_FALSE(result_takes_grid(&outer_slot));
            EXPECT_TRUE(result_takes_grid(&inner_slot));
        }
        EXPECT_EQ(outer.grid(), nullptr);
        ASSERT_TRUE(put_grid_result(&outer_slot, grid.get()));
        EXPECT_EQ(outer_slot.vt, VT_UNKNOWN);
        EXPECT_EQ(outer.grid(), grid.get());
        VariantClear(&outer_slot); // a call that fails after putting its grid clears its result
        EXPECT_EQ(outer.grid(), nullptr);
    }
    EXPECT_FALSE(result_takes_grid(&outer_slot));
}

class GridOverTheWire : public remoting_test::RemotingTest {};

TEST_F(GridOverTheWire, a_member_answering_with_a_grid_gives_the_client_the_array_it_stands_for) {
    const Shape shapes[] = {{3, 2}, {30000, 8}};
    for (const Shape& shape : shapes)
        for (bool shared : {false, true}) {
            SCOPED_TRACE(std::to_string(shape.rows) + " x " + std::to_string(shape.columns) +
                         (shared ? ", shared texts" : ""));
            VARIANT with_shared;
            VariantInit(&with_shared);
            with_shared.vt = VT_BOOL;
            with_shared.boolVal = shared ? VARIANT_TRUE : VARIANT_FALSE;
            OwnedVariant result;
            ASSERT_EQ(remoting_test::call(m_root.get(), remoting_test::root_make_grid, DISPATCH_METHOD,
                                          {remoting_test::make_i4(LONG(shape.rows)),
                                           remoting_test::make_i4(LONG(shape.columns)), with_shared},
                                          &result.value),
                      S_OK);
            auto grid = RefPtr<TestGrid>::adopt(new TestGrid(shape.rows, shape.columns, shared));
            OwnedVariant expected;
            expected.value = grid->to_array();
            EXPECT_EQ(difference(expected.value, result.value), "");
        }
}

} // namespace
} // namespace oleauto::remoting
