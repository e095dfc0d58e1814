/*
 * Measures a candidate prediction against the current macroblock and writes chosen vectors into
 * its record. The squared error comes from one kernel call for a frame prediction, and from the
 * sum of two, one for each field, for a split one. Storing vectors depends on the record's
 * motion_type, which must be set beforehand.
 */
#include "motion/mb_search.h"

namespace zentra {

int mb_search::bidir_field_error(bidir_error_fn error, const reference_matches& matches) const {
    int sum = 0;
    for (const int parity : {top_parity, bottom_parity})
        sum += error(field_ref(forward, matches[forward].fields[parity]),
                     field_ref(backward, matches[backward].fields[parity]),
                     samples_ + parity * width_, 2 * width_, mb_size / 2);
    return sum;
}

int mb_search::sse(prediction_modes modes, const reference_matches& matches) const {
    const bool by_field = modes.motion_type == motion_field;
    if (modes.mb_type == mb_directions)
        return by_field ? bidir_field_error(kernels_.sse_bidir_halfpel, matches)
                        : bidir_frame_sse(matches[forward].frame.at, matches[backward].frame.at);

    const direction_index direction = modes.mb_type == mb_forward ? forward : backward;
    if (!by_field)
        return frame_sse(direction, matches[direction].frame.at);
    int sum = 0;
    for (const int parity : {top_parity, bottom_parity})
        sum += kernels_.sse_halfpel(field_ref(direction, matches[direction].fields[parity]),
                                    samples_ + parity * width_, 2 * width_, mb_size / 2);
    return sum;
}

void mb_search::store_vectors(direction_index direction, const reference_match& match) const {
    if (mb.motion_type != motion_field) {
        // Matches hold absolute positions, so the zero vector's position comes off: at x = 32 that
        // is 64, and a match at 67 stores 3.
        mb.mv[0][direction] = to_vector(match.frame.at - origin());
        return;
    }
    for (const int parity : {top_parity, bottom_parity}) {
        const point vector = match.fields[parity].at - field_origin();
        // The vertical part is stored in frame units, twice the field's: 3 half lines become 6.
        mb.mv[parity][direction] = to_vector({vector.x, 2 * vector.y});
        mb.field_select[parity][direction] = static_cast<uint8_t>(match.fields[parity].parity);
    }
}

} // namespace zentra
