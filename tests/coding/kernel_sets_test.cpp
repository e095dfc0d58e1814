/*
 * Encodes the same texture with the plain kernels and then with detected ones, without and with
 * AVX2, and demands identical streams for both MPEG types.
 */
#include "runtime/test_seams.h"
#include "support/small_stream.h"

#include <gtest/gtest.h>

namespace zentra::test {
namespace {

// At the levels 0 and 2 the SIMD sets search with sampled sums.
TEST(kernel_sets, write_the_same_stream_at_every_other_search_level) {
    constexpr int32_t types[] = {ZENTRA_TYPE_MPEG1, ZENTRA_TYPE_MPEG2};
    for (const int level : {1, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15})
        for (const int32_t type : types) {
            SCOPED_TRACE(testing::Message() << "level " << level << ", type " << type);
            mpeg_v_settings settings = at_constant_rate(preset(type, true, 96, 64), 300'000, 10);
            // The level sits above the lowest bit, which is set throughout: level 3 gives 7.
            settings.performance = level << 1 | 1;
            const clip source = interlaced_texture(format_of(settings), 7);

            const auto stream_of = [&](int32_t cpu_mode, bool avx2) {
                const scoped_machine machine({.processors = 1, .avx2 = avx2});
                const encoded result = encode(settings, source, {.cpu_mode = cpu_mode});
                EXPECT_TRUE(result.ok());
                return result.bytes;
            };
            const byte_string plain = stream_of(ZENTRA_CPU_PLAIN, false);
            // Compared inside EXPECT_TRUE, so that a failure prints the name of the kernel set and
            // not two whole streams.
            EXPECT_TRUE(stream_of(ZENTRA_CPU_DETECT, false) == plain) << "SSE2";
            EXPECT_TRUE(stream_of(ZENTRA_CPU_DETECT, true) == plain) << "AVX2";
        }
}

} // namespace
} // namespace zentra::test
