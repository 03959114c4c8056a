// What the remoting tests share: a class registry of their own that registers the test server,
// owned variants, a call helper and a deep comparison of variants.
#pragma once

#include "test_server_members.h"

#include "oleauto/oleauto.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <initializer_list>
#include <string>
#include <sys/types.h>

namespace remoting_test {

constexpr char test_prog_id[] = "Remoting.TestServer";

// A VARIANT that is cleared when it goes away.
struct OwnedVariant {
    OwnedVariant() { VariantInit(&value); }
    OwnedVariant(const OwnedVariant&) = delete;
    OwnedVariant& operator=(const OwnedVariant&) = delete;
    ~OwnedVariant() { VariantClear(&value); }
    VARIANT value;
};

VARIANT make_i4(LONG value);
VARIANT make_text(std::u16string_view text); // a new BSTR the variant owns
VARIANT make_dispatch(IDispatch* object);    // borrows: no reference added

// A registry folder made for the test and pointed at by OLEAUTO_REGISTRY while it lives.
class TestRegistry {
  public:
    TestRegistry();
    TestRegistry(const TestRegistry&) = delete;
    TestRegistry& operator=(const TestRegistry&) = delete;
    ~TestRegistry();

    const std::filesystem::path& folder() const { return m_folder; }
    // Registers `program` as the local server of a new class; returns its ProgID.
    std::string register_server(const std::string& name, const std::filesystem::path& program);

  private:
    std::filesystem::path m_folder;
    int m_classes = 0;
};

// The test server's program, built beside the tests.
std::filesystem::path test_server_program();

// Creates an object by ProgID through CoCreateInstance.
HRESULT create_object(const std::string& prog_id, oleauto::RefPtr<IDispatch>& out);

// Invokes `member` with the arguments in call order (they are copied; the caller keeps its own).
HRESULT call(IDispatch* object, DISPID member, WORD flags, std::initializer_list<VARIANT> arguments,
             VARIANT* result, EXCEPINFO* exception = nullptr, UINT* argument_error = nullptr);

// The server's process id, read through root_pid; -1 on failure.
pid_t server_pid(IDispatch* root);
// True when no process with this id exists any more (it has exited and been collected).
bool process_gone(pid_t pid);

// Empty when the two are equal in type and value (arrays element by element, objects by being
// null or not); otherwise what differs.
std::string difference(const VARIANT& expected, const VARIANT& actual);

// Starts a fresh test server per test and holds its root.
class RemotingTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    TestRegistry m_registry;
    oleauto::RefPtr<IDispatch> m_root;
};

} // namespace remoting_test
