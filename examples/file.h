// Files and standard streams, read and written through their descriptors, whose failures become
// exceptions that name them. The main thread opens and reads them, the encoding thread writes the
// output. The path "-" stands for standard input or output.
//
// On Linux a wait to read, also a FIFO that nobody writes yet, or to open a FIFO that nobody reads
// yet, ends on a stop, with `stop_requested`.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// A file as the system knows it, whatever names lead to it.
struct file_identity {
    uint64_t device = 0, index = 0;
    bool regular = false; // a plain file on a disk, which can be cut and read twice
};

// Whether both are one plain file.
bool same_file(const file_identity& one, const file_identity& other);

class input_file {
public:
    explicit input_file(const std::string& path);
    ~input_file();
    input_file(const input_file&) = delete;
    input_file& operator=(const input_file&) = delete;

    // The next byte, or -1 at the end.
    int get() { return next_ < end_ || refill() ? buffer_[next_++] : -1; }
    // Puts back the byte that `get` returned last.
    void unget() { --next_; }
    // False where the input ends first.
    bool read(uint8_t* to, size_t size);
    bool ended() const { return ended_; }

    file_identity identity() const;
    // Of the next byte; nothing where the input cannot seek, as a pipe.
    std::optional<int64_t> position() const;
    void seek(int64_t position);

    [[noreturn]] void fail(const std::string& reason) const;

private:
    bool refill();
    size_t read_some(uint8_t* to, size_t size);

    std::string name_;
    int descriptor_ = -1;
    bool owned_ = false;  // to be closed, not a standard stream
    bool ended_ = false;  // a read has met the end
    int64_t offset_ = -1; // of the descriptor, after the buffer's last byte; -1 if it cannot seek
    std::vector<uint8_t> buffer_ = std::vector<uint8_t>(1 << 16);
    size_t next_ = 0, end_ = 0;
};

class output_file {
public:
    // Creates the file where nothing is at the path, or where a link leads nowhere, and else opens
    // what is there. A plain file that was there keeps its bytes until `commit`: what is written
    // before waits in memory.
    explicit output_file(const std::string& path);
    ~output_file();
    output_file(const output_file&) = delete;
    output_file& operator=(const output_file&) = delete;

    // Unbuffered, so that every byte that it reports written is in the file, as a cut back to a
    // length needs, or held until `commit`. False where it failed, with errno set.
    bool write(const uint8_t* from, size_t size);

    // Puts what is held in the place of the file that was there, and writes at once from then on:
    // makes room for the larger of the two first, so that a full disk or a limit of the file's size
    // refuses before any of its bytes change, then writes from its start and cuts what lies
    // beyond. False where it failed, with errno set; the file then keeps its bytes where the room
    // could not be made. A file that this run created, or no plain file, holds nothing back.
    bool commit();

    // Commits what is still held. A full disk may show only now.
    void close();

    // Cuts a plain file back to its first `size` bytes from where this run began to write, and goes
    // on writing there, after `commit`. False where it is no plain file, or is closed, and keeps
    // its length.
    bool cut(uint64_t size);

    // Gives up an output that holds nothing worth keeping: deletes the file if this run created it,
    // and else cuts it back to where the run began, where it can be. A device, a link and a file
    // that was there before the run stay, the last as it was while nothing is committed to it.
    void discard();

    [[noreturn]] void fail(const std::string& reason) const;

private:
    void open_path(const std::string& path);

    std::string name_;
    std::string created_; // the file that this run created, which it may thus delete
    int descriptor_ = -1;
    bool owned_ = false;
    bool holding_ = false;      // a plain file that was there, whose bytes stay until `commit`
    std::vector<uint8_t> held_; // what was written meanwhile
    int64_t start_ = 0; // where this run began to write, as standard output may be opened further
};

// Puts the null device on each standard stream that is closed, so that no file or pipe that the
// program opens takes its descriptor, which "-" would then name, and remembers which were closed.
// Call it before anything else opens a file.
void hold_closed_standard_streams();

// Fails as a read or write would where "-" names a standard stream that was closed.
void check_standard_streams(const std::string& input, const std::string& output);

// What `path` names as an output, following links, or standard output for "-"; nothing where
// there is none.
std::optional<file_identity> identity_of_output(const std::string& path);
