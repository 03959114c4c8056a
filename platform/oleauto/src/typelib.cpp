#include "oleauto/typelib.h"
#include "oleauto/activation.h"
#include "oleauto/ref_counted.h"

#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;
using namespace oleauto;

namespace {

constexpr const char* k_magic = "OLEAUTO-TYPELIB 1";
// A type library file is a few lines; anything much larger is not one.
constexpr std::uintmax_t k_max_file_size = 64 * 1024;

class TextTypeLib final : public RefCounted<ITypeLib, &IID_ITypeLib> {
  public:
    TextTypeLib(TLIBATTR attributes, std::string name) : m_attributes(attributes), m_name(std::move(name)) {}

    UINT GetTypeInfoCount() override { return 0; }
    HRESULT GetLibAttr(TLIBATTR** out) override {
        if (!out)
            return E_INVALIDARG;
        *out = &m_attributes;
        return S_OK;
    }
    void ReleaseTLibAttr(TLIBATTR*) override {}
    HRESULT GetName(BSTR* out) override {
        if (!out)
            return E_INVALIDARG;
        *out = bstr_from_utf8(m_name);
        return *out ? S_OK : E_OUTOFMEMORY;
    }
    const std::string& name() const { return m_name; }

  private:
    ~TextTypeLib() override = default;
    TLIBATTR m_attributes;
    std::string m_name;
};

} // namespace

extern "C" {

HRESULT LoadTypeLib(LPCOLESTR file, ITypeLib** pptlib) {
    if (!file || !pptlib)
        return E_INVALIDARG;
    *pptlib = nullptr;
    fs::path path = utf8_from_u16(file);
    std::error_code ec;
    if (!fs::is_regular_file(path, ec) || fs::file_size(path, ec) > k_max_file_size)
        return TYPE_E_CANTLOADLIBRARY;
    std::ifstream in(path);
    std::string line;
    if (!std::getline(in, line) || line.rfind(k_magic, 0) != 0)
        return TYPE_E_CANTLOADLIBRARY;
    TLIBATTR attributes{};
    bool has_libid = false;
    std::string name;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        auto eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        std::string key = line.substr(0, eq), value = line.substr(eq + 1);
        if (key == "LIBID") {
            if (auto guid = parse_guid(value)) {
                attributes.guid = *guid;
                has_libid = true;
            }
        } else if (key == "Name") {
            name = value;
        } else if (key == "Version") {
            unsigned major = 0, minor = 0;
            if (std::sscanf(value.c_str(), "%u.%u", &major, &minor) >= 1) {
                attributes.wMajorVerNum = static_cast<WORD>(major);
                attributes.wMinorVerNum = static_cast<WORD>(minor);
            }
        }
    }
    if (!has_libid)
        return TYPE_E_CANTLOADLIBRARY;
    *pptlib = new TextTypeLib(attributes, name);
    return S_OK;
}

HRESULT LoadTypeLibEx(LPCOLESTR file, int, ITypeLib** pptlib) {
    return LoadTypeLib(file, pptlib);
}

HRESULT RegisterTypeLib(ITypeLib* ptlib, LPCOLESTR fullPath, LPCOLESTR helpDir) {
    if (!ptlib || !fullPath)
        return E_INVALIDARG;
    TLIBATTR* attributes = nullptr;
    HRESULT hr = ptlib->GetLibAttr(&attributes);
    if (FAILED(hr))
        return hr;
    std::string libid = format_guid(attributes->guid);
    unsigned major = attributes->wMajorVerNum, minor = attributes->wMinorVerNum;
    ptlib->ReleaseTLibAttr(attributes);
    BSTR name = nullptr;
    ptlib->GetName(&name);
    std::string name_text = utf8_from_bstr(name);
    SysFreeString(name);

    fs::path folder = class_registry_folder();
    fs::path target = folder / (libid + ".typelib");
    fs::path temporary = folder / (libid + ".typelib.tmp");
    {
        std::ofstream out(temporary, std::ios::trunc);
        if (!out)
            return TYPE_E_REGISTRYACCESS;
        out << k_magic << "\nLIBID=" << libid << "\nName=" << name_text << "\nVersion=" << major << '.'
            << minor << "\nPath=" << utf8_from_u16(fullPath)
            << "\nHelpDir=" << (helpDir ? utf8_from_u16(helpDir) : "") << '\n';
        if (!out.flush())
            return TYPE_E_REGISTRYACCESS;
    }
    std::error_code ec;
    fs::rename(temporary, target, ec);
    if (ec) {
        fs::remove(temporary, ec);
        return TYPE_E_REGISTRYACCESS;
    }
    return S_OK;
}
}
