/*
 * Writes a valid-looking MPEG-1 or MPEG-2 stream bit by bit, drawing its choices from one seeded
 * generator, so that equal options give equal bytes. Control runs from the sequence headers to
 * frames, pictures, slices, macroblocks and blocks, and the bits follow in that order. The picture
 * headers must come before the slices, because they draw the DC precision and the coefficient
 * table that the blocks are then coded with. The DC predictors carry over from one macroblock to
 * the next, and are reset where a decoder resets its own.
 */
#include "support/random_stream.h"

#include "mpeg/code_tables.h"
#include "mpeg/picture.h"
#include "mpeg/start_codes.h"

#include <algorithm>
#include <bit>
#include <random>
#include <utility>

namespace zentra::test {
namespace {

// Every f_code is 1, so that no vector reaches further than two macroblocks whatever its codes are.
// Macroblocks nearer than that to an edge have none.
class stream_writer {
public:
    explicit stream_writer(const random_stream_options& options)
        : options_(options), random_(options.seed) {}

    byte_string write() {
        put_sequence_headers();
        const std::string& order = options_.coding_order;
        for (size_t index = 0; index < order.size(); ++index) {
            type_ = order[index] == 'I' ? i_picture : order[index] == 'P' ? p_picture : b_picture;
            // An anchor is displayed after the B pictures that follow it in coding order. In
            // IPBBPBB the P at index 1 finds the next anchor at 4 and gets 3, while the B pictures
            // at 2 and 3 get 1 and 2.
            const size_t next_anchor =
                std::min(order.find_first_not_of('B', index + 1), order.size());
            put_frame(static_cast<int>(type_ == b_picture ? index : next_anchor) - 1,
                      options_.matrix_extension && index == 1);
        }
        put_start_code(sequence_end_start_code);
        return bytes_;
    }

private:
    int any(int low, int high) { return low + static_cast<int>(random_() % (high - low + 1)); }
    bool coin() { return any(0, 1); }
    const auto& any_of(const auto& list) { return list[random_() % std::size(list)]; }

    // The highest bit goes first, and a new byte is opened when the last is full. With 6 bits
    // used, the code 101 puts 1 and 0 at the end of this byte and 1 at the top of the next.
    void put(vlc code) {
        for (int bit = code.length - 1; bit >= 0; --bit, ++bits_) {
            if (bits_ % 8 == 0)
                bytes_.push_back(0);
            bytes_.back() |= (code.bits >> bit & 1) << (7 - bits_ % 8);
        }
    }
    // Only the low bits of the value are written, so negative numbers come out in two's
    // complement, and a width of 0 writes nothing.
    void put(int value, int width) { put({static_cast<uint32_t>(value), width}); }
    void put(code_list codes, int value) {
        put(std::ranges::find(codes, value, &code_entry::value)->code);
    }

    // Restarting the count leaves the rest of the last byte 0 and puts the start code on a byte
    // boundary.
    void put_start_code(uint32_t code) {
        bits_ = 0;
        put(code, 32);
    }

    void put_extension_start(extension_id id) {
        put_start_code(extension_start_code);
        put(id, 4);
    }

    void put_sequence_headers() {
        put_start_code(sequence_header_code);
        put(options_.format.width, 12);
        put(options_.format.height, 12);
        put("0001 0011"); // square samples, 25 Hz
        put(10000, 18);
        put("1 0001110000 0 0 0"); // the buffer's size; no matrices
        if (options_.mpeg2) {
            put_extension_start(sequence_extension_id);
            put(0x14, 8); // high profile and level
            // The first of the three bits is progressive_sequence, left at 0 because field
            // pictures need an interlaced sequence.
            put(options_.format.chroma_format, 3);
            put(1, 17);
            put(0, 16);
        }
        put_start_code(group_start_code);
        put(1, 13);
        put(0b10, 14); // closed
    }

    void put_frame(int temporal_reference, bool loads_matrices) {
        const int first = !options_.field_pairs ? frame_picture : coin() ? top_field : bottom_field;
        for (int field = 0; field <= options_.field_pairs; ++field) {
            structure_ = field == 0 ? first : top_field + bottom_field - first;
            put_picture_headers(temporal_reference);
            if (loads_matrices && field == 0)
                put_matrices();
            for (int row = 0; row < rows(); ++row)
                put_slice(row);
        }
    }

    bool in_frame() const { return structure_ == frame_picture; }
    // The division rounds down, so the height has to be a multiple of 16, or of 32 with field
    // pairs, for the slices to cover the picture.
    int rows() const { return options_.format.height / (in_frame() ? 16 : 32); }

    void put_picture_headers(int temporal_reference) {
        put_start_code(picture_start_code);
        put(temporal_reference, 10);
        put(type_, 3);
        put(0xFFFF, 16);
        for (int direction = i_picture; direction < type_; ++direction)
            put(options_.mpeg2 ? 7 : options_.full_pel << 3 | 1, 4);
        put(0, 1);
        if (!options_.mpeg2)
            return;
        put_extension_start(picture_coding_extension_id);
        put(type_ != i_picture || options_.concealment_vectors ? 0x11 : 0xFF, 8);
        put(type_ == b_picture ? 0x11 : 0xFF, 8);
        put(dc_precision_ = any(0, 3), 2);
        put(structure_, 2);
        put(in_frame() && coin(), 1); // top_field_first
        // The upper bit is frame_pred_frame_dct. At 0 it makes the macroblocks of a frame picture
        // carry the motion type and dct_type that put_macroblock writes.
        put(options_.concealment_vectors, 2);
        put(coin(), 1); // q_scale_type
        put(intra_vlc_format_ = coin(), 1);
        put(coin(), 1); // alternate_scan
        put(0, 4);
    }

    void put_matrices() {
        put_extension_start(quant_matrix_extension_id);
        for (int matrix = 0; matrix < 4; ++matrix) {
            const bool load = matrix < 2 || options_.format.chroma_format != 1;
            put(load, 1);
            for (int index = 0; load && index < 64; ++index)
                put(index == 0 ? 8 : any(8, 40), 8);
        }
    }

    void put_quantiser() { put(any(1, 4), 5); }

    void put_slice(int row) {
        put_start_code(first_slice_start_code + row);
        put_quantiser();
        put(coin() ? vlc("0") : vlc("1 1000 0000 0")); // with extra information or without
        dc_ = {};
        const int columns = options_.format.width / 16, margin = in_frame() ? 2 : 1;
        // The increment is the distance from the last coded macroblock: after two skipped ones it
        // is 3. The type is that of the last coded one, and starts as intra so that no B slice
        // begins by repeating vectors.
        int increment = 1, type = mb_intra;
        for (int column = 0; column < columns; ++column) {
            const bool inner_column = column > 0 && column < columns - 1;
            const bool may_move = inner_column && row >= margin && row < rows() - margin;
            // A skipped macroblock of a P picture has no motion, so an inner column is enough. In
            // a B picture it repeats the vectors before it, so the last coded one must not be
            // intra and this one must be far enough from the edges.
            const bool may_skip =
                type_ == p_picture ? inner_column : !(type & mb_intra) && may_move;
            if (may_skip && any(0, 4) == 0) {
                ++increment;
                dc_ = {};
                continue;
            }
            if (!options_.mpeg2 && coin())
                put(macroblock_stuffing);
            put(address_increment_codes, std::exchange(increment, 1));
            // Draws again until the type fits the place: near an edge, only types without vectors
            // are let through.
            do
                type = any_of(macroblock_type_codes[type_ - i_picture]).value;
            while (!may_move && (type & mb_directions));
            put_macroblock(type);
        }
    }

    void put_macroblock(int type) {
        put(macroblock_type_codes[type_ - i_picture], type);
        // Intra macroblocks carry no motion type, so their concealment vectors use this default.
        // Dual prime, which is 3, is drawn in P pictures alone.
        int motion = in_frame() ? motion_frame : motion_field;
        if (options_.mpeg2 && (type & mb_directions))
            put(motion = any(1, type_ == p_picture ? 3 : 2), 2);
        if (options_.mpeg2 && in_frame() && (type & (mb_intra | mb_pattern)))
            put(coin(), 1); // dct_type
        if (type & mb_quant)
            put_quantiser();
        const bool conceals = (type & mb_intra) && options_.concealment_vectors;
        if ((type & mb_forward) || conceals)
            put_vectors(motion);
        if (type & mb_backward)
            put_vectors(motion);
        if (conceals)
            put(1, 1);
        put_blocks(type);
    }

    void put_vectors(int motion) {
        const bool dual_prime = motion == motion_dual_prime;
        const int count = motion == (in_frame() ? motion_field : motion_16x8) ? 2 : 1;
        for (int vector = 0; vector < count; ++vector) {
            if (!dual_prime && (!in_frame() || motion == motion_field))
                put(coin(), 1);
            // A vertical code is never 0, which would leave a field's doubled vector out of range.
            for (const int least : {0, 1}) {
                const int magnitude = any(least, 16);
                put(motion_codes, magnitude);
                // The sign takes one bit, or none for a magnitude of 0. A magnitude of 16 is
                // always negative.
                put(coin() || magnitude == 16, magnitude != 0);
                if (dual_prime)
                    put(any_of(dmvector_codes).code);
            }
        }
    }

    void put_blocks(int type) {
        // The blocks beyond the usual six: 0 for 4:2:0, 2 for 4:2:2 and 6 for 4:4:4.
        const int further = (1 << options_.format.chroma_format) - 2;
        if (type & mb_intra) {
            for (int index = 0; index < 6 + further; ++index) {
                put_dc(index < 4 ? 0 : 1 + index % 2);
                put_coefficients(true);
            }
            return;
        }
        dc_ = {};
        if (!(type & mb_pattern))
            return;
        // The upper six bits are never all 0. In 4:2:2 the pattern 13, or 001101, is written as
        // code 3 and then the bits 01, and its three ones call for three blocks.
        const int pattern = any(1 << further, (64 << further) - 1);
        put(coded_block_pattern_codes, pattern >> further);
        put(pattern, further);
        for (int left = std::popcount(static_cast<unsigned>(pattern)); left > 0; --left)
            put_coefficients(false);
    }

    void put_dc(int plane) {
        const int level = any(-100 << dc_precision_, 100 << dc_precision_) >> any(0, 7);
        const int difference = level - std::exchange(dc_[plane], level);
        const int size = std::bit_width(static_cast<unsigned>(std::abs(difference)));
        put(plane == 0 ? code_list(luma_dc_size_codes) : code_list(chroma_dc_size_codes), size);
        // A negative difference is sent less 1, in its low bits: -5 has size 3 and becomes 010,
        // where 5 is 101. A difference of 0 has size 0 and adds no bits.
        put(difference < 0 ? difference - 1 : difference, size);
    }

    // Two coefficients of any code's run and level, which keeps the samples within any IDCT's
    // range.
    void put_coefficients(bool intra) {
        const bool table_one = intra && intra_vlc_format_;
        for (int index = 0; index < 2; ++index) {
            const coefficient_entry* entry = &any_of(coefficient_codes);
            // Runs go up to 31, and an intra block starts at position 1 behind the DC. A first run
            // of 30 and a second of 31 end at position 63, the last one; a first run of 31 could
            // pass it.
            if (index == 0 && (coin() || entry->run > 30))
                entry = coefficient_codes;
            const bool minus = coin(), opens_block = !intra && index == 0;
            if (any(0, 7) == 0) {
                put(coefficient_escape.followed_by(entry->run, 6));
                put(minus ? -entry->level : entry->level, options_.mpeg2 ? 12 : 8);
            } else if (opens_block && entry == coefficient_codes) {
                // A block without a DC cannot be empty, so its first coefficient has a shorter
                // code for run 0 and level 1, which elsewhere would be taken for the end of the
                // block.
                put(first_coefficient_one.followed_by(minus, 1));
            } else {
                put(entry->code(table_one).followed_by(minus, 1));
            }
        }
        put(end_of_block[table_one]);
    }

    const random_stream_options& options_;
    std::mt19937 random_;
    byte_string bytes_;
    int bits_ = 0; // since the last start code

    int type_ = i_picture, structure_ = frame_picture, dc_precision_ = 0;
    bool intra_vlc_format_ = false;
    std::array<int, 3> dc_{};
};

} // namespace

byte_string random_stream(const random_stream_options& options) {
    return stream_writer(options).write();
}

} // namespace zentra::test
