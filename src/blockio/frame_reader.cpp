#include "blockio/frame_reader.h"

#include "blockio/reader_paths.h"
#include "blockio/source_layouts.h"

#include <new>

namespace zentra::blockio {
namespace {

void reader_nop(const frame_reader& /*reader*/) {}

void switch_to_half_size(frame_reader& reader) {
    const block_layout layout = block_layout_of(reader.type_code);
    if (layout == block_layout::sd_422)
        return;
    reader.get_mb = layout == block_layout::sd_420 ? get_mb_420_half : get_mb_411_half;
    reader.prepare_frame = reader_nop;
}

blockio_result frame_reader_init(frame_reader& reader, const uint8_t* src, ptrdiff_t stride,
                                 uint32_t width, uint32_t height) {
    reader.src = reader.src_copy = src;
    reader.stride = stride;
    reader.width = width;
    reader.height = height;
    if (width == sd_half_width)
        switch_to_half_size(reader);
    return blockio_ok;
}

blockio_result init_411(frame_reader& reader, const uint8_t* src, ptrdiff_t stride, uint32_t width,
                        uint32_t height) {
    frame_reader_init(reader, src, stride, width, height);
    return reader.allocate_work(work_size_411(height));
}

blockio_result init_hd(frame_reader& reader, const uint8_t* src, ptrdiff_t stride, uint32_t width,
                       uint32_t height) {
    frame_reader_init(reader, src, stride, width, height);
    if (width != reader.geometry->width)
        return reader.allocate_work(hd_planes::size(*reader.geometry, reader_row_gap));

    reader.get_mb = get_mb_hd_direct;
    reader.prepare_frame = reader_nop;
    reader.convert_rows = nullptr;
    reader.work = nullptr;
    return blockio_ok;
}

blockio_result frame_reader_release(frame_reader& reader) {
    reader.work_alloc.reset();
    return blockio_ok;
}

void frame_reader_destroy(frame_reader* reader) {
    delete reader;
}

void choose_path(frame_reader& reader) {
    const block_layout layout = block_layout_of(reader.type_code);
    reader.geometry = hd_geometry_of(layout);
    if (reader.geometry) {
        reader.init = init_hd;
        reader.get_mb = get_mb_hd_buffered;
        reader.prepare_frame = prepare_frame_hd;
        reader.convert_rows = convert_rows_hd;
    } else if (layout == block_layout::sd_411) {
        reader.init = init_411;
        reader.get_mb = get_mb_411_buffered;
        reader.prepare_frame = prepare_frame_411;
    } else {
        reader.init = frame_reader_init;
        reader.get_mb = layout == block_layout::sd_420 ? get_mb_420_direct : get_mb_422_direct;
        reader.prepare_frame = reader_nop;
    }
}

template <const source_layout& Layout>
frame_reader* new_reader(uint32_t /*reserved*/, int32_t type_code) {
    auto* reader = new (std::nothrow) frame_reader;
    if (!reader)
        return nullptr;
    reader->layout = &Layout;
    reader->type_code = type_code;
    reader->release = frame_reader_release;
    reader->destroy = frame_reader_destroy;
    choose_path(*reader);
    return reader;
}

} // namespace

constexpr frame_reader_new_fn frame_reader_new_ayuv = new_reader<sources::ayuv>;
constexpr frame_reader_new_fn frame_reader_new_ayuv_c = new_reader<sources::ayuv_c>;
constexpr frame_reader_new_fn frame_reader_new_ayuv_alpha = new_reader<sources::ayuv_alpha>;
constexpr frame_reader_new_fn frame_reader_new_uyvy = new_reader<sources::uyvy>;
constexpr frame_reader_new_fn frame_reader_new_uyvy_raw = new_reader<sources::uyvy_raw>;
constexpr frame_reader_new_fn frame_reader_new_yuy2 = new_reader<sources::yuy2>;
constexpr frame_reader_new_fn frame_reader_new_yuy2_raw = new_reader<sources::yuy2_raw>;
constexpr frame_reader_new_fn frame_reader_new_bgr24 = new_reader<sources::bgr24>;
constexpr frame_reader_new_fn frame_reader_new_bgr24_studio = new_reader<sources::bgr24_studio>;
constexpr frame_reader_new_fn frame_reader_new_bgr32 = new_reader<sources::bgr32>;
constexpr frame_reader_new_fn frame_reader_new_bgr32_alpha = new_reader<sources::bgr32_alpha>;
constexpr frame_reader_new_fn frame_reader_new_bgr32_studio = new_reader<sources::bgr32_studio>;
constexpr frame_reader_new_fn frame_reader_new_bgr32_studio_alpha =
    new_reader<sources::bgr32_studio_alpha>;

} // namespace zentra::blockio
