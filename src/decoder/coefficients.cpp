#include "decoder/coefficients.h"

#include "decoder/code_lookup.h"

#include <algorithm>
#include <cstdlib>

namespace zentra {
namespace {

// Runs that stand for the codes without a coefficient. Each takes the position out of the block.
constexpr uint8_t run_end_of_block = 64, run_escape = 65, run_invalid = 66;

struct alignas(4) run_level {
    uint8_t run = run_invalid, level = 0;
    uint8_t length = 0; // without the sign
};

// A code of more than 8 bits begins with six zeros, and no shorter one does. Table one leaves some
// long codes of table zero unused; they are invalid, as are the windows below 16.
class coefficient_lookup {
public:
    constexpr explicit coefficient_lookup(bool intra_vlc_format) {
        // Filled here, not by the member initialisers: GCC 12 left zeros, which read as run 0 and
        // level 0, between the codes of the tables that it built at compile time.
        short_codes_.fill(run_level{});
        long_codes_.fill(run_level{});
        for (const coefficient_entry& entry : coefficient_codes)
            enter(entry.code(intra_vlc_format), entry.run, entry.level);
        enter(end_of_block[intra_vlc_format], run_end_of_block, 0);
        enter(coefficient_escape, run_escape, 0);
    }

    run_level next(const decoder_bit_reader& reader) const {
        const uint32_t window = bits_show(reader, long_bits);
        return window < long_codes_.size() ? long_codes_[window]
                                           : short_codes_[window >> (long_bits - short_bits)];
    }

private:
    static constexpr int short_bits = 8, long_bits = 16, leading_zeros = 6;

    constexpr void enter(vlc code, int run, int level) {
        const run_level entry{static_cast<uint8_t>(run), static_cast<uint8_t>(level),
                              static_cast<uint8_t>(code.length)};
        enter_code<run_level>(short_codes_, short_bits, code, entry);
        enter_code<run_level>(long_codes_, long_bits, code, entry);
    }

    std::array<run_level, 1 << short_bits> short_codes_;
    std::array<run_level, 1 << (long_bits - leading_zeros)> long_codes_;
};

constexpr coefficient_lookup dct_coefficient_table[] = {coefficient_lookup(false),
                                                        coefficient_lookup(true)};
constexpr code_lookup<9> luma_dc_sizes{luma_dc_size_codes};
constexpr code_lookup<10> chroma_dc_sizes{chroma_dc_size_codes};

constexpr int saturate(int coefficient) {
    return std::clamp(coefficient, min_coefficient, max_coefficient);
}

int read_dc_difference(decoder_bit_reader& reader, int size) {
    if (size == 0)
        return 0;
    const int value = bits_get(reader, size);
    return value >> (size - 1) ? value : value + 1 - (1 << size);
}

// Neither list of sizes leaves a code unused.
int decoder_luma_dc_diff(decoder_bit_reader& reader) {
    return read_dc_difference(reader, luma_dc_sizes.read(reader).value_or(0));
}

int decoder_chroma_dc_diff(decoder_bit_reader& reader) {
    return read_dc_difference(reader, chroma_dc_sizes.read(reader).value_or(0));
}

int read_intra_dc(decoder_bit_reader& reader, decoder_state& state, int plane, int precision) {
    int& predictor = state.dc_dct_pred[plane];
    predictor = saturate(predictor + (plane == plane_y ? decoder_luma_dc_diff(reader)
                                                       : decoder_chroma_dc_diff(reader)));
    return saturate(predictor * (8 >> precision));
}

// A run of block_values or more ends the block: well if it is run_end_of_block, else badly.
struct coefficient {
    int run, level;
};

template <bool IsMpeg2>
[[gnu::always_inline]] inline coefficient read_escaped(decoder_bit_reader& reader) {
    const int run = bits_get(reader, escape_run_bits);
    if constexpr (IsMpeg2) {
        // Levels 0 and -2048 are forbidden.
        constexpr int span = 1 << escape_level_bits, half = span / 2;
        const int level = bits_get(reader, escape_level_bits);
        return {level % half == 0 ? run_invalid : run, level < half ? level : level - span};
    }
    // Two of the 8-bit levels announce a 16-bit form, which holds the magnitudes 128 to 255 and no
    // other. A long level of 0 would let a block run on through the zeros of a start code.
    const int level = static_cast<int8_t>(bits_get(reader, mpeg1_escape_level_bits));
    if (level != 0 && level != INT8_MIN)
        return {run, level};
    const int wide = 2 * level + bits_get(reader, mpeg1_escape_level_bits);
    return {std::abs(wide) > INT8_MAX && std::abs(wide) <= UINT8_MAX ? run : run_invalid, wide};
}

template <bool IsMpeg2>
[[gnu::always_inline]] inline coefficient read_coefficient(decoder_bit_reader& reader,
                                                           run_level code) {
    if (code.run < block_values) [[likely]] {
        const int minus = -(bits_get(reader, code.length + 1) & 1);
        return {code.run, (code.level ^ minus) - minus};
    }
    if (code.run != run_invalid)
        bits_skip(reader, code.length);
    return code.run == run_escape ? read_escaped<IsMpeg2>(reader) : coefficient{code.run, 0};
}

// `step` is the weight times the quantiser scale, which MPEG-1 counts in units twice as large.
template <bool IsMpeg2, bool Intra>
constexpr int dequantise(int level, int step) {
    int magnitude = (2 * std::abs(level) + (!Intra && level != 0)) * step >> (IsMpeg2 ? 5 : 4);
    if (!IsMpeg2 && magnitude != 0)
        magnitude = (magnitude - 1) | 1;
    return saturate(level < 0 ? -magnitude : magnitude);
}

// `values` is zero on entry. False after a bad code.
template <bool IsMpeg2, bool Intra>
bool decode_block(decoder_context& context, decoder_state& state, int index, block& values) {
    const picture_header& picture = context.headers.picture;
    const int plane = block_places[index].plane;
    if constexpr (Intra) {
        const int precision = IsMpeg2 ? picture.intra_dc_precision : 0;
        values[0] =
            static_cast<int16_t>(read_intra_dc(context.bit_reader, state, plane, precision));
        if (!IsMpeg2 && picture.picture_coding_type == d_picture)
            return true;
    }

    const auto& [luma, chroma] = context.headers.matrices;
    const quantiser_matrices& matrices = IsMpeg2 && plane != plane_y ? chroma : luma;
    const quantiser_matrix& weights =
        Intra ? matrices.intra_quantiser_matrix : matrices.non_intra_quantiser_matrix;
    const scan_order& scan =
        IsMpeg2 && picture.alternate_scan ? alternate_scan_order : zigzag_scan_order;
    const coefficient_lookup& codes =
        dct_coefficient_table[IsMpeg2 && Intra && picture.intra_vlc_format];
    const int scale = state.quantizer_scale;

    decoder_bit_reader reader = context.bit_reader; // stays in registers
    run_level code = !Intra && next_code_is(reader, first_coefficient_one)
                         ? run_level{0, 1, static_cast<uint8_t>(first_coefficient_one.length)}
                         : codes.next(reader);
    int sum = values[0];
    for (int position = Intra;; ++position, code = codes.next(reader)) {
        const auto [run, level] = read_coefficient<IsMpeg2>(reader, code);
        position += run;
        if (position >= block_values)
            break;
        const int at = scan[position];
        sum += values[at] =
            static_cast<int16_t>(dequantise<IsMpeg2, Intra>(level, weights[at] * scale));
    }
    context.bit_reader = reader;

    if (IsMpeg2 && sum % 2 == 0)
        values.back() ^= 1; // mismatch control
    return code.run == run_end_of_block;
}

constexpr auto Decode_MPEG1_Intra_Block = decode_block<false, true>;
constexpr auto Decode_MPEG1_Non_Intra_Block = decode_block<false, false>;
constexpr auto Decode_MPEG2_Intra_Block = decode_block<true, true>;
constexpr auto Decode_MPEG2_Non_Intra_Block = decode_block<true, false>;

} // namespace

void decoder_clear_blocks(block* blocks, int count) {
    std::fill_n(blocks, count, block{});
}

bool decoder_read_blocks(decoder_context& context, decoder_state& state,
                         const decoded_macroblock& mb, block* coefficient_blocks) {
    const bool intra = mb.macroblock_type & mb_intra;
    const auto decode = context.mpeg2
                            ? (intra ? Decode_MPEG2_Intra_Block : Decode_MPEG2_Non_Intra_Block)
                            : (intra ? Decode_MPEG1_Intra_Block : Decode_MPEG1_Non_Intra_Block);
    const int blocks_per_mb = context.geometry.block_count;
    decoder_clear_blocks(coefficient_blocks, blocks_per_mb);
    for (int index = 0; index < blocks_per_mb && !state.bitstream_error; ++index)
        if (mb.coded_block_pattern & pattern_bit(index, blocks_per_mb))
            state.bitstream_error = !decode(context, state, index, coefficient_blocks[index]);
    return !state.bitstream_error;
}

} // namespace zentra
