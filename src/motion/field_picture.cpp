/*
 * Turns the matches of a macroblock's fields into a decision. For a field picture, one short-lived
 * object per macroblock weighs whole-field, 16 x 8, dual prime and intra coding and writes the
 * record; its matches are the defaults, so they all start from zero motion. For a frame picture,
 * evaluate_dual_prime returns its best trial and leaves the record to the caller. Both try
 * differential vectors through try_dmvectors, which gets the error as a callable. Modes are chosen
 * by absolute error, but costs and the intra test use squared error.
 */
#include "motion/field_picture.h"

#include <span>

namespace zentra {
namespace {

using field_pair = std::array<const uint8_t*, 2>; // the first line of each field

// The fields are interleaved line by line, so whoever reads from these pointers must step by twice
// the width.
field_pair fields_of(const uint8_t* frame, ptrdiff_t width) {
    return {frame, frame + width};
}

// Keeps in `best` the smallest squared error over the nine differential vectors, the first of equal
// ones. error(kernel, dmvector) is empty where the prediction would leave the picture.
void try_dmvectors(const kernel_table& kernels, point base, const auto& error,
                   std::optional<dual_prime_match>& best) {
    for (int y = -1; y <= 1; ++y) {
        for (int x = -1; x <= 1; ++x) {
            const motion_vector dmvector = to_vector({x, y});
            const std::optional<int> sse = error(kernels.sse_bidir_halfpel, dmvector);
            // The absolute error is measured only for a new best. It cannot be empty here, because
            // the same dmvector has just passed the bounds test inside `error`.
            if (sse && (!best || *sse < best->sse))
                best = {base, dmvector, *sse, *error(kernels.sad_bidir_halfpel, dmvector)};
        }
    }
}

// The positions, in half samples, of a block of `rows` lines in a field.
search_window field_bounds(const picture_geometry& geometry, int rows) {
    const point last{geometry.coded_width - mb_size, geometry.coded_height / 2 - rows};
    return search_window{{0, 0}, last}.in_half_samples();
}

// Decides one macroblock of a field picture. Make one for each macroblock and call decide_p or
// decide_b once; the record's cost must already hold the error that prediction has to beat.
class field_mb_decision {
public:
    field_mb_decision(const motion_pass& pass, const field_references& references, mb_position at,
                      mb_record& mb)
        : pass_(pass), kernels_(pass.context.kernels), mb_(mb),
          width_(pass.sequence.geometry.coded_width), stride_(2 * width_),
          parity_(pass.picture.picture_structure == bottom_field ? bottom_parity : top_parity),
          origin_{2 * at.x, 2 * at.y},
          samples_(pass.current + parity_ * width_ + at.y * stride_ + at.x),
          follows_i_field_(references.follows_i_field), matches_{me_field_picture_defaults(at),
                                                                 me_field_picture_defaults(at)} {
        for (const direction_index direction : both_directions)
            fields_[direction] = fields_of(pass.directions[direction].reference.recon, width_);
        // Here the bottom reference field belongs to the frame being coded, so the forward pair
        // mixes two frames: top lines from the reference, bottom lines from current_recon, which
        // must then be set.
        if (pass.picture.picture_coding_type == p_picture && references.uses_current_frame &&
            parity_ == top_parity)
            fields_[forward][bottom_parity] = references.current_recon + width_;
    }

    void decide_p() {
        const field_picture_matches& found = matches_[forward];
        const std::optional<dual_prime_match> dual =
            !follows_i_field_ && pass_.sequence.M == 1 ? try_dual_prime() : std::nullopt;
        // Ties go to the simpler mode: dual prime must beat both others, and 16 x 8 must beat the
        // whole field. With the default matches 16 x 8 cannot win, as its error is twice the
        // limit.
        const bool by_dual_prime = dual && dual->sad < std::min(found.whole_sad, found.halves_sad);
        mb_.motion_type = by_dual_prime                        ? motion_dual_prime
                          : found.halves_sad < found.whole_sad ? motion_16x8
                                                               : motion_field;
        const int distortion = by_dual_prime ? dual->sse : sse({mb_forward, mb_.motion_type});
        // The order matters: the intra test needs the cost as it came in, and drop_vector may then
        // replace it. If either one settles the macroblock, no vector is left to store.
        if (!settle_unless_intra(mb_forward, distortion) || drop_vector(distortion))
            return;
        if (!by_dual_prime)
            return store_vectors(forward);
        mb_.mv[0][forward] = to_vector(dual->base - origin_);
        mb_.dmvector = dual->dmvector;
    }

    void decide_b() {
        // Only the two bidirectional errors are measured here, the other four come with the
        // matches. Each pair lists the whole field before 16 x 8, in the order of the two motion
        // types that follow.
        const prediction_modes modes =
            best_of_six({bidir_error(kernels_.sad_bidir_halfpel, motion_field),
                         bidir_error(kernels_.sad_bidir_halfpel, motion_16x8),
                         matches_[forward].whole_sad, matches_[forward].halves_sad,
                         matches_[backward].whole_sad, matches_[backward].halves_sad},
                        motion_field, motion_16x8);
        // This must be set before store_vectors, which reads it to tell one block from two.
        mb_.motion_type = modes.motion_type;
        if (settle_unless_intra(modes.mb_type, sse(modes)))
            for (const direction_index direction : both_directions)
                store_vectors(direction);
    }

private:
    // The one block of field prediction, or the two of 16 x 8 prediction.
    std::span<const field_match> parts(direction_index direction, int motion_type) const {
        // The spans point into matches_, so they last only as long as this object. Their size also
        // gives the block height: 16 lines for one part, 8 for two.
        const field_picture_matches& found = matches_[direction];
        return motion_type == motion_16x8 ? std::span<const field_match>(found.halves)
                                          : std::span(&found.whole, 1);
    }

    halfpel_ref block_at(direction_index direction, const field_match& match) const {
        return locate(fields_[direction][match.parity], stride_, match.at);
    }

    int bidir_error(bidir_error_fn error, int motion_type) const {
        const auto ahead = parts(forward, motion_type), behind = parts(backward, motion_type);
        const int rows = mb_size / static_cast<int>(ahead.size());
        int sum = 0;
        for (size_t part = 0; part < ahead.size(); ++part)
            sum += error(block_at(forward, ahead[part]), block_at(backward, behind[part]),
                         samples_ + part * rows * stride_, stride_, rows);
        return sum;
    }

    int sse(prediction_modes modes) const {
        if (modes.mb_type == mb_directions)
            return bidir_error(kernels_.sse_bidir_halfpel, modes.motion_type);
        const direction_index direction = modes.mb_type == mb_forward ? forward : backward;
        const auto blocks = parts(direction, modes.motion_type);
        const int rows = mb_size / static_cast<int>(blocks.size());
        int sum = 0;
        for (size_t part = 0; part < blocks.size(); ++part)
            sum += kernels_.sse_halfpel(block_at(direction, blocks[part]),
                                        samples_ + part * rows * stride_, stride_, rows);
        return sum;
    }

    std::optional<dual_prime_match> try_dual_prime() const {
        const point base = matches_[forward].same_parity;
        const auto error = [&](bidir_error_fn kernel,
                               motion_vector dmvector) -> std::optional<int> {
            // Only the derived position is tested; the base is taken to lie inside the field
            // already.
            const point opposite =
                origin_ + to_point(dual_prime_vectors(to_vector(base - origin_), dmvector,
                                                      pass_.picture.picture_structure, false)[0]);
            if (!field_bounds(pass_.sequence.geometry, mb_size).contains(opposite))
                return std::nullopt;
            return kernel(block_at(forward, {base, parity_}),
                          block_at(forward, {opposite, 1 - parity_}), samples_, stride_, mb_size);
        };
        std::optional<dual_prime_match> best;
        try_dmvectors(kernels_, base, error, best);
        return best;
    }

    bool settle_unless_intra(uint8_t mb_type, int distortion) {
        // A tie keeps the prediction, and so does an error below negligible_distortion, even if it
        // exceeds the cost. With a cost of 5000, an error of 5000 is predicted and one of 5001 is
        // intra, provided that neither is negligible. An intra macroblock keeps its old cost.
        const bool intra =
            distortion >= negligible_distortion && distortion > static_cast<int>(mb_.cost);
        mb_.mb_type = intra ? mb_intra : mb_type;
        if (!intra)
            mb_.cost = distortion;
        return !intra;
    }

    bool drop_vector(int distortion) {
        const int still =
            kernels_.sse_halfpel(block_at(forward, {origin_, parity_}), samples_, stride_, mb_size);
        if (follows_i_field_ || !zero_vector_suffices(still, distortion))
            return false;
        // Without a direction bit the macroblock carries no vector, yet the record must still
        // describe the prediction: whole field, same parity, no motion. It replaces any 16 x 8 or
        // dual prime choice made before.
        mb_.mb_type = 0;
        mb_.motion_type = motion_field;
        mb_.mv[0][forward] = {};
        mb_.field_select[0][forward] = static_cast<uint8_t>(parity_);
        mb_.cost = still;
        return true;
    }

    void store_vectors(direction_index direction) {
        const auto blocks = parts(direction, mb_.motion_type);
        for (size_t part = 0; part < blocks.size(); ++part) {
            // Each vector counts from its own block, and the lower one starts 8 lines, or 16 half
            // lines, further down. If the macroblock's y is 64, a lower match at 83 gives 83 - 80
            // = 3.
            const point own = origin_ + point{0, part == 0 ? 0 : mb_size};
            mb_.mv[part][direction] = to_vector(blocks[part].at - own);
            mb_.field_select[part][direction] = static_cast<uint8_t>(blocks[part].parity);
        }
    }

    const motion_pass& pass_;
    const kernel_table& kernels_;
    mb_record& mb_;
    // Members are initialised in the order of declaration: stride_ needs width_, and samples_
    // needs both of them and parity_.
    const ptrdiff_t width_, stride_;
    const int parity_;
    const point origin_;
    const uint8_t* const samples_;
    const bool follows_i_field_;
    const std::array<field_picture_matches, 2> matches_; // by direction
    std::array<field_pair, 2> fields_{};                 // likewise
};

// The same-parity vector that a candidate of evaluate_dual_prime suggests, if any.
std::optional<point> dual_prime_base(int candidate, point vector, bool top_field_first) {
    if (candidate == 0 || candidate == 3)
        return vector;
    // Of the two vectors found across parities only one is of use for a given field order:
    // candidate 1 with the top field first, candidate 2 otherwise.
    if ((candidate == 1) != top_field_first)
        return std::nullopt;
    // A vector over three field periods is scaled to the two that separate fields of equal parity,
    // after y is shifted by the half line between the fields. Rounding is to the nearest, alike
    // for both signs: candidate 1 with (5, 5) becomes (11 / 3, 9 / 3) = (3, 3).
    const auto two_thirds = [](int part) { return (2 * part + (part < 0 ? -1 : 1)) / 3; };
    return point{two_thirds(vector.x), two_thirds(vector.y + (candidate == 1 ? -1 : 1))};
}

} // namespace

field_picture_matches me_field_picture_defaults(mb_position at) {
    const point own{2 * at.x, 2 * at.y};
    // The limit for the halves is doubled because their error is the sum of two blocks.
    return {.whole = {own},
            .halves = {{{own}, {own + point{0, mb_size}}}},
            .same_parity = own,
            .whole_sad = no_sad_limit,
            .halves_sad = 2 * no_sad_limit,
            .same_parity_sad = no_sad_limit};
}

void me_mb_field_picture(const motion_pass& pass, const field_references& references,
                         mb_position at, mb_record& mb) {
    if (pass.picture.picture_coding_type == i_picture)
        mb.mb_type = mb_intra;
    else if (pass.picture.picture_coding_type == p_picture)
        field_mb_decision(pass, references, at, mb).decide_p();
    else
        field_mb_decision(pass, references, at, mb).decide_b();
}

std::optional<dual_prime_match> evaluate_dual_prime(const motion_pass& pass, mb_position at,
                                                    const std::array<point, 4>& candidates) {
    const ptrdiff_t width = pass.sequence.geometry.coded_width, stride = 2 * width;
    const field_pair reference = fields_of(pass.directions[forward].reference.recon, width);
    const field_pair current = fields_of(pass.current + at.y * width + at.x, width);
    const search_window bounds = field_bounds(pass.sequence.geometry, mb_size / 2);
    const point origin{2 * at.x, at.y};
    const bool top_field_first = pass.picture.top_field_first;

    std::optional<dual_prime_match> best;
    for (int candidate = 0; candidate < 4; ++candidate) {
        const std::optional<point> vector =
            dual_prime_base(candidate, candidates[candidate] - origin, top_field_first);
        if (!vector || !bounds.contains(origin + *vector))
            continue;
        const auto error = [&](bidir_error_fn kernel,
                               motion_vector dmvector) -> std::optional<int> {
            const auto derived =
                dual_prime_vectors(to_vector(*vector), dmvector, frame_picture, top_field_first);
            int sum = 0;
            // Each field is predicted from its own parity with the base vector and from the other
            // with a derived one. If either derived position falls outside, the whole trial is
            // void.
            for (const int parity : {top_parity, bottom_parity}) {
                const point opposite = origin + to_point(derived[parity]);
                if (!bounds.contains(opposite))
                    return std::nullopt;
                sum += kernel(locate(reference[parity], stride, origin + *vector),
                              locate(reference[1 - parity], stride, opposite), current[parity],
                              stride, mb_size / 2);
            }
            return sum;
        };
        // `best` carries over from one candidate to the next, so a later one has to be strictly
        // better.
        try_dmvectors(pass.context.kernels, origin + *vector, error, best);
    }
    return best;
}

} // namespace zentra
