#include "y4m_reader.h"

#include <cctype>
#include <cstdlib>

namespace {

constexpr size_t longest_field = 4096; // of which more is passed over
constexpr int largest_size = 16382;

// -1 for anything that is not a size.
int read_size(const char* text) {
    char* end;
    const long size = std::strtol(text, &end, 10);
    return *end == '\0' && size > 0 && size <= largest_size ? static_cast<int>(size) : -1;
}

double read_ratio(const char* text) {
    char* colon;
    const double numerator = std::strtod(text, &colon);
    const double denominator = *colon == ':' ? std::strtod(colon + 1, nullptr) : 0;
    return denominator > 0 ? numerator / denominator : 0;
}

} // namespace

y4m_reader::y4m_reader(const std::string& path) : input_(path, file::input) {
    bool named = false; // by the first field
    read_line([&](const std::string& field) {
        if (named)
            read_header_field(field);
        else if (!(named = field == "YUV4MPEG2"))
            input_.fail("not a YUV4MPEG2 stream");
    });
    if (!named)
        input_.fail("not a YUV4MPEG2 stream");
    if (format_.width <= 0 || format_.height <= 0 || !(format_.frame_rate > 0))
        input_.fail("the header lacks a valid size or frame rate");
    if (format_.width % 2 != 0 || format_.height % 2 != 0)
        input_.fail("width and height must be even");
    first_picture_ = std::ftell(input_.get());
    const int next = std::getc(input_.get());
    if (next == EOF)
        input_.fail(std::ferror(input_.get()) ? std::strerror(errno) : "holds no picture");
    std::ungetc(next, input_.get());
}

void y4m_reader::read_header_field(const std::string& field) {
    const char* value = field.c_str() + 1;
    switch (field[0]) {
    case 'W':
        format_.width = read_size(value);
        break;
    case 'H':
        format_.height = read_size(value);
        break;
    case 'F':
        format_.frame_rate = read_ratio(value);
        break;
    case 'A':
        format_.pixel_aspect = read_ratio(value);
        break;
    case 'I':
        if (field == "Im")
            input_.fail("the field order must not change from picture to picture");
        if (field == "It" || field == "Ib")
            format_.scan = field == "It" ? y4m_format::top_first : y4m_format::bottom_first;
        break;
    case 'C':
        format_.is_422 = field == "C422";
        if (!format_.is_422 && field != "C420" && field != "C420jpeg" && field != "C420mpeg2" &&
            field != "C420paldv")
            input_.fail("the chroma format " + field.substr(1) + " is not 8-bit 4:2:0 or 4:2:2");
        break;
    }
}

template <typename Take>
uint64_t y4m_reader::read_line(const Take& take) {
    uint64_t length = 0;
    std::string field;
    for (int next; (next = std::getc(input_.get())) != EOF && next != '\n'; ++length) {
        if (!std::isspace(next)) {
            if (field.size() < longest_field)
                field += static_cast<char>(next);
        } else if (!field.empty()) {
            take(field);
            field.clear();
        }
    }
    if (std::ferror(input_.get()))
        input_.fail(std::strerror(errno));
    if (!field.empty())
        take(field);
    return length;
}

void y4m_reader::fail_short() const {
    input_.fail(std::ferror(input_.get()) ? std::strerror(errno)
                                          : "truncated in picture " + std::to_string(pictures_));
}

std::optional<frame_info> y4m_reader::next_picture() {
    std::string marker;
    const uint64_t length = read_line([&](const std::string& field) {
        if (marker.empty())
            marker = field;
    });
    if (length == 0 && std::feof(input_.get()))
        return std::nullopt;
    ++pictures_;
    if (std::feof(input_.get()))
        fail_short();
    if (!marker.starts_with("FRAME"))
        input_.fail("no FRAME marker before picture " + std::to_string(pictures_));

    const size_t luma_size = static_cast<size_t>(format_.width) * format_.height;
    planes_.resize(format_.is_422 ? 2 * luma_size : luma_size * 3 / 2);
    if (std::fread(planes_.data(), planes_.size(), 1, input_.get()) != 1)
        fail_short();
    if (format_.is_422)
        pack_422();

    frame_info picture{};
    picture.buffer = format_.is_422 ? packed_.data() : planes_.data();
    picture.stride = format_.is_422 ? 2 * format_.width : format_.width;
    picture.width = format_.width;
    picture.height = format_.height;
    picture.fourcc = format_.is_422 ? ZENTRA_FOURCC_YUYV_RAW : ZENTRA_FOURCC_I420;
    return picture;
}

// The library takes 4:2:2 only as packed samples.
void y4m_reader::pack_422() {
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
    if (std::fseek(input_.get(), first_picture_, SEEK_SET) != 0)
        input_.fail(std::strerror(errno));
    pictures_ = 0;
}
