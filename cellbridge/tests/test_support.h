// Shared set-up of the library's tests: a class registry of the test's own, the recording server,
// and a recorder of message boxes.
#pragma once

#include "cellbridge.h"

#include <automation/dispatch_ids.h>
#include <gtest/gtest.h>
#include <recording_server/recorder.h>
#include <scratch_folder.h>
#include <winapi/winapi.h>

#include <string>
#include <vector>

namespace cellbridge_test {

// The members the recording server is told about, as the server names them.
namespace dispid = sheetserver::automation::dispid;

struct Box {
    std::string text;
    std::string caption;
    UINT type;
};

// Every test starts in a process of its own (see isolated_main.cpp), so the library's globals are
// fresh. The fixture points the runtime at a registry that registers the recording server (or at an
// empty one), records message boxes, and checks at the end that the server saw no protocol fault.
class LibraryTest : public testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // Registers nothing: "Excel.Application" is not known.
    void use_empty_registry();
    // The build's registry, which registers the freshly built spreadsheet server.
    void use_real_server();
    // RunExcel, which must succeed.
    void start();
    // RunExcel and NewBook, which must succeed; the recorder's log of calls then starts empty.
    void start_with_new_book();

    recording::Recorder& server() { return recording::Recorder::instance(); }
    std::vector<std::string> calls_since(std::size_t mark) { return server().call_texts_since(mark); }
    std::vector<std::string> calls() { return server().call_texts(); }

    std::vector<Box> m_boxes;
    test_support::ScratchFolder m_folder{"cellbridge-test"};
    winapi::MessageBoxHandler m_previousHandler;
};

// The library driving the real spreadsheet server, started for each test and closed after it.
class RealServerTest : public LibraryTest {
  protected:
    void SetUp() override;
    void TearDown() override;
};

// The element (row, column) of a two-dimensional array variant, as the recorder describes it.
std::string element(const VARIANT& array, LONG row, LONG column);

// A new VT_ARRAY | VT_VARIANT value indexed from 1, filled column by column from `cells`.
struct OwnedArray {
    VARIANT value;
    OwnedArray(LONG rows, LONG columns);
    ~OwnedArray();
    void set(LONG row, LONG column, const VARIANT& cell);
};

VARIANT text_value(const char* utf8); // the caller clears it
VARIANT integer_value(LONG value);
VARIANT double_value(double value);

std::string missing(int count); // "ERROR:80020004, ERROR:80020004, ..."

} // namespace cellbridge_test
