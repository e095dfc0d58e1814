/*
 * Settles the motion of the macroblocks in a claimed row and gathers the thread's statistics. For
 * each macroblock, a decision already in the record is adopted if the policy and the picture allow
 * it; otherwise the activity is measured and a search run. The prediction is then built from the
 * finished record, the totals in me_band are updated and the motion field entry is written. The
 * record must be decided first, because all the later steps read it.
 */
#include "motion/band.h"

#include "motion/activity.h"
#include "motion/lookahead.h"

namespace zentra {
namespace {

// An f_code holds -n - 1 when it holds n.
constexpr point extent_of(motion_vector vector) {
    // For a negative n, ~n is -n - 1, so -16 counts as 15 and passes the f_code 1 limit of 16,
    // while +16 does not.
    return {vector.x < 0 ? ~vector.x : vector.x, vector.y < 0 ? ~vector.y : vector.y};
}

// Vectors of an unused direction are ignored, whatever the record still holds there. Field motion
// has two vectors to compare; for the other types the first is simply compared with itself.
point extent_of(const mb_record& mb, direction_index direction) {
    if (!(mb.mb_type & direction_bit(direction)))
        return {};
    const int last = mb.motion_type == motion_field ? 1 : 0;
    return greater(extent_of(mb.mv[0][direction]), extent_of(mb.mv[last][direction]));
}

// ISO/IEC 11172-2, 2.4.3.2, and ISO/IEC 13818-2, table 8-8.
point largest_f_codes(const sequence_params& sequence) {
    if (!sequence.is_mpeg2)
        return sequence.constrained_parameters_flag ? point{4, 4} : point{7, 7};
    if (sequence.level == ZENTRA_LEVEL_LOW)
        return {7, 4};
    return {sequence.level == ZENTRA_LEVEL_MAIN ? 8 : 9, 5};
}

bool allows_motion_type(const picture_params& picture, int motion_type) {
    if (motion_type == motion_frame)
        return true;
    // MPEG-2 permits dual prime only in P pictures that have no B pictures between them and their
    // reference.
    const bool allows_dual_prime =
        picture.prediction_mode == predict_forward && picture.pending_b_count == 0;
    return !picture.frame_pred_frame_dct &&
           (motion_type == motion_field || (motion_type == motion_dual_prime && allows_dual_prime));
}

// Whether the picture can signal a decision that was made for another stream.
bool can_carry(const motion_pass& pass, const mb_record& mb) {
    if (mb.mb_type & mb_intra)
        return true;
    const int directions = mb.mb_type & mb_directions;
    // A macroblock without a direction stands for a forward prediction with a zero vector, which a
    // B picture cannot imply: there a direction has to be named.
    if (directions == 0)
        return pass.picture.prediction_mode == predict_forward;
    if ((directions & ~usable_directions(pass.picture)) ||
        !allows_motion_type(pass.picture, mb.motion_type))
        return false;
    const point extent = greater(extent_of(mb, forward), extent_of(mb, backward));
    const point f_codes = largest_f_codes(pass.sequence);
    // An f_code of f covers extents below 8 << f half samples: with f = 4, 127 fits and 128 does
    // not.
    return extent.x < 8 << f_codes.x && extent.y < 8 << f_codes.y;
}

void measure_activity(const motion_pass& pass, const motion_job& job, mb_position at,
                      mb_record& mb) {
    mb_activity(pass.context.kernels, job.sequence, job.picture, job.current, at, mb);
}

// The record keeps the dct_type and the cost of the picture that it was decoded from.
void adopt_decision(const motion_pass& pass, const motion_job& job, mb_position at, mb_record& mb) {
    // Both values are saved here because measure_activity overwrites them with its own. A picture
    // restricted to frame DCT cannot signal field DCT, so there the type falls back to 0.
    const uint8_t dct_type = job.picture.frame_pred_frame_dct ? 0 : mb.dct_type;
    const uint32_t cost = mb.cost;
    if (!(mb.mb_type & mb_intra))
        measure_activity(pass, job, at, mb);
    mb.dct_type = dct_type;
    mb.cost = cost;
    // The other type bits are dropped, which also lets tally recognise a bidirectional macroblock
    // by plain equality.
    mb.mb_type &= mb_intra | mb_directions;
    if (mb.mb_type == 0) { // it may yet be coded as a forward prediction without blocks
        mb.motion_type = motion_frame;
        mb.mv[0][forward] = {};
    }
}

void decide(const motion_pass& pass, const motion_job& job, mb_position at, const mb_record* above,
            decided_records policy, mb_record& mb) {
    if ((mb.flags & mb_decided) && policy == decided_records::keep && can_carry(pass, mb))
        return adopt_decision(pass, job, at, mb);
    mb.flags &= ~mb_decided;
    // The activity comes before the search, which goes by it.
    measure_activity(pass, job, at, mb);
    pass.slots.me_macroblock(pass, at, above, mb);
}

void tally(me_band& band, const mb_record& mb) {
    band.activity_sum += mb.activity;
    // Intra is tested first, and whatever does not have exactly both directions counts as single,
    // including a type of 0.
    class_total& total = mb.mb_type & mb_intra         ? band.intra
                         : mb.mb_type == mb_directions ? band.bidir
                                                       : band.single;
    ++total.count;
    total.measure += mb.cost;
    for (const direction_index direction : both_directions)
        band.extents[direction] = greater(band.extents[direction], extent_of(mb, direction));
}

void note_anchor_motion(int picture_coding_type, const mb_record& mb, p_motion_entry& entry) {
    if (picture_coding_type == p_picture)
        entry = {mb.mb_type, mb.motion_type, mb.mv[0], mb.field_select[0]};
    else if (picture_coding_type == i_picture)
        entry.mb_type = 0;
}

} // namespace

void estimate_macroblock(const motion_pass& pass, const motion_job& job,
                         const block_predictor& predictor, mb_position at, bool has_above,
                         decided_records policy, me_band& band) {
    const int mb_width = job.sequence.geometry.mb_width;
    // With 45 macroblocks to a row, the one at (32, 16) has index 1 * 45 + 2 = 47.
    const int index = at.y / mb_size * mb_width + at.x / mb_size;
    mb_record& mb = job.records[index];
    prefetch_next_row(pass, job, at);
    prefetch_outputs(job, index);
    // The address of the record above is formed only if there is such a row, as in the first one
    // it would lie before the array.
    decide(pass, job, at, has_above ? &mb - mb_width : nullptr, policy, mb);
    band.met_invalid_motion_type |= !predict_into_buffer(predictor, job, at, index);
    tally(band, mb);
    note_anchor_motion(job.picture.picture_coding_type, mb, job.p_motion_field[index]);
}

void estimate_band_motion(const motion_pass& pass, const motion_job& job,
                          const block_predictor& predictor, row_schedule& schedule,
                          const row_schedule::claim& row, decided_records policy, me_band& band) {
    // The row may belong to a band that the thread is helping with, so only what this walk adds is
    // credited to row.band, while activity_sum goes on over all rows.
    const uint64_t activity_before = band.activity_sum;
    schedule.walk(row, [&](int first, int end) {
        for (int column = first; column < end; ++column)
            estimate_macroblock(pass, job, predictor, {column * mb_size, row.row * mb_size},
                                row.has_above, policy, band);
    });
    band.band_activity[row.band] += band.activity_sum - activity_before;
}

} // namespace zentra
