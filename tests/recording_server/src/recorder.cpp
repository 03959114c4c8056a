#include "recording_server/recorder.h"

#include <automation/dispatch_ids.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <tuple>

namespace recording {

namespace dispid = sheetserver::automation::dispid;

const CLSID k_recorder_class_id = {
    0x5EC0BD3A, 0x7C41, 0x4F0E, {0x9A, 0x51, 0x2D, 0x6B, 0x88, 0x13, 0xC4, 0x07}};

void write_registry(const std::string& folder, const std::string& libraryPath) {
    std::filesystem::create_directories(folder);
    std::ofstream file(std::filesystem::path(folder) / "recording-server.class");
    file << "# written by a test\nProgID=Excel.Application\nCLSID="
         << oleauto::format_guid(k_recorder_class_id) << "\nInprocServer=" << libraryPath << "\n";
}

namespace {

std::shared_ptr<VARIANT> copy_variant(const VARIANT& value) {
    auto copy = std::shared_ptr<VARIANT>(new VARIANT, [](VARIANT* v) {
        VariantClear(v);
        delete v;
    });
    VariantInit(copy.get());
    if (FAILED(VariantCopy(copy.get(), &value)))
        *copy = VARIANT{}; // unknown types are recorded as EMPTY
    return copy;
}

std::string hex(std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%08X", value);
    return text;
}

std::string vartype_name(VARTYPE type) {
    static const std::map<VARTYPE, const char*> k_names = {{VT_EMPTY, "EMPTY"},     {VT_NULL, "NULL"},
                                                           {VT_I2, "I2"},           {VT_I4, "I4"},
                                                           {VT_R4, "R4"},           {VT_R8, "R8"},
                                                           {VT_CY, "CY"},           {VT_DATE, "DATE"},
                                                           {VT_BSTR, "BSTR"},       {VT_DISPATCH, "DISPATCH"},
                                                           {VT_ERROR, "ERROR"},     {VT_BOOL, "BOOL"},
                                                           {VT_VARIANT, "VARIANT"}, {VT_UNKNOWN, "UNKNOWN"}};
    auto it = k_names.find(type);
    return it != k_names.end() ? it->second : "VT" + std::to_string(type);
}

// The exception that the deferred fill-in routine writes into the client's record.
Exception g_pendingException;

void fill_exception(EXCEPINFO* info, const Exception& exception) {
    info->wCode = exception.code;
    info->scode = exception.scode;
    info->bstrSource = oleauto::bstr_from_utf8(exception.source);
    info->bstrDescription = oleauto::bstr_from_utf8(exception.description);
    info->bstrHelpFile = oleauto::bstr_from_utf8(exception.helpFile);
    info->dwHelpContext = exception.helpContext;
}

HRESULT deferred_fill_in(EXCEPINFO* info) {
    fill_exception(info, g_pendingException);
    info->pfnDeferredFillIn = nullptr;
    return S_OK;
}

} // namespace

std::string describe(const VARIANT& value) {
    if (value.vt & VT_ARRAY) {
        std::string text = "ARRAY(" + vartype_name(value.vt & VT_TYPEMASK) + ")";
        SAFEARRAY* array = value.parray;
        if (!array)
            return text + "null";
        text += "[";
        for (UINT d = 1; d <= SafeArrayGetDim(array); ++d) {
            LONG low = 0, high = 0;
            SafeArrayGetLBound(array, d, &low);
            SafeArrayGetUBound(array, d, &high);
            text += (d > 1 ? "," : "") + std::to_string(low) + ".." + std::to_string(high);
        }
        return text + "]";
    }
    switch (value.vt) {
    case VT_EMPTY:
        return "EMPTY";
    case VT_NULL:
        return "NULL";
    case VT_I2:
        return "I2:" + std::to_string(value.iVal);
    case VT_I4:
        return "I4:" + std::to_string(value.lVal);
    case VT_R8: {
        char text[64];
        std::snprintf(text, sizeof text, "R8:%g", value.dblVal);
        return text;
    }
    case VT_BOOL:
        return "BOOL:" + std::to_string(value.boolVal);
    case VT_ERROR:
        return "ERROR:" + hex(static_cast<std::uint32_t>(value.scode));
    case VT_BSTR:
        return value.bstrVal ? "BSTR:\"" + oleauto::utf8_from_bstr(value.bstrVal) + "\"" : "BSTR:null";
    default:
        return vartype_name(value.vt);
    }
}

std::string Call::text() const {
    std::string out = objectKind + "#" + std::to_string(objectId) + " ";
    out += flags == DISPATCH_METHOD        ? "method"
           : flags == DISPATCH_PROPERTYGET ? "get"
           : flags == DISPATCH_PROPERTYPUT ? "put"
                                           : "flags" + std::to_string(flags);
    const char* member = dispid::name_of(dispid);
    out += " " + (member ? std::string(member) : std::to_string(dispid)) + "(";
    for (std::size_t i = 0; i < arguments.size(); ++i)
        out += (i ? ", " : "") + describe(*arguments[i]);
    out += ")";
    if (!named.empty()) {
        out += " named(";
        for (std::size_t i = 0; i < named.size(); ++i)
            out += (i ? "," : "") + std::to_string(named[i]);
        out += ")";
    }
    return out;
}

Answer Answer::object(std::string kind) {
    Answer a;
    a.objectKind = std::move(kind);
    return a;
}
Answer Answer::null_object() {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_DISPATCH;
    v.pdispVal = nullptr;
    return variant(v);
}
Answer Answer::integer(LONG value) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_I4;
    v.lVal = value;
    return variant(v);
}
Answer Answer::short_integer(SHORT value) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_I2;
    v.iVal = value;
    return variant(v);
}
Answer Answer::text(const std::string& utf8) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BSTR;
    v.bstrVal = oleauto::bstr_from_utf8(utf8);
    Answer a = variant(v);
    VariantClear(&v);
    return a;
}
Answer Answer::variant(const VARIANT& value) {
    Answer a;
    a.value = copy_variant(value);
    return a;
}
Answer Answer::empty() {
    return Answer{};
}
Answer Answer::failure(HRESULT status) {
    Answer a;
    a.status = status;
    return a;
}
Answer Answer::raise(Exception exception) {
    Answer a;
    a.status = DISP_E_EXCEPTION;
    a.exception = std::move(exception);
    return a;
}

struct Recorder::Object final : IDispatch, IRunnableObject {
    Recorder& recorder;
    int id;
    std::string kind;
    long references = 1;

    Object(Recorder& owner, int number, std::string objectKind)
        : recorder(owner), id(number), kind(std::move(objectKind)) {}

    std::string name() const { return kind + "#" + std::to_string(id); }

    HRESULT QueryInterface(REFIID iid, void** out) override {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        if (iid == IID_IUnknown ||
            (iid == IID_IDispatch && !(kind == "Application" && recorder.m_refuseDispatch)))
            *out = static_cast<IDispatch*>(this);
        else if (iid == IID_IRunnableObject && kind == "Application")
            *out = static_cast<IRunnableObject*>(this);
        else
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return static_cast<ULONG>(++references); }
    ULONG Release() override {
        if (references <= 0) {
            recorder.on_fault("over-release of " + name());
            return 0;
        }
        if (--references == 0)
            recorder.on_freed(*this);
        return static_cast<ULONG>(references);
    }
    HRESULT GetTypeInfoCount(UINT* count) override {
        if (count)
            *count = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {
        recorder.on_fault("GetIDsOfNames on " + name());
        return DISP_E_UNKNOWNNAME;
    }
    HRESULT Invoke(DISPID dispid, REFIID iid, LCID lcid, WORD flags, DISPPARAMS* parameters, VARIANT* result,
                   EXCEPINFO* exception, UINT*) override {
        if (!(iid == IID_NULL))
            recorder.on_fault("Invoke with an interface identifier on " + name());
        if (lcid != 0)
            recorder.on_fault("Invoke with locale " + std::to_string(lcid) + " on " + name());
        return recorder.invoke(*this, dispid, flags, parameters, result, exception);
    }
    HRESULT Run(void*) override {
        ++recorder.m_runs;
        return recorder.m_runFailure;
    }
    BOOL IsRunning() override { return 1; }
};

Recorder& Recorder::instance() {
    // Never destroyed: the library under test releases its references during unload, after the
    // destructors of this library may have run.
    static Recorder* recorder = new Recorder;
    return *recorder;
}

void Recorder::reset() {
    m_sceneStart = m_objects.size();
    m_rules.clear();
    m_calls.clear();
    m_freed.clear();
    m_faults.clear();
    m_creationFailures.clear();
    m_refuseDispatch = false;
    m_runFailure = S_OK;
    m_creations = 0;
    m_runs = 0;
}

void Recorder::clear_log() {
    m_calls.clear();
    m_freed.clear();
}

void Recorder::answer(const std::string& kind, DISPID dispid, WORD flags, Answer answer, int times) {
    m_rules.push_back({kind, dispid, flags, std::move(answer), times});
}

void Recorder::fail_next_creation(HRESULT status) {
    m_creationFailures.push_back(status);
}
void Recorder::refuse_dispatch(bool refuse) {
    m_refuseDispatch = refuse;
}
void Recorder::fail_run(HRESULT status) {
    m_runFailure = status;
}

std::vector<std::string> Recorder::call_texts() const {
    return call_texts_since(0);
}

std::vector<std::string> Recorder::call_texts_since(std::size_t mark) const {
    std::vector<std::string> texts;
    for (std::size_t i = mark; i < m_calls.size(); ++i)
        texts.push_back(m_calls[i].text());
    return texts;
}

std::vector<std::string> Recorder::live_objects() const {
    std::vector<std::string> live;
    for (std::size_t i = m_sceneStart; i < m_objects.size(); ++i)
        if (m_objects[i]->references > 0)
            live.push_back(m_objects[i]->name());
    return live;
}

void Recorder::on_freed(Object& object) {
    m_freed.push_back(object.name());
}

IDispatch* Recorder::new_object(const std::string& kind) {
    m_objects.push_back(std::make_unique<Object>(*this, static_cast<int>(m_objects.size()) + 1, kind));
    return m_objects.back().get();
}

HRESULT Recorder::create_application(void** result, REFIID iid) {
    ++m_creations;
    *result = nullptr;
    if (!m_creationFailures.empty()) {
        HRESULT status = m_creationFailures.front();
        m_creationFailures.erase(m_creationFailures.begin());
        return status;
    }
    IDispatch* application = new_object("Application");
    HRESULT status = application->QueryInterface(iid, result);
    application->Release();
    return status;
}

Answer Recorder::answer_for(const Object& object, DISPID dispid, WORD flags) {
    for (auto rule = m_rules.rbegin(); rule != m_rules.rend(); ++rule) {
        if (rule->kind != object.kind || rule->dispid != dispid || rule->flags != flags ||
            rule->remaining == 0)
            continue;
        if (rule->remaining > 0)
            --rule->remaining;
        return rule->answer;
    }
    // The model: which member gives which kind of object, and the plain answers of the rest.
    static const std::map<std::tuple<std::string, DISPID, WORD>, std::string> k_children = {
        {{"Application", dispid::ActiveCell, DISPATCH_PROPERTYGET}, "Range"},
        {{"Application", dispid::ActiveSheet, DISPATCH_PROPERTYGET}, "Worksheet"},
        {{"Application", dispid::ActiveWindow, DISPATCH_PROPERTYGET}, "Window"},
        {{"Application", dispid::Workbooks, DISPATCH_PROPERTYGET}, "Workbooks"},
        {{"Workbooks", dispid::Add, DISPATCH_METHOD}, "Workbook"},
        {{"Workbooks", dispid::Open, DISPATCH_METHOD}, "Workbook"},
        {{"Workbook", dispid::Worksheets, DISPATCH_PROPERTYGET}, "Worksheets"},
        {{"Worksheets", dispid::Item, DISPATCH_PROPERTYGET}, "Worksheet"},
        {{"Worksheet", dispid::Range, DISPATCH_PROPERTYGET}, "Range"},
        {{"Worksheet", dispid::PageSetup, DISPATCH_PROPERTYGET}, "PageSetup"},
        {{"Worksheet", dispid::VPageBreaks, DISPATCH_PROPERTYGET}, "VPageBreaks"},
        {{"Range", dispid::SpecialCells, DISPATCH_METHOD}, "Range"},
        {{"Range", dispid::Borders, DISPATCH_PROPERTYGET}, "Borders"},
        {{"Range", dispid::Interior, DISPATCH_PROPERTYGET}, "Interior"},
        {{"Borders", dispid::Item, DISPATCH_PROPERTYGET}, "Border"},
        {{"VPageBreaks", dispid::Item, DISPATCH_PROPERTYGET}, "VPageBreak"},
    };
    if (auto it = k_children.find({object.kind, dispid, flags}); it != k_children.end())
        return Answer::object(it->second);
    if (object.kind == "Range" && dispid == dispid::Address && flags == DISPATCH_PROPERTYGET)
        return Answer::text("A1");
    if (object.kind == "VPageBreaks" && dispid == dispid::Count && flags == DISPATCH_PROPERTYGET)
        return Answer::integer(0);
    return Answer::empty();
}

HRESULT Recorder::invoke(Object& object, DISPID dispid, WORD flags, DISPPARAMS* parameters, VARIANT* result,
                         EXCEPINFO* exception) {
    Call call;
    call.objectId = object.id;
    call.objectKind = object.kind;
    call.dispid = dispid;
    call.flags = flags;
    call.wantedResult = result != nullptr;
    if (parameters) {
        if (parameters->cArgs && !parameters->rgvarg)
            on_fault("arguments without an array in " + object.name());
        else
            for (UINT i = parameters->cArgs; i > 0; --i)
                call.arguments.push_back(copy_variant(parameters->rgvarg[i - 1]));
        for (UINT i = 0; i < parameters->cNamedArgs && parameters->rgdispidNamedArgs; ++i)
            call.named.push_back(parameters->rgdispidNamedArgs[i]);
    }
    m_calls.push_back(std::move(call));

    Answer answer = answer_for(object, dispid, flags);
    if (answer.status == DISP_E_EXCEPTION && answer.exception) {
        if (!exception)
            return DISP_E_EXCEPTION;
        std::memset(exception, 0, sizeof *exception);
        if (answer.exception->deferred) {
            g_pendingException = *answer.exception;
            exception->pfnDeferredFillIn = &deferred_fill_in;
        } else {
            fill_exception(exception, *answer.exception);
        }
        return DISP_E_EXCEPTION;
    }
    if (FAILED(answer.status))
        return answer.status;
    if (result) {
        VariantInit(result);
        if (answer.objectKind) {
            result->vt = VT_DISPATCH;
            result->pdispVal = new_object(*answer.objectKind);
        } else if (answer.value) {
            VariantCopy(result, answer.value.get());
        }
    }
    return S_OK;
}

namespace {

struct Factory final : IClassFactory {
    HRESULT QueryInterface(REFIID iid, void** out) override {
        if (!out)
            return E_POINTER;
        if (iid == IID_IUnknown || iid == IID_IClassFactory) {
            *out = static_cast<IClassFactory*>(this);
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** out) override {
        if (!out)
            return E_POINTER;
        if (outer)
            return CLASS_E_NOAGGREGATION;
        return Recorder::instance().create_application(out, iid);
    }
    HRESULT LockServer(BOOL) override { return S_OK; }
};

Factory g_factory;

} // namespace

} // namespace recording

extern "C" __attribute__((visibility("default"))) HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid,
                                                                            void** out) {
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (!(clsid == recording::k_recorder_class_id))
        return CLASS_E_CLASSNOTAVAILABLE;
    return recording::g_factory.QueryInterface(iid, out);
}
