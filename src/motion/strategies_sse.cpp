// The strategies of levels 4 to 15. They choose between frame and field prediction by SAD, and
// weigh the winner's squared error against the macroblock's activity.
#include "motion/mb_search.h"
#include "motion/search_centres.h"

namespace zentra {
namespace {

// The candidate that the strategies below fill in and settle() writes to the record.
// try_left_vectors copies it, changes the copy's positions and drops the copy if it loses.
struct decision {
    reference_matches matches;
    prediction_modes modes{};
    int distortion = 0;
    // In a P picture settle() measures the zero vector itself if this is still -1. A copied
    // decision takes the value along, so it stays right after the left neighbour's vectors have
    // won.
    int still = -1; // the distortion with zero vectors, where that has been measured

    // Both directions start without motion. decide_without_motion measures these positions as they
    // are, and a direction that is not searched keeps them.
    explicit decision(const mb_search& search) : matches{search.no_motion(), search.no_motion()} {}

    // The squared error is taken at the positions already in `matches`, so they must be set before
    // the call. SADs may have led to the choice, but they do not enter the distortion.
    void choose(const mb_search& search, prediction_modes chosen) {
        modes = chosen;
        distortion = search.sse(chosen, matches);
    }
};

bool worth_searching(const mb_search& search) {
    // Until settle() the cost is still the activity. A cost equal to the threshold is not
    // searched: with a threshold of 500, 500 is passed over and 501 is searched.
    return search.mb.cost > search.pass.skip_threshold;
}

// An intra macroblock keeps its activity as its cost.
void settle(const mb_search& search, const decision& best) {
    mb_record& mb = search.mb;
    mb.motion_type = best.modes.motion_type;
    // This comparison needs the activity, so it must come before the assignments to mb.cost below.
    // The motion type is already set by now, so an intra record carries that of the losing
    // prediction.
    if (search.prefers_intra(best.distortion, static_cast<int>(mb.cost))) {
        mb.mb_type = mb_intra;
        return;
    }
    const bool in_p_picture = search.pass.picture.prediction_mode == predict_forward;
    if (in_p_picture) {
        // The zero vector has been measured if the search was skipped. Otherwise this is the first
        // time it is needed, and only P pictures pay for it.
        const int still = best.still >= 0 ? best.still : search.frame_sse(forward, search.origin());
        if (zero_vector_suffices(still, best.distortion)) {
            // With no direction bit the macroblock is predicted from the same place and sends no
            // vector. Records outlive the picture, so the first forward vector is cleared, or an
            // old one would remain.
            mb.mb_type = 0;
            mb.motion_type = motion_frame;
            mb.mv[0][forward] = {};
            mb.cost = still;
            return;
        }
    }
    mb.mb_type = best.modes.mb_type;
    mb.cost = best.distortion;
    search.store_vectors(forward, best.matches[forward]);
    // Outside P pictures both directions are stored, even if one was chosen; the direction bits of
    // mb_type tell which of them count.
    if (!in_p_picture)
        search.store_vectors(backward, best.matches[backward]);
}

// The directions by the squared errors of the frame positions that the decision holds.
void choose_frame_directions(const mb_search& search, decision& best) {
    // Each direction brings its own best position. The bidirectional candidate averages those two;
    // no joint search is made for the pair.
    const point forward_at = best.matches[forward].frame.at;
    const point backward_at = best.matches[backward].frame.at;
    const direction_choice choice = best_of_three(search.frame_sse(forward, forward_at),
                                                  search.frame_sse(backward, backward_at),
                                                  search.bidir_frame_sse(forward_at, backward_at));
    best.modes = {choice.mb_type, motion_frame};
    best.distortion = choice.error;
}

void decide_without_motion(const mb_search& search, decision& best) {
    const uint8_t directions = usable_directions(search.pass.picture);
    if (directions == mb_directions)
        choose_frame_directions(search, best);
    else
        best.choose(search, {directions, motion_frame});
    // The positions are still those of the constructor, so this is the zero-vector distortion and
    // settle() need not measure it again.
    best.still = best.distortion;
}

void decide_by_frame(mb_search& search, direction_index direction, search_start start,
                     decision& best) {
    search.prepare_frame_searches();
    // Only the frame match is replaced. The field matches keep their starting state, which does no
    // harm because the mode chosen next is frame prediction.
    best.matches[direction].frame = search.search_frame(direction, start.centre, start.range);
    best.choose(search, {direction_bit(direction), motion_frame});
}

void decide_two_way_by_frame(mb_search& search, const search_starts& starts, decision& best) {
    search.prepare_frame_searches();
    for (const direction_index direction : both_directions)
        best.matches[direction].frame =
            search.search_frame(direction, starts[direction].centre, starts[direction].range);
    choose_frame_directions(search, best);
}

// Also moves the centre into the window.
reference_match search_frame_and_fields(const mb_search& search, direction_index direction,
                                        search_start& start) {
    // The caller's start is changed on purpose: add_penalties and decide_forward_with_penalty
    // later measure vector costs from the centre that was really searched.
    start.centre = search.window(direction).clamp(start.centre);
    return search.pass.slots.frame_field_search(search, direction, start.centre, start.range);
}

// Equal SADs give frame prediction forwards and field prediction backwards.
void decide_one_way(mb_search& search, direction_index direction, search_start start,
                    decision& best) {
    if (search.pass.picture.frame_pred_frame_dct)
        return decide_by_frame(search, direction, start, best);
    search.prepare_frame_and_field_searches();
    const reference_match& match = best.matches[direction] =
        search_frame_and_fields(search, direction, start);
    // A frame SAD of no_sad_limit marks a frame search that was left out, so its position must not
    // be used and the fields win whatever their SAD.
    const bool by_field = match.frame.sad == no_sad_limit || match.field_sad < match.frame.sad ||
                          (direction == backward && match.field_sad == match.frame.sad);
    best.choose(search, {direction_bit(direction), by_field ? motion_field : motion_frame});
}

two_way_errors search_two_way(mb_search& search, search_starts& starts,
                              reference_matches& matches) {
    // The preparation serves both directions and comes before either search. The searches clamp
    // the centres in `starts`, and the two bidirectional errors are then taken at the one-way
    // winners.
    search.prepare_frame_and_field_searches();
    for (const direction_index direction : both_directions)
        matches[direction] = search_frame_and_fields(search, direction, starts[direction]);
    const block_match &ahead = matches[forward].frame, &behind = matches[backward].frame;
    // The bidirectional frame error needs a valid position on both sides. If either is missing, it
    // gets the limit as a mark instead of a measurement.
    const bool has_both_frames = ahead.sad != no_sad_limit && behind.sad != no_sad_limit;
    return {.both_whole =
                has_both_frames ? search.bidir_frame_sad(ahead.at, behind.at) : no_sad_limit,
            .both_split = search.bidir_field_sad(matches),
            .forward_whole = ahead.sad,
            .forward_split = matches[forward].field_sad,
            .backward_whole = behind.sad,
            .backward_split = matches[backward].field_sad};
}

void decide_two_way(mb_search& search, decision& best) {
    search_starts starts = temporal_starts(search).value_or(
        search_starts{start_from_left(search, forward, round_high),
                      start_from_left(search, backward, round_high)});
    // Field prediction is tried only where the macroblock has field DCT and the picture allows it.
    // The frame-only path compares squared errors, whereas the six-way choice below compares SADs.
    if (search.pass.picture.frame_pred_frame_dct || search.mb.dct_type == 0)
        return decide_two_way_by_frame(search, starts, best);
    const two_way_errors errors = search_two_way(search, starts, best.matches);
    best.choose(search, best_of_six(errors, motion_frame, motion_field));
}

// Stand-ins for the bits of the vectors: how far they stray from the search's centre.

int frame_vector_cost(const reference_match& match, point centre) {
    // The centre is in whole samples and the match in half samples. For a centre of (40, 24) the
    // expected position is (80, 48); a match at (83, 46) costs 3 + 2 + 2 = 7.
    return city_distance(match.frame.at, centre * 2) + 2;
}

int field_vector_cost(const reference_match& match, point centre) {
    // A field has half the frame's lines, so halving for the field and doubling for half samples
    // cancel out vertically. A centre of (40, 24) is expected at (80, 24).
    const point expected{2 * centre.x, centre.y};
    return city_distance(match.fields[top_parity].at, expected) +
           city_distance(match.fields[bottom_parity].at, expected) + 4;
}

void decide_forward_with_penalty(mb_search& search, decision& best) {
    if (search.pass.picture.frame_pred_frame_dct)
        return decide_by_frame(search, forward, start_from_frame_neighbours(search), best);
    search_start start = start_from_scaled_neighbours(search);
    search.prepare_frame_and_field_searches();
    const reference_match& match = best.matches[forward] =
        search_frame_and_fields(search, forward, start);

    // Where the penalty alone keeps frame prediction, the distortion is still that of the fields.
    const bool no_frame = match.frame.sad == no_sad_limit;
    const bool fields_are_better = no_frame || match.field_sad < match.frame.sad;
    best.choose(search, {mb_forward, fields_are_better ? motion_field : motion_frame});
    // Fields must win by more than three times their vector cost. With SADs of 900 for fields and
    // 930 for the frame, a cost of 12 gives 936 and frame prediction stays; a cost of 9 gives 927
    // and the fields win.
    if (!no_frame &&
        match.field_sad + 3 * field_vector_cost(match, start.centre) >= match.frame.sad)
        best.modes.motion_type = motion_frame;
}

void add_penalties(const mb_search& search, const search_starts& starts,
                   const reference_matches& matches, two_way_errors& errors) {
    // When both frame searches were left out, only the forward one is marked so.
    if (errors.forward_whole == no_sad_limit)
        errors.forward_whole = errors.both_whole = 2 * no_sad_limit;
    else if (errors.backward_whole == no_sad_limit)
        errors.backward_whole = errors.both_whole = 2 * no_sad_limit;

    // Field vectors weigh twice as much where the macroblock has frame DCT. A field vector cost of
    // 10 adds 80 there and 40 with field DCT, while frame vector costs are added unweighted.
    const int field_weight = search.mb.dct_type == 0 ? 8 : 4;
    // The one-way errors take the penalty of their own direction. The bidirectional errors gather
    // those of both, since both sets of vectors would be sent.
    const auto penalise = [&](direction_index direction, int& whole, int& split) {
        const point centre = starts[direction].centre;
        const int frame_penalty = frame_vector_cost(matches[direction], centre);
        const int field_penalty = field_weight * field_vector_cost(matches[direction], centre);
        whole += frame_penalty;
        split += field_penalty;
        errors.both_whole += frame_penalty;
        errors.both_split += field_penalty;
    };
    penalise(forward, errors.forward_whole, errors.forward_split);
    penalise(backward, errors.backward_whole, errors.backward_split);
}

void decide_two_way_with_penalties(mb_search& search, decision& best) {
    // Temporal starts are considered only if there is a left neighbour. Without one, or if none
    // are found, each direction starts from its neighbours.
    const std::optional<search_starts> temporal =
        search.left ? temporal_starts(search) : std::nullopt;
    search_starts starts = temporal ? *temporal
                                    : search_starts{start_from_neighbours(search, forward),
                                                    start_from_neighbours(search, backward)};
    if (search.pass.picture.frame_pred_frame_dct)
        return decide_two_way_by_frame(search, starts, best);
    two_way_errors errors = search_two_way(search, starts, best.matches);
    // This must follow the search, which has moved the centres into the window. The penalties
    // steer only the choice; choose() then measures the distortion afresh.
    add_penalties(search, starts, best.matches, errors);
    best.choose(search, best_of_six(errors, motion_frame, motion_field));
}

// A macroblock too flat to search may still take over its left neighbour's frame vectors. In a B
// picture that saves bits, so they may be somewhat worse than the zero vector.
void try_left_vectors(const mb_search& search, decision& best) {
    const mb_record* left = search.left;
    // An intra neighbour, or one with the zero-vector type 0, has no direction bits and offers
    // nothing to take over. Field vectors are not taken over either.
    if (!left || !(left->mb_type & mb_directions) || left->motion_type != motion_frame)
        return;
    const auto moves = [=](direction_index direction) {
        return uses(left, direction) && left->mv[0][direction] != motion_vector{};
    };
    // If the neighbour's vectors are all zero, the trial would only repeat what
    // decide_without_motion has measured.
    if (!moves(forward) && !moves(backward))
        return;

    const uint8_t directions = left->mb_type & mb_directions;
    decision trial = best;
    int length = 0;
    for (const direction_index direction : both_directions) {
        if (!uses(left, direction))
            continue;
        // The same vector applied one macroblock further right can pass the end of the window. The
        // window is in whole samples and positions are in half samples, hence the doubling.
        const point position = lesser(search.origin() + to_point(left->mv[0][direction]),
                                      search.window(direction).high * 2);
        const point vector = magnitudes(position - search.origin());
        length += directions == mb_forward ? vector.x : vector.x + vector.y;
        trial.matches[direction].frame.at = position;
    }
    trial.choose(search, {directions, motion_frame});
    // A backward vector of (3, -2) has length 5 and allows 1280 more: against 10000 for the zero
    // vector, a trial of 11000 wins in a B picture. Elsewhere the trial must be strictly better.
    const int allowance = search.pass.picture.prediction_mode == predict_both ? 256 * length : 0;
    if (trial.distortion < best.distortion + allowance)
        best = trial;
}

} // namespace

void me_mb_frame_field(const motion_pass& pass, mb_position at, const mb_record* above,
                       mb_record& mb) {
    const int mode = pass.picture.prediction_mode;
    // Returns before any search is set up, so the cost keeps the activity, as for an intra
    // macroblock that settle() decides on.
    if (mode == predict_intra) {
        mb.mb_type = mb_intra;
        return;
    }
    mb_search search(pass, at, above, mb);
    decision best(search);
    if (!worth_searching(search))
        decide_without_motion(search, best);
    else if (mode == predict_forward)
        decide_one_way(search, forward, start_from_left(search, forward, round_high), best);
    else if (mode == predict_backward_only)
        decide_one_way(search, backward, start_from_left(search, backward, round_low), best);
    else
        decide_two_way(search, best);
    settle(search, best);
}

void me_mb_full(const motion_pass& pass, mb_position at, const mb_record* above, mb_record& mb) {
    const int mode = pass.picture.prediction_mode;
    // These two modes have no strategy with penalties here, so the simpler entry point handles
    // them completely, including the call of settle().
    if (mode == predict_intra || mode == predict_backward_only)
        return me_mb_frame_field(pass, at, above, mb);

    mb_search search(pass, at, above, mb);
    decision best(search);
    if (!worth_searching(search)) {
        decide_without_motion(search, best);
        // Needs the zero-vector result of the line before, both as the rival to beat and as the
        // decision that it copies.
        try_left_vectors(search, best);
    } else if (mode == predict_forward) {
        decide_forward_with_penalty(search, best);
    } else {
        decide_two_way_with_penalties(search, best);
    }
    settle(search, best);
}

} // namespace zentra
