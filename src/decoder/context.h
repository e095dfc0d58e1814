// The state of one decoder, in three groups: the geometry fixed at set-up, which alone sizes any
// write; the headers, which the data may change at will; and the position within the picture. One
// thread at a time uses a decoder.
#pragma once

#include "decoder/bit_reader.h"
#include "decoder/headers.h"
#include "kernels/kernel_table.h"
#include "motion/prediction.h"
#include "mpeg/macroblock.h"
#include "runtime/memory.h"

#include <array>
#include <cstdint>
#include <optional>

namespace zentra {

// A macroblock as the callback and prediction see it. A skipped one has the macroblock_type of the
// coded one before it.
struct decoded_macroblock {
    int address = 0;
    mb_position at; // in a field picture y counts the field's lines
    bool skipped = false;
    uint8_t macroblock_type = 0;
    uint8_t motion_type = 0;
    bool dct_type = false;
    int quantizer_scale = 0; // in MPEG-1 the code itself
    unsigned coded_block_pattern = 0;
    mb_vectors mv{};
    mb_field_selects field_select{};
    motion_vector dmvector;
    // Dequantised, with an intra DC relative to mid-grey and uncoded blocks zero. Null if skipped.
    const block* blocks = nullptr;
};

// One macroblock's samples, laid out as motion/prediction.h describes.
struct alignas(32) macroblock_buffer : std::array<uint8_t, max_blocks * block_values> {};

using mb_callback_fn = void (*)(void* user, const decoded_macroblock& mb);
using mb_sink_fn = void (*)(const mb_target& sink_planes, mb_position at,
                            const macroblock_buffer& samples);
using mb_output_fn = void (*)(const mb_target& sink_planes, mb_position at,
                              const mb_source& picture, mb_sink_fn sink);

// Bits of decoder_frame::flags; the first two are also reported in result_flags.
inline constexpr uint32_t frame_complete = 0x200000; // its last macroblock was reached
inline constexpr uint32_t frame_decoded = 0x400000;
inline constexpr uint32_t frame_present = 0x800000; // it can be predicted from all the same

// Bits of decoder_frame::errors, which a picture inherits from its references.
inline constexpr uint32_t frame_bitstream_error = 0x1;
inline constexpr uint32_t frame_prediction_fault = 0x2;

struct decoder_frame {
    const_plane_set planes{};
    plane_set output{}; // the same planes, or null if they may only be read
    uint32_t flags = 0, errors = 0;
    picture_header params;
};

// Where the slices of the picture in progress go.
struct frame_view {
    decoder_frame* frame = nullptr;
    int picture_structure = 0; // this and the planes are fixed at the first slice; 0 until then
    mb_target planes;          // of the frame, or of one of its fields
};

struct decoder_context {
    // Fixed at set-up
    const kernel_table* kernels = nullptr;
    allocator heap;
    bool mpeg2 = false;
    picture_geometry geometry;
    block_predictor predictor;
    host_array<uint8_t> anchor_new_block, anchor_old_block, bframe_block; // the frames' own planes

    decoder_headers headers;
    decoder_bit_reader bit_reader;

    decoder_frame anchor_new; // the anchor being decoded, or a B picture's backward reference
    decoder_frame anchor_old; // the forward reference
    decoder_frame bframe;
    frame_view current{.frame = &anchor_new, .planes = {}};

    // What becomes of a macroblock
    mb_callback_fn mb_callback = nullptr; // hears of each one before it is reconstructed
    void* mb_callback_user = nullptr;
    bool no_reconstruction = false;
    bool store_b_pictures = true;
    mb_sink_fn mb_sink = nullptr; // gets each one's samples
    mb_output_fn mb_output = nullptr;
    mb_target sink_planes;
};

// Bits of decoder_state::progress.
inline constexpr uint32_t progress_in_picture = 0x1;
inline constexpr uint32_t progress_slice_header = 0x10;  // the slice's first address comes next
inline constexpr uint32_t progress_in_slice = 0x20;      // a coded macroblock does
inline constexpr uint32_t progress_at_increment = 0x100; // or rather, the increment before it

// Values of decoder_state::skip_level. Each level also passes over what the levels below it do.
enum : int {
    skip_no_pictures = 0,
    skip_b_pictures = 1,
    skip_p_pictures = 2,
    skip_all_pictures = 3
};

struct decoder_state {
    // The bits of these four are listed in decoder.h.
    uint32_t result_flags = 0;
    uint32_t stop_mask = 0;  // return in front of these start codes
    uint32_t skip_mask = 0;  // pass over what follows these
    uint32_t event_mask = 0; // these results also set result_event

    int skip_level = skip_no_pictures; // the pictures whose slices are not decoded
    bool decode_picture = false;
    uint32_t progress = 0;
    int mb_count = 0; // of the frame or field

    // The slice
    uint32_t slice_start_code = 0;
    int slice_vertical_position_extension = 0;
    int mb_address = 0;
    int quantizer_scale = 0;
    mb_vectors PMV{};
    std::array<int, 3> dc_dct_pred{}; // by plane, relative to mid-grey
    bool bitstream_error = false;     // a bad code has ended it
};

// Prepares a new pair of records. `kernels` outlives them.
void decoder_create(decoder_context& context, decoder_state& state, const kernel_table& kernels);

// Fixes the geometry from headers.sequence, which the caller has filled, and allocates three black
// frames. Fails, with none allocated, if the chroma format is not 4:2:0, 4:2:2 or 4:4:4 or if
// memory is short.
[[nodiscard]] bool decoder_setup_sequence(decoder_context& context, decoder_state& state);

// Black planes in one allocation; null if memory is short.
plane_set decoder_alloc_frame(host_array<uint8_t>& allocation, const allocator& heap,
                              const picture_geometry& geometry);
void decoder_release_frames(decoder_context& context);

// Forgets the data, the position in it and which frames hold a picture.
void decoder_clear(decoder_context& context, decoder_state& state);

// Prepares a run of calls of decoder_decode, which goes on wherever the last one stopped.
void decoder_reset(decoder_context& context, decoder_state& state);

void decoder_copy_picture_params(picture_header& params, const decoder_context& context);

// Planes of the caller's for one picture, in the geometry of the set-up.
struct lent_planes {
    bool for_b_picture = false;
    plane_set output{};
    std::array<std::optional<const_plane_set>, 2> references; // by direction; black if absent
};

// Clears the decoder for a picture that stands alone. Whatever its data says, nothing but `output`
// is written. From now on every picture needs such a call.
void decoder_lend_planes(decoder_context& context, decoder_state& state, const lent_planes& lent);

} // namespace zentra
