// The variable-length codes of ISO/IEC 13818-2 annex B, of which those of ISO/IEC 11172-2 are a
// subset. The coder and the decoder generate their look-up tables from these lists.
#pragma once

#include "mpeg/macroblock.h"

#include <array>
#include <cstdint>
#include <span>

namespace zentra {

// A code word: the low `length` bits of `bits`, sent from the highest down.
struct vlc {
    // Bits above `length` must be zero, because followed_by() shifts the whole word and would
    // carry them into the longer code.
    uint32_t bits = 0;
    // Needed besides the value because leading zeros count: "01" and "001" both have the value 1
    // but are different codes.
    int length = 0;

    // The empty code, with length 0. Appending to it yields just what was appended.
    constexpr vlc() = default;
    constexpr vlc(uint32_t value, int width) : bits(value), length(width) {}

    // From binary digits, which spaces may group.
    constexpr vlc(const char* digits) {
        // Starts from the empty code and appends one bit for each digit. "0010 1" becomes value 5
        // with length 5. A character other than a space or '1' counts as 0, and the string must
        // not be null. The constructor is not explicit, which lets the lists below give their
        // codes as plain strings.
        for (; *digits; ++digits)
            if (*digits != ' ')
                *this = followed_by(*digits == '1', 1);
    }

    // `value` must fit in `width` bits.
    constexpr vlc followed_by(uint32_t value, int width) const {
        // The old bits move up to make room and the new ones fill the gap: "01" followed by a
        // single 1 gives 1 << 1 | 1 = 3 with length 3, which is "011". A value too wide for
        // `width` would spill into the earlier bits. The sum of the lengths must stay within 32,
        // or the first bits are lost, and a width of 32 may not be shifted by at all.
        return {bits << width | value, length + width};
    }

    // Joins two whole codes, this one first. The longest use that the constants here suggest, an
    // MPEG-1 coefficient escape with its run and a 16-bit level, takes 6 + 6 + 16 = 28 bits and so
    // fits.
    constexpr vlc followed_by(vlc next) const { return followed_by(next.bits, next.length); }
};

// What `value` means depends on the list: an address increment, a set of macroblock type bits, a
// block pattern, a vector magnitude or the size of a DC difference.
struct code_entry {
    vlc code;
    int value = 0;
};

using code_list = std::span<const code_entry>;

// A run of zeros and the magnitude of the level after it. A sign bit follows the code, 1 for minus.
struct coefficient_entry {
    // The level is a magnitude of at least 1. With run 1 and level 1, table zero's "011" is sent
    // as "0110" for plus and "0111" for minus.
    int run = 0, level = 0;
    vlc table_zero;
    // An entry with a single code string gets that code in both tables. This relies on the order
    // of the members: table_zero is initialised first and can then be copied.
    vlc table_one = table_zero;

    // The flag selects by table and knows nothing of the block, so for a non-intra block the
    // caller must pass false even if the picture's intra_vlc_format is 1.
    constexpr vlc code(bool intra_vlc_format) const {
        return intra_vlc_format ? table_one : table_zero;
    }
};

// clang-format off

// Table B.1. Each escape adds the largest increment; only MPEG-1 has stuffing.
inline constexpr int max_address_increment = 33;
// An increment of 40 is one escape and then the code for 7, since 33 + 7 = 40. An increment of 66
// is one escape and the code for 33, not two escapes, because a code from the list must end the
// sequence and the list has no 0.
inline constexpr vlc macroblock_escape = "0000 0001 000";
// A decoder drops it without adding anything to the increment. Like the escape it is absent from
// the list below, so a look-up table made from that list alone does not know it.
inline constexpr vlc macroblock_stuffing = "0000 0001 111";
// An increment of 1, the next macroblock with none skipped between, takes a single bit. No code is
// the beginning of another, nor of the escape or the stuffing, so a decoder can tell where each
// ends.
inline constexpr code_entry address_increment_codes[] = {
    {"1", 1},              {"011", 2},            {"010", 3},
    {"0011", 4},           {"0010", 5},           {"0001 1", 6},
    {"0001 0", 7},         {"0000 111", 8},       {"0000 110", 9},
    {"0000 1011", 10},     {"0000 1010", 11},     {"0000 1001", 12},
    {"0000 1000", 13},     {"0000 0111", 14},     {"0000 0110", 15},
    {"0000 0101 11", 16},  {"0000 0101 10", 17},  {"0000 0101 01", 18},
    {"0000 0101 00", 19},  {"0000 0100 11", 20},  {"0000 0100 10", 21},
    {"0000 0100 011", 22}, {"0000 0100 010", 23}, {"0000 0100 001", 24},
    {"0000 0100 000", 25}, {"0000 0011 111", 26}, {"0000 0011 110", 27},
    {"0000 0011 101", 28}, {"0000 0011 100", 29}, {"0000 0011 011", 30},
    {"0000 0011 010", 31}, {"0000 0011 001", 32}, {"0000 0011 000", 33},
};

// Tables B.2, B.3 and B.4.
inline constexpr code_entry i_macroblock_type_codes[] = {
    {"1",       mb_intra},
    {"01",      mb_quant | mb_intra},
};
// A pattern without mb_forward means coefficients on top of a zero vector that is not sent. Type
// 0, with neither vector nor coefficients, has no code: such a macroblock must be skipped, or sent
// as mb_forward with a zero vector where skipping is not allowed. mb_quant comes only with a
// pattern or intra, so a macroblock without coefficients cannot change the quantiser.
inline constexpr code_entry p_macroblock_type_codes[] = {
    {"1",       mb_forward | mb_pattern},
    {"01",      mb_pattern},
    {"001",     mb_forward},
    {"0001 1",  mb_intra},
    {"0001 0",  mb_quant | mb_forward | mb_pattern},
    {"0000 1",  mb_quant | mb_pattern},
    {"0000 01", mb_quant | mb_intra},
};
// Unlike in P pictures, there is no entry with a pattern alone: a macroblock that is not intra
// must name at least one direction. The directions differ in price: without a new quantiser,
// bidirectional types take 2 bits, backward ones 3 and forward ones 4.
inline constexpr code_entry b_macroblock_type_codes[] = {
    {"10",      mb_directions},
    {"11",      mb_directions | mb_pattern},
    {"010",     mb_backward},
    {"011",     mb_backward | mb_pattern},
    {"0010",    mb_forward},
    {"0011",    mb_forward | mb_pattern},
    {"0001 1",  mb_intra},
    {"0001 0",  mb_quant | mb_directions | mb_pattern},
    {"0000 11", mb_quant | mb_forward | mb_pattern},
    {"0000 10", mb_quant | mb_backward | mb_pattern},
    {"0000 01", mb_quant | mb_intra},
};
// The order is that of picture_params::type_index(), which is picture_coding_type - 1: a B
// picture, type 3, finds its list at index 2. The elements are spans that only refer to the arrays
// above.
inline constexpr std::array<code_list, 3> macroblock_type_codes = {
    i_macroblock_type_codes, p_macroblock_type_codes, b_macroblock_type_codes};

// Table B.9: the first six blocks. Pattern 0 may not be used with 4:2:0.
inline constexpr code_entry coded_block_pattern_codes[] = {
    {"111", 60},         {"1101", 4},         {"1100", 8},         {"1011", 16},
    {"1010", 32},        {"1001 1", 12},      {"1001 0", 48},      {"1000 1", 20},
    {"1000 0", 40},      {"0111 1", 28},      {"0111 0", 44},      {"0110 1", 52},
    {"0110 0", 56},      {"0101 1", 1},       {"0101 0", 61},      {"0100 1", 2},
    {"0100 0", 62},      {"0011 11", 24},     {"0011 10", 36},     {"0011 01", 3},
    {"0011 00", 63},     {"0010 111", 5},     {"0010 110", 9},     {"0010 101", 17},
    {"0010 100", 33},    {"0010 011", 6},     {"0010 010", 10},    {"0010 001", 18},
    {"0010 000", 34},    {"0001 1111", 7},    {"0001 1110", 11},   {"0001 1101", 19},
    {"0001 1100", 35},   {"0001 1011", 13},   {"0001 1010", 49},   {"0001 1001", 21},
    {"0001 1000", 41},   {"0001 0111", 14},   {"0001 0110", 50},   {"0001 0101", 22},
    {"0001 0100", 42},   {"0001 0011", 15},   {"0001 0010", 51},   {"0001 0001", 23},
    {"0001 0000", 43},   {"0000 1111", 25},   {"0000 1110", 37},   {"0000 1101", 26},
    {"0000 1100", 38},   {"0000 1011", 29},   {"0000 1010", 45},   {"0000 1001", 53},
    {"0000 1000", 57},   {"0000 0111", 30},   {"0000 0110", 46},   {"0000 0101", 54},
    {"0000 0100", 58},   {"0000 0011 1", 31}, {"0000 0011 0", 47}, {"0000 0010 1", 55},
    {"0000 0010 0", 59}, {"0000 0001 1", 27}, {"0000 0001 0", 39}, {"0000 0000 1", 0},
};

// Table B.10 by magnitude. A sign bit, 1 for minus, follows every code but that of 0.
inline constexpr code_entry motion_codes[] = {
    {"1", 0},             {"01", 1},            {"001", 2},
    {"0001", 3},          {"0000 11", 4},       {"0000 101", 5},
    {"0000 100", 6},      {"0000 011", 7},      {"0000 0101 1", 8},
    {"0000 0101 0", 9},   {"0000 0100 1", 10},  {"0000 0100 01", 11},
    {"0000 0100 00", 12}, {"0000 0011 11", 13}, {"0000 0011 10", 14},
    {"0000 0011 01", 15}, {"0000 0011 00", 16},
};

// Table B.11.
inline constexpr code_entry dmvector_codes[] = {{"11", -1}, {"0", 0}, {"10", 1}};

// Tables B.12 and B.13.
inline constexpr code_entry luma_dc_size_codes[] = {
    {"100", 0},          {"00", 1},           {"01", 2},
    {"101", 3},          {"110", 4},          {"1110", 5},
    {"1111 0", 6},       {"1111 10", 7},      {"1111 110", 8},
    {"1111 1110", 9},    {"1111 1111 0", 10}, {"1111 1111 1", 11},
};
// The size is the number of bits that follow for the DC difference. A chroma difference of 5 has
// size 3 and is sent as "110" and then 101; for -5 the bits are 010, which is -5 + 7. Size 0 means
// no difference and nothing follows. The codes differ from those for luma, where size 3 is "101",
// so the two lists cannot be exchanged.
inline constexpr code_entry chroma_dc_size_codes[] = {
    {"00", 0},            {"01", 1},            {"10", 2},
    {"110", 3},           {"1110", 4},          {"1111 0", 5},
    {"1111 10", 6},       {"1111 110", 7},      {"1111 1110", 8},
    {"1111 1111 0", 9},   {"1111 1111 10", 10}, {"1111 1111 11", 11},
};

// Tables B.14 (zero) and B.15 (one); where one code is given, the two agree. Table one serves the
// intra blocks of pictures with intra_vlc_format 1.
inline constexpr std::array<vlc, 2> end_of_block = {"10", "0110"}; // by table
// Serves pairs of run and level that the list below lacks, and is the same in both tables. Run 5
// with level 4 has no entry, so MPEG-2 sends 000001, 000101 and 000000000100, 24 bits in all. The
// level carries its own sign here, so no sign bit follows.
inline constexpr vlc coefficient_escape = "0000 01";
// An escape is followed by the run and then the level in two's complement: 12 bits in MPEG-2, 8 or
// 16 in MPEG-1.
inline constexpr int escape_run_bits = 6, escape_level_bits = 12, mpeg1_escape_level_bits = 8;
// As the opening coefficient, "10" is plus one and "11" minus one, each with its sign bit. Later
// in the block "10" is the end of block in table zero, so the same pair must then use "11" from
// the list, and plus one becomes "110". The short form is possible because a coded non-intra block
// cannot begin with its end.
inline constexpr vlc first_coefficient_one = "1"; // run 0, level 1 opening a non-intra block
// Sorted by run and then by level, with the levels of each run going up from 1 without gaps. How
// far they go depends on the run: up to 40 for run 0, 18 for run 1, 5 for run 2 and just 1 from
// run 17 on. Runs above 31 are not listed. A table built from this must therefore check both
// numbers and fall back on the escape: run 2 with level 6, for instance, needs it. The longest
// codes have 16 bits, or 17 with the sign.
inline constexpr coefficient_entry coefficient_codes[] = {
    { 0,  1, "11", "10"},                       { 0,  2, "0100", "110"},
    { 0,  3, "0010 1", "0111"},                 { 0,  4, "0000 110", "1110 0"},
    { 0,  5, "0010 0110", "1110 1"},            { 0,  6, "0010 0001", "0001 01"},
    { 0,  7, "0000 0010 10", "0001 00"},        { 0,  8, "0000 0001 1101", "1111 011"},
    { 0,  9, "0000 0001 1000", "1111 100"},     { 0, 10, "0000 0001 0011", "0010 0011"},
    { 0, 11, "0000 0001 0000", "0010 0010"},    { 0, 12, "0000 0000 1101 0", "1111 1010"},
    { 0, 13, "0000 0000 1100 1", "1111 1011"},  { 0, 14, "0000 0000 1100 0", "1111 1110"},
    { 0, 15, "0000 0000 1011 1", "1111 1111"},  { 0, 16, "0000 0000 0111 11"},
    { 0, 17, "0000 0000 0111 10"},              { 0, 18, "0000 0000 0111 01"},
    { 0, 19, "0000 0000 0111 00"},              { 0, 20, "0000 0000 0110 11"},
    { 0, 21, "0000 0000 0110 10"},              { 0, 22, "0000 0000 0110 01"},
    { 0, 23, "0000 0000 0110 00"},              { 0, 24, "0000 0000 0101 11"},
    { 0, 25, "0000 0000 0101 10"},              { 0, 26, "0000 0000 0101 01"},
    { 0, 27, "0000 0000 0101 00"},              { 0, 28, "0000 0000 0100 11"},
    { 0, 29, "0000 0000 0100 10"},              { 0, 30, "0000 0000 0100 01"},
    { 0, 31, "0000 0000 0100 00"},              { 0, 32, "0000 0000 0011 000"},
    { 0, 33, "0000 0000 0010 111"},             { 0, 34, "0000 0000 0010 110"},
    { 0, 35, "0000 0000 0010 101"},             { 0, 36, "0000 0000 0010 100"},
    { 0, 37, "0000 0000 0010 011"},             { 0, 38, "0000 0000 0010 010"},
    { 0, 39, "0000 0000 0010 001"},             { 0, 40, "0000 0000 0010 000"},
    { 1,  1, "011", "010"},                     { 1,  2, "0001 10", "0011 0"},
    { 1,  3, "0010 0101", "1111 001"},          { 1,  4, "0000 0011 00", "0010 0111"},
    { 1,  5, "0000 0001 1011", "0010 0000"},    { 1,  6, "0000 0000 1011 0"},
    { 1,  7, "0000 0000 1010 1"},               { 1,  8, "0000 0000 0011 111"},
    { 1,  9, "0000 0000 0011 110"},             { 1, 10, "0000 0000 0011 101"},
    { 1, 11, "0000 0000 0011 100"},             { 1, 12, "0000 0000 0011 011"},
    { 1, 13, "0000 0000 0011 010"},             { 1, 14, "0000 0000 0011 001"},
    { 1, 15, "0000 0000 0001 0011"},            { 1, 16, "0000 0000 0001 0010"},
    { 1, 17, "0000 0000 0001 0001"},            { 1, 18, "0000 0000 0001 0000"},
    { 2,  1, "0101", "0010 1"},                 { 2,  2, "0000 100", "0000 111"},
    { 2,  3, "0000 0010 11", "1111 1100"},      { 2,  4, "0000 0001 0100", "0000 0011 00"},
    { 2,  5, "0000 0000 1010 0"},               { 3,  1, "0011 1"},
    { 3,  2, "0010 0100", "0010 0110"},         { 3,  3, "0000 0001 1100"},
    { 3,  4, "0000 0000 1001 1"},               { 4,  1, "0011 0", "0001 10"},
    { 4,  2, "0000 0011 11", "1111 1101"},      { 4,  3, "0000 0001 0010"},
    { 5,  1, "0001 11"},                        { 5,  2, "0000 0010 01", "0000 0010 0"},
    { 5,  3, "0000 0000 1001 0"},               { 6,  1, "0001 01", "0000 110"},
    { 6,  2, "0000 0001 1110"},                 { 6,  3, "0000 0000 0001 0100"},
    { 7,  1, "0001 00", "0000 100"},            { 7,  2, "0000 0001 0101"},
    { 8,  1, "0000 111", "0000 101"},           { 8,  2, "0000 0001 0001"},
    { 9,  1, "0000 101", "1111 000"},           { 9,  2, "0000 0000 1000 1"},
    {10,  1, "0010 0111", "1111 010"},          {10,  2, "0000 0000 1000 0"},
    {11,  1, "0010 0011", "0010 0001"},         {11,  2, "0000 0000 0001 1010"},
    {12,  1, "0010 0010", "0010 0101"},         {12,  2, "0000 0000 0001 1001"},
    {13,  1, "0010 0000", "0010 0100"},         {13,  2, "0000 0000 0001 1000"},
    {14,  1, "0000 0011 10", "0000 0010 1"},    {14,  2, "0000 0000 0001 0111"},
    {15,  1, "0000 0011 01", "0000 0011 1"},    {15,  2, "0000 0000 0001 0110"},
    {16,  1, "0000 0010 00", "0000 0011 01"},   {16,  2, "0000 0000 0001 0101"},
    {17,  1, "0000 0001 1111"},                 {18,  1, "0000 0001 1010"},
    {19,  1, "0000 0001 1001"},                 {20,  1, "0000 0001 0111"},
    {21,  1, "0000 0001 0110"},                 {22,  1, "0000 0000 1111 1"},
    {23,  1, "0000 0000 1111 0"},               {24,  1, "0000 0000 1110 1"},
    {25,  1, "0000 0000 1110 0"},               {26,  1, "0000 0000 1101 1"},
    {27,  1, "0000 0000 0001 1111"},            {28,  1, "0000 0000 0001 1110"},
    {29,  1, "0000 0000 0001 1101"},            {30,  1, "0000 0000 0001 1100"},
    {31,  1, "0000 0000 0001 1011"},
};

// clang-format on

} // namespace zentra
