// zentra-encode: a complete host of the library, which codes a YUV4MPEG2 file or pipe.
#include "options.h"
#include "stop_signals.h"
#include "y4m_reader.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdarg>
#include <cstring>
#include <exception>
#include <limits>
#include <memory>
#include <string_view>
#include <unistd.h>
#include <zentra_video.h>

namespace {

using steady_clock = std::chrono::steady_clock;

const bool on_terminal = isatty(STDERR_FILENO);

void clear_progress() {
    if (on_terminal)
        std::fprintf(stderr, "\r%60s\r", "");
}

// The library prints from two threads. A failure among the last pictures shows in no other way.
std::atomic<bool> error_printed;

// The warnings V022 to V026 each report a fault of the decoder's buffer, and V291 a picture larger
// than a preset of constant picture size (D10) allows, which its buffer cannot take either. Those
// of a first pass concern no stream, and are not shown.
std::atomic<int> buffer_faults;
std::atomic<bool> measuring;

bool is_buffer_fault(std::string_view text) {
    constexpr std::string_view codes[] = {"V022:", "V023:", "V024:", "V025:", "V026:", "V291:"};
    return std::ranges::any_of(codes,
                               [&](std::string_view code) { return text.starts_with(code); });
}

template <bool IsError>
void print_message(const char* format, ...) {
    char text[512];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    if (!IsError && is_buffer_fault(text)) {
        if (measuring)
            return;
        ++buffer_faults;
    }
    clear_progress();
    std::fprintf(stderr, "%s: %s\n", IsError ? "error" : "warning", text);
    if (IsError)
        error_printed = true;
}

zentra_function get_callback(const char* name) {
    if (name == std::string_view("err_printf"))
        return reinterpret_cast<zentra_function>(print_message<true>);
    if (name == std::string_view("wrn_printf"))
        return reinterpret_cast<zentra_function>(print_message<false>);
    return nullptr;
}

// Lends the library one chunk over and over, and writes what it confirms to a file, if there is
// one. The encoding thread calls it, so a failure is only noted here, and nothing is written after
// it: the file then ends where the failure came.
struct output_stream : buffstream {
    output_file* destination;
    std::vector<uint8_t> chunk = std::vector<uint8_t>(1 << 20);
    uint64_t bytes = 0;
    uint64_t whole_bytes = 0; // to the end of the last picture that was written whole
    int whole_pictures = 0;
    int error = 0;

    static output_stream& of(buffstream* stream) { return *static_cast<output_stream*>(stream); }

    explicit output_stream(output_file* to) : buffstream{}, destination(to) {
        chunk_size = [](buffstream* stream) {
            return static_cast<uint32_t>(of(stream).chunk.size());
        };
        request = [](buffstream* stream, uint32_t) { return of(stream).chunk.data(); };
        confirm = [](buffstream* stream, uint32_t size) { return of(stream).store(size); };
        aux = [](buffstream* stream, uint32_t, uint32_t code, void*, uint32_t) {
            if (code == ZENTRA_AUX_PICTURE_END)
                of(stream).end_picture();
            return 0;
        };
    }

    uint32_t store(uint32_t size) {
        if (error != 0)
            return 0;
        if (destination && !destination->write(chunk.data(), size)) {
            error = errno;
            return 0;
        }
        bytes += size;
        return size;
    }

    // The library says so once the picture's last byte is confirmed, also where that failed. The
    // first whole picture puts the stream in the place of a file that was there.
    void end_picture() {
        if (error != 0)
            return;
        if (whole_pictures == 0 && destination && !destination->commit()) {
            error = errno;
            return;
        }
        whole_bytes = bytes;
        ++whole_pictures;
    }
};

// Keeps what the first pass learns, 48 bytes a picture, in memory.
struct statistics_stream : buffstream {
    std::array<std::string, 8> channels;
    std::array<size_t, 8> positions{};

    statistics_stream() : buffstream{} {
        aux = [](buffstream* stream, uint32_t channel, uint32_t code, void* record, uint32_t size) {
            auto& self = *static_cast<statistics_stream*>(stream);
            return self.obey(channel, code, static_cast<char*>(record), size) ? 0 : -1;
        };
    }

    bool obey(uint32_t channel, uint32_t code, char* record, uint32_t size) {
        switch (code) {
        case ZENTRA_STATS_OPEN_WRITE:
            channels[channel].clear();
            return true;
        case ZENTRA_STATS_OPEN_READ:
            positions[channel] = 0;
            return !channels[channel].empty();
        case ZENTRA_STATS_WRITE:
            channels[channel].append(record, size);
            return true;
        case ZENTRA_STATS_READ: {
            const size_t copied = channels[channel].copy(record, size, positions[channel]);
            positions[channel] += copied;
            return copied == size;
        }
        default:
            return code == ZENTRA_STATS_CLOSE;
        }
    }
};

class progress_meter {
public:
    void count_picture(const char* stage) {
        ++pictures_;
        if (on_terminal && seconds() >= next_update_) {
            std::fprintf(stderr, "\r%s: picture %d, %.0f a second ", stage, pictures_, speed());
            next_update_ = seconds() + 0.1;
        }
    }

    int pictures() const { return pictures_; }
    double speed() const { return pictures_ / seconds(); }

private:
    double seconds() const {
        return std::chrono::duration<double>(steady_clock::now() - start_).count();
    }

    steady_clock::time_point start_ = steady_clock::now();
    double next_update_ = 0.1;
    int pictures_ = 0;
};

// Runs `wait`, a read or an open that a stop ends. Returns false once a stop has come, without
// waiting or in place of the wait that it ended, or of a failure that followed it.
template <typename Wait>
bool unless_stopped(Wait wait) {
    try {
        if (stop_signal() == 0) {
            wait();
            return true;
        }
    } catch (const std::exception&) {
        if (stop_signal() == 0)
            throw;
    }
    return false;
}

struct pass_result {
    bool ok;                        // the library took every picture, and reported no error
    std::exception_ptr input_fault; // which ended the pictures
};

// One life of an instance: New, Init, the puts of at most `limit` pictures, Done and Free. The
// pictures before a fault of the input still make a stream.
pass_result run_pass(mpeg_v_settings settings, uint32_t pass, y4m_reader& source,
                     output_stream& output, statistics_stream& statistics, progress_meter& progress,
                     int limit) {
    const std::unique_ptr<zentra_video, void (*)(zentra_video*)> encoder(
        zentraVideoNew(get_callback, &settings, 0, ZENTRA_CPU_DETECT, 0, 0), zentraVideoFree);
    if (!encoder)
        return {false, nullptr};

    measuring = pass == ZENTRA_INIT_FIRST_PASS;
    const uintptr_t arguments[] = {
        reinterpret_cast<uintptr_t>(static_cast<buffstream*>(&statistics))};
    int32_t status = zentraVideoInit(encoder.get(), &output, pass, arguments);
    std::exception_ptr input_fault;
    try {
        for (std::optional<frame_info> picture;
             status == ZENTRA_OK && progress.pictures() < limit &&
             unless_stopped([&] { picture = source.next_picture(); }) && picture;) {
            status = zentraVideoPutFrameV(encoder.get(), &*picture, nullptr);
            if (status == ZENTRA_OK)
                progress.count_picture(pass == ZENTRA_INIT_FIRST_PASS ? "Measuring" : "Coding");
        }
    } catch (...) {
        input_fault = std::current_exception();
    }
    if (progress.pictures() == 0)
        output.destination = nullptr; // the end code alone is no stream
    zentraVideoDone(encoder.get(), status != ZENTRA_OK);
    return {status == ZENTRA_OK && !error_printed, input_fault};
}

// "the stream ends after 3 pictures"
std::string stream_end(int pictures) {
    return "the stream ends after " + std::to_string(pictures) +
           (pictures == 1 ? " picture" : " pictures");
}

std::string stop_note(int pictures) {
    const std::string stopped = std::string("stopped by ") + stop_signal_name();
    return stopped + ": " + (pictures == 0 ? "no picture was coded" : stream_end(pictures));
}

// After a failed write, or a failure of the library, keeps the pictures that were written whole and
// ends the stream after them with its end code, as a stop does; an output that cannot be cut, such
// as a pipe, keeps what it took. Throws, naming the failure.
[[noreturn]] void end_after_whole_pictures(output_file& destination, const output_stream& output,
                                           const std::string& failure) {
    constexpr uint8_t sequence_end_code[] = {0, 0, 1, 0xB7};
    if (output.whole_pictures == 0) {
        destination.discard();
        destination.fail(failure);
    }
    if (!destination.cut(output.whole_bytes))
        destination.fail(failure);
    const bool ended = destination.write(sequence_end_code, sizeof sequence_end_code);
    destination.fail(failure + ": " + stream_end(output.whole_pictures) +
                     (ended ? "" : ", without its end code"));
}

// Both passes; `progress` counts the pictures that the last one has taken.
void code_passes(const options& wanted, const mpeg_v_settings& settings, y4m_reader& source,
                 output_file& destination, progress_meter& progress) {
    statistics_stream statistics;
    int limit = std::numeric_limits<int>::max();
    std::exception_ptr input_fault;
    if (wanted.two_pass) {
        output_stream nowhere(nullptr);
        progress_meter measured;
        const pass_result first = run_pass(settings, ZENTRA_INIT_FIRST_PASS, source, nowhere,
                                           statistics, measured, limit);
        if (first.input_fault && measured.pictures() == 0)
            std::rethrow_exception(first.input_fault);
        if (!first.ok)
            throw std::runtime_error("the first pass failed");
        if (stop_signal() != 0)
            return; // stopped while measuring: nothing is coded
        // The second pass codes what the first measured, and reports the fault that ended it then.
        limit = measured.pictures();
        input_fault = first.input_fault;
        source.rewind();
        clear_progress();
    }

    progress = {}; // its clock starts now
    output_stream output(&destination);
    const uint32_t pass = wanted.two_pass ? ZENTRA_INIT_SECOND_PASS : 0;
    const pass_result coded = run_pass(settings, pass, source, output, statistics, progress, limit);
    if (!coded.ok || output.error)
        end_after_whole_pictures(destination, output,
                                 output.error ? std::strerror(output.error) : "coding failed");
    if (coded.input_fault)
        input_fault = coded.input_fault;

    clear_progress();
    if (progress.pictures() == 0) {
        if (input_fault)
            std::rethrow_exception(input_fault);
        return; // stopped before the first
    }
    destination.close();
    const double reached = 8.0 * output.bytes * settings.frame_rate / progress.pictures();
    std::fprintf(stderr, "Pictures: %d\nBit rate: %.2f Mbit/s\nSpeed: %.0f pictures a second\n",
                 progress.pictures(), reached / 1e6, progress.speed());
    // The preset cannot come near a rate far below what this video takes at its coarsest. The mean
    // of a stream shorter than a second is mostly its first I picture.
    if (wanted.bit_rate > 0 && progress.pictures() >= settings.frame_rate &&
        reached > 2 * wanted.bit_rate)
        std::fprintf(stderr, "zentra-encode: the stream reached %s, more than twice the %s asked\n",
                     bit_rate_name(reached).c_str(), bit_rate_name(wanted.bit_rate).c_str());
    if (input_fault)
        std::rethrow_exception(input_fault);
    if (const int faults = buffer_faults; faults > 0)
        destination.fail(std::to_string(faults) +
                         (faults == 1 ? " buffer fault" : " buffer faults") +
                         ": the stream breaks its decoder's buffer");
}

void encode(const options& wanted) {
    check_standard_streams(wanted.input, wanted.output);
    if (wanted.input == "-" && isatty(STDIN_FILENO))
        throw usage_error("the video is not read from a terminal: name a file, or redirect "
                          "standard input");
    if (wanted.output == "-" && isatty(STDOUT_FILENO))
        throw usage_error("the stream is not written to a terminal: name a file, or redirect "
                          "standard output");
    catch_stop_signals();
#ifdef SIGXFSZ
    // A write beyond the limit of a file's size then fails, as on a full disk.
    std::signal(SIGXFSZ, SIG_IGN);
#endif
    std::optional<y4m_reader> opened; // a pipe may take long to bring the header
    if (!unless_stopped([&] { opened.emplace(wanted.input); }))
        throw std::runtime_error(stop_note(0));
    y4m_reader& source = *opened;
    if (wanted.two_pass && !source.can_rewind())
        throw usage_error("two passes need a file to read, not a pipe");
    if (const std::optional<file_identity> output = identity_of_output(wanted.output);
        output && same_file(*output, source.input().identity()))
        throw usage_error("the output would overwrite the input");
    const coding_plan plan = plan_coding(wanted, source.format(), get_callback);
    for (const std::string& note : plan.notes)
        std::fprintf(stderr, "zentra-encode: %s\n", note.c_str());

    std::optional<output_file> opened_output; // a FIFO waits for its reader
    if (!unless_stopped([&] { opened_output.emplace(wanted.output); }))
        throw std::runtime_error(stop_note(0));
    output_file& destination = *opened_output;
    progress_meter progress;
    try {
        code_passes(wanted, plan.settings, source, destination, progress);
        if (stop_signal() != 0)
            throw std::runtime_error(stop_note(progress.pictures()));
    } catch (...) {
        // A stream cut short keeps its pictures, but a failed start leaves no stream behind.
        if (progress.pictures() == 0)
            destination.discard();
        throw;
    }
}

// Writes `text` to standard output in one call, and fails, as other tools do, where it could not
// all be written, with the reason that the failed call gave.
void write_standard_output(const std::string& text) {
    errno = 0;
    if (std::fwrite(text.data(), 1, text.size(), stdout) == text.size() && std::fflush(stdout) == 0)
        return;
    const int reason = errno;
    throw std::runtime_error(reason != 0 ? std::string("write error: ") + std::strerror(reason)
                                         : "write error");
}

} // namespace

int main(int count, char** arguments) try {
    hold_closed_standard_streams();
    const options wanted = parse_options({arguments + 1, arguments + count});
    if (wanted.help) {
        check_standard_streams("", "-"); // which the text goes to
        write_standard_output(help_text());
    } else {
        encode(wanted);
    }
    return 0;
} catch (const usage_error& error) {
    std::fprintf(stderr, "zentra-encode: %s\nTry 'zentra-encode --help'.\n", error.what());
    return 2;
} catch (const std::exception& error) {
    clear_progress();
    std::fprintf(stderr, "zentra-encode: %s\n", error.what());
    return stop_signal() != 0 ? end_by_stop_signal() : 1;
}
