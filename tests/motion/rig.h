// Pictures and an estimator, put together as the engine does it, for tests of motion estimation.
#pragma once

#include "motion/estimator.h"
#include "runtime/worker_pool.h"
#include "support/guarded_buffer.h"

#include <functional>
#include <memory>
#include <ostream>
#include <vector>

namespace zentra {

inline void PrintTo(point at, std::ostream* out) {
    *out << '(' << at.x << ", " << at.y << ')';
}

// The sample of a plane at a column and a line.
using painter = std::function<int(int x, int y)>;

// The same value whenever it is asked again.
int noise(int x, int y, int seed = 0);
// Smooth, so that a search can home in, and nowhere like itself.
int texture(int x, int y);

// Planes with a margin of one byte, beyond which a read faults at the guarded end.
class test_picture {
public:
    explicit test_picture(const picture_geometry& geometry,
                          guarded_end guarded = guarded_end::back);

    void paint(const painter& sample);
    const_plane_set planes() const;

private:
    picture_geometry geometry_;
    std::array<std::unique_ptr<guarded_buffer>, 3> planes_;
};

struct rig_options {
    int width = 96, height = 96;
    int level = 8;
    bool halfpel = true;
    bool interlaced = true;
    bool mpeg2 = true;
    int threshold = 5;
    int f_code = 3;
    int bands = 1;
    kernel_set kernels = select_kernel_set(true);
    guarded_end guarded = guarded_end::back;
};

// The sets that this processor runs.
std::vector<kernel_set> available_kernel_sets();

struct motion_rig {
    explicit motion_rig(const rig_options& options);

    // Reconstructions differ from their sources by up to `coding_error`.
    void paint(const painter& before, const painter& now, const painter& after,
               int coding_error = 0);
    void set_mode(prediction_mode_code mode);
    motion_job job();
    bool run();
    bool run(prediction_mode_code mode);

    mb_record& record(int column, int row) { return records[row * geometry.mb_width + column]; }
    mb_position position(int index) const;
    const uint8_t* prediction(int index) const;

    const rig_options options;
    const picture_geometry geometry;
    sequence_params sequence;
    picture_params picture;
    kernel_table kernels;
    motion_estimator estimator;
    test_picture current;
    std::array<test_picture, 2> source, recon; // by direction
    std::vector<mb_record> records;
    std::vector<p_motion_entry> p_motion_field;
    host_array<uint8_t> prediction_buffer;
    worker_pool workers;
    me_pass_stats stats;
};

} // namespace zentra
