/*
 * Prints the closing statistics of an encode from the rate control's counters and the stream's
 * totals. settle_window_rates runs first, since it fills in window rates that a short stream never
 * set and print_rates reads them. print_final_statistics then calls one helper for each group of
 * lines. The averages divide by totals.frames, which must not be zero.
 */
#include "engine/final_report.h"

#include "runtime/numeric.h"

namespace zentra {
namespace {

double mean_picture_bits(const stream_totals& totals) {
    return static_cast<double>(totals.bits) / totals.frames;
}

// In bit/s. Under 3:2 pulldown the pictures are taken to come at `film_rate`.
double average_rate(const sequence_params& sequence, const stream_totals& totals,
                    double film_rate) {
    // Pulldown is tested first, so it wins over picture doubling, which counts pictures at 25 a
    // second. The callers pass different film rates: 23.976 for the printed average, 24 for
    // settling the window rates.
    const double picture_rate = sequence.has_32_pulldown()    ? film_rate
                                : sequence.doubles_pictures() ? frame_rate_of(fps_25)
                                                              : sequence.frame_rate;
    // For example, 6000000 bits in 30 pictures at 25 a second average 5000000 bit/s.
    return static_cast<double>(totals.bits) * picture_rate / totals.frames;
}

void print_rates(zentra_printf_fn print, const rc_statistics& stats,
                 const sequence_params& sequence, const stream_totals& totals) {
    const auto per_second = [&](uint32_t window_rate) {
        return to_int<uint32_t>(window_rate * sequence.frame_rate / stats.window_length);
    };
    print("   Frame size avg = %u bits, min = %u bits, max = %u bits",
          to_int<uint32_t>(mean_picture_bits(totals)), stats.min_picture_bits,
          stats.max_picture_bits);
    print("   Bitrate avg = %.0f bps, min = %u bps, max = %u bps",
          average_rate(sequence, totals, frame_rate_of(fps_23_976)),
          per_second(stats.min_window_rate), per_second(stats.max_window_rate));
}

void print_quantisers(zentra_printf_fn print, const rc_statistics& stats) {
    const auto smallest = static_cast<unsigned>(stats.quantisers.min_quantiser);
    const int largest = stats.quantisers.max_quantiser;
    // Without any counted quantiser there is no average to form, so the other branch prints the
    // bare total and avoids dividing by zero.
    if (stats.quantiser_count != 0)
        print("   Mquant avg  =%6.2f, min =%3u, max = %d",
              static_cast<double>(stats.quantiser_total) / stats.quantiser_count, smallest,
              largest);
    else
        print("   Mquant total=%3u, count=%d, min =%3u, max = %d",
              static_cast<unsigned>(stats.quantiser_total), 0, smallest, largest);
}

void print_size(zentra_printf_fn print, double bytes) {
    constexpr double kilo = 1024, mega = kilo * kilo, giga = kilo * mega;
    // The comparisons are strict: exactly 1024 bytes print without a unit, while 1536 bytes add
    // "1.50 KB".
    if (bytes > giga)
        print("   Total size  = %.f bytes (%.2f GB)", bytes, bytes / giga);
    else if (bytes > mega)
        print("   Total size  = %.f bytes (%.2f MB)", bytes, bytes / mega);
    else if (bytes > kilo)
        print("   Total size  = %.f bytes (%.2f KB)", bytes, bytes / kilo);
    else
        print("   Total size  = %.f bytes", bytes);
}

void print_picture_type(zentra_printf_fn print, char letter, const type_stats& type) {
    // A type without samples yields -1 instead of a division by zero. The scaling below still
    // applies to it, so its d prints as -100.000.
    const auto mean = [](double sum, int count) { return count != 0 ? sum / count : -1.0; };
    print("   %c:mquant=%6.2f, X=%6.2f, d=%7.3f, size=%6.0f, frames: %d", letter,
          mean(type.mquant_sum, type.mquant_count),
          mean(static_cast<double>(type.x_sum), type.x_count), mean(type.d_sum, type.x_count) * 100,
          mean(type.size_sum, type.size_count) / 8, type.mquant_count);
}

void print_time(zentra_printf_fn print, const stream_totals& totals) {
    // 3725 seconds make 62 minutes and print as 01:02:05. Hours are not wrapped into days.
    const uint32_t minutes = totals.seconds / 60;
    print("   Total time: %d seconds (%02d:%02d:%02d), time per frame: %.3f seconds.",
          static_cast<int>(totals.seconds), static_cast<int>(minutes / 60),
          static_cast<int>(minutes % 60), static_cast<int>(totals.seconds % 60),
          static_cast<double>(totals.seconds) / totals.frames);
}

} // namespace

void settle_window_rates(rc_statistics& stats, const sequence_params& sequence,
                         const stream_totals& totals) {
    // A zero maximum means that no window rate was recorded. It must be settled before the
    // minimum, which copies it.
    if (stats.max_window_rate == 0)
        stats.max_window_rate =
            to_int<uint32_t>(average_rate(sequence, totals, frame_rate_of(fps_24)));
    if (stats.min_window_rate == no_minimum_yet)
        stats.min_window_rate = stats.max_window_rate;
}

void print_final_statistics(zentra_printf_fn print, const rc_statistics& stats,
                            const sequence_params& sequence, const stream_totals& totals) {
    // The lines for overflows, underflows and skipped pictures appear only when their counts are
    // not zero.
    if (stats.vbv_overflows != 0)
        print("   VBV delay overflows = %d", stats.vbv_overflows);
    if (stats.vbv_underflows != 0)
        print("   VBV delay underflows = %d", stats.vbv_underflows);
    print("   Frame width/height = %dx%d", sequence.geometry.coded_width,
          sequence.geometry.coded_height);
    print_rates(print, stats, sequence, totals);
    print_quantisers(print, stats);
    // The total is converted before the division, so a bit count that is not a multiple of 8 keeps
    // its fraction until it is printed.
    print_size(print, static_cast<double>(totals.bits) / 8);
    if (totals.skipped_pictures != 0)
        print("   Skipped = %d frames, RC_requested = %d", totals.skipped_pictures,
              stats.rc_requested);
    // The index picks the letter from the string, so the order of by_type must match it: entry 0
    // prints as I, entry 1 as P, entry 2 as B. More entries than letters would read the terminator
    // or run past it.
    for (size_t type = 0; type < stats.by_type.size(); ++type)
        print_picture_type(print, "IPB:"[type], stats.by_type[type]);
    print_time(print, totals);
}

} // namespace zentra
