// Replays files (or every file of folders) through the wire decoder, as the fuzzer would. With
// --expect-valid each file must be a real message that exactly one decoder accepts.
#include "wire_fuzz_target.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string_view>
#include <vector>

namespace fs = std::filesystem;

int main(int argc, char** argv) {
    bool expect_valid = false;
    std::vector<fs::path> files;
    for (int i = 1; i < argc; ++i) {
        std::string_view argument = argv[i];
        if (argument == "--expect-valid") {
            expect_valid = true;
            continue;
        }
        std::error_code error;
        if (fs::is_directory(argument, error)) {
            for (const auto& entry : fs::directory_iterator(argument))
                if (entry.is_regular_file())
                    files.push_back(entry.path());
        } else {
            files.emplace_back(argument);
        }
    }
    if (files.empty()) {
        std::fprintf(stderr, "usage: %s [--expect-valid] <seed file or folder>...: no seed files found\n",
                     argv[0]);
        return 2;
    }
    int bad = 0;
    for (const fs::path& file : files) {
        std::ifstream in(file, std::ios::binary);
        std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                        std::istreambuf_iterator<char>());
        if (!in.good() && !in.eof()) {
            std::fprintf(stderr, "%s: cannot be read\n", file.c_str());
            ++bad;
            continue;
        }
        int accepted = oleauto_wire_fuzz::decode_every_message(bytes.data(), bytes.size());
        if (expect_valid && accepted != 1) {
            std::fprintf(stderr, "%s: accepted by %d decoders, expected 1\n", file.c_str(), accepted);
            ++bad;
        }
    }
    std::printf("%zu seed files replayed, %d bad\n", files.size(), bad);
    return bad ? 1 : 0;
}
