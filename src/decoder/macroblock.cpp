/*
 * Decodes the variable-length codes in front of a macroblock's coefficients. The address increment
 * is read first; header_reader then takes type, motion type, quantiser, vectors and block pattern,
 * where the macroblock type decides which of the later parts are present. Results go into the
 * decoded_macroblock, while the quantiser scale and the vector predictors live in decoder_state
 * and carry over to the next macroblock. A bad code sets bitstream_error and yields 0, so callers
 * must check the flag and not the value.
 */
#include "decoder/macroblock.h"

#include "decoder/code_lookup.h"

#include <algorithm>
#include <limits>

namespace zentra {
namespace {

constexpr code_entry d_macroblock_type_codes[] = {{"1", mb_intra}};

constexpr code_lookup<11> address_increments{address_increment_codes};
// Indexed by picture_coding_type - i_picture, so the order I, P, B, D must follow the type numbers
// 1 to 4.
constexpr code_lookup<6> macroblock_types[] = {{i_macroblock_type_codes},
                                               {p_macroblock_type_codes},
                                               {b_macroblock_type_codes},
                                               {d_macroblock_type_codes}};
constexpr code_lookup<9> coded_block_patterns{coded_block_pattern_codes};
// The standard's longest motion code has 11 bits with its sign; decoder_motion_code reads the sign
// apart, which leaves 10.
constexpr code_lookup<10> motion_magnitudes{motion_codes};
constexpr code_lookup<2> dmvectors{dmvector_codes};

constexpr int coded_pattern_blocks = 6; // the bits of further blocks follow the code as they are
constexpr int beyond_any_picture = 1 << 24; // macroblocks; keeps endless escapes from overflowing

// How the vectors of one direction are coded (ISO/IEC 13818-2, tables 6-17 and 6-18).
struct vector_format {
    int motion_vector_count;
    bool has_field_select;
    bool dmv;
    bool mvscale; // a field vector in a frame picture, whose predictor counts frame lines
};

// The same type number can mean different things in frame and field pictures, hence in_frame. In a
// frame picture motion_field gives two vectors, each with a field select and a scaled predictor;
// in a field picture it gives one vector with a select and no scaling.
constexpr vector_format format_of(int motion_type, bool in_frame) {
    const bool dmv = motion_type == motion_dual_prime;
    const bool by_field = !in_frame || motion_type != motion_frame;
    return {motion_type == (in_frame ? motion_field : motion_16x8) ? 2 : 1, by_field && !dmv, dmv,
            by_field && in_frame};
}

class header_reader {
public:
    header_reader(decoder_context& context, decoder_state& state, decoded_macroblock& mb)
        : context_(context), state_(state), reader_(context.bit_reader),
          picture_(context.headers.picture), mb_(mb) {}

    void read() {
        decoder_macroblock_modes();
        // The type decides which fields follow, so after a bad one the remaining reads would be
        // meaningless.
        if (state_.bitstream_error)
            return;
        if (has(mb_quant))
            state_.quantizer_scale =
                quantizer_scale_of(context_.headers, bits_get(reader_, quantiser_scale_code_bits));
        // The concealment vectors of an intra macroblock are coded like forward ones and update
        // the same predictors.
        if (has(mb_forward) || conceals())
            decoder_motion_vectors(forward);
        if (has(mb_backward))
            decoder_motion_vectors(backward);
        if (conceals())
            bits_skip(reader_, 1); // a marker
        mb_.coded_block_pattern = decoder_coded_block_pattern();
    }

private:
    bool has(uint8_t any_type) const { return (mb_.macroblock_type & any_type) != 0; }
    bool conceals() const { return has(mb_intra) && picture_.concealment_motion_vectors; }

    int bad_code() {
        state_.bitstream_error = true;
        return 0;
    }

    int read_code(const auto& lookup) {
        const std::optional<int> value = lookup.read(reader_);
        return value ? *value : bad_code();
    }

    int decoder_macroblock_type() {
        const int type = picture_.picture_coding_type;
        // The type is a raw 3-bit field; 0 and 5 to 7 must be turned away before they index the
        // table.
        return type >= i_picture && type <= d_picture
                   ? read_code(macroblock_types[type - i_picture])
                   : bad_code();
    }

    int read_motion_type() {
        // Nothing is read here: concealment vectors have a fixed type, and a macroblock without
        // vectors gets 0.
        if (!has(mb_directions))
            return !conceals() ? 0 : picture_.is_frame() ? motion_frame : motion_field;
        // MPEG-1 pictures leave here as well, because their coding extension fields keep the
        // defaults.
        if (picture_.is_frame() && picture_.frame_pred_frame_dct)
            return motion_frame;
        const int type = bits_get(reader_, 2);
        const bool allowed =
            type != 0 && (type != motion_dual_prime || picture_.picture_coding_type == p_picture);
        return allowed ? type : bad_code();
    }

    void decoder_macroblock_modes() {
        // Must be stored first, since read_motion_type and the dct_type test look at it through
        // has().
        mb_.macroblock_type = static_cast<uint8_t>(decoder_macroblock_type());
        mb_.motion_type = static_cast<uint8_t>(read_motion_type());
        // The order of the conditions matters: the bit is in the stream just when those before it
        // hold.
        mb_.dct_type = picture_.is_frame() && !picture_.frame_pred_frame_dct &&
                       has(mb_intra | mb_pattern) && bits_get1(reader_);
    }

    int decoder_motion_code() {
        const int magnitude = read_code(motion_magnitudes);
        // A magnitude of 0 has no sign bit, so none may be read.
        return magnitude != 0 && bits_get1(reader_) ? -magnitude : magnitude;
    }

    int16_t decoder_dmvector() { return static_cast<int16_t>(read_code(dmvectors)); }

    // ISO/IEC 13818-2, 7.6.3.1. With `doubled` the predictor holds twice what the stream counts.
    int16_t read_component(int predictor, int f_code, bool doubled) {
        // f_code comes unchecked from the stream, and 0 would make the shift count below negative.
        if (f_code < 1 || f_code > max_f_code)
            return static_cast<int16_t>(bad_code());
        const int r_size = f_code - 1, limit = 16 << r_size;
        int value = predictor >> doubled;
        if (const int code = decoder_motion_code(); code != 0) {
            const int residual = r_size == 0 ? 0 : bits_get(reader_, r_size);
            const int step = ((std::abs(code) - 1) << r_size) + residual + 1;
            value += code > 0 ? step : -step;
            // Wraps the sum into -limit to limit - 1. With f_code 2 the limit is 32: predictor 30,
            // code 3 and residual 1 give a step of 6, and 36 wraps to -28.
            value = ((value + limit) & (2 * limit - 1)) - limit;
        }
        // Doubling undoes the halving above, even after a zero code, so an odd predictor of 7
        // comes back as 6.
        return static_cast<int16_t>(doubled ? 2 * value : value);
    }

    // The vector is the predictor on entry and the decoded result on return.
    void decoder_motion_vector(motion_vector& vector, direction_index direction,
                               const vector_format& format) {
        const bool mpeg2 = context_.mpeg2, is_forward = direction == forward;
        const bool full_pel = !mpeg2 && (is_forward ? picture_.full_pel_forward_vector
                                                    : picture_.full_pel_backward_vector);
        const int mpeg1_f_code = is_forward ? picture_.forward_f_code : picture_.backward_f_code;
        const auto f_code = [&](axis_index axis) {
            return mpeg2 ? picture_.f_code[direction][axis] : mpeg1_f_code;
        };
        vector.x = read_component(vector.x, f_code(horizontal), full_pel);
        // The stream places each dual-prime correction directly behind its own component, so the
        // reads must alternate.
        if (format.dmv)
            mb_.dmvector.x = decoder_dmvector();
        // Field lines lie two frame lines apart, so mvscale concerns the vertical component alone.
        vector.y = read_component(vector.y, f_code(vertical), full_pel || format.mvscale);
        if (format.dmv)
            mb_.dmvector.y = decoder_dmvector();
    }

    void decoder_motion_vectors(direction_index direction) {
        const vector_format format = format_of(mb_.motion_type, picture_.is_frame());
        for (int index = 0; index < format.motion_vector_count; ++index) {
            if (format.has_field_select)
                mb_.field_select[index][direction] = bits_get1(reader_);
            decoder_motion_vector(state_.PMV[index][direction], direction, format);
        }
        // A single vector serves as both predictors. Without the copy, a later macroblock with two
        // vectors would predict its second from an outdated one.
        if (format.motion_vector_count == 1) {
            mb_.field_select[1][direction] = mb_.field_select[0][direction];
            state_.PMV[1][direction] = state_.PMV[0][direction];
        }
    }

    unsigned decoder_coded_block_pattern() {
        const int blocks_per_mb = context_.geometry.block_count;
        // Without a coded pattern, an intra macroblock has every block and any other has none.
        if (!has(mb_pattern))
            return has(mb_intra) ? full_pattern(blocks_per_mb) : 0;
        const int pattern = read_code(coded_block_patterns);
        const int further = blocks_per_mb - coded_pattern_blocks;
        // A 4:2:2 macroblock has 8 blocks, so two bits follow: pattern 60 and bits 01 give 241.
        return further == 0 ? pattern : pattern << further | bits_get(reader_, further);
    }

    const decoder_context& context_;
    decoder_state& state_;
    decoder_bit_reader& reader_;
    const picture_header& picture_;
    decoded_macroblock& mb_;
};

} // namespace

int decoder_mb_address_increment(decoder_context& context, decoder_state& state, int64_t budget) {
    decoder_bit_reader& reader = context.bit_reader;
    int escaped = 0;
    while (true) {
        if (const std::optional<int> increment = address_increments.read(reader))
            return escaped + *increment;
        const bool is_escape = next_code_is(reader, macroblock_escape);
        if (!is_escape && !next_code_is(reader, macroblock_stuffing)) {
            state.bitstream_error = true;
            return increment_invalid;
        }
        budget -= macroblock_escape.length;
        // The code that uses up the budget is left unread. Stuffing skipped earlier carries no
        // value, so the caller can start again with more data; an escape already skipped would be
        // lost, so that case is invalid.
        if (budget <= 0)
            return escaped == 0 ? increment_needs_data : increment_invalid;
        bits_skip(reader, macroblock_escape.length);
        // Each escape adds 33, so two of them and an increment of 5 give 71.
        if (is_escape)
            escaped = std::min(escaped + max_address_increment, beyond_any_picture);
    }
}

int decoder_mb_address_increment_unbounded(decoder_context& context, decoder_state& state) {
    // Both negative results become 1, while bitstream_error stays set after a bad code.
    return std::max(
        decoder_mb_address_increment(context, state, std::numeric_limits<int64_t>::max()), 1);
}

bool decoder_macroblock_header(decoder_context& context, decoder_state& state,
                               decoded_macroblock& mb) {
    header_reader(context, state, mb).read();
    // The flag is not cleared here, so one set before the call also gives false.
    return !state.bitstream_error;
}

} // namespace zentra
