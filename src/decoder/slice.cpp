/*
 * Decodes a slice as a loop of three steps: read a coded macroblock, deliver it, then read the
 * address increment and deliver the macroblocks it skips. Delivery reports each macroblock to the
 * callback, reconstructs it and advances mb_address. The slice_decoder lives for one call, so what
 * a later call needs to resume is kept in decoder_state and the bit reader.
 */
#include "decoder/slice.h"

#include "decoder/coefficients.h"
#include "decoder/macroblock.h"
#include "decoder/reconstruction.h"

namespace zentra {
namespace {

// A start code prefix is 23 zero bits and a one, so this many zeros mean that the slice has ended.
constexpr int start_code_zeros = 23;

class slice_decoder {
public:
    slice_decoder(decoder_context& context, decoder_state& state)
        : context_(context), state_(state), picture_(context.headers.picture) {}

    decode_result run() {
        const decoder_bit_reader& reader = context_.bit_reader;
        while (reader.bytes_left() > decode_needs_slice) {
            // The flag says that the last call delivered its macroblock but ran short of data at
            // the increment. Reading a macroblock again here would take the increment's bits for a
            // header.
            if (!(state_.progress & progress_at_increment)) {
                if (!read_coded())
                    return decode_ok;
                if (deliver_was_last())
                    return decode_end;
            }
            state_.progress &= ~progress_at_increment;
            if (bits_show(reader, start_code_zeros) == 0)
                return decode_ok;

            const int increment = decoder_mb_address_increment(context_, state_, bits_left(reader));
            if (increment == increment_invalid)
                return decode_ok;
            if (increment == increment_needs_data) {
                state_.progress |= progress_at_increment;
                break;
            }
            // An increment of 1 skips nothing; 3 delivers two skipped macroblocks before the next
            // coded one.
            for (int skipped = 1; skipped < increment; ++skipped) {
                make_skipped();
                if (deliver_was_last())
                    return decode_end;
            }
        }
        return decode_needs_slice;
    }

private:
    bool read_coded() {
        mb_ = {.at = {}, .dmvector = {}, .blocks = coefficient_blocks_.data()};
        if (!decoder_macroblock_header(context_, state_, mb_) ||
            !decoder_read_blocks(context_, state_, mb_, coefficient_blocks_.data()))
            return false;
        if (picture_.picture_coding_type == d_picture)
            bits_skip(context_.bit_reader, 1); // end_of_macroblock

        // The predictors are reset after the blocks are read. As deliver_was_last() takes the
        // vectors from PMV, clearing it also gives this macroblock zero vectors.
        if (mb_.macroblock_type & mb_intra) {
            if (!picture_.concealment_motion_vectors)
                state_.PMV = {};
        } else if (mb_.macroblock_type & mb_directions) {
            state_.dc_dct_pred = {};
        } else {
            imply_motion();
        }
        return true;
    }

    void make_skipped() {
        mb_.skipped = true;
        mb_.dct_type = true;
        // With no pattern bits set, decoder_reconstruct adds no blocks and the prediction stands
        // alone.
        mb_.coded_block_pattern = 0;
        mb_.blocks = nullptr;
        imply_motion();
    }

    // Without vectors of its own, a macroblock is predicted as a whole from the same parity: in a P
    // picture from its own place, and in a B picture by the vectors before it.
    void imply_motion() {
        state_.dc_dct_pred = {};
        if (picture_.picture_coding_type == p_picture)
            state_.PMV = {};
        mb_.motion_type = picture_.is_frame() ? motion_frame : motion_field;
        if (!picture_.is_frame())
            mb_.field_select[0].fill(picture_.parity());
    }

    // Reports and reconstructs the macroblock, and moves on to the next.
    bool deliver_was_last() {
        const int mb_width = context_.geometry.mb_width;
        mb_.address = state_.mb_address;
        // With 45 macroblocks in a row, address 100 is column 10 of row 2, which gives x 160 and y
        // 32.
        mb_.at = {mb_.address % mb_width * mb_size, mb_.address / mb_width * mb_size};
        mb_.quantizer_scale = state_.quantizer_scale;
        mb_.mv = state_.PMV;
        // The callback comes before reconstruction, which transforms in place the coefficients
        // that mb_.blocks points to.
        if (context_.mb_callback)
            context_.mb_callback(context_.mb_callback_user, mb_);
        if (!context_.no_reconstruction)
            reconstruct();
        return ++state_.mb_address == state_.mb_count;
    }

    void reconstruct() {
        // The skipped flag is tested first because macroblock_type is not updated for a skipped
        // macroblock.
        const bool predicted = mb_.skipped || !(mb_.macroblock_type & mb_intra);
        if (predicted && decoder_form_predictions(context_, mb_, buffer_))
            context_.current.frame->errors |= frame_prediction_fault;
        decoder_reconstruct(context_, mb_, coefficient_blocks_.data(), buffer_);
    }

    decoder_context& context_;
    decoder_state& state_;
    const picture_header& picture_;
    decoded_macroblock mb_;
    mb_blocks coefficient_blocks_;
    // A macroblock that is skipped against the rules, after an intra one, repeats what this holds.
    macroblock_buffer buffer_{};
};

} // namespace

decode_result decoder_decode_slice(decoder_context& context, decoder_state& state) {
    state.bitstream_error = false;
    return slice_decoder(context, state).run();
}

} // namespace zentra
