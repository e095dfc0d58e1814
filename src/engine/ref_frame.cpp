/*
 * Cuts the planes of several frames out of one allocation and shifts pictures by a row through
 * their origins. allocate records the plane shapes, and each ref_buffer_alloc then takes the next
 * stretch of memory. The guard rows give the shifts their room, and base keeps the position from
 * which reset_origins restores the origins.
 */
#include "engine/ref_frame.h"

#include "runtime/numeric.h"

#include <cstring>
#include <utility>

namespace zentra {
namespace {

constexpr int page_size = 4096;
constexpr int plane_alignment = 32;

// Successive frames start at different offsets into a page, so that the same position in several
// pictures does not compete for one cache set.
constexpr int stagger = 3 * cache_line;

uint64_t bytes_with_guard_rows(const plane& p) {
    return round_up((uint64_t(p.height) + 2) * uint64_t(p.width), plane_alignment);
}

uint64_t frame_bytes(const std::array<plane, 3>& planes) {
    uint64_t bytes = 0;
    for (const plane& p : planes)
        bytes += bytes_with_guard_rows(p);
    // A luma plane of 1920 x 1088 and two chroma planes of 960 x 544 take 3141120 bytes with their
    // guard rows, which become 767 pages plus the stagger.
    return round_up(bytes, page_size) + stagger;
}

} // namespace

bool frame_store::allocate(const allocator& heap, const picture_geometry& geometry, int count) {
    const plane chroma{nullptr, geometry.chroma_width, geometry.chroma_height};
    shapes_ = {plane{nullptr, geometry.coded_width, geometry.coded_height}, chroma, chroma};
    // The extra cache line lies before the first frame, whose upper guard row may be read past
    // too.
    if (!allocation_.allocate(heap, cache_line + count * frame_bytes(shapes_)))
        return false;
    next_ = &allocation_[cache_line];
    return true;
}

void frame_store::ref_buffer_alloc(ref_frame& frame) {
    frame.planes = shapes_;
    uint8_t* base = std::exchange(next_, next_ + frame_bytes(shapes_));
    for (int i : {plane_y, plane_cb, plane_cr}) {
        const auto bytes = static_cast<size_t>(bytes_with_guard_rows(frame.planes[i]));
        frame.base[i] = base;
        std::memset(base, black_sample[i], bytes);
        base += bytes;
    }
    reset_origins(frame);
}

void blacken_outside(const ref_frame& frame, plane_extent luma, plane_extent chroma) {
    for (int i : {plane_y, plane_cb, plane_cr}) {
        const plane& p = frame.planes[i];
        const plane_extent kept = i == plane_y ? luma : chroma;
        if (kept.width < p.width)
            for (int y = 0; y < kept.height; ++y)
                std::memset(p.row(y) + kept.width, black_sample[i], p.width - kept.width);
        // Rows are contiguous, so one call covers all that remain. The extents must not exceed the
        // plane, or the length would turn negative.
        std::memset(p.row(kept.height), black_sample[i], p.row(p.height) - p.row(kept.height));
    }
}

void shift_up(ref_frame& frame) {
    for (plane& p : frame.planes) {
        // The lower guard row takes the copy and becomes the last row. There is only one, so
        // reset_origins must come before another shift.
        std::memcpy(p.row(p.height), p.row(p.height - 1), p.width);
        p.origin = p.row(1);
    }
}

void shift_down(ref_frame& frame) {
    for (plane& p : frame.planes) {
        std::memcpy(p.row(-1), p.row(0), p.width);
        p.origin = p.row(-1);
    }
}

void reset_origins(ref_frame& frame) {
    for (int i : {plane_y, plane_cb, plane_cr})
        frame.planes[i].origin = frame.base[i] + frame.planes[i].width;
}

} // namespace zentra
