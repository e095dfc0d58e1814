#include "engine/ref_frame.h"

#include "runtime/numeric.h"

#include <atomic>
#include <cstring>

namespace zentra {
namespace {

constexpr int page_size = 4096;
constexpr int plane_alignment = 32;

// Successive buffers start at different offsets into a page, so that the same position in several
// pictures does not compete for one cache set. The offset stays below the width.
int next_stagger(int width) {
    constexpr int step = 3 * plane_alignment;
    static std::atomic<int> stagger{0};
    int seen = stagger.load();
    while (!stagger.compare_exchange_weak(seen, (seen < width ? seen : 0) + step)) {
    }
    return seen < width ? seen : 0;
}

uint64_t bytes_with_guard_rows(const plane& p) {
    return round_up((uint64_t(p.height) + 2) * uint64_t(p.width), plane_alignment);
}

} // namespace

bool ref_buffer_alloc(ref_frame& frame, const allocator& heap, const picture_geometry& geometry) {
    const plane luma{nullptr, geometry.coded_width, geometry.coded_height};
    const plane chroma{nullptr, geometry.chroma_width, geometry.chroma_height};
    const uint64_t samples = bytes_with_guard_rows(luma) + 2 * bytes_with_guard_rows(chroma);
    if (!frame.allocation.allocate(heap, samples + page_size + luma.width + 2 * cache_line))
        return false;

    frame.planes = {luma, chroma, chroma};
    auto* next = reinterpret_cast<uint8_t*>(align_up(&frame.allocation[cache_line], page_size));
    next += next_stagger(luma.width);
    for (int i : {plane_y, plane_cb, plane_cr}) {
        const auto bytes = static_cast<size_t>(bytes_with_guard_rows(frame.planes[i]));
        frame.base[i] = next;
        std::memset(next, black_sample[i], bytes);
        next += bytes;
    }
    reset_origins(frame);
    return true;
}

void ref_buffer_free(ref_frame& frame) {
    frame.allocation.reset();
    frame.base = {};
    frame.planes = {};
}

void blacken_outside(const ref_frame& frame, plane_extent luma, plane_extent chroma) {
    for (int i : {plane_y, plane_cb, plane_cr}) {
        const plane& p = frame.planes[i];
        const plane_extent kept = i == plane_y ? luma : chroma;
        if (kept.width < p.width)
            for (int y = 0; y < kept.height; ++y)
                std::memset(p.row(y) + kept.width, black_sample[i], p.width - kept.width);
        std::memset(p.row(kept.height), black_sample[i], p.row(p.height) - p.row(kept.height));
    }
}

void shift_up(ref_frame& frame) {
    for (plane& p : frame.planes) {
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
