/*
 * Turns a YUV4MPEG2 byte stream into pictures laid out for the library, checking the text before
 * it trusts any size in it. The constructor takes the signature, the header fields and, under
 * "Im", also the first FRAME line, so that the format is complete before a caller asks for a
 * picture. Each later call of `next_picture` takes a FRAME line and then a fixed number of sample
 * bytes, which the format gives. `read_line` splits both kinds of line into fields. The count of
 * pictures rises with the FRAME line, so that a failure in the samples names the right picture.
 */
#include "y4m_reader.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <string_view>
#include <utility>

namespace {

constexpr size_t longest_field = 4096; // of a field that is read; others may be longer
constexpr int largest_size = 16382;

// A decimal number that fills `text` whole, or nothing.
template <typename Number>
std::optional<Number> read_number(std::string_view text) {
    // Has no value until from_chars succeeds, so `fault` must be tested before it is read. "720p"
    // stops at the 'p' and gives nothing, as do an empty text and "-5".
    Number number;
    const char* end = text.data() + text.size();
    const auto [stop, fault] = std::from_chars(text.data(), end, number);
    return fault == std::errc() && stop == end && number >= 0 ? std::optional(number)
                                                              : std::nullopt;
}

std::optional<int> read_size(std::string_view text) {
    const std::optional<int> size = read_number<int>(text);
    return size && *size > 0 && *size <= largest_size ? size : std::nullopt;
}

// "30000:1001" as a quotient; 0 for the unknown "0:0".
std::optional<double> read_ratio(std::string_view text) {
    const size_t colon = text.find(':');
    if (colon == std::string_view::npos)
        return std::nullopt;
    const auto numerator = read_number<int64_t>(text.substr(0, colon)),
               denominator = read_number<int64_t>(text.substr(colon + 1));
    // "25:0" is refused, while "0:0" and "0:25" both give 0. The constructor then refuses 0 as a
    // frame rate, but a pixel aspect may stay 0.
    if (!numerator || !denominator || (*denominator == 0 && *numerator != 0))
        return std::nullopt;
    return *denominator > 0 ? double(*numerator) / double(*denominator) : 0;
}

// "W720", cut short where it is long, with its unprintable bytes as '?'.
std::string field_name(const std::string& field) {
    constexpr size_t shown = 24;
    std::string name = field.substr(0, shown);
    // isprint is defined only for values of an unsigned char, hence the cast: a byte above 127 may
    // be negative as a char.
    std::ranges::replace_if(
        name, [](char c) { return !std::isprint(static_cast<unsigned char>(c)); }, '?');
    return field.size() > shown ? name + "..." : name;
}

const char* scan_name(y4m_format::scan_order scan) {
    // Indexed by the enumerator, so the names must keep the order of `scan_order`.
    constexpr const char* names[] = {"progressive", "top field first", "bottom field first"};
    return names[scan];
}

} // namespace

y4m_reader::y4m_reader(const std::string& path) : input_(path) {
    // Read as far as a line feed, an input without it, as /dev/zero, would be read for ever.
    constexpr std::string_view signature = "YUV4MPEG2 ";
    char start[signature.size()];
    // `start` has no terminating zero, so the comparison gives its length. The space belongs to
    // the signature, and the header's fields begin right after it.
    if (!input_.read(reinterpret_cast<uint8_t*>(start), sizeof start) ||
        std::string_view(start, sizeof start) != signature)
        input_.fail("not a YUV4MPEG2 stream");
    read_line([&](const std::string& field) { read_header_field(field); });
    // A field that never came leaves its 0 here. The negated comparison would refuse a NaN too.
    if (format_.width <= 0 || format_.height <= 0 || !(format_.frame_rate > 0))
        input_.fail("the header lacks a valid size or frame rate");
    if (format_.width % 2 != 0 || format_.height % 2 != 0)
        input_.fail("width and height must be even");
    // Taken before the first FRAME line, so that `rewind` returns to the marker and not to the
    // samples.
    first_picture_ = input_.position();
    if (input_.get() < 0)
        input_.fail("holds no picture");
    input_.unget();
    if (mixed_) { // the line is there, as its first byte is
        format_.scan = frame_scan(*read_frame_line());
        first_line_read_ = true;
    }
}

void y4m_reader::read_header_field(const std::string& field) {
    // `field[0]` exists, as `read_line` hands over no empty field. A letter outside this list is
    // ignored at any length.
    if (field.size() > longest_field &&
        std::string_view("WHFAIC").find(field[0]) != std::string_view::npos)
        input_.fail("the header field " + field_name(field) + " is longer than " +
                    std::to_string(longest_field) + " bytes");
    const std::string_view value = std::string_view(field).substr(1);
    const auto take = [&](auto read, auto& into, const char* what) {
        if (const auto number = read(value))
            into = *number;
        else
            input_.fail("the header field " + field_name(field) + " is not " + what);
    };
    switch (field[0]) {
    case 'W':
        take(read_size, format_.width, "a valid size");
        break;
    case 'H':
        take(read_size, format_.height, "a valid size");
        break;
    case 'F':
        take(read_ratio, format_.frame_rate, "a frame rate such as 25:1");
        break;
    case 'A':
        take(read_ratio, format_.pixel_aspect, "a pixel aspect such as 1:1");
        break;
    case 'I':
        mixed_ = field == "Im";
        // "I?", which does not say, is progressive, as readers of the format take it.
        if (field != "Ip" && field != "It" && field != "Ib" && field != "I?" && !mixed_)
            input_.fail("the header field " + field_name(field) + " is not Ip, It, Ib or Im");
        // "Im" gives progressive only for the moment: the constructor replaces it with the order
        // of the first FRAME.
        format_.scan = field == "It"   ? y4m_format::top_first
                       : field == "Ib" ? y4m_format::bottom_first
                                       : y4m_format::progressive;
        break;
    case 'C':
        format_.is_422 = field == "C422";
        if (!format_.is_422 && field != "C420" && field != "C420jpeg" && field != "C420mpeg2" &&
            field != "C420paldv")
            input_.fail("the chroma format " + field_name(field.substr(1)) +
                        " is not 8-bit 4:2:0 or 4:2:2");
        break;
    }
}

template <typename Take>
uint64_t y4m_reader::read_line(const Take& take) {
    // Counts separators and dropped bytes too, so that 0 means that nothing at all stood before
    // the newline or the end.
    uint64_t length = 0;
    std::string field;
    for (int next; (next = input_.get()) >= 0 && next != '\n'; ++length) {
        if (!std::isspace(next)) {
            if (field.size() <= longest_field)
                field += static_cast<char>(next);
        } else if (!field.empty()) {
            take(field);
            field.clear();
        }
    }
    // The newline ends the loop before the last field is handed over, so that is done here.
    if (!field.empty())
        take(field);
    return length;
}

void y4m_reader::fail_short() const {
    input_.fail("truncated in picture " + std::to_string(pictures_));
}

std::optional<std::string> y4m_reader::read_frame_line() {
    std::string marker, interlacing;
    const uint64_t length = read_line([&](const std::string& field) {
        if (marker.empty())
            marker = field;
        else if (field[0] == 'I')
            interlacing = field;
    });
    // Only an end with no byte before it is a proper end of the stream. An empty line that has its
    // newline goes on, and fails for want of a marker.
    if (length == 0 && input_.ended())
        return std::nullopt;
    ++pictures_;
    if (input_.ended())
        fail_short();
    if (marker != "FRAME")
        input_.fail("no FRAME marker before picture " + std::to_string(pictures_) +
                    (marker.empty() ? "" : ", but " + field_name(marker)));
    return interlacing;
}

// Of a FRAME's interlacing under "Im", as "Itii", the first letter gives the order in which the
// fields are shown, which is what is coded; the others say how time and chroma were sampled.
y4m_format::scan_order y4m_reader::frame_scan(const std::string& interlacing) const {
    const std::string picture = "picture " + std::to_string(pictures_);
    if (interlacing.empty())
        input_.fail("the FRAME of " + picture + " gives no interlacing, which Im asks of each");
    // A bare "I" has no second letter, and its 0 leads to the default case.
    switch (interlacing.size() > 1 ? interlacing[1] : 0) {
    case 't':
        return y4m_format::top_first;
    case 'b':
        return y4m_format::bottom_first;
    case '1':
        return y4m_format::progressive;
    default:
        input_.fail("the FRAME field " + field_name(interlacing) + " of " + picture +
                    " is not a field order such as Itii, Ibii or I1pp");
    }
}

std::optional<frame_info> y4m_reader::next_picture() {
    // Under "Im" the constructor has already taken the first FRAME line, so the first call goes
    // straight to the samples. The exchange clears the flag, so that this happens once.
    if (!std::exchange(first_line_read_, false)) {
        const std::optional<std::string> interlacing = read_frame_line();
        if (!interlacing)
            return std::nullopt;
        if (mixed_) {
            const y4m_format::scan_order scan = frame_scan(*interlacing);
            if (scan != format_.scan)
                input_.fail("picture " + std::to_string(pictures_) + " is " + scan_name(scan) +
                            " and picture 1 " + scan_name(format_.scan) +
                            ", but the field order must not change from picture to picture");
        }
    }

    const size_t luma_size = static_cast<size_t>(format_.width) * format_.height;
    // For 720x576, luma takes 414720 bytes: 4:2:0 adds half as much, 622080 in all, and 4:2:2 as
    // much again, 829440. Even sides make the half exact.
    planes_.resize(format_.is_422 ? 2 * luma_size : luma_size * 3 / 2);
    if (!input_.read(planes_.data(), planes_.size()))
        fail_short();
    if (format_.is_422)
        pack_422();

    frame_info picture{};
    // Points into a vector of this reader, which the next call overwrites.
    picture.buffer = format_.is_422 ? packed_.data() : planes_.data();
    // Packed 4:2:2 spends two bytes on each pixel of a row, one of luma and one of chroma.
    picture.stride = format_.is_422 ? 2 * format_.width : format_.width;
    picture.width = format_.width;
    picture.height = format_.height;
    picture.fourcc = format_.is_422 ? ZENTRA_FOURCC_YUYV_RAW : ZENTRA_FOURCC_I420;
    return picture;
}

// The library takes 4:2:2 only as packed samples.
void y4m_reader::pack_422() {
    // A pair is two pixels that share one Cb and one Cr. A 4x2 picture has 16 bytes and 4 pairs:
    // luma at 0 to 7, Cb at 8 to 11, Cr at 12 to 15. As the width is even, no pair spans two rows,
    // and one loop can run over the whole picture.
    const size_t pairs = planes_.size() / 4;
    const uint8_t *luma = planes_.data(), *cb = luma + 2 * pairs, *cr = cb + pairs;
    packed_.resize(planes_.size());
    uint8_t* packed = packed_.data();
    for (size_t pair = 0; pair < pairs; ++pair) {
        packed[4 * pair] = luma[2 * pair];
        packed[4 * pair + 1] = cb[pair];
        packed[4 * pair + 2] = luma[2 * pair + 1];
        packed[4 * pair + 3] = cr[pair];
    }
}

void y4m_reader::rewind() {
    // Needs `can_rewind()`, as the position is empty otherwise.
    input_.seek(*first_picture_);
    // The first FRAME line lies ahead again. Were the flag still set, `next_picture` would take
    // that line's bytes for samples.
    first_line_read_ = false;
    pictures_ = 0;
}
