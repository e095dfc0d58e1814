// Times each kernel in every set that this processor runs. The last column is the speed relative
// to the plain set in the same run.
#include "kernels/kernel_table.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace zentra {
namespace {

// The buffers have 64 rows of 720 samples, which leaves space around the macroblock at row 16,
// column 16 for the displaced references.
constexpr int width = 720, height = 64, mquant = 8;
constexpr mb_layout layout = {.block_count = 6, .field_dct = false};
// Three of the six bits are set, so that the kernels that take a pattern meet coded and uncoded
// blocks in one call.
constexpr unsigned half_coded = 0b110010;

// The ramp climbs from 0 to 179 along each row and the noise adds 0 to 23, so the largest sum,
// 202, fits a byte. One seed always gives the same samples, and each set thus works on equal
// input.
std::vector<uint8_t> noisy_ramp(unsigned seed) {
    std::minstd_rand random(seed);
    std::vector<uint8_t> samples(width * height);
    for (size_t index = 0; index < samples.size(); ++index)
        samples[index] = static_cast<uint8_t>(index % width / 4 + random() % 24);
    return samples;
}

// One 4:2:0 macroblock at each stage of coding, all of it in the cache.
struct workload {
    // The order matters: `quantise` needs the tables, and `levels` must be copied from
    // `coefficients` before it is quantised in place, so that the unquantised values remain for
    // the quantiser's own timing.
    explicit workload(kernel_set set) : kernels(make_kernel_table(set, true)) {
        build_quant_tables(tables, matrices);
        kernels.fdct_residual_mb(prediction, source, layout, coefficients.data());
        levels = coefficients;
        kernels.quantise(quant, levels.data(), false, mquant, nonzero);
    }

    // For the kernels that work in place; the copy is part of their time.
    block* fresh(const mb_blocks& input) {
        // Without the copy, a second iteration would take the first one's result as its input.
        std::copy_n(input.begin(), layout.block_count, scratch.begin());
        return scratch.data();
    }

    // Later members are initialised from earlier ones and point into them, so their order must
    // stay. A copied workload would still point into the original, hence `add` keeps one on the
    // heap and passes it by reference.
    kernel_table kernels;
    std::vector<uint8_t> picture = noisy_ramp(1), other = noisy_ramp(2), output = noisy_ramp(3);
    const uint8_t* current = &picture[16 * width + 16];
    // One row down and three columns right of the place that `current` has in its own picture.
    const uint8_t* reference = &other[17 * width + 19];
    mb_source source = {{current, current + 32, current + 64}, width, width};
    // Packed without gaps: 16 rows of 16 luma samples fill bytes 0 to 255, then each chroma block
    // takes 64, from 256 and from 320.
    mb_source prediction = {{&other[0], &other[256], &other[320]}, 16, 8};
    mb_target target = {{&output[0], &output[32], &output[64]}, width, width};
    sad_limit_desc desc = {current, width, 16};
    quantiser_matrices matrices = {false, false, default_intra_matrix, default_non_intra_matrix};
    quant_tables tables;
    quant_params quant = {&tables, layout.block_count};
    mb_blocks coefficients{}, levels{}, scratch{};
    level_masks nonzero{};
    mb_moments moments{};
    square_sads square{};
};

// The plain set runs first and leaves its time for the others.
template <typename Run>
void add(const std::string& name, Run run) {
    // Indexed by the value of `kernel_set`, so the names must follow its order, and a further set
    // needs a name here.
    constexpr const char* set_names[] = {"/plain", "/sse2", "/avx2"};
    // Shared because the benchmarks run long after `add` has returned: each lambda holds a
    // reference to the one value.
    const auto plain_time = std::make_shared<double>();
    for (int set = 0; set <= static_cast<int>(select_kernel_set(true)); ++set)
        benchmark::RegisterBenchmark((name + set_names[set]).c_str(), [=](benchmark::State& state) {
            // Built before the clock starts, and anew whenever the library calls this function,
            // which it may do several times with different iteration counts.
            const auto work = std::make_unique<workload>(static_cast<kernel_set>(set));
            const auto start = std::chrono::steady_clock::now();
            for (auto _ : state)
                run(*work);
            const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
            const double time = elapsed.count() / static_cast<double>(state.iterations());
            // The plain set's own speed is thus 1, and a set that takes 10 ns where plain took 40
            // ns shows 4. If a filter leaves the plain set out, the time is still 0 and so is the
            // speed.
            if (set == 0)
                *plain_time = time;
            state.counters["speed"] = *plain_time / time;
        });
}

void add_analysis() {
    add("block_mean_map", [](workload& w) {
        w.kernels.block_mean_map(w.output.data(), w.picture.data(), width, width, height);
    });
    add("block_variance_8x8", [](workload& w) { w.kernels.block_variance_8x8(w.current, width); });
    add("mb_variances", [](workload& w) { w.kernels.mb_variances(w.current, width, w.moments); });
    add("abs_deviation_16xn",
        [](workload& w) { w.kernels.abs_deviation_16xn(w.current, width, 16, 20); });
}

// Kernels that would overwrite their input get a copy from `fresh`, and the forward transforms
// write to `scratch`, so the prepared coefficients and levels stay the same for every iteration.
void add_coding() {
    add("fdct_intra_mb",
        [](workload& w) { w.kernels.fdct_intra_mb(w.source, layout, w.scratch.data()); });
    add("fdct_residual_mb", [](workload& w) {
        w.kernels.fdct_residual_mb(w.prediction, w.source, layout, w.scratch.data());
    });
    // `intra` is captured by value, as the loop is over by the time the benchmark runs.
    for (const bool intra : {true, false})
        add(intra ? "quantise_intra" : "quantise_non_intra", [=](workload& w) {
            w.kernels.quantise(w.quant, w.fresh(w.coefficients), intra, mquant, w.nonzero);
        });
    // Starts from the same levels as the non-intra case below, which the workload quantised as
    // non-intra.
    add("iquant_intra", [](workload& w) {
        w.kernels.iquant_intra(w.fresh(w.levels), layout.block_count, 0, default_intra_matrix,
                               mquant);
    });
    add("iquant_non_intra", [](workload& w) {
        w.kernels.iquant_non_intra(w.fresh(w.levels), layout.block_count, half_coded,
                                   default_non_intra_matrix, mquant);
    });
    // The assignment yields `scratch[0]`, so the transform works on a new copy of the block each
    // time.
    add("idct", [](workload& w) { w.kernels.idct(w.scratch[0] = w.levels[0]); });
    add("idct_put_mb",
        [](workload& w) { w.kernels.idct_put_mb(w.target, layout, w.levels.data()); });
    // The second pass, with no bit set, times a macroblock without any coded block.
    for (const unsigned pattern : {half_coded, 0u})
        add(pattern ? "idct_add_mb" : "idct_add_mb_uncoded", [=](workload& w) {
            w.kernels.idct_add_mb(w.prediction, w.target, layout, w.levels.data(), pattern);
        });
}

// These kernels all compare the same two places, `current` and `reference`, so their times can be
// set side by side.
void add_search() {
    add("sad_limit_8", [](workload& w) { w.kernels.sad_limit_8(w.reference, w.desc); });
    add("sad_limit_16", [](workload& w) { w.kernels.sad_limit_16(w.reference, w.desc); });
    add("sad_limit_16_sampled",
        [](workload& w) { w.kernels.sad_limit_16_sampled(w.reference, w.desc); });
    add("sad_halfpel", [](workload& w) { w.kernels.sad_halfpel({w.reference, 1, 1}, w.desc); });
    add("sad_halfpel_square",
        [](workload& w) { w.kernels.sad_halfpel_square(w.reference, w.desc, w.square); });
    add("sse_halfpel", [](workload& w) {
        w.kernels.sse_halfpel({w.reference, 1, 0}, w.current, width, 16);
    });
    // The list holds pointers to members, which must share one type: both kernels need the same
    // signature to stay in this loop. The second reference lies 40 samples further along the same
    // row.
    for (const auto slot : {&kernel_table::sad_bidir_halfpel, &kernel_table::sse_bidir_halfpel})
        add(slot == &kernel_table::sad_bidir_halfpel ? "sad_bidir_halfpel" : "sse_bidir_halfpel",
            [=](workload& w) {
                (w.kernels.*slot)({w.reference, 1, 1}, {w.reference + 40, 0, 1}, w.current, width,
                                  16);
            });
}

} // namespace
} // namespace zentra

// Everything must be registered before the run starts, and the order within each `add` is what
// puts the plain set first. `Initialize` takes the library's own options, such as a filter, from
// the command line.
int main(int argc, char** argv) {
    zentra::add_analysis();
    zentra::add_coding();
    zentra::add_search();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
}
