// Rate control holds each picture to the planner's bit target and the stream to the decoder's
// buffer (the VBV of ISO/IEC 13818-2 annex C). The encoding thread runs it, for each picture:
//
//     rc_check_vbv, rc_vbv_level_start    after the sequence and GOP headers
//     plan_target_bits                    see planner.h
//     rc_init_pict, rc_part_budgets       after the picture's headers and user data
//     rc_mb_quant                         on each part's own thread; see part_control.h
//     rc_part_statistics                  for each part
//     rc_update_pict, rc_update_stats, rc_update_model
//
// A pre-coded picture that is kept sets picture.picture_start_bits itself, and goes from
// plan_target_bits straight to rc_update_pict and rc_update_stats.
#pragma once

#include "mpeg/bands.h"
#include "mpeg/picture.h"
#include "mpeg/sequence.h"
#include "ratecontrol/coarsest_estimate.h"
#include "ratecontrol/part_control.h"
#include "runtime/printers.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <span>

namespace zentra {

struct bit_writer;

// Values of skip_level. At 0 pictures are skipped only when bits run out.
inline constexpr int skip_never = -2;
inline constexpr int skip_aborts = -1; // abort where skipping would be needed
inline constexpr int skip_first_b = 1; // of each run
inline constexpr int skip_outer_b = 2; // the first and the last
inline constexpr int skip_all_b = 3;
inline constexpr int skip_all_but_i = 4;

// The four sums of motion estimation, or their means.
struct picture_measures {
    double activity = 0, intra = 0, single = 0, bidir = 0;
};

constexpr picture_measures measures_per(const me_pass_stats& motion, int macroblocks) {
    const auto mean = [&](uint64_t sum) { return static_cast<double>(sum) / macroblocks; };
    return {mean(motion.me_activity_sum), mean(motion.me_intra_measure),
            mean(motion.me_single_measure), mean(motion.me_bidir_measure)};
}

// How a picture's bits fell across its parts, in the order in which they were coded, and its model
// value.
struct part_record {
    std::array<double, max_bands> bits{};
    int count = 0;
    double model_value = 0;
};

// What the model has learnt of one picture type.
struct type_model {
    double factor = 1; // corrects the model's quantiser: d0i, d0p or d0b
    double type_weight = 0;
    double intra_weight = 1, inter_weight = 0, bidir_weight = 0;
    picture_measures last_sums; // of its last coded picture
    coarsest_records at_coarsest;
    double skipped_bits = 0; // what its last skipped picture took, with the headers before it
    part_record last_parts;  // of its last coded picture
};

// Whole bits and a fraction in 1/65536 bit.
struct fractional_bits {
    static constexpr int fraction_shift = 16;
    static constexpr uint32_t one_bit = 1 << fraction_shift;

    int64_t bits = 0;
    uint32_t fraction = 0;

    bool operator==(const fractional_bits&) const = default;
};

struct vbv_model {
    int64_t vbv_fullness = 0;       // bits in the decoder's buffer before the next picture
    int64_t picture_size_limit = 0; // the most that the model lets it hold
    fractional_bits channel;        // what a constant rate brings with each picture
    uint32_t nominal_fraction_sum = 0;
    fractional_bits nominal;  // nominal_bits, a picture's due: the same, or its allotment
    int64_t rate_balance = 0; // the bits due so far less the bits written
    uint32_t rate_balance_fraction = 0;
    uint64_t last_update_bits = 0; // the output's bit count after the previous picture

    double decoding_time = 0;     // of the current picture, in ticks of 90 kHz
    double next_anchor_delay = 0; // the last anchor's display step

    // For the host: the buffer just before and after the picture leaves it
    int vbv_level_start = 0, vbv_level_end = 0;
    bool has_levels = false;

    // At variable rate, the decoder's buffer as ISO/IEC 13818-2 annex C has it where vbv_delay is
    // 0xFFFF: full when the first picture is due, then filling at the peak rate while it has room.
    // The plan in vbv_fullness keeps a margin below it.
    double decoder_fullness = 0; // bits, once the last picture has left it
    double decoder_time = 0;     // when that picture was due
};

// The picture being coded, and after rc_update_pict the one just coded.
struct rc_picture {
    double target_bits = 0;          // set by plan_target_bits
    uint32_t picture_complexity = 0; // likewise
    int intra_macroblocks = 0;       // likewise: those that the motion search found intra
    double coarsest_estimate = 0;    // likewise: what it would take at the coarsest quantiser
    double reserved_bits = 0;        // likewise: what it leaves in the buffer for an I picture
    double room_bits = 0;            // likewise: the most that it may take; 0 for no bound
    double budget_bits = 0;          // likewise: the most that a second pass pays for; 0 for none
    uint64_t picture_start_bits = 0; // the output's bit count at the picture's start
    double q_update_divisor = 1;
    rc_part whole;            // the budget of the picture as a single part
    part_record parts;        // kept by rc_part_statistics
    part_record last_of_type; // set by rc_init_pict: the last coded picture of its type's, if alike

    int64_t quantiser_sum = 0;
    int64_t mb_header_bits = 0;
    int picture_bits = 0;       // from picture_start_bits
    int picture_bits_total = 0; // with the headers before it
};

struct type_stats {
    int64_t x_sum = 0; // complexities
    double d_sum = 0;  // model factors
    int x_count = 0;
    int size_count = 0;
    double size_sum = 0; // bits
    int mquant_count = 0;
    double mquant_sum = 0; // of each picture's mean
};

// The value of a smallest size or rate until one is measured.
inline constexpr uint32_t no_minimum_yet = 200'000'000;

struct rc_statistics {
    std::array<type_stats, 4> by_type{}; // I, P, B and all together
    int64_t quantiser_count = 0, quantiser_total = 0;
    quantiser_range quantisers;
    uint32_t min_picture_bits = no_minimum_yet, max_picture_bits = 0;
    int vbv_underflows = 0, vbv_overflows = 0;
    int rc_requested = 0; // pictures that the planner asked to skip

    // Rates are in bits for window_length pictures, about a second. The host may ask for the
    // largest at any time.
    uint32_t window_length = 0;
    uint32_t min_window_rate = no_minimum_yet;
    std::atomic<uint32_t> max_window_rate = 0;
    uint32_t window_frames = 0;
    int64_t window_start = 0;
    uint64_t stats_bits = 0;

    // The two records that count a picture.
    std::array<type_stats*, 2> records_of(const picture_params& picture) {
        return {&by_type[picture.type_index()], &by_type.back()};
    }
};

struct rc_state {
    const sequence_params* seq = nullptr;
    printers print;

    uint32_t rc_bit_rate = 0; // never 0 once started; the planner varies it unless it is constant
    int reaction_period = 0;  // pictures over which a variable rate averages
    per_picture_type<type_model> models;
    vbv_model vbv;
    rc_picture picture;
    rc_statistics stats;

    // The scheduler sets these two for each anchor. plan_target_bits may raise skip_level.
    int skip_level = 0;
    bool abort_on_vbv_error = false;

    // Set for good, after a message, by rc_check_vbv, plan_target_bits or rc_update_pict. The
    // engine finishes the picture and then aborts.
    bool abort_requested = false;
};

// Whether pictures have a room (rc_picture_room): at a variable or a constant rate, but not at a
// constant quantiser or picture size, which set no bound.
bool rc_has_room(const sequence_params& seq);

// The most that a picture may take: what the decoder's buffer holds when it is due, less
// `header_bits` (its unit's headers and user data, or a bound on them) and what it leaves for an I
// picture, and less a sixty-fourth of that, kept back for the macroblocks that are coded before the
// control sees that a part runs short. At least 1; 0 where pictures have no room.
double rc_picture_room(const rc_state& rc, double header_bits);

// Starts a fresh state, which keeps pointing at `seq`. A constant picture size may raise the bit
// rates in `seq` and replaces its rc_param_a.
void rc_init_seq(rc_state& rc, sequence_params& seq, const printers& print);

// `bit_count` is the output's, here and below.
void rc_init_pict(rc_state& rc, const picture_params& picture, const me_pass_stats& motion,
                  uint64_t bit_count);

// Shares the picture's target between as many parts as `parts` holds, cut by band_rows. Part 0 goes
// on in the output from picture_start_bits, unless its writer counts from 0 like the others'. The
// room is shared as the target, but at a constant rate half of it as the bits of the last picture
// of the same type fell across its parts, where that one had as many and a model value of one kind
// (of_one_kind).
void rc_part_budgets(const rc_state& rc, const me_pass_stats& motion, std::span<rc_part> parts);

// The budget for a second coding of the last part of a constant-size picture that was `excess` bits
// over its size, from the part's budget before its first coding, and what that coding left in it,
// `coded`, and took, `coded_bits`. It aims below the first's target by twice the excess and a
// margin, or by half of the first's overrun of its target where that is more, or by a fifth of the
// target where the first ran at a mean quantiser near the coarsest. The picture's target falls as
// much once the part is counted (rc_part_statistics), so that the model learns from the coding that
// the picture keeps.
rc_part rc_part_recode(const rc_part& first, const rc_part& coded, int64_t coded_bits,
                       int64_t excess);

// By how many bits a constant-size picture whose unit would end at `bit_count` of the output
// exceeds its size: 0 or less where it fits, and 0 where the picture size is not constant.
int64_t rc_excess_bits(const rc_state& rc, uint64_t bit_count);

// Adds a coded part of `bits` to the picture's and the stream's statistics. Called in the order of
// the parts.
void rc_part_statistics(rc_state& rc, const rc_part& part, int64_t bits);

// rc_mb_quant for a picture coded in one piece, whose part is rc.picture.whole.
inline int rc_mb_quant_st(rc_state& rc, const mb_record& mb, int index, uint64_t bit_count) {
    return rc_mb_quant(rc.picture.whole, mb, index, bit_count);
}

// Corrects the factor of the picture's type by how far the picture missed its target, and records
// what a picture near the coarsest quantiser would have taken there.
void rc_update_model(rc_state& rc, const picture_params& picture, const me_pass_stats& motion);

// Advances the decoding time, sets picture.vbv_delay and warns if the buffer is out of bounds.
void rc_check_vbv(rc_state& rc, picture_params& picture, uint64_t bit_count);

void rc_vbv_level_start(rc_state& rc, const picture_params& picture, uint64_t bit_count);

// Without a constant rate, what the decoder's buffer holds when the next picture is due: what the
// last one left it, and a picture's inflow at the peak rate, up to full.
double rc_level_when_due(const rc_state& rc);

// Takes the picture out of the buffer model and writes the stuffing that follows it.
void rc_update_pict(rc_state& rc, const picture_params& picture, bit_writer& output);

void rc_update_stats(rc_state& rc, const picture_params& picture, uint64_t bit_count);

// Writes `bytes` zero bytes from the next byte boundary, and more up to the stuffing unit, at the
// buffer's expense.
void rc_stuff_to_unit(rc_state& rc, bit_writer& output, int64_t bytes);

} // namespace zentra
