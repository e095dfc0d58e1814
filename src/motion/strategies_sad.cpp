// The strategies of levels 0 to 3. They predict frames only, and compare half the activity with an
// estimate of half the squared error.
#include "motion/mb_search.h"
#include "motion/search_centres.h"

namespace zentra {
namespace {

// Roughly the squared SAD over 256. Shifting before the multiplication keeps the product inside an
// int: 256 samples each off by 255 give 65280, whose square would overflow, while 16320 squared
// fits. A SAD of 1000 gives 250 * 250 >> 4 = 3906.
constexpr int sse_estimate(int sad) {
    return ((sad >> 2) * (sad >> 2)) >> 4;
}

// Until settle runs, `cost` holds the activity; afterwards it holds twice the chosen estimate, so
// this has to be read first.
int half_activity(const mb_record& mb) {
    return static_cast<int>(mb.cost >> 1);
}

void settle(mb_record& mb, uint8_t mb_type, int estimate) {
    mb.mb_type = mb_type;
    mb.cost = 2 * estimate;
}

// Charges the block its own activity with the lowest bit dropped: a cost of 301 becomes 300.
void settle_intra(mb_record& mb) {
    settle(mb, mb_intra, half_activity(mb));
}

// Stores the forward vector and, outside P pictures, the backward one, whichever are used.
void settle_predicted(const mb_search& search, direction_choice estimated, point forward_at,
                      point backward_at) {
    // Positions are absolute, so subtracting the origin turns them into vectors. A direction left
    // at the origin gets the zero vector.
    search.mb.mv[0][forward] = to_vector(forward_at - search.origin());
    if (search.pass.picture.prediction_mode != predict_forward)
        search.mb.mv[0][backward] = to_vector(backward_at - search.origin());
    settle(search.mb, estimated.mb_type, estimated.error);
}

// The error returned is still a plain SAD; me_mb_zero converts it with sse_estimate.
direction_choice best_zero_vector_sad(const mb_search& search) {
    switch (search.pass.picture.prediction_mode) {
    case predict_forward:
        return {0, search.zero_vector_sad(forward)};
    case predict_backward_only:
        return {mb_backward, search.zero_vector_sad(backward)};
    default:
        return best_of_three(search.zero_vector_sad(forward), search.zero_vector_sad(backward),
                             search.bidir_frame_sad(search.origin(), search.origin()));
    }
}

search_starts two_way_starts(const mb_search& search) {
    std::optional<search_starts> starts = temporal_starts(search);
    if (!starts)
        return {start_from_left(search, forward, round_low),
                start_from_left(search, backward, round_low)};
    // Only the centre is adjusted here; the range stays as temporal_starts chose it.
    for (const direction_index direction : both_directions)
        (*starts)[direction].centre = keep_range_inside(search, direction, (*starts)[direction]);
    return *starts;
}

search_starts frame_starts(const mb_search& search) {
    switch (search.pass.picture.prediction_mode) {
    case predict_forward: {
        // The left neighbour is dereferenced only if it uses a forward vector. The shift turns
        // that vector's half-sample units into the whole samples of a search centre; without one
        // the search starts from zero.
        const bool follows = uses(search.left, forward);
        return {start_at(search, forward,
                         follows ? to_point(search.left->mv[0][forward]) >> 1 : point{})};
    }
    case predict_backward_only:
        return {search_start{}, start_from_left(search, backward, round_low)};
    default:
        return two_way_starts(search);
    }
}

// The directions that the picture does not use keep the zero vector.
std::array<block_match, 2> find_frame_matches(mb_search& search) {
    // A block of low activity is not searched: its zero vectors are measured instead, and `starts`
    // stays unread.
    const bool searched = half_activity(search.mb) > search.pass.skip_threshold;
    search_starts starts;
    if (searched) {
        starts = frame_starts(search);
        search.prepare_frame_searches();
    }
    std::array<block_match, 2> matches = {{{search.origin()}, {search.origin()}}};
    for (const direction_index direction : both_directions) {
        if (!(usable_directions(search.pass.picture) & direction_bit(direction)))
            continue;
        matches[direction] =
            searched
                ? search.search_frame(direction, starts[direction].centre, starts[direction].range)
                : block_match{search.origin(), search.zero_vector_sad(direction)};
    }
    return matches;
}

direction_choice best_estimate(const mb_search& search, const std::array<block_match, 2>& matches) {
    const int forward_estimate = sse_estimate(matches[forward].sad);
    const int backward_estimate = sse_estimate(matches[backward].sad);
    switch (search.pass.picture.prediction_mode) {
    case predict_forward:
        return {mb_forward, forward_estimate};
    case predict_backward_only:
        return {mb_backward, backward_estimate};
    default:
        // The bidirectional candidate pairs the winners of the two separate searches; the pair is
        // not searched jointly.
        return best_of_three(
            forward_estimate, backward_estimate,
            sse_estimate(search.bidir_frame_sad(matches[forward].at, matches[backward].at)));
    }
}

} // namespace

void me_mb_zero(const motion_pass& pass, mb_position at, const mb_record* above, mb_record& mb) {
    if (pass.picture.prediction_mode == predict_intra)
        return settle_intra(mb);

    const mb_search search(pass, at, above, mb);
    const direction_choice best = best_zero_vector_sad(search);
    const int estimate = sse_estimate(best.error);
    // Set before the decision, so that a block that turns intra below carries it too.
    mb.motion_type = motion_frame;
    // Intra needs both conditions: a block whose half activity is 0 is still predicted while the
    // estimate stays below negligible_distortion.
    if (estimate > half_activity(mb) && estimate >= negligible_distortion)
        return settle_intra(mb);
    settle_predicted(search, {best.mb_type, estimate}, search.origin(), search.origin());
}

void me_mb_frame(const motion_pass& pass, mb_position at, const mb_record* above, mb_record& mb) {
    if (pass.picture.prediction_mode == predict_intra)
        return settle_intra(mb);

    mb_search search(pass, at, above, mb);
    const std::array<block_match, 2> matches = find_frame_matches(search);
    const direction_choice best = best_estimate(search, matches);
    mb.motion_type = motion_frame;
    if (search.prefers_intra(best.error, half_activity(mb)))
        return settle_intra(mb);
    // In P pictures the winner must also justify its vector. If the zero vector suffices, the
    // block is stored as type 0 with the zero vector's own estimate, so that the cost matches the
    // prediction used.
    if (pass.picture.prediction_mode == predict_forward) {
        const int still = sse_estimate(search.zero_vector_sad(forward));
        if (zero_vector_suffices(still, best.error))
            return settle_predicted(search, {0, still}, search.origin(), search.origin());
    }
    settle_predicted(search, best, matches[forward].at, matches[backward].at);
}

} // namespace zentra
