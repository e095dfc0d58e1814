#include "engine/precoded.h"

#include "decoder/decoder.h"
#include "engine/encoder_context.h"

#include <algorithm>

namespace zentra {
namespace {

// A picture is kept while it is smaller than so many eighths of its target.
constexpr per_picture_type<int> keep_limit_eighths = {12, 10, 9};

// From the picture start code to the end of the padding; empty if the bytes are missing.
std::span<uint8_t> stored_bytes(const coding_stages& stages, const raw_picture& raw) {
    uint8_t* entry = fifo_peek(stages.raw.of(raw), raw.raw_size());
    return entry ? std::span(entry, raw.raw_size()).subspan(raw.raw_offset) : std::span<uint8_t>();
}

// ---- Matrices -----------------------------------------------------------------------------------

struct matrix_kind {
    bool quantiser_matrices::*load;
    quantiser_matrix quantiser_matrices::*weights;

    // A matrix that holds a 0 is ignored.
    void copy(const quantiser_matrices& from, quantiser_matrices& to) const {
        if (std::ranges::count(from.*weights, 0) != 0)
            return;
        to.*weights = from.*weights;
        to.*load = from.*load || from.*weights != default_matrices.*weights;
    }
};

constexpr matrix_kind matrix_kinds[] = {
    {&quantiser_matrices::load_intra_quantiser_matrix, &quantiser_matrices::intra_quantiser_matrix},
    {&quantiser_matrices::load_non_intra_quantiser_matrix,
     &quantiser_matrices::non_intra_quantiser_matrix}};

void copy_matrices(const quantiser_matrices& from, quantiser_matrices& to) {
    for (const matrix_kind& kind : matrix_kinds)
        kind.copy(from, to);
}

bool same_weights(const quantiser_matrices& a, const quantiser_matrices& b) {
    return a.intra_quantiser_matrix == b.intra_quantiser_matrix &&
           a.non_intra_quantiser_matrix == b.non_intra_quantiser_matrix;
}

// Returns whether any weight has changed.
bool set_stream_matrices(encoder_context& encoder, const quantiser_matrices& matrices) {
    const bool changed = !same_weights(matrices, encoder.sequence.matrices);
    encoder.sequence.matrices = matrices;
    if (changed)
        build_quant_tables(encoder.stages->quant, matrices);
    return changed;
}

bool follow_matrices(encoder_context& encoder, const quantiser_matrices& source) {
    quantiser_matrices matrices = encoder.sequence.matrices;
    copy_matrices(source, matrices);
    return set_stream_matrices(encoder, matrices);
}

// ---- Decoding -----------------------------------------------------------------------------------

// The decoder sees none of the headers before a picture's start code.
sequence_header sequence_header_of(const sequence_params& sequence) {
    return {.mpeg2 = sequence.is_mpeg2,
            .horizontal_size = sequence.horizontal_size,
            .vertical_size = sequence.vertical_size,
            .progressive_sequence = sequence.progressive_sequence,
            .chroma_format = sequence.geometry.chroma_format};
}

bool create_source(encoder_context& encoder) {
    coding_stages& stages = *encoder.stages;
    stages.precoded = make_host<precoded_source>(encoder.heap);
    if (stages.precoded) {
        auto& source = *stages.precoded;
        decoder_create(source.decoder, source.state, stages.kernels);
        source.announced = encoder.sequence.matrices;
        source.decoder.headers.matrices = {source.announced, source.announced};
        source.decoder.headers.sequence = sequence_header_of(encoder.sequence);
        if (decoder_setup_sequence(source.decoder, source.state))
            return true;
    }
    encoder.print.err_printf("Cannot allocate memory for the raw-picture decoder");
    return false;
}

// A source of another width would be decoded scrambled into the stream's rows, one of another
// chroma format or syntax misread. The height may differ within the last row, as 1088 lines fit a
// stream of 1080.
bool has_stream_layout(const sequence_header& source, const sequence_params& sequence) {
    const sequence_header stream = sequence_header_of(sequence);
    sequence_header laid_out = stream;
    laid_out.horizontal_size = source.horizontal_size;
    laid_out.vertical_size = source.vertical_size;
    laid_out.chroma_format = source.chroma_format;
    return source.mpeg2 == stream.mpeg2 && laid_out.geometry() == stream.geometry();
}

// Of what earlier pictures said, only the matrices, the layout and closed_gop still hold.
void preset_headers(precoded_source& source, const sequence_params& sequence,
                    const raw_picture& raw) {
    decoder_headers& headers = source.decoder.headers;
    source.initial_matrices = headers.matrices;
    if (raw.sequence)
        source.has_stream_layout = has_stream_layout(*raw.sequence, sequence);
    if (raw.matrices) {
        copy_matrices(*raw.matrices, source.announced);
        source.initial_matrices = {source.announced, source.announced};
    }
    if (raw.type() != b_picture)
        source.closed_gop = (raw.raw_info & raw_closed_gop) != 0;
    headers = {};
    headers.sequence = sequence_header_of(sequence);
    headers.matrices = source.initial_matrices;
    headers.gop.closed_gop = source.closed_gop;
}

// The decoder stops at the picture's last macroblock, and only zero stuffing may follow. Anything
// else would go into the stream with it: the slices of one row more, as an interlaced source of the
// same height may have, or half a start code. Nor may the macroblock reach into the padding.
bool ends_in_stuffing(const decoder_bit_reader& reader) {
    return 8 * reader.bytes_left() + reader.bits >= 8 * decoder_padding && reader.window == 0 &&
           std::all_of(reader.next, reader.end, [](uint8_t byte) { return byte == 0; });
}

// Neither standard allows anything but slices from a picture's first slice to its end, and decoders
// part ways where something else comes: ours passes over it. A field pair's second field begins
// with its own headers.
bool holds_only_slices_after_the_first(std::span<const uint8_t> bytes) {
    decoder_bit_reader reader;
    bits_init(reader, bytes);
    bool in_slices = false;
    while (const uint32_t code = bits_next_start_code(reader)) {
        bits_consume_word(reader);
        const uint32_t kind = start_code_kind(code);
        if (in_slices && !(kind & (kind_slice | kind_picture)))
            return false;
        in_slices = kind == kind_slice;
    }
    return true;
}

// A picture that passes through, or has another layout, is read for its headers only.
macroblock_survey run_decoder(encoder_context& encoder, const framebuffer& fb,
                              std::span<const uint8_t> bytes) {
    coding_stages& stages = *encoder.stages;
    decoder_context& decoder = stages.precoded->decoder;
    decoder_state& state = stages.precoded->state;
    macroblock_recorder recorder{decoder, encoder.picture, stages.mb_info.data()};

    decoder_lend_planes(decoder, state,
                        {fb.cargo.raw.type() == b_picture,
                         fb.frame.origins(),
                         {stages.references.precoded_reference(forward),
                          stages.references.precoded_reference(backward)}});
    decoder_reset(decoder, state);
    if (passes_undecoded(encoder, fb) || !stages.precoded->has_stream_layout)
        state.skip_level = skip_all_pictures;
    decoder.mb_callback = decoder_mb_callback;
    decoder.mb_callback_user = &recorder;
    std::span<const uint8_t> rest = bytes;
    decoder_decode(decoder, state, rest, decoder_padding);
    if (decoder.headers.second_field)
        decoder_decode(decoder, state, rest, decoder_padding);
    decoder.mb_callback = nullptr;
    recorder.survey.regular &=
        ends_in_stuffing(decoder.bit_reader) && holds_only_slices_after_the_first(bytes);
    return recorder.survey;
}

// ---- Keeping ------------------------------------------------------------------------------------

bool decoded_whole(const precoded_source& source) {
    return source.survey.regular && !source.survey.saturates &&
           source.survey.count == source.decoder.geometry.mb_count &&
           source.decoder.current.frame->errors == 0;
}

// The host hears of a picture whose bytes are damaged or break the syntax, kept or not. Of one that
// passes through undecoded only a layout other than the stream's shows: it is kept, and plays
// scrambled.
void report_damage(const encoder_context& encoder, const framebuffer& fb) {
    const precoded_source& source = *encoder.stages->precoded;
    const int frame_number = fb.frame_number;
    if (passes_undecoded(encoder, fb)) {
        if (!source.has_stream_layout)
            encoder.print.wrn_printf(
                "Pre-coded frame %d has another size, chroma format or syntax than the stream",
                frame_number);
        return;
    }
    const int mb_count = source.decoder.geometry.mb_count;
    if (source.survey.count < mb_count)
        encoder.print.wrn_printf("Pre-coded frame %d decodes to %d of its %d macroblocks",
                                 frame_number, source.survey.count, mb_count);
    else if (source.survey.saturates)
        encoder.print.wrn_printf("Pre-coded frame %d has saturated coefficients", frame_number);
    else if (!decoded_whole(source))
        encoder.print.wrn_printf("Pre-coded frame %d breaks the syntax", frame_number);
}

bool has_stream_matrices(const decoder_matrices& matrices, const sequence_params& sequence) {
    return same_weights(matrices.luma, sequence.matrices) &&
           same_weights(matrices.chroma, sequence.matrices);
}

bool has_stream_references(const encoder_context& encoder, uint8_t directions) {
    const reference_set& references = encoder.stages->references;
    const bool forward_serves = references.kind(forward) == reference_kind::exact &&
                                encoder.picture.prediction_mode != predict_backward_only;
    return (forward_serves || !(directions & mb_forward)) &&
           (references.kind(backward) == reference_kind::exact || !(directions & mb_backward));
}

// Pulldown rewrites top_field_first, on which the vectors of dual prime depend.
bool fits_stream_fields(const encoder_context& encoder, const precoded_source& source) {
    const picture_header& header = source.decoder.headers.picture;
    if (encoder.sequence.progressive_sequence)
        return header.is_frame() && header.progressive_frame;
    return encoder.sequence.pulldown == 0 || !source.survey.uses_dual_prime ||
           header.top_field_first == encoder.picture.top_field_first;
}

// Whether any decoder would make of the kept bytes what ours has.
bool plays_as_decoded(const encoder_context& encoder, const raw_picture& raw) {
    const precoded_source& source = *encoder.stages->precoded;
    return raw.type() == encoder.picture.picture_coding_type && decoded_whole(source) &&
           has_stream_matrices(source.initial_matrices, encoder.sequence) &&
           has_stream_matrices(source.decoder.headers.matrices, encoder.sequence) &&
           has_stream_references(encoder, source.survey.directions) &&
           fits_stream_fields(encoder, source);
}

// A constant picture size leaves no margin, and takes in the headers that are already written.
bool is_small_enough(const encoder_context& encoder, int64_t bytes, int target_bits) {
    const vbv_model& vbv = encoder.rc.vbv;
    const auto written =
        static_cast<int64_t>(encoder.output.writer.bit_count - vbv.last_update_bits);
    if (encoder.sequence.constant_picture_size() && written + 8 * bytes > vbv.channel.bits)
        return false;
    const int64_t target_bytes = (int64_t{target_bits} + 7) / 8;
    return bytes < target_bytes * keep_limit_eighths[encoder.picture.type_index()] / 8;
}

// A quant_matrix_extension that has passed through also holds for the encoder's own pictures.
void track_passed_matrices(encoder_context& encoder, int frame_number) {
    const precoded_source& source = *encoder.stages->precoded;
    const quantiser_matrices& before = source.initial_matrices.luma;
    const quantiser_matrices& after = source.decoder.headers.matrices.luma;
    if (!same_weights(before, encoder.sequence.matrices))
        encoder.print.wrn_printf("Pre-coded frame %d needs other quantiser matrices", frame_number);
    if (!same_weights(before, after))
        follow_matrices(encoder, after);
}

void copy_planes(const ref_frame& from, const ref_frame& to) {
    for (const plane_index index : {plane_y, plane_cb, plane_cr}) {
        const plane& samples = from.planes[index];
        std::copy(samples.origin, samples.row(samples.height), to.planes[index].origin);
    }
}

} // namespace

bool passes_undecoded(const encoder_context& encoder, const framebuffer& fb) {
    return fb.is(fb_precoded) && encoder.raw_pass_through &&
           !(fb.cargo.raw.raw_info & raw_always_decode);
}

bool decode_precoded(encoder_context& encoder, framebuffer& fb) {
    coding_stages& stages = *encoder.stages;
    const raw_picture& raw = fb.cargo.raw;
    if (!stages.precoded && !create_source(encoder))
        return false;
    preset_headers(*stages.precoded, encoder.sequence, raw);

    const std::span<const uint8_t> bytes = stored_bytes(stages, raw);
    if (bytes.empty())
        encoder.print.inf_printf("raw_data == NULL on %d, size=%d", fb.frame_number,
                                 static_cast<int>(raw.raw_remaining + decoder_padding));
    stages.precoded->survey = run_decoder(encoder, fb, bytes);
    if (!bytes.empty())
        report_damage(encoder, fb);
    fb.state |= fb_has_pixels;
    return true;
}

bool adopt_source_matrices(encoder_context& encoder, const framebuffer& fb, bool header_due) {
    const precoded_source* source = encoder.stages->precoded.get();
    if (encoder.raw_pass_through && fb.is(fb_precoded))
        return follow_matrices(encoder, source->initial_matrices.luma) || header_due;
    if (!source || !header_due)
        return header_due;

    // Each kind is loaded once: by the host's settings, or else by the first source that has it.
    quantiser_matrices matrices = encoder.sequence.matrices;
    for (const matrix_kind& kind : matrix_kinds)
        if (!(matrices.*kind.load))
            kind.copy(source->announced, matrices);
    set_stream_matrices(encoder, matrices);
    return true;
}

bool keeps_precoded(const encoder_context& encoder, const framebuffer& fb, int target_bits) {
    const raw_picture& raw = fb.cargo.raw;
    return encoder.raw_pass_through || (is_small_enough(encoder, raw.raw_remaining, target_bits) &&
                                        plays_as_decoded(encoder, raw));
}

bool put_precoded(encoder_context& encoder, framebuffer& fb) {
    coding_stages& stages = *encoder.stages;
    stream_output& output = encoder.output;
    const picture_params& picture = encoder.picture;
    const raw_picture& raw = fb.cargo.raw;
    const std::span<uint8_t> bytes = stored_bytes(stages, raw);
    if (bytes.empty()) {
        encoder.print.inf_printf("(*)raw_data == NULL on %d", fb.frame_number);
        return false;
    }
    if (!put_raw_hdr({output.writer, output.unit, encoder.rc, encoder.print}, encoder.sequence,
                     picture, bytes.first(raw.raw_remaining))) {
        output.error_reported = true;
        return false;
    }

    fb.state |= fb_passed;
    if (picture.reconstruct && !passes_undecoded(encoder, fb))
        copy_planes(fb.frame, stages.references.recon_target(picture.picture_coding_type));
    if (is_anchor(picture.picture_coding_type))
        stages.references.settle(plays_as_decoded(encoder, raw) ? reference_kind::exact
                                                                : reference_kind::unknown);
    track_passed_matrices(encoder, fb.frame_number);
    for (mb_record& mb : stages.mb_info.span())
        mb.flags = 0;
    return true;
}

void release_precoded(encoder_context& encoder, const framebuffer& fb) {
    const raw_picture& raw = fb.cargo.raw;
    if (stored_bytes(*encoder.stages, raw).empty())
        encoder.print.inf_printf("(#)raw_data == NULL on %d", fb.frame_number);
    else
        fifo_consume(encoder.stages->raw.of(raw), raw.raw_size());
}

} // namespace zentra
