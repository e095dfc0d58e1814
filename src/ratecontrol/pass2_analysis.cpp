#include "ratecontrol/pass2_analysis.h"

#include "ratecontrol/bit_counts.h"
#include "ratecontrol/quantiser_model.h"
#include "ratecontrol/side_file.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace zentra {
namespace {

// Six days at 60 Hz. A stream that yields more is taken to be endless.
constexpr size_t max_records = 1 << 25;

// ---- The side files

// Calls visit(record, number) for each record in turn until that returns false, which fails.
template <typename Visit>
bool for_each_record(const v_content& planner, const side_file& file, Visit visit) {
    const zentra_printf_fn err_printf = planner.rc.print.err_printf;
    if (!file.open_for_reading()) {
        err_printf("Unable to read the statistics of a two-pass encode");
        return false;
    }
    bool succeeded = true;
    vbrdata_record record{};
    for (size_t number = 0; succeeded && file.read(record); ++number) {
        if (number == max_records)
            err_printf("The statistics of a two-pass encode hold too many pictures");
        succeeded = number < max_records && visit(record, number);
    }
    file.close();
    return succeeded;
}

// `entries` are in coding order. Records without one keep their allotment. Counts the records of
// each type in `counts`, if given.
bool write_display_order(const v_content& planner, std::span<const allocation_entry> entries,
                         per_picture_type<size_t>* counts = nullptr) {
    const side_file output = display_order_file(planner);
    if (!output.open_for_writing())
        return false;
    std::optional<vbrdata_record> anchor; // held back until the B pictures before it are written
    const auto write_anchor = [&] { return !anchor || output.write(*anchor); };
    const auto reorder = [&](vbrdata_record record, size_t number) {
        if (counts)
            ++(*counts)[model_index(type_of(record))];
        if (number < entries.size())
            record.allotment = entries[number].bits;
        if (!is_anchor(type_of(record)))
            return output.write(record);
        const bool written = write_anchor();
        anchor = record;
        return written;
    };
    if (for_each_record(planner, coding_order_file(planner), reorder) && write_anchor())
        return output.finish_writing();
    output.close();
    return false;
}

// ---- Bits for each picture type

uint32_t bounded_header_bits(const vbrdata_record& record) {
    return std::min(record.header_bits_per_mb, 1023u);
}

struct sequence_totals {
    per_picture_type<double> counts{};
    per_picture_type<double> model_values{};
    double header_bits = 0, bounded_header_bits = 0; // of one macroblock in each picture

    double pictures() const { return counts[0] + counts[1] + counts[2]; }
};

// What the picture weighs in the share of its type.
double record_model_value(const rc_state& rc, const vbrdata_record& record) {
    type_model model = rc.models[model_index(type_of(record))];
    if (type_of(record) == p_picture)
        model.inter_weight = 0.8;
    std::array<double, 3> complexity{};
    std::ranges::transform(record.complexity, complexity.begin(),
                           [](double root) { return root * root; });
    return model_value_of(model, complexity);
}

// The sum of a type's weights, each held to four times their median. A second of noise, whose P
// and B pictures weigh many times what those of footage do, would otherwise raise the share of
// their types for every picture of the stream, and starve the I pictures of the footage. Footage,
// cuts and flashes included, stays within the bound and keeps the sum of its weights in display
// order. Reorders the weights.
double bounded_sum(std::span<double> weights) {
    constexpr double outlier_bound = 4;
    double sum = 0;
    for (const double weight : weights)
        sum += weight;
    if (weights.empty())
        return sum;
    const auto middle = weights.begin() + std::ssize(weights) / 2;
    std::ranges::nth_element(weights, middle);
    const double bound = outlier_bound * *middle;
    if (std::ranges::max(weights) <= bound)
        return sum;
    double bounded = 0;
    for (const double weight : weights)
        bounded += std::min(weight, bound);
    return bounded;
}

// Sums the records in one read, in display order; `counts` holds how many there are of each type.
bool sum_records(const v_content& planner, const per_picture_type<size_t>& counts,
                 sequence_totals& totals) {
    per_picture_type<host_array<double>> weights; // each type's, in display order
    for (size_t type = 0; type < weights.size(); ++type)
        if (!weights[type].allocate(allocator{}, counts[type])) {
            planner.rc.print.err_printf("Cannot allocate memory for the second pass's analysis");
            return false;
        }
    per_picture_type<size_t> filled{};
    const auto add = [&](const vbrdata_record& record, size_t) {
        const int type = model_index(type_of(record));
        ++totals.counts[type];
        totals.header_bits += record.header_bits_per_mb;
        totals.bounded_header_bits += bounded_header_bits(record);
        if (filled[type] < weights[type].size())
            weights[type][filled[type]++] = record_model_value(planner.rc, record);
        return true;
    };
    if (!for_each_record(planner, display_order_file(planner), add))
        return false;
    for (size_t type = 0; type < weights.size(); ++type)
        totals.model_values[type] = bounded_sum(weights[type].span().first(filled[type]));
    return true;
}

// The pictures of one type, and the bits for the content of each of their macroblocks.
struct type_share {
    double count = 0, model_value = 0, bits = 0;

    double demand() const { return count * model_value; }
    double quantiser(int mb_count) const { return estimate_quantiser(bits, model_value, mb_count); }
};

// Gives coarse I pictures more, for the whole GOP is predicted from them. Returns the bits for each
// unit of model value that this leaves the others.
double share_for_i_pictures(per_picture_type<type_share>& shares, double budget, int mb_count) {
    struct raise {
        double above_quantiser, damping;
    };
    constexpr std::array<raise, 3> raises = {{{15, 3}, {35, 1.5}, {35, 1.5}}};

    auto& [share_i, share_p, share_b] = shares;
    double bits_per_unit = budget / (share_i.demand() + share_p.demand() + share_b.demand());
    share_i.bits = share_i.model_value * bits_per_unit;
    const double most = budget * share_i.model_value /
                        (share_i.demand() + 0.5 * (share_p.demand() + share_b.demand()));
    for (const auto& [above_quantiser, damping] : raises) {
        const double quantiser = share_i.quantiser(mb_count);
        if (quantiser <= above_quantiser)
            break;
        share_i.bits = std::min(most, share_i.bits * ((1 + damping) * quantiser - above_quantiser) /
                                          (damping * quantiser));
        bits_per_unit = budget / (share_i.count * share_i.bits / bits_per_unit + share_p.demand() +
                                  share_b.demand());
    }
    return bits_per_unit;
}

// P pictures take from B pictures to come nearer to the I pictures' quantiser.
void favour_p_pictures(per_picture_type<type_share>& shares, int mb_count) {
    auto& [share_i, share_p, share_b] = shares;
    const double quantiser = share_p.quantiser(mb_count);
    const double wanted =
        to_int((3 * share_i.quantiser(mb_count) + share_b.quantiser(mb_count)) / 4);
    if (share_p.count == 0 || share_b.count == 0 || wanted >= quantiser)
        return;
    const double both = share_p.count * share_p.bits + share_b.count * share_b.bits;
    share_p.bits =
        std::min(both / share_p.count, (2 * quantiser - wanted) * share_p.bits / quantiser);
    share_b.bits = (both - share_p.count * share_p.bits) / share_b.count;
}

struct sequence_shares {
    per_picture_type<type_share> types;
    double header_scale = 1; // below 1 where headers would take over a third of the bits
};

sequence_shares share_between_types(const sequence_params& seq, const sequence_totals& totals) {
    sequence_shares shares;
    for (size_t type = 0; type < shares.types.size(); ++type)
        if (const double count = totals.counts[type]; count > 0)
            shares.types[type] = {count, totals.model_values[type] / count};

    const int mb_count = seq.geometry.mb_count;
    const double bits_per_mb = planning_rate(seq) / (mb_count * seq.frame_rate);
    const double header_bits = totals.header_bits / totals.pictures();
    if (3 * header_bits > bits_per_mb)
        shares.header_scale = bits_per_mb / (3 * header_bits);
    const double budget = (bits_per_mb - shares.header_scale * header_bits) * totals.pictures();

    const double bits_per_unit = share_for_i_pictures(shares.types, budget, mb_count);
    for (type_share& share : std::span(shares.types).subspan(1))
        share.bits = share.model_value * bits_per_unit;
    favour_p_pictures(shares.types, mb_count);
    return shares;
}

// ---- Bits for each picture

// Each picture takes its share of what the pictures before it have left.
bool allot_bits(const v_content& planner, sequence_totals left,
                std::span<allocation_entry> entries) {
    const sequence_params& seq = planner.seq;
    const sequence_shares shares = share_between_types(seq, left);
    double bits_left = planning_rate(seq) * left.pictures() / seq.frame_rate;
    std::ranges::fill(entries,
                      allocation_entry{i_picture, to_int(planning_rate(seq) / seq.frame_rate)});

    const auto allot = [&](const vbrdata_record& record, size_t number) {
        double weight_left = shares.header_scale * left.bounded_header_bits;
        for (size_t type = 0; type < shares.types.size(); ++type)
            weight_left += left.counts[type] * shares.types[type].bits;
        const int type = model_index(type_of(record));
        const double weight = std::trunc(std::trunc(shares.types[type].bits) +
                                         shares.header_scale * bounded_header_bits(record));
        const int bits = weight_left > 0 ? to_int(weight * bits_left / weight_left) : 0;
        if (number < entries.size())
            entries[number] = {type_of(record), bits};
        bits_left -= bits;
        --left.counts[type];
        left.bounded_header_bits -= bounded_header_bits(record);
        return true;
    };
    return for_each_record(planner, display_order_file(planner), allot);
}

void sort_into_coding_order(std::span<allocation_entry> entries) {
    auto first_b = entries.begin();
    for (auto entry = entries.begin(); entry != entries.end(); ++entry) {
        if (is_anchor(entry->picture_type)) {
            std::rotate(first_b, entry, entry + 1);
            first_b = entry + 1;
        }
    }
}

// ---- The buffer

// Follows the buffer, which is not let below `low`, and calls on_shortage(index, bits) where it
// would go there.
template <typename OnShortage>
void follow_buffer(std::span<allocation_entry> entries, const planned_buffer& buffer, int64_t low,
                   OnShortage on_shortage) {
    int64_t fullness = buffer.fullness;
    for (size_t index = 0; index < entries.size(); ++index) {
        entries[index].fullness = saturate_bits(fullness);
        entries[index].marked = false;
        fullness -= entries[index].bits;
        if (fullness < low)
            on_shortage(index, low - fullness);
        fullness = std::min(std::max(fullness, low) + buffer.inflow, buffer.limit);
    }
}

// Marks each picture that leaves the buffer below `low`, and those before it since it was well
// filled.
void mark_draining_runs(std::span<allocation_entry> entries, const planned_buffer& buffer,
                        int64_t low) {
    const int64_t high = 3 * buffer.limit / 4;
    follow_buffer(entries, buffer, low, [&](size_t index, int64_t) {
        for (; index > 0 && entries[index].fullness <= high && !entries[index].marked; --index)
            entries[index].marked = true;
    });
}

// Makes a run leave the buffer at `low`. Returns the bits that this frees.
int64_t scale_run(std::span<allocation_entry> run, int64_t inflow, int64_t low) {
    int64_t freed = 0;
    for (const allocation_entry& entry : run)
        freed += entry.bits;
    if (freed == 0)
        return 0;
    const int64_t available = run.front().fullness + (std::ssize(run) - 1) * inflow - low;
    const double factor = static_cast<double>(available) / static_cast<double>(freed);
    for (allocation_entry& entry : run) {
        entry.bits = to_int(entry.bits * factor);
        freed -= entry.bits;
    }
    return freed;
}

// A run that lasts to the end of the stream is left as it is.
void move_bits_from_runs(std::span<allocation_entry> entries, int64_t inflow, int64_t low) {
    int64_t freed = 0;
    int64_t unmarked = 0;
    for (size_t index = 0, run_start = 0; index < entries.size(); ++index) {
        if (entries[index].marked)
            continue;
        freed += scale_run(entries.subspan(run_start, index - run_start), inflow, low);
        run_start = index + 1;
        ++unmarked;
    }
    for (allocation_entry& entry : entries)
        if (!entry.marked)
            entry.bits = saturate_bits(entry.bits + freed / unmarked);
}

// Notes where each GOP begins in display order: after the anchor before its I picture, whose
// B pictures lead the GOP. Frame numbers count the records, as the second pass pushes them.
bool note_gop_starts(v_content& planner, size_t gop_count) {
    host_array<int>& starts = planner.gop_starts;
    if (!starts.allocate(allocator{}, gop_count)) {
        planner.rc.print.err_printf("Cannot allocate memory for the second pass's analysis");
        return false;
    }
    size_t found = 0;
    int after_anchor = 0;
    const auto note = [&](const vbrdata_record& record, size_t number) {
        const int type = type_of(record);
        if (type == i_picture && found < starts.size())
            starts[found++] = after_anchor;
        if (is_anchor(type))
            after_anchor = static_cast<int>(number) + 1;
        return true;
    };
    return for_each_record(planner, display_order_file(planner), note);
}

} // namespace

int64_t plan_vbv_allocate(std::span<allocation_entry> entries, const planned_buffer& buffer) {
    constexpr int max_passes = 11;
    const int64_t low = buffer.limit / 8;
    int64_t shortfall = 0;
    int passes = 0;
    do {
        mark_draining_runs(entries, buffer, low);
        move_bits_from_runs(entries, buffer.inflow, low);
        shortfall = 0;
        follow_buffer(entries, buffer, 0, [&](size_t, int64_t bits) { shortfall += bits; });
    } while (shortfall > 0 && ++passes < max_passes);
    return shortfall;
}

bool plan_pass2_analyse(v_content& planner) {
    rc_state& rc = planner.rc;
    plan_model_weights(rc);
    per_picture_type<size_t> counts{};
    sequence_totals totals;
    if (!write_display_order(planner, {}, &counts) || !sum_records(planner, counts, totals))
        return false;
    if (totals.pictures() == 0)
        return true;
    if (!note_gop_starts(planner, to_int<uint32_t>(totals.counts[model_index(i_picture)])))
        return false;

    host_array<allocation_entry> entries;
    if (!entries.allocate(allocator{}, to_int<uint32_t>(totals.pictures()))) {
        rc.print.err_printf("Cannot allocate memory for the second pass's analysis");
        return false;
    }
    if (!allot_bits(planner, totals, entries.span()))
        return false;
    const planned_buffer buffer = {rc.vbv.vbv_fullness,
                                   to_bits(planner.seq.max_bit_rate / planner.seq.frame_rate),
                                   rc.vbv.picture_size_limit};
    plan_vbv_allocate(entries.span(), buffer);
    sort_into_coding_order(entries.span());
    plan_vbv_allocate(entries.span(), buffer);
    return write_display_order(planner, entries.span());
}

} // namespace zentra
