#include "coding/picture_writer.h"

#include "mpeg/start_codes.h"
#include "ratecontrol/bit_counts.h"
#include "ratecontrol/rate_control.h"

#include <algorithm>

namespace zentra {
namespace {

// The start code and the fields up to vbv_delay take all but three bits of the first eight bytes.
constexpr size_t rewritten_bytes = 8;
constexpr size_t copy_piece = 1024;

// Bytes from the host, which read as zeros past their end.
struct coded_bytes {
    std::span<uint8_t> bytes;

    uint8_t operator[](size_t index) const { return index < bytes.size() ? bytes[index] : 0; }

    // The position of the first start code from `from` on that `accept` takes, or the end.
    template <typename Accept>
    size_t find_start_code(size_t from, Accept accept) const {
        for (size_t at = from; at + start_code_bytes <= bytes.size(); ++at)
            if (std::ranges::equal(bytes.subspan(at, start_code_prefix.size()),
                                   start_code_prefix) &&
                accept(picture_start_code | bytes[at + 3], (*this)[at + start_code_bytes]))
                return at;
        return bytes.size();
    }
};

// In the picture coding extension, picture_structure ends a byte and top_field_first begins the
// next.
constexpr int picture_structure_mask = 3;
constexpr int top_field_first_shift = 7;

// The position of the byte that ends with picture_structure.
size_t find_structure_byte(coded_bytes coded) {
    const size_t extension = coded.find_start_code(0, [](uint32_t code, uint8_t first_byte) {
        return code == extension_start_code && first_byte >> 4 == picture_coding_extension_id;
    });
    return extension + start_code_bytes + 2;
}

// A second field repeats the first one's temporal_reference, and is due one field period later.
void renumber_second_field(coded_bytes coded, const picture_output& output,
                           const sequence_params& sequence, const picture_params& picture) {
    const size_t at = coded.find_start_code(
        start_code_bytes, [](uint32_t code, uint8_t) { return code == picture_start_code; });
    if (at + rewritten_bytes > coded.bytes.size())
        return;
    const double gain = 0.5 / sequence.frame_rate - 8.0 * at / output.rc.rc_bit_rate; // seconds
    const int delay = sequence.fixed_vbv_delay || picture.vbv_delay == unspecified_vbv_delay
                          ? unspecified_vbv_delay
                          : std::clamp(to_int(picture.vbv_delay + gain * vbv_clock), 0,
                                       unspecified_vbv_delay - 1);
    constexpr int reference_shift = 22, type_shift = 19, delay_shift = 3;
    constexpr uint32_t type_and_last_bits = 7 << type_shift | 7;
    uint8_t* const fields = &coded.bytes[at + start_code_bytes];
    const uint32_t kept = __builtin_bswap32(load_unaligned<uint32_t>(fields)) & type_and_last_bits;
    const uint32_t renumbered =
        kept | picture.temporal_reference << reference_shift | delay << delay_shift;
    store_unaligned(fields, __builtin_bswap32(renumbered));
}

void adapt_fields(coded_bytes coded, const picture_output& output, const sequence_params& sequence,
                  const picture_params& picture) {
    const size_t structure = find_structure_byte(coded), flags = structure + 1;
    if (flags >= coded.bytes.size())
        return;
    if ((coded[structure] & picture_structure_mask) != frame_picture)
        renumber_second_field(coded, output, sequence, picture);
    else if (sequence.pulldown != 0 && sequence.pulldown != pulldown_22)
        coded.bytes[flags] = (coded[flags] & ~(1 << top_field_first_shift)) |
                             picture.top_field_first << top_field_first_shift;
}

void copy_bytes(bit_writer& writer, std::span<const uint8_t> bytes) {
    for (size_t at = 0; at < bytes.size() && !writer.error; at += copy_piece)
        bits_put_bytes(writer, std::min(copy_piece, bytes.size() - at), &bytes[at]);
}

// Copies the headers from `from` up to the user data or the first slice, and adds the scan
// information unless it comes next. Returns where the copy has got to.
size_t insert_scan_information(const picture_output& output, coded_bytes coded, size_t from) {
    const size_t at = coded.find_start_code(from, [](uint32_t code, uint8_t) {
        return code == user_data_start_code || code == first_slice_start_code;
    });
    copy_bytes(output.writer, coded.bytes.subspan(from, at - from));
    if (at == coded.bytes.size())
        return at;

    output.unit.user_data_start = stream_position(output.writer);
    const size_t data = at + start_code_bytes;
    const bool present = (picture_start_code | coded[data - 1]) == user_data_start_code &&
                         coded[data] == scan_information[0] &&
                         coded[data + 1] == scan_information[1];
    if (present)
        output.unit.header_flags |= ZENTRA_HEADER_SCAN_INFO;
    else
        put_scan_information(output.writer, output.unit);
    return at;
}

} // namespace

bool put_raw_hdr(const picture_output& output, const sequence_params& sequence,
                 const picture_params& picture, std::span<uint8_t> bytes) {
    bit_writer& writer = output.writer;
    const coded_bytes coded{bytes};

    output.rc.picture.picture_start_bits = writer.bit_count;
    put_picture_start(writer, output.unit, sequence, picture);
    bits_put(writer, coded[rewritten_bytes - 1], 3);

    const int coded_type = coded[5] >> 3 & 7;
    if (coded_type != picture.picture_coding_type)
        output.print.err_printf("put_raw_hdr: frame types do not match, actual %d, raw %d",
                                picture.picture_coding_type, coded_type);
    if (sequence.is_mpeg2)
        adapt_fields(coded, output, sequence, picture);

    size_t copied = std::min(rewritten_bytes, bytes.size());
    if (needs_scan_information(sequence, picture))
        copied = insert_scan_information(output, coded, copied);
    copy_bytes(writer, bytes.subspan(copied));

    if (writer.error)
        output.print.err_printf("V007:Unable to write raw picture data to the output file");
    return !writer.error;
}

} // namespace zentra
