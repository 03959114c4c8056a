// Helpers of sheetpdf's tests: temporary folders, running programs, reading PDFs back with poppler.
#pragma once

#include <scratch_folder.h>

#include <filesystem>
#include <string>
#include <vector>

namespace sheetserver::pdf_tool::testing {

// A fresh folder under the system's temporary folder, removed with everything in it.
using TemporaryFolder = test_support::ScratchFolder;

struct ProgramRun {
    int exit_status = -1; // -1 when the program did not exit by itself
    std::string out;
    std::string errors;
    std::vector<std::string> error_lines() const;
};

// Runs `program` with `arguments` (no shell is involved in their meaning), capturing its output.
ProgramRun run_program(const std::string& program, const std::vector<std::string>& arguments);

// Debian's python, which has xlwt and xlrd (the first python on PATH may not).
inline const char* debian_python = "/usr/bin/python3";

// The small workbooks of make_fixtures.py, written into `folder`; throws when xlwt fails.
void write_fixtures(const std::filesystem::path& folder);

// What pdfinfo and pdftotext read: the page count (-1 when pdfinfo fails), the text of one page
// (from 1) or of every page (0).
int pdf_page_count(const std::string& pdf);
std::string pdf_text(const std::string& pdf, int page = 0);

// Files in a folder, by name.
std::vector<std::string> files_in(const std::filesystem::path& folder);

// The shared corpus of real .xls files (../shared/corpus/xls beside the repository).
std::filesystem::path corpus_folder();

} // namespace sheetserver::pdf_tool::testing
