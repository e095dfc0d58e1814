// Reads 8-bit 4:2:0 or 4:2:2 YUV4MPEG2, and offers its pictures in a layout that the library takes.
#pragma once

#include "file.h"

#include <cstdint>
#include <optional>
#include <vector>
#include <zentra_video.h>

struct y4m_format {
    enum scan_order { progressive, top_first, bottom_first };

    int width = 0, height = 0;
    double frame_rate = 0;
    double pixel_aspect = 0; // width over height of a sample; 0 unknown
    scan_order scan = progressive;
    bool is_422 = false;
};

// Throws on bad or truncated input, and at once on an input without pictures.
class y4m_reader {
public:
    explicit y4m_reader(const std::string& path);

    const y4m_format& format() const { return format_; }

    // Nothing at the end of the input. The pixels last until the next call.
    std::optional<frame_info> next_picture();

    bool can_rewind() const { return first_picture_.has_value(); }
    void rewind();

    const input_file& input() const { return input_; }

private:
    // Reads a line to its end, whatever its length, and hands `take` each of its fields, of which
    // it keeps the first 4 KiB and one byte more, which tells a longer field. Returns the line's
    // length, without its newline.
    template <typename Take>
    uint64_t read_line(const Take& take);
    void read_header_field(const std::string& field);
    // Reads the line before the next picture's samples, and counts the picture. Returns its field
    // "I...", empty where it has none, or nothing at the end of the input.
    std::optional<std::string> read_frame_line();
    y4m_format::scan_order frame_scan(const std::string& interlacing) const;
    void pack_422();
    [[noreturn]] void fail_short() const;

    input_file input_;
    y4m_format format_;
    std::optional<int64_t> first_picture_; // where the input can seek
    // "Im": each FRAME gives its picture's interlacing, and all must give the first one's order.
    bool mixed_ = false;
    bool first_line_read_ = false; // the first FRAME's, ahead, for the order of "Im"
    int pictures_ = 0;
    std::vector<uint8_t> planes_, packed_;
};
