// The grid of variants that the test server's MakeGrid answers with and the tests expect: every
// plain kind, whole empty rows and an empty column among them, texts of several lengths (an empty
// one too), and, when asked for, two texts that many elements show (marked shared).
#pragma once

#include "oleauto/oleauto.h"
#include "oleauto/variant_grid.h"

#include <cstdint>
#include <string>
#include <vector>

namespace remoting_test {

// Computes each element from its row and column alone, so that a visitor walking the grid and the
// array built by to_array() show the same content without a stored table of cells. Both visit()
// and to_array() go through element(), the one place where kinds and values are chosen. Texts are
// handed out as views into m_texts or into the literals behind m_alpha and m_beta, so a text
// element must not be used after its grid is gone.
class TestGrid final : public oleauto::RefCounted<oleauto::IVariantGrid, &oleauto::IID_IVariantGrid> {
  public:
    TestGrid(std::uint32_t rows, std::uint32_t columns, bool with_shared)
        : m_rows(rows), m_columns(columns), m_with_shared(with_shared) {
        m_texts.reserve(rows);
        // Row 14 gives "rx4": 14 % 13 = 1 filler and the digit 14 % 10 = 4. The list is complete
        // before a view into it is taken and does not change afterwards.
        for (std::uint32_t row = 0; row < rows; ++row)
            m_texts.push_back(u"r" + std::u16string(row % 13, u'x') + char16_t(u'0' + row % 10));
    }

    std::uint32_t rows() override { return m_rows; }
    std::uint32_t columns() override { return m_columns; }
    // The row end is not visited, and end must not pass rows(), as element() looks up m_texts by
    // row. A row without a filled element is not reported at all; the cells of the others come in
    // ascending column order. The vector is reused for the next row, so its contents hold only
    // during the call of row().
    void visit(std::uint32_t begin, std::uint32_t end, oleauto::GridVisitor& visitor) override {
        std::vector<oleauto::GridCell> cells;
        for (std::uint32_t row = begin; row < end; ++row) {
            cells.clear();
            for (std::uint32_t column = 0; column < m_columns; ++column)
                if (oleauto::GridElement value = element(row, column); value.vt != VT_EMPTY)
                    cells.push_back({column, value});
            if (!cells.empty())
                visitor.row(row, cells);
        }
    }

    // The element (row, column), counted from 0.
    oleauto::GridElement element(std::uint32_t row, std::uint32_t column) const {
        oleauto::GridElement value;
        // Rows 5, 22, 39 and so on are empty throughout; column 3 is empty only in a grid of more
        // than four columns.
        if (row % 17 == 5 || (m_columns > 4 && column == 3))
            return value;
        // Row 2, column 6 gives (14 + 6) % 10 = 0, a VT_R8 of 2 * 1.5 - 6 = -3.
        switch ((row * 7 + column) % 10) {
        case 0:
            value.vt = VT_R8;
            value.number = double(row) * 1.5 - column;
            break;
        case 1:
        case 8:
            value.vt = VT_BSTR;
            value.text = m_texts[row];
            break;
        case 2:
            value.vt = VT_DATE;
            // Dividing by a power of two keeps the fraction exact, so equality can be tested: row
            // 512 gives 45000.5.
            value.number = 45000 + double(row) / 1024;
            break;
        case 3:
            value.vt = VT_BOOL;
            value.integer = row % 2 ? VARIANT_TRUE : VARIANT_FALSE;
            break;
        case 4:
            value.vt = VT_I4;
            value.integer = -std::int32_t(row);
            break;
        case 5:
            value.vt = VT_ERROR;
            value.integer = std::int32_t(0x800A07D0u + row % 40);
            break;
        case 6:
        case 7:
            value.vt = VT_BSTR;
            if (m_with_shared) {
                value.text = (row + column) % 2 ? m_alpha : m_beta;
                value.shared = true;
            } else {
                // The remainder keeps the index inside m_texts when row + column passes the last
                // row.
                value.text = m_texts[(row + column) % m_rows];
            }
            break;
        default:
            value.vt = row % 3 ? VT_EMPTY : VT_BSTR; // an empty text now and then
            break;
        }
        return value;
    }

    // The array the grid stands for: VT_ARRAY | VT_VARIANT of rows × columns from 1, the elements
    // that show one shared text all holding one string made to be shared.
    VARIANT to_array() const {
        SAFEARRAYBOUND bounds[2] = {{m_rows, 1}, {m_columns, 1}};
        SAFEARRAY* array = SafeArrayCreate(VT_VARIANT, 2, bounds);
        void* data = nullptr;
        SafeArrayAccessData(array, &data);
        auto* elements = static_cast<VARIANT*>(data);
        BSTR alpha = oleauto::bstr_shared_from_u16(m_alpha);
        BSTR beta = oleauto::bstr_shared_from_u16(m_beta);
        for (std::uint32_t column = 0; column < m_columns; ++column)
            for (std::uint32_t row = 0; row < m_rows; ++row) {
                oleauto::GridElement value = element(row, column);
                // The first dimension varies fastest in a SAFEARRAY: with 3 rows, row 1 of column
                // 2 (from 0) is element 2 * 3 + 1 = 7.
                VARIANT& out = elements[std::size_t(column) * m_rows + row];
                out.vt = value.vt;
                if (value.vt == VT_BSTR)
                    out.bstrVal = !value.shared                  ? oleauto::bstr_from_u16(value.text)
                                  : value.text.data() == m_alpha ? oleauto::bstr_share(alpha, 1)
                                                                 : oleauto::bstr_share(beta, 1);
                else if (value.vt == VT_R8 || value.vt == VT_DATE)
                    out.dblVal = value.number;
                else if (value.vt == VT_BOOL)
                    out.boolVal = VARIANT_BOOL(value.integer);
                else
                    out.lVal = value.integer;
            }
        // Gives up this function's own hold on the two strings; the elements keep theirs.
        SysFreeString(alpha);
        SysFreeString(beta);
        SafeArrayUnaccessData(array);
        VARIANT result;
        VariantInit(&result);
        result.vt = VT_ARRAY | VT_VARIANT;
        result.parray = array;
        return result;
    }

  private:
    std::uint32_t m_rows;
    std::uint32_t m_columns;
    bool m_with_shared;
    std::vector<std::u16string> m_texts;
    // to_array() tells the two shared texts apart by address, so element() must hand out these
    // very pointers, not copies.
    const char16_t* m_alpha = u"shared alpha";
    const char16_t* m_beta = u"shared beta, a longer text";
};

} // namespace remoting_test
