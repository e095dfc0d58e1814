/*
 * Carries the picture plan of a two-pass encode from the first pass to the second. The first pass
 * writes a record for each picture it finishes; the second reads one for each picture pushed, in
 * display order, and takes over its type, flags and allotment instead of choosing them. The
 * planner's entries hold this between calls, and later steps find them by display number. Targets
 * then follow the allotments, corrected by the rate balance that the buffer code keeps.
 */
#include "ratecontrol/bit_counts.h"
#include "ratecontrol/bit_targets.h"
#include "ratecontrol/plan_history.h"
#include "ratecontrol/plan_operations.h"
#include "ratecontrol/side_file.h"

#include <algorithm>
#include <cmath>

namespace zentra {
namespace {

// A second pass's budget for a picture, in allotments: its own with what the pictures before it
// saved. A budget of more let the P pictures of noise through at the coarsest quantiser, where they
// overspent what the footage after them then repaid.
constexpr double budget_allotments = 3;

// Roots keep large measures small in the record: 1,000,000 is stored as 1000. restore_entry copies
// them back without squaring.
uint32_t whole_root(double value) {
    return to_int<uint32_t>(std::sqrt(value));
}

vbrdata_record record_of(const v_content& planner, const plan_entry& entry) {
    vbrdata_record record{};
    record.picture_type = entry.picture_type;
    record.closed_gop = entry.picture_type == i_picture && planner.closed_gop;
    record.forced_type = entry.forced_type;
    record.scene_flags = entry.scene_flags;
    record.frame_number = static_cast<uint32_t>(planner.frame_number_base) + entry.frame_number;
    record.model_value = to_int<uint32_t>(entry.model_value);
    record.header_bits_per_mb =
        saturate_bits(planner.rc.picture.mb_header_bits / planner.seq.geometry.mb_count);
    record.activity = whole_root(entry.model.activity);
    std::ranges::transform(entry.complexity, record.complexity, whole_root);
    return record;
}

// Must run after plan_push_one_pass, since it replaces fields of the entry that the push has set
// up.
void restore_entry(plan_entry& entry, const vbrdata_record& record) {
    entry.picture_type = type_of(record);
    entry.record_closed_gop = record.closed_gop != 0;
    entry.forced_type = static_cast<int>(record.forced_type);
    entry.scene_flags = record.scene_flags;
    entry.user_flags = record.frame_number << renumber_shift | ZENTRA_GOP_RENUMBER;
    entry.model_value = record.model_value;
    entry.header_bits_per_mb = record.header_bits_per_mb;
    entry.model.activity = record.activity;
    std::ranges::copy(record.complexity, entry.complexity.begin());
    entry.target_bits = record.allotment;
}

// Records of another encode may ask for a picture whose reference does not exist, or reorder
// pre-coded pictures.
bool can_code(const v_content& planner, const pushed_picture& picture, int picture_type) {
    if (picture.precoded && is_anchor(picture.raw_type()) != is_anchor(picture_type))
        return false;
    if (picture_type == i_picture)
        return true;
    if (picture_type != p_picture && picture_type != b_picture)
        return false;
    // A new P picture needs an earlier anchor; a B picture does not, as plan_decide_pass2 leaves
    // it waiting for a later one.
    return picture.precoded ||
           (planner.seq.N > 1 && (planner.has_anchor || picture_type == b_picture));
}

// A second pass that is shorter than the first may end among B pictures.
plan_decision end_early(v_content& planner) {
    const std::optional<int> distance = last_waiting_pixels(planner);
    if (!distance)
        return keep_waiting(planner);
    // The distance counts back from the newest entry, so 0 is the head itself.
    plan_entry& anchor = planner.entries[planner.head - *distance];
    anchor.picture_type = planner.has_anchor ? p_picture : i_picture;
    anchor.record_closed_gop = true;
    return take_anchor(planner, *distance);
}

} // namespace

bool plan_picture_done_pass1(v_content& planner, const picture_params& picture) {
    const plan_entry& entry = planner.entries[plan_find_entry(planner, picture.display_number)];
    // A failed write returns false and skips the one-pass bookkeeping.
    return coding_order_file(planner).write(record_of(planner, entry)) &&
           plan_picture_done_one_pass(planner, picture);
}

bool plan_push_pass2(v_content& planner, const pushed_picture& picture) {
    const zentra_printf_fn err_printf = planner.rc.print.err_printf;
    vbrdata_record record{};
    // Each call uses up one record, so pushes must match the records one for one. On failure
    // nothing has been pushed.
    if (!display_order_file(planner).read(record)) {
        err_printf("The first pass left no record for frame %d", picture.frame_number);
        return false;
    }
    if (!can_code(planner, picture, type_of(record))) {
        err_printf("The first pass's record for frame %d has an unusable picture type (%d)",
                   picture.frame_number, type_of(record));
        return false;
    }
    plan_push_one_pass(planner, picture);
    restore_entry(planner.entries[planner.head], record);
    return true;
}

plan_decision plan_decide_pass2(v_content& planner, bool flush) {
    if (flush)
        return end_early(planner);
    const plan_entry& newest = planner.entries[planner.head];
    if (newest.is_forced())
        renumber_from(planner, newest);
    // The types are already settled, so an anchor is taken as soon as it arrives and B pictures
    // wait for it.
    return is_anchor(newest.picture_type) ? take_anchor(planner, 0) : keep_waiting(planner);
}

bool plan_check_picture_pass2(v_content& planner, const picture_params& picture,
                              const me_pass_stats& motion, bool /*may_recode*/) {
    plan_entry& entry = planner.entries[plan_find_entry(planner, picture.display_number)];
    const picture_measures per_mb = measures_per(motion, planner.seq.geometry.mb_count);
    entry.model.activity = to_int<uint32_t>(per_mb.activity);
    entry.complexity = complexity_of(picture.picture_coding_type, per_mb);
    // Whole numbers, like the values that restore_entry takes from a record.
    for (double& distortion : entry.complexity)
        distortion = std::floor(distortion);
    if (picture.picture_coding_type == i_picture)
        planner.closed_gop = entry.record_closed_gop;
    return false;
}

int64_t plan_target_bits_pass2(v_content& planner, const picture_params& picture) {
    rc_state& rc = planner.rc;
    const plan_entry& entry = planner.entries[plan_find_entry(planner, picture.display_number)];
    plan_model_weights(rc);
    rc.picture.picture_complexity = to_int<uint32_t>(
        model_value_of(rc.models[model_index(entry.picture_type)], entry.complexity));

    const int64_t allotment = entry.target_bits;
    const int64_t fullness = rc.vbv.vbv_fullness;
    // Makes rc_update_pict count the allotment as due, in place of the channel's bits.
    rc.vbv.nominal = {allotment, 0};
    // A debt does not shrink the budget: the balance counts only when positive. An allotment of
    // 400,000 with 100,000 saved gives 1,500,000.
    rc.picture.budget_bits =
        budget_allotments *
        static_cast<double>(allotment + std::max<int64_t>(rc.vbv.rate_balance, 0));
    // About a 32nd of the balance is corrected per picture, up to an eighth of the fullness and
    // down to minus half the allotment. With an allotment of 200,000, a balance of 320,000 adds
    // 10,000, while one of -6,400,000 takes off 100,000, not 200,000.
    const int64_t correction =
        std::max(std::min((rc.vbv.rate_balance + 15) >> 5, fullness >> 3), -(allotment >> 1));
    // The minimum is applied last, so it wins over the cap that the buffer's fullness sets.
    return std::max(std::min(allotment + correction, sixteenths(13, fullness)),
                    pass2_minimum(planner.seq.geometry.mb_count));
}

std::optional<int> plan_next_gop_start_pass2(const v_content& planner, int frame_number) {
    const std::span<const int> starts = planner.gop_starts.span();
    // Needs the starts in ascending order and looks strictly past the frame: with starts 0, 12 and
    // 24, frame 12 gives 24 and frame 24 gives none.
    const auto next = std::ranges::upper_bound(starts, frame_number);
    return next != starts.end() ? std::optional(*next) : std::nullopt;
}

} // namespace zentra
