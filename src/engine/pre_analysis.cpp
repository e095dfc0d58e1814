/*
 * Reduces pictures to maps of block means and compares neighbouring maps to flag cuts and flashes.
 * analyse_frame puts a picture into a ring of four slots, judge_newest compares it with those
 * before it, and deliver_oldest hands a result to the callback and the verdict once more than two
 * pictures are pending. The counters `written` and `read` tie these steps together, and the delay
 * keeps a picture's flags open to change until its successor has been seen.
 */
#include "engine/pre_analysis.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <numeric>

namespace zentra {
namespace {

// On the scale of analysis_measure, blocks that differ by 2.5 on average reach 128, so a cut needs
// slightly more than that.
constexpr int cut_tolerance = 5;
constexpr int max_measure = 255;   // of analysis_measure, and of a verdict's strength
constexpr int cut_threshold = 128; // a measure above it is a cut
constexpr int motion_reach = 4;    // blocks
constexpr int border = 2;          // blocks at each edge that are not measured

pre_analysis::slot& slot_at(pre_analysis& analysis, unsigned count) {
    // The counters may wrap: the range of an unsigned is a multiple of four, so the slots stay in
    // sequence, even for `written - 1` when `written` is 0.
    return analysis.slots[count % analysis.slots.size()];
}

void map_block_means(const plane& map, const plane& luma) {
    for (int row = 0; row < map.height; ++row) {
        for (int column = 0; column < map.width; ++column) {
            unsigned sum = 0;
            for (int y = 0; y < mb_size; ++y) {
                const uint8_t* samples = luma.row(row * mb_size + y) + column * mb_size;
                sum = std::accumulate(samples, samples + mb_size, sum);
            }
            // Adding half of the 256 samples rounds to nearest. A white block gives (65280 + 128)
            // >> 8 = 255, so the result fits a byte.
            map.row(row)[column] = static_cast<uint8_t>((sum + 128) >> 8);
        }
    }
}

int quarter_mean(const plane& map) {
    // Reads the map as one run of bytes, so its rows must lie without gaps. Means of 100 and 102
    // give 25 and 26.
    const int count = map.width * map.height;
    return (std::accumulate(map.origin, map.origin + count, 0) + 2 * count) / (4 * count);
}

// The distance from `value` to the closest entry within reach of (x, y).
int closest_nearby(const plane& map, int x, int y, int value) {
    const int left = std::max(x - motion_reach, 0);
    const int right = std::min(x + motion_reach + 1, map.width);
    const int bottom = std::min(y + motion_reach + 1, map.height);
    // Starting with the block in the same place lets an exact match skip the 9 x 9 window, which
    // is clipped at the map's edges.
    int closest = std::abs(value - map.row(y)[x]);
    for (int row = std::max(y - motion_reach, 0); row < bottom && closest > 0; ++row)
        for (int column = left; column < right; ++column)
            closest = std::min(closest, std::abs(value - map.row(row)[column]));
    return closest;
}

analysis_record copy_of(const analysis_record* request) {
    // A null request yields a zeroed record without a callback, which is what analysis_flush
    // pushes in.
    analysis_record copy{};
    if (request) {
        copy.callback = request->callback;
        std::copy_n(request->host_word, 2, copy.host_word);
        copy.host_scene_flags = request->host_scene_flags;
        copy.forced_type = request->forced_type;
        copy.user_flags = request->user_flags;
        copy.scene_flags = request->scene_flags;
        copy.strength = request->strength;
    }
    return copy;
}

// Compares the newest picture with its predecessor. If they differ but the one before resembles the
// newest, the predecessor was a flash and neither is a cut.
void judge_newest(pre_analysis& analysis) {
    auto& newest = slot_at(analysis, analysis.written - 1);
    auto& previous = slot_at(analysis, analysis.written - 2);
    // A slot without a verdict only moves the queue along, so it counts as unchanged and cannot be
    // a cut.
    const int change =
        newest.verdict ? analysis_measure(newest.map, previous.map, cut_tolerance) : 0;
    const bool cut = change > cut_threshold;
    // The strength grows with the distance from the threshold, to the full scale at either end.
    const int side = cut ? max_measure - cut_threshold : cut_threshold;
    // A change of 255 gives 128 * 255 / 128 = 255, and 129 gives 2 * 255 / 128 = 3. Without a cut,
    // 0 gives 255 and 128 gives 1.
    newest.record.strength = (std::abs(change - cut_threshold) + 1) * max_measure / (side + 1);
    newest.record.scene_flags = cut ? ZENTRA_SCENE_CUT : 0;

    // With three pictures pending, the predecessor is still undelivered and its flags can be
    // changed. For maps A, B, A the third picture looks like a cut until it is found to match the
    // first; then B becomes the flash and both cuts are dropped.
    if (!cut || analysis.written - analysis.read <= analysis_delay)
        return;
    const plane& before = slot_at(analysis, analysis.written - 3).map;
    if (analysis_measure(newest.map, before, cut_tolerance) <= cut_threshold) {
        previous.record.scene_flags &= ~ZENTRA_SCENE_CUT;
        previous.record.scene_flags |= ZENTRA_SCENE_FLASH;
        newest.record.scene_flags = 0;
    }
}

// The host's callback has the last word: it may change the record.
void conclude(analysis_record& record) {
    // Raised before the callback, so that the host sees the type it may overrule. A higher forced
    // type stays.
    if ((record.scene_flags & ZENTRA_SCENE_CUT) && record.forced_type < ZENTRA_FORCE_SCENE_CUT)
        record.forced_type = ZENTRA_FORCE_SCENE_CUT;
    if (record.callback)
        record.callback(&record);
}

void deliver_oldest(pre_analysis& analysis) {
    auto& oldest = slot_at(analysis, analysis.read++);
    analysis_record& record = oldest.record;
    conclude(record);
    if (oldest.verdict)
        *oldest.verdict = {record.forced_type, record.scene_flags, record.user_flags};
}

} // namespace

host_ptr<pre_analysis> analysis_create(const allocator& heap, int width, int height) {
    const int columns = width / mb_size;
    const int rows = height / mb_size;
    auto analysis = make_host<pre_analysis>(heap);
    // One block serves all slots. At 1920 x 1080 a map has 120 x 67 entries, or 8040 bytes, and
    // the last 8 lines of the picture are not analysed.
    if (!analysis || !analysis->maps.allocate(heap, analysis->slots.size() * columns * rows))
        return nullptr;
    uint8_t* next = analysis->maps.data();
    for (auto& slot : analysis->slots) {
        slot.map = {next, columns, rows};
        next += columns * rows;
    }
    return analysis;
}

void analyse_frame(pre_analysis& analysis, const analysis_record* request, const plane* luma,
                   analysis_verdict* verdict) {
    // Must be fetched before `written` advances, after which the same expression would name the
    // new slot.
    const plane& previous_map = slot_at(analysis, analysis.written - 1).map;
    auto& slot = slot_at(analysis, analysis.written++);
    slot.record = copy_of(request);
    slot.verdict = verdict;
    if (luma)
        map_block_means(slot.map, *luma);
    else
        std::memcpy(slot.map.origin, previous_map.origin, slot.map.width * slot.map.height);

    const unsigned pending = analysis.written - analysis.read;
    // Judged before the oldest is delivered, since a flash is recognised only while three pictures
    // are pending.
    if (pending > 1)
        judge_newest(analysis);
    if (pending > analysis_delay)
        deliver_oldest(analysis);
}

void analysis_flush(pre_analysis& analysis) {
    // With two pictures pending, the first empty entry delivers one and the second the other. The
    // oldest slot then has no verdict, which ends the loop.
    while (analysis.read != analysis.written && slot_at(analysis, analysis.read).verdict)
        analyse_frame(analysis, nullptr, nullptr, nullptr);
}

void analysis_apply(analysis_record& request, analysis_verdict& verdict) {
    request.scene_flags = request.host_scene_flags;
    conclude(request);
    verdict.forced_type = request.forced_type;
    verdict.scene_flags = request.scene_flags;
}

int analysis_measure(const plane& a, const plane& b, int tolerance) {
    // Only a quarter of the brightness change is forgiven: means of 100 and 140 give 25 - 35 =
    // -10, which leaves 30 of the 40 to count.
    return analysis_measure_raw(a, b, tolerance, quarter_mean(a) - quarter_mean(b));
}

int analysis_measure_raw(const plane& a, const plane& b, int tolerance, int offset) {
    // A map this small has no block inside the border; returning here also keeps `full` from being
    // zero.
    if (a.width <= 2 * border || a.height <= 2 * border)
        return 0;
    int64_t sum = 0;
    for (int y = border; y < a.height - border; ++y) {
        for (int x = border; x < a.width - border; ++x) {
            // Searching both ways catches a block that has a match in one map but not in the
            // other.
            const int a_in_b = closest_nearby(b, x, y, a.row(y)[x] - offset);
            const int b_in_a = closest_nearby(a, x, y, b.row(y)[x] + offset);
            // The cap keeps a few very different blocks from passing for a cut.
            sum += std::min(std::max(a_in_b, b_in_a), 2 * tolerance);
        }
    }
    const int64_t full = int64_t{a.width - 2 * border} * (a.height - 2 * border) * tolerance;
    // At tolerance 5, a mean distance of 2.5 gives 256 * 2.5 / 5 = 128, and from about 5 upwards
    // the result stays at 255.
    return static_cast<int>(std::min<int64_t>((256 * sum + full / 2) / full, max_measure));
}

} // namespace zentra
