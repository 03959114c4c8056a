// The session: the gate before RunExcel, starting and letting go of the server, Show, the errors that
// leave the exports, the in-process server entry points, unload.
#include "test_support.h"

#include <oleauto/oleauto.h>

#include <dlfcn.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <type_traits>

using namespace cellbridge_test;

namespace {

// The contract's result kinds: 32-bit integers, one-byte booleans, a text pointer, nothing, and the
// pointer-sized GetCell.
static_assert(std::is_same_v<decltype(RunExcel()), int32_t>);
// decltype does not evaluate its operand, so these lines call no export and need no started
// server.
static_assert(std::is_same_v<decltype(NewBook()), int32_t> &&
              std::is_same_v<decltype(OpenBook("")), int32_t>);
static_assert(std::is_same_v<decltype(SheetSelect(1)), int32_t> &&
              std::is_same_v<decltype(Commit()), int32_t>);
static_assert(std::is_same_v<decltype(SetCellsBorder("", 0, 0, 0, 0, 0, 0, 0, 0, 0)), int32_t>);
static_assert(std::is_same_v<decltype(SetColor("", 0)), int32_t>);
static_assert(std::is_same_v<decltype(GetCell(1, 1)), intptr_t>);
static_assert(std::is_same_v<decltype(GetMinMax()), const char*>);
static_assert(std::is_same_v<decltype(SetMinMax("")), void> &&
              std::is_same_v<decltype(PutCell(1, 1, "")), void>);
// Comparing sizes checks the width alone: whatever one-byte type the exports declare, it passes.
static_assert(sizeof(decltype(Show(1))) == 1 && sizeof(decltype(SetParams("", 0, 0, 0, 0, 0, 0, 0))) == 1);
static_assert(sizeof(decltype(SetColorIndex("", 0))) == 1 && sizeof(decltype(Print(""))) == 1);

// One export with harmless arguments. The results are widened to 64 bits so that integers,
// booleans and pointers fit one table; a null text pointer becomes 0. A void export is followed by
// a comma and 0, so its row proves no more than that the call returned without throwing.
struct GateCase {
    const char* name;
    std::function<std::int64_t()> call;
    std::int64_t failureValue;
};

const GateCase k_gate_cases[] = {
    {"CloseExcel", [] { return CloseExcel(); }, 0},
    {"Show", [] { return Show(1); }, 0},
    {"NewBook", [] { return NewBook(); }, 0},
    {"OpenBook", [] { return OpenBook("book.xls"); }, 0},
    {"SheetSelect", [] { return SheetSelect(1); }, 0},
    {"Save", [] { return Save(); }, 0},
    {"SaveAs", [] { return SaveAs("book.xls"); }, 0},
    {"Close", [] { return Close(); }, 0},
    {"SetMinMax", [] { return (SetMinMax("A1:C3"), 0); }, 0},
    {"SetMinMaxInt", [] { return (SetMinMaxInt(3, 3), 0); }, 0},
    {"GetMinMax", [] { return reinterpret_cast<std::intptr_t>(GetMinMax()); }, 0},
    {"GetCell", [] { return GetCell(1, 1); }, 0},
    {"PutCell", [] { return (PutCell(0, 0, "outside"), 0); }, 0},
    {"Commit", [] { return Commit(); }, 0},
    {"SetCellsBorder", [] { return SetCellsBorder("A1:B2", 1, 1, 1, 1, 1, 1, 1, 2, 3); }, 0},
    {"SetColor", [] { return SetColor("A1", 255); }, 0},
    {"SetColorIndex", [] { return SetColorIndex("A1", 3); }, 0},
    {"SetColWidth", [] { return SetColWidth("B", 10); }, 0},
    {"SetRowHeight", [] { return SetRowHeight("2", 20); }, 0},
    {"SetParams", [] { return SetParams("A1", 1, 1, 1, 0, 1, 1, 1); }, 0},
    {"Print", [] { return Print("printer"); }, 0},
    {"SetView", [] { return SetView(2); }, 0},
    {"SetPageOrient", [] { return SetPageOrient(2); }, 0},
    {"DragVPageBreak", [] { return DragVPageBreak(-4161, 1); }, 0},
};

// Every export but RunExcel returns its failure value and does nothing: no box, and (checked after
// the table ran) no state change that a later start could see.
void expect_gate_closed(const std::vector<Box>& boxes) {
    // The trace puts the export's name into a failure message, since the comparison itself is the
    // same line for the whole table.
    for (const GateCase& gate : k_gate_cases) {
        SCOPED_TRACE(gate.name);
        EXPECT_EQ(gate.call(), gate.failureValue);
    }
    // The caller passes its live list of boxes, not a copy, so it must clear any box shown by its
    // own RunExcel first.
    EXPECT_TRUE(boxes.empty());
}

class Session : public LibraryTest {};

TEST_F(Session, every_export_returns_its_failure_value_before_RunExcel) {
    expect_gate_closed(m_boxes);
    // The void exports changed nothing: after starting, no range is targeted yet.
    start();
    // The closed gate also covered SetMinMax("A1:C3") and SetMinMaxInt(3, 3) from the table. Had
    // either been stored, a corner would appear beside the colon.
    EXPECT_STREQ(GetMinMax(), ":");
    // The one call is the fetch made by RunExcel itself, so nothing from the table was kept back
    // and sent after the start.
    EXPECT_EQ(calls(), std::vector<std::string>{"Application#1 get Workbooks()"});
}

TEST_F(Session, RunExcel_without_a_registered_server_shows_one_box_and_keeps_the_gate_closed) {
    use_empty_registry();
    EXPECT_EQ(RunExcel(), 1);
    ASSERT_EQ(m_boxes.size(), 1u);
    EXPECT_EQ(m_boxes[0].text, "Couldn't start Excel.");
    EXPECT_EQ(m_boxes[0].caption, "Cellbridge");
    EXPECT_EQ(m_boxes[0].type, MB_OK | MB_ICONEXCLAMATION);
    // The box of the failed start was expected; it must go before the gate check, which requires
    // an empty list.
    m_boxes.clear();
    expect_gate_closed(m_boxes);
}

// A fault to set up in the recording server before RunExcel is called.
struct StartFault {
    const char* name;
    std::function<void(recording::Recorder&)> arrange;
};

class RunExcelFault : public LibraryTest, public testing::WithParamInterface<StartFault> {};

// These faults strike before Workbooks is fetched, so the log of calls stays empty. No live object
// may remain, even where the Application had been created before the fault, as when running it
// fails.
TEST_P(RunExcelFault, shows_the_box_returns_1_and_holds_nothing) {
    GetParam().arrange(server());
    EXPECT_EQ(RunExcel(), 1);
    ASSERT_EQ(m_boxes.size(), 1u);
    EXPECT_EQ(m_boxes[0].text, "Couldn't start Excel.");
    EXPECT_EQ(server().live_objects(), std::vector<std::string>{});
    EXPECT_EQ(calls(), std::vector<std::string>{});
    m_boxes.clear();
    expect_gate_closed(m_boxes);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, RunExcelFault,
    testing::Values(
        StartFault{"creation_fails", [](recording::Recorder& r) { r.fail_next_creation(E_FAIL); }},
        StartFault{"both_creations_refused",
                   [](recording::Recorder& r) {
                       // Two refusals are queued because RunExcel tries again after E_INVALIDARG.
                       // With one, the second attempt would succeed and no box would appear.
                       r.fail_next_creation(E_INVALIDARG);
                       r.fail_next_creation(E_INVALIDARG);
                   }},
        StartFault{"no_dispatch_interface", [](recording::Recorder& r) { r.refuse_dispatch(true); }},
        StartFault{"run_fails", [](recording::Recorder& r) { r.fail_run(E_FAIL); }}),
    [](const testing::TestParamInfo<StartFault>& info) { return info.param.name; });

// The creation count includes the refused attempt: one refused and one successful make 2.
TEST_F(Session, RunExcel_retries_once_when_the_creation_is_refused_as_an_invalid_argument) {
    server().fail_next_creation(E_INVALIDARG);
    EXPECT_EQ(RunExcel(), 0);
    EXPECT_EQ(server().creations(), 2);
    EXPECT_TRUE(m_boxes.empty());
}

// The recorder numbers objects in the order they appear, so a first start yields Application#1 and
// Workbooks#2. The later tests rely on these numbers.
TEST_F(Session, RunExcel_returns_0_runs_the_server_and_keeps_Application_and_Workbooks) {
    EXPECT_EQ(RunExcel(), 0);
    EXPECT_EQ(server().runs(), 1);
    EXPECT_EQ(calls(), std::vector<std::string>{"Application#1 get Workbooks()"});
    EXPECT_EQ(server().live_objects(), (std::vector<std::string>{"Application#1", "Workbooks#2"}));
    // Visible is not put: only Show does that.
    EXPECT_TRUE(m_boxes.empty());
}

// Here the failure comes after the Application was stored, so it leaves as an exception and not as
// a box with result 1. The Application stays alive, yet Show still returns false because the gate
// has not opened.
TEST_F(Session, a_failing_Workbooks_fetch_raises_and_leaves_the_gate_closed_with_the_new_Application_held) {
    server().answer("Application", dispid::Workbooks, DISPATCH_PROPERTYGET,
                    recording::Answer::failure(E_FAIL));
    EXPECT_THROW(RunExcel(), AutomationError);
    EXPECT_EQ(server().live_objects(), std::vector<std::string>{"Application#1"});
    EXPECT_FALSE(Show(1));
    EXPECT_TRUE(m_boxes.empty());
}

// The first start takes numbers 1 and 2 and NewBook takes 3 to 6, so the second Application is
// number 7. Save still goes to Workbook#3, which shows that the workbook survived the replacement,
// while Show goes to the new Application.
TEST_F(Session, a_second_RunExcel_replaces_Application_and_Workbooks_but_not_the_current_workbook) {
    start();
    ASSERT_EQ(NewBook(), 1);
    // Calls logged before the mark are left out of calls_since, so the comparison below starts
    // with the second RunExcel.
    std::size_t mark = server().mark();
    ASSERT_EQ(RunExcel(), 0);
    EXPECT_EQ(server().creations(), 2);
    EXPECT_EQ(server().freed_objects(), (std::vector<std::string>{"Application#1", "Workbooks#2"}));
    ASSERT_TRUE(Save());
    ASSERT_TRUE(Show(1));
    EXPECT_EQ(calls_since(mark),
              (std::vector<std::string>{"Application#7 get Workbooks()", "Workbook#3 method Save()",
                                        "Application#7 put Visible(BOOL:-1) named(-3)"}));
}

// The gate stays open after CloseExcel: Show and SetView report success though they send nothing.
// Print still works because it goes to the worksheet, which is held separately from the
// Application.
TEST_F(Session, CloseExcel_releases_only_the_Application_and_a_second_call_releases_nothing) {
    start();
    ASSERT_EQ(NewBook(), 1);
    std::size_t mark = server().mark();
    EXPECT_TRUE(CloseExcel());
    EXPECT_EQ(server().freed_objects(), std::vector<std::string>{"Application#1"});
    EXPECT_TRUE(CloseExcel());
    EXPECT_EQ(server().freed_objects(), std::vector<std::string>{"Application#1"});
    EXPECT_TRUE(Show(1)); // nothing to send it to
    EXPECT_TRUE(SetView(2));
    EXPECT_TRUE(Print("office"));
    // The printer name is the fifth of eight arguments; the four before it and the three after it
    // are passed as omitted.
    EXPECT_EQ(calls_since(mark), std::vector<std::string>{"Worksheet#5 method PrintOut(" + missing(4) +
                                                          ", BSTR:\"office\", " + missing(3) + ")"});
}

// The 32-bit value passed to Show, and the boolean the server must receive for it, as the recorder
// writes it.
struct ShowCase {
    int32_t slot;
    const char* sent;
};

class ShowLowestByte : public LibraryTest, public testing::WithParamInterface<ShowCase> {};

// Any nonzero lowest byte becomes the Automation true value, -1. So 0x100 has the lowest byte 0x00
// and hides, 0x180 has 0x80 and shows, and -256, which is 0xFFFFFF00, hides again. The name -3 is
// DISPID_PROPERTYPUT, which marks the value in a property put.
TEST_P(ShowLowestByte, puts_Visible_from_the_lowest_byte_of_the_slot) {
    start();
    std::size_t mark = server().mark();
    EXPECT_TRUE(Show(GetParam().slot));
    EXPECT_EQ(calls_since(mark), std::vector<std::string>{std::string("Application#1 put Visible(") +
                                                          GetParam().sent + ") named(-3)"});
}

INSTANTIATE_TEST_SUITE_P(Slots, ShowLowestByte,
                         testing::Values(ShowCase{1, "BOOL:-1"}, ShowCase{0, "BOOL:0"},
                                         ShowCase{0x100, "BOOL:0"}, ShowCase{0x7FFFFF00, "BOOL:0"},
                                         ShowCase{-256, "BOOL:0"}, ShowCase{0x180, "BOOL:-1"},
                                         ShowCase{-1, "BOOL:-1"}));

struct ErrorCase {
    const char* name;
    // Whether the server fills in the exception record at once or leaves that until the record is
    // asked for.
    bool deferred;
};

class ServerException : public LibraryTest, public testing::WithParamInterface<ErrorCase> {};

// Both ways of filling in the record must yield the same error. The catch also depends on the
// exception type being recognized across the boundary between the library and this test program.
TEST_P(ServerException, reaches_a_caller_in_another_module_with_the_servers_record) {
    start();
    recording::Exception exception;
    exception.code = 42;
    // The constant does not fit a signed 32-bit integer, so it is cast here and again in the
    // comparison with server_status.
    exception.scode = static_cast<SCODE>(0x80041234);
    exception.source = "Spreadsheet server";
    exception.description = "The workbook could not be added";
    exception.helpFile = "server-help.chm";
    exception.helpContext = 4711;
    exception.deferred = GetParam().deferred;
    server().answer("Workbooks", dispid::Add, DISPATCH_METHOD, recording::Answer::raise(exception));
    try {
        NewBook();
        FAIL() << "NewBook returned";
    } catch (const AutomationError& error) {
        // status() is what the call itself returned, DISP_E_EXCEPTION; the code the server put
        // into its record is kept apart in server_status().
        EXPECT_EQ(error.status(), DISP_E_EXCEPTION);
        EXPECT_TRUE(error.server_reported());
        EXPECT_EQ(error.code(), 42);
        EXPECT_EQ(error.server_status(), static_cast<int32_t>(0x80041234));
        EXPECT_EQ(error.source(), "Spreadsheet server");
        EXPECT_EQ(error.description(), "The workbook could not be added");
        EXPECT_EQ(error.help_file(), "server-help.chm");
        EXPECT_EQ(error.help_context(), 4711u);
        EXPECT_STREQ(error.what(), "The workbook could not be added");
    }
    // No result was delivered: the workbook globals stay empty, so Save sends nothing.
    std::size_t mark = server().mark();
    // Without a workbook Save still returns true, so the empty log is what proves that none was
    // stored.
    EXPECT_TRUE(Save());
    EXPECT_EQ(calls_since(mark), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(FillIn, ServerException,
                         testing::Values(ErrorCase{"filled_at_once", false},
                                         ErrorCase{"filled_in_later", true}),
                         [](const testing::TestParamInfo<ErrorCase>& info) { return info.param.name; });

// Catching by the standard base class and casting back shows that a caller who knows nothing of
// AutomationError can still handle it. With no record from the server, the text has to name the
// member that failed.
TEST_F(Session, a_failing_status_is_raised_with_that_status_and_caught_as_std_exception) {
    start();
    server().answer("Application", dispid::Visible, DISPATCH_PROPERTYPUT,
                    recording::Answer::failure(DISP_E_MEMBERNOTFOUND));
    try {
        Show(1);
        FAIL() << "Show returned";
    } catch (const std::exception& caught) {
        auto* error = dynamic_cast<const AutomationError*>(&caught);
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(error->status(), DISP_E_MEMBERNOTFOUND);
        EXPECT_FALSE(error->server_reported());
        EXPECT_NE(std::string(error->what()).find("Application.Visible"), std::string::npos) << error->what();
    }
}

TEST_F(Session, DllGetClassObject_serves_no_class_and_DllCanUnloadNow_allows_unloading) {
    const GUID someClass = {0x12345678, 0x1234, 0x5678, {1, 2, 3, 4, 5, 6, 7, 8}};
    for (const GUID* classId : {&someClass, &recording::k_recorder_class_id, &CLSID_NULL}) {
        // A non-null start value makes the check below meaningful: the function must itself set
        // the pointer to null when it refuses.
        void* object = reinterpret_cast<void*>(0x1);
        EXPECT_EQ(DllGetClassObject(classId, &IID_IClassFactory, &object), CLASS_E_CLASSNOTAVAILABLE);
        EXPECT_EQ(object, nullptr);
    }
    EXPECT_EQ(DllCanUnloadNow(), S_OK);
}

TEST_F(Session, DllRegisterServer_fails_without_a_type_library_beside_the_library) {
    EXPECT_EQ(DllRegisterServer(), TYPE_E_CANTLOADLIBRARY);
}

// A private copy of the library, loaded beside this test's own: its globals are its own.
class LibraryCopy {
  public:
    // The copy is a file of its own, so dlopen maps a second image instead of returning the one
    // already loaded. RTLD_LOCAL keeps its exports out of later symbol lookups. A failed load
    // leaves a null handle, which callers must check with loaded() before using function().
    explicit LibraryCopy(const std::string& folder) {
        std::filesystem::copy_file(CELLBRIDGE_LIBRARY_PATH, folder + "/libCellbridge.so");
        m_handle = dlopen((folder + "/libCellbridge.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    }
    ~LibraryCopy() { unload(); }
    void unload() {
        if (m_handle)
            dlclose(m_handle);
        // Clearing the handle lets a test unload early: the destructor then finds null and does
        // not close the library twice.
        m_handle = nullptr;
    }
    // F is a function type, not a pointer type, as in function<int32_t()>("RunExcel"). It must
    // match the export exactly, since nothing checks the cast.
    template <typename F> F* function(const char* name) {
        return reinterpret_cast<F*>(dlsym(m_handle, name));
    }
    bool loaded() const { return m_handle != nullptr; }

  private:
    void* m_handle = nullptr;
};

// The type library must lie in the folder of the loaded copy, not in the working folder. The
// result lands in the registry folder set by the fixture, in a file named after the LIBID.
TEST_F(Session, DllRegisterServer_registers_the_type_library_found_beside_the_library) {
    std::string folder = (m_folder / "installed").string();
    std::filesystem::create_directories(folder);
    std::ofstream(folder + "/libCellbridge.tlb")
        << "OLEAUTO-TYPELIB 1\nLIBID={0B6A2E53-1F34-4C0D-8E6A-5B7C9D2E1F30}\nName=Cellbridge\nVersion=1.0\n";
    LibraryCopy copy(folder);
    ASSERT_TRUE(copy.loaded()) << dlerror();
    EXPECT_EQ(copy.function<int32_t()>("DllRegisterServer")(), S_OK);
    EXPECT_TRUE(
        std::filesystem::exists(m_folder / "registry/{0B6A2E53-1F34-4C0D-8E6A-5B7C9D2E1F30}.typelib"));
}

// The recorder is shared by the process, so it sees the calls of the copy as well. PutCell is not
// followed by Commit, and unloading must drop that value instead of sending it. The objects go in
// the reverse of their creation, from Range#6 to Application#1.
TEST_F(Session, unloading_releases_the_held_objects_in_reverse_order_and_sends_nothing) {
    LibraryCopy copy(m_folder.path());
    ASSERT_TRUE(copy.loaded()) << dlerror();
    ASSERT_EQ(copy.function<int32_t()>("RunExcel")(), 0);
    ASSERT_EQ(copy.function<int32_t()>("NewBook")(), 1);
    copy.function<void(int32_t, int32_t, const char*)>("PutCell")(1, 1, "kept");
    std::size_t mark = server().mark();
    ASSERT_EQ(server().live_objects(), (std::vector<std::string>{"Application#1", "Workbooks#2", "Workbook#3",
                                                                 "Worksheets#4", "Worksheet#5", "Range#6"}));
    // The copy is unloaded here and not left to its destructor, because the checks below need the
    // releases to have happened.
    copy.unload();
    EXPECT_EQ(calls_since(mark), std::vector<std::string>{});
    EXPECT_EQ(server().freed_objects(),
              (std::vector<std::string>{"Range#6", "Worksheet#5", "Worksheets#4", "Workbook#3", "Workbooks#2",
                                        "Application#1"}));
    EXPECT_EQ(server().live_objects(), std::vector<std::string>{});
}

} // namespace
