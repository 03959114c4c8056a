// Replays files (or every file under folders) through a fuzz target, as the fuzzer would: the seed
// corpus as a plain test, without libFuzzer. Fails when no input is found or one cannot be read: a
// missing corpus must not pass for a replayed one.
//
//     <name>_replay [--truncations] [--expect-valid] <seed file or folder>...
//
// --truncations  also runs each file's prefixes of 0, 7, 511 and 512 bytes, half and all but the
//                last byte: a cheap way through every "the input ends here" path.
// --expect-valid each file must be an input the target calls valid (a target that can tell
//                defines fuzz_replay_is_valid, below).
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
// Defined only by targets whose seeds are all valid inputs; false names a seed that is not.
extern "C" __attribute__((weak)) bool fuzz_replay_is_valid(const std::uint8_t* data, std::size_t size);

namespace fs = std::filesystem;

namespace {

void replay_truncations(const std::vector<std::uint8_t>& bytes) {
    for (std::size_t cut : {std::size_t(0), std::size_t(7), std::size_t(511), std::size_t(512),
                            bytes.size() / 2, bytes.size() > 1 ? bytes.size() - 1 : 0})
        if (cut < bytes.size())
            LLVMFuzzerTestOneInput(bytes.data(), cut);
}

} // namespace

int main(int argc, char** argv) {
    bool truncations = false, expect_valid = false;
    std::vector<fs::path> files;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "--truncations") {
            truncations = true;
        } else if (argument == "--expect-valid") {
            expect_valid = true;
        } else if (std::error_code error; fs::is_directory(argument, error)) {
            for (const auto& entry : fs::recursive_directory_iterator(argument, error))
                if (entry.is_regular_file())
                    files.push_back(entry.path());
        } else {
            files.emplace_back(argument);
        }
    }
    if (expect_valid && fuzz_replay_is_valid == nullptr) {
        std::fprintf(stderr, "%s: --expect-valid: this target cannot tell a valid input\n", argv[0]);
        return 2;
    }
    if (files.empty()) {
        std::fprintf(stderr,
                     "usage: %s [--truncations] [--expect-valid] <seed file or folder>...: no seed files "
                     "found\n",
                     argv[0]);
        return 2;
    }
    int bad = 0;
    for (const fs::path& file : files) {
        std::ifstream in(file, std::ios::binary);
        std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                        std::istreambuf_iterator<char>());
        if (!in.is_open() || (!in.good() && !in.eof())) {
            std::fprintf(stderr, "%s: cannot be read\n", file.c_str());
            ++bad;
            continue;
        }
        LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
        if (truncations)
            replay_truncations(bytes);
        if (expect_valid && !fuzz_replay_is_valid(bytes.data(), bytes.size())) {
            std::fprintf(stderr, "%s: not a valid input\n", file.c_str());
            ++bad;
        }
    }
    std::printf("%zu seed files replayed%s, %d bad\n", files.size(),
                truncations ? " with their truncations" : "", bad);
    return bad ? 1 : 0;
}
