// The server members the library invokes, each fixed by its dispatch identifier, and DispatchRef,
// the holder through which every invocation is made.
#pragma once

#include "owned_variant.h"

#include <automation/object_kind.h>
#include <oleauto/interfaces.h>

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>

namespace cellbridge {

using ObjectKind = sheetserver::automation::ObjectKind;

enum class ResultType : std::uint8_t { None, Object, Integer, Text, Variant };
enum class ArgumentType : std::uint8_t { Variant, Integer, Boolean, NarrowText };

// The 42 operations, in the order of the table in automation_ops.cpp.
enum class Operation : std::uint8_t {
    ApplicationActiveCell,
    ApplicationActiveSheet,
    ApplicationActiveWindow,
    ApplicationWorkbooks,
    ApplicationVisible,
    WorkbooksAdd,
    WorkbooksOpen,
    WorkbookWorksheets,
    WorkbookClose,
    WorkbookSave,
    WorkbookSaveAs,
    WorksheetsItem,
    WorksheetRange,
    WorksheetPageSetup,
    WorksheetVPageBreaks,
    WorksheetPrintOut,
    RangeValueGet,
    RangeValuePut,
    RangeAddress,
    RangeSpecialCells,
    RangeBorders,
    RangeInterior,
    RangeColumnWidth,
    RangeRowHeight,
    RangeHorizontalAlignment,
    RangeVerticalAlignment,
    RangeWrapText,
    RangeOrientation,
    RangeAddIndent,
    RangeShrinkToFit,
    RangeMergeCells,
    BordersItem,
    BorderLineStyle,
    BorderWeight,
    BorderColorIndex,
    InteriorColor,
    InteriorColorIndex,
    PageSetupOrientation,
    WindowView,
    VPageBreaksCount,
    VPageBreaksItem,
    VPageBreakDragOff,
    Count,
};

constexpr std::size_t k_operation_count = static_cast<std::size_t>(Operation::Count);
constexpr std::size_t k_max_arguments = 13;

struct OperationEntry {
    ObjectKind object;
    const char* name; // "Range.Borders"
    DISPID dispid;
    WORD kind; // DISPATCH_METHOD, DISPATCH_PROPERTYGET or DISPATCH_PROPERTYPUT
    ResultType result;
    std::uint8_t argumentCount;
    ArgumentType arguments[k_max_arguments];
};

const OperationEntry& operation_entry(Operation operation);
std::span<const OperationEntry> operation_table();

// One argument of an invocation, as the caller gives it. A variant is borrowed: it is passed as a
// shallow copy and stays the caller's.
class Argument {
  public:
    static Argument variant(const VARIANT& value) {
        return Argument(ArgumentType::Variant, &value, 0, nullptr);
    }
    static Argument integer(std::int32_t value) {
        return Argument(ArgumentType::Integer, nullptr, value, nullptr);
    }
    static Argument boolean(std::int32_t value) {
        return Argument(ArgumentType::Boolean, nullptr, value, nullptr);
    }
    static Argument text(const char* value) { return Argument(ArgumentType::NarrowText, nullptr, 0, value); }

    ArgumentType type() const { return m_type; }
    const VARIANT* variant_value() const { return m_variant; }
    std::int32_t integer_value() const { return m_integer; }
    const char* text_value() const { return m_text; }

  private:
    Argument(ArgumentType type, const VARIANT* variant, std::int32_t integer, const char* text)
        : m_type(type), m_variant(variant), m_integer(integer), m_text(text) {}
    ArgumentType m_type;
    const VARIANT* m_variant;
    std::int32_t m_integer;
    const char* m_text;
};

using Arguments = std::initializer_list<Argument>;

// Holder of one reference to a server object, or empty.
class DispatchRef {
  public:
    DispatchRef() = default;
    // Takes a reference that a call returned, without adding one.
    static DispatchRef take(IDispatch* object) {
        DispatchRef ref;
        ref.m_object = object;
        return ref;
    }
    DispatchRef(const DispatchRef& other);
    DispatchRef(DispatchRef&& other) noexcept : m_object(other.m_object) { other.m_object = nullptr; }
    // Adds a reference to the source's object first, then releases the one held before.
    DispatchRef& operator=(const DispatchRef& other);
    DispatchRef& operator=(DispatchRef&& other) noexcept;
    ~DispatchRef() { release(); }

    void release();
    bool empty() const { return m_object == nullptr; }
    IDispatch* get() const { return m_object; }

    // Invocations by the operation's declared result. Through an empty holder nothing is sent and
    // the result is empty: an empty holder, 0, "", an empty variant. A failure throws
    // AutomationError; running out of memory while preparing throws std::bad_alloc.
    void call(Operation operation, Arguments arguments = {}) const;
    DispatchRef get_object(Operation operation, Arguments arguments = {}) const;
    std::int32_t get_integer(Operation operation, Arguments arguments = {}) const;
    std::string get_text(Operation operation, Arguments arguments = {}) const;
    OwnedVariant get_variant(Operation operation, Arguments arguments = {}) const;

    // Puts the one value of a property put.
    void put(Operation operation, Argument value) const { call(operation, {value}); }

  private:
    // The invocation itself; the result variant is empty for an operation without result.
    OwnedVariant invoke(Operation operation, Arguments arguments, ResultType expected) const;

    IDispatch* m_object = nullptr;
};

// The text of a status for a person: "0x80020009" and the system's text when it has one.
std::string describe_status(HRESULT status);

} // namespace cellbridge
