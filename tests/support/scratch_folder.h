// A fresh folder for a test's files, removed with all that it holds.
#pragma once

#include "support/host_streams.h"

#include <span>
#include <string>

namespace zentra::test {

class scratch_folder {
public:
    scratch_folder();
    ~scratch_folder();
    scratch_folder(const scratch_folder&) = delete;

    const std::string& path() const { return path_; }
    std::string path(const std::string& name) const { return path_ + '/' + name; }

    // Makes the folders on the way, and returns the file's path.
    std::string write(const std::string& name, std::span<const uint8_t> bytes) const;
    std::string write(const std::string& name, const std::string& text) const;
    // Empty if the file is missing.
    byte_string read(const std::string& name) const;
    bool holds(const std::string& name) const;

private:
    std::string path_;
};

} // namespace zentra::test
