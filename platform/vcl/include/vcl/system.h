// The basic types of the form library: objects, events, errors and colours.
#pragma once

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>

class QColor;
class QString;

namespace vcl {

class TObject {
  public:
    virtual ~TObject() = default;
};

using TNotifyEvent = std::function<void(TObject* Sender)>;

// The error of the form library. Its text is what the application object shows when it
// escapes an event handler.
class Exception : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};
// An index outside a list.
class EListError : public Exception {
  public:
    using Exception::Exception;
};
// A folder or file that cannot be read.
class EInOutError : public Exception {
  public:
    using Exception::Exception;
};
// A value that does not convert (text that is not a number).
class EConvertError : public Exception {
  public:
    using Exception::Exception;
};

// A colour: 0x00BBGGRR, or 0x800000NN for the system's colour NN.
using TColor = std::int32_t;
constexpr TColor clBlack = 0x000000;
constexpr TColor clMaroon = 0x000080;
constexpr TColor clGreen = 0x008000;
constexpr TColor clOlive = 0x008080;
constexpr TColor clNavy = 0x800000;
constexpr TColor clPurple = 0x800080;
constexpr TColor clTeal = 0x808000;
constexpr TColor clGray = 0x808080;
constexpr TColor clSilver = 0xC0C0C0;
constexpr TColor clRed = 0x0000FF;
constexpr TColor clLime = 0x00FF00;
constexpr TColor clYellow = 0x00FFFF;
constexpr TColor clBlue = 0xFF0000;
constexpr TColor clFuchsia = 0xFF00FF;
constexpr TColor clAqua = 0xFFFF00;
constexpr TColor clWhite = 0xFFFFFF;
constexpr TColor clWindow = static_cast<TColor>(0x80000005);
constexpr TColor clWindowText = static_cast<TColor>(0x80000008);
constexpr TColor clHighlight = static_cast<TColor>(0x8000000D);
constexpr TColor clBtnFace = static_cast<TColor>(0x8000000F);
constexpr TColor clBtnText = static_cast<TColor>(0x80000012);

// The colour as Qt draws it (system colours from the application's palette).
QColor to_qcolor(TColor color);

// Narrow text in the ANSI code page, as the program holds it, to and from Qt's text.
QString to_qstring(const std::string& ansi);
std::string from_qstring(const QString& text);

// A length in pixels at 96 dots per inch, scaled to the screen's.
int scaled(int pixels96);

// Converts text to a 32-bit whole number as the form library's StrToInt does; EConvertError
// naming the text when it is not one.
std::int32_t StrToInt(const std::string& text);
std::string IntToStr(std::int64_t value);

// A date-time: days since 30 December 1899, the fraction being the time of day.
using TDateTime = double;
// The time of day of `value` in `format`: "h"/"hh" hours, "n"/"nn" minutes, "s"/"ss" seconds
// (the doubled forms with a leading zero), text in quotes as it stands, other characters kept.
// "n:ss" shows 599 seconds (599 / 86400 of a day) as "9:59".
std::string FormatDateTime(const std::string& format, TDateTime value);

} // namespace vcl
