#include "ratecontrol/bit_counts.h"
#include "ratecontrol/rate_control.h"
#include "runtime/bit_writer.h"

#include <algorithm>
#include <cmath>

namespace zentra {
namespace {

constexpr int max_vbv_delay = 0xFFFF;
constexpr int pal_frame_ticks = 3600;  // of vbv_clock in a frame at 25 Hz
constexpr int ntsc_frame_ticks = 3003; // and at 30000 / 1001 Hz

// ---- Before a picture

// Frames a second on the display.
double display_rate(const sequence_params& seq) {
    if (seq.doubles_pictures())
        return 50;
    const double shown = !seq.pulldown              ? seq.frames_per_picture()
                         : seq.progressive_sequence ? 2.5
                                                    : 1.25;
    return shown * seq.frame_rate;
}

// Fields between two decodings: the length of the picture's neighbours. Under 3:2 pulldown they
// alternate with it; without pulldown they repeat their first fields as it does. An MPEG-1 picture
// cannot repeat a field: its stream has no place for the flag.
int display_step_fields(const sequence_params& seq, const picture_params& picture) {
    if (seq.doubles_pictures())
        return 4;
    if (!seq.is_mpeg2)
        return 2;
    if (seq.progressive_sequence) {
        const bool neighbours_show_three = picture.top_field_first == (seq.pulldown == 0);
        return !picture.repeat_first_field ? 2 : neighbours_show_three ? 6 : 4;
    }
    if (seq.fieldpic)
        return 1;
    return seq.has_32_pulldown() && !picture.repeat_first_field ? 3 : 2;
}

bool is_first_field(const picture_params& picture) {
    return picture.picture_structure == (picture.top_field_first ? top_field : bottom_field);
}

void advance_decoding_time(vbv_model& vbv, const sequence_params& seq,
                           const picture_params& picture) {
    const auto ticks = [&](int fields) { return vbv_clock / 2 * fields / display_rate(seq); };
    const double step = ticks(display_step_fields(seq, picture));
    if (picture.picture_coding_type == b_picture) {
        vbv.decoding_time += step;
    } else if (is_first_field(picture)) {
        vbv.decoding_time += ticks(1);
    } else {
        vbv.decoding_time += vbv.next_anchor_delay - (seq.fieldpic ? ticks(1) : 0);
        vbv.next_anchor_delay = step;
    }
}

// When so many bits have reached the decoder.
double arrival_time(const rc_state& rc, double bits) {
    return bits * vbv_clock / rc.rc_bit_rate;
}

void count_underflow(rc_state& rc) {
    ++rc.stats.vbv_underflows;
    if (rc.abort_on_vbv_error) {
        rc.print.wrn_printf("Abort.");
        rc.abort_requested = true;
    }
}

void warn_of_delay(rc_state& rc, int delay, double bits, int frame) {
    const double cur_time = arrival_time(rc, bits);
    const double decoding_time = rc.vbv.decoding_time;
    if (decoding_time - cur_time > arrival_time(rc, static_cast<double>(rc.seq->vbv_bits()))) {
        rc.print.wrn_printf("V024:vbv_delay overflow! (decoding_time=%.1f, cur_time=%.0f, "
                            "bit_rate=%.0f, vbv_buffer_size=%d, bitcount=%.0f, frame=%d)",
                            decoding_time, cur_time, static_cast<double>(rc.rc_bit_rate),
                            rc.seq->vbv_buffer_size, bits, frame);
        ++rc.stats.vbv_overflows;
    }
    if (delay < 0) {
        rc.print.wrn_printf("V025:vbv_delay underflow=%d, bitcount=%.0f, frame=%d", delay, bits,
                            frame);
        count_underflow(rc);
    } else if (delay > max_vbv_delay) {
        rc.print.wrn_printf("V026:vbv_delay overflow=%d, bitcount=%.0f, frame=%d", delay, bits,
                            frame);
        ++rc.stats.vbv_overflows;
    }
}

// ---- After a picture

int64_t bits_since(uint64_t start, const bit_writer& output) {
    return static_cast<int64_t>(output.bit_count - start);
}

void stuff(vbv_model& vbv, bit_writer& output, int64_t bytes) {
    bits_fill(output, static_cast<size_t>(bytes), 0);
    vbv.vbv_fullness -= 8 * bytes;
}

// One picture's bits; `carry` gathers the fractions.
int64_t whole_bits(fractional_bits per_picture, uint32_t& carry) {
    const uint32_t sum = carry + per_picture.fraction;
    carry = sum % fractional_bits::one_bit;
    return per_picture.bits + sum / fractional_bits::one_bit;
}

void measure_picture(rc_state& rc, const picture_params& picture, const bit_writer& output) {
    rc_picture& coded = rc.picture;
    // A skipped picture has had no rc_init_pict to mark its start.
    coded.picture_start_bits = std::max(coded.picture_start_bits, rc.vbv.last_update_bits);
    coded.picture_bits = saturate_bits(bits_since(coded.picture_start_bits, output));
    coded.picture_bits_total = saturate_bits(bits_since(rc.vbv.last_update_bits, output));
    const int64_t excess = rc_excess_bits(rc, output.bit_count);
    if (excess > 0)
        rc.print.wrn_printf("V291:frame size overflow at frame %d! (%d bytes too much)",
                            picture.display_number, saturate_bits(excess >> 3));
    for (type_stats* stats : rc.stats.records_of(picture)) {
        ++stats->size_count;
        stats->size_sum += coded.picture_bits;
    }
}

// Pads the picture towards its target. The buffer then fills at the peak rate, up to its limit.
void update_variable_rate(rc_state& rc, bit_writer& output) {
    const sequence_params& seq = *rc.seq;
    vbv_model& vbv = rc.vbv;
    const int bits = rc.picture.picture_bits_total;
    vbv.vbv_fullness = std::max<int64_t>(vbv.vbv_fullness - bits, 0);
    const int64_t missing = to_bits(seq.fill_percent * rc.picture.target_bits * 0.01 - bits);
    const int64_t fill = std::clamp<int64_t>(missing, 0, vbv.vbv_fullness >> 1);
    rc_stuff_to_unit(rc, output, (fill + 7) >> 3);
    const double refilled =
        seq.max_bit_rate / seq.frame_rate + static_cast<double>(vbv.vbv_fullness);
    vbv.vbv_fullness = std::min(to_bits(refilled), vbv.picture_size_limit);
}

// The channel never pauses, so stuffing takes up what the buffer has no room for. Returns the bits
// of that stuffing.
int64_t update_constant_rate(rc_state& rc, bit_writer& output) {
    vbv_model& vbv = rc.vbv;
    vbv.vbv_fullness +=
        whole_bits(vbv.channel, vbv.nominal_fraction_sum) - rc.picture.picture_bits_total;
    if (rc.seq->constant_picture_size())
        vbv.vbv_fullness = whole_bytes(vbv.vbv_fullness);
    const int64_t excess = std::max<int64_t>(vbv.vbv_fullness - vbv.picture_size_limit, 0);
    const uint64_t start = output.bit_count;
    rc_stuff_to_unit(rc, output, (excess + 7) >> 3);
    return bits_since(start, output);
}

// The rate balance after a second pass's skipped picture, from `balance` before it, which was due
// `due` and spent `spent`. Its allotment, unspent, would come back to every later picture alike,
// whatever its type. At a variable rate it pays the debt of the pictures before it, but no more:
// a surplus would go to the P and B pictures after it, which would drain the buffer that the next
// I picture needs. At a constant rate it is no credit at all: the channel brings its bits to the
// buffer, which stuffs what it cannot hold, and counted as due they would be spent twice.
int64_t balance_after_skip(int64_t balance, rate_mode mode, int64_t due, int64_t spent) {
    if (mode == constant_rate)
        return balance - spent;
    return std::min(balance + due - spent, std::max<int64_t>(balance - spent, 0));
}

void warn_if_late(rc_state& rc, double bits, int frame) {
    const double end_of_picture = arrival_time(rc, bits);
    if (rc.vbv.decoding_time >= end_of_picture)
        return;
    rc.print.wrn_printf(
        "V022:vbv_delay underflow! (decoding_time=%.1f, t_EOP=%.1f, bitcount=%.1f, frame=%d)",
        rc.vbv.decoding_time, end_of_picture, bits, frame);
    count_underflow(rc);
}

// Takes the picture from the decoder's buffer, which has filled at the peak rate since the last
// decoding. `unit` is the picture's bits with the headers before it and the stuffing after it.
void warn_if_short(rc_state& rc, int64_t unit, int frame) {
    vbv_model& vbv = rc.vbv;
    const double refill = rc.seq->max_bit_rate * (vbv.decoding_time - vbv.decoder_time) / vbv_clock;
    const double held =
        std::min(vbv.decoder_fullness + refill, static_cast<double>(rc.seq->vbv_bits()));
    vbv.decoder_fullness = std::max(held - static_cast<double>(unit), 0.0);
    vbv.decoder_time = vbv.decoding_time;
    const int missing = to_int(std::round(static_cast<double>(unit) - held));
    if (missing <= 0)
        return;
    rc.print.wrn_printf("V023:vbv buffer underflow at frame %d! (%d bits short)", frame, missing);
    count_underflow(rc);
}

// `delivered` counts all the bits that have entered the decoder's buffer.
void close_rate_window(rc_statistics& stats, int64_t delivered) {
    if (stats.window_frames >= stats.window_length) {
        const auto bits = static_cast<double>(delivered - stats.window_start);
        const auto rate = to_int<uint32_t>(bits * stats.window_length / stats.window_frames);
        stats.min_window_rate = std::min(stats.min_window_rate, rate);
        stats.max_window_rate = std::max(stats.max_window_rate.load(), rate);
        stats.window_frames = 0;
    }
    if (stats.window_frames == 0)
        stats.window_start = delivered;
}

} // namespace

int64_t rc_excess_bits(const rc_state& rc, uint64_t bit_count) {
    if (!rc.seq->constant_picture_size())
        return 0;
    return static_cast<int64_t>(bit_count - rc.vbv.last_update_bits) - rc.vbv.picture_size_limit;
}

void rc_check_vbv(rc_state& rc, picture_params& picture, uint64_t bit_count) {
    const sequence_params& seq = *rc.seq;
    advance_decoding_time(rc.vbv, seq, picture);
    const auto bits = static_cast<double>(bit_count);
    const int one_frame =
        seq.frame_rate == frame_rate_of(fps_25) ? pal_frame_ticks : ntsc_frame_ticks;
    const int delay =
        seq.d10_intra_only ? one_frame : to_int(rc.vbv.decoding_time - arrival_time(rc, bits));
    if (!seq.fixed_vbv_delay)
        warn_of_delay(rc, delay, bits, picture.cadence_number);
    picture.vbv_delay = std::clamp(delay, 0, max_vbv_delay);
}

double rc_level_when_due(const rc_state& rc) {
    const sequence_params& seq = *rc.seq;
    const auto full = static_cast<double>(seq.vbv_bits());
    if (!rc.vbv.has_levels)
        return full;
    return std::min(full, rc.vbv.vbv_level_end + seq.max_bit_rate / seq.frame_rate);
}

void rc_vbv_level_start(rc_state& rc, const picture_params& picture, uint64_t bit_count) {
    const sequence_params& seq = *rc.seq;
    vbv_model& vbv = rc.vbv;
    const auto full = static_cast<double>(seq.vbv_bits());
    double level = full;
    if (seq.rate_control_mode != constant_rate) {
        level = rc_level_when_due(rc);
    } else if (vbv.has_levels) {
        level = vbv.vbv_level_end + seq.bit_rate / seq.frame_rate;
    } else {
        const auto headers = static_cast<double>(round_up(bit_count, 8));
        const double delayed = static_cast<double>(seq.bit_rate) * picture.vbv_delay / vbv_clock;
        level = std::min(full, headers + delayed);
    }
    vbv.vbv_level_start = to_int(level);
    vbv.has_levels = true;
}

void rc_stuff_to_unit(rc_state& rc, bit_writer& output, int64_t bytes) {
    bits_align(output);
    stuff(rc.vbv, output, bytes);
    const uint64_t position = output.bit_count / 8;
    stuff(rc.vbv, output,
          static_cast<int64_t>(round_up(position, rc.seq->stuffing_unit) - position));
}

void rc_update_pict(rc_state& rc, const picture_params& picture, bit_writer& output) {
    const sequence_params& seq = *rc.seq;
    vbv_model& vbv = rc.vbv;
    measure_picture(rc, picture, output);
    if (seq.rate_control_mode == constant_quantiser) {
        rc_stuff_to_unit(rc, output, 0);
        vbv.last_update_bits = output.bit_count;
        return;
    }

    if (vbv.vbv_fullness < rc.picture.picture_bits_total && rc.skip_level == skip_aborts) {
        constexpr per_picture_type<const char*> names = {"I", "P", "B"};
        rc.print.err_printf("Attention: Frame %d (%s) needs more bits than allowed. Abort.",
                            picture.display_number, names[picture.type_index()]);
        rc.abort_requested = true;
    }
    int64_t forced = 0;
    if (seq.rate_control_mode == variable_rate)
        update_variable_rate(rc, output);
    else
        forced = update_constant_rate(rc, output);

    const int64_t written = bits_since(vbv.last_update_bits, output);
    vbv.vbv_level_end = saturate_bits(vbv.vbv_level_start - written);
    // A picture that is due its allotment, and not the channel's bits, did not spend the stuffing
    // that a full buffer forces: counted, it would lower every later target in a second pass.
    const bool is_allotted = vbv.nominal != vbv.channel;
    const int64_t spent = is_allotted ? written - forced : written;
    const int64_t due = whole_bits(vbv.nominal, vbv.rate_balance_fraction);
    const bool skipped = picture.skip_mode != not_skipped;
    vbv.rate_balance = is_allotted && skipped
                           ? balance_after_skip(vbv.rate_balance, seq.rate_control_mode, due, spent)
                           : vbv.rate_balance + due - spent;
    vbv.last_update_bits = output.bit_count;
    if (seq.rate_control_mode == variable_rate)
        warn_if_short(rc, written, picture.display_number);
    if (!seq.fixed_vbv_delay)
        warn_if_late(rc, static_cast<double>(output.bit_count), picture.cadence_number);
}

void rc_update_stats(rc_state& rc, const picture_params& picture, uint64_t bit_count) {
    if (is_first_field(picture))
        return;
    rc_statistics& stats = rc.stats;
    const auto frame_bits = static_cast<uint32_t>(bit_count - stats.stats_bits);
    stats.stats_bits = bit_count;
    stats.min_picture_bits = std::min(stats.min_picture_bits, frame_bits);
    stats.max_picture_bits = std::max(stats.max_picture_bits, frame_bits);
    if (picture.picture_coding_type == i_picture)
        close_rate_window(stats, static_cast<int64_t>(bit_count) + rc.vbv.vbv_fullness);
    ++stats.window_frames;
}

} // namespace zentra
