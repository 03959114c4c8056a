#include "pdf_tools.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

extern char** environ;

namespace sheetserver::render::testing {

TemporaryFile::TemporaryFile(const std::string& bytes, const char* suffix)
    : m_path((m_folder / (std::string("file") + suffix)).string()) {
    std::ofstream(m_path, std::ios::binary) << bytes;
}

std::optional<std::string> run_program(const std::vector<std::string>& argv) {
    int pipe_fds[2];
    if (pipe2(pipe_fds, O_CLOEXEC) != 0)
        return std::nullopt;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<char*> args;
    for (const std::string& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipe_fds[1]);
    if (spawned != 0) {
        close(pipe_fds[0]);
        return std::nullopt;
    }
    std::string out;
    char buffer[65536];
    ssize_t n;
    while ((n = read(pipe_fds[0], buffer, sizeof buffer)) > 0)
        out.append(buffer, size_t(n));
    close(pipe_fds[0]);
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::nullopt;
    return out;
}

std::string pdf_text(const std::string& pdf, int page) {
    TemporaryFile file(pdf);
    std::vector<std::string> argv{PDFTOTEXT_PROGRAM, "-layout", "-enc", "UTF-8"};
    if (page > 0)
        argv.insert(argv.end(), {"-f", std::to_string(page), "-l", std::to_string(page)});
    argv.insert(argv.end(), {file.path(), "-"});
    return run_program(argv).value_or("");
}

std::vector<PdfPage> pdf_pages(const std::string& pdf) {
    TemporaryFile file(pdf);
    auto info = run_program({PDFINFO_PROGRAM, file.path()});
    std::vector<PdfPage> pages;
    if (!info)
        return pages;
    int count = 0;
    std::istringstream lines(*info);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("Pages:", 0) == 0)
            count = std::atoi(line.c_str() + 6);
    if (count <= 0)
        return pages;
    auto sizes = run_program({PDFINFO_PROGRAM, "-f", "1", "-l", std::to_string(count), file.path()});
    if (!sizes)
        return pages;
    std::istringstream size_lines(*sizes);
    for (std::string line; std::getline(size_lines, line);) {
        // "Page    2 size: 841.89 x 595.28 pts (A4)"
        int number = 0;
        PdfPage page;
        if (std::sscanf(line.c_str(), "Page %d size: %lf x %lf", &number, &page.width, &page.height) == 3)
            pages.push_back(page);
    }
    return pages;
}

std::optional<std::string> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

namespace {

// pdftoppm -singlefile writes <root>.<extension>.
std::optional<std::string> rasterise(const std::string& pdf, int page, int dpi, const char* format,
                                     const char* extension) {
    TemporaryFile file(pdf);
    const std::string root = file.path() + "-page";
    const std::string output = root + extension;
    auto done = run_program({PDFTOPPM_PROGRAM, format, "-r", std::to_string(dpi), "-f", std::to_string(page),
                             "-l", std::to_string(page), "-singlefile", file.path(), root});
    return done ? read_file(output) : std::nullopt;
}

} // namespace

int GreyImage::dark_pixels(int x0, int y0, int x1, int y1, int threshold) const {
    int count = 0;
    for (int y = std::max(0, y0); y < std::min(height, y1); ++y)
        for (int x = std::max(0, x0); x < std::min(width, x1); ++x)
            count += at(x, y) < threshold;
    return count;
}

std::optional<GreyImage> rasterise_grey(const std::string& pdf, int page, int dpi) {
    auto bytes = rasterise(pdf, page, dpi, "-gray", ".pgm");
    if (!bytes)
        return std::nullopt;
    // P5 <width> <height> <maxval> then one byte per pixel.
    std::istringstream in(*bytes);
    std::string magic;
    GreyImage image;
    int maxval = 0;
    in >> magic >> image.width >> image.height >> maxval;
    in.get();
    if (magic != "P5" || image.width <= 0 || image.height <= 0 || maxval != 255)
        return std::nullopt;
    image.pixels.resize(size_t(image.width) * size_t(image.height));
    in.read(reinterpret_cast<char*>(image.pixels.data()), std::streamsize(image.pixels.size()));
    if (in.gcount() != std::streamsize(image.pixels.size()))
        return std::nullopt;
    return image;
}

std::optional<std::string> rasterise_png(const std::string& pdf, int page, int dpi) {
    return rasterise(pdf, page, dpi, "-png", ".png");
}

} // namespace sheetserver::render::testing
