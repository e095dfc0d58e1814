// Runs a fuzz target, without libFuzzer, on the named files and on those in the named folders.
#include "target.h"

#include <filesystem>
#include <fstream>
#include <vector>

namespace fs = std::filesystem;

int main(int argc, char** argv) {
    std::vector<fs::path> files;
    for (const char* name : std::span(argv + 1, argc - 1)) {
        if (fs::is_directory(name))
            files.insert(files.end(), fs::directory_iterator(name), {});
        else
            files.emplace_back(name);
    }

    for (const fs::path& file : files) {
        std::fprintf(stderr, "%s\n", file.string().c_str());
        std::vector<uint8_t> input(fs::file_size(file));
        std::ifstream(file, std::ios::binary)
            .read(reinterpret_cast<char*>(input.data()), input.size());
        LLVMFuzzerTestOneInput(input.data(), input.size());
    }
    return files.empty() ? EXIT_FAILURE : EXIT_SUCCESS;
}
