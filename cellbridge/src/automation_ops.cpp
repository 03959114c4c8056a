#include "automation_ops.h"

#include "cellbridge.h"
#include "narrow_text.h"

#include <automation/dispatch_ids.h>
#include <oleauto/failure_text.h>
#include <oleauto/guid.h>
#include <oleauto/hresult.h>
#include <winapi/winapi.h>

#include <array>
#include <cstdio>
#include <vector>

namespace cellbridge {

namespace {

using enum ObjectKind;
namespace dispid = sheetserver::automation::dispid;
using enum ArgumentType;
constexpr WORD k_method = DISPATCH_METHOD;
constexpr WORD k_get = DISPATCH_PROPERTYGET;
constexpr WORD k_put = DISPATCH_PROPERTYPUT;

// The server's members, in the order of the Operation enumeration.
constexpr OperationEntry k_operations[] = {
    {Application, "Application.ActiveCell", dispid::ActiveCell, k_get, ResultType::Object, 0, {}},
    {Application, "Application.ActiveSheet", dispid::ActiveSheet, k_get, ResultType::Object, 0, {}},
    {Application, "Application.ActiveWindow", dispid::ActiveWindow, k_get, ResultType::Object, 0, {}},
    {Application, "Application.Workbooks", dispid::Workbooks, k_get, ResultType::Object, 0, {}},
    {Application, "Application.Visible", dispid::Visible, k_put, ResultType::None, 1, {Boolean}},
    {Workbooks, "Workbooks.Add", dispid::Add, k_method, ResultType::Object, 1, {Variant}},
    {Workbooks,
     "Workbooks.Open",
     dispid::Open,
     k_method,
     ResultType::Object,
     13,
     {NarrowText, Variant, Variant, Variant, Variant, Variant, Variant, Variant, Variant, Variant, Variant,
      Variant, Variant}},
    {Workbook, "Workbook.Worksheets", dispid::Worksheets, k_get, ResultType::Object, 0, {}},
    {Workbook, "Workbook.Close", dispid::Close, k_method, ResultType::None, 3, {Variant, Variant, Variant}},
    {Workbook, "Workbook.Save", dispid::Save, k_method, ResultType::None, 0, {}},
    {Workbook,
     "Workbook.SaveAs",
     dispid::SaveAs,
     k_method,
     ResultType::None,
     11,
     {Variant, Variant, Variant, Variant, Variant, Variant, Integer, Variant, Variant, Variant, Variant}},
    {Worksheets, "Worksheets.Item", dispid::Item, k_get, ResultType::Object, 1, {Variant}},
    {Worksheet, "Worksheet.Range", dispid::Range, k_get, ResultType::Object, 2, {Variant, Variant}},
    {Worksheet, "Worksheet.PageSetup", dispid::PageSetup, k_get, ResultType::Object, 0, {}},
    {Worksheet, "Worksheet.VPageBreaks", dispid::VPageBreaks, k_get, ResultType::Object, 0, {}},
    {Worksheet,
     "Worksheet.PrintOut",
     dispid::PrintOut,
     k_method,
     ResultType::None,
     8,
     {Variant, Variant, Variant, Variant, Variant, Variant, Variant, Variant}},
    {Range, "Range.Value", dispid::Value, k_get, ResultType::Variant, 0, {}},
    {Range, "Range.Value", dispid::Value, k_put, ResultType::None, 1, {Variant}},
    {Range,
     "Range.Address",
     dispid::Address,
     k_get,
     ResultType::Text,
     5,
     {Variant, Variant, Integer, Variant, Variant}},
    {Range, "Range.SpecialCells", dispid::SpecialCells, k_method, ResultType::Object, 2, {Integer, Variant}},
    {Range, "Range.Borders", dispid::Borders, k_get, ResultType::Object, 0, {}},
    {Range, "Range.Interior", dispid::Interior, k_get, ResultType::Object, 0, {}},
    {Range, "Range.ColumnWidth", dispid::ColumnWidth, k_put, ResultType::None, 1, {Variant}},
    {Range, "Range.RowHeight", dispid::RowHeight, k_put, ResultType::None, 1, {Variant}},
    {Range, "Range.HorizontalAlignment", dispid::HorizontalAlignment, k_put, ResultType::None, 1, {Variant}},
    {Range, "Range.VerticalAlignment", dispid::VerticalAlignment, k_put, ResultType::None, 1, {Variant}},
    {Range, "Range.WrapText", dispid::WrapText, k_put, ResultType::None, 1, {Variant}},
    {Range, "Range.Orientation", dispid::Orientation, k_put, ResultType::None, 1, {Variant}},
    {Range, "Range.AddIndent", dispid::AddIndent, k_put, ResultType::None, 1, {Variant}},
    {Range, "Range.ShrinkToFit", dispid::ShrinkToFit, k_put, ResultType::None, 1, {Variant}},
    {Range, "Range.MergeCells", dispid::MergeCells, k_put, ResultType::None, 1, {Variant}},
    {Borders, "Borders.Item", dispid::Item, k_get, ResultType::Object, 1, {Integer}},
    {Border, "Border.LineStyle", dispid::LineStyle, k_put, ResultType::None, 1, {Variant}},
    {Border, "Border.Weight", dispid::Weight, k_put, ResultType::None, 1, {Variant}},
    {Border, "Border.ColorIndex", dispid::ColorIndex, k_put, ResultType::None, 1, {Variant}},
    {Interior, "Interior.Color", dispid::Color, k_put, ResultType::None, 1, {Variant}},
    {Interior, "Interior.ColorIndex", dispid::ColorIndex, k_put, ResultType::None, 1, {Variant}},
    {PageSetup, "PageSetup.Orientation", dispid::Orientation, k_put, ResultType::None, 1, {Integer}},
    {Window, "Window.View", dispid::View, k_put, ResultType::None, 1, {Integer}},
    {VPageBreaks, "VPageBreaks.Count", dispid::Count, k_get, ResultType::Integer, 0, {}},
    {VPageBreaks, "VPageBreaks.Item", dispid::Item, k_get, ResultType::Object, 1, {Integer}},
    {VPageBreak, "VPageBreak.DragOff", dispid::DragOff, k_method, ResultType::None, 2, {Integer, Integer}},
};
static_assert(std::size(k_operations) == k_operation_count, "one table row per operation");

VARTYPE declared_vartype(ResultType type) {
    switch (type) {
    case ResultType::Object:
        return VT_DISPATCH;
    case ResultType::Integer:
        return VT_I4;
    case ResultType::Text:
        return VT_BSTR;
    default:
        return VT_VARIANT;
    }
}

// Frees the strings that a server's exception record holds.
struct ExceptionRecord {
    EXCEPINFO info{};
    ~ExceptionRecord() {
        SysFreeString(info.bstrSource);
        SysFreeString(info.bstrDescription);
        SysFreeString(info.bstrHelpFile);
    }
};

// The argument list in the order Invoke wants it (the last argument first); owns the wide strings
// it made for narrow texts, and nothing else.
class ArgumentList {
  public:
    ArgumentList(const OperationEntry& entry, Arguments arguments) {
        if (arguments.size() != entry.argumentCount)
            throw AutomationError(DISP_E_BADPARAMCOUNT, std::string("Cellbridge: ") + entry.name + " needs " +
                                                            std::to_string(entry.argumentCount) +
                                                            " arguments");
        m_values.resize(arguments.size());
        try {
            fill(entry, arguments);
        } catch (...) {
            free_strings();
            throw;
        }
    }
    ArgumentList(const ArgumentList&) = delete;
    ArgumentList& operator=(const ArgumentList&) = delete;
    ~ArgumentList() { free_strings(); }
    VARIANT* data() { return m_values.empty() ? nullptr : m_values.data(); }
    UINT size() const { return static_cast<UINT>(m_values.size()); }

  private:
    void fill(const OperationEntry& entry, Arguments arguments) {
        std::size_t position = 0;
        for (const Argument& argument : arguments) {
            if (argument.type() != entry.arguments[position])
                throw AutomationError(DISP_E_TYPEMISMATCH, std::string("Cellbridge: argument ") +
                                                               std::to_string(position + 1) + " of " +
                                                               entry.name + " has the wrong type");
            VARIANT& slot = m_values[arguments.size() - 1 - position];
            VariantInit(&slot);
            switch (argument.type()) {
            case ArgumentType::Variant:
                slot = *argument.variant_value(); // shallow: the caller keeps ownership
                break;
            case ArgumentType::Integer:
                slot.vt = VT_I4;
                slot.lVal = argument.integer_value();
                break;
            case ArgumentType::Boolean:
                slot.vt = VT_BOOL;
                slot.boolVal = argument.integer_value() ? VARIANT_TRUE : VARIANT_FALSE;
                break;
            case ArgumentType::NarrowText:
                m_ownedStrings.reserve(m_ownedStrings.size() + 1);
                slot.vt = VT_BSTR;
                slot.bstrVal = bstr_from_narrow(argument.text_value());
                m_ownedStrings.push_back(slot.bstrVal);
                break;
            }
            ++position;
        }
    }
    void free_strings() {
        for (BSTR text : m_ownedStrings)
            SysFreeString(text);
        m_ownedStrings.clear();
    }

    std::vector<VARIANT> m_values;
    std::vector<BSTR> m_ownedStrings;
};

std::string hex_status(HRESULT status) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(status));
    return text;
}

} // namespace

const OperationEntry& operation_entry(Operation operation) {
    return k_operations[static_cast<std::size_t>(operation)];
}

std::span<const OperationEntry> operation_table() {
    return k_operations;
}

std::string describe_status(HRESULT status) {
    std::string text = hex_status(status);
    char message[1024];
    DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                  static_cast<DWORD>(status), 0, message, sizeof message, nullptr);
    if (length > 0 && length < sizeof message) {
        std::string system(message, length);
        while (!system.empty() && (system.back() == '\n' || system.back() == '\r' || system.back() == ' '))
            system.pop_back();
        if (!system.empty())
            text += " (" + system + ")";
    }
    return text;
}

DispatchRef::DispatchRef(const DispatchRef& other) : m_object(other.m_object) {
    if (m_object)
        m_object->AddRef();
}

DispatchRef& DispatchRef::operator=(const DispatchRef& other) {
    if (this == &other)
        return *this;
    if (other.m_object)
        other.m_object->AddRef();
    IDispatch* previous = m_object;
    m_object = other.m_object;
    if (previous)
        previous->Release();
    return *this;
}

DispatchRef& DispatchRef::operator=(DispatchRef&& other) noexcept {
    if (this == &other)
        return *this;
    IDispatch* previous = m_object;
    m_object = other.m_object;
    other.m_object = nullptr;
    if (previous)
        previous->Release();
    return *this;
}

void DispatchRef::release() {
    if (IDispatch* object = m_object) {
        m_object = nullptr;
        object->Release();
    }
}

OwnedVariant DispatchRef::invoke(Operation operation, Arguments arguments, ResultType expected) const {
    const OperationEntry& entry = operation_entry(operation);
    if (entry.result != expected)
        throw AutomationError(DISP_E_TYPEMISMATCH,
                              std::string("Cellbridge: ") + entry.name + " has another result type");
    OwnedVariant result;
    if (!m_object)
        return result; // an empty holder sends nothing

    ArgumentList list(entry, arguments);
    DISPID namedPut = DISPID_PROPERTYPUT;
    DISPPARAMS parameters{};
    parameters.rgvarg = list.data();
    parameters.cArgs = list.size();
    if (entry.kind == DISPATCH_PROPERTYPUT) {
        parameters.rgdispidNamedArgs = &namedPut;
        parameters.cNamedArgs = 1;
    }
    ExceptionRecord exception;
    UINT argumentError = 0; // reported to nobody
    HRESULT status = m_object->Invoke(entry.dispid, IID_NULL, 0, entry.kind, &parameters,
                                      entry.result == ResultType::None ? nullptr : &result.get(),
                                      &exception.info, &argumentError);
    if (FAILED(status)) {
        VariantClear(&result.get());
        if (status == DISP_E_EXCEPTION) {
            EXCEPINFO& info = exception.info;
            if (info.pfnDeferredFillIn)
                info.pfnDeferredFillIn(&info);
            std::string source = narrow_from_bstr(info.bstrSource);
            std::string description = narrow_from_bstr(info.bstrDescription);
            std::string helpFile = narrow_from_bstr(info.bstrHelpFile);
            std::string message =
                !description.empty() ? description
                                     : std::string(entry.name) + " failed: the server reported exception " +
                                           hex_status(info.scode) + (source.empty() ? "" : " from " + source);
            throw AutomationError(status, info.wCode, info.scode, std::move(source), std::move(description),
                                  std::move(helpFile), info.dwHelpContext, std::move(message));
        }
        // A transport failure: the runtime tells how the server went (its exit status or signal,
        // a missed deadline).
        std::string cause = oleauto::last_failure_text();
        throw AutomationError(status, std::string(entry.name) + " failed: " + describe_status(status) +
                                          (cause.empty() ? "" : ": " + cause));
    }

    if (entry.result != ResultType::None && entry.result != ResultType::Variant) {
        VARTYPE wanted = declared_vartype(entry.result);
        if (result->vt != wanted) {
            HRESULT converted = VariantChangeType(&result.get(), &result.get(), 0, wanted);
            if (FAILED(converted)) {
                VariantClear(&result.get());
                throw AutomationError(
                    converted, std::string(entry.name) +
                                   ": the server's answer cannot be read: " + describe_status(converted));
            }
        }
    }
    return result;
}

void DispatchRef::call(Operation operation, Arguments arguments) const {
    invoke(operation, arguments, ResultType::None);
}

DispatchRef DispatchRef::get_object(Operation operation, Arguments arguments) const {
    OwnedVariant result = invoke(operation, arguments, ResultType::Object);
    if (result->vt != VT_DISPATCH)
        return {};
    IDispatch* object = result->pdispVal;
    result->vt = VT_EMPTY; // the holder takes the call's reference
    result->pdispVal = nullptr;
    return take(object);
}

std::int32_t DispatchRef::get_integer(Operation operation, Arguments arguments) const {
    OwnedVariant result = invoke(operation, arguments, ResultType::Integer);
    return result->vt == VT_I4 ? result->lVal : 0;
}

std::string DispatchRef::get_text(Operation operation, Arguments arguments) const {
    OwnedVariant result = invoke(operation, arguments, ResultType::Text);
    return result->vt == VT_BSTR ? narrow_from_bstr(result->bstrVal) : std::string();
}

OwnedVariant DispatchRef::get_variant(Operation operation, Arguments arguments) const {
    return invoke(operation, arguments, ResultType::Variant);
}

} // namespace cellbridge
