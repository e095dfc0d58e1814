// The planner's memory: one entry for each picture of the recent past and the near future.
#pragma once

#include "mpeg/picture.h"
#include "zentra_video.h"

#include <array>
#include <cstdint>

namespace zentra {

// Bits of a pre-coded picture's raw_info.
inline constexpr uint32_t raw_type_mask = 0x7; // picture_coding_type
inline constexpr uint32_t raw_closed_gop = 0x10;
inline constexpr uint32_t raw_broken_link = 0x20;
inline constexpr int raw_temporal_reference_shift = 8;
inline constexpr uint32_t raw_temporal_reference_mask = 0x3FF << raw_temporal_reference_shift;
inline constexpr uint32_t raw_always_decode = 0x80000000;

// Frame numbers wrap round, since the host may start them anywhere.
constexpr int frame_distance(int from, int to) {
    return static_cast<int>(static_cast<uint32_t>(to) - static_cast<uint32_t>(from));
}

constexpr int frame_after(int frame_number, int frames) {
    return frame_distance(-frames, frame_number);
}

// What the planner is told of a picture.
struct pushed_picture {
    int frame_number = 0; // from 0, one more with each push

    bool precoded = false;
    int raw_bytes = 0; // from the picture start code
    uint32_t raw_info = 0;
    uint32_t raw_word = 0;

    int forced_type = 0;      // ZENTRA_FORCE_*
    uint32_t scene_flags = 0; // ZENTRA_SCENE_*
    uint32_t user_flags = 0;  // ZENTRA_GOP_*

    constexpr int raw_type() const { return static_cast<int>(raw_info & raw_type_mask); }
    constexpr bool is_forced() const { return static_cast<uint32_t>(forced_type) > 1; }
    constexpr bool is_scene_cut() const { return (scene_flags & ZENTRA_SCENE_CUT) != 0; }
};

// Distortions by prediction (intra, one-directional, bidirectional), each summed over the picture
// and divided by all its macroblocks, and the header bits of a macroblock.
struct coding_model {
    std::array<uint32_t, 3> distortion{};
    uint32_t header = 0;
};

// What a picture costs as each of the three types.
struct picture_model {
    uint32_t activity = 0;
    coding_model as_p, as_b;

    constexpr coding_model as_type(int picture_type) const {
        if (picture_type == i_picture)
            return {{activity, 0, 0}, 0};
        return picture_type == p_picture ? as_p : as_b;
    }
};

// Bits of plan_entry::state.
inline constexpr uint32_t entry_measured = 0x1; // the model holds the picture's own statistics
inline constexpr uint32_t entry_fixed = 0x10;   // averages never replace the model
inline constexpr uint32_t entry_created = 0x1000000;
inline constexpr uint32_t entry_coded = 0x2000000;

// Index into a per_picture_type table. Whatever is no anchor counts as a B picture.
constexpr int model_index(int picture_type) {
    return (is_anchor(picture_type) ? picture_type : b_picture) - i_picture;
}

struct plan_entry : pushed_picture {
    uint32_t state = 0;
    int picture_type = 0;           // as planned, later as coded; 0 without a plan
    bool record_closed_gop = false; // second pass only
    picture_model model;
    std::array<double, 3> complexity{}; // the distortions that apply to its type
    double model_value = 0;             // the root of their weighted sum
    int intra_macroblocks = 0;          // that the motion search found intra, once searched
    double header_bits_per_mb = 0;
    int64_t target_bits = 0;
    int64_t vbv_fullness = 0; // as planned, before the picture

    constexpr bool is(uint32_t any_state) const { return (state & any_state) != 0; }
    constexpr bool in_use() const { return is(entry_created | entry_coded); }
};

// Any index is valid, and counts modulo the size.
class plan_ring {
public:
    static constexpr int size = 512;

    static constexpr int wrap(int index) { return index & (size - 1); }

    plan_entry& operator[](int index) { return entries_[wrap(index)]; }
    const plan_entry& operator[](int index) const { return entries_[wrap(index)]; }

private:
    std::array<plan_entry, size> entries_{};
};

} // namespace zentra
