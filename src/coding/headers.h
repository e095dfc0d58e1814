// The headers above the slice layer, user data and time codes. The encoding thread writes them. No
// writer here reports a failure: the bit writer remembers it.
#pragma once

#include "mpeg/picture.h"
#include "mpeg/sequence.h"

#include <array>
#include <cstdint>
#include <span>

namespace zentra {

struct bit_writer;

inline constexpr int unspecified_vbv_delay = 0xFFFF;

// A unit is a picture with the headers before it. Positions count the stream's bytes, modulo 2^32.
struct unit_marks {
    uint16_t header_flags = 0; // ZENTRA_HEADER_*
    uint32_t unit_start = 0;
    uint32_t picture_start = 0;   // the picture start code
    uint32_t user_data_start = 0; // the end of the picture's headers and time code

    static constexpr unit_marks starting_at(uint32_t position) {
        return {0, position, position, position};
    }
};

// The whole bytes written so far, as unit_marks counts them.
uint32_t stream_position(const bit_writer& writer);

struct sequence_user_data {
    std::span<const uint8_t> bytes; // emptied once written, unless they repeat
    bool repeats = false;           // after every sequence header
};

// With the extensions and the user data. rc_bit_rate is the rate that rate control works with.
void put_sequence_header(bit_writer& writer, unit_marks& unit, const sequence_params& sequence,
                         uint32_t rc_bit_rate, sequence_user_data& user_data);

// picture_number is that of the GOP's first picture in display order.
void put_gop_header(bit_writer& writer, unit_marks& unit, const sequence_params& sequence,
                    int picture_number, bool closed_gop);

// The bytes that the output must be able to take before a picture is begun.
inline constexpr uint32_t picture_header_room = 256;

// With the extensions, and up to the next byte boundary.
void put_picture_header(bit_writer& writer, unit_marks& unit, const sequence_params& sequence,
                        const picture_params& picture);

// The picture header as far as vbv_delay.
void put_picture_start(bit_writer& writer, unit_marks& unit, const sequence_params& sequence,
                       const picture_params& picture);

// Writes nothing if the bytes hold a start-code prefix.
void put_user_data(bit_writer& writer, std::span<const uint8_t> bytes);

void put_time_code_user_data(bit_writer& writer, const sequence_params& sequence,
                             int picture_number);

// The user data that a SuperVCD has in every I picture: a tag, the length and four blank offsets.
inline constexpr std::array<uint8_t, 14> scan_information = {
    0x10, 0x0E, 0x00, 0x80, 0x80, 0x00, 0x80, 0x80, 0x00, 0x80, 0x80, 0x00, 0x80, 0x80};

constexpr bool needs_scan_information(const sequence_params& sequence,
                                      const picture_params& picture) {
    return sequence.mpeg_type == ZENTRA_TYPE_SVCD && picture.picture_coding_type == i_picture;
}

void put_scan_information(bit_writer& writer, unit_marks& unit);

// Writes nothing if the settings ask for no end code.
void put_sequence_end(bit_writer& writer, const sequence_params& sequence);

} // namespace zentra
