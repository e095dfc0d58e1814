// The storage of one picture's three planes, for reference pictures and queued sources alike.
#pragma once

#include "convert/rows.h"
#include "mpeg/planes.h"
#include "mpeg/sequence.h"
#include "runtime/memory.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace zentra {

// Rows follow each other without padding, so the width is also the pitch.
struct plane {
    uint8_t* origin = nullptr;
    int width = 0, height = 0;

    uint8_t* row(int y) const { return origin + ptrdiff_t{y} * width; }
};

// Every plane has a guard row above and one below, and a cache line may be read beyond those.
struct ref_frame {
    plane_set base{}; // the upper guard rows
    std::array<plane, 3> planes{};

    plane_set origins() const { return {planes[0].origin, planes[1].origin, planes[2].origin}; }
    const_plane_set view() const { return read_only(origins()); }
    plane_extent extent() const { return {planes[plane_y].width, planes[plane_y].height}; }
};

// Owns the planes of several frames, in one piece so that they fill their huge pages.
class frame_store {
public:
    [[nodiscard]] bool allocate(const allocator& heap, const picture_geometry& geometry, int count);
    void reset() { allocation_.reset(); }

    // Gives the frame black planes, which last until the store is reset. At most `count` times.
    void ref_buffer_alloc(ref_frame& frame);

private:
    host_array<uint8_t> allocation_;
    std::array<plane, 3> shapes_{};
    uint8_t* next_ = nullptr;
};

inline void ref_buffer_free(ref_frame& frame) {
    frame = {};
}

// Paints black whatever lies to the right of or below the given extents.
void blacken_outside(const ref_frame& frame, plane_extent luma, plane_extent chroma);

// Swaps the fields' order in time by moving the picture one row, repeating the row at the far edge.
// No sample is moved; reset_origins undoes it.
void shift_up(ref_frame& frame);
void shift_down(ref_frame& frame);
void reset_origins(ref_frame& frame);

} // namespace zentra
