/*
 * Opens a slice by writing its header, and returns the predictor state that the caller must use
 * from the slice's first macroblock on.
 */
#include "coding/slice_state.h"

#include "mpeg/start_codes.h"
#include "mpeg/tables.h"
#include "runtime/bit_writer.h"

namespace zentra {

slice_state start_slice(bit_writer& writer, const sequence_params& sequence,
                        const picture_params& picture, int row, int column, int quantiser) {
    if (sequence.is_mpeg2 && sequence.vertical_size > mb_size * slice_start_code_rows) {
        writer.put_start_code(writer, first_slice_start_code + row % slice_extension_rows, nullptr);
        bits_put(writer, row / slice_extension_rows, 3); // slice_vertical_position_extension
    } else {
        writer.put_start_code(writer, first_slice_start_code + row, nullptr);
    }
    bits_put(writer, quantiser_scale_code(quantiser, picture.q_scale_type),
             quantiser_scale_code_bits);
    bits_put_bit(writer, 0); // extra_bit_slice
    // The increment counts from just before column 0: a slice opened at column 0 begins with 1, at
    // column 5 with 6.
    return {.address_increment = column + 1};
}

} // namespace zentra
