// Holds every named kernel against the scalar model. What a kernel must do is read from its name.
#include "convert/3dnow/kernels.h"
#include "convert/mmx_kernels.h"
#include "convert/model.h"
#include "convert/sse/export_tables.h"
#include "convert/sse/kernels.h"
#include "runtime/test_seams.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <variant>

namespace zentra::convert {
namespace {

using half_field_fn = std::remove_const_t<decltype(export_bgr4_420_half_field)>;

// The model reads the words in `how`, and the type held in `entry` selects the overload of
// `check`.
struct named_kernel {
    std::string_view name;
    model::conversion how;
    std::variant<source_convert_fn, export_convert_fn, half_field_fn, export_mb_convert_fn> entry;
};

// clang-format off
#define KERNEL(kind, layout, walk, set) \
    {#kind "_" #layout "_" #walk #set, {#layout, #walk}, kind##_##layout##_##walk##set}
#define BASIC_WALKS(kind, layout, set) \
    KERNEL(kind, layout, 420_frame, set), KERNEL(kind, layout, 420_field, set), \
    KERNEL(kind, layout, 422, set)
#define IMPORTS(layout) \
    BASIC_WALKS(convert, layout, ), BASIC_WALKS(convert, layout, _3dnow), \
    BASIC_WALKS(convert, layout, _sse)
#define EXPORT_SET(layout, half_field, set) \
    BASIC_WALKS(export, layout, set), KERNEL(export, layout, 420_interp, set), \
    KERNEL(export, layout, 420_half, set), KERNEL(export, layout, half_field, set), \
    KERNEL(export, layout, 422_half, set)
// Gives 26 entries for a layout: 10 without a suffix, 8 for 3DNow! and 8 for SSE. The twin walks
// contain the word `interp`, so they must equal the plain interpolated walk.
#define EXPORTS(layout, mmx_half_field, twin_3dnow, twin_sse) \
    EXPORT_SET(layout, mmx_half_field, ), KERNEL(export, layout, mb_420_frame, ), \
    KERNEL(export, layout, mb_420_field, ), KERNEL(export, layout, mb_422, ), \
    EXPORT_SET(layout, 420_half_field, _3dnow), KERNEL(export, layout, twin_3dnow, _3dnow), \
    EXPORT_SET(layout, 420_half_field, _sse), KERNEL(export, layout, twin_sse, _sse)
#define RGB_EXPORTS(layout) EXPORTS(layout, 420_half_field, 420_interp_twin, 420_interp_twin)
// The model finds `half` and `field` in either order, so `420_field_half` means the same to it as
// `420_half_field`.
#define YUV_EXPORTS(layout, half_field) EXPORTS(layout, half_field, 420_interp_b, 420_interp_copy)

const named_kernel kernels[] = {
    IMPORTS(bgr4), IMPORTS(r32c), IMPORTS(bgr3), IMPORTS(r24c), IMPORTS(vuya),
    IMPORTS(yuy2), IMPORTS(yuyv_raw), IMPORTS(uyvy), IMPORTS(uyvy_raw),
    RGB_EXPORTS(bgr4), KERNEL(export, bgr4, 420_interp2, ),
    RGB_EXPORTS(r32c), KERNEL(export, r32c, 420_interp2, ),
    RGB_EXPORTS(bgr3), KERNEL(export, bgr3, 420_interp2, ),
    RGB_EXPORTS(r24c), RGB_EXPORTS(r565), RGB_EXPORTS(r555),
    YUV_EXPORTS(vuya, 420_half_field), YUV_EXPORTS(yuy2, 420_half_field),
    YUV_EXPORTS(yuyv_raw, 420_field_half), KERNEL(export, yuyv_raw, 420_interp_alt, ),
    YUV_EXPORTS(uyvy, 420_field_half), KERNEL(export, uyvy, 420_interp_alt, ),
};
// clang-format on

struct geometry {
    int width;
    int height;
    int padding = 0;          // bytes between rows
    int packed_direction = 1; // -1 stores the rows bottom-up
    int planar_direction = 1;
    guarded_end guarded = guarded_end::back;
    // The model looks at bits 0x10 and 0x20. The value 0xCF sets every low bit but those two,
    // which checks that the others are ignored.
    uint32_t field_flags = 0;

    ptrdiff_t packed_stride(int row_bytes) const {
        return packed_direction * (row_bytes + padding);
    }
    ptrdiff_t planar_stride(int row_bytes) const {
        return planar_direction * (row_bytes + padding);
    }
};

std::ostream& operator<<(std::ostream& out, const geometry& shape) {
    return out << shape.width << " x " << shape.height;
}

// The widest leave a last strip of one pixel, and of a few blocks and a tail.
constexpr geometry geometries[] = {
    {0, 8},
    {16, 0},
    {16, -5},
    {-20, 4},
    {1, 4, 1},
    {2, 1},
    {2, 4},
    {7, 3, 0, 1, 1, guarded_end::front},
    {16, 8, 0, 1, 1, guarded_end::front, 0x10},
    {30, 7, 11, 1, 1, guarded_end::back, 0x20},
    {33, 13, 8, -1, 1, guarded_end::back, 0x30},
    {64, 10, 0, -1, -1, guarded_end::front, 0xCF},
    {94, 12, 3, 1, -1, guarded_end::back, 0xFF},
    {1921, 4},
    {2150, 8, 5, -1, 1, guarded_end::back, 0x10},
};

// The planes and the packed rows end with the last byte that the kernel may touch.
struct pictures {
    model::planes planar;
    model::plane packed;

    // `rows` is what the walk covers, not the height passed to the kernel, so touching a row past
    // the last whole group leaves the buffers. A half walk reads twice the size: 7 x 2 packed
    // pixels need 14 x 4 luma and 6 x 2 chroma samples.
    pictures(const model::conversion& how, const geometry& shape, int width, int rows)
        : planar(how.scale() * width, how.scale() * rows, how.scale() * (width / 2),
                 how.chroma_rows(how.scale() * rows), shape.planar_stride(how.scale() * width),
                 shape.guarded),
          packed(width * how.pixel_bytes(), rows, shape.packed_stride(width * how.pixel_bytes()),
                 shape.guarded) {}
};

// Has both field bits that the model reads. A field kernel that took this argument for its flags
// would swap the two fields of a picture whose flags are 0.
constexpr int ignored = 0x30;

void check(source_convert_fn kernel, const model::conversion& how, const geometry& shape) {
    // An import handles whole pixel pairs, so the width is rounded down to even and the packed
    // rows end there; a negative width becomes 0.
    const auto [planar, packed] =
        pictures(how, shape, std::max(shape.width, 0) & ~1, how.covered_rows(shape.height));
    const model::planes expected = planar;
    model::import_pixels(how, packed.row(0), packed.stride, expected, shape.width, shape.height);

    kernel(packed.row(0), packed.stride, planar.luma.stride, planar.origins().data(), shape.width,
           shape.height, ignored);
    // Comes straight after the kernel, because MMX state left behind breaks later x87 code. A
    // failure ends this function, not the loop over the geometries.
    ASSERT_TRUE(floating_point_works());
    EXPECT_TRUE(planar == expected) << shape;
}

// `field_flags` is empty or holds the one extra argument of the half-field kernels. Unlike an
// import, an export keeps an odd width and writes the last pixel too.
void check_export(const model::conversion& how, const geometry& shape, auto kernel,
                  auto... field_flags) {
    const auto [planar, packed] =
        pictures(how, shape, std::max(shape.width, 0), how.covered_rows(shape.height));
    const model::plane expected = packed;
    model::export_pixels(how, planar, expected.row(0), expected.stride, shape.width, shape.height);

    kernel(packed.row(0), packed.stride, planar.luma.stride, planar.origins().data(), shape.width,
           shape.height, ignored, field_flags...);
    ASSERT_TRUE(floating_point_works());
    EXPECT_TRUE(packed == expected) << shape;
}

void check(export_convert_fn kernel, const model::conversion& how, const geometry& shape) {
    check_export(how, shape, kernel);
}

void check(half_field_fn kernel, const model::conversion& how, const geometry& shape) {
    // The model needs the same flags as the kernel, since they decide which field a row is taken
    // from.
    check_export({how.layout, how.walk, shape.field_flags}, shape, kernel, shape.field_flags);
}

// Takes its position, often an odd one, from the geometry.
void check(export_mb_convert_fn kernel, const model::conversion& how, const geometry& shape) {
    const int x = std::abs(shape.width) % 50;
    const int y = std::abs(shape.height);
    const int chroma_bytes = 8 * how.chroma_rows(16);
    const model::planes samples(16, 16, 8, how.chroma_rows(16), 16);
    const guarded_buffer block(256 + 2 * chroma_bytes, shape.guarded);
    uint8_t* const cb = std::copy_n(samples.luma.row(0), 256, block.data());
    // `copy_n` returns the end of what it wrote, so cr follows cb directly: 256 luma bytes, then
    // 64 + 64 for 4:2:0 or 128 + 128 for 4:2:2.
    std::copy_n(samples.cr.row(0), chroma_bytes, std::copy_n(samples.cb.row(0), chroma_bytes, cb));

    const int row_bytes = (x + 16) * how.pixel_bytes();
    // The block lies in the bottom right corner, so a write to its left or above it shows up in
    // the comparison.
    const model::plane packed(row_bytes, y + 16, shape.packed_stride(row_bytes));
    const model::plane expected = packed;
    model::export_pixels(how, samples, &expected.at(x * how.pixel_bytes(), y), expected.stride, 16,
                         16);

    uint8_t* const origin = packed.row(0);
    kernel(&origin, &packed.stride, x, y, block.data());
    // This kind of kernel is not held to clearing the MMX state, so the test does it before other
    // code uses floating point.
    _mm_empty();
    EXPECT_TRUE(packed == expected) << "at " << x << ", " << y;
}

TEST(conversion_kernels, equal_the_model_and_touch_nothing_else) {
    std::set<std::string_view> names;
    for (const named_kernel& kernel : kernels) {
        SCOPED_TRACE(kernel.name);
        names.insert(kernel.name);
        for (const geometry& shape : geometries)
            std::visit([&](auto entry) { check(entry, kernel.how, shape); }, kernel.entry);
    }
    // Without a suffix, 9 * 3 imports, 10 * 10 exports and 5 extra walks make 132. With one, 9 * 6
    // imports and 10 * 16 exports make 214. The set drops duplicates, so a repeated entry lowers
    // the count.
    EXPECT_EQ(names.size(), 132u + 214u);
}

TEST(conversion_kernels, import_equals_the_model_without_avx2) {
    const scoped_machine machine({.avx2 = false});
    for (const named_kernel& kernel : kernels) {
        SCOPED_TRACE(kernel.name);
        if (const auto* entry = std::get_if<source_convert_fn>(&kernel.entry))
            for (const geometry& shape : geometries)
                check(*entry, kernel.how, shape);
    }
}

TEST(conversion_kernels, tables_list_formats_then_geometries) {
    // The name must be in `kernels`, as the search result is dereferenced, and must hold an
    // `export_convert_fn`, or `std::get` throws.
    const auto named = [](const std::string& name) {
        return std::get<export_convert_fn>(
            std::ranges::find(kernels, name, &named_kernel::name)->entry);
    };
    // Advances once both tables have been compared, so the two must share one order: `yuy2` with
    // `_420_field` is entry 5 * 3 + 1 = 16.
    size_t index = 0;
    for (const std::string layout :
         {"bgr4", "r32c", "bgr3", "r24c", "vuya", "yuy2", "yuyv_raw", "uyvy"})
        for (const char* walk : {"_420_frame", "_420_field", "_422"}) {
            const std::string name = "export_" + layout + walk;
            EXPECT_EQ(export_kernels_mmx[index], named(name)) << name;
            EXPECT_EQ(export_kernels_sse[index++], named(name + "_sse")) << name;
        }
}

TEST(conversion_kernels, the_floating_point_check_notices_mmx_state) {
    // An MMX instruction marks the x87 registers as occupied until they are emptied. The result is
    // taken before `_mm_empty` and asserted after it, so the test framework runs with usable
    // floating point.
    asm volatile("pxor %%mm0, %%mm0" : : : "mm0", "memory");
    const bool works = floating_point_works();
    _mm_empty();
    EXPECT_FALSE(works);
}

#ifdef ZENTRA_EMULATED
// So the 3DNow! kernels above have left through `femms`.
TEST(conversion_kernels, the_emulated_processor_has_3dnow) {
    EXPECT_TRUE(processor_has_3dnow());
}
#endif

} // namespace
} // namespace zentra::convert
