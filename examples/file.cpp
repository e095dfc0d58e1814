#include "file.h"

#include "stop_signals.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <new>
#include <stdexcept>
#include <sys/stat.h>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#define WIN32_LEAN_AND_MEAN
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace {

// What the two systems call by other names.
#ifdef _WIN32
constexpr int own_flags = _O_BINARY;        // of every open
constexpr unsigned longest_call = 1u << 30; // of a read or write, which counts in an int
constexpr const char* null_device = "NUL";

bool is_open(int descriptor) {
    const intptr_t handle = _get_osfhandle(descriptor);
    return handle != -1 && handle != -2; // -2: a standard stream that the process was not given
}

int64_t seek_to(int descriptor, int64_t at, int whence) {
    return _lseeki64(descriptor, at, whence);
}

bool truncate_to(int descriptor, int64_t size) {
    return _chsize_s(descriptor, size) == 0;
}

// Grows a plain file to `size` bytes, no fewer than it holds, with zeros, for which the disk gives
// room now or refuses.
bool reserve(int descriptor, int64_t size) {
    return truncate_to(descriptor, size);
}

std::optional<file_identity> identity_of(int descriptor) {
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(descriptor));
    BY_HANDLE_FILE_INFORMATION information;
    if (handle == INVALID_HANDLE_VALUE || !GetFileInformationByHandle(handle, &information))
        return std::nullopt;
    return file_identity{information.dwVolumeSerialNumber,
                         uint64_t{information.nFileIndexHigh} << 32 | information.nFileIndexLow,
                         GetFileType(handle) == FILE_TYPE_DISK};
}
#else
constexpr int own_flags = O_CLOEXEC; // of every open
constexpr size_t longest_call = size_t{1} << 30;
constexpr const char* null_device = "/dev/null";

bool is_open(int descriptor) {
    return fcntl(descriptor, F_GETFD) >= 0;
}

int64_t seek_to(int descriptor, int64_t at, int whence) {
    return lseek(descriptor, static_cast<off_t>(at), whence);
}

bool truncate_to(int descriptor, int64_t size) {
    return ftruncate(descriptor, static_cast<off_t>(size)) == 0;
}

// Gives a plain file room on its disk for its first `size` bytes, growing it with zeros where it is
// shorter, or refuses, as a full disk or a limit of the file's size does. A file system that cannot
// reserve room is taken as giving it: its writes then fail as they come.
bool reserve(int descriptor, int64_t size) {
    int result = fallocate(descriptor, 0, 0, static_cast<off_t>(size));
    while (result != 0 && errno == EINTR)
        result = fallocate(descriptor, 0, 0, static_cast<off_t>(size));
    return result == 0 || errno == EOPNOTSUPP;
}

file_identity identity_of(const struct stat& status) {
    return {static_cast<uint64_t>(status.st_dev), static_cast<uint64_t>(status.st_ino),
            S_ISREG(status.st_mode)};
}

std::optional<file_identity> identity_of(int descriptor) {
    struct stat status;
    return fstat(descriptor, &status) == 0 ? std::optional(identity_of(status)) : std::nullopt;
}
#endif

// Opens `path` with `flags` without waiting for the other end of a FIFO, after which its
// descriptor blocks as usual. On Linux a FIFO to read then opens at once, and its reads wait, where
// a stop ends the wait; one to write fails with ENXIO while nobody reads it. Windows has no FIFO.
int open_at_once(const std::string& path, int flags) {
#ifdef _WIN32
    return open(path.c_str(), flags | own_flags);
#else
    const int descriptor = open(path.c_str(), flags | O_NONBLOCK | own_flags);
    if (descriptor >= 0)
        fcntl(descriptor, F_SETFL, fcntl(descriptor, F_GETFL) & ~O_NONBLOCK);
    return descriptor;
#endif
}

bool is_plain_file(int descriptor) {
    const std::optional<file_identity> identity = identity_of(descriptor);
    return identity && identity->regular;
}

// `path` and its link, where it is one, to the link's target, read as from the link's folder.
std::filesystem::path follow_link(const std::filesystem::path& path) {
    return path.parent_path() / std::filesystem::read_symlink(path);
}

[[noreturn]] void fail_with_errno(const std::string& name) {
    throw std::runtime_error(name + ": " + std::strerror(errno));
}

// By descriptor: standard input, output and error.
bool closed_standard_streams[3];

} // namespace

void hold_closed_standard_streams() {
    for (int descriptor = 0; descriptor < 3; ++descriptor)
        if (!is_open(descriptor)) {
            closed_standard_streams[descriptor] = true;
            // The lowest free descriptor, which is this one.
            open(null_device, O_RDWR);
        }
}

void check_standard_streams(const std::string& input, const std::string& output) {
    const std::string* paths[] = {&input, &output}; // by descriptor
    const char* names[] = {"standard input", "standard output"};
    for (int descriptor = 0; descriptor < 2; ++descriptor)
        if (*paths[descriptor] == "-" && closed_standard_streams[descriptor]) {
            errno = EBADF;
            fail_with_errno(names[descriptor]);
        }
}

bool same_file(const file_identity& one, const file_identity& other) {
    return one.regular && other.regular && one.device == other.device && one.index == other.index;
}

input_file::input_file(const std::string& path) : name_(path) {
    if (path == "-") {
        name_ = "standard input";
        descriptor_ = 0;
#ifdef _WIN32
        _setmode(descriptor_, _O_BINARY);
#endif
    } else if ((descriptor_ = open_at_once(path, O_RDONLY)) >= 0) {
        owned_ = true;
    } else {
        fail_with_errno(name_);
    }
    offset_ = seek_to(descriptor_, 0, SEEK_CUR);
}

input_file::~input_file() {
    if (owned_)
        ::close(descriptor_);
}

bool input_file::refill() {
    next_ = 0;
    end_ = read_some(buffer_.data(), buffer_.size());
    return end_ > 0;
}

size_t input_file::read_some(uint8_t* to, size_t size) {
    if (ended_)
        return 0;
#ifndef _WIN32
    wait_unless_stopped(descriptor_, POLLIN);
#endif
    auto got = ::read(descriptor_, to, static_cast<unsigned>(std::min(size, longest_call)));
    while (got < 0 && errno == EINTR)
        got = ::read(descriptor_, to, static_cast<unsigned>(std::min(size, longest_call)));
    if (got < 0)
        fail_with_errno(name_);
    ended_ = got == 0;
    if (offset_ >= 0)
        offset_ += got;
    return static_cast<size_t>(got);
}

bool input_file::read(uint8_t* to, size_t size) {
    while (size > 0) {
        if (next_ == end_ && size >= buffer_.size()) { // straight into place
            const size_t got = read_some(to, size);
            if (got == 0)
                return false;
            to += got;
            size -= got;
            continue;
        }
        if (next_ == end_ && !refill())
            return false;
        const size_t taken = std::min(size, end_ - next_);
        std::memcpy(to, buffer_.data() + next_, taken);
        next_ += taken;
        to += taken;
        size -= taken;
    }
    return true;
}

file_identity input_file::identity() const {
    return identity_of(descriptor_).value_or(file_identity{});
}

std::optional<int64_t> input_file::position() const {
    if (offset_ < 0)
        return std::nullopt;
    return offset_ - static_cast<int64_t>(end_ - next_);
}

void input_file::seek(int64_t position) {
    if (seek_to(descriptor_, position, SEEK_SET) < 0)
        fail_with_errno(name_);
    offset_ = position;
    next_ = end_ = 0;
    ended_ = false;
}

void input_file::fail(const std::string& reason) const {
    throw std::runtime_error(name_ + ": " + reason);
}

output_file::output_file(const std::string& path) : name_(path) {
    if (path != "-") {
        open_path(path);
        return;
    }
    name_ = "standard output";
    descriptor_ = 1;
#ifdef _WIN32
    _setmode(descriptor_, _O_BINARY);
#else
    // Appended to, it is written at its end whatever its position.
    if (const int flags = fcntl(descriptor_, F_GETFL); flags >= 0 && (flags & O_APPEND)) {
        start_ = std::max<int64_t>(0, seek_to(descriptor_, 0, SEEK_END));
        return;
    }
#endif
    start_ = std::max<int64_t>(0, seek_to(descriptor_, 0, SEEK_CUR));
}

// A new file, as nothing is at the path, or the target of a link that leads nowhere, is created;
// else what is there is opened, and a plain file is held until `commit`. On Linux a FIFO
// that nobody reads is opened once a reader comes, or a stop: no descriptor tells of a reader, so
// the open is tried every 10 ms.
void output_file::open_path(const std::string& path) {
    constexpr int most_links = 40; // as Linux follows
    std::filesystem::path target = path;
    for (int links = 0;;) {
        const std::string at = target.string();
        descriptor_ = open(at.c_str(), O_WRONLY | O_CREAT | O_EXCL | own_flags, 0666);
        if (descriptor_ >= 0) {
            owned_ = true;
            created_ = at;
            return;
        }
        if (errno != EEXIST)
            fail_with_errno(name_);
        descriptor_ = open_at_once(at, O_WRONLY);
        if (descriptor_ >= 0) {
            owned_ = true;
            holding_ = is_plain_file(descriptor_);
            return;
        }
        const int refusal = errno;
        std::error_code unknown;
        if (refusal == ENOENT && std::filesystem::is_symlink(target, unknown)) {
            if (++links > most_links) {
                errno = ELOOP;
                fail_with_errno(name_);
            }
            target = follow_link(target);
            continue;
        }
#ifndef _WIN32
        if (refusal == ENXIO) {
            wait_unless_stopped(-1, 0, 10);
            continue;
        }
#endif
        errno = refusal;
        fail_with_errno(name_);
    }
}

output_file::~output_file() {
    if (owned_)
        ::close(descriptor_);
}

bool output_file::write(const uint8_t* from, size_t size) {
    if (holding_) {
        try {
            held_.insert(held_.end(), from, from + size);
            return true;
        } catch (const std::bad_alloc&) {
            errno = ENOMEM; // no exception may cross the library, which calls it
            return false;
        }
    }
    while (size > 0) {
        const auto written =
            ::write(descriptor_, from, static_cast<unsigned>(std::min(size, longest_call)));
        if (written < 0 && errno == EINTR)
            continue;
        if (written == 0)
            errno = EIO; // which a write of at least a byte never reports
        if (written <= 0)
            return false;
        from += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

bool output_file::commit() {
    if (!holding_ || held_.empty())
        return true;
    const int64_t earlier = seek_to(descriptor_, 0, SEEK_END);
    const auto size = static_cast<int64_t>(held_.size());
    if (earlier < 0 || !reserve(descriptor_, std::max(earlier, size))) {
        const int refusal = errno;
        if (earlier >= 0)
            truncate_to(descriptor_, earlier); // what a refused room may have added
        errno = refusal;
        return false;
    }
    holding_ = false;
    const std::vector<uint8_t> held = std::move(held_);
    return seek_to(descriptor_, 0, SEEK_SET) == 0 && write(held.data(), held.size()) &&
           truncate_to(descriptor_, size);
}

void output_file::close() {
    if (!commit())
        fail_with_errno(name_);
    const int result = ::close(descriptor_);
    owned_ = false;
    descriptor_ = -1;
    if (result != 0)
        fail_with_errno(name_);
}

bool output_file::cut(uint64_t size) {
    if (descriptor_ < 0 || !is_plain_file(descriptor_))
        return false;
    const int64_t at = start_ + static_cast<int64_t>(size);
    return truncate_to(descriptor_, at) && seek_to(descriptor_, at, SEEK_SET) == at;
}

void output_file::discard() {
    if (created_.empty()) {
        if (!holding_)
            cut(0);
        return;
    }
    if (owned_)
        ::close(descriptor_);
    owned_ = false;
    descriptor_ = -1;
    std::error_code unknown;
    std::filesystem::remove(created_, unknown);
}

void output_file::fail(const std::string& reason) const {
    throw std::runtime_error(name_ + ": " + reason);
}

std::optional<file_identity> identity_of_output(const std::string& path) {
    if (path == "-")
        return identity_of(1);
#ifdef _WIN32
    const int descriptor = open(path.c_str(), O_RDONLY | own_flags);
    if (descriptor < 0)
        return std::nullopt;
    const std::optional<file_identity> identity = identity_of(descriptor);
    ::close(descriptor);
    return identity;
#else
    struct stat status;
    return stat(path.c_str(), &status) == 0 ? std::optional(identity_of(status)) : std::nullopt;
#endif
}
