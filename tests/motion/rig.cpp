/*
 * Paints repeatable synthetic pictures and wires them to a motion estimator, so that a test can
 * know the right vectors beforehand. Painters supply the samples of planes in guarded buffers, and
 * the rig keeps a current picture plus a source and a reconstruction for each direction. The
 * constructor derives the parameters and installs the search strategy. After that paint() fills
 * the pictures and prepares the references, set_mode() settles the picture type, and run() hands
 * the estimator a job that points into the rig's own storage.
 */
#include "motion/rig.h"

#include "runtime/numeric.h"

#include <new>

namespace zentra {
namespace {

// Noise on a grid of `cell` samples, interpolated.
int smooth_noise(int x, int y, int cell_bits) {
    // Mask and shift agree below zero as well: with cells of 16, column -3 lies in cell -1 at
    // offset 13, so the pattern has no seam at the origin.
    const int cell = 1 << cell_bits, right = x & (cell - 1), down = y & (cell - 1);
    const auto row = [&](int line) {
        return noise(x >> cell_bits, line, cell) * (cell - right) +
               noise((x >> cell_bits) + 1, line, cell) * right;
    };
    // The weights in each direction add up to the cell size, so dividing by its square keeps the
    // result within 0 to 255. At offset 4 in a cell of 16, the left corner counts 12 and the right
    // one 4.
    return (row(y >> cell_bits) * (cell - down) + row((y >> cell_bits) + 1) * down) / (cell * cell);
}

} // namespace

int noise(int x, int y, int seed) {
    // The coordinates turn unsigned before they are multiplied, so negative ones wrap instead of
    // overflowing.
    uint32_t hash = x * 0x9E3779B1u + y * 0x85EBCA77u + seed * 0xC2B2AE3Du;
    hash = (hash ^ hash >> 15) * 0x2C1B3C6Du;
    // The last shift applies to the whole product and keeps its top eight bits, a value from 0 to
    // 255.
    return (hash ^ hash >> 12) * 0x297A2D39u >> 24;
}

int texture(int x, int y) {
    return (smooth_noise(x, y, 4) + smooth_noise(x, y, 3)) / 2;
}

test_picture::test_picture(const picture_geometry& geometry, guarded_end guarded)
    : geometry_(geometry) {
    // The two extra bytes are one before the samples and one after them; paint() and planes() both
    // have to skip the first.
    for (const int plane : {plane_y, plane_cb, plane_cr})
        planes_[plane] = std::make_unique<guarded_buffer>(
            geometry.plane_width(plane) * geometry.plane_height(plane) + 2, guarded);
}

void test_picture::paint(const painter& sample) {
    for (const int plane : {plane_y, plane_cb, plane_cr}) {
        // Rows follow each other without padding, so the stride is the plane's width. The shift by
        // three columns for each plane index makes the planes differ under one painter.
        uint8_t* out = planes_[plane]->data() + 1;
        for (int y = 0; y < geometry_.plane_height(plane); ++y)
            for (int x = 0; x < geometry_.plane_width(plane); ++x)
                *out++ = clamp_u8(sample(x + 3 * plane, y));
    }
}

const_plane_set test_picture::planes() const {
    return {planes_[plane_y]->data() + 1, planes_[plane_cb]->data() + 1,
            planes_[plane_cr]->data() + 1};
}

std::vector<kernel_set> available_kernel_sets() {
    std::vector sets = {kernel_set::plain, kernel_set::sse2};
    if (select_kernel_set(true) == kernel_set::avx2)
        sets.push_back(kernel_set::avx2);
    return sets;
}

motion_rig::motion_rig(const rig_options& wanted)
    : options(wanted), geometry(derive_geometry(wanted.width, wanted.height, chroma_420, true)),
      kernels(make_kernel_table(wanted.kernels, wanted.mpeg2)),
      current(geometry, wanted.guarded), source{test_picture(geometry, wanted.guarded),
                                                test_picture(geometry, wanted.guarded)},
      recon{test_picture(geometry, wanted.guarded), test_picture(geometry, wanted.guarded)},
      records(geometry.mb_count), p_motion_field(geometry.mb_count) {
    sequence.is_mpeg2 = wanted.mpeg2;
    sequence.level = ZENTRA_LEVEL_MAIN;
    sequence.geometry = geometry;
    sequence.top_field_first = picture.top_field_first = true;
    // Level and half-sample flag share one number: level 8 with half samples is 17.
    sequence.search_mode = 2 * wanted.level + wanted.halfpel;
    sequence.me_threshold = wanted.threshold;
    picture.frame_pred_frame_dct = !wanted.interlaced;
    picture.pending_b_count = 2;
    // An f_code of 3 gives a limit of 31, and 2 gives 15.
    const int limit = (4 << wanted.f_code) - 1;
    picture.vector_limit = picture.search_range = {{{limit, limit}, {limit, limit}}};
    if (!install_me_strategy(estimator, sequence, kernels, {}) ||
        !prediction_buffer.allocate({}, prediction_buffer_size(geometry)))
        throw std::bad_alloc();
}

void motion_rig::paint(const painter& before, const painter& now, const painter& after,
                       int coding_error) {
    current.paint(now);
    for (const direction_index direction : {forward, backward}) {
        const painter& sample = direction == forward ? before : after;
        source[direction].paint(sample);
        // The remainder is centred on zero: an error of 2 takes noise modulo 5, less 2, which is
        // -2 to 2. An error of 0 makes an exact copy.
        recon[direction].paint([&](int x, int y) {
            return sample(x, y) + noise(x, y, 99) % (2 * coding_error + 1) - coding_error;
        });
        // The estimator prepares its reference from the source's luma, not from the
        // reconstruction, so new references should be painted through this method.
        prepare_reference(estimator, geometry, source[direction].planes()[plane_y], workers,
                          options.bands);
    }
}

void motion_rig::set_mode(prediction_mode_code mode) {
    picture.prediction_mode = mode;
    // For the modes other than backward only, the value of the mode is itself the coding type.
    picture.picture_coding_type = mode == predict_backward_only ? int{b_picture} : int{mode};
    picture.f_code = {{{f_code_unused, f_code_unused}, {f_code_unused, f_code_unused}}};
}

motion_job motion_rig::job() {
    // The job holds pointers into the rig, so it must not outlive the rig or a resize of its
    // vectors.
    return {sequence,
            picture,
            current.planes(),
            {source[forward].planes(), recon[forward].planes()},
            {source[backward].planes(), recon[backward].planes()},
            records.data(),
            p_motion_field.data(),
            prediction_buffer.data(),
            options.bands};
}

bool motion_rig::run() {
    return estimate_picture_motion(estimator, job(), workers, {}, stats);
}

bool motion_rig::run(prediction_mode_code mode) {
    set_mode(mode);
    return run();
}

mb_position motion_rig::position(int index) const {
    // With six macroblocks to a row, index 21 is column 3 of row 3, hence (48, 48).
    return {index % geometry.mb_width * mb_size, index / geometry.mb_width * mb_size};
}

const uint8_t* motion_rig::prediction(int index) const {
    return &prediction_buffer[index * geometry.block_count * block_values];
}

} // namespace zentra
