/*
 * Turns a picture number into hours, minutes, seconds and pictures. The number is first scaled to
 * the pictures shown after pulldown or repetition, then split at a whole nominal rate; the
 * drop-frame path also adds the left-out numbers before the split.
 */
#include "coding/time_code.h"

#include "runtime/numeric.h"

namespace zentra {
namespace {

// Hours wrap at 24, so a long stream starts again from zero.
time_code_fields split_count(uint64_t count, uint32_t picture_rate) {
    const uint64_t seconds = count / picture_rate;
    return {.hours = static_cast<uint32_t>(seconds / 3600 % 24),
            .minutes = static_cast<uint32_t>(seconds / 60 % 60),
            .seconds = static_cast<uint32_t>(seconds % 60),
            .pictures = static_cast<uint32_t>(count % picture_rate),
            .picture_rate = picture_rate};
}

} // namespace

time_code_fields time_code(const sequence_params& sequence, uint32_t picture_number) {
    const uint64_t count = picture_number;
    // Two frames of 50 Hz for each picture: 25 Hz is the only rate that the settings double.
    if (sequence.doubles_pictures())
        return split_count(2 * count, 50);
    if (!sequence.has_32_pulldown()) {
        const int frames = sequence.frames_per_picture();
        // Adding 0.5 rounds to the nominal rate: 29.97 becomes 30.
        return split_count(frames * count, to_int<uint32_t>(frames * sequence.frame_rate + 0.5));
    }
    // Pulldown makes 5 fields of every 2 pictures, so 24 pictures count as 60 or, in frames, 30.
    // The division rounds down: pictures 3 and 4 get counts 3 and 5.
    return sequence.progressive_sequence ? split_count(5 * count / 2, 60)
                                         : split_count(5 * count / 4, 30);
}

// The numbers 0 and 1 are left out at the start of every minute but each tenth.
time_code_fields drop_frame_time_code(const sequence_params& sequence, uint32_t picture_number) {
    constexpr uint32_t dropped = 2;
    constexpr uint32_t short_minute = 60 * 30 - dropped;
    constexpr uint32_t ten_minutes = 10 * short_minute + dropped;

    const uint64_t count = sequence.pulldown
                               ? 5 * uint64_t{picture_number} / 4
                               : uint64_t{picture_number} * sequence.frames_per_picture();
    // Each full ten minutes adds 9 drops. Count 1799 adds none and reads 0:59 picture 29; count
    // 1800 gives 1798 / 1798 = 1, so 1802, or 1:00 picture 2. The test on rest keeps the unsigned
    // subtraction from wrapping.
    const uint64_t rest = count % ten_minutes;
    const uint64_t short_minutes_begun =
        9 * (count / ten_minutes) + (rest < dropped ? 0 : (rest - dropped) / short_minute);
    time_code_fields fields = split_count(count + dropped * short_minutes_begun, 30);
    fields.drop_frame_flag = true;
    return fields;
}

time_code_fields stream_time_code(const sequence_params& sequence, uint32_t picture_number) {
    const bool shown_at_ntsc_rate = sequence.frame_rate_code == fps_29_97 ||
                                    (sequence.frame_rate_code == fps_23_976 && sequence.pulldown);
    // At other rates the drop-frame flag has no effect.
    return sequence.drop_frame_flag && shown_at_ntsc_rate
               ? drop_frame_time_code(sequence, picture_number)
               : time_code(sequence, picture_number);
}

} // namespace zentra
