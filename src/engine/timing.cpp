/*
 * Turns a picture's place in the pulldown cadence into repeat flags, and its coded and display
 * positions into time stamps. Both functions take the cadence's phase from cadence_starts_long, so
 * flags and stamps begin on the same long or short picture. No state is kept between calls, so
 * pictures may be stamped in any order.
 */
#include "engine/timing.h"

#include <array>

namespace zentra {
namespace {

struct field_flags {
    bool top_field_first, repeat_first_field;
};

// Three fields, two, three, two; a cadence that starts short enters at the last entry.
constexpr std::array<field_flags, 4> interlaced_cadence = {
    {{true, true}, {false, false}, {false, true}, {true, false}}};

// The time that `count` pictures take when their durations alternate.
int64_t alternating(int64_t count, int64_t first, int64_t second) {
    // An odd picture out has the first duration: five pictures of 3 and 2 take 5 * 2 + 3 = 13.
    return (first + second) * (count / 2) + (count % 2 != 0 ? first : 0);
}

} // namespace

void apply_pulldown(picture_params& picture, const sequence_params& sequence) {
    if (sequence.pulldown == 0)
        return;
    const int number = picture.cadence_number;
    const bool starts_long = sequence.cadence_starts_long();
    field_flags flags{picture.top_field_first, picture.repeat_first_field};
    if (sequence.doubles_pictures())
        flags = {false, true};
    else if (sequence.progressive_sequence)
        flags = {(number % 2 == 0) == starts_long, true}; // three frames, else two
    else if (number % 4 >= 0)
        flags = interlaced_cadence[(number % 4 + (starts_long ? 0 : 3)) % 4];
    // MPEG-2 allows repeat_first_field only in a progressive frame.
    picture.progressive_frame = true;
    picture.top_field_first = flags.top_field_first;
    picture.repeat_first_field = flags.repeat_first_field;
}

picture_times picture_timestamps(const sequence_params& sequence, const picture_params& picture,
                                 int time_stamp_base, int coded_count) {
    // 64 bits from here on: at 30 pictures a second, 32-bit ticks would overflow within 80
    // seconds.
    const int64_t base = int64_t{time_stamp_base} + sequence.timestamp_frame_offset;
    const int64_t decoded = base + coded_count;
    const int64_t shown = base + picture.display_number;
    const int64_t delay = picture.picture_coding_type == i_picture ? picture.temporal_reference : 0;
    const int64_t period = sequence.frame_period;
    const auto times = [](int64_t decode, int64_t presentation, int64_t i_delay) {
        return picture_times{uint64_t(decode), uint64_t(presentation), uint32_t(i_delay)};
    };
    if (!sequence.has_32_pulldown())
        return times(decoded * period, (shown + 1) * period, delay * period);

    // A progressive sequence repeats whole frames, an interlaced one single fields.
    const int64_t extra = sequence.progressive_sequence ? period : period / 2;
    const int64_t short_picture = sequence.progressive_sequence ? 2 * period : period;
    const int64_t long_picture = short_picture + extra;
    const bool starts_long = sequence.cadence_starts_long();
    const int64_t first = starts_long ? long_picture : short_picture;
    const int64_t second = starts_long ? short_picture : long_picture;
    // Each picture is decoded when the one before it in count is shown. Progressive and starting
    // short, decoding falls at 0, 2, 4 and 7 periods, and showing at 2, 4 and 7. The first decode
    // skips the subtraction, which would wrap below zero.
    return times(alternating(decoded, second, first) - (starts_long || decoded == 0 ? 0 : extra),
                 alternating(shown, first, second) + short_picture,
                 alternating(delay, first, second));
}

} // namespace zentra
