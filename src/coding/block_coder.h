// Writes the quantised levels of a block (ISO/IEC 13818-2, 6.2.6). Any thread may call it. The
// writers are inline, so that one fast_writer stays in registers through a whole macroblock.
#pragma once

#include "coding/codes.h"
#include "kernels/blocks.h"
#include "mpeg/picture.h"
#include "mpeg/tables.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstdlib>

namespace zentra {

// 64 escapes and the end of block.
constexpr int max_block_bits(bool is_mpeg2) {
    return block_values * (is_mpeg2 ? 24 : 28) + 2;
}

// One of the two coefficient tables with the sign bits appended, by run and level.
struct coefficient_table {
    static constexpr int max_level = 40;

    struct entry {
        uint16_t bits = 0;
        uint16_t length = 0; // 0 where the pair needs an escape
    };

    std::array<std::array<entry, block_values>, 2 * max_level + 1> by_level;
    vlc end_of_block;

    entry find(int run, int level) const {
        const auto row = static_cast<unsigned>(level + max_level);
        return row < by_level.size() ? by_level[row][run] : entry{};
    }
};

// The choices that hold for a picture.
struct block_coding_slots {
    const scan_order* scan;
    const coefficient_table* intra_table;
    const coefficient_table* non_intra_table;
    bool is_mpeg2;
};

block_coding_slots install_block_coders(const sequence_params& sequence,
                                        const picture_params& picture);

// Levels reach 255 in MPEG-1 and 2047 in MPEG-2.
constexpr vlc escape_code(int run, int level, bool is_mpeg2) {
    const vlc start = coefficient_escape.followed_by(run, escape_run_bits);
    if (is_mpeg2)
        return start.followed_by(level & 0xFFF, escape_level_bits);
    if (-128 < level && level < 128)
        return start.followed_by(level & 0xFF, mpeg1_escape_level_bits);
    return start.followed_by(level < 0 ? 0x80 : 0, mpeg1_escape_level_bits)
        .followed_by(level & 0xFF, mpeg1_escape_level_bits);
}

// The size and then the differential.
inline vlc dc_difference_code(int difference, int component) {
    static constexpr std::array size_codes = {codes_by_value<12>(luma_dc_size_codes),
                                              codes_by_value<12>(chroma_dc_size_codes)};
    const int size = std::bit_width(static_cast<unsigned>(std::abs(difference)));
    const int differential = (difference - (difference < 0)) & ((1 << size) - 1);
    return size_codes[component != plane_y][size].followed_by(differential, size);
}

// Calls visit(run, level) for the levels from scan position `first` on. Bit k of `nonzero` is set
// for each of them that lies at scan position k and is not 0.
template <typename Visit>
void scan_run_level(const block& levels, uint64_t nonzero, const scan_order& scan, int first,
                    Visit visit) {
    for (int next = first; nonzero != 0; nonzero &= nonzero - 1) {
        const int position = std::countr_zero(nonzero);
        visit(position - next, levels[scan[position]]);
        next = position + 1;
    }
}

inline void put_coefficients(fast_writer& out, const block_coding_slots& coders,
                             const coefficient_table& table, const block& levels, uint64_t nonzero,
                             int first) {
    scan_run_level(levels, nonzero, *coders.scan, first, [&](int run, int level) {
        const coefficient_table::entry entry = table.find(run, level);
        if (entry.length != 0) [[likely]]
            out.put(entry.bits, entry.length);
        else
            put_code(out, escape_code(run, level, coders.is_mpeg2));
    });
    put_code(out, table.end_of_block);
}

// `nonzero` is the block's mask from quantise; `component` is its plane.
inline void put_intra_block(fast_writer& out, const block_coding_slots& coders, const block& levels,
                            uint64_t nonzero, int dc_difference, int component) {
    put_code(out, dc_difference_code(dc_difference, component));
    put_coefficients(out, coders, *coders.intra_table, levels, nonzero, 1);
}

// The block has at least one level, so the code of the end of block is free to stand for a first
// level of 1. That case is too common to be worth a branch.
inline void put_non_intra_block(fast_writer& out, const block_coding_slots& coders,
                                const block& levels, uint64_t nonzero) {
    const unsigned opens_with_one = std::abs(levels[0]) == 1;
    const vlc one = first_coefficient_one.followed_by(levels[0] < 0, 1);
    out.append(one.bits * opens_with_one, one.length * opens_with_one);
    put_coefficients(out, coders, *coders.non_intra_table, levels, nonzero - opens_with_one,
                     opens_with_one);
}

} // namespace zentra
