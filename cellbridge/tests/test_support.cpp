/*
 * Implements the fixtures and value helpers that the tests share. Set-up redirects the class
 * registry through an environment variable and replaces the message box handler; a test then
 * starts the library through RunExcel and reads back what the recorder and the list of boxes
 * collected. The registry must be chosen before the start, because that is when the server is
 * looked up.
 */
#include "test_support.h"

#include <oleauto/oleauto.h>

#include <cstdlib>
#include <filesystem>

namespace cellbridge_test {

void LibraryTest::SetUp() {
    recording::write_registry((m_folder / "registry").string(), RECORDER_LIBRARY_PATH);
    setenv("OLEAUTO_REGISTRY", (m_folder / "registry").c_str(), 1);
    server().reset();
    // No window opens: the request is stored and answered with OK. The handler captures this
    // fixture, so TearDown has to put the previous one back before the fixture is destroyed.
    m_previousHandler = winapi::set_message_box_handler([this](const winapi::MessageBoxRequest& request) {
        m_boxes.push_back({request.text, request.caption, request.type});
        return IDOK;
    });
}

void LibraryTest::TearDown() {
    winapi::set_message_box_handler(m_previousHandler);
    EXPECT_EQ(server().faults(), std::vector<std::string>{});
}

void LibraryTest::use_empty_registry() {
    std::filesystem::create_directories(m_folder / "empty");
    setenv("OLEAUTO_REGISTRY", (m_folder / "empty").c_str(), 1);
}

void LibraryTest::use_real_server() {
    setenv("OLEAUTO_REGISTRY", SHEETSERVER_REGISTRY, 1);
}

void RealServerTest::SetUp() {
    // The base set-up comes first because it also sets the registry variable, which the next line
    // must override.
    LibraryTest::SetUp();
    use_real_server();
    start();
}

void RealServerTest::TearDown() {
    // The Application is released while the fixture's message box handler is still in place.
    CloseExcel();
    LibraryTest::TearDown();
}

void LibraryTest::start() {
    ASSERT_EQ(RunExcel(), 0);
    ASSERT_TRUE(m_boxes.empty());
}

void LibraryTest::start_with_new_book() {
    start();
    ASSERT_EQ(NewBook(), 1);
    server().clear_log();
}

std::string element(const VARIANT& array, LONG row, LONG column) {
    if (!(array.vt & VT_ARRAY) || !array.parray)
        return "no array";
    LONG index[2] = {row, column};
    VARIANT cell;
    VariantInit(&cell);
    HRESULT status;
    if ((array.vt & VT_TYPEMASK) == VT_VARIANT) {
        status = SafeArrayGetElement(array.parray, index, &cell);
    } else {
        // An array of plain values yields the bare element, so it is written into the variant's
        // union and the type is added afterwards: VT_ARRAY | VT_R8 gives VT_R8.
        status = SafeArrayGetElement(array.parray, index, &cell.llVal);
        cell.vt = array.vt & VT_TYPEMASK;
    }
    if (FAILED(status))
        return "no element";
    std::string text = recording::describe(cell);
    // The element is a copy that may own a string, so it is freed once its description has been
    // taken.
    VariantClear(&cell);
    return text;
}

OwnedArray::OwnedArray(LONG rows, LONG columns) {
    VariantInit(&value);
    // Each bound is a count followed by the lowest index, so 2 rows run from 1 to 2.
    SAFEARRAYBOUND bounds[2] = {{static_cast<ULONG>(rows), 1}, {static_cast<ULONG>(columns), 1}};
    value.vt = VT_ARRAY | VT_VARIANT;
    value.parray = SafeArrayCreate(VT_VARIANT, 2, bounds);
}

OwnedArray::~OwnedArray() {
    VariantClear(&value);
}

void OwnedArray::set(LONG row, LONG column, const VARIANT& cell) {
    LONG index[2] = {row, column};
    // The array stores its own copy of the variant; the caller still owns and clears the one
    // passed in.
    SafeArrayPutElement(value.parray, index, const_cast<VARIANT*>(&cell));
}

VARIANT text_value(const char* utf8) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BSTR;
    v.bstrVal = oleauto::bstr_from_utf8(utf8);
    return v;
}

VARIANT integer_value(LONG value) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_I4;
    v.lVal = value;
    return v;
}

VARIANT double_value(double value) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_R8;
    v.dblVal = value;
    return v;
}

// 80020004 is DISP_E_PARAMNOTFOUND, the Automation mark for an omitted argument. A count of 0
// gives an empty text.
std::string missing(int count) {
    std::string text;
    for (int i = 0; i < count; ++i)
        text += (i ? ", " : "") + std::string("ERROR:80020004");
    return text;
}

} // namespace cellbridge_test
