// Views of 8-bit Y, Cb and Cr planes, and the chroma formats that shape them.
#pragma once

#include <array>
#include <cstdint>

namespace zentra {

// chroma_format of ISO/IEC 13818-2.
enum chroma_format_code : int { chroma_420 = 1, chroma_422 = 2, chroma_444 = 3 };

enum plane_index : int { plane_y, plane_cb, plane_cr };

inline constexpr std::array<uint8_t, 3> black_sample = {16, 128, 128}; // by plane

// The top-left sample of each plane. Pitches travel beside it; the view owns nothing.
using plane_set = std::array<uint8_t*, 3>;
using const_plane_set = std::array<const uint8_t*, 3>;

constexpr const_plane_set read_only(const plane_set& planes) {
    return {planes[plane_y], planes[plane_cb], planes[plane_cr]};
}

} // namespace zentra
