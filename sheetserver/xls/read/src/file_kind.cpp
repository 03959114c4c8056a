#include "xls/read/read_workbook.h"

#include "compound_file.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace sheetserver::xls {

namespace {

bool starts_with(std::span<const std::uint8_t> bytes, std::string_view prefix) {
    return bytes.size() >= prefix.size() && std::memcmp(bytes.data(), prefix.data(), prefix.size()) == 0;
}

// The first 4 KiB as lower-case ASCII, with a UTF-8 or UTF-16 byte-order mark and UTF-16 zero
// bytes dropped, for sniffing markup.
std::string sniff_text(std::span<const std::uint8_t> bytes) {
    std::size_t start = 0;
    bool utf16 = false;
    if (starts_with(bytes, "\xEF\xBB\xBF"))
        start = 3;
    else if (starts_with(bytes, "\xFF\xFE") || starts_with(bytes, "\xFE\xFF")) {
        start = 2;
        utf16 = true;
    }
    std::string text;
    for (std::size_t i = start; i < bytes.size() && text.size() < 4096; ++i) {
        const std::uint8_t b = bytes[i];
        if (utf16 && b == 0)
            continue;
        text.push_back(char(b >= 'A' && b <= 'Z' ? b + 32 : b));
    }
    return text;
}

bool looks_like_text(std::span<const std::uint8_t> bytes) {
    if (starts_with(bytes, "\xFF\xFE") || starts_with(bytes, "\xFE\xFF"))
        return true;
    const std::size_t length = std::min<std::size_t>(bytes.size(), 8192);
    std::size_t control = 0;
    for (std::size_t i = 0; i < length; ++i) {
        const std::uint8_t b = bytes[i];
        if (b == 0)
            return false;
        if (b < 0x20 && b != '\t' && b != '\r' && b != '\n' && b != '\f')
            ++control;
    }
    return control * 100 <= length;
}

bool plausible_bof(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < 8 || bytes[0] != 0x09 ||
        !(bytes[1] == 0x00 || bytes[1] == 0x02 || bytes[1] == 0x04 || bytes[1] == 0x08))
        return false;
    const std::size_t length = bytes[2] | (bytes[3] << 8);
    return length >= 4 && length <= 20 && length + 4 <= bytes.size();
}

} // namespace

FileKind detect_file_kind(std::span<const std::uint8_t> bytes) {
    if (bytes.empty())
        return FileKind::Empty;
    if (has_compound_file_signature(bytes))
        return FileKind::CompoundFile;
    if (plausible_bof(bytes))
        return FileKind::BareBiff;
    if (starts_with(bytes, "PK\x03\x04") || starts_with(bytes, "PK\x05\x06") ||
        starts_with(bytes, "PK\x07\x08"))
        return FileKind::Zip;
    if (starts_with(bytes, "%PDF"))
        return FileKind::Pdf;
    if (starts_with(bytes, "\x89PNG"))
        return FileKind::Png;
    if (starts_with(bytes, "\xFF\xD8\xFF"))
        return FileKind::Jpeg;
    if (starts_with(bytes, "GIF87a") || starts_with(bytes, "GIF89a"))
        return FileKind::Gif;
    if (starts_with(bytes, "II*") || starts_with(bytes, "MM\x00*"))
        return FileKind::Tiff;
    if (starts_with(bytes, "\x1F\x8B"))
        return FileKind::Gzip;
    if (starts_with(bytes, "BZh"))
        return FileKind::Bzip2;
    if (starts_with(bytes, "\xFD"
                           "7zXZ"))
        return FileKind::Xz;
    if (starts_with(bytes, "7z\xBC\xAF\x27\x1C"))
        return FileKind::SevenZip;
    if (starts_with(bytes, "BM") && bytes.size() >= 14 && bytes[6] == 0 && bytes[7] == 0 && bytes[8] == 0 &&
        bytes[9] == 0)
        return FileKind::Bmp;
    if (!looks_like_text(bytes))
        return FileKind::Unknown;
    std::string text = sniff_text(bytes);
    std::size_t first = text.find_first_not_of(" \t\r\n");
    std::string_view head =
        first == std::string::npos ? std::string_view{} : std::string_view(text).substr(first);
    if (head.starts_with("{\\rtf"))
        return FileKind::Rtf;
    if (head.starts_with("id;"))
        return FileKind::Sylk;
    if (head.starts_with("<")) {
        if (text.find("urn:schemas-microsoft-com:office:spreadsheet") != std::string::npos ||
            text.find("<workbook") != std::string::npos || text.find("<ss:workbook") != std::string::npos)
            return FileKind::XmlSpreadsheet;
        if (text.find("<html") != std::string::npos || text.find("<table") != std::string::npos ||
            text.find("<!doctype html") != std::string::npos)
            return FileKind::Html;
        if (head.starts_with("<?xml"))
            return FileKind::OtherXml;
    }
    return FileKind::DelimitedText;
}

std::string_view describe_file_kind(FileKind kind) {
    switch (kind) {
    case FileKind::CompoundFile:
        return "a compound document";
    case FileKind::BareBiff:
        return "a BIFF worksheet";
    case FileKind::XmlSpreadsheet:
        return "an XML spreadsheet";
    case FileKind::Html:
        return "an HTML page";
    case FileKind::DelimitedText:
        return "a text file";
    case FileKind::Zip:
        return "a zip archive (an .xlsx or .ods workbook, or another archive)";
    case FileKind::Pdf:
        return "a PDF document";
    case FileKind::Png:
        return "a PNG picture";
    case FileKind::Jpeg:
        return "a JPEG picture";
    case FileKind::Gif:
        return "a GIF picture";
    case FileKind::Bmp:
        return "a BMP picture";
    case FileKind::Tiff:
        return "a TIFF picture";
    case FileKind::Gzip:
        return "a gzip-compressed file";
    case FileKind::Bzip2:
        return "a bzip2-compressed file";
    case FileKind::Xz:
        return "an xz-compressed file";
    case FileKind::SevenZip:
        return "a 7-Zip archive";
    case FileKind::Rtf:
        return "an RTF document";
    case FileKind::Sylk:
        return "a SYLK file";
    case FileKind::OtherXml:
        return "an XML document that is not a spreadsheet";
    case FileKind::Empty:
        return "an empty file";
    case FileKind::Unknown:
        return "a binary file of an unknown kind";
    }
    return "a file of an unknown kind";
}

} // namespace sheetserver::xls
