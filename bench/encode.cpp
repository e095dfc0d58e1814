// Times one encode of raw footage through the public interface, from New to Done, with the
// footage and the stream in memory. It prints one line of name=value pairs.
#include "zentra_video.h"

#include <sys/mman.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <malloc.h>
#include <map>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Its text is what the thrown `invalid_argument` carries, so `main` prints it on standard error
// and exits with failure. A name listed here is accepted only if it is also a key of `values_`.
constexpr char usage[] = R"(usage: encode_bench input=FILE [name=value]...
  input    raw pictures in the layout below
  layout   I420 (default), UYVY or BGR4
  preset   stream type, in its 625-line flavour (4)
  width    and height: of the pictures (the preset's)
  rate     constant bit/s (the preset's own rate and mode)
  level    of zentraVideoPerformance, 0 to 31 (16, as in the presets)
  pictures at most so many (all)
  repeats  times are the median of so many encodes (1)
  output   a file for the stream (none)
)";

// Each accepted name is in the map from the start, and empty text means that it was not given, so
// `rate=` is the same as no rate. A name that is missing from the map is refused by the
// constructor, and `at` would throw for it.
class arguments {
public:
    explicit arguments(std::span<char*> words) {
        for (const std::string word : words) {
            // Splits at the first `=`, so a path may hold further ones. A name given twice keeps
            // its last value.
            const size_t equals = word.find('=');
            const std::string name = word.substr(0, equals);
            if (equals == word.npos || !values_.contains(name))
                throw std::invalid_argument(usage);
            values_[name] = word.substr(equals + 1);
        }
        if (!has("input"))
            throw std::invalid_argument(usage);
    }

    const std::string& text(const char* name) const { return values_.at(name); }
    bool has(const char* name) const { return !text(name).empty(); }
    // Reads through a floating-point number, so that `rate=6e6` gives 6000000; a fraction is
    // dropped. Text that does not begin with a number makes `stod` throw, which ends the program
    // through `main`.
    int number(const char* name, int otherwise) const {
        return has(name) ? static_cast<int>(std::stod(text(name))) : otherwise;
    }

private:
    std::map<std::string, std::string> values_ = {
        {"input", ""}, {"layout", "I420"}, {"preset", ""},   {"width", ""},   {"height", ""},
        {"rate", ""},  {"level", ""},      {"pictures", ""}, {"repeats", ""}, {"output", ""}};
};

// The defaults must be filled in first, as an absent width or height falls back to the value that
// they left in `settings`.
mpeg_v_settings settings_from(const arguments& given) {
    mpeg_v_settings settings;
    zentraVideoDefaults(&settings, given.number("preset", ZENTRA_TYPE_DVD), 1);
    settings.horizontal_size = given.number("width", settings.horizontal_size);
    settings.vertical_size = given.number("height", settings.vertical_size);
    zentraVideoPerformance(&settings, ZENTRA_PERFORMANCE_FINE, given.number("level", 16));
    if (given.has("rate")) {
        settings.bit_rate = settings.max_bit_rate = settings.avg_bit_rate = given.number("rate", 0);
        settings.constant_bitrate = 1;
        settings.fixed_vbv_delay = 0;
    }
    return settings;
}

// Stays until the program ends. Huge pages keep the cost of finding it out of the timing.
std::span<const uint8_t> load_file(const std::string& path, size_t most) {
    // Reads no more than the pictures asked for: ten I420 pictures of 720 by 576 take at most
    // 6220800 bytes, however long the file is.
    const size_t size = std::min<size_t>(std::filesystem::file_size(path), most);
    void* bytes = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    // The advice comes before the read first touches the pages, as it is then that the system
    // chooses their size.
    madvise(bytes, size, MADV_HUGEPAGE);
    // An empty input ends here too, since `mmap` refuses a length of 0.
    if (bytes == MAP_FAILED ||
        !std::ifstream(path, std::ios::binary).read(static_cast<char*>(bytes), size))
        throw std::runtime_error("cannot read " + path);
    return {static_cast<const uint8_t*>(bytes), size};
}

// The pictures point into the mapping and copy no samples, which is why the mapping must outlast
// them.
std::vector<frame_info> footage_from(const arguments& given, int width, int height) {
    struct layout {
        uint32_t fourcc;
        // `stride` is the bytes in a row of the first plane, and `rows` is how many such rows fill
        // a whole picture. For I420 the two quarter-size chroma planes add half as many rows
        // again: 720 by 576 gives 864 rows, or 622080 bytes.
        int stride, rows;
    };
    const std::map<std::string, layout> layouts = {
        {"I420", {ZENTRA_FOURCC_I420, width, height * 3 / 2}},
        {"UYVY", {ZENTRA_FOURCC_UYVY, 2 * width, height}},
        {"BGR4", {ZENTRA_FOURCC_BGR4, 4 * width, height}}};
    if (!layouts.contains(given.text("layout")))
        throw std::invalid_argument(usage);
    const auto [fourcc, stride, rows] = layouts.at(given.text("layout"));

    const size_t size = static_cast<size_t>(stride) * rows;
    std::span rest = load_file(given.text("input"), size * given.number("pictures", INT32_MAX));
    std::vector<frame_info> pictures;
    pictures.reserve(rest.size() / size);
    // Takes whole pictures only: an input of two and a half pictures gives two, and the rest is
    // ignored.
    for (; rest.size() >= size; rest = rest.subspan(size))
        pictures.push_back({rest.data(), stride, width, height, fourcc, 0, 0, nullptr});
    return pictures;
}

// ---- The host

std::atomic<size_t> live_bytes, peak_bytes, allocations;

// Counts the usable size of the block, not the size asked for, because `counting_free` gets only
// the pointer and must subtract the same amount.
void* counting_malloc(size_t size) {
    void* memory = std::malloc(size);
    ++allocations;
    peak_bytes = std::max(peak_bytes.load(), live_bytes += malloc_usable_size(memory));
    return memory;
}

// The size has to be read before the block is freed. A null pointer counts as 0 bytes.
void counting_free(void* memory) {
    live_bytes -= malloc_usable_size(memory);
    std::free(memory);
}

void print_error(const char* format, ...) {
    va_list values;
    va_start(values, format);
    std::vfprintf(stderr, format, values);
    va_end(values);
    std::fputc('\n', stderr);
}

// The cast only fits the functions into one return type; the caller has to turn each back to its
// real type before calling it. Any other name gets null.
zentra_function get_callback(const char* name) {
    const std::string wanted = name;
    return wanted == "malloc"       ? reinterpret_cast<zentra_function>(counting_malloc)
           : wanted == "free"       ? reinterpret_cast<zentra_function>(counting_free)
           : wanted == "err_printf" ? reinterpret_cast<zentra_function>(print_error)
                                    : nullptr;
}

// Fills the base's function pointers with lambdas that capture nothing, so each finds its state by
// casting the `buffstream` back to this type. A `request` hands out room after the confirmed bytes
// and a `confirm` keeps some of it: with 100 bytes used, confirming 500 makes the next request
// start at 600.
struct memory_stream : buffstream {
    memory_stream() : buffstream{} {
        chunk_size = [](buffstream*) { return 1u << 16; };
        aux = [](buffstream*, uint32_t, uint32_t, void*, uint32_t) { return 0; };
        request = [](buffstream* stream, uint32_t size) {
            auto& self = *static_cast<memory_stream*>(stream);
            // Room never shrinks, so a repeat reuses what an earlier encode grew. Growing may move
            // the bytes, which ends the use of any pointer from an earlier request.
            self.room.resize(std::max(self.room.size(), self.used + size));
            return &self.room[self.used];
        };
        confirm = [](buffstream* stream, uint32_t size) {
            static_cast<memory_stream*>(stream)->used += size;
            return size;
        };
    }

    std::span<const uint8_t> bytes() const { return {room.data(), used}; }

    // The 32 MiB are filled with zeros before the clock starts, so a stream that fits in them
    // causes no growth during the timing.
    std::vector<uint8_t> room = std::vector<uint8_t>(32 << 20);
    size_t used = 0;
};

// ---- Measuring

struct times {
    double wall, user; // seconds

    // User time is summed over all threads of the process, so it can exceed wall time. The clock's
    // starting point is arbitrary, and only differences between two results mean anything.
    static times now() {
        rusage used;
        getrusage(RUSAGE_SELF, &used);
        const auto clock = std::chrono::steady_clock::now().time_since_epoch();
        return {std::chrono::duration<double>(clock).count(),
                static_cast<double>(used.ru_utime.tv_sec) + 1e-6 * used.ru_utime.tv_usec};
    }
};

// Takes the settings by value, so that each repeat starts from the same ones even though the
// encoder gets a pointer to them.
times encode(mpeg_v_settings settings, std::span<frame_info> pictures, memory_stream& stream) {
    // Each encode overwrites the one before, and `run` reports and saves the last.
    stream.used = 0;
    const times start = times::now();
    zentra_video* encoder = zentraVideoNew(get_callback, &settings, 0, ZENTRA_CPU_DETECT, 0, 0);
    if (!encoder)
        throw std::runtime_error("the settings were refused");
    bool ok = zentraVideoInit(encoder, &stream, 0, nullptr) == ZENTRA_OK;
    // After a failure `ok` stays false and no further picture is put, but `zentraVideoDone` is
    // still called, and told of it.
    for (frame_info& picture : pictures)
        ok = ok && zentraVideoPutFrameV(encoder, &picture, nullptr) == ZENTRA_OK;
    zentraVideoDone(encoder, !ok);
    // Read before `zentraVideoFree`, which is therefore not timed. The throw for a failed encode
    // waits until the encoder is freed.
    const times end = times::now();
    zentraVideoFree(encoder);
    if (!ok)
        throw std::runtime_error("the encode failed");
    return {end.wall - start.wall, end.user - start.user};
}

// Sorts its own copy by the chosen field, so the wall and user medians may come from different
// runs. Of an even number it takes the upper middle: of four runs, the third smallest.
double median(std::vector<times> runs, double times::*which) {
    std::ranges::sort(runs, {}, which);
    return runs[runs.size() / 2].*which;
}

// FNV-1a.
uint64_t digest(std::span<const uint8_t> bytes) {
    uint64_t hash = 0xcbf29ce484222325;
    for (const uint8_t byte : bytes)
        hash = (hash ^ byte) * 0x100000001b3;
    return hash;
}

// The size in the settings also decides how the input is cut into pictures, so the settings must
// come first.
void run(const arguments& given) {
    const mpeg_v_settings settings = settings_from(given);
    std::vector pictures = footage_from(given, settings.horizontal_size, settings.vertical_size);
    memory_stream stream;
    // At least one run, as `median` reads an element and cannot take an empty vector.
    std::vector<times> runs(std::max(given.number("repeats", 1), 1));
    for (times& each : runs)
        each = encode(settings, pictures, stream);

    const double seconds = median(runs, &times::wall);
    // The memory counters are not reset between encodes: with `repeats=3`, `allocations` is the
    // sum over all three, and `peak_bytes` the highest seen in any.
    std::printf("pictures=%zu per_second=%.1f seconds=%.4f user_seconds=%.4f peak_bytes=%zu "
                "allocations=%zu stream_bytes=%zu digest=%016" PRIx64 "\n",
                pictures.size(), static_cast<double>(pictures.size()) / seconds, seconds,
                median(runs, &times::user), peak_bytes.load(), allocations.load(), stream.used,
                digest(stream.bytes()));
    // Writes the used bytes only, not the whole room.
    if (given.has("output") &&
        !std::ofstream(given.text("output"), std::ios::binary)
             .write(reinterpret_cast<const char*>(stream.room.data()), std::ssize(stream.bytes())))
        throw std::runtime_error("cannot write " + given.text("output"));
}

} // namespace

// The `try` covers the whole body, so bad arguments are reported in the same way as a failed
// encode.
int main(int argc, char** argv) try {
    run(arguments({argv + 1, argv + argc}));
} catch (const std::exception& failure) {
    std::fprintf(stderr, "%s\n", failure.what());
    return EXIT_FAILURE;
}
