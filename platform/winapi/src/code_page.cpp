// Conversion between the code pages and UTF-16, by iconv. The ANSI code page is the code set of the
// process's locale; the plain C locale counts as UTF-8.
#include "winapi/winapi.h"

#include <iconv.h>
#include <langinfo.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

std::string locale_code_set() {
    const char* set = nl_langinfo(CODESET);
    std::string name = set ? set : "";
    if (name.empty() || name == "ANSI_X3.4-1968" || name == "ASCII" || name == "US-ASCII")
        return "UTF-8";
    return name;
}

std::string upper(std::string s) {
    for (char& c : s)
        c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
    return s;
}

// iconv's name of a code page number; empty for an unknown one.
std::string code_set_name(UINT code_page) {
    switch (code_page) {
    case CP_ACP:
        return locale_code_set();
    case CP_UTF8:
        return "UTF-8";
    case 20866:
        return "KOI8-R";
    case 21866:
        return "KOI8-U";
    case 10000:
        return "MACINTOSH";
    case 10007:
        return "MAC-CYRILLIC";
    case 10029:
        return "MAC-CENTRALEUROPE";
    case 20127:
        return "ASCII";
    default:
        break;
    }
    if (code_page >= 28591 && code_page <= 28606)
        return "ISO-8859-" + std::to_string(code_page - 28590);
    if ((code_page >= 1250 && code_page <= 1258) || code_page == 437 || code_page == 850 || code_page == 852 ||
        code_page == 855 || code_page == 866 || code_page == 874 || code_page == 932 || code_page == 936 ||
        code_page == 949 || code_page == 950)
        return "CP" + std::to_string(code_page);
    return "";
}

UINT code_page_number(const std::string& set) {
    std::string s = upper(set);
    if (s == "UTF-8" || s == "UTF8")
        return CP_UTF8;
    if (s.rfind("CP", 0) == 0)
        return static_cast<UINT>(std::strtoul(s.c_str() + 2, nullptr, 10));
    if (s == "KOI8-R")
        return 20866;
    if (s == "KOI8-U")
        return 21866;
    if (s.rfind("ISO-8859-", 0) == 0)
        return 28590 + static_cast<UINT>(std::strtoul(s.c_str() + 9, nullptr, 10));
    if (s == "EUC-JP")
        return 20932;
    return CP_UTF8;
}

// One descriptor per direction and code set, kept for the thread's life.
iconv_t converter(const std::string& to, const std::string& from) {
    // Closed when the thread ends, so that no descriptor outlives it.
    struct Cache : std::map<std::pair<std::string, std::string>, iconv_t> {
        ~Cache() {
            for (auto& entry : *this)
                iconv_close(entry.second);
        }
    };
    thread_local Cache cache;
    auto key = std::make_pair(to, from);
    if (auto it = cache.find(key); it != cache.end()) {
        iconv(it->second, nullptr, nullptr, nullptr, nullptr); // reset the shift state
        return it->second;
    }
    iconv_t cd = iconv_open(to.c_str(), from.c_str());
    if (cd != reinterpret_cast<iconv_t>(-1))
        cache.emplace(key, cd);
    return cd;
}

constexpr char16_t replacement = 0xFFFD;

// Decodes bytes of `from` into UTF-16. Invalid bytes become U+FFFD, or fail when strict.
bool decode(const std::string& from, const char* bytes, size_t length, bool strict, std::u16string& out) {
    iconv_t cd = converter("UTF-16LE", from);
    if (cd == reinterpret_cast<iconv_t>(-1))
        return false;
    out.clear();
    std::vector<char> buffer(length * 4 + 16);
    char* in = const_cast<char*>(bytes);
    size_t in_left = length;
    while (true) {
        char* out_ptr = buffer.data();
        size_t out_left = buffer.size();
        size_t r = iconv(cd, &in, &in_left, &out_ptr, &out_left);
        size_t produced = buffer.size() - out_left;
        for (size_t i = 0; i + 1 < produced; i += 2)
            out.push_back(static_cast<char16_t>(static_cast<unsigned char>(buffer[i]) |
                                                static_cast<unsigned char>(buffer[i + 1]) << 8));
        if (r != static_cast<size_t>(-1))
            break;
        if (errno == E2BIG)
            continue;
        if (strict)
            return false;
        // EILSEQ or EINVAL (a cut sequence at the end): skip one byte.
        out.push_back(replacement);
        ++in;
        --in_left;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        if (in_left == 0)
            break;
    }
    return true;
}

bool encode(const std::string& to, const char16_t* wide, size_t length, bool strict, const char* default_char,
            std::string& out, bool& used_default) {
    iconv_t cd = converter(to, "UTF-16LE");
    if (cd == reinterpret_cast<iconv_t>(-1))
        return false;
    bool to_utf8 = upper(to) == "UTF-8";
    out.clear();
    std::vector<char> source(length * 2);
    for (size_t i = 0; i < length; ++i) {
        source[2 * i] = static_cast<char>(wide[i] & 0xFF);
        source[2 * i + 1] = static_cast<char>(wide[i] >> 8);
    }
    std::vector<char> buffer(length * 4 + 16);
    char* in = source.data();
    size_t in_left = source.size();
    while (true) {
        char* out_ptr = buffer.data();
        size_t out_left = buffer.size();
        size_t r = iconv(cd, &in, &in_left, &out_ptr, &out_left);
        out.append(buffer.data(), buffer.size() - out_left);
        if (r != static_cast<size_t>(-1))
            break;
        if (errno == E2BIG)
            continue;
        if (strict)
            return false;
        // An unpaired surrogate or a character the code page lacks: one unit becomes the default.
        out += to_utf8 ? "\xEF\xBF\xBD" : (default_char ? default_char : "?");
        used_default = true;
        in += 2;
        in_left -= 2;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        if (in_left < 2)
            break;
    }
    return true;
}

} // namespace

namespace {

// Hands a converted text to the caller: its size when `capacity` is 0 (the size query), else the
// text copied into `destination`, with the platform's last errors when it does not fit.
template<typename Text, typename Char>
int deliver(const Text& text, Char* destination, int capacity) {
    if (text.size() > 0x7FFFFFFF) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (capacity == 0)
        return static_cast<int>(text.size());
    if (text.size() > static_cast<size_t>(capacity)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::memcpy(destination, text.data(), text.size() * sizeof(Char));
    return static_cast<int>(text.size());
}

} // namespace

extern "C" UINT GetACP() { return code_page_number(locale_code_set()); }

extern "C" int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR multiByte, int multiByteLength, LPWSTR wide,
                                   int wideLength) {
    if (!multiByte || multiByteLength == 0 || multiByteLength < -1 || wideLength < 0 || (wideLength > 0 && !wide)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::string set = code_set_name(codePage);
    if (set.empty()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    size_t length = multiByteLength == -1 ? std::strlen(multiByte) + 1 : static_cast<size_t>(multiByteLength);
    std::u16string out;
    if (!decode(set, multiByte, length, (flags & MB_ERR_INVALID_CHARS) != 0, out)) {
        SetLastError(ERROR_NO_UNICODE_TRANSLATION);
        return 0;
    }
    return deliver(out, wide, wideLength);
}

extern "C" int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR wide, int wideLength, LPSTR multiByte,
                                   int multiByteLength, LPCSTR defaultChar, BOOL* usedDefaultChar) {
    if (!wide || wideLength == 0 || wideLength < -1 || multiByteLength < 0 || (multiByteLength > 0 && !multiByte)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::string set = code_set_name(codePage);
    if (set.empty()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    size_t length = wideLength == -1 ? std::char_traits<char16_t>::length(wide) + 1 : static_cast<size_t>(wideLength);
    std::string out;
    bool used_default = false;
    if (!encode(set, wide, length, (flags & WC_ERR_INVALID_CHARS) != 0, defaultChar, out, used_default)) {
        SetLastError(ERROR_NO_UNICODE_TRANSLATION);
        return 0;
    }
    if (usedDefaultChar)
        *usedDefaultChar = used_default;
    return deliver(out, multiByte, multiByteLength);
}

namespace winapi {

std::u16string ansi_to_u16(std::string_view ansi) {
    std::u16string out;
    if (!ansi.empty())
        decode(code_set_name(CP_ACP), ansi.data(), ansi.size(), false, out);
    return out;
}

std::string u16_to_ansi(std::u16string_view wide) {
    std::string out;
    bool used_default = false;
    if (!wide.empty())
        encode(code_set_name(CP_ACP), wide.data(), wide.size(), false, "?", out, used_default);
    return out;
}

} // namespace winapi
