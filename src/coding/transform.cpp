/*
 * Works out where a macroblock lies in the source, prediction and reconstruction buffers, and
 * transforms macroblocks for a picture coded by one thread. The locator's constructor fixes
 * origins and strides, so that locating a macroblock only adds offsets to them. The
 * single-threaded path searches for motion first if no earlier pass did, then transforms according
 * to the macroblock's record.
 */
#include "coding/transform.h"

#include "motion/band.h"

namespace zentra {

mb_locator::mb_locator(const picture_job& job) {
    const picture_geometry& geometry = job.sequence.geometry;
    mb_width_ = geometry.mb_width;
    chroma_columns_ = geometry.chroma_width / geometry.mb_width;
    chroma_rows_ = geometry.chroma_height / geometry.mb_height;
    area_size_ = geometry.block_count * block_values;

    // A macroblock's prediction is contiguous: luma, then Cb, then Cr. With 8x8 chroma blocks, Cb
    // starts at byte 256 and Cr at 320.
    const uint8_t* const cb = job.prediction_buffer + mb_size * mb_size;
    origin_ = {.current = {job.current_planes, geometry.width2, geometry.chroma_width2},
               .prediction = {{job.prediction_buffer, cb, cb + chroma_columns_ * chroma_rows_},
                              mb_size,
                              chroma_columns_},
               .recon = {job.recon_target_planes, geometry.width2, geometry.chroma_width2}};
    // The bottom field starts one frame row down.
    if (job.picture.picture_structure == bottom_field) {
        origin_.current = moved(origin_.current, geometry.coded_width, geometry.chroma_width);
        origin_.recon = moved(origin_.recon, geometry.coded_width, geometry.chroma_width);
    }
}

void transform_macroblock_st(const picture_job& job, const deferred_search& search, mb_position at,
                             mb_blocks& blocks) {
    if (job.sequence.scene_detect == 0)
        estimate_macroblock(search.pass, search.job, search.predictor, at, at.y != 0,
                            decided_records::search, search.found);
    const picture_geometry& geometry = job.sequence.geometry;
    const int column = at.x / mb_size, row = at.y / mb_size;
    const mb_record& mb = job.records[row * geometry.mb_width + column];
    transform_macroblock(job.kernels, mb_locator(job)(column, row), mb,
                         {geometry.block_count, mb.dct_type != 0}, blocks);
}

} // namespace zentra
