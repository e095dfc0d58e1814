#include "blockio/frame_writer.h"

#include "blockio/output_layouts.h"
#include "blockio/writer_paths.h"

#include <new>

namespace zentra::blockio {
namespace {

void frame_writer_finish(const frame_writer& writer) {
    const target_rows lines{writer.dst, writer.stride};
    const picture_lines picture = picture_lines_of(writer);
    for (uint32_t y = 0; y < picture.top; ++y)
        writer.fill_line(lines[y]);
    for (uint32_t y = picture.top + picture.count; y < writer.height; ++y)
        writer.fill_line(lines[y]);
}

blockio_result frame_writer_init_411(frame_writer& writer, uint8_t* dst, ptrdiff_t stride,
                                     uint32_t width, uint32_t height) {
    frame_writer_init(writer, dst, stride, width, height);
    return writer.allocate_work(work_size_411(height));
}

blockio_result frame_writer_release(frame_writer& writer) {
    writer.work_alloc.reset();
    return blockio_ok;
}

void frame_writer_destroy(frame_writer* writer) {
    delete writer;
}

put_mb_fn sd_writer_for(const frame_writer& writer, block_layout layout) {
    if (layout == block_layout::sd_422)
        return writer.half_size ? put_mb_422_half : put_mb_422;
    const bool is_420 = layout == block_layout::sd_420;
    if (squeezes(writer))
        return is_420 ? put_mb_420_half_letterbox : put_mb_411_half_letterbox;
    if (writer.half_size)
        return is_420 ? put_mb_420_half : put_mb_411_half;
    return is_420 ? put_mb_420 : put_mb_411_buffered;
}

void choose_sd_path(frame_writer& writer, block_layout layout) {
    writer.put_mb = sd_writer_for(writer, layout);
    const bool buffered = layout == block_layout::sd_411 && !writer.half_size;
    writer.init = buffered ? frame_writer_init_411 : frame_writer_init;
    writer.finish = buffered ? finish_411 : frame_writer_finish;
    writer.fill_line = writer.half_size ? writer.layout->fill_half_line : writer.layout->fill_line;
}

template <const output_layout& Layout>
frame_writer* new_writer(uint32_t /*reserved*/, int32_t type_code, int32_t half_size,
                         int32_t letterbox) {
    auto* writer = new (std::nothrow) frame_writer;
    if (!writer)
        return nullptr;
    writer->layout = &Layout;
    writer->type_code = type_code;
    writer->half_size = half_size != 0;
    writer->letterbox = letterbox;
    writer->release = frame_writer_release;
    writer->destroy = frame_writer_destroy;
    const block_layout layout = block_layout_of(type_code);
    if (hd_geometry_of(layout))
        choose_hd_path(*writer, layout);
    else
        choose_sd_path(*writer, layout);
    return writer;
}

} // namespace

blockio_result frame_writer_init(frame_writer& writer, uint8_t* dst, ptrdiff_t stride,
                                 uint32_t width, uint32_t height) {
    writer.dst = dst;
    writer.stride = stride;
    writer.width = width;
    writer.height = height;
    writer.dst_active = target_rows{dst, stride}[picture_lines_of(writer).top];
    return blockio_ok;
}

constexpr frame_writer_new_fn frame_writer_new_ayuv = new_writer<outputs::ayuv>;
constexpr frame_writer_new_fn frame_writer_new_ayuv_alt = new_writer<outputs::ayuv>;
constexpr frame_writer_new_fn frame_writer_new_uyvy = new_writer<outputs::uyvy>;
constexpr frame_writer_new_fn frame_writer_new_uyvy_alt = new_writer<outputs::uyvy>;
constexpr frame_writer_new_fn frame_writer_new_yuy2 = new_writer<outputs::yuy2>;
constexpr frame_writer_new_fn frame_writer_new_yuy2_alt = new_writer<outputs::yuy2>;
constexpr frame_writer_new_fn frame_writer_new_bgr24 = new_writer<outputs::bgr24>;
constexpr frame_writer_new_fn frame_writer_new_bgr24_studio = new_writer<outputs::bgr24_studio>;
constexpr frame_writer_new_fn frame_writer_new_bgr32 = new_writer<outputs::bgr32>;
constexpr frame_writer_new_fn frame_writer_new_bgr32_studio = new_writer<outputs::bgr32_studio>;
constexpr frame_writer_new_fn frame_writer_new_rgb555 = new_writer<outputs::rgb555>;
constexpr frame_writer_new_fn frame_writer_new_rgb565 = new_writer<outputs::rgb565>;

} // namespace zentra::blockio
