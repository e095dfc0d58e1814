// Runs the planner and rate control as the engine does, but without pixels: a test says what each
// picture measures and how many bits it takes.
#pragma once

#include "ratecontrol/planner.h"
#include "runtime/bit_writer.h"
#include "support/host.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace zentra::test {

// 720 x 576 at 25 Hz and a constant 4 Mbit/s, with a buffer of 112, N 15 and M 3.
sequence_params plain_sequence();
sequence_params plain_sequence(int gop_length, int anchor_distance, uint32_t video_flags = 0);

// The sums of a picture with these values for each macroblock.
me_pass_stats motion_of(const sequence_params& seq, const picture_measures& per_mb);

struct dry_picture {
    picture_params params;
    bool closed_gop = false;
    int target = 0;
    int64_t bytes = 0; // with stuffing
};

class dry_run {
public:
    explicit dry_run(const sequence_params& sequence = plain_sequence());

    // Goes on from the side files of an earlier run, if one is given.
    bool start(int pass = single_pass, const dry_run* earlier = nullptr);
    // False once an operation has failed.
    bool push(pushed_picture picture = {});
    bool push_many(int count);
    bool flush();

    // "IBBP", with a small i for the I picture of an open GOP.
    std::string display_order() const;

    host its_host;
    sequence_params seq;
    rc_state rc;
    host_ptr<v_content> planner;
    bit_writer output;

    // By default every picture is alike, is well predicted, and meets its target.
    std::function<picture_measures(const picture_params&)> measure;
    std::function<int(const picture_params&, int target)> spend;
    bool may_recode = false;

    std::vector<dry_picture> coded; // in coding order
    int left_over = 0;              // by the flush

private:
    bool schedule(bool flush);
    bool code(int frame_number, int picture_type, int pending_b_count);

    int pushed_ = 0;
};

} // namespace zentra::test
