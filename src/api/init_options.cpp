#include "api/init_options.h"

#include "engine/encoder_context.h"
#include "runtime/host_list.h"
#include "runtime/sidefile_stream.h"

#include <algorithm>
#include <utility>

namespace zentra {
namespace {

constexpr uint32_t user_data_options = ZENTRA_INIT_USER_DATA_ONCE | ZENTRA_INIT_USER_DATA_ALWAYS;

using argument_list = host_list<uintptr_t>; // extra_args, by init option

// Motion estimation cannot search field pictures.
void code_frames_only(sequence_params& sequence) {
    sequence.fieldpic = 0;
    sequence.geometry =
        derive_geometry(sequence.horizontal_size, sequence.vertical_size,
                        sequence.geometry.chroma_format, sequence.progressive_sequence);
}

// Without memory for the copy, the stream has no sequence user data.
void set_sequence_user_data(encoder_context& encoder, const user_data_record* record,
                            bool repeats) {
    host_array<uint8_t>& copy = encoder.output.user_data_copy;
    if (!record || !record->data || record->length <= 0 ||
        !copy.allocate(encoder.heap, record->length))
        return;
    std::copy_n(record->data, copy.size(), copy.data());
    encoder.output.user_data = {copy.span(), repeats};
}

// Only a variable rate has a use for two passes. Any other run clears the files away.
void use_side_files(encoder_context& encoder, start_request& request) {
    encoder.side_files = sidefile_stream_new("vbrdata");
    buffstream* files = request.stats_stream = encoder.side_files.get();
    if (encoder.sequence.rate_control_mode == variable_rate)
        request.pass = first_pass;
    else if (files)
        files->aux(files, 0, ZENTRA_STATS_DELETE_ON_CLOSE, nullptr, 0);
}

// Fails if the mode needs a statistics stream and has none.
bool set_up_passes(encoder_context& encoder, start_request& request, uint32_t multipass_mode) {
    if (multipass_mode == ZENTRA_INIT_MULTIPASS)
        use_side_files(encoder, request);
    else if (multipass_mode == ZENTRA_INIT_FIRST_PASS)
        request.pass = first_pass;
    else if (multipass_mode == ZENTRA_INIT_SECOND_PASS)
        request.pass = second_pass;
    else
        return true;
    return request.stats_stream != nullptr;
}

struct missing_operation {
    const char* stream;
    const char* operation;
};

// The first operation that the library calls on one of the host's streams and finds null. Of the
// output stream it calls four, of a statistics stream aux alone.
std::optional<missing_operation> find_missing_operation(const buffstream& output,
                                                        const buffstream* statistics) {
    const std::pair<bool, const char*> operations[] = {{!output.request, "request"},
                                                       {!output.confirm, "confirm"},
                                                       {!output.chunk_size, "chunk_size"},
                                                       {!output.aux, "aux"}};
    for (const auto& [missing, name] : operations)
        if (missing)
            return missing_operation{"output", name};
    if (statistics && !statistics->aux)
        return missing_operation{"statistics", "aux"};
    return std::nullopt;
}

// A start picture's vbv_level is the room left in the buffer of the stream that it ends, and so at
// most all of it.
int most_room(const sequence_params& sequence) {
    return static_cast<int>(std::min<int64_t>(sequence.vbv_bits(), INT32_MAX));
}

} // namespace

std::optional<start_request> apply_init_options(encoder_context& encoder, buffstream* stream,
                                                uint32_t options, const uintptr_t* extra_args) {
    sequence_params& sequence = encoder.sequence;
    code_frames_only(sequence);
    encoder.raw_pass_through = (options & ZENTRA_INIT_PASS_THROUGH) != 0;
    if ((options & ZENTRA_INIT_NOISE_FILTER) || sequence.has_flag(ZENTRA_VIDEO_NOISE_FILTER))
        sequence.prefilter_strength = sequence.search_param;

    argument_list arguments{options, extra_args};
    start_request request{stream};
    arguments.take<void>(ZENTRA_INIT_SKIP_ARGUMENT);
    request.stats_stream = arguments.take<buffstream>(ZENTRA_INIT_STATS_STREAM);
    request.forced_type_list = arguments.take<forced_type_entry>(ZENTRA_INIT_FORCED_TYPES);
    request.start = arguments.take<start_picture>(ZENTRA_INIT_START_PICTURE);
    set_sequence_user_data(encoder, arguments.take<user_data_record>(user_data_options),
                           !(options & ZENTRA_INIT_USER_DATA_ONCE));

    const uint32_t multipass_mode = options & ZENTRA_INIT_PASS_MASK;
    const bool takes_statistics =
        multipass_mode == ZENTRA_INIT_FIRST_PASS || multipass_mode == ZENTRA_INIT_SECOND_PASS;
    if (!stream)
        encoder.print.err_printf("V001:No output stream");
    else if (const auto missing =
                 find_missing_operation(*stream, takes_statistics ? request.stats_stream : nullptr))
        encoder.print.err_printf("V004:Invalid %s stream, buffstream.%s is null", missing->stream,
                                 missing->operation);
    else if (request.start &&
             (request.start->vbv_level < 0 || request.start->vbv_level > most_room(sequence)))
        encoder.print.err_printf("V003:Invalid start_picture.vbv_level (%d), range is 0 .. %d",
                                 request.start->vbv_level, most_room(sequence));
    else if (!set_up_passes(encoder, request, multipass_mode))
        encoder.print.err_printf("V002:No statistics stream for multi-pass coding");
    else
        return request;
    return std::nullopt;
}

} // namespace zentra
