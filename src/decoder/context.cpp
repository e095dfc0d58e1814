/*
 * Prepares the context and state records that a decoder runs on. decoder_setup_sequence turns the
 * sequence header into a fixed geometry, a predictor and three black frames, each pointing into an
 * allocation that the context keeps. decoder_clear drops data and position but leaves planes and
 * allocations alone. It also wipes the masks, so decoder_reset has to come after it and after
 * decoder_lend_planes, which calls it before pointing the frames at the caller's planes.
 */
#include "decoder/context.h"

#include "decoder/decoder.h"
#include "decoder/reconstruction.h"

#include <algorithm>

namespace zentra {
namespace {

// In the same order as blocks_of, because decoder_setup_sequence pairs the two by index.
std::array<decoder_frame*, 3> frames_of(decoder_context& context) {
    return {&context.anchor_new, &context.anchor_old, &context.bframe};
}

// Swapping the anchors exchanges plane pointers, not allocations, so anchor_new can come to lie in
// anchor_old_block.
std::array<host_array<uint8_t>*, 3> blocks_of(decoder_context& context) {
    return {&context.anchor_new_block, &context.anchor_old_block, &context.bframe_block};
}

size_t plane_size(const picture_geometry& geometry, int plane) {
    return static_cast<size_t>(geometry.plane_width(plane)) * geometry.plane_height(plane);
}

// The planes lie end to end: for 16 by 16 samples in 4:2:0 they begin at 0, 256 and 320.
plane_set planes_in(const host_array<uint8_t>& allocation, const picture_geometry& geometry) {
    uint8_t* cb = allocation.data() + plane_size(geometry, plane_y);
    return {allocation.data(), cb, cb + plane_size(geometry, plane_cb)};
}

decoder_frame output_frame(const plane_set& planes) {
    return {.planes = read_only(planes), .output = planes, .params = {}};
}

// A decoder that is lent its planes never writes its own frames, so they stay black.
decoder_frame reference_frame(const decoder_context& context,
                              const std::optional<const_plane_set>& planes) {
    const const_plane_set black = read_only(planes_in(context.anchor_new_block, context.geometry));
    // frame_present lets a lent reference count when the decoder asks whether a picture can be
    // decoded. An absent one has flags 0, so a P picture that needs it is passed over.
    return {.planes = planes.value_or(black), .flags = planes ? frame_present : 0, .params = {}};
}

} // namespace

void decoder_create(decoder_context& context, decoder_state& state, const kernel_table& kernels) {
    context.kernels = &kernels;
    decoder_clear(context, state);
}

bool decoder_setup_sequence(decoder_context& context, decoder_state& state) {
    decoder_clear(context, state);
    const int chroma_format = context.headers.sequence.chroma_format;
    if (chroma_format < chroma_420 || chroma_format > chroma_444) {
        decoder_release_frames(context); // no predictor would serve it
        return false;
    }
    context.mpeg2 = context.headers.sequence.mpeg2;
    context.geometry = context.headers.sequence.geometry();
    install_pred_comp_clamped(context.predictor, context.geometry);

    const auto blocks = blocks_of(context);
    int index = 0;
    for (decoder_frame* frame : frames_of(context)) {
        *frame =
            output_frame(decoder_alloc_frame(*blocks[index++], context.heap, context.geometry));
        // A failure on the second or third frame also gives up the ones before it.
        if (!frame->output[plane_y]) {
            decoder_release_frames(context);
            return false;
        }
    }
    return true;
}

plane_set decoder_alloc_frame(host_array<uint8_t>& allocation, const allocator& heap,
                              const picture_geometry& geometry) {
    if (!allocation.allocate(heap, plane_size(geometry, plane_y) +
                                       uint64_t{2} * plane_size(geometry, plane_cb)))
        return {};
    const plane_set planes = planes_in(allocation, geometry);
    for (const plane_index plane : {plane_y, plane_cb, plane_cr})
        std::fill_n(planes[plane], plane_size(geometry, plane), black_sample[plane]);
    return planes;
}

void decoder_release_frames(decoder_context& context) {
    for (host_array<uint8_t>* allocation : blocks_of(context))
        allocation->reset();
    for (decoder_frame* frame : frames_of(context))
        *frame = {};
}

void decoder_clear(decoder_context& context, decoder_state& state) {
    for (decoder_frame* frame : frames_of(context))
        frame->flags = frame->errors = 0;
    context.current = {.frame = &context.anchor_new, .planes = {}};
    context.headers.second_field = false;
    bits_init(context.bit_reader);
    state = {};
}

void decoder_reset(decoder_context& context, decoder_state& state) {
    context.mb_sink = decoder_null_sink;
    context.mb_output = context.no_reconstruction ? decoder_null_output : decoder_gather_macroblock;
    context.store_b_pictures = true;
    state.skip_level = skip_no_pictures;
    // The progress bits are left as they are, so a slice that was cut short goes on in the next
    // call.
    state.result_flags = state.stop_mask = 0;
    state.skip_mask = kind_slice; // until a picture header has been read
    state.event_mask = result_picture_done;
}

void decoder_copy_picture_params(picture_header& params, const decoder_context& context) {
    params = context.headers.picture;
}

void decoder_lend_planes(decoder_context& context, decoder_state& state, const lent_planes& lent) {
    // Has to come first: it zeroes the flags of all three frames and would take frame_present from
    // the references set below.
    decoder_clear(context, state);
    context.anchor_old = reference_frame(context, lent.references[forward]);
    if (lent.for_b_picture) {
        context.anchor_new = reference_frame(context, lent.references[backward]);
        context.bframe = output_frame(lent.output);
    } else {
        // The picture's header will swap the two anchors.
        context.anchor_new = std::exchange(context.anchor_old, output_frame(lent.output));
        // Without output planes here, a picture whose header calls it a B picture has its slices
        // refused.
        context.bframe = {};
    }
}

} // namespace zentra
