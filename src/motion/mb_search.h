// One macroblock of a frame picture while a strategy decides it: its searches, the errors of its
// candidate predictions, and the rules by which a decision reaches its record.
#pragma once

#include "motion/motion_pass.h"

#include <array>
#include <cstdint>
#include <optional>

namespace zentra {

// A distortion below this needs no better prediction, and no vector.
inline constexpr int negligible_distortion = 2304;

// In a field, positions count half samples and half lines of that field.
struct field_match {
    point at;
    int parity = top_parity; // of the reference's field
};

// The best that one reference offers, for the macroblock as a whole and for each of its fields.
struct reference_match {
    block_match frame; // with no_sad_limit if it was not searched
    std::array<field_match, 2> fields{};
    int field_sad = 0; // of the two together
};

using reference_matches = std::array<reference_match, 2>; // by direction

struct prediction_modes {
    uint8_t mb_type;
    uint8_t motion_type;
};

struct direction_choice {
    uint8_t mb_type;
    int error;
};

// The smallest error wins, and of equal ones the first.
constexpr direction_choice best_of_three(int forward_error, int backward_error, int both_error) {
    if (forward_error <= backward_error && forward_error <= both_error)
        return {mb_forward, forward_error};
    if (backward_error <= both_error)
        return {mb_backward, backward_error};
    return {mb_directions, both_error};
}

// The SADs of the six ways to predict a macroblock from two references.
struct two_way_errors {
    int both_whole, both_split;
    int forward_whole, forward_split;
    int backward_whole, backward_split;
};

// The smallest error wins, and of equal ones the last.
constexpr prediction_modes best_of_six(const two_way_errors& errors, uint8_t whole, uint8_t split) {
    prediction_modes best{mb_directions, whole};
    int smallest = errors.both_whole;
    const auto consider = [&](int error, uint8_t mb_type, uint8_t motion_type) {
        if (error <= smallest) {
            smallest = error;
            best = {mb_type, motion_type};
        }
    };
    consider(errors.both_split, mb_directions, split);
    consider(errors.forward_whole, mb_forward, whole);
    consider(errors.forward_split, mb_forward, split);
    consider(errors.backward_whole, mb_backward, whole);
    consider(errors.backward_split, mb_backward, split);
    return best;
}

// A vector has to cut the distortion by more than a fifth to be worth its bits.
constexpr bool zero_vector_suffices(int zero_distortion, int distortion) {
    return zero_distortion < negligible_distortion || 4 * zero_distortion <= 5 * distortion;
}

class mb_search {
public:
    mb_search(const motion_pass& in_pass, mb_position position, const mb_record* upper,
              mb_record& record)
        : pass(in_pass), at{position.x, position.y}, mb(record),
          left(position.x > 0 ? &record - 1 : nullptr), above(upper),
          kernels_(in_pass.context.kernels), width_(in_pass.sequence.geometry.coded_width),
          samples_(in_pass.current + position.y * width_ + position.x) {}

    const motion_pass& pass;
    const point at; // in samples
    mb_record& mb;
    const mb_record* const left;
    const mb_record* const above;

    // Where the zero vector points, in half samples of the frame and of a field.
    point origin() const { return at * 2; }
    point field_origin() const { return {2 * at.x, at.y}; }

    search_window window(direction_index direction) const {
        const picture_geometry& geometry = pass.sequence.geometry;
        const point last_mb{geometry.coded_width - mb_size, geometry.coded_height - mb_size};
        return search_window{{0, 0}, last_mb}.around(at, pass.directions[direction].limit);
    }

    const p_motion_entry& colocated() const {
        return pass
            .p_motion_field[at.y / mb_size * pass.sequence.geometry.mb_width + at.x / mb_size];
    }

    // Searches. One of the two preparations comes first.

    void prepare_frame_searches() {
        prepared_ = {{window(forward), window(backward)},
                     describe(samples_, width_, mb_size, mb.sum_top + mb.sum_bottom)};
    }

    void prepare_frame_and_field_searches() {
        prepare_frame_searches();
        prepared_->fields = {describe(samples_, 2 * width_, mb_size / 2, mb.sum_top),
                             describe(samples_ + width_, 2 * width_, mb_size / 2, mb.sum_bottom)};
    }

    block_match search_frame(direction_index direction, point centre, point range) const {
        const search_window& bounds = prepared_->windows[direction];
        return pass.slots.block_search(pass.context,
                                       {prepared_->frame, pass.directions[direction].reference, 0,
                                        bounds.clamp(centre), range, bounds});
    }

    // The centre and the range count field lines.
    block_match search_field(direction_index direction, int parity, int reference_parity,
                             point centre, point range) const {
        const search_window bounds = prepared_->windows[direction].in_field_lines();
        return pass.slots.block_search(
            pass.context, {prepared_->fields[parity], pass.directions[direction].reference,
                           reference_parity * width_, bounds.clamp(centre), range, bounds});
    }

    // Errors of predictions from the reconstructed references

    int zero_vector_sad(direction_index direction) const {
        return kernels_.sad_limit_16(frame_ref(direction, origin()).samples,
                                     {samples_, width_, mb_size});
    }

    int frame_sse(direction_index direction, point position) const {
        return kernels_.sse_halfpel(frame_ref(direction, position), samples_, width_, mb_size);
    }

    int bidir_frame_sad(point forward_at, point backward_at) const {
        return bidir_frame_error(kernels_.sad_bidir_halfpel, forward_at, backward_at);
    }

    int bidir_frame_sse(point forward_at, point backward_at) const {
        return bidir_frame_error(kernels_.sse_bidir_halfpel, forward_at, backward_at);
    }

    int bidir_field_sad(const reference_matches& matches) const {
        return bidir_field_error(kernels_.sad_bidir_halfpel, matches);
    }

    int sse(prediction_modes modes, const reference_matches& matches) const;

    // Outcomes

    bool prefers_intra(int distortion, int activity) const {
        return distortion > activity && distortion >= pass.intra_threshold;
    }

    // Stores mb.motion_type's vectors of one direction.
    void store_vectors(direction_index direction, const reference_match& match) const;

    // The zero vector, whichever way it is stored.
    reference_match no_motion() const {
        return {{origin()}, {{{field_origin()}, {field_origin()}}}};
    }

private:
    struct preparation {
        std::array<search_window, 2> windows; // by direction
        search_block frame;
        std::array<search_block, 2> fields{};
    };

    search_block describe(const uint8_t* samples, ptrdiff_t stride, int rows, int sum) const {
        search_block block{samples, stride, rows, sum};
        if (pass.directions[forward].reference.mean_map)
            block.deviation = kernels_.abs_deviation_16xn(samples, stride, rows, block.mean());
        return block;
    }

    halfpel_ref frame_ref(direction_index direction, point position) const {
        return locate(pass.directions[direction].reference.recon, width_, position);
    }

    halfpel_ref field_ref(direction_index direction, const field_match& match) const {
        return locate(pass.directions[direction].reference.recon + match.parity * width_,
                      2 * width_, match.at);
    }

    int bidir_frame_error(bidir_error_fn error, point forward_at, point backward_at) const {
        return error(frame_ref(forward, forward_at), frame_ref(backward, backward_at), samples_,
                     width_, mb_size);
    }

    int bidir_field_error(bidir_error_fn error, const reference_matches& matches) const;

    const kernel_table& kernels_;
    const ptrdiff_t width_;
    const uint8_t* const samples_;
    std::optional<preparation> prepared_; // most macroblocks are not searched
};

// Searches both fields of the macroblock in both fields of a reference, each from a centre that the
// earlier results suggest, and then the frame between them. The centre lies in the window.
reference_match frame_field_search(const mb_search& search, direction_index direction, point centre,
                                   point range);

// Two alternatives that no level installs. The first searches everything around the macroblock
// itself; the second starts with the field that is nearer in time and does not scale vectors.
reference_match field_search_v1(const mb_search& search, direction_index direction, point centre,
                                point range);
reference_match field_search_v2(const mb_search& search, direction_index direction, point centre,
                                point range);

} // namespace zentra
