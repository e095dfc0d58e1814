/*
 * Picks a small preset and then applies random changes to it, a group of related fields or a
 * single raw word at a time. Each change runs on a copy through try_change(), which keeps the copy
 * only if the library's generic check accepts it. So the settings handed on have passed that
 * check, or are the untouched preset.
 */
#include "interface/settings.h"

#include "runtime/numeric.h"
#include "support/encode.h"

#include <algorithm>
#include <cstddef>

namespace zentra::fuzz {
namespace {

// Fields that the rules tie together change together, or no change to them would pass.

void change_speed(mpeg_v_settings& s, choices& input) {
    // Drawn in a statement of its own: the order in which a call's arguments are evaluated is not
    // fixed, and two draws among them could give one input two meanings.
    const int mode = input.below(3);
    zentraVideoPerformance(&s, mode, input.below(32));
}

void change_gop(mpeg_v_settings& s, choices& input) {
    s.i_frame_distance = input.among({1, 2, 3, 4, 5, 7, 9, 12, 18, 128});
    s.p_frame_distance = 1 + input.below(8);
    s.min_gop_length = input.below(4);
    s.gop_countdown = input.below(3);
    change_speed(s, input);
}

void change_rates(mpeg_v_settings& s, choices& input) {
    const auto rate = [&] {
        return input.among({1e6, 192e3, 4e5, 4e6, 15e6, 5e4, 5e3, 1.0, 0.5, 5e7, 3e8});
    };
    s.constant_bitrate = input.below(3);
    s.fixed_vbv_delay = s.constant_bitrate != 1;
    s.bit_rate = rate();
    s.avg_bit_rate = input.one_in(3) ? 0 : rate();
    s.max_bit_rate = std::max(rate(), double{s.avg_bit_rate});
    // Either equal to the average or 0. With the line above, this keeps minimum <= average <=
    // maximum.
    s.min_bit_rate = input.one_in(4) ? s.avg_bit_rate : 0;
    s.vbv_buffer_size = input.among({0, 1, 2, 20, 112});
    s.const_quant = input.number();
}

void change_scanning(mpeg_v_settings& s, choices& input) {
    s.progressive_sequence = input.below(2);
    // A progressive sequence forces progressive frames. Pulldown and repeated fields are drawn
    // only for progressive frames, field pictures only for the others.
    s.progressive_frame = s.progressive_sequence || input.one_in(2);
    s.pulldown_flag = s.progressive_frame && input.one_in(2) ? input.below(8) : 0;
    s.repeatfirst = s.progressive_frame && input.one_in(4);
    s.topfirst = (!s.progressive_sequence || s.repeatfirst) && input.one_in(2);
    s.fieldpic = !s.progressive_frame && input.one_in(8);
    for (int type = 0; type < 3; ++type)
        s.frame_pred_dct_tab[type] = s.progressive_frame || input.one_in(2);
}

void lift_level_limits(mpeg_v_settings& s, choices& input) {
    s.profile = ZENTRA_PROFILE_422;
    s.level = ZENTRA_LEVEL_UNLIMITED;
    s.constrained_parameters_flag = 0;
    s.chroma_format = input.among({1, 2, 1, 2, 1, 2, 3});
    s.dc_precision = input.below(4);
}

void change_coding_tools(mpeg_v_settings& s, choices& input) {
    for (int type = 0; type < 3; ++type) {
        s.qscale_tab[type] = input.below(2);
        s.intravlc_tab[type] = input.below(2);
        s.altscan_tab[type] = input.below(2);
    }
}

void change_matrices(mpeg_v_settings& s, choices& input) {
    s.load_intra_matrix = s.load_non_intra_matrix = 1;
    for (uint8_t* matrix : {s.intra_matrix, s.non_intra_matrix}) {
        const int first = input.among({16, 0, 1, 2, 8, 100, 255});
        const int step = input.among({0, 0, 1, 4, 101});
        // Values wrap at 256: from 8 in steps of 4, entry 62 is 8 + 248 = 256 and becomes 0, so a
        // zero can turn up inside a matrix.
        for (int i = 0; i < 64; ++i)
            matrix[i] = static_cast<uint8_t>(first + i * step);
    }
}

void change_flag(mpeg_v_settings& s, choices& input) {
    // Toggles, so drawing the same flag twice puts it back.
    s.video_flags ^=
        input.among({ZENTRA_VIDEO_SCENE_CHECK, ZENTRA_VIDEO_PRE_ANALYSIS, ZENTRA_VIDEO_CLOSED_GOPS,
                     ZENTRA_VIDEO_LEADING_B, ZENTRA_VIDEO_NOISE_FILTER, ZENTRA_VIDEO_STUDIO_RANGE,
                     ZENTRA_VIDEO_VOBU_CHECK, ZENTRA_VIDEO_TOP_FIRST, ZENTRA_VIDEO_BOTTOM_FIRST,
                     ZENTRA_VIDEO_CONSTANT_SIZE, ZENTRA_VIDEO_TIME_CODES});
}

// Sets one of the words from byte `First` up to byte `End`.
template <size_t First, size_t End>
void change_word(mpeg_v_settings& s, choices& input) {
    // Whole words only: a range of bytes 8 to 20 gives the offsets 8, 12 and 16.
    const size_t offset = First + 4 * input.below((End - First) / 4);
    store_unaligned(reinterpret_cast<uint8_t*>(&s) + offset, input.number());
}

using settings = mpeg_v_settings;

// The last range ends just before horizontal_size, for change_settings() must leave the picture
// size alone.
constexpr void (*changes[])(settings&, choices&) = {
    change_gop,
    change_speed,
    change_rates,
    change_scanning,
    lift_level_limits,
    change_coding_tools,
    change_matrices,
    change_flag,
    change_word<0, offsetof(settings, motion_data)>,
    change_word<offsetof(settings, motion_data), offsetof(settings, reserved_380)>,
    change_word<offsetof(settings, video_format), offsetof(settings, intra_matrix)>,
    change_word<offsetof(settings, stuffing_unit_log2), offsetof(settings, horizontal_size)>};

template <typename Change>
void try_change(mpeg_v_settings& s, Change change) {
    mpeg_v_settings changed = s;
    change(changed);
    if (zentraVideoChkSettings(nullptr, &changed, ZENTRA_CHECK_GENERIC_ONLY) == ZENTRA_OK)
        s = changed;
}

// Long enough to pass the limits of the filters, the slice start codes and the size fields.
void stretch(mpeg_v_settings& s, choices& input) {
    lift_level_limits(s, input);
    const int length = input.among({720, 1936, 2816, 4095, 4112});
    const bool is_tall = input.one_in(2);
    // The short side stays one macroblock, so even a length of 4112 costs only 257 of them.
    s.horizontal_size = is_tall ? 16 : length;
    s.vertical_size = is_tall ? length : 16;
}

} // namespace

mpeg_v_settings choose_settings(choices& input) {
    const int type = input.among({2, 2, 0, 4, 1, 3, 18, 19, 23, 25, 27, 34});
    const bool pal = input.one_in(2);
    const int spread = input.among({32, 32, 32, 48, 128});
    const int width = 16 + input.below(spread);
    const int height = 16 + input.below(spread);
    mpeg_v_settings s = test::preset(type, pal, width, height);
    // Stretching comes first, so that the later changes are tried on the final size.
    if (input.one_in(32))
        try_change(s, [&](mpeg_v_settings& changed) { stretch(changed, input); });
    change_settings(s, input);
    return s;
}

void change_settings(mpeg_v_settings& s, choices& input) {
    // Up to 23 changes, each tried on top of those already accepted.
    for (int count = input.below(24); count > 0; --count) {
        const auto change = input.among(changes);
        try_change(s, [&](mpeg_v_settings& changed) { change(changed, input); });
    }
}

} // namespace zentra::fuzz
