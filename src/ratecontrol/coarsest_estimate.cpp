#include "ratecontrol/coarsest_estimate.h"

#include <algorithm>
#include <cmath>

namespace zentra {
namespace {

// What a block of full-range noise takes at the coarsest quantiser, in bits for each unit of model
// value, with a margin of about a third; and the model value of such noise.
constexpr double noise_bits_linear = 0.15, noise_bits_non_linear = 0.08;
constexpr double noise_model_value = 1150;
// What an intra block takes at the coarsest quantiser however flat it is: its DC difference, its
// end of block and its share of the macroblock's header, in bits, a little below what flat footage
// takes at every size. Blocks of one colour over large areas take about half of it.
constexpr double intra_block_floor = 10;
// What a macroblock of a P or B picture of moving footage that is not intra takes at the coarsest
// quantiser beyond its coefficients: its address increment, type, vectors and coded block pattern,
// in bits. Where a picture has ten bits or fewer for each macroblock, these are most of what it
// takes, and fewer in a B picture than in a P picture, whose vectors a B picture's often repeat.
constexpr double forward_macroblock_floor = 20, bidirectional_macroblock_floor = 16;
// What each block of an intra macroblock of a P or B picture takes there, in bits: such a
// macroblock takes about twice what a predicted one does, and a picture with many of them, such as
// a B picture whose references were skipped, would otherwise be put beneath what it takes.
constexpr double inter_picture_intra_block_floor = 6.5;
// The noise rates, measured on whole pictures of noise, hold what their macroblocks' headers take:
// a P or B picture's floor gives way as its coefficients grow, and is gone where they take this
// many times the floor that it would have with no intra macroblock, however many it has. At the
// non-linear quantiser_scale, video whose coefficients outweigh the floor, as rain and grain, takes
// no more than about what they alone say, where at the linear one it takes its floor besides. At
// that scale the floor gives way faster beyond its own size, and is gone at floor_held times it.
constexpr double floor_fade = 16, floor_held = 3;
// How far a record may put a picture beneath the prior or above it.
constexpr double min_correction = 0.5, max_correction = 1.5;
// The factor between two priors at which a record no longer corrects at all; within its square
// root two measures are of one kind.
constexpr double correction_reach = 2;

double blocks_of(const sequence_params& seq) {
    return static_cast<double>(seq.geometry.mb_count) * seq.geometry.block_count;
}

// Video of a lower model value than noise takes less for each unit of it, by about the square root.
double below_noise(double model_value) {
    return std::sqrt(std::min(model_value / noise_model_value, 1.0));
}

// The whole floor of a P or B picture, before it gives way.
double macroblock_floor(const sequence_params& seq, int type_index, int intra_macroblocks) {
    constexpr double macroblock_floors[] = {0, forward_macroblock_floor,
                                            bidirectional_macroblock_floor}; // by type_index
    const picture_geometry& geometry = seq.geometry;
    const int intra = std::clamp(intra_macroblocks, 0, geometry.mb_count);
    return inter_picture_intra_block_floor * geometry.block_count * intra +
           macroblock_floors[type_index] * (geometry.mb_count - intra);
}

// How many times a P or B picture's floor its coefficients take where the floor is gone: the same
// coefficients as with no intra macroblock, so that noise, mostly intra, keeps its rates.
double fade_of(const sequence_params& seq, int type_index, int intra_macroblocks) {
    return floor_fade * macroblock_floor(seq, type_index, 0) /
           macroblock_floor(seq, type_index, intra_macroblocks);
}

// What a picture whose coefficients take `coefficient_bits` takes with what it takes however flat:
// each block of an I picture, and each macroblock of a P or B picture that has anything to code,
// whose model value is above 0.
double with_floor(const sequence_params& seq, int type_index, double model_value,
                  int intra_macroblocks, double coefficient_bits) {
    if (type_index == intra_index)
        return intra_block_floor * blocks_of(seq) + coefficient_bits;
    if (model_value <= 0)
        return coefficient_bits;
    const double floor = macroblock_floor(seq, type_index, intra_macroblocks);
    const double fade = fade_of(seq, type_index, intra_macroblocks);
    double added = floor - coefficient_bits / fade;
    if (seq.q_scale_type_tab[type_index])
        added = std::min(added, floor - (coefficient_bits - floor) / (floor_held - 1));
    return coefficient_bits + std::max(added, 0.0);
}

// What of a P or B picture's `bits` its floor takes, by the rule of with_floor: all of them up to
// the floor, and beyond it the floor as it gives way to the coefficients.
double floor_within(const sequence_params& seq, int type_index, double model_value,
                    int intra_macroblocks, double bits) {
    if (type_index == intra_index || model_value <= 0)
        return 0;
    const double floor = macroblock_floor(seq, type_index, intra_macroblocks);
    if (bits <= floor)
        return bits;
    const double fade = fade_of(seq, type_index, intra_macroblocks);
    double kept = floor - (bits - floor) / (fade - 1);
    if (seq.q_scale_type_tab[type_index])
        kept = std::min(kept, (floor_held * floor - bits) / (floor_held - 2));
    return std::max(kept, 0.0);
}

// What the coefficients of full-range noise take above the floor.
double noise_bits(const sequence_params& seq, int type_index, double model_value) {
    const double per_block =
        seq.q_scale_type_tab[type_index] ? noise_bits_non_linear : noise_bits_linear;
    return per_block * blocks_of(seq) * model_value;
}

// 1 for priors that are equal, falling to 0 at a factor of correction_reach between them. A prior
// of 0, that of a P or B picture with nothing to code, is near only another.
double nearness(double prior, double other) {
    if (prior <= 0 || other <= 0)
        return prior <= 0 && other <= 0 ? 1 : 0;
    const double distance = std::abs(std::log(prior / other)) / std::log(correction_reach);
    return std::max(1 - distance, 0.0);
}

} // namespace

bool of_one_kind(double measure, double other) {
    if (measure <= 0 || other <= 0)
        return measure <= 0 && other <= 0;
    const double ratio = measure / other;
    return ratio >= std::sqrt(1 / correction_reach) && ratio <= std::sqrt(correction_reach);
}

double coarsest_at_noise_rate(const sequence_params& seq, int type_index, double model_value,
                              int intra_macroblocks) {
    return with_floor(seq, type_index, model_value, intra_macroblocks,
                      noise_bits(seq, type_index, model_value));
}

double coarsest_prior(const sequence_params& seq, int type_index, double model_value,
                      int intra_macroblocks) {
    return with_floor(seq, type_index, model_value, intra_macroblocks,
                      below_noise(model_value) * noise_bits(seq, type_index, model_value));
}

double coarsest_from(const sequence_params& seq, int type_index, double model_value,
                     int intra_macroblocks, double bits, double scale_share) {
    const double floor = floor_within(seq, type_index, model_value, intra_macroblocks, bits);
    return floor + (bits - floor) * scale_share;
}

namespace {

double prior_of(const sequence_params& seq, int type_index, const coarsest_record& kept) {
    return coarsest_prior(seq, type_index, kept.model_value, kept.intra_macroblocks);
}

// The record of the kind of a picture of this prior, or the end.
template <typename Records>
auto record_of_its_kind(Records& records, const sequence_params& seq, int type_index,
                        double prior) {
    return std::ranges::find_if(records.kinds, [&](const coarsest_record& kept) {
        return kept.bits > 0 && of_one_kind(prior, prior_of(seq, type_index, kept));
    });
}

} // namespace

bool holds_coarsest_kind(const coarsest_records& records, const sequence_params& seq,
                         int type_index, double model_value, int intra_macroblocks) {
    const double prior = coarsest_prior(seq, type_index, model_value, intra_macroblocks);
    return record_of_its_kind(records, seq, type_index, prior) != records.kinds.end();
}

void keep_coarsest_record(coarsest_records& records, const sequence_params& seq, int type_index,
                          const coarsest_record& record) {
    const auto of_its_kind =
        record_of_its_kind(records, seq, type_index, prior_of(seq, type_index, record));
    const auto replaced =
        of_its_kind != records.kinds.end() ? of_its_kind : records.kinds.end() - 1;
    std::shift_right(records.kinds.begin(), replaced + 1, 1);
    records.kinds.front() = record;
}

double coarsest_correction(const coarsest_records& records, const sequence_params& seq,
                           int type_index, double model_value, int intra_macroblocks) {
    const double prior = coarsest_prior(seq, type_index, model_value, intra_macroblocks);
    if (prior <= 0)
        return 1; // nothing to code, which no correction changes
    double correction = 1, nearest = 0;
    for (const coarsest_record& kept : records.kinds) {
        if (kept.bits <= 0)
            break;
        const double kept_prior = prior_of(seq, type_index, kept);
        const double near = nearness(prior, kept_prior);
        if (near <= nearest)
            continue;
        nearest = near;
        const double ratio = std::clamp(kept.bits / kept_prior, min_correction, max_correction);
        correction = 1 + near * (ratio - 1);
    }
    return correction;
}

} // namespace zentra
