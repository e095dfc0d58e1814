// A hostile host. It makes any calls that the interface allows, lets memory, threads and streams
// fail, and damages what a first pass has left. Whatever happens, every record and all memory must
// come back, and no picture may be lost without a message.
#include "interface/loans.h"
#include "interface/settings.h"
#include "runtime/test_seams.h"
#include "support/encode.h"
#include "support/scratch_folder.h"
#include "support/stream_parser.h"

#include <algorithm>
#include <filesystem>
#include <optional>

namespace zentra::fuzz {
namespace {

constexpr uint32_t flags_without_records = 0xFFF;
constexpr uint32_t output_flags = ZENTRA_PUT_SOURCE_OUT | ZENTRA_PUT_RECON_OUT;

// ---- The machine and the host -------------------------------------------------------------------

scoped_machine::description choose_machine(choices& input) {
    scoped_machine::description machine{.processors =
                                            input.among({1, 1, 1, 1, 1, 1, 2, 2, 3, 8, 12})};
    machine.avx2 = !input.one_in(4);
    if (input.one_in(32))
        machine.thread_starts = input.below(4);
    if (input.one_in(32))
        machine.semaphores = input.below(8);
    return machine;
}

// A host in haste may leave an operation of a stream null, which Init must refuse if it would call
// it. Returns whether the output stream lacks one; of the statistics stream only two passes call
// aux.
bool leave_out_an_operation(test::host& host, choices& input) {
    switch (input.below(5)) {
    case 0:
        host.output.request = nullptr;
        return true;
    case 1:
        host.output.confirm = nullptr;
        return true;
    case 2:
        host.output.chunk_size = nullptr;
        return true;
    case 3:
        host.output.aux = nullptr;
        return true;
    default:
        host.statistics.aux = nullptr;
        return false;
    }
}

test::host_options choose_host(choices& input) {
    constexpr size_t patience = 1024; // chunks; stuffing at a high rate could fill millions
    test::host_options options{.offers_dbg_printf = true};
    test::output_options& output = options.output;
    output.chunk_size = input.among({512, 512, 512, 512, 4096, 257, 100, 31, 5, 4, 3, 0});
    output.refuse_beyond = input.one_in(16) ? input.below(65536) : patience * output.chunk_size;
    if (input.one_in(16))
        output.refused_request = input.below(64);
    if (input.one_in(16))
        options.failed_allocation = input.below(40);
    return options;
}

// ---- Init ---------------------------------------------------------------------------------------

// What Init's arguments point to.
struct init_arguments {
    init_arguments(const mpeg_v_settings& settings, choices& input);

    // Points into the members below, so the object must stay where it was built, uncopied, and
    // outlive the encoder that is given the map.
    std::map<uint32_t, const void*> by_option;
    std::vector<forced_type_entry> forced_types;
    std::optional<host_pixels> start_pixels;
    start_picture start{};
    std::optional<user_data> sequence_user_data;
};

uint32_t choose_gop_flags(choices& input) {
    const uint32_t flags = input.below(8);
    return flags & ZENTRA_GOP_RENUMBER ? flags | static_cast<uint32_t>(input.number()) << 8 : flags;
}

std::vector<forced_type_entry> choose_forced_types(choices& input) {
    std::vector<forced_type_entry> list(input.below(8));
    uint32_t frame_number = 0;
    for (forced_type_entry& entry : list) {
        // Steps of 0 repeat a frame number and -1 goes back, so the list may be out of order:
        // steps of 3, 0 and -1 give 3, 3, 2. A -1 at the start wraps to 0xFFFFFFFF.
        frame_number += input.among({0, 1, 1, 2, 3, 4, 7, -1});
        entry = {frame_number, choose_gop_flags(input)};
    }
    list.push_back({ZENTRA_FORCED_TYPES_END, 0});
    return list;
}

start_picture choose_start(const host_picture_buffer& pixels, choices& input) {
    start_picture start{};
    start.gop_offset = input.number();
    start.i_picture_offset = input.number();
    start.vbv_level = input.number();
    start.width = pixels.width;
    start.height = pixels.height;
    start.fourcc = pixels.fourcc;
    start.buffer = pixels.plane[0];
    start.stride = pixels.stride[0];
    return start;
}

init_arguments::init_arguments(const mpeg_v_settings& settings, choices& input) {
    if (input.one_in(4)) {
        forced_types = choose_forced_types(input);
        by_option[ZENTRA_INIT_FORCED_TYPES] = forced_types.data();
    }
    if (input.one_in(6)) {
        start_pixels.emplace(settings, host_pixels::use::source, input).paint(0, input);
        start = choose_start(start_pixels->record, input);
        by_option[ZENTRA_INIT_START_PICTURE] = &start;
    }
    if (input.one_in(6)) {
        // Refers to the whole user_data object, not to a copy of its base, because the release
        // callback casts the record back to that type.
        const user_data_record& record = sequence_user_data.emplace(input);
        by_option[input.among({ZENTRA_INIT_USER_DATA_ONCE, ZENTRA_INIT_USER_DATA_ALWAYS})] =
            &record;
    }
    // emplace() leaves an option that is already present alone, so a null gets in only where no
    // real argument was chosen.
    if (input.one_in(16))
        by_option.emplace(input.among({ZENTRA_INIT_SKIP_ARGUMENT, ZENTRA_INIT_STATS_STREAM,
                                       ZENTRA_INIT_FORCED_TYPES, ZENTRA_INIT_START_PICTURE}),
                          nullptr);
}

// ---- Puts ---------------------------------------------------------------------------------------

// The flags of one put, and the records that the library may only use during the call.
struct put_arguments {
    put_arguments(const mpeg_v_settings& settings, loans& lent, choices& input);

    bool converts_only() const {
        return (flags & ZENTRA_PUT_CONVERT_ONLY) && (flags & output_flags);
    }

    uint32_t flags = 0;
    // One pointer for each flag that offer() adds, in the order of the offers. Flag and pointer
    // are added together, a null one included, so the two agree in number.
    std::vector<void*> list;

    vbv_target_record target{}, floor{};
    vbv_level_record level{};
    analysis_record analysis{};
    frame_callback_record callback{0, {}, [](frame_report*) {}};

private:
    template <typename Make>
    void offer(uint32_t flag, choices& input, Make make_record) {
        if (!input.one_in(4))
            return;
        flags |= flag;
        // When null is chosen the maker is not called, so nothing is lent that could not come
        // back.
        list.push_back(input.one_in(16) ? nullptr : make_record());
    }
};

vbv_target_record* choose_vbv_request(vbv_target_record& record, choices& input) {
    record.level = input.one_in(2) ? input.number() : input.below(128) * 16384;
    record.count = input.number();
    return &record;
}

analysis_record* choose_analysis(analysis_record& record, choices& input) {
    record.callback = [](analysis_record*) {};
    record.host_scene_flags = input.number();
    record.scene_flags = input.number();
    record.forced_type = input.number();
    record.user_flags = choose_gop_flags(input);
    return &record;
}

put_arguments::put_arguments(const mpeg_v_settings& settings, loans& lent, choices& input) {
    if (input.one_in(3))
        flags = input.among({ZENTRA_PUT_SKIP_MASK, ZENTRA_PUT_NO_DATA, flags_without_records});
    // Keeps a random subset of the chosen group: 0xFFF with the draw 0x1234 leaves 0x234. Without
    // a group no bytes are used up. It must come before the offers, whose flags it would otherwise
    // clear without taking their pointers off the list.
    flags &= input.bytes(flags != 0 ? 2 : 0);
    if (!input.one_in(3))
        return;

    const auto picture = [&] { return lent.lend_picture(settings, input); };
    const auto offer_outputs = [&] {
        offer(ZENTRA_PUT_SOURCE_OUT, input, picture);
        offer(ZENTRA_PUT_RECON_OUT, input, picture);
    };
    // A conversion offers the output records alone. If neither is taken up, converts_only() is
    // false and the put is counted like an ordinary picture.
    if (input.one_in(8)) {
        flags |= ZENTRA_PUT_CONVERT_ONLY;
        offer_outputs();
        return;
    }
    offer(ZENTRA_PUT_VBV_TARGET, input, [&] { return choose_vbv_request(target, input); });
    offer(ZENTRA_PUT_VBV_FLOOR, input, [&] { return choose_vbv_request(floor, input); });
    offer_outputs();
    offer(ZENTRA_PUT_USER_DATA, input, [&] { return lent.lend_user_data(input); });
    offer(ZENTRA_PUT_VBV_LEVEL, input, [&] { return &level; });
    offer(ZENTRA_PUT_PRECODED, input, [] { return nullptr; }); // these have their own target
    offer(ZENTRA_PUT_ANALYSIS, input, [&] { return choose_analysis(analysis, input); });
    offer(ZENTRA_PUT_CALLBACK, input, [&] { return &callback; });
}

// Geometry whose rows would reach more than 2^31 - 1 bytes beyond the first. The library must
// refuse it before it reads a byte: past the first row, the host has none of them.
void move_out_of_reach(int32_t& stride, int32_t& width, int32_t& height, choices& input) {
    // Two rows and two samples are enough to go too far: at a stride of INT32_MAX, even with one
    // byte a sample, the second sample of the second row lies 2147483648 bytes from the first.
    width = std::max(width, 2);
    height = std::max(height, 2);
    switch (input.below(3)) {
    case 0:
        stride = INT32_MAX;
        break;
    case 1:
        stride = INT32_MIN;
        break;
    default:
        stride = std::max(stride, 1); // at a stride of 0 each row is the first, within reach
        width = INT32_MAX;
        if (input.one_in(2))
            height = INT32_MAX;
    }
}

// Of every n puts, the one halfway through is dropped.
bool is_decimated(int put_number, int n) {
    // With n = 4 the puts 1, 5, 9 are dropped, with n = 3 the puts 0, 3, 6. For n = 1 the formula
    // would give -1 and match nothing, so it has its own case, which drops every put. At 0 none is
    // dropped.
    return n > 0 && put_number % n == (n == 1 ? 0 : n / 2 - 1);
}

// Goes on after a put has failed. Returns how many pictures were queued.
int put_pictures(zentra_video* instance, const mpeg_v_settings& settings, int count, loans& lent,
                 choices& input) {
    int offered = 0, queued = 0;
    for (int number = 0; number < count; ++number) {
        // Lives for a single put. The library has to be finished with the pixels on return, since
        // they are freed before the next round.
        host_pixels source(settings, host_pixels::use::source, input);
        source.paint(number, input);
        const host_picture_buffer& pixels = source.record;
        const uint8_t* buffer = input.one_in(32) ? nullptr : pixels.plane[0];
        int32_t stride = pixels.stride[0], width = pixels.width, height = pixels.height;
        if (input.one_in(32))
            move_out_of_reach(stride, width, height, input);
        const put_arguments put(settings, lent, input);
        const int32_t status = zentraVideoPutFrame(instance, buffer, stride, width, height,
                                                   pixels.fourcc, put.flags, put.list.data());
        // Freed as early as possible: a record that is back but still used shows up during the
        // following puts.
        lent.take_back();

        // A conversion ends the test before `offered` goes up, so it takes no place in the count
        // that decides which puts are decimated.
        if (put.converts_only() || is_decimated(offered++, settings.input_decimation))
            continue;
        // Without a buffer a put repeats a picture and still counts, except with the VBV level
        // flag, when an accepted put adds nothing.
        queued += status == ZENTRA_OK && (buffer || !(put.flags & ZENTRA_PUT_VBV_LEVEL));
    }
    return queued;
}

// ---- One encode ---------------------------------------------------------------------------------

// A refused picture, and one with nothing to repeat, draw an error and do not stop the encoder.
bool reports_a_stop(const test::messages& printed) {
    const int harmless = printed.errors.count("Cannot convert") + printed.errors.count("V005:") +
                         printed.errors.count("can't insert");
    // An error that fits none of the harmless texts tips the comparison: two refused pictures
    // among three errors give 3 > 2. The texts must match the library's messages, or a harmless
    // error would pass for a stop and the stream would go unchecked.
    return std::ssize(printed.errors) > harmless || printed.warnings.mentions("Abort.");
}

// Pictures before the first GOP header continue the start picture's GOP, at `gop_offset`.
void require_each_picture_once(const test::byte_string& bytes, int queued, int gop_offset) {
    constexpr uint32_t temporal_references = 1024;
    const test::parsed_stream stream = test::parse_stream(bytes);
    require(std::ssize(stream.pictures) == queued, "the stream holds the queued pictures");

    std::vector<bool> shown(queued);
    for (const test::parsed_picture& picture : stream.pictures) {
        if (picture.gop)
            gop_offset = 0;
        // Unsigned arithmetic wraps at 2^32, a multiple of 1024, so the remainder holds below zero
        // too: number 1 at an offset of 1022 gives position 3.
        const uint32_t position =
            (static_cast<uint32_t>(picture.display_number) - gop_offset) % temporal_references;
        // As many pictures as positions, each below `queued` and none twice, means that no
        // position is left empty.
        require(position < shown.size() && !shown[position], "each picture has its own position");
        shown[position] = true;
    }
}

struct pass_plan {
    mpeg_v_settings settings;
    int picture_count;
    uint32_t mode; // the bits of ZENTRA_INIT_PASS_MASK
};

// `input` is taken by value, so both runs of a two-pass encode start from the same draws and get
// the same machine and host. `statistics` is copied into the host and copied back at the end,
// which is how the second pass gets what the first wrote.
void run_pass(const pass_plan& plan, test::statistics_stream& statistics, choices input) {
    const scoped_machine machine(choose_machine(input));
    test::host host(choose_host(input));
    host.statistics = statistics;
    const bool output_is_lacking = input.one_in(64) && leave_out_an_operation(host, input);
    const init_arguments arguments(plan.settings, input);
    const uint32_t options =
        plan.mode | input.among({0u, 0u, ZENTRA_INIT_NOISE_FILTER, ZENTRA_INIT_PASS_THROUGH});
    const int32_t cpu_mode = input.one_in(8) ? input.below(8) : int{ZENTRA_CPU_DETECT};
    const bool aborts = input.one_in(16);
    // Declared ahead of the encoder, so that the records are still there while it is being
    // destroyed.
    loans lent;

    // The encoder's scope is this `if`, so it is gone before the memory check below. When get()
    // gives null, only the memory and the channels are checked.
    if (test::encoder encoder(host, plan.settings, cpu_mode, input.number()); encoder.get()) {
        const bool started = encoder.init(options, arguments.by_option) == ZENTRA_OK;
        require(!started || !output_is_lacking, "Init refuses a stream that lacks an operation");
        // Puts go on even after a failed Init, and must then queue nothing.
        const int queued =
            put_pictures(encoder.get(), plan.settings, plan.picture_count, lent, input);
        encoder.done(aborts);
        lent.take_back();
        require(lent.all_back(), "every record is back after Done");
        require(started || (queued == 0 && !host.printed.errors.empty()), "a failed Init says why");
        if (started && !aborts && !reports_a_stop(host.printed)) {
            // At this point no error or warning told of a stop, so an abort noted only among the
            // infos would be a silent loss of pictures.
            require(queued == 0 || !host.printed.infos.mentions("encoding aborted"),
                    "an abort is announced");
            require_each_picture_once(host.output.bytes, queued, arguments.start.gop_offset);
        }
    }
    require(host.live_allocations() == 0, "all memory is back after Free");
    statistics = host.statistics;
    for (const auto& channel : statistics.channels)
        require(channel.open == decltype(channel.open)::closed, "Done closes the channels");
}

// ---- Two passes ---------------------------------------------------------------------------------

void damage_records(test::statistics_stream& statistics, choices& input) {
    constexpr int record_words = sizeof(vbrdata_record) / 4;
    test::byte_string& bytes = statistics.channels[0].bytes;
    for (int count = input.below(8); count > 0 && !bytes.empty(); --count) {
        const int record = input.below(bytes.size() / sizeof(vbrdata_record));
        const int word = input.one_in(2) ? input.below(record_words) : 0; // else the picture type
        const int32_t value = input.number();
        // Copied bytewise, because a byte buffer promises no alignment for a 32-bit word.
        std::memcpy(&bytes[4 * (record * record_words + word)], &value, sizeof value);
    }
    if (input.one_in(8))
        bytes.resize(input.below(bytes.size() + 1));
    if (input.one_in(8)) // channel 1 alone is taken as it is
        std::swap(statistics.channels[0], statistics.channels[1]);
}

// The library's own side files lie in the working directory.
class scratch_directory {
public:
    scratch_directory() { std::filesystem::current_path(folder_.path()); }
    // Leaves the folder before `folder_` is destroyed, since the members go after this body.
    // `previous_` was set before the constructor's body changed the directory.
    ~scratch_directory() { std::filesystem::current_path(previous_); }

private:
    test::scratch_folder folder_;
    std::filesystem::path previous_ = std::filesystem::current_path();
};

void run_passes(choices input) {
    pass_plan plan{choose_settings(input), input.below(32),
                   input.among({0u, 0u, 0u, 0u, ZENTRA_INIT_FIRST_PASS, ZENTRA_INIT_FIRST_PASS,
                                ZENTRA_INIT_MULTIPASS, ZENTRA_INIT_SECOND_PASS, 0xC00u})};
    test::statistics_stream statistics;
    if (plan.mode != ZENTRA_INIT_FIRST_PASS && plan.mode != ZENTRA_INIT_MULTIPASS)
        return run_pass(plan, statistics, input);

    // Spans both runs, so side files from the first are still there for the second.
    std::optional<scratch_directory> directory;
    if (plan.mode == ZENTRA_INIT_MULTIPASS)
        directory.emplace();
    // The draws between the passes come from 64 bytes of their own. Taken from `input`, they would
    // make the second run start at another point than the first.
    choices between(input.take(64));
    if (between.one_in(8))
        statistics.refused_write = between.below(128);
    run_pass(plan, statistics, input);

    damage_records(statistics, between);
    // The second pass may thus get a picture count or settings that the statistics do not fit.
    if (between.one_in(4))
        plan.picture_count = between.below(32);
    if (between.one_in(4))
        change_settings(plan.settings, between);
    // A multipass run keeps its mode. After a first pass comes mostly a second, and now and then
    // another first pass over the records already there.
    if (!directory && !between.one_in(8))
        plan.mode = ZENTRA_INIT_SECOND_PASS;
    run_pass(plan, statistics, input);
}

} // namespace
} // namespace zentra::fuzz

// libFuzzer calls this many times in one process, so an input must leave nothing behind; what it
// builds is local to run_passes().
int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    zentra::fuzz::run_passes(zentra::fuzz::choices({data, size}));
    return 0;
}
