// File names that must not be taken for other files, against the real spreadsheet server: paths
// whose bytes are not valid in the code page, an empty name, a read-only target. Each is refused
// with an error that names it, and no file is opened or written in its place.
#include "test_support.h"

#include <oleauto/oleauto.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <unistd.h>

using namespace cellbridge_test;

namespace {

// Sorted because directory iteration comes in no fixed order, and the tests compare the result
// with an exact list. Subfolders would be listed too, so an empty result means the folder holds
// nothing at all.
std::vector<std::string> names_in(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Binary mode keeps the bytes unchanged. A file that cannot be opened gives an empty string, so a
// caller comparing contents must first check that it read something.
std::string bytes_of(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The library started on the real server, working in a folder of its own (the server starts in
// the client's current directory).
class FileNames : public LibraryTest {
  protected:
    void SetUp() override {
        LibraryTest::SetUp();
        use_real_server();
        m_work = (m_folder / "work").string();
        std::filesystem::create_directories(m_work);
        m_previous = std::filesystem::current_path();
        // The move has to come before start(), since the server takes over the directory current
        // at that moment. The earlier one is remembered first for TearDown.
        std::filesystem::current_path(m_work);
        start();
        ASSERT_EQ(NewBook(), 1);
    }
    void TearDown() override {
        // The server is closed while its folder still exists. The process then leaves that folder,
        // which lies inside m_folder, before the base class cleans up.
        CloseExcel();
        std::filesystem::current_path(m_previous);
        LibraryTest::TearDown();
    }

    // The error of an export that must raise.
    template <typename Export> std::string error_of(Export call, HRESULT expected) {
        try {
            call();
        } catch (const AutomationError& error) {
            // A wrong status is recorded without stopping, so the caller still gets the message
            // and can check its text as well.
            EXPECT_EQ(error.status(), expected) << error.what();
            return error.what();
        }
        // Reached only when nothing was thrown. The empty string returned next also makes the
        // caller's search for a message text fail.
        ADD_FAILURE() << "the export returned";
        return {};
    }

    std::string m_work;
    std::filesystem::path m_previous;
};

// One file name as raw bytes, with the form the error message must give it: each invalid byte
// becomes \x and two upper-case hex digits, and the rest stays as it is.
struct BadBytesCase {
    const char* name;
    const char* file; // a name that is no valid UTF-8
    const char* shown;
};

// GoogleTest finds this by argument type and prints the case name instead of the struct's
// contents.
void PrintTo(const BadBytesCase& c, std::ostream* out) {
    *out << c.name;
}

// E9 opens a three-byte sequence and D0 a two-byte one, but a dot follows each. ED A0 80 would
// decode to the surrogate U+D800, which UTF-8 forbids, so all three bytes are escaped.
const BadBytesCase bad_bytes_cases[] = {
    {"latin1_byte", "caf\xE9.xls", "caf\\xE9.xls"},
    {"cut_sequence", "\xD0.xls", "\\xD0.xls"},
    {"encoded_surrogate", "\xED\xA0\x80.xls", "\\xED\\xA0\\x80.xls"},
};

class InvalidPath : public FileNames, public testing::WithParamInterface<BadBytesCase> {};

TEST_P(InvalidPath, OpenBook_of_an_existing_file_names_the_path_instead_of_another_file) {
    std::string path = m_work + "/" + GetParam().file;
    ASSERT_EQ(SaveAs((m_work + "/plain.xls").c_str()), true);
    // A file with exactly these bytes exists, so the refusal cannot be mistaken for a missing
    // file.
    std::filesystem::copy_file(m_work + "/plain.xls", path);
    std::string error =
        error_of([&] { OpenBook(path.c_str()); }, HRESULT_FROM_WIN32(ERROR_NO_UNICODE_TRANSLATION));
    EXPECT_NE(error.find(std::string("OpenBook: the path \"") + m_work + "/" + GetParam().shown + "\""),
              std::string::npos)
        << error;
}

TEST_P(InvalidPath, SaveAs_writes_no_file_of_another_name) {
    std::string path = m_work + "/" + GetParam().file;
    std::string error =
        error_of([&] { SaveAs(path.c_str()); }, HRESULT_FROM_WIN32(ERROR_NO_UNICODE_TRANSLATION));
    EXPECT_NE(error.find(GetParam().shown), std::string::npos) << error;
    // SetUp leaves the folder empty, so a file saved under a repaired or shortened name would show
    // up here.
    EXPECT_EQ(names_in(m_work), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Bytes, InvalidPath, testing::ValuesIn(bad_bytes_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(FileNames, SaveAs_of_an_empty_name_raises_and_writes_nothing_here) {
    // The status is DISP_E_EXCEPTION here, not the translation error of the invalid paths, so the
    // reason has to be read from the message.
    std::string error = error_of([] { SaveAs(""); }, DISP_E_EXCEPTION);
    EXPECT_NE(error.find("the name given is empty"), std::string::npos) << error;
    EXPECT_EQ(names_in(m_work), std::vector<std::string>{});
}

TEST_F(FileNames, SaveAs_over_a_read_only_file_keeps_it_byte_for_byte) {
    std::string path = m_work + "/kept.xls";
    ASSERT_TRUE(SaveAs(path.c_str()));
    std::string before = bytes_of(path);
    ASSERT_FALSE(before.empty());
    std::filesystem::permissions(path,
                                 std::filesystem::perms::owner_read | std::filesystem::perms::group_read);
    // Changes the book after the first save, so that an overwrite would alter the bytes compared
    // below.
    PutCell(1, 1, "changed");
    std::string error = error_of([&] { SaveAs(path.c_str()); }, DISP_E_EXCEPTION);
    EXPECT_NE(error.find("cannot save \"" + path + "\": the file is read-only"), std::string::npos) << error;
    EXPECT_EQ(bytes_of(path), before);
    // Also shows that the failed save left no second file beside the target.
    EXPECT_EQ(names_in(m_work), std::vector<std::string>{"kept.xls"});
}

// The server's own check, for a client that sends a name that is no well-formed UTF-16.
TEST_F(FileNames, the_server_refuses_a_name_with_a_lone_surrogate) {
    CLSID classId{};
    ASSERT_EQ(CLSIDFromProgID(u"Excel.Application", &classId), S_OK);
    oleauto::RefPtr<IDispatch> application;
    // Goes to the server directly, because the library itself refuses a path with an encoded
    // surrogate, as the cases above show.
    ASSERT_EQ(CoCreateInstance(classId, nullptr, CLSCTX_LOCAL_SERVER, IID_IDispatch, application.put_void()),
              S_OK);
    VARIANT books;
    VariantInit(&books);
    DISPPARAMS none{};
    ASSERT_EQ(application->Invoke(dispid::Workbooks, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &books,
                                  nullptr, nullptr),
              S_OK);
    // Shared before VariantClear, which releases the reference held by the variant.
    oleauto::RefPtr<IDispatch> workbooks = oleauto::RefPtr<IDispatch>::share(books.pdispVal);
    VariantClear(&books);

    // D800 is a high surrogate and needs a low one after it, but a dot follows. It is added as a
    // UTF-16 unit because valid UTF-8 cannot carry it.
    std::u16string name = oleauto::u16_from_utf8(m_work) + u"/a" + char16_t(0xD800) + u".xls";
    VARIANT file;
    VariantInit(&file);
    file.vt = VT_BSTR;
    file.bstrVal = oleauto::bstr_from_u16(name);
    DISPPARAMS one{&file, nullptr, 1, 0};
    VARIANT result;
    VariantInit(&result);
    EXCEPINFO exception{};
    EXPECT_EQ(
        workbooks->Invoke(dispid::Open, IID_NULL, 0, DISPATCH_METHOD, &one, &result, &exception, nullptr),
        DISP_E_EXCEPTION);
    std::string description = oleauto::utf8_from_bstr(exception.bstrDescription);
    EXPECT_NE(description.find("lone UTF-16 surrogate"), std::string::npos) << description;
    // Invoke itself returns only DISP_E_EXCEPTION; the specific reason travels in scode.
    EXPECT_EQ(exception.scode, HRESULT_FROM_WIN32(ERROR_NO_UNICODE_TRANSLATION));
    // The caller owns the three strings of EXCEPINFO. SysFreeString accepts null, so fields left
    // unset need no check.
    SysFreeString(exception.bstrSource);
    SysFreeString(exception.bstrDescription);
    SysFreeString(exception.bstrHelpFile);
    VariantClear(&file);
    VariantClear(&result);
}

} // namespace
