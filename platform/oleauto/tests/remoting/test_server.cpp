// A small local server for the remoting tests: a root object with a child per request, members
// that echo, fail, crash and make big arrays (test_server_members.h).
#include "test_grid.h"
#include "test_server_members.h"

#include "oleauto/local_server.h"
#include "oleauto/oleauto.h"

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

using namespace remoting_test;
using oleauto::RefPtr;

namespace {

// Runs a process that serves one class factory, which makes a new Root for each creation request.
// A call arrives at DispatchObject, where GetIDsOfNames turns a name into an id and Invoke passes
// that id to the switch in the object's call(). Root hands out Child objects, and each of them
// keeps its Root alive. The counters and the argument list are global, so all roots of one process
// share them. Whatever a member puts into its result belongs to the caller; when no result is
// wanted, the member has to free what it made.
std::atomic<int> g_live_children{0};
// Raised before each use, so numbers start at 1 and are not reused when a child goes away.
int g_children_made = 0;
// Filled by main() before serving starts and only read after that.
std::vector<std::string> g_arguments;

// The text is a view, so its characters must outlive the object that holds the table; the string
// literals used here do.
struct Name {
    std::u16string_view text;
    DISPID id;
};

// Ignores case for the letters A to Z only, as in "PID" and "Pid"; other characters must match
// exactly.
bool same_name(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c; };
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

// An IDispatch over a name table and one call function.
class DispatchObject : public oleauto::RefCounted<IDispatch, &IID_IDispatch> {
  public:
    explicit DispatchObject(std::vector<Name> names) : m_names(std::move(names)) {}
    HRESULT GetTypeInfoCount(UINT* count) override {
        *count = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return DISP_E_BADINDEX; }
    // Goes on after an unknown name, so that each entry of ids is set: to the member's id, or to
    // DISPID_UNKNOWN if no name matches. One unknown name is enough to make the whole call return
    // DISP_E_UNKNOWNNAME.
    HRESULT GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
        HRESULT hr = S_OK;
        for (UINT i = 0; i < count; ++i) {
            ids[i] = DISPID_UNKNOWN;
            for (const Name& name : m_names) {
                if (same_name(name.text, names[i]))
                    ids[i] = name.id;
            }
            if (ids[i] == DISPID_UNKNOWN)
                hr = DISP_E_UNKNOWNNAME;
        }
        return hr;
    }
    // parameters must not be null, since it is passed on as a reference. The other three pointers
    // go through unchecked, so each call() tests them before writing.
    HRESULT Invoke(DISPID member, REFIID, LCID, WORD flags, DISPPARAMS* parameters, VARIANT* result,
                   EXCEPINFO* exception, UINT* argument_error) override {
        return call(member, flags, *parameters, result, exception, argument_error);
    }

  protected:
    virtual HRESULT call(DISPID member, WORD flags, DISPPARAMS& parameters, VARIANT* result,
                         EXCEPINFO* exception, UINT* argument_error) = 0;

  private:
    std::vector<Name> m_names;
};

// Takes over one reference to object. It passes to the result, or is released here when the caller
// wants none, so a caller must not release it again.
HRESULT put_dispatch(VARIANT* result, IDispatch* object, VARTYPE vt = VT_DISPATCH) {
    if (!result) {
        object->Release();
        return S_OK;
    }
    result->vt = vt;
    if (vt == VT_DISPATCH)
        result->pdispVal = object;
    else
        result->punkVal = object;
    return S_OK;
}

HRESULT put_i4(VARIANT* result, LONG value) {
    if (result) {
        result->vt = VT_I4;
        result->lVal = value;
    }
    return S_OK;
}

// Child and Root refer to each other; Child's members are defined after Root, where the conversion
// from Root to IDispatch is known.
class Root;

class Child final : public DispatchObject {
  public:
    Child(Root* root, int number);
    ~Child() override;

  protected:
    HRESULT call(DISPID member, WORD flags, DISPPARAMS& parameters, VARIANT* result, EXCEPINFO*,
                 UINT*) override;

  private:
    // A counted reference, so a client may drop the root and still reach it through a child's
    // Parent.
    RefPtr<IDispatch> m_root;
    int m_number;
};

// Runs later, through pfnDeferredFillIn, when the receiver of the exception asks for its details.
// The strings made here belong to the owner of info, which frees them together with the
// description.
HRESULT fill_in_failure(EXCEPINFO* info) {
    info->bstrSource = SysAllocString(fail_source);
    info->bstrHelpFile = SysAllocString(fail_help_file);
    info->dwHelpContext = fail_help_context;
    info->scode = E_FAIL;
    // The description was parked in bstrDescription by the raising call.
    return S_OK;
}

// The name table in the constructor and the switch in call() have to be kept in step: an id
// without a case ends in DISP_E_MEMBERNOTFOUND, and a case without a name can be reached only by
// its number.
class Root final : public DispatchObject {
  public:
    Root()
        : DispatchObject({{u"Pid", root_pid},
                          {u"Child", root_child},
                          {u"Echo", root_echo},
                          {u"Fail", root_fail},
                          {u"MakeTexts", root_make_texts},
                          {u"Stored", root_stored},
                          {u"LiveChildren", root_live_children},
                          {u"IsSelf", root_is_self},
                          {u"Crash", root_crash},
                          {u"UnknownChild", root_unknown_child},
                          {u"EchoAll", root_echo_all},
                          {u"BadResult", root_bad_result},
                          {u"Children", root_children},
                          {u"Descriptors", root_descriptors},
                          {u"Arguments", root_arguments},
                          {u"Hang", root_hang},
                          {u"MakeGrid", root_make_grid}}) {
        // VariantCopy() clears its target before writing, so the variant has to be a valid empty
        // one before the first put.
        VariantInit(&m_stored);
    }
    ~Root() override { VariantClear(&m_stored); }

  protected:
    // Arguments lie in rgvarg in reverse order, the last one at index 0. The flags matter to
    // root_stored alone; the other members answer in the same way to a get and a method call.
    HRESULT call(DISPID member, WORD flags, DISPPARAMS& parameters, VARIANT* result, EXCEPINFO* exception,
                 UINT* argument_error) override {
        UINT count = parameters.cArgs;
        switch (member) {
        case root_pid:
            return put_i4(result, static_cast<LONG>(::getpid()));
        case root_child:
            // The reference that the new child starts with is the one put_dispatch() takes over.
            return put_dispatch(result, new Child(this, ++g_children_made));
        case root_unknown_child:
            return put_dispatch(result, new Child(this, ++g_children_made), VT_UNKNOWN);
        case root_live_children:
            return put_i4(result, g_live_children);
        case root_echo:
            if (count != 1)
                return DISP_E_BADPARAMCOUNT;
            return result ? VariantCopy(result, &parameters.rgvarg[0]) : S_OK;
        case root_echo_all: {
            SAFEARRAY* all = SafeArrayCreateVector(VT_VARIANT, 0, count);
            if (!all)
                return E_OUTOFMEMORY;
            for (UINT i = 0; i < count; ++i) {
                LONG index = static_cast<LONG>(i);
                // Undoes the reverse order: of three arguments, element 0 takes rgvarg[2], the
                // first one in the call. The array receives copies, so the parameters remain the
                // caller's.
                SafeArrayPutElement(all, &index, &parameters.rgvarg[count - 1 - i]);
            }
            // Destroying the array also frees the copies in it, and its S_OK serves as the answer
            // of the call.
            if (!result)
                return SafeArrayDestroy(all);
            result->vt = VT_ARRAY | VT_VARIANT;
            result->parray = all;
            return S_OK;
        }
        case root_stored:
            if (flags & DISPATCH_PROPERTYPUT) {
                // A put carries its value as a named argument with the id DISPID_PROPERTYPUT. The
                // count is tested first, so the list of ids is not read when it is empty.
                if (count != 1 || parameters.cNamedArgs != 1 ||
                    parameters.rgdispidNamedArgs[0] != DISPID_PROPERTYPUT)
                    return DISP_E_PARAMNOTFOUND;
                return VariantCopy(&m_stored, &parameters.rgvarg[0]);
            }
            return result ? VariantCopy(result, &m_stored) : S_OK;
        case root_fail:
            if (count != 1 || parameters.rgvarg[0].vt != VT_BSTR) {
                // The position is an index into rgvarg, and 0 is reported for a wrong count as
                // well as for a wrong type.
                if (argument_error)
                    *argument_error = 0;
                return DISP_E_TYPEMISMATCH;
            }
            // Only the code and the description are set now; fill_in_failure() adds the rest on
            // request. A caller that passes no EXCEPINFO still gets DISP_E_EXCEPTION, just without
            // details.
            if (exception) {
                *exception = EXCEPINFO{};
                exception->wCode = fail_code;
                exception->bstrDescription = SysAllocString(parameters.rgvarg[0].bstrVal);
                exception->pfnDeferredFillIn = fill_in_failure;
            }
            return DISP_E_EXCEPTION;
        case root_make_texts:
            return make_texts(parameters, result);
        case root_make_grid:
            return make_grid(parameters, result);
        case root_is_self: {
            if (count != 1 || parameters.rgvarg[0].vt != VT_DISPATCH)
                return DISP_E_TYPEMISMATCH;
            IDispatch* given = parameters.rgvarg[0].pdispVal;
            if (result) {
                result->vt = VT_BOOL;
                // Compares addresses, so the answer is true only if the argument arrives as this
                // very object, not as a proxy or another Root.
                result->boolVal = given == static_cast<IDispatch*>(this) ? VARIANT_TRUE : VARIANT_FALSE;
            }
            return S_OK;
        }
        // SIGKILL cannot be caught, so no destructor runs and no reply is written.
        case root_crash:
            ::kill(::getpid(), SIGKILL);
            return E_UNEXPECTED;
        case root_descriptors:
            return descriptors(result);
        case root_hang:
            for (;;)
                ::pause(); // only a signal ends it, and none is caught

        case root_arguments: {
            SAFEARRAY* texts = SafeArrayCreateVector(VT_BSTR, 0, static_cast<ULONG>(g_arguments.size()));
            if (!texts)
                return E_OUTOFMEMORY;
            for (LONG i = 0; i < static_cast<LONG>(g_arguments.size()); ++i) {
                BSTR text = oleauto::bstr_from_utf8(g_arguments[static_cast<std::size_t>(i)]);
                // SafeArrayPutElement() stores a copy of the string, so the original is freed in
                // each round.
                SafeArrayPutElement(texts, &i, text);
                SysFreeString(text);
            }
            if (!result)
                return SafeArrayDestroy(texts);
            result->vt = VT_ARRAY | VT_BSTR;
            result->parray = texts;
            return S_OK;
        }
        case root_bad_result:
            if (result) {
                result->vt = 36; // a record: no such type in this runtime
                result->byref = nullptr;
            }
            return S_OK;
        case root_children: {
            if (count != 1 || parameters.rgvarg[0].vt != VT_I4 || parameters.rgvarg[0].lVal < 0)
                return DISP_E_TYPEMISMATCH;
            LONG made = parameters.rgvarg[0].lVal;
            // One element more than asked for, and the last stays null: a count of 3 gives indexes
            // 1 to 4 with no object at 4. The cast comes before the addition, so the largest LONG
            // does not overflow.
            SAFEARRAY* children = SafeArrayCreateVector(VT_DISPATCH, 1, static_cast<ULONG>(made) + 1);
            if (!children)
                return E_OUTOFMEMORY;
            for (LONG i = 1; i <= made; ++i) {
                // The array adds its own reference to the child, and this one ends with the round,
                // which leaves the array as the only owner.
                RefPtr<IDispatch> child = RefPtr<IDispatch>::adopt(new Child(this, ++g_children_made));
                SafeArrayPutElement(children, &i, child.get());
            }
            if (!result)
                return SafeArrayDestroy(children);
            result->vt = VT_ARRAY | VT_DISPATCH;
            result->parray = children;
            return S_OK;
        }
        default:
            return DISP_E_MEMBERNOTFOUND;
        }
    }

  private:
    static HRESULT descriptors(VARIANT* result) {
        DIR* folder = ::opendir("/proc/self/fd");
        if (!folder)
            return E_FAIL;
        // LONG matches the four bytes that SafeArrayPutElement() reads for a VT_I4 element.
        std::vector<LONG> open;
        while (dirent* entry = ::readdir(folder)) {
            if (entry->d_name[0] == '.')
                continue;
            int descriptor = std::atoi(entry->d_name);
            // Reading the folder needs a descriptor of its own, which would otherwise show up in
            // the list.
            if (descriptor != ::dirfd(folder))
                open.push_back(descriptor);
        }
        ::closedir(folder);
        SAFEARRAY* list = SafeArrayCreateVector(VT_I4, 0, static_cast<ULONG>(open.size()));
        if (!list)
            return E_OUTOFMEMORY;
        for (LONG i = 0; i < static_cast<LONG>(open.size()); ++i)
            SafeArrayPutElement(list, &i, &open[static_cast<std::size_t>(i)]);
        if (!result)
            return SafeArrayDestroy(list);
        result->vt = VT_ARRAY | VT_I4;
        result->parray = list;
        return S_OK;
    }

    // A grid over the wire; the array itself to a caller in this process.
    static HRESULT make_grid(DISPPARAMS& parameters, VARIANT* result) {
        if (parameters.cArgs != 3)
            return DISP_E_BADPARAMCOUNT;
        VARIANT rows, columns, shared;
        VariantInit(&rows);
        VariantInit(&columns);
        VariantInit(&shared);
        // The arguments are reversed, so rows is at index 2 and shared at 0. The values are read
        // only after all three conversions have succeeded, and the converted numbers own nothing
        // that needs clearing. Zero rows or columns are refused here, unlike in make_texts().
        if (FAILED(VariantChangeType(&rows, &parameters.rgvarg[2], 0, VT_I4)) ||
            FAILED(VariantChangeType(&columns, &parameters.rgvarg[1], 0, VT_I4)) ||
            FAILED(VariantChangeType(&shared, &parameters.rgvarg[0], 0, VT_BOOL)) || rows.lVal < 1 ||
            columns.lVal < 1)
            return DISP_E_TYPEMISMATCH;
        // The arguments are checked even when no result is wanted, but no grid is built then.
        if (!result)
            return S_OK;
        auto grid = RefPtr<TestGrid>::adopt(new TestGrid(
            std::uint32_t(rows.lVal), std::uint32_t(columns.lVal), shared.boolVal != VARIANT_FALSE));
        // A false return means that the result did not take the grid, so the same elements are
        // delivered as a plain array.
        if (!oleauto::put_grid_result(result, grid.get()))
            *result = grid->to_array();
        return S_OK;
    }

    // Zero rows or columns are accepted and give an array without elements, as the loops below do
    // not run then.
    static HRESULT make_texts(DISPPARAMS& parameters, VARIANT* result) {
        if (parameters.cArgs != 2)
            return DISP_E_BADPARAMCOUNT;
        VARIANT rows_value, columns_value;
        VariantInit(&rows_value);
        VariantInit(&columns_value);
        if (FAILED(VariantChangeType(&rows_value, &parameters.rgvarg[1], 0, VT_I4)) ||
            FAILED(VariantChangeType(&columns_value, &parameters.rgvarg[0], 0, VT_I4)) ||
            rows_value.lVal < 0 || columns_value.lVal < 0)
            return DISP_E_TYPEMISMATCH;
        SAFEARRAYBOUND bounds[2] = {{static_cast<ULONG>(rows_value.lVal), 1},
                                    {static_cast<ULONG>(columns_value.lVal), 1}};
        SAFEARRAY* texts = SafeArrayCreate(VT_BSTR, 2, bounds);
        if (!texts)
            return E_OUTOFMEMORY;
        for (LONG row = 1; row <= rows_value.lVal; ++row) {
            for (LONG column = 1; column <= columns_value.lVal; ++column) {
                // Indexes follow the order of the bounds, row first and counted from 1, so {2, 3}
                // holds "R2C3".
                LONG at[2] = {row, column};
                std::string text = "R" + std::to_string(row) + "C" + std::to_string(column);
                BSTR value = oleauto::bstr_from_utf8(text);
                SafeArrayPutElement(texts, at, value);
                SysFreeString(value);
            }
        }
        if (!result)
            return SafeArrayDestroy(texts);
        result->vt = VT_ARRAY | VT_BSTR;
        result->parray = texts;
        return S_OK;
    }

    VARIANT m_stored;
};

// share() adds a reference to the root, which its creator still owns; adopt() would take that one
// away.
Child::Child(Root* root, int number)
    : DispatchObject({{u"Name", child_name}, {u"Parent", child_parent}}),
      m_root(RefPtr<IDispatch>::share(root)), m_number(number) {
    ++g_live_children;
}

Child::~Child() {
    --g_live_children;
}

HRESULT Child::call(DISPID member, WORD, DISPPARAMS&, VARIANT* result, EXCEPINFO*, UINT*) {
    switch (member) {
    case child_name:
        if (result) {
            result->vt = VT_BSTR;
            result->bstrVal = oleauto::bstr_from_utf8("child " + std::to_string(m_number));
        }
        return S_OK;
    case child_parent:
        // The copy adds a reference and leak() gives it up to put_dispatch(), so m_root keeps its
        // own whether or not there is a result.
        return put_dispatch(result, RefPtr<IDispatch>(m_root).leak());
    default:
        return DISP_E_MEMBERNOTFOUND;
    }
}

// The one instance lives on the stack of main() and must not be deleted by a count. AddRef and
// Release therefore return fixed numbers, and QueryInterface hands out the pointer without
// counting.
class Factory final : public IClassFactory {
  public:
    HRESULT QueryInterface(REFIID riid, void** out) override {
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IClassFactory)) {
            *out = static_cast<IClassFactory*>(this);
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** out) override {
        *out = nullptr;
        if (outer)
            return CLASS_E_NOAGGREGATION;
        // The mode is read at each request: a server told to refuse starts and serves as usual,
        // and only the creation of objects fails.
        const char* mode = std::getenv(mode_variable);
        if (mode && std::string_view(mode) == "refuse")
            return E_ACCESSDENIED;
        Root* root = new Root;
        // QueryInterface() takes a reference for the caller, and the Release after it drops the
        // one from creation. On success the caller is the only owner; on failure the Root is
        // destroyed at once.
        HRESULT hr = root->QueryInterface(riid, out);
        root->Release();
        return hr;
    }
    HRESULT LockServer(BOOL) override { return S_OK; }
};

} // namespace

int main(int argc, char** argv) {
    const char* mode = std::getenv(mode_variable);
    if (mode && std::string_view(mode) == "garbage") {
        static const char junk[] = "HTTP/1.0 200 OK\r\n\r\n";
        // Descriptor 3 has to be the channel to the client, already open when the process starts.
        // sizeof counts the closing zero too, so 20 bytes are written.
        if (::write(3, junk, sizeof junk) < 0)
            return 1;
        // Deaf to the end of its channel too, so that the client's stop is what ends it, never a
        // race between the client's close and its kill.
        char byte;
        while (::read(3, &byte, 1) > 0) {
        }
        for (;;)
            ::pause();
    }
    // Leaves out the program's own name, and has to come before serving, as a client may ask for
    // the arguments in its first call.
    g_arguments.assign(argv + 1, argv + argc);
    // Declared in main() so that it outlives the serving call below, which uses it by address.
    Factory factory;
    return CoServeLocalServer(argc, argv, &factory);
}
