/*
 * Sets up rate control for a new sequence: it picks the working bit rate, builds the starting
 * buffer model and fixes the length of the rate statistics window. rc_init_seq drives the other
 * functions and leaves the results in rc_state, from which the per-picture code carries on. The
 * order of its steps matters, since the constant-size step may raise the bit rates in seq and
 * start_buffer divides by rc_bit_rate.
 */
#include "ratecontrol/bit_counts.h"
#include "ratecontrol/rate_control.h"

#include <algorithm>
#include <cmath>

namespace zentra {
namespace {

constexpr uint32_t min_constant_size_rate = 10'000'000;
constexpr int default_reaction_period = 200;
constexpr double max_buffer_delay = 65500; // what vbv_delay's 16 bits safely hold

void prepare_constant_size(sequence_params& seq, const printers& print) {
    if (seq.bit_rate < min_constant_size_rate) {
        print.inf_printf("V290: bit_rate (%d) is too low for IMX encoding. Used 10 MBit instead.",
                         static_cast<int>(seq.bit_rate));
        seq.bit_rate = seq.max_bit_rate = min_constant_size_rate;
    }
    seq.rc_param_a = 0.001;
}

constexpr bool is_disc_type(int mpeg_type) {
    return mpeg_type == ZENTRA_TYPE_VCD || mpeg_type == ZENTRA_TYPE_SVCD ||
           mpeg_type == ZENTRA_TYPE_DVD || mpeg_type == ZENTRA_TYPE_DVD_MPEG1 ||
           mpeg_type == ZENTRA_TYPE_DVD_VR || mpeg_type == ZENTRA_TYPE_DVD_VR_MPEG1;
}

// The buffer's bits, or as many as arrive within the longest vbv_delay.
int64_t usable_buffer_bits(const sequence_params& seq, const printers& print) {
    const bool is_constant = seq.rate_control_mode == constant_rate;
    if (!is_constant && !is_disc_type(seq.mpeg_type))
        return seq.vbv_bits();
    // The floor of 1 keeps the divisions by the rate valid when the sequence gives a rate of 0.
    const double rate = std::max(is_constant ? seq.bit_rate : seq.max_bit_rate, 1u);
    const double frame_ticks = vbv_clock / seq.frame_rate;
    if (static_cast<double>(seq.vbv_bits()) * vbv_clock / rate + frame_ticks <= max_buffer_delay)
        return seq.vbv_bits();
    // One frame is held back because start_buffer adds a frame to the decoding time. At 25 Hz that
    // leaves 65500 - 3600 = 61900 ticks, so 1 Mbit/s gets about 687,800 bits.
    const int64_t bits = to_bits((max_buffer_delay - frame_ticks) * rate / vbv_clock);
    print.inf_printf(is_constant ? "vbv_buffer_size(%d) is too big for given bitrate. Used %d"
                                 : "vbv_buffer_size(%d) is too big for given max bitrate. Used %d",
                     seq.vbv_buffer_size, static_cast<int>(bits / vbv_unit));
    return bits;
}

// The margin counts from the full buffer; if that is not below the limit, half of it counts from
// the limit.
int64_t starting_fullness(const sequence_params& seq, int64_t buffer_bits, int64_t limit) {
    if (seq.vbv_margin < 0) {
        // A negative margin is a count of bits under a flag; clearing the flag leaves the count.
        const int64_t margin = static_cast<uint32_t>(seq.vbv_margin) & ~ZENTRA_VBV_MARGIN_IN_BITS;
        const int64_t fullness = seq.vbv_bits() - margin;
        return fullness < limit ? fullness : limit - margin / 2;
    }
    const auto reduced = [](int64_t bits, int percent) {
        return to_bits(static_cast<double>(bits) * (100 - percent) * 0.01);
    };
    const int64_t fullness = reduced(buffer_bits, seq.vbv_margin);
    // With a buffer of 1,000,000 bits, a limit of 900,000 and a margin of 5, 950,000 is over the
    // limit, so the integer half, 2 percent, comes off the limit: 882,000.
    return fullness < limit ? fullness : reduced(limit, seq.vbv_margin / 2);
}

fractional_bits channel_bits_per_picture(const sequence_params& seq) {
    constexpr int64_t one_bit = fractional_bits::one_bit;
    const auto scaled = to_int<int64_t>(seq.bit_rate * double{one_bit} / seq.frame_rate + 0.5);
    // The mask clears low bits, so it rounds down correctly only for a stuffing unit that is a
    // power of two. With a unit of 4, 333,666 bits become 333,664.
    const int64_t mask = seq.constant_picture_size() ? -8 * seq.stuffing_unit : -1;
    return {scaled >> fractional_bits::fraction_shift & mask,
            static_cast<uint32_t>(scaled & (one_bit - 1) & mask)};
}

vbv_model start_buffer(const rc_state& rc) {
    const sequence_params& seq = *rc.seq;
    const int64_t buffer_bits = usable_buffer_bits(seq, rc.print);
    const double picture_bits = rc.rc_bit_rate / seq.frame_rate;
    vbv_model vbv;
    if (seq.constant_picture_size()) {
        // The integer division drops a partial stuffing unit. Fullness and limit are then equal,
        // so the model starts at its limit.
        const int64_t bytes = to_bits(picture_bits * 0.125) / seq.stuffing_unit * seq.stuffing_unit;
        vbv.vbv_fullness = vbv.picture_size_limit = 8 * bytes - constant_size_spare_bits;
    } else {
        // For 1,835,008 usable bits at 5 Mbit/s and 25 Hz this is 1,720,320 - 200,000 = 1,520,320.
        vbv.picture_size_limit =
            to_bits(static_cast<double>(sixteenths(15, buffer_bits)) - picture_bits);
        vbv.vbv_fullness = starting_fullness(seq, buffer_bits, vbv.picture_size_limit);
    }
    const double frame_ticks = vbv_clock / seq.frame_rate;
    vbv.decoding_time =
        static_cast<double>(vbv.vbv_fullness) * vbv_clock / rc.rc_bit_rate + frame_ticks;
    vbv.decoder_fullness = static_cast<double>(seq.vbv_bits());
    vbv.decoder_time = vbv.decoding_time;
    // The first anchor adds this to the decoding time, so a frame picture keeps the starting time
    // as it is.
    vbv.next_anchor_delay = seq.fieldpic ? to_int(frame_ticks + 0.3) : 0;
    // Equal values mean that a picture is due the channel's bits; a second pass overwrites nominal
    // with an allotment, and rc_update_pict tells the cases apart by comparing the two.
    vbv.nominal = vbv.channel = channel_bits_per_picture(seq);
    return vbv;
}

uint32_t rate_window_length(const sequence_params& seq) {
    if (seq.pulldown)
        return seq.doubles_pictures() ? 25 : 24;
    // Rounded up to whole pictures: 29.97 gives 30.
    return to_int<uint32_t>(std::ceil(seq.frame_rate));
}

} // namespace

// rc keeps a pointer to seq, so seq must outlive it.
void rc_init_seq(rc_state& rc, sequence_params& seq, const printers& print) {
    rc.seq = &seq;
    rc.print = print;
    const per_picture_type<double> weights = {seq.rc_weight_i, seq.rc_weight_p, seq.rc_weight_b};
    for (size_t type = 0; type < weights.size(); ++type)
        rc.models[type].factor = weights[type] > 0 ? weights[type] : 1.0;
    if (seq.constant_picture_size())
        prepare_constant_size(seq, print);
    rc.rc_bit_rate =
        std::max(seq.rate_control_mode == constant_quantiser ? seq.max_bit_rate : seq.bit_rate, 1u);
    rc.reaction_period =
        seq.reaction_parameter > 0 ? seq.reaction_parameter : default_reaction_period;
    rc.vbv = start_buffer(rc);
    rc.stats.window_length = rate_window_length(seq);
}

} // namespace zentra
