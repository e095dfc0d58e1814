// The picture writer without the engine: a test fills the macroblock records by hand, and so
// reaches field pictures, 4:4:4 and modes that no search would choose.
#pragma once

#include "coding/picture_writer.h"
#include "kernels/kernel_table.h"
#include "motion/prediction.h"
#include "ratecontrol/rate_control.h"
#include "runtime/worker_pool.h"
#include "support/clips.h"
#include "support/host_streams.h"

#include <random>
#include <string>
#include <vector>

namespace zentra::test {

// 25 pictures a second at the finest constant quantiser. The size is a multiple of 32.
sequence_params plain_sequence(const picture_format& format, bool is_mpeg2 = true,
                               bool field_pictures = false);

// Keeps the messages that reach its error printer. One lives at a time.
struct error_log : printers {
    error_log();

    static inline std::vector<std::string> lines;
};

// A writer on a host's stream, with what goes with it.
struct output_rig {
    explicit output_rig(const output_options& options = {});

    picture_output output() { return {writer, unit, rc, errors}; }
    // All that was written so far, up to the next byte boundary.
    const byte_string& bytes();

    output_stream stream;
    bit_writer writer;
    unit_marks unit;
    rc_state rc;
    error_log errors;
};

class coding_rig : public output_rig {
public:
    explicit coding_rig(const sequence_params& its_sequence, const output_options& options = {});

    // Sets `picture` up and fills the records with every mode that it allows, at random. Row r
    // opens with r + 1 macroblocks that are predicted alike and have no pattern.
    void plan(int type, int display_number, int structure = frame_picture);

    // Predicts and writes the picture, after a sequence and a GOP header if it is the first.
    [[nodiscard]] bool code(const test::picture& source);

    sequence_params sequence;
    picture_params picture;
    kernel_table kernels;
    std::vector<mb_record> records; // `cbp` is a pattern for a scripted quantiser to follow
    int band_count = 1;
    bool threaded = true;
    const user_data_record* user_data = nullptr;
    picture_writer state;
    clip reconstructions; // by display number

private:
    int random(int lowest, int highest) { return lowest + random_() % (highest - lowest + 1); }
    void choose_modes(mb_record& mb, bool at_edge);
    void choose_vectors(mb_record& mb);
    void predict_field(mb_position at, const mb_record& mb, uint8_t* area);
    void predict();
    plane_set planes_of(int display_number);

    std::mt19937 random_;
    unsigned next_pattern_ = 0;
    std::array<int, 2> anchors_{}; // display numbers: the forward and the backward reference
    host_ptr<quant_tables> quant_ = make_host<quant_tables>({});
    host_array<uint8_t> prediction_buffer_;
    block_predictor predictor_;
    worker_pool workers_;
};

} // namespace zentra::test
