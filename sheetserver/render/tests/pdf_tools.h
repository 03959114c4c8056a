// Reading rendered PDFs back with poppler's programs (pdftotext, pdfinfo, pdftoppm), run with a
// fixed argument list, and the raster images they give.
#pragma once

#include <scratch_folder.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sheetserver::render::testing {

// A file holding some bytes in a scratch folder of its own, removed again when the object goes.
class TemporaryFile {
  public:
    explicit TemporaryFile(const std::string& bytes, const char* suffix = ".pdf");
    const std::string& path() const { return m_path; }

  private:
    test_support::ScratchFolder m_folder{"render-test"};
    std::string m_path;
};

// The bytes of a file; nullopt when it cannot be read.
std::optional<std::string> read_file(const std::string& path);

// Runs a program with these arguments (argv[0] its path) and returns its standard output;
// nullopt when it cannot be started or does not exit with 0.
std::optional<std::string> run_program(const std::vector<std::string>& argv);

// The text of one page (from 1), or of every page for 0, as pdftotext -layout lays it out.
std::string pdf_text(const std::string& pdf, int page = 0);

struct PdfPage {
    double width = 0, height = 0; // points
};
// The pages of the PDF with their sizes, from pdfinfo; empty when pdfinfo cannot read it.
std::vector<PdfPage> pdf_pages(const std::string& pdf);

// An 8-bit grey raster of a page (pdftoppm -gray) at `dpi` dots per inch.
struct GreyImage {
    int width = 0, height = 0;
    std::vector<uint8_t> pixels; // row by row, 0 black .. 255 white
    uint8_t at(int x, int y) const { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
    // How many pixels of the rectangle [x0, x1) × [y0, y1) are darker than `threshold`.
    int dark_pixels(int x0, int y0, int x1, int y1, int threshold = 128) const;
};
std::optional<GreyImage> rasterise_grey(const std::string& pdf, int page, int dpi);

// The PNG bytes of a page (pdftoppm -png) at `dpi`.
std::optional<std::string> rasterise_png(const std::string& pdf, int page, int dpi);

} // namespace sheetserver::render::testing
