#include "support/vbv_verifier.h"

#include <algorithm>
#include <ostream>
#include <utility>

namespace zentra::test {
namespace {

using enum vbv_fault_kind;

constexpr int no_delay = 0xFFFF;
constexpr double tick = 1 / 90000.0;
constexpr double rate_unit = 400; // the header's rate is rounded up to this

// Times are in seconds from the first picture's removal, and positions in bits.
class buffer_model {
public:
    // `first_interval` is how long the anchor before the first picture is taken to be shown.
    buffer_model(const parsed_stream& stream, double rate, double first_interval)
        : pictures_(stream.pictures), rate_(rate), size_(stream.sequence.vbv_buffer_size),
          mpeg2_(stream.sequence.mpeg2) {
        // C.9 to C.12: while an anchor is decoded, the anchor before it is shown.
        double time = 0, previous_anchor = first_interval;
        for (const parsed_picture& picture : pictures_) {
            removal_.push_back(time);
            const double own = stream.duration(picture);
            const bool reordered = picture.type != 'B' && !stream.sequence.low_delay;
            time += reordered ? std::exchange(previous_anchor, own) : own;
        }
    }

    vbv_report run_with_delays() {
        report_.has_delays = report_.constant_rate = true;
        check_input_rate();
        size_t entering = 0;
        for (size_t n = 0; n < pictures_.size(); ++n) {
            while (entering + 1 < pictures_.size() && entry_time(entering + 1) <= removal_[n])
                ++entering;
            remove(n, entered(n, entering) - unit_start(n), rate_ * tick + 1e-3);
        }
        return report_;
    }

    vbv_report run_without_delays() {
        double fullness = size_;
        for (size_t n = 0; n < pictures_.size(); ++n) {
            if (n > 0)
                fullness = std::min(size_, fullness + rate_ * (removal_[n] - removal_[n - 1]));
            fullness = std::max(remove(n, fullness, 1e-3), 0.0);
        }
        return report_;
    }

private:
    double unit_start(size_t n) const { return 8.0 * pictures_[n].offset; }
    double stream_end() const { return 8.0 * (pictures_.back().offset + pictures_.back().size); }
    double start_code_end(size_t n) const { return 8.0 * (pictures_[n].start_code_offset + 4); }
    double entry_time(size_t n) const { return removal_[n] - pictures_[n].vbv_delay * tick; }

    // What has entered when picture n is due, the input being past the start code of `entering`. It
    // runs evenly up to the next start code. After the last one no rate is prescribed, so it runs
    // as fast as the header's rate and the buffer allow.
    double entered(size_t n, size_t entering) const {
        const double from = start_code_end(entering), elapsed = removal_[n] - entry_time(entering);
        if (entering + 1 == pictures_.size())
            return std::max(
                from, std::min({from + rate_ * elapsed, unit_start(n) + size_, stream_end()}));
        const double interval = entry_time(entering + 1) - entry_time(entering);
        return from + (start_code_end(entering + 1) - from) * elapsed / interval;
    }

    // Bounds each entry time by all that went before, so that a slow drift shows too.
    void check_input_rate() {
        double earliest = entry_time(0), latest = entry_time(0);
        for (size_t n = 1; n < pictures_.size(); ++n) {
            const double bits = start_code_end(n) - start_code_end(n - 1), entry = entry_time(n);
            earliest += bits / rate_;
            latest += bits / std::max(rate_ - rate_unit, 1.0);
            const double slack = tick + 8 / rate_;
            const bool early = entry < earliest - slack;
            const bool late = entry > latest + slack;
            if (early)
                report_.faults.push_back({too_fast, n, (earliest - entry) * rate_});
            if (late && !mpeg2_)
                report_.faults.push_back({too_slow, n, (entry - latest) * rate_});
            report_.constant_rate &= !early && !late;
            earliest = early ? entry : std::max(earliest, entry);
            latest = late ? entry : std::min(latest, entry);
        }
    }

    // Returns what is left.
    double remove(size_t n, double fullness, double tolerance) {
        const double left = fullness - 8.0 * pictures_[n].size;
        if (fullness > size_ + tolerance)
            report_.faults.push_back({overflow, n, fullness - size_});
        if (left < -tolerance)
            report_.faults.push_back({underflow, n, -left});
        report_.fullness_before.push_back(fullness);
        report_.fullness_after.push_back(left);
        return left;
    }

    const std::vector<parsed_picture>& pictures_;
    const double rate_, size_;
    const bool mpeg2_;
    std::vector<double> removal_;
    vbv_report report_;
};

// No anchor precedes the first picture, so the standard lets any possible duration stand for it.
std::vector<double> first_intervals(const parsed_stream& stream) {
    const double frame = 1 / stream.sequence.frame_rate;
    if (std::ranges::none_of(stream.pictures, &parsed_picture::repeat_first_field))
        return {frame};
    if (stream.sequence.progressive_sequence)
        return {frame, 2 * frame, 3 * frame};
    return {frame, 1.5 * frame};
}

bool has_delay(const parsed_picture& picture) {
    return picture.vbv_delay != no_delay;
}

std::optional<size_t> first_malformed(const parsed_stream& stream) {
    if (stream.pictures.empty() || stream.sequence.frame_rate == 0 || stream.sequence.bit_rate == 0)
        return 0;
    for (size_t n = 0; n < stream.pictures.size(); ++n)
        if (stream.pictures[n].picture_structure != 3 ||
            has_delay(stream.pictures[n]) != has_delay(stream.pictures[0]))
            return n;
    return std::nullopt;
}

} // namespace

int vbv_report::count(vbv_fault_kind kind) const {
    return std::ranges::count(faults, kind, &vbv_fault::kind);
}

std::ostream& operator<<(std::ostream& out, const vbv_report& report) {
    constexpr const char* names[] = {"underflow", "overflow", "too fast", "too slow", "malformed"};
    constexpr size_t most_listed = 8;
    out << report.faults.size() << " buffer faults";
    for (const vbv_fault& fault :
         std::span(report.faults).first(std::min(report.faults.size(), most_listed)))
        out << "; picture " << fault.picture << ": " << names[static_cast<int>(fault.kind)]
            << " by " << static_cast<int64_t>(fault.bits) << " bits";
    return out;
}

vbv_report verify_vbv(std::span<const uint8_t> bytes, double peak_rate) {
    const parsed_stream stream = parse_stream(bytes);
    if (const auto picture = first_malformed(stream)) {
        vbv_report refusal;
        refusal.faults = {{malformed, *picture, 0}};
        return refusal;
    }

    std::vector<vbv_report> reports;
    for (const double interval : first_intervals(stream)) {
        buffer_model model(stream, peak_rate > 0 ? peak_rate : stream.sequence.bit_rate, interval);
        reports.push_back(has_delay(stream.pictures[0]) ? model.run_with_delays()
                                                        : model.run_without_delays());
    }
    return std::ranges::min(reports, {}, [](const vbv_report& report) {
        return std::pair(report.faults.size(), !report.constant_rate);
    });
}

} // namespace zentra::test
