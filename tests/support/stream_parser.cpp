/*
 * Walks from start code to start code and hands each one to a parser object, which gathers headers
 * and slices into a unit until the next unit opens. Units are stored in coding order and touch
 * each other, so their offsets can be used to cut the stream. The queries at the end work on the
 * stored units alone, using display numbers built from the GOP position and the temporal
 * reference.
 */
#include "support/stream_parser.h"

#include <algorithm>

namespace zentra::test {
namespace {

// Values from 0x01 to last_slice_code are slices. A code that is not listed changes nothing but
// has_end_code.
enum start_code : uint8_t {
    picture_code = 0x00,
    last_slice_code = 0xAF,
    user_data_code = 0xB2,
    sequence_code = 0xB3,
    extension_code = 0xB5,
    end_code = 0xB7,
    group_code = 0xB8
};

// Reads with the most significant bit first. It is passed by value, so each header reader advances
// its own copy.
class bit_cursor {
public:
    explicit bit_cursor(std::span<const uint8_t> bytes) : bytes_(bytes) {}

    int read(int count) {
        // Checked before any bit is taken. skip does not check, but a read after skipping too far
        // throws here.
        if (position_ + count > 8 * bytes_.size())
            throw std::out_of_range("a header is cut short");
        int value = 0;
        for (; count > 0; --count, ++position_)
            value = value << 1 | (bytes_[position_ / 8] >> (7 - position_ % 8) & 1);
        return value;
    }
    void skip(int count) { position_ += count; }

private:
    std::span<const uint8_t> bytes_;
    size_t position_ = 0;
};

// The stream's size if there is none.
size_t find_start_code(std::span<const uint8_t> bytes, size_t from) {
    // The code byte must be there too: a bare 00 00 01 at the very end does not count.
    for (size_t at = from; at + 4 <= bytes.size(); ++at)
        if (bytes[at + 2] == 1 && bytes[at + 1] == 0 && bytes[at] == 0)
            return at;
    return bytes.size();
}

parsed_sequence read_sequence_header(bit_cursor bits) {
    // Sixteen entries, so that any 4-bit code is a valid index. Code 0 and those above 8 give a
    // rate of 0.
    constexpr double frame_rates[16] = {0,  24000 / 1001.0, 24, 25, 30000 / 1001.0, 30,
                                        50, 60000 / 1001.0, 60};
    parsed_sequence sequence;
    sequence.format.width = bits.read(12);
    sequence.format.height = bits.read(12);
    sequence.aspect_ratio = bits.read(4);
    sequence.frame_rate_code = bits.read(4);
    sequence.frame_rate = frame_rates[sequence.frame_rate_code];
    // The field counts units of 400 bit/s: 10000 means 4,000,000. For MPEG-2 these are only the
    // low 18 bits.
    sequence.bit_rate = int64_t{400} * bits.read(18);
    bits.skip(1);
    sequence.vbv_buffer_size = int64_t{16384} * bits.read(10);
    sequence.constrained_parameters = bits.read(1);
    return sequence;
}

// Adds the high bits to what the sequence header gave, so it must run after that header and only
// once. A width of 904 with extension bits 1 becomes 4096 + 904 = 5000.
void read_sequence_extension(bit_cursor bits, parsed_sequence& sequence) {
    sequence.mpeg2 = true;
    sequence.profile_and_level = bits.read(8);
    sequence.progressive_sequence = bits.read(1);
    sequence.format.chroma_format = bits.read(2);
    sequence.format.width += bits.read(2) << 12;
    sequence.format.height += bits.read(2) << 12;
    // The product is formed first and then shifted, all in 64 bits, which puts the 12 new bits
    // above the header's 18.
    sequence.bit_rate += int64_t{400} * bits.read(12) << 18;
    bits.skip(1);
    sequence.vbv_buffer_size += int64_t{16384} * bits.read(8) << 10;
    sequence.low_delay = bits.read(1);
    // Both fields hold one less than their factor: 25 Hz with 1 and 0 becomes 25 * 2 / 1 = 50.
    sequence.frame_rate *= bits.read(2) + 1;
    sequence.frame_rate /= bits.read(5) + 1;
}

parsed_gop read_gop_header(bit_cursor bits) {
    parsed_gop gop;
    gop.drop_frame = bits.read(1);
    gop.hours = bits.read(5);
    gop.minutes = bits.read(6);
    bits.skip(1);
    gop.seconds = bits.read(6);
    gop.pictures = bits.read(6);
    gop.closed_gop = bits.read(1);
    gop.broken_link = bits.read(1);
    return gop;
}

void read_picture_header(bit_cursor bits, parsed_picture& picture) {
    picture.temporal_reference = bits.read(10);
    // Three bits index eight characters, so types other than 1, 2 and 3 come out as '?'.
    picture.type = "?IPB????"[bits.read(3)];
    picture.vbv_delay = bits.read(16);
}

void read_picture_coding_extension(bit_cursor bits, parsed_picture& picture) {
    bits.skip(16); // the f_codes
    picture.intra_dc_precision = bits.read(2);
    picture.picture_structure = bits.read(2);
    picture.top_field_first = bits.read(1);
    bits.skip(5); // frame_pred_frame_dct to alternate_scan
    picture.repeat_first_field = bits.read(1);
    bits.skip(1);
    picture.progressive_frame = bits.read(1);
}

class parser {
public:
    // `fields` holds the header's bits: its payload, or with it all that follows.
    void take(size_t offset, uint8_t code, std::span<const uint8_t> payload,
              std::span<const uint8_t> fields) {
        // Only these three codes can start a unit, and only once the current one has its picture.
        // A sequence header, GOP header and picture header in a row therefore share a unit, while
        // an end code stays with the picture before it.
        const bool opens_unit = code == sequence_code || code == group_code || code == picture_code;
        if (opens_unit && has_picture_)
            close_unit(offset);
        // Set anew at each start code, so that only the last one counts.
        stream_.has_end_code = code == end_code;

        const bit_cursor bits(fields);
        if (code == sequence_code)
            take_sequence_header(bits);
        else if (code == extension_code)
            take_extension(bits);
        else if (code == group_code)
            take_gop_header(bits);
        else if (code == user_data_code)
            unit_.user_data.emplace_back(payload.begin(), payload.end());
        else if (code == picture_code)
            take_picture_header(offset, bits);
        else if (code <= last_slice_code)
            ++unit_.slices;
    }

    parsed_stream finish(size_t size) {
        if (has_picture_)
            close_unit(size);
        return std::move(stream_);
    }

private:
    void take_sequence_header(bit_cursor bits) {
        unit_.has_sequence_header = true;
        // Later sequence headers are noted in their unit but not read. The count also keeps their
        // extensions from being merged into the first header a second time.
        if (++sequence_headers_ == 1)
            stream_.sequence = read_sequence_header(bits);
    }

    void take_extension(bit_cursor bits) {
        // The cursor passed on below already stands behind these four bits.
        const int identifier = bits.read(4);
        if (identifier == 1 && sequence_headers_ == 1)
            read_sequence_extension(bits, stream_.sequence);
        if (identifier == 8)
            read_picture_coding_extension(bits, unit_);
    }

    void take_gop_header(bit_cursor bits) {
        unit_.gop = read_gop_header(bits);
        // The unit before is closed by now, so this counts every unit ahead of the GOP. With 12 of
        // them, temporal reference 2 gives display number 14.
        gop_base_ = static_cast<int>(stream_.pictures.size());
    }

    void take_picture_header(size_t offset, bit_cursor bits) {
        read_picture_header(bits, unit_);
        unit_.start_code_offset = offset;
        unit_.display_number = gop_base_ + unit_.temporal_reference;
        has_picture_ = true;
    }

    // The next unit starts where this one ends, so stuffing stays with the picture before it. The
    // first unit starts at 0 and takes in whatever precedes the first start code.
    void close_unit(size_t end) {
        unit_.size = end - unit_.offset;
        stream_.pictures.push_back(std::move(unit_));
        unit_ = {};
        unit_.offset = end;
        has_picture_ = false;
    }

    parsed_stream stream_;
    parsed_picture unit_;
    bool has_picture_ = false;
    int sequence_headers_ = 0, gop_base_ = 0;
};

parsed_stream parse(std::span<const uint8_t> bytes, bool read_on) {
    parser reader;
    for (size_t at = find_start_code(bytes, 0); at < bytes.size();) {
        // The search resumes behind the code byte, so next is at least at + 4 and the payload's
        // length cannot go below zero.
        const size_t next = find_start_code(bytes, at + 4);
        const std::span<const uint8_t> payload = bytes.subspan(at + 4, next - at - 4);
        reader.take(at, bytes[at + 3], payload, read_on ? bytes.subspan(at + 4) : payload);
        at = next;
    }
    return reader.finish(bytes.size());
}

} // namespace

std::string parsed_stream::coding_order() const {
    std::string types;
    for (const parsed_picture& picture : pictures)
        types += picture.type;
    return types;
}

std::string parsed_stream::display_order() const {
    std::string types(pictures.size(), '?');
    // Numbers outside the string are dropped, and gaps keep their '?'. Numbers 0, 3, 1, 2 for
    // coded IPBB give "IBBP".
    for (const parsed_picture& picture : pictures)
        if (static_cast<size_t>(picture.display_number) < types.size())
            types[picture.display_number] = picture.type;
    return types;
}

std::string parsed_stream::type_in_gop(int display_number) const {
    bool closed_gop = false;
    int first_shown = 0; // the display number of the GOP's I picture
    for (const parsed_picture& picture : pictures) {
        if (picture.gop) {
            closed_gop = picture.gop->closed_gop;
            first_shown = picture.display_number;
        }
        if (picture.display_number != display_number)
            continue;
        if (picture.type != 'I' && display_number > first_shown)
            return {picture.type};
        return {picture.type, closed_gop ? 'c' : 'o'};
    }
    return {};
}

double parsed_stream::duration(const parsed_picture& picture) const {
    // A repeated field makes three fields, or 1.5 frames, in an interlaced sequence. A progressive
    // one repeats whole frames, two or three in all. At 25 Hz, 1.5 frames last 0.06 s.
    const double repeated = sequence.progressive_sequence ? (picture.top_field_first ? 3 : 2) : 1.5;
    return (picture.repeat_first_field ? repeated : 1) / sequence.frame_rate;
}

double parsed_stream::mean_bit_rate() const {
    double bits = 0, seconds = 0;
    for (const parsed_picture& picture : pictures) {
        // Sizes cover whole units, so headers and stuffing count too. Two pictures of 10,000 bytes
        // at 25 Hz give 160,000 bits in 0.08 s, or 2,000,000 bit/s.
        bits += 8.0 * picture.size;
        seconds += duration(picture);
    }
    return pictures.empty() ? 0 : bits / seconds;
}

parsed_stream parse_stream(std::span<const uint8_t> bytes) {
    return parse(bytes, false);
}

parsed_stream parse_stream_as_decoders(std::span<const uint8_t> bytes) {
    return parse(bytes, true);
}

} // namespace zentra::test
