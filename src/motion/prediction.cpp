/*
 * Turns a macroblock's record into predicted samples and, for decoded records, first pulls its
 * vectors back into the picture. Prediction picks frame, field or dual prime from the record and
 * issues one block call for a frame or one for each field and source. The first call for a set of
 * lines stores and a later one averages with it, so their order matters. Clipping derives the dual
 * prime vectors with the same function as prediction, and so tests the vectors that will be used.
 */
#include "motion/prediction.h"

namespace zentra {
namespace {

// Keeps references to the predictor and the record, so it must not outlive the call that made it.
class mb_predictor {
public:
    mb_predictor(const block_predictor& predictor, mb_position at, const mb_record& mb,
                 uint8_t* area)
        : predictor_(predictor), at_(at), mb_(mb), area_(area) {}

    void by_frame(const const_plane_set& reference, direction_index direction, bool average) const {
        predictor_(area_, {all_lines, frame_of(reference), at_, mb_.mv[0][direction], average});
    }

    void by_field(const const_plane_set& reference, direction_index direction, bool average) const {
        // The loop's parity picks the lines to fill, while field_select picks the field to read,
        // so a top field may be predicted from a bottom one.
        for (const int parity : {top_parity, bottom_parity})
            field(parity, field_of(reference, mb_.field_select[parity][direction] != 0),
                  in_field_units(mb_.mv[parity][direction]), average);
    }

    void by_dual_prime(const const_plane_set& reference, bool top_field_first) const {
        const motion_vector same = in_field_units(mb_.mv[0][forward]);
        const auto opposite =
            dual_prime_vectors(same, mb_.dmvector, frame_picture, top_field_first);
        // The same-parity block must be stored first, because the opposite one is averaged with
        // what the area then holds.
        for (const int parity : {top_parity, bottom_parity}) {
            field(parity, field_of(reference, parity), same, false);
            field(parity, field_of(reference, 1 - parity), opposite[parity], true);
        }
    }

private:
    void field(int parity, reference_lines from, motion_vector vector, bool average) const {
        predictor_(area_, {field_lines(parity), from, {at_.x, at_.y / 2}, vector, average});
    }

    const block_predictor& predictor_;
    const mb_position at_;
    const mb_record& mb_;
    uint8_t* const area_;
};

class vector_clipper {
public:
    vector_clipper(mb_position at, const picture_geometry& geometry, const picture_params& picture)
        : at_(at), last_{geometry.coded_width - mb_size, geometry.coded_height - mb_size},
          picture_(picture) {}

    // Each component is judged alone, so a bad x leaves y as it was. In a picture 720 wide last_.x
    // is 704, and there a vector.x of 1 is zeroed since 1409 exceeds 1408.
    void clip(motion_vector& vector) const {
        if (points_outside(at_.x, vector.x, last_.x))
            vector.x = 0;
        if (points_outside(at_.y, vector.y, last_.y))
            vector.y = 0;
    }

    void clip_dual_prime(mb_record& mb) const {
        // Has to be taken before clip changes the vector: the derived vectors can leave the
        // picture even where the transmitted one does not.
        const axes outside = derived_outside(mb);
        motion_vector& vector = mb.mv[0][forward];
        clip(vector);
        if (outside.x)
            vector.x = mb.dmvector.x = 0;
        if (outside.y)
            vector.y = mb.dmvector.y = 0;

        // In the first and last rows even the zero vector reaches half a line outside.
        if (const axes still = derived_outside(mb); still.x || still.y) {
            mb.motion_type = motion_frame;
            vector = mb.dmvector = {};
        }
    }

private:
    struct axes {
        bool x = false, y = false;
    };

    axes derived_outside(const mb_record& mb) const {
        const auto derived =
            dual_prime_vectors(in_field_units(mb.mv[0][forward]), mb.dmvector,
                               picture_.picture_structure, picture_.top_field_first);
        axes outside;
        for (int k = 0; k < (picture_.picture_structure == frame_picture ? 2 : 1); ++k) {
            outside.x |= points_outside(at_.x, derived[k].x, last_.x);
            outside.y |= points_outside(at_.y / 2, derived[k].y, last_.y / 2);
        }
        return outside;
    }

    const mb_position at_, last_;
    const picture_params& picture_;
};

} // namespace

std::array<motion_vector, 2> dual_prime_vectors(motion_vector same_parity, motion_vector dmvector,
                                                int picture_structure, bool top_field_first) {
    // `distance` counts field periods, of which same_parity spans two.
    const auto derive = [&](int distance, int parity) {
        // Halves are rounded away from zero: at distance 1 a part of 5 gives (5 + 1) >> 1 = 3, and
        // -5 gives -5 >> 1 = -3.
        const auto scaled = [&](int part) { return (distance * part + (part > 0)) >> 1; };
        // The lines of the two fields are offset by half a field line, which a vector between
        // opposite parities has to make up for.
        const int line_shift = parity == top_parity ? -1 : 1;
        return motion_vector{static_cast<int16_t>(scaled(same_parity.x) + dmvector.x),
                             static_cast<int16_t>(scaled(same_parity.y) + dmvector.y + line_shift)};
    };
    // Only the first element is derived here; the second stays the zero vector.
    if (picture_structure != frame_picture)
        return {derive(1, picture_structure == top_field ? top_parity : bottom_parity)};
    // The field shown first lies one period after the reference's opposite field, the other one
    // three periods.
    return {derive(top_field_first ? 1 : 3, top_parity),
            derive(top_field_first ? 3 : 1, bottom_parity)};
}

bool predict_macroblock(const block_predictor& predictor, const picture_params& picture,
                        const const_plane_set& forward_recon, const const_plane_set& backward_recon,
                        mb_position at, const mb_record& mb, uint8_t* area) {
    if (mb.mb_type & mb_intra)
        return true;

    const mb_predictor predict(predictor, at, mb, area);
    const bool has_vector = mb.mb_type & mb_forward;
    // With forward prediction mode a macroblock without a forward vector is still predicted, as a
    // frame, from whatever mv[0][forward] holds.
    const bool goes_forward = has_vector || picture.prediction_mode == predict_forward;
    bool valid = true;
    if (goes_forward) {
        if (mb.motion_type == motion_frame || !has_vector)
            predict.by_frame(forward_recon, forward, false);
        else if (mb.motion_type == motion_field)
            predict.by_field(forward_recon, forward, false);
        else if (mb.motion_type == motion_dual_prime)
            predict.by_dual_prime(forward_recon, picture.top_field_first);
        else
            valid = false;
    }
    // The average flag is set when a forward prediction came before, which makes the result
    // bidirectional; otherwise this one overwrites the area.
    if (mb.mb_type & mb_backward) {
        if (mb.motion_type == motion_frame)
            predict.by_frame(backward_recon, backward, goes_forward);
        else
            predict.by_field(backward_recon, backward, goes_forward);
    }
    return valid;
}

void clip_motion_vectors(mb_record& mb, mb_position at, const picture_geometry& geometry,
                         const picture_params& picture) {
    if (mb.mb_type & mb_intra)
        return;

    const vector_clipper clipper(at, geometry, picture);
    // A P macroblock without a forward vector has mv[0][forward] clipped as well, since prediction
    // may read it.
    const bool has_vector = mb.mb_type & mb_forward;
    if (has_vector && mb.motion_type == motion_dual_prime)
        clipper.clip_dual_prime(mb);
    else if (has_vector || picture.picture_coding_type == p_picture)
        clipper.clip(mb.mv[0][forward]);

    if (has_vector && mb.motion_type == motion_field)
        clipper.clip(mb.mv[1][forward]);
    else if (has_vector && mb.motion_type != motion_frame && mb.motion_type != motion_dual_prime)
        return;

    if (mb.mb_type & mb_backward) {
        clipper.clip(mb.mv[0][backward]);
        if (mb.motion_type != motion_frame)
            clipper.clip(mb.mv[1][backward]);
    }
}

} // namespace zentra
