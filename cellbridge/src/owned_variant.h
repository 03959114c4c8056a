// A VARIANT with one owner: cleared when destroyed or replaced.
#pragma once

#include <oleauto/variant.h>

#include <utility>

namespace cellbridge {

class OwnedVariant {
  public:
    OwnedVariant() { VariantInit(&m_value); }
    // Takes over what `value` holds; `value` is left empty.
    static OwnedVariant adopt(VARIANT& value) {
        OwnedVariant owned;
        owned.m_value = value;
        VariantInit(&value);
        return owned;
    }
    OwnedVariant(const OwnedVariant&) = delete;
    OwnedVariant& operator=(const OwnedVariant&) = delete;
    OwnedVariant(OwnedVariant&& other) noexcept : m_value(other.m_value) { VariantInit(&other.m_value); }
    OwnedVariant& operator=(OwnedVariant&& other) noexcept {
        if (this != &other) {
            VariantClear(&m_value);
            m_value = other.m_value;
            VariantInit(&other.m_value);
        }
        return *this;
    }
    ~OwnedVariant() { VariantClear(&m_value); }

    VARIANT& get() { return m_value; }
    const VARIANT& get() const { return m_value; }
    VARIANT* operator->() { return &m_value; }
    const VARIANT* operator->() const { return &m_value; }
    // Hands the value to the caller, who then clears it.
    [[nodiscard]] VARIANT release() {
        VARIANT out = m_value;
        VariantInit(&m_value);
        return out;
    }

  private:
    VARIANT m_value;
};

} // namespace cellbridge
