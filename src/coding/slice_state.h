// What a decoder remembers from one macroblock of a slice to the next, and the rules that rest on
// it: where slices start and which macroblocks may be skipped. Each coding thread has its own.
#pragma once

#include "mpeg/macroblock.h"
#include "mpeg/picture.h"
#include "mpeg/sequence.h"

#include <array>

namespace zentra {

struct bit_writer;

// With the padding before the start code.
inline constexpr int max_slice_header_bits = 7 + 32 + 3 + 5 + 1;

struct slice_state {
    int address_increment = 1;         // of the next macroblock that is coded
    mb_vectors pmv{};                  // in the units of mb_record::mv
    std::array<int, 3> dc_predictor{}; // by plane; 0 stands for the mid-grey that starts a slice
};

// MPEG-1 lets a slice run on through the rows that follow.
constexpr bool row_starts_slice(const sequence_params& sequence, bool is_first_row) {
    return is_first_row || sequence.is_mpeg2;
}

// Writes a slice header and returns the state in which the slice begins.
slice_state start_slice(bit_writer& writer, const sequence_params& sequence,
                        const picture_params& picture, int row, int column, int quantiser);

// The prediction that a decoder gives a macroblock without vectors: from the whole frame, or from
// the field of the same parity.
constexpr uint8_t implied_motion_type(const picture_params& picture) {
    return picture.picture_structure == frame_picture ? motion_frame : motion_field;
}

constexpr uint8_t implied_field_select(const picture_params& picture) {
    return picture.picture_structure == bottom_field;
}

// Whether a decoder would predict a skipped macroblock as `mb` asks (ISO/IEC 13818-2, 7.6.6).
inline bool has_implied_prediction(const slice_state& slice, const picture_params& picture,
                                   const mb_record& mb, const mb_record& left) {
    if (picture.picture_coding_type == p_picture)
        return !(mb.mb_type & mb_forward);
    const auto repeats = [&](direction_index direction) {
        return mb.mv[0][direction] == slice.pmv[0][direction] &&
               (picture.picture_structure == frame_picture ||
                mb.field_select[0][direction] == implied_field_select(picture));
    };
    return mb.motion_type == implied_motion_type(picture) &&
           (mb.mb_type & mb_directions) == (left.mb_type & mb_directions) &&
           (!(mb.mb_type & mb_forward) || repeats(forward)) &&
           (!(mb.mb_type & mb_backward) || repeats(backward));
}

// A P picture has no macroblock type with neither vectors nor blocks.
inline void spell_out_zero_vector(const picture_params& picture, mb_record& mb) {
    mb.mb_type |= mb_forward;
    mb.motion_type = implied_motion_type(picture);
    mb.mv[0][forward] = {};
    mb.field_select[0][forward] = implied_field_select(picture);
}

// Settles whether the macroblock in `column` of a row's records is skipped, once its pattern is
// known, and resets the predictors that it resets. If it is not skipped, the caller writes it.
inline bool skip_macroblock(slice_state& slice, const picture_params& picture, mb_record* row,
                            int column, int mb_width) {
    mb_record& mb = row[column];
    const bool inside_row = column != 0 && column != mb_width - 1;
    const bool skipped =
        mb.cbp == 0 && inside_row && has_implied_prediction(slice, picture, mb, row[column - 1]);
    mb.flags = skipped ? mb_skipped : 0;
    slice.address_increment += skipped;
    if (!skipped && mb.mb_type == 0)
        spell_out_zero_vector(picture, mb);

    if (!(mb.mb_type & mb_intra))
        slice.dc_predictor = {};
    if (!(mb.mb_type & mb_directions))
        slice.pmv = {};
    return skipped;
}

} // namespace zentra
