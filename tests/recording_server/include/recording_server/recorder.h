// A recording automation server for tests: an in-process server registered as "Excel.Application"
// whose objects record every invocation made on them and answer from a script.
//
// Objects are made per answer: every property get or method that returns an object gives a new
// object of the kind the model table (or the script) names, numbered in order of creation from 1
// ("Application#1", "Workbooks#2", ...). The recorder owns the objects; a reference count below zero
// is recorded as a fault instead of freeing anything, so that a test sees over-releases.
//
// A test links this library, which is the same instance the runtime loads through the registry.
#pragma once

#include <oleauto/oleauto.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace recording {

// The class identifier under which the server is registered.
extern const CLSID k_recorder_class_id;

// Writes a class registry folder registering the server at `libraryPath` as "Excel.Application".
void write_registry(const std::string& folder, const std::string& libraryPath);

struct Exception {
    WORD code = 0;
    SCODE scode = 0;
    std::string source;
    std::string description;
    std::string helpFile;
    DWORD helpContext = 0;
    bool deferred = false; // fill the record only when the client calls the fill-in routine
};

// How the server answers one invocation.
struct Answer {
    HRESULT status = S_OK;
    std::optional<std::string> objectKind; // a new object of this kind
    std::shared_ptr<VARIANT> value;        // or this value (deep-copied into the result)
    std::optional<Exception> exception;    // with DISP_E_EXCEPTION

    static Answer object(std::string kind);
    static Answer null_object(); // VT_DISPATCH holding null
    static Answer integer(LONG value);
    static Answer short_integer(SHORT value);
    static Answer text(const std::string& utf8);
    static Answer variant(const VARIANT& value);
    static Answer empty();
    static Answer failure(HRESULT status);
    static Answer raise(Exception exception);
};

struct Call {
    int objectId = 0;
    std::string objectKind;
    DISPID dispid = 0;
    WORD flags = 0;
    // In declared order: the first argument first (rgvarg read from its end).
    std::vector<std::shared_ptr<VARIANT>> arguments;
    std::vector<DISPID> named;
    bool wantedResult = false;

    // "Workbooks#2 method Open(BSTR:"a.xls", ERROR:80020004, I2:0)" with " named(-3)" when named:
    // the member by its name in automation/dispatch_ids.h, by its number when it has none there.
    std::string text() const;
};

// A variant as text: EMPTY, NULL, I2:5, I4:-7, R8:1.5, BOOL:-1, ERROR:80020004, BSTR:"x", BSTR:null,
// DISPATCH:Range#5, ARRAY(BSTR)[0..4999,0..25].
std::string describe(const VARIANT& value);

class Recorder {
  public:
    static Recorder& instance();

    // Starts a new scene: clears the log, the script and the creation failures, and forgets the
    // objects of earlier scenes for live_objects() (they stay valid while referenced).
    void reset();
    // Clears the log of calls and freed objects only; the scene and its script stay.
    void clear_log();

    // Answers invocations of `dispid` with `flags` on objects of `kind` the next `times` times
    // (-1: always). The latest matching rule wins.
    void answer(const std::string& kind, DISPID dispid, WORD flags, Answer answer, int times = -1);

    // Class-factory and start-up faults for the next creations.
    void fail_next_creation(HRESULT status);
    void refuse_dispatch(bool refuse);
    void fail_run(HRESULT status);

    const std::vector<Call>& calls() const { return m_calls; }
    std::vector<std::string> call_texts() const;
    // Calls since the mark, as texts.
    std::size_t mark() const { return m_calls.size(); }
    std::vector<std::string> call_texts_since(std::size_t mark) const;

    int creations() const { return m_creations; } // CreateInstance calls, failed ones too
    int runs() const { return m_runs; }
    // Objects of this scene with references, as "Kind#id".
    std::vector<std::string> live_objects() const;
    // Objects whose last reference went, in that order.
    std::vector<std::string> freed_objects() const { return m_freed; }
    std::vector<std::string> faults() const { return m_faults; }

    // Used by the server's objects.
    struct Object;
    HRESULT create_application(void** result, REFIID iid);
    HRESULT invoke(Object& object, DISPID dispid, WORD flags, DISPPARAMS* parameters, VARIANT* result,
                   EXCEPINFO* exception);
    void on_freed(Object& object);
    void on_fault(const std::string& text) { m_faults.push_back(text); }
    IDispatch* new_object(const std::string& kind);

  private:
    Recorder() = default;
    struct Rule {
        std::string kind;
        DISPID dispid;
        WORD flags;
        Answer answer;
        int remaining;
    };
    Answer answer_for(const Object& object, DISPID dispid, WORD flags);

    std::vector<std::unique_ptr<Object>> m_objects;
    std::size_t m_sceneStart = 0;
    std::vector<Rule> m_rules;
    std::vector<Call> m_calls;
    std::vector<std::string> m_freed;
    std::vector<std::string> m_faults;
    std::vector<HRESULT> m_creationFailures;
    bool m_refuseDispatch = false;
    HRESULT m_runFailure = S_OK;
    int m_creations = 0;
    int m_runs = 0;
};

} // namespace recording
