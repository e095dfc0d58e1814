// A binary file or a standard stream, whose failures become exceptions that name it.
#pragma once

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <sys/stat.h>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

class file {
public:
    enum direction { input, output };

    // The path "-" stands for standard input or output. An output is written unbuffered, so that
    // every byte that a write reports written is in the file, as a cut back to a length needs.
    file(const std::string& path, direction way) : path_(path), name_(path) {
        if (path == "-") {
            name_ = way == input ? "standard input" : "standard output";
            handle_ = way == input ? stdin : stdout;
#ifdef _WIN32
            _setmode(_fileno(handle_), _O_BINARY);
#endif
        } else if (way == input) {
            handle_ = std::fopen(path.c_str(), "rb");
        } else if (!(handle_ = create(path))) {
            handle_ = errno == EEXIST ? std::fopen(path.c_str(), "wb") : nullptr;
        } else {
            created_ = true;
        }
        if (!handle_)
            fail(std::strerror(errno));
        if (way == output)
            std::setvbuf(handle_, nullptr, _IONBF, 0);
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

    // Cuts an output that this run opened by its path back to its first `size` bytes, and goes on
    // writing there. False where it is no plain file, or is closed, and keeps its length.
    bool cut(uint64_t size) {
        if (path_ == "-" || !handle_ || !is_plain_file())
            return false;
#ifdef _WIN32
        const auto at = static_cast<int64_t>(size);
        return _chsize_s(_fileno(handle_), at) == 0 && _fseeki64(handle_, at, SEEK_SET) == 0;
#else
        const auto at = static_cast<off_t>(size);
        return ftruncate(fileno(handle_), at) == 0 && fseeko(handle_, at, SEEK_SET) == 0;
#endif
    }

    // Gives up an output that holds nothing worth keeping: deletes it if this run created it, and
    // else leaves it cut back to nothing, where it can be. A standard stream, a device, a link and
    // a file that was there before the run stay.
    void discard() {
        if (!created_) {
            cut(0);
            return;
        }
        if (handle_)
            std::fclose(handle_);
        handle_ = nullptr;
        std::error_code unknown;
        std::filesystem::remove(path_, unknown);
    }

    [[noreturn]] void fail(const std::string& reason) const {
        throw std::runtime_error(name_ + ": " + reason);
    }

private:
    // A new file, or none if the path names anything already, even a link that leads nowhere.
    static std::FILE* create(const std::string& path) {
#ifdef _WIN32
        const int descriptor =
            _open(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
        return descriptor < 0 ? nullptr : _fdopen(descriptor, "wb");
#else
        const int descriptor = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        return descriptor < 0 ? nullptr : fdopen(descriptor, "wb");
#endif
    }

    bool is_plain_file() const {
        struct stat status;
        return fstat(fileno(handle_), &status) == 0 && S_ISREG(status.st_mode);
    }

    std::string path_, name_;
    std::FILE* handle_ = nullptr;
    bool created_ = false; // by this run, which may thus delete it
};
