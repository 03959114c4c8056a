// Colours, text conversion, scaling and number conversion shared by the controls.
#include "vcl/system.h"

#include "winapi/winapi.h"

#include <QApplication>
#include <QColor>
#include <QPalette>
#include <QScreen>
#include <QString>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace vcl {

// Converts between the form library's values and Qt's or plain text: colours, strings, lengths,
// integers and times. The functions stand alone and keep no state between calls; colours and
// lengths depend on the application's palette and screen at the moment of the call. Here a top
// byte of 0x80 marks a system colour, whose low byte selects a palette role, with Window for
// numbers not listed. Other values hold red in the lowest byte, so 0x0000FF is red and 0xFF0000
// blue.
QColor to_qcolor(TColor color) {
    auto value = static_cast<std::uint32_t>(color);
    if ((value & 0xFF000000u) == 0x80000000u) {
        QPalette palette = QApplication::palette();
        switch (value & 0xFFu) {
        case 5:
            return palette.color(QPalette::Base);
        case 8:
            return palette.color(QPalette::Text);
        case 13:
            return palette.color(QPalette::Highlight);
        case 15:
            return palette.color(QPalette::Button);
        case 18:
            return palette.color(QPalette::ButtonText);
        default:
            return palette.color(QPalette::Window);
        }
    }
    return QColor(value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF);
}

QString to_qstring(const std::string& ansi) {
    // The bytes are in the ANSI code page, not UTF-8, so they go through UTF-16, which is also
    // what QString holds.
    std::u16string wide = winapi::ansi_to_u16(ansi);
    return QString::fromUtf16(wide.data(), static_cast<qsizetype>(wide.size()));
}

std::string from_qstring(const QString& text) {
    // utf16() points to unsigned 16-bit units, hence the cast. The view borrows the buffer of text
    // and is used only within this call.
    return winapi::u16_to_ansi(std::u16string_view(reinterpret_cast<const char16_t*>(text.utf16()),
                                                   static_cast<size_t>(text.size())));
}

// Without an application or a screen the factor is 1. The vertical dpi serves widths as well, so
// shapes keep their proportions. Halves round away from zero: at 144 dpi 13 becomes 20 and -13
// becomes -20.
int scaled(int pixels96) {
    double dpi = 96.0;
    if (QGuiApplication::instance() != nullptr)
        if (QScreen* screen = QGuiApplication::primaryScreen())
            dpi = screen->logicalDotsPerInchY();
    if (dpi <= 0)
        dpi = 96.0;
    return static_cast<int>(std::lround(pixels96 * dpi / 96.0));
}

// Takes leading blanks, one sign, then decimal digits or hexadecimal ones after $ or 0x, so "-$10"
// is -16. Anything else throws, trailing blanks included.
std::int32_t StrToInt(const std::string& text) {
    auto fail = [&text]() -> std::int32_t {
        throw EConvertError("'" + text + "' is not a valid integer value");
    };
    size_t at = 0;
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t'))
        ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == '-' || text[at] == '+'))
        negative = text[at++] == '-';
    int base = 10;
    if (at < text.size() && text[at] == '$') {
        base = 16;
        ++at;
    } else if (at + 1 < text.size() && text[at] == '0' && (text[at + 1] == 'x' || text[at + 1] == 'X')) {
        base = 16;
        at += 2;
    }
    // Catches the empty text and a bare sign or prefix such as "-" or "0x".
    if (at == text.size())
        return fail();
    std::int64_t value = 0;
    for (; at < text.size(); ++at) {
        char c = text[at];
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            return fail();
        value = value * base + digit;
        // Tested at each digit, so long input cannot overflow the 64 bits. The bound is one above
        // the largest int32 because the sign comes later and "-2147483648" must pass.
        if (value > std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1)
            return fail();
    }
    if (negative)
        value = -value;
    // Refuses 2147483648 without a minus; "$FFFFFFFF" already failed in the loop and does not
    // become -1.
    if (value > std::numeric_limits<std::int32_t>::max() || value < std::numeric_limits<std::int32_t>::min())
        return fail();
    return static_cast<std::int32_t>(value);
}

std::string IntToStr(std::int64_t value) {
    return std::to_string(value);
}

// Writes only the time of day: h, n and s in either case stand for hours, minutes and seconds, and
// other characters outside quotes are copied, m among them. A value of 0.75 with "hh:nn" gives
// "18:00".
std::string FormatDateTime(const std::string& format, TDateTime value) {
    // The time of day to the millisecond, as the form library rounds it.
    double fraction = std::fabs(value - std::trunc(value));
    // The remainder turns a fraction that rounds up to a full day into midnight instead of hour
    // 24.
    auto milliseconds = static_cast<long long>(std::llround(fraction * 86400000.0)) % 86400000;
    long long fields[] = {milliseconds / 3600000, milliseconds / 60000 % 60, milliseconds / 1000 % 60};
    std::string text;
    for (size_t at = 0; at < format.size();) {
        char c = format[at];
        char lower = static_cast<char>(c | 0x20);
        if (c == '"' || c == '\'') {
            // Only the same kind of quote closes the text; without one it runs to the end of the
            // format.
            size_t end = format.find(c, at + 1);
            if (end == std::string::npos)
                end = format.size();
            text += format.substr(at + 1, end - at - 1);
            at = end + 1;
            continue;
        }
        int field = lower == 'h' ? 0 : lower == 'n' ? 1 : lower == 's' ? 2 : -1;
        if (field < 0) {
            text += c;
            ++at;
            continue;
        }
        // A doubled letter pads to two digits, so 7 gives "07" for hh and "7" for h.
        bool doubled = at + 1 < format.size() && (format[at + 1] | 0x20) == lower;
        long long number = fields[field];
        if (doubled && number < 10)
            text += '0';
        text += std::to_string(number);
        at += doubled ? 2 : 1;
    }
    return text;
}

} // namespace vcl
