#include "xls/read/read_workbook.h"

#include "biff_decrypt.h"
#include "biff_workbook.h"
#include "codepage.h"
#include "compound_file.h"
#include "text_formats.h"

#include "parallel/pieces.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace sheetserver::xls {

namespace {

std::string base_name(std::string_view path) {
    const std::size_t slash = path.find_last_of('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// The sheet of a file that has no sheet names: the file name without its extension, as the
// server names it.
std::u16string sheet_name_for(std::string_view display_name) {
    std::string name = base_name(display_name);
    if (const std::size_t dot = name.find_last_of('.'); dot != std::string::npos && dot > 0)
        name.resize(dot);
    std::u16string text = utf8_to_u16(name);
    for (char16_t& c : text)
        if (c == u':' || c == u'\\' || c == u'/' || c == u'?' || c == u'*' || c == u'[' || c == u']')
            c = u'_';
    if (text.size() > 31)
        text.resize(31);
    while (!text.empty() && text.front() == u'\'')
        text.erase(text.begin());
    while (!text.empty() && text.back() == u'\'')
        text.pop_back();
    return text.empty() ? u"Sheet1" : text;
}

// The bytes of a file read whole, uninitialised before the read (a 100 MB file need not be
// cleared first). Being ours, they can be parsed and decrypted in place.
constexpr std::size_t k_max_markup_size = 64u << 20;
// Below this a file is read in one piece.
constexpr std::size_t k_min_bytes_per_read = 2u << 20;

struct FileBuffer {
    std::unique_ptr<std::uint8_t[]> data;
    std::size_t size = 0;
    std::span<std::uint8_t> span() { return {data.get(), size}; }
    void release() {
        data.reset();
        size = 0;
    }
};

ReadError with_name(ReadError error, std::string_view display_name) {
    if (error.kind == ReadErrorKind::NotAWorkbook && error.message.starts_with("is "))
        error.message = std::string(display_name) + " " + error.message;
    else
        error.message = std::string(display_name) + ": " + error.message;
    return error;
}

// `owned`, when given, holds `bytes`: a stream whose sectors follow one another is then parsed
// (and decrypted) in place, the file standing in for a copy of the stream; otherwise the stream
// is copied out and the file released before the model grows.
Result<void> read_compound_file(std::span<const std::uint8_t> bytes, std::u16string_view password,
                                std::u16string_view bare_sheet_name, model::Workbook& book,
                                FileBuffer* owned) {
    auto compound = CompoundFile::open(bytes);
    if (!compound)
        return ReadError{ReadErrorKind::Corrupt,
                         "the file is a damaged compound document: " + compound.error().message};
    // When both exist, "Workbook" is the one the server reads (a "Book" beside it is an old copy).
    bool in_workbook_stream = true;
    const char16_t* stream_name = u"Workbook";
    if (!compound->has_stream(u"Workbook")) {
        in_workbook_stream = false;
        stream_name = u"Book";
    }
    if (!compound->has_stream(stream_name)) {
        if (compound->has_stream(u"EncryptedPackage"))
            return ReadError{ReadErrorKind::PasswordProtected,
                             "the file is an .xlsx workbook protected by a password (an encrypted package)"};
        if (compound->has_stream(u"WordDocument"))
            return ReadError{ReadErrorKind::NotAWorkbook, "is a word-processing document, not a workbook"};
        if (compound->has_stream(u"PowerPoint Document"))
            return ReadError{ReadErrorKind::NotAWorkbook, "is a presentation, not a workbook"};
        return ReadError{ReadErrorKind::NotAWorkbook,
                         "is a compound document without a workbook stream, not a workbook"};
    }
    if (owned) {
        const std::span<const std::uint8_t> in_place = compound->stream_in_place(stream_name);
        if (!in_place.empty()) {
            const std::span<std::uint8_t> stream =
                owned->span().subspan(std::size_t(in_place.data() - bytes.data()), in_place.size());
            compound = corrupt("released");
            return read_biff_stream(stream, in_workbook_stream, book, password, bare_sheet_name);
        }
    }
    auto stream = compound->read_stream(stream_name);
    if (!stream)
        return ReadError{ReadErrorKind::Corrupt, "the workbook stream is damaged: " + stream.error().message};
    compound = corrupt("released");
    if (owned)
        owned->release();
    return read_biff_stream(stream.value(), in_workbook_stream, book, password, bare_sheet_name);
}

// Reads the bytes into the book (the caller names the file in an error).
Result<void> read_into(std::span<const std::uint8_t> bytes, std::string_view display_name,
                       std::u16string_view password, FileBuffer* owned, model::Workbook& book) {
    const std::u16string sheet_name = sheet_name_for(display_name);
    const FileKind kind = detect_file_kind(bytes);
    switch (kind) {
    case FileKind::Empty:
        return ReadError{ReadErrorKind::Corrupt, "the file is empty (0 bytes)"};
    case FileKind::CompoundFile:
        return read_compound_file(bytes, password, sheet_name, book, owned);
    case FileKind::BareBiff: {
        if (owned)
            return read_biff_stream(owned->span(), false, book, password, sheet_name);
        std::vector<std::uint8_t> stream(bytes.begin(), bytes.end());
        return read_biff_stream(stream, false, book, password, sheet_name);
    }
    case FileKind::XmlSpreadsheet:
    case FileKind::Html:
        // Markup is parsed into a tree several times its size; beyond this a page is not a table
        // anyone prints, and the memory would be out of proportion.
        if (bytes.size() > k_max_markup_size)
            return ReadError{ReadErrorKind::Unsupported,
                             "the file is " + std::string(describe_file_kind(kind)) + " of " +
                                 std::to_string(bytes.size() >> 20) + " MiB, more than the " +
                                 std::to_string(k_max_markup_size >> 20) + " MiB read as a workbook"};
        return kind == FileKind::Html ? read_html_tables(bytes, sheet_name, book)
                                      : read_xml_spreadsheet(bytes, sheet_name, book);
    case FileKind::DelimitedText:
        return read_delimited_text(bytes, sheet_name, book);
    default:
        return ReadError{ReadErrorKind::NotAWorkbook,
                         "is " + std::string(describe_file_kind(kind)) + ", not a workbook"};
    }
}

ReadError over_budget(const model::MemoryBudget& budget) {
    return {ReadErrorKind::Unsupported, "the workbook needs more memory than the " +
                                            model::describe_mebibytes(budget.limit()) + " " +
                                            std::string(k_memory_limit_reached) +
                                            " (its cells and texts expand far beyond the file), "
                                            "so it was not opened"};
}

// Every cell and text the sheets store is counted against a budget of `memory_limit` bytes for
// the length of the read; past it the sheets store nothing more and the read fails.
Result<model::Workbook> read_workbook(std::span<const std::uint8_t> bytes, std::string_view display_name,
                                      std::u16string_view password, FileBuffer* owned,
                                      std::size_t memory_limit) {
    model::Workbook book(utf8_to_u16(base_name(display_name)));
    model::MemoryBudget budget(memory_limit);
    book.set_memory_budget(&budget);
    auto read = read_into(bytes, display_name, password, owned, book);
    book.set_memory_budget(nullptr); // also counts what the sheets noted last
    if (budget.exceeded())
        return with_name(over_budget(budget), display_name);
    if (!read)
        return with_name(read.take_error(), display_name);
    book.mark_clean();
    return book;
}

} // namespace

Result<model::Workbook> read_workbook_bytes_with_password(std::span<const std::uint8_t> bytes,
                                                          std::string_view display_name,
                                                          std::u16string_view password) {
    return read_workbook(bytes, display_name, password, nullptr, model::default_workbook_memory_limit());
}

Result<model::Workbook> read_workbook_bytes(std::span<const std::uint8_t> bytes,
                                            std::string_view display_name, std::size_t memory_limit) {
    return read_workbook(bytes, display_name, k_default_open_password, nullptr, memory_limit);
}

Result<model::Workbook> read_workbook_bytes(std::span<const std::uint8_t> bytes,
                                            std::string_view display_name) {
    return read_workbook_bytes(bytes, display_name, model::default_workbook_memory_limit());
}

Result<model::Workbook> read_workbook_file(const std::string& path) {
    return read_workbook_file(path, model::default_workbook_memory_limit());
}

Result<model::Workbook> read_workbook_file(const std::string& path, std::size_t memory_limit) {
    // Opened without blocking and checked to be a regular file first: a named pipe or a device
    // under a .xls name must not hang the server.
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (descriptor < 0)
        return ReadError{ReadErrorKind::Io,
                         path + ": the file cannot be opened (" + std::strerror(errno) + ")"};
    struct Closer {
        int descriptor;
        ~Closer() { ::close(descriptor); }
    } closer{descriptor};
    struct stat status {};
    if (::fstat(descriptor, &status) != 0)
        return ReadError{ReadErrorKind::Io,
                         path + ": the file cannot be read (" + std::strerror(errno) + ")"};
    if (!S_ISREG(status.st_mode))
        return ReadError{ReadErrorKind::Io, path + ": this is not a regular file"};
    const std::uint64_t size = std::uint64_t(status.st_size);
    if (size > k_default_max_file_size)
        return ReadError{ReadErrorKind::Unsupported, path + ": the file is " + std::to_string(size >> 20) +
                                                         " MiB, more than a workbook file can be (" +
                                                         std::to_string(k_default_max_file_size >> 20) +
                                                         " MiB)"};
    FileBuffer buffer;
    buffer.size = static_cast<std::size_t>(size);
    buffer.data.reset(new std::uint8_t[buffer.size ? buffer.size : 1]);
    // A large file is read in pieces side by side (copying from the page cache is most of it).
    const std::size_t pieces = parallel::piece_count(buffer.size, k_min_bytes_per_read);
    std::vector<std::size_t> got(pieces, 0);
    std::vector<int> failure(pieces, 0);
    parallel::for_each_piece(buffer.size, pieces, [&](std::size_t piece, std::size_t begin, std::size_t end) {
        while (begin + got[piece] < end) {
            const ssize_t count = ::pread(descriptor, buffer.data.get() + begin + got[piece],
                                          end - begin - got[piece], off_t(begin + got[piece]));
            if (count < 0 && errno == EINTR)
                continue;
            if (count <= 0) {
                failure[piece] = count < 0 ? errno : 0;
                break; // at 0 the file shrank while being read: what is there is read
            }
            got[piece] += std::size_t(count);
        }
    });
    std::size_t done = 0;
    for (std::size_t piece = 0; piece < pieces; ++piece) {
        if (failure[piece] != 0)
            return ReadError{ReadErrorKind::Io,
                             path + ": the file cannot be read (" + std::strerror(failure[piece]) + ")"};
        done += got[piece];
        if (done < parallel::piece_begin(buffer.size, pieces, piece + 1))
            break; // a piece that ended early: the file ends there
    }
    buffer.size = done;
    const std::span<const std::uint8_t> bytes = buffer.span();
    auto book = read_workbook(bytes, path, k_default_open_password, &buffer, memory_limit);
    if (!book)
        return book;
    book->set_saved_as(path, book->name());
    book->mark_clean();
    return book;
}

} // namespace sheetserver::xls
