// Members of the objects of the remoting test server, shared by the server and the tests.
#pragma once

#include "oleauto/types.h"

namespace remoting_test {

// The root object.
enum RootMember : DISPID {
    root_pid = 1,            // get: the server's process id (VT_I4)
    root_child = 2,          // get: a new child object (VT_DISPATCH)
    root_echo = 3,           // method(value): the value itself
    root_fail = 4,           // method(text): raises an exception, filled in late, quoting the text
    root_make_texts = 5,     // method(rows, columns): rows × columns strings "R<r>C<c>", bounds from 1
    root_stored = 6,         // get/put: any value, kept
    root_live_children = 7,  // get: how many child objects exist in the server (VT_I4)
    root_is_self = 8,        // method(object): whether the object is the root itself (VT_BOOL)
    root_crash = 9,          // method: the server kills itself inside the call
    root_unknown_child = 10, // get: a new child object as VT_UNKNOWN
    root_echo_all = 11,      // method(any...): the arguments in call order as a vector of variants
    root_bad_result = 12,    // method: a result of a type the runtime does not know
    root_children = 13,      // method(count): a vector of `count` new children and one null reference
    root_descriptors = 14,   // get: the server's open file descriptors (a vector of VT_I4)
    root_arguments = 15,     // get: the server's command-line arguments after the program (strings)
    root_hang = 16,          // method: never returns, a server busy in a call that does not end
    root_make_grid = 17,     // method(rows, columns, shared): TestGrid (test_grid.h), answered as a grid
};

// Child objects.
enum ChildMember : DISPID {
    child_name = 1,   // get: "child <n>", n counting from 1 per server
    child_parent = 2, // get: the root object
};

// Details of the exception that root_fail raises.
constexpr char16_t fail_source[] = u"RemotingTestServer";
constexpr char16_t fail_help_file[] = u"remoting-test.hlp";
constexpr DWORD fail_help_context = 4711;
constexpr WORD fail_code = 1001;

// REMOTING_TEST_SERVER_MODE in the server's environment: "refuse" makes its factory fail with
// E_ACCESSDENIED; "garbage" writes bytes that are not a frame of the protocol and waits.
constexpr char mode_variable[] = "REMOTING_TEST_SERVER_MODE";

} // namespace remoting_test
