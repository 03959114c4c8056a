// Range.Value read over the wire, where the server writes the answer straight from the sheet's
// cells, gives the client the very array that a caller in the server's own process gets: every
// kind of value a cell holds (numbers, dates, texts, a text that many cells of the file share,
// booleans, errors, formula results, empty cells), in a range small enough for one piece and in
// one large enough for bands of rows over the cores.
#include <automation/server.h>
#include <dispatch_driver.h>
#include <scratch_folder.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>
#include <vector>

namespace sheetserver::automation::testing {
namespace {

using V = Variant;

// An xls written by Debian's xlwt: `rows` rows of a number, a date, a text of its own, a text that
// every row shows (one shared string of the file), a boolean, and a column left empty but for
// every seventh row.
std::filesystem::path write_workbook(const std::filesystem::path& folder, int rows) {
    const std::filesystem::path path = folder / "kinds.xls";
    std::string command = "/usr/bin/python3 -c \"import xlwt, datetime\n"
                          "b = xlwt.Workbook(); s = b.add_sheet('Data')\n"
                          "d = xlwt.easyxf(num_format_str='yyyy-mm-dd')\n"
                          "for r in range(" +
                          std::to_string(rows) +
                          "):\n"
                          "    s.write(r, 0, r * 1.5 - 7)\n"
                          "    s.write(r, 1, datetime.date(2020, 1, 1) + datetime.timedelta(days=r), d)\n"
                          "    s.write(r, 2, 'row %d' % r)\n"
                          "    s.write(r, 3, 'the text that every row shows')\n"
                          "    s.write(r, 4, r % 2 == 0)\n"
                          "    if r % 7 == 3: s.write(r, 5, 'now and then')\n"
                          "b.save('" +
                          path.string() + "')\"";
    if (std::system(command.c_str()) != 0)
        return {};
    return path;
}

// Opens the file in `application`, puts formulas and an error below its rows, and reads the
// values of A1 to the last cell.
Outcome read_values(IDispatch* application, const std::filesystem::path& path, int rows) {
    auto workbooks = object_of(get(application, dispid::Workbooks));
    std::vector<V> arguments(13, V::missing());
    arguments[0] = V::text(oleauto::u16_from_utf8(path.string()));
    arguments[12] = V::i2(0);
    EXPECT_EQ(call(workbooks.get(), dispid::Open, arguments).status, S_OK);
    auto sheet = object_of(get(application, dispid::ActiveSheet));
    const std::u16string below = u"A" + oleauto::u16_from_utf8(std::to_string(rows + 1));
    const std::u16string below_last = u"E" + oleauto::u16_from_utf8(std::to_string(rows + 1));
    SAFEARRAYBOUND bounds[2] = {{1, 1}, {5, 1}};
    SAFEARRAY* extra = SafeArrayCreate(VT_VARIANT, 2, bounds);
    const V values[] = {V::text(u"=1/0"), V::text(u"=\"con\"&\"cat\""), V::text(u"=2*21"),
                        V::error(0x800A07FA), V::text(u"TRUE")};
    for (LONG column = 1; column <= 5; ++column) {
        LONG at[2] = {1, column};
        SafeArrayPutElement(extra, at, const_cast<VARIANT*>(&values[column - 1].get()));
    }
    auto target = object_of(get(sheet.get(), dispid::Range, {V::text(below), V::text(below_last)}));
    EXPECT_EQ(put(target.get(), dispid::Value, V::array(extra, VT_VARIANT)).status, S_OK);
    const std::u16string last = u"F" + oleauto::u16_from_utf8(std::to_string(rows + 1));
    auto used = object_of(get(sheet.get(), dispid::Range, {V::text(u"A1"), V::text(last)}));
    return get(used.get(), dispid::Value);
}

// Empty when the two arrays of variants hold the same elements; else the first that differs.
std::string difference(const VARIANT& expected, const VARIANT& actual) {
    if (expected.vt != (VT_ARRAY | VT_VARIANT) || actual.vt != expected.vt)
        return "not both arrays of variants";
    SAFEARRAY* a = expected.parray;
    SAFEARRAY* b = actual.parray;
    if (a->cDims != 2 || b->cDims != 2)
        return "not both of two dimensions";
    for (int d = 0; d < 2; ++d)
        if (a->rgsabound[d].cElements != b->rgsabound[d].cElements ||
            a->rgsabound[d].lLbound != b->rgsabound[d].lLbound)
            return "bounds differ";
    const std::size_t count = std::size_t(a->rgsabound[0].cElements) * a->rgsabound[1].cElements;
    const auto* x = static_cast<const VARIANT*>(a->pvData);
    const auto* y = static_cast<const VARIANT*>(b->pvData);
    for (std::size_t i = 0; i < count; ++i) {
        const std::string where = "element " + std::to_string(i);
        if (x[i].vt != y[i].vt)
            return where + ": type " + std::to_string(x[i].vt) + " against " + std::to_string(y[i].vt);
        switch (x[i].vt) {
        case VT_BSTR:
            if (oleauto::bstr_view(x[i].bstrVal) != oleauto::bstr_view(y[i].bstrVal))
                return where + ": " + oleauto::utf8_from_bstr(x[i].bstrVal) + " against " +
                       oleauto::utf8_from_bstr(y[i].bstrVal);
            break;
        case VT_R8:
        case VT_DATE:
            if (x[i].dblVal != y[i].dblVal)
                return where + ": " + std::to_string(x[i].dblVal) + " against " + std::to_string(y[i].dblVal);
            break;
        case VT_BOOL:
            if (x[i].boolVal != y[i].boolVal)
                return where + ": booleans differ";
            break;
        case VT_ERROR:
            if (x[i].scode != y[i].scode)
                return where + ": errors differ";
            break;
        case VT_EMPTY:
            break;
        default:
            return where + ": a type no cell gives";
        }
    }
    return "";
}

class RangeValueOverTheWire : public ::testing::TestWithParam<int> {
  protected:
    void SetUp() override {
        setenv("OLEAUTO_REGISTRY", SHEETSERVER_BUILD_REGISTRY, 1);
        ASSERT_GE(CoInitialize(nullptr), 0);
    }
    void TearDown() override { CoUninitialize(); }
};

TEST_P(RangeValueOverTheWire, gives_the_array_that_a_caller_in_the_server_gets) {
    const int rows = GetParam();
    test_support::ScratchFolder folder("range-value-wire");
    const std::filesystem::path path = write_workbook(folder.path(), rows);
    ASSERT_FALSE(path.empty()) << "Debian's python3 with xlwt is needed to write the file";

    oleauto::RefPtr<IDispatch> in_process = create_application();
    Outcome expected = read_values(in_process.get(), path, rows);
    ASSERT_EQ(expected.status, S_OK) << expected.description;

    CLSID clsid{};
    ASSERT_EQ(CLSIDFromProgID(u"Excel.Application", &clsid), S_OK);
    oleauto::RefPtr<IDispatch> remote;
    ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_SERVER, IID_IDispatch, remote.put_void()), S_OK);
    Outcome actual = read_values(remote.get(), path, rows);
    ASSERT_EQ(actual.status, S_OK) << actual.description;
    EXPECT_EQ(difference(expected.result.get(), actual.result.get()), "");

    // The text every row shows stays shared on the client's side: one string for each band of
    // rows that the reader loaded it in (at most one for each of 8 pieces), not one for each row.
    const auto* elements = static_cast<const VARIANT*>(actual.result.get().parray->pvData);
    std::set<BSTR> strings;
    for (int row = 0; row < rows; ++row) {
        BSTR text = elements[std::size_t(3) * (rows + 1) + row].bstrVal;
        EXPECT_TRUE(oleauto::bstr_is_shared(text));
        strings.insert(text);
    }
    EXPECT_LE(strings.size(), 8u);
}

// 40 rows are written on one thread; 30,000 rows of 6 columns in bands over the cores.
INSTANTIATE_TEST_SUITE_P(Sizes, RangeValueOverTheWire, ::testing::Values(40, 30000));

} // namespace
} // namespace sheetserver::automation::testing
