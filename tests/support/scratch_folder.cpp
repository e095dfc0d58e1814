/*
 * Creates a randomly named folder under the system's temporary one and moves whole files in and
 * out of it, until the destructor deletes the tree.
 */
#include "support/scratch_folder.h"

#include <filesystem>
#include <fstream>
#include <random>

namespace zentra::test {

namespace fs = std::filesystem;

scratch_folder::scratch_folder() {
    std::random_device random;
    // create_directory returns false for a folder that already exists, so a taken name leads to
    // another draw. Other failures throw.
    do
        path_ = (fs::temp_directory_path() / ("zentra-" + std::to_string(random()))).string();
    while (!fs::create_directory(path_));
}

scratch_folder::~scratch_folder() {
    // With an error code to fill, a failed removal does not throw out of the destructor.
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

std::string scratch_folder::write(const std::string& name, std::span<const uint8_t> bytes) const {
    fs::create_directories(fs::path(path(name)).parent_path());
    std::ofstream file(path(name), std::ios::binary);
    // Flushing before the test brings out errors that the buffer would hide until the file closes.
    if (!file.write(reinterpret_cast<const char*>(bytes.data()), bytes.size()).flush())
        throw std::runtime_error("cannot write " + path(name));
    return path(name);
}

std::string scratch_folder::write(const std::string& name, const std::string& text) const {
    return write(name, byte_string(text.begin(), text.end()));
}

byte_string scratch_folder::read(const std::string& name) const {
    byte_string bytes(holds(name) ? fs::file_size(path(name)) : 0);
    std::ifstream(path(name), std::ios::binary)
        .read(reinterpret_cast<char*>(bytes.data()), bytes.size());
    return bytes;
}

bool scratch_folder::holds(const std::string& name) const {
    return fs::exists(path(name));
}

} // namespace zentra::test
