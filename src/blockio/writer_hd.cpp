// The high-definition writers. A frame that has the coded width is written directly; any other gets
// the display width, by way of a work buffer of planes.
#include "blockio/output_layouts.h"
#include "blockio/pixel_pairs.h"
#include "blockio/writer_paths.h"

namespace zentra::blockio {
namespace {

// The rows are widened where they lie, so each has a margin on either side.
constexpr int row_gap = 2 * resample_margin;

// Starting one margin into the buffer leaves 16 bytes in front of the first row. The gap of 32
// then holds the margin behind one row and the margin in front of the next. The buffer size must
// be computed with the same gap.
template <const hd_geometry& Geometry>
hd_planes planes_of(const frame_writer& writer) {
    return {writer.work + resample_margin, Geometry, row_gap};
}

// What the sizes of the picture are divided by. Only 960x720 has a half size.
template <const hd_geometry& Geometry>
uint32_t scale_of(const frame_writer& writer) {
    // On the other geometries half_size has no effect here.
    return writer.half_size && Geometry.height == geometry_960x720.height ? 2 : 1;
}

template <const hd_geometry& Geometry, int Side = block_side>
void put_mb_buffered(const frame_writer& writer, uint32_t x, uint32_t y, const uint8_t* blocks) {
    // This fills only the planes; the picture gets its pixels when convert_rows_hd_out runs.
    for_each_hd_run<Side>(planes_of<Geometry>(writer), Geometry.shape(y), x, y,
                          mb_blocks<const uint8_t>{blocks}, copy_from_blocks);
}

template <const hd_geometry& Geometry>
void put_mb_direct(const frame_writer& writer, uint32_t x, uint32_t y, const uint8_t* blocks) {
    put_hd_tiles(writer, Geometry.shape(y), x, y, blocks);
}

// `first` and `count` are rows of the output, so a half-size 960x720 picture has 360 of them.
template <const hd_geometry& Geometry>
void convert_rows_hd_out(const frame_writer& writer, uint32_t first, uint32_t count) {
    const mmx_scope scope;
    const hd_planes planes = planes_of<Geometry>(writer);
    const uint32_t scale = scale_of<Geometry>(writer);
    // The resamplers produce whole periods only, so this width and its half must both be multiples
    // of the period. At half size, 480 luma and 240 chroma samples make 40 and 20 periods of 12.
    const uint32_t width = Geometry.width / scale;

    uint8_t luma[max_display_width], cb[max_display_width / 2], cr[max_display_width / 2];
    for (uint32_t y = first; y < first + count; ++y) {
        // Widening overwrites the margins of row y but not those of its neighbours, so separate
        // ranges of rows can be converted in any order.
        Geometry.widen(planes.luma[y], width, luma);
        Geometry.widen(planes.cb[y], width / 2, cb);
        Geometry.widen(planes.cr[y], width / 2, cr);
        writer.layout->pack_422(pixels_at(writer, 0, y).first, Geometry.display_width / scale,
                                {luma, cb, cr}, dither_odd);
    }
}

template <const hd_geometry& Geometry>
void finish_buffered(const frame_writer& writer) {
    // Has to follow the last macroblock, as it converts the whole picture in one call. The work
    // buffer stays allocated.
    convert_rows_hd_out<Geometry>(writer, 0, Geometry.height / scale_of<Geometry>(writer));
}

void finish_nop(const frame_writer& /*writer*/) {}

// The coded width comes first: it gets the full-size picture even from a half-size writer.
template <const hd_geometry& Geometry, put_mb_fn Direct>
blockio_result init_either_path(frame_writer& writer, uint8_t* dst, ptrdiff_t stride,
                                uint32_t width, uint32_t height) {
    frame_writer_init(writer, dst, stride, width, height);
    // A half-size 960x720 writer takes Direct at width 960, the half-size direct routine at 480,
    // and a buffer at 640. With a scale of 1 the second test repeats the first and never holds.
    // The buffered branch sets no routine itself and relies on those that choose_hd_path
    // installed; its buffer has the full-size geometry even for a half-size picture.
    if (width == Geometry.width)
        writer.put_mb = Direct;
    else if (width == Geometry.width / scale_of<Geometry>(writer))
        writer.put_mb = put_mb_720_half_direct;
    else
        return writer.allocate_work(hd_planes::size(Geometry, row_gap));

    // On the direct paths the tiles go straight into the picture, so `finish` has nothing left to
    // do but can still be called. A caller must test convert_rows for null before using it.
    writer.finish = finish_nop;
    writer.convert_rows = nullptr;
    writer.work = nullptr;
    return blockio_ok;
}

constexpr auto put_mb_720 = put_mb_buffered<geometry_960x720>;
constexpr auto put_mb_720_half = put_mb_buffered<geometry_960x720, corner_side>;
constexpr auto put_mb_720_direct = put_mb_direct<geometry_960x720>;
constexpr auto finish_720 = finish_buffered<geometry_960x720>;
constexpr auto frame_writer_init_720 = init_either_path<geometry_960x720, put_mb_720_direct>;

constexpr auto put_mb_1080_1280 = put_mb_buffered<geometry_1280x1080>;
constexpr auto put_mb_1080_1280_direct = put_mb_direct<geometry_1280x1080>;
constexpr auto finish_1080_1280 = finish_buffered<geometry_1280x1080>;
constexpr auto frame_writer_init_1080_1280 =
    init_either_path<geometry_1280x1080, put_mb_1080_1280_direct>;

constexpr auto put_mb_1080_1440 = put_mb_buffered<geometry_1440x1080>;
constexpr auto put_mb_1080_1440_direct = put_mb_direct<geometry_1440x1080>;
constexpr auto finish_1080_1440 = finish_buffered<geometry_1440x1080>;
constexpr auto frame_writer_init_1080_1440 =
    init_either_path<geometry_1440x1080, put_mb_1080_1440_direct>;

} // namespace

// Needs half_size to be set already, since that selects put_mb for 960x720. It has to run before
// `init`, which replaces three of these pointers on a direct path; running it afterwards would
// bring back the buffered routines without a buffer. Any layout but the first two tested is taken
// as 1440x1080.
void choose_hd_path(frame_writer& writer, block_layout layout) {
    const auto install = [&](auto init, put_mb_fn put_mb, auto finish, auto convert_rows) {
        writer.init = init;
        writer.put_mb = put_mb;
        writer.finish = finish;
        writer.convert_rows = convert_rows;
    };
    if (layout == block_layout::hd_960x720)
        install(frame_writer_init_720, writer.half_size ? put_mb_720_half : put_mb_720, finish_720,
                convert_rows_hd_out<geometry_960x720>);
    else if (layout == block_layout::hd_1280x1080)
        install(frame_writer_init_1080_1280, put_mb_1080_1280, finish_1080_1280,
                convert_rows_hd_out<geometry_1280x1080>);
    else
        install(frame_writer_init_1080_1440, put_mb_1080_1440, finish_1080_1440,
                convert_rows_hd_out<geometry_1440x1080>);
}

} // namespace zentra::blockio
