// A binary file or a standard stream, whose failures become exceptions that name it.
#pragma once

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

class file {
public:
    enum direction { input, output };
    enum removal { always, if_empty };

    // The path "-" stands for standard input or output.
    file(const std::string& path, direction way) : path_(path), name_(path) {
        if (path == "-") {
            name_ = way == input ? "standard input" : "standard output";
            handle_ = way == input ? stdin : stdout;
#ifdef _WIN32
            _setmode(_fileno(handle_), _O_BINARY);
#endif
        } else if (!(handle_ = std::fopen(path.c_str(), way == input ? "rb" : "wb"))) {
            fail(std::strerror(errno));
        }
    }

    ~file() {
        if (handle_)
            std::fclose(handle_);
    }

    file(const file&) = delete;
    file& operator=(const file&) = delete;

    std::FILE* get() const {
        return handle_;
    }

    // A full disk may show only now.
    void close() {
        const int result = std::fclose(handle_);
        handle_ = nullptr;
        if (result != 0)
            fail(std::strerror(errno));
    }

    // Closes and deletes an output that is a file of its own, with `if_empty` only one that no byte
    // reached; a standard stream or a device stays.
    void remove(removal when) {
        if (path_ == "-")
            return;
        if (handle_)
            std::fclose(handle_);
        handle_ = nullptr;
        if (std::error_code unknown;
            std::filesystem::is_regular_file(path_, unknown) &&
            (when == always || std::filesystem::file_size(path_, unknown) == 0))
            std::filesystem::remove(path_, unknown);
    }

    [[noreturn]] void fail(const std::string& reason) const {
        throw std::runtime_error(name_ + ": " + reason);
    }

private:
    std::string path_, name_;
    std::FILE* handle_;
};
