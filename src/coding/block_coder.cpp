/*
 * Builds both coefficient tables at compile time and picks the scan order and the tables that hold
 * for a picture. Only intra blocks of MPEG-2 pictures with intra_vlc_format set use table_one.
 */
#include "coding/block_coder.h"

#include "runtime/memory.h"

namespace zentra {
namespace {

constexpr coefficient_table make_coefficient_table(bool intra_vlc_format) {
    coefficient_table table{{}, end_of_block[intra_vlc_format]};
    for (const coefficient_entry& pair : coefficient_codes)
        for (const int level : {pair.level, -pair.level}) {
            const vlc code = pair.code(intra_vlc_format).followed_by(level < 0, 1);
            // Level -3 with run 2 lands in by_level[37][2], its last bit 1 for the sign. Pairs
            // without a code keep length 0, which makes put_coefficients write an escape.
            table.by_level[coefficient_table::max_level + level][pair.run] = {
                static_cast<uint16_t>(code.bits), static_cast<uint16_t>(code.length)};
        }
    return table;
}

alignas(cache_line) constexpr coefficient_table table_zero = make_coefficient_table(false);
alignas(cache_line) constexpr coefficient_table table_one = make_coefficient_table(true);

} // namespace

block_coding_slots install_block_coders(const sequence_params& sequence,
                                        const picture_params& picture) {
    return {.scan = picture.alternate_scan ? &alternate_scan_order : &zigzag_scan_order,
            .intra_table = sequence.is_mpeg2 && picture.intra_vlc_format ? &table_one : &table_zero,
            .non_intra_table = &table_zero,
            .is_mpeg2 = sequence.is_mpeg2};
}

} // namespace zentra
