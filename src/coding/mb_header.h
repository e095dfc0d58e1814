// Writes a macroblock up to its blocks (ISO/IEC 13818-2, 6.2.5). Any thread may call it, once it
// has ensured the room. The writers are inline for the sake of the fast_writer's registers.
#pragma once

#include "coding/codes.h"
#include "coding/slice_state.h"
#include "mpeg/tables.h"

#include <cstdlib>

namespace zentra {

constexpr int max_mb_header_bits(int mb_width) {
    constexpr int increment = 11, modes = 6 + 2 + 1 + 5, pattern = 9 + 6;
    constexpr int vector = 1 + 2 * (11 + 8);
    const int escapes = mb_width / max_address_increment;
    return escapes * macroblock_escape.length + increment + modes + 4 * vector + pattern;
}

inline void put_address_increment(fast_writer& out, int increment) {
    static constexpr auto codes =
        codes_by_value<max_address_increment + 1>(address_increment_codes);
    for (; increment > max_address_increment; increment -= max_address_increment)
        put_code(out, macroblock_escape);
    put_code(out, codes[increment]);
}

inline vlc macroblock_type_code(const picture_params& picture, int mb_type) {
    static constexpr per_picture_type<std::array<vlc, 32>> codes = {
        codes_by_value<32>(i_macroblock_type_codes), codes_by_value<32>(p_macroblock_type_codes),
        codes_by_value<32>(b_macroblock_type_codes)};
    return codes[picture.type_index()][mb_type];
}

// Only frame pictures have a dct_type, and only without frame_pred_frame_dct.
constexpr bool allows_field_dct(const picture_params& picture) {
    return picture.picture_structure == frame_picture && !picture.frame_pred_frame_dct;
}

// macroblock_type, the motion type, dct_type and quantiser_scale_code.
inline void put_macroblock_modes(fast_writer& out, const picture_params& picture,
                                 const mb_record& mb) {
    vlc code = macroblock_type_code(picture, mb.mb_type);
    if (!picture.frame_pred_frame_dct && (mb.mb_type & mb_directions))
        code = code.followed_by(mb.motion_type, 2);
    if (allows_field_dct(picture) && mb.cbp != 0)
        code = code.followed_by(mb.dct_type, 1);
    if (mb.mb_type & mb_quant)
        code = code.followed_by(quantiser_scale_code(mb.quant, picture.q_scale_type),
                                quantiser_scale_code_bits);
    put_code(out, code);
}

// motion_code with its sign, and motion_residual. A decoder adds modulo the range of the f_code, so
// the difference is folded into that range.
inline vlc motion_component_code(int difference, int f_code) {
    static constexpr auto codes = codes_by_value<17>(motion_codes);
    const int r_size = f_code - 1;
    const int half_range = 16 << r_size;
    const int folded = ((difference + half_range) & (2 * half_range - 1)) - half_range;
    const int residual_mask = (1 << r_size) - 1;
    const int steps = std::abs(folded) + residual_mask;
    const int sign_and_residual = (folded < 0) << r_size | (steps & residual_mask);
    const int moves = folded != 0;
    return codes[steps >> r_size].followed_by(moves * sign_and_residual, moves * f_code);
}

inline vlc dmvector_code(int value) {
    static constexpr auto codes = codes_by_value<3>(dmvector_codes, -1);
    return codes[value + 1];
}

// Vector `index` of a direction, which then becomes its own predictor.
inline void put_motion_vector(fast_writer& out, const picture_params& picture, const mb_record& mb,
                              int index, direction_index direction, mb_vectors& pmv) {
    const bool is_frame = picture.picture_structure == frame_picture;
    const bool dual_prime = mb.motion_type == motion_dual_prime;
    const bool from_field = !is_frame || mb.motion_type != motion_frame;
    const int to_field_lines = is_frame && from_field;
    const motion_vector vector = mb.mv[index][direction];
    const int lines = vector.y >> to_field_lines;
    motion_vector& predictor = pmv[index][direction];

    const auto append_component = [&](int difference, axis_index axis, int differential) {
        vlc code = motion_component_code(difference, picture.f_code[direction][axis]);
        if (dual_prime) [[unlikely]]
            code = code.followed_by(dmvector_code(differential));
        out.append(code.bits, code.length);
    };
    if (from_field && !dual_prime)
        out.append(mb.field_select[index][direction], 1);
    append_component(vector.x - predictor.x, horizontal, mb.dmvector.x);
    append_component(lines - (predictor.y >> to_field_lines), vertical, mb.dmvector.y);
    out.store();
    predictor = {vector.x, static_cast<int16_t>(lines << to_field_lines)};
}

inline void put_motion_vectors(fast_writer& out, const picture_params& picture, const mb_record& mb,
                               direction_index direction, mb_vectors& pmv) {
    const uint8_t two_vectors =
        picture.picture_structure == frame_picture ? motion_field : motion_16x8;
    put_motion_vector(out, picture, mb, 0, direction, pmv);
    if (mb.motion_type == two_vectors)
        put_motion_vector(out, picture, mb, 1, direction, pmv);
    else
        pmv[1][direction] = pmv[0][direction];
}

// The blocks after the sixth follow the code, a bit each.
inline vlc coded_block_pattern_code(unsigned pattern, int block_count) {
    static constexpr auto codes = codes_by_value<64>(coded_block_pattern_codes);
    const int further = block_count - 6;
    return codes[pattern >> further].followed_by(pattern & ((1u << further) - 1), further);
}

// The record holds the type, quantiser and pattern to be written.
inline void put_mb_header_mt(fast_writer& out, slice_state& slice, const picture_params& picture,
                             const mb_record& mb, int block_count) {
    put_address_increment(out, slice.address_increment);
    slice.address_increment = 1;
    put_macroblock_modes(out, picture, mb);
    if (mb.mb_type & mb_forward)
        put_motion_vectors(out, picture, mb, forward, slice.pmv);
    if (mb.mb_type & mb_backward)
        put_motion_vectors(out, picture, mb, backward, slice.pmv);
    if (mb.mb_type & mb_pattern)
        put_code(out, coded_block_pattern_code(mb.cbp, block_count));
}

// The same for a macroblock that ends with its header.
inline void put_mb_header(bit_writer& writer, slice_state& slice, const picture_params& picture,
                          const mb_record& mb, int block_count) {
    fast_writer out(writer);
    put_mb_header_mt(out, slice, picture, mb, block_count);
}

} // namespace zentra
