// What conversion must give, sample by sample. It shares no code and no constant with the library.
#pragma once

#include "support/guarded_buffer.h"
#include "support/mmx_state.h"

#include <array>
#include <string_view>

namespace zentra::model {

// Rows of random bytes in a guarded buffer that ends where they end. The bytes between the rows are
// random too. A negative stride puts row 0 last in memory.
class plane {
public:
    plane(int row_bytes, int rows, ptrdiff_t row_stride, guarded_end guarded = guarded_end::back);

    // Equal planes in separate memory.
    plane(const plane& other);

    uint8_t* row(int y) const { return first_ + y * stride; }
    uint8_t& at(int x, int y) const { return row(y)[x]; }

    // Compares all the bytes, so also those that a conversion must leave alone.
    bool operator==(const plane& other) const;

    const ptrdiff_t stride;

private:
    guarded_buffer buffer_;
    uint8_t* first_;
};

struct planes {
    plane luma, cb, cr;

    planes(int width, int height, int chroma_width, int chroma_height, ptrdiff_t luma_stride,
           guarded_end guarded = guarded_end::back);

    std::array<uint8_t*, 3> origins() const { return {luma.row(0), cb.row(0), cr.row(0)}; }
    bool operator==(const planes&) const = default;
};

// Sets the top-left corner of a plane to sample(x, y).
void fill(const plane& to, int width, int height, auto sample) {
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            to.at(x, y) = static_cast<uint8_t>(sample(x, y));
}

inline uint32_t fourcc(const char* code) {
    return code[0] | code[1] << 8 | code[2] << 16 | code[3] << 24;
}

// A conversion, in the words of a kernel's name: "yuyv_raw" and "420_half_field", for example.
struct conversion {
    std::string_view layout;
    std::string_view walk;
    uint32_t field_flags = 0;

    int pixel_bytes() const;
    int scale() const; // source samples to one output sample, in each direction
    int covered_rows(int height) const;
    int chroma_rows(int luma_rows) const;
};

void import_pixels(const conversion& how, const uint8_t* src, ptrdiff_t src_pitch,
                   const planes& dst, int width, int height);

// What a kernel writes: the rows of its whole groups.
void export_pixels(const conversion& how, const planes& src, uint8_t* dst, ptrdiff_t dst_stride,
                   int width, int height);

// What a picture gives in a packed layout: every row, but in the interpolated walk. Each row keeps
// the chroma row of its walk; a row of the bottom field that finds none among the
// (source_height + 1) / 2 of a 4:2:0 source takes the one two rows up, or row 0.
void export_picture(const conversion& how, const planes& src, int source_height, uint8_t* dst,
                    ptrdiff_t dst_stride, int width, int height);

} // namespace zentra::model
