/*
 * Walks the data from start code to start code and decodes the pictures, keeping its place in the
 * context and state so that a later call can go on. decoder_decode hands the input to the bit
 * reader and repeats step until one gives a result. The progress bits choose the step: search for
 * a start code, locate a slice's first macroblock, or decode macroblocks. A picture header chooses
 * the frame and whether to decode it, the first slice normally fixes the planes, and
 * complete_picture reports a frame or a finished pair of fields.
 */
#include "decoder/decoder.h"

#include "decoder/macroblock.h"
#include "decoder/reconstruction.h"
#include "decoder/slice.h"

#include <optional>
#include <utility>

namespace zentra {
namespace {

// A step of the loop gives a result only when the call is to return.
using step_result = std::optional<decode_result>;
constexpr step_result go_on = std::nullopt;

class start_code_loop {
public:
    start_code_loop(decoder_context& context, decoder_state& state, int limit)
        : context_(context), state_(state), reader_(context.bit_reader), headers_(context.headers),
          picture_(context.headers.picture), limit_(limit) {}

    step_result step() {
        if (state_.progress & progress_in_slice)
            return continue_slice();
        if (state_.progress & progress_slice_header)
            return locate_slice();
        return next_start_code();
    }

private:
    decoder_frame& frame() const { return *context_.current.frame; }

    // Dropping the slice bits sends the next step to the search for a start code, past the rest of
    // a bad slice. progress_in_picture stays, so later slices are still decoded.
    step_result leave_slice(bool damaged) {
        state_.progress &= progress_in_picture;
        if (damaged)
            frame().errors |= frame_bitstream_error;
        return go_on;
    }

    step_result continue_slice() {
        last_result_ = decoder_decode_slice(context_, state_);
        if (last_result_ == decode_ok)
            return leave_slice(state_.bitstream_error || !bits_zero_up_to_start_code(reader_));
        if (last_result_ == decode_end) {
            frame().flags |= frame_complete;
            if (!bits_zero_up_to_start_code(reader_))
                frame().errors |= frame_bitstream_error;
            return complete_picture();
        }
        // The slice is unfinished, and its progress bits stay for the next call. With a limit, a
        // short remainder ends the picture instead: for a limit of 8, 9 bytes left return here,
        // while 8 complete the picture without frame_complete.
        if (limit_ == 0 || reader_.bytes_left() > limit_)
            return last_result_;
        state_.stop_mask = 0;
        return complete_picture();
    }

    step_result locate_slice() {
        state_.bitstream_error = false;
        const int increment = decoder_mb_address_increment(context_, state_, bits_left(reader_));
        if (increment == increment_needs_data)
            return decode_needs_header;
        // With 45 macroblocks to a row, the third slice code, no extension and an increment of 1
        // give 2 * 45 + 1 - 1 = 90, the start of row 2.
        const int row = state_.slice_vertical_position_extension * slice_extension_rows +
                        static_cast<int>(state_.slice_start_code - first_slice_start_code);
        state_.mb_address = row * context_.geometry.mb_width + increment - 1;
        if (increment == increment_invalid || state_.mb_address >= state_.mb_count)
            return leave_slice(true);
        // Only progress_slice_header is set here, as step tests the other bit first, so this
        // trades one for the other.
        state_.progress ^= progress_slice_header | progress_in_slice;
        return go_on;
    }

    step_result next_start_code() {
        const uint32_t code = bits_next_start_code(reader_);
        if (code == 0)
            return decode_needs_header;
        state_.result_flags |= result_code_pending;
        // The result's value serves as a byte count here. With fewer bytes left, the code stays
        // unread and pending.
        if (reader_.bytes_left() < decode_needs_header)
            return decode_needs_header;

        const uint32_t kind = start_code_kind(code);
        // The code stays unread, so the mask must be cleared or the same code would stop the loop
        // again. After a first field complete_picture gives no result, and the next step reads
        // this code.
        if (state_.stop_mask & kind) {
            state_.stop_mask = 0;
            return (state_.progress & progress_in_picture) ? complete_picture() : last_result_;
        }
        state_.result_flags = (state_.result_flags | kind) & ~result_code_pending;
        bits_consume_word(reader_);
        return (state_.skip_mask & kind) ? go_on : read_behind(code, kind);
    }

    step_result read_behind(uint32_t code, uint32_t kind) {
        switch (kind) {
        case kind_sequence_header:
            read_sequence_header(reader_, headers_);
            break;
        case kind_extension:
            read_extension(reader_, headers_);
            break;
        case kind_gop:
            read_gop_fields(reader_, headers_);
            break;
        case kind_picture:
            read_picture_fields(reader_, headers_);
            start_picture();
            break;
        case kind_slice:
            return start_slice(code);
        case kind_sequence_end:
            return decode_end;
        }
        return go_on;
    }

    void start_picture() {
        state_.skip_mask &= ~kind_slice;
        state_.stop_mask = ~(kinds_within_picture | result_code_pending);
        state_.progress = progress_in_picture;
        context_.current.picture_structure = 0;
        // A second field keeps the first one's frame, errors and decision to decode, and is not
        // counted again.
        if (!headers_.second_field) {
            choose_frame();
            state_.decode_picture = is_decodable();
            count_p_pictures();
        } else if (frame().output[plane_y]) {
            fix_output(); // on the other field, whatever the extension will say
        }
        // A picture that is not decoded keeps 0 here, so P pictures that would be predicted from
        // it are passed over too.
        frame().flags = 0;
    }

    decoder_frame& slot_for_type() const {
        return picture_.picture_coding_type == b_picture ? context_.bframe : context_.anchor_new;
    }

    void choose_frame() {
        const int type = picture_.picture_coding_type;
        // Read before the swap, which brings the oldest anchor and its stale errors into
        // anchor_new. For a B picture the two terms below are its two references; for a P picture
        // both are the frame just moved to anchor_old.
        const uint32_t newest_errors = context_.anchor_new.errors;
        if (type != b_picture)
            std::swap(context_.anchor_new, context_.anchor_old);
        context_.current.frame = &slot_for_type();
        frame().errors = type == i_picture ? 0 : newest_errors | context_.anchor_old.errors;
        decoder_copy_picture_params(frame().params, context_);
    }

    // Relies on choose_frame having run: for a P picture, anchor_old is by then the anchor decoded
    // last.
    bool is_decodable() const {
        const bool has_forward = context_.anchor_old.flags != 0;
        if (picture_.picture_coding_type == i_picture)
            return state_.skip_level < skip_all_pictures;
        if (picture_.picture_coding_type == p_picture)
            return state_.skip_level < skip_p_pictures && has_forward;
        // A D picture needs no reference, and has just taken the newest one's place.
        if (picture_.picture_coding_type != b_picture)
            return state_.skip_level == skip_no_pictures;
        if (state_.skip_level != skip_no_pictures || context_.anchor_new.flags == 0)
            return false;
        if (headers_.p_pictures_since_i != 0)
            return has_forward;
        return headers_.gop.closed_gop || (has_forward && !headers_.gop.broken_link);
    }

    void count_p_pictures() {
        if (picture_.picture_coding_type == i_picture)
            headers_.p_pictures_since_i = 0;
        else if (picture_.picture_coding_type == p_picture)
            ++headers_.p_pictures_since_i;
    }

    step_result start_slice(uint32_t code) {
        if (!state_.decode_picture || !(state_.progress & progress_in_picture))
            return go_on;
        if (!headers_fit_frame())
            return leave_slice(true);
        if (context_.current.picture_structure == 0)
            fix_output();

        const slice_header slice = read_slice_header(reader_, headers_);
        state_.slice_start_code = code;
        state_.slice_vertical_position_extension = slice.slice_vertical_position_extension;
        state_.quantizer_scale = slice.quantizer_scale;
        state_.PMV = {};
        state_.dc_dct_pred = {};
        state_.progress |= progress_slice_header;
        return go_on;
    }

    // Headers can come anywhere in the data, also between two slices.
    bool headers_fit_frame() const {
        const sequence_header& sequence = headers_.sequence;
        const int fixed_structure = context_.current.picture_structure;
        // Refuses slices once a sequence header differs from the geometry that the frames were
        // allocated for. The slot test catches a second field of type B after an anchor's first
        // field, as no new frame is chosen for it.
        return sequence.mpeg2 == context_.mpeg2 && sequence.geometry() == context_.geometry &&
               picture_.has_coding_extension == context_.mpeg2 && picture_.picture_structure != 0 &&
               (fixed_structure == 0 || picture_.picture_structure == fixed_structure) &&
               &frame() == &slot_for_type() && frame().output[plane_y] != nullptr;
    }

    void fix_output() {
        const picture_geometry& geometry = context_.geometry;
        const mb_target whole{frame().output, geometry.coded_width, geometry.chroma_width};
        context_.current.picture_structure = picture_.picture_structure;
        context_.current.planes = lines_of_picture(whole, picture_);
        // A field has half the rows: 45 by 36 macroblocks make 1620 in a frame and 810 in a field.
        state_.mb_count = geometry.mb_width * (geometry.mb_height / (picture_.is_frame() ? 1 : 2));
        // Copied again, because extensions read since choose_frame may have changed the header.
        decoder_copy_picture_params(frame().params, context_);
    }

    step_result complete_picture() {
        state_.progress = 0;
        // Becomes true only at the end of a first field; a second field or a frame picture makes
        // it false.
        headers_.second_field = !picture_.is_frame() && !headers_.second_field;
        if (headers_.second_field) {
            headers_.picture.picture_structure = picture_.parity() ? top_field : bottom_field;
            frame().flags &= ~frame_complete;
            return go_on;
        }
        // A picture that was passed over is still reported as done, but without frame_decoded.
        if (std::exchange(state_.decode_picture, false))
            frame().flags |= frame_decoded;
        state_.result_flags |= result_picture_done | frame().flags;
        return decode_ok;
    }

    decoder_context& context_;
    decoder_state& state_;
    decoder_bit_reader& reader_;
    decoder_headers& headers_;
    const picture_header& picture_;
    const int limit_;
    decode_result last_result_ = decode_ok; // of the slice loop
};

} // namespace

uint32_t start_code_kind(uint32_t code) {
    switch (code) {
    case sequence_header_code:
        return kind_sequence_header;
    case extension_start_code:
        return kind_extension;
    case group_start_code:
        return kind_gop;
    case picture_start_code:
        return kind_picture;
    case user_data_start_code:
        return kind_user_data;
    case sequence_end_start_code:
        return kind_sequence_end;
    default:
        // Picture codes lie below the slice codes, so this test relies on their own case above.
        // Zero would count as a slice too, but next_start_code returns before asking.
        return code <= last_slice_start_code ? kind_slice : kind_other;
    }
}

decode_result decoder_decode(decoder_context& context, decoder_state& state,
                             std::span<const uint8_t>& data, int limit) {
    bits_continue(context.bit_reader, data);
    start_code_loop loop(context, state, limit);
    step_result result;
    while (!result)
        result = loop.step();

    if (state.result_flags & state.event_mask)
        state.result_flags |= result_event;
    // Added after the event test, so the errors of this call do not themselves raise result_event.
    state.result_flags |= context.current.frame->errors << result_errors_shift;
    data = data.last(context.bit_reader.bytes_left());
    return *result;
}

} // namespace zentra
