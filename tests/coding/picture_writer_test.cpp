/*
 * Codes small pictures through a coding_rig and checks the bytes, notices, statistics and error
 * messages that come out. The tests set up the sequence, build the rig, choose the number of
 * parts, plan a picture, change its records where needed and then code it. Changes to records come
 * after plan and before code. Tests of repeated coding first measure a picture under a generous
 * limit, then set the limit one bit below that size. One of them swaps in a quantiser with static
 * state, which has to be reset for each run.
 */
#include "coding/rig.h"
#include "mpeg/start_codes.h"
#include "runtime/test_seams.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>

namespace zentra::test {
namespace {

// 6 x 4 macroblocks, so four parts get one row each.
constexpr picture_format small{96, 64};

// Lists the macroblock rows at which slices start, in stream order. The start code is one more
// than the row, so 0, 0, 1, 3 gives row 2; the picture start code, 0, is passed over. Adding 3 to
// the index, instead of taking it from the size, keeps inputs shorter than four bytes from
// wrapping around.
std::vector<int> slice_rows(const byte_string& bytes) {
    std::vector<int> rows;
    for (size_t at = 0; at + 3 < bytes.size(); ++at)
        if (bytes[at] == 0 && bytes[at + 1] == 0 && bytes[at + 2] == 1 && bytes[at + 3] != 0 &&
            bytes[at + 3] <= 0xB0)
            rows.push_back(bytes[at + 3] - 1);
    return rows;
}

// An I, a P and a B picture of noise in four parts, which makes the largest macroblocks.
byte_string noisy_stream(const output_options& options = {},
                         const std::function<void(coding_rig&)>& adjust = nullptr) {
    coding_rig rig(plain_sequence(small), options);
    rig.band_count = 4;
    // Runs after the defaults are set and before the first plan, so adjust may replace the kernels
    // or the number of parts for the whole stream.
    if (adjust)
        adjust(rig);
    const clip source = noise(small, 3);
    // Coding order, while number picks the source in display order: the B picture comes last but
    // shows frame 1.
    for (const auto& [type, number] : {std::pair{i_picture, 0}, {p_picture, 2}, {b_picture, 1}}) {
        rig.plan(type, number);
        EXPECT_TRUE(rig.code(source[number]));
    }
    return rig.bytes();
}

TEST(picture_writer, gives_the_same_bytes_whatever_the_chunks_threads_and_kernels) {
    const byte_string usual = noisy_stream();
    for (const uint32_t chunk_size : {5, 300, 1300})
        EXPECT_EQ(noisy_stream({.chunk_size = chunk_size}), usual) << chunk_size;
    for (const kernel_set set : {kernel_set::plain, kernel_set::sse2})
        EXPECT_EQ(noisy_stream({}, [&](auto& rig) { rig.kernels = make_kernel_table(set, true); }),
                  usual);
    // At a constant quantiser MPEG-2 does not show where the parts meet.
    EXPECT_EQ(noisy_stream({}, [](auto& rig) { rig.threaded = false; }), usual);
    const scoped_machine machine({.thread_starts = 1});
    EXPECT_EQ(noisy_stream(), usual);
}

TEST(picture_writer, starts_mpeg1_slices_with_the_parts_that_have_rows_and_a_start_code) {
    // Each part gets rows / parts rows and the last one the rest: 10 rows in 4 parts start at 0,
    // 2, 4 and 6. With 4 rows for 8 parts that quotient is 0, and a single slice remains. The last
    // slice start code, 0xAF, stands for row 174, so the part that would start at 175 in the
    // picture of 200 rows is dropped, as are those at 186 and 217 in the one of 254.
    const struct {
        int height, parts;
        std::vector<int> rows;
    } cases[] = {{160, 1, {0}},
                 {160, 4, {0, 2, 4, 6}},
                 {64, 8, {0}},
                 {3200, 8, {0, 25, 50, 75, 100, 125, 150}},
                 {4064, 8, {0, 31, 62, 93, 124, 155}}};
    for (const auto& each : cases) {
        const picture_format format{32, each.height};
        coding_rig rig(plain_sequence(format, false));
        rig.band_count = each.parts;
        rig.plan(i_picture, 0);
        ASSERT_TRUE(rig.code(picture(format)));
        EXPECT_EQ(slice_rows(rig.bytes()), each.rows);
        // Each macroblock is counted once, however many parts shared the work.
        EXPECT_EQ(rig.rc.stats.quantiser_count, rig.sequence.geometry.mb_count);
    }
}

TEST(picture_writer, announces_the_headers_in_order_and_the_slices_of_the_first_part) {
    sequence_params sequence = plain_sequence(small);
    sequence.mpeg_type = ZENTRA_TYPE_SVCD;
    sequence.video_flags = ZENTRA_VIDEO_TIME_CODES;
    coding_rig rig(sequence);
    const uint8_t letter = 'x';
    // Holds only a pointer to letter, which therefore has to live until the picture is coded.
    const user_data_record record{0, nullptr, 1, &letter};
    rig.user_data = &record;
    rig.band_count = 2;
    rig.plan(i_picture, 0);
    ASSERT_TRUE(rig.code(picture(small)));

    const std::vector<notice>& notices = rig.stream.notices;
    std::vector<uint32_t> codes;
    for (const notice& each : notices)
        codes.push_back(each.code);
    // Sequence header and extension, group, picture and its extension, three user data blocks,
    // then two slices. With 2 parts for 4 rows the first part has rows 0 and 1; the rows of the
    // second are in the bytes but are not announced.
    ASSERT_EQ(codes, (std::vector<uint32_t>{0x1B3, 0x1B5, 0x1B8, 0x100, 0x1B5, 0x1B2, 0x1B2, 0x1B2,
                                            0x101, 0x102}));
    EXPECT_EQ(notices[5].record, byte_string{});
    EXPECT_EQ(notices[6].record, (byte_string{0x10, 0x0E}));
    EXPECT_EQ(notices[7].record, (byte_string{'x', 0}));
    EXPECT_EQ(rig.unit.picture_start, notices[3].offset);
    // Points at the second user data block, the one that begins with 0x10 0x0E, not at the empty
    // one before it.
    EXPECT_EQ(rig.unit.user_data_start, notices[6].offset);
    EXPECT_EQ(rig.unit.header_flags, 0x17);
    EXPECT_EQ(slice_rows(rig.bytes()), (std::vector{0, 1, 2, 3}));
}

TEST(picture_writer, fails_with_one_message_wherever_the_stream_refuses) {
    const struct {
        int skip_mode;
        output_options output;
        const char* message;
    } cases[] = {{not_skipped, {.refused_request = 0}, "V006"},
                 {not_skipped, {.chunk_size = 512, .refuse_beyond = 1000}, "V007"}, // first part
                 {not_skipped, {.chunk_size = 512, .refuse_beyond = 6000}, "V007"}, // appending
                 {repeat_forward, {.refused_request = 0}, "V008"},
                 {repeat_forward, {.chunk_size = 512, .refused_request = 3}, "V009"}};
    for (const auto& each : cases) {
        coding_rig rig(plain_sequence(small), each.output);
        rig.band_count = 4;
        rig.plan(p_picture, 0);
        rig.picture.skip_mode = each.skip_mode;
        // After plan, since the number of records is taken from it. Every macroblock becomes a
        // plain forward prediction.
        rig.records.assign(rig.records.size(),
                           {.mb_type = mb_forward, .motion_type = motion_frame});
        EXPECT_FALSE(rig.code(noise(small, 1)[0]));
        // Exactly one line: a failure is not reported again on its way up. ASSERT also protects
        // the index on the next line.
        ASSERT_EQ(error_log::lines.size(), 1u);
        EXPECT_EQ(error_log::lines[0].substr(0, 4), each.message);
    }
}

TEST(picture_writer, fails_if_the_writer_of_a_later_part_has_lost_data) {
    coding_rig rig(plain_sequence(small));
    rig.band_count = 2;
    slice_context& part = rig.state.slices[1];
    part.slice_stream = membuf_stream_new(nullptr, 1000);
    // The writer gets a bare pointer, while the slice context keeps the ownership. The stream must
    // be stored there first and stay there while the picture is coded.
    bits_attach_stream(part.own_writer, part.slice_stream.get());
    rig.plan(i_picture, 0);
    EXPECT_FALSE(rig.code(noise(small, 1)[0]));
    ASSERT_EQ(error_log::lines.size(), 1u);
    EXPECT_EQ(error_log::lines[0].substr(0, 4), "V007");
}

// The parts of a constant-size picture wait until it is known to fit, the first one too, whose
// slices the stream hears of all the same.
TEST(picture_writer, codes_the_last_part_of_an_oversize_picture_again_in_one_part_or_several) {
    for (const int parts : {1, 2}) {
        const auto sizes_under = [&](int64_t limit) {
            sequence_params sequence = plain_sequence(small);
            sequence.video_flags = ZENTRA_VIDEO_CONSTANT_SIZE;
            sequence.rate_control_mode = constant_rate;
            coding_rig rig(sequence, {.chunk_size = 300});
            rig.band_count = parts;
            rig.rc.picture.target_bits = 30'000;
            rig.rc.vbv.picture_size_limit = limit;
            rig.plan(i_picture, 0);
            EXPECT_TRUE(rig.code(noise(small, 1)[0]));
            // A second coding replaces the counts of the first and does not add to them.
            EXPECT_EQ(rig.rc.stats.quantiser_count, rig.sequence.geometry.mb_count);
            const byte_string& bytes = rig.bytes();
            std::vector<int> announced;
            for (const notice& each : rig.stream.notices)
                if (each.code >= first_slice_start_code && each.code <= last_slice_start_code) {
                    announced.push_back(static_cast<int>(each.code - first_slice_start_code));
                    // The offset of a notice must point at the first of the four start code bytes,
                    // also when the part was held back; at() throws if it lies outside the output.
                    EXPECT_EQ(byte_string(&bytes.at(each.offset), &bytes.at(each.offset + 3) + 1),
                              (byte_string{0, 0, 1, static_cast<uint8_t>(each.code)}));
                }
            const std::vector<int> rows = slice_rows(bytes);
            EXPECT_EQ(announced, std::vector(rows.begin(), rows.begin() + 4 / parts)) << parts;
            // The output ends with the parts as they were coded last, one after the other.
            byte_string coded;
            for (const slice_context& part : std::span(rig.state.slices).first(parts)) {
                const std::span<const uint8_t> held = bits_pending(part.own_writer);
                coded.insert(coded.end(), held.begin(), held.end());
            }
            // The size is checked first, because stepping back from the end by more than the
            // output holds would be undefined.
            EXPECT_TRUE(bytes.size() >= coded.size() &&
                        std::equal(coded.begin(), coded.end(), bytes.end() - std::ssize(coded)))
                << parts;
            return static_cast<int64_t>(rig.writer.bit_count); // the headers before it included
        };
        const int64_t bits = sizes_under(1'000'000);
        // A picture of exactly the limit still fits and keeps its size. One bit less forces the
        // second coding, which then has to respect the limit.
        EXPECT_EQ(sizes_under(bits), bits) << parts;
        EXPECT_LE(sizes_under(bits - 1), bits - 1) << parts;
    }
}

// Quantises as the kernels do, but at the finest quantiser_scale while the last part is coded for
// the second time, which then comes out larger than the first.
struct finer_second_coding {
    // Static, because the kernel table takes a plain function pointer, which cannot carry any
    // state of its own.
    static inline unsigned (*kernel)(const quant_params&, block*, bool, int,
                                     level_masks&) = nullptr;
    static inline int first_coding = 0, last_part = 0; // in macroblocks
    static inline std::atomic<int> calls = 0;          // the parts of the first run side by side

    static unsigned quantise(const quant_params& params, block* blocks, bool intra, int mquant,
                             level_masks& nonzero) {
        // Calls are told apart by number alone. With 48 macroblocks in 8 parts, calls 0 to 47 are
        // the first coding in whatever order the threads make them, 48 to 53 the second coding of
        // the last part, and later ones use the mquant they are given again.
        const int call = calls++;
        const bool is_second = call >= first_coding && call < first_coding + last_part;
        return kernel(params, blocks, intra, is_second ? 2 : mquant, nonzero);
    }
};

// Of a picture's two codings the smaller is kept, and with it its reconstruction.
TEST(picture_writer, gives_back_the_first_coding_of_a_picture_whose_second_is_larger) {
    constexpr picture_format rows_for_each_part{96, 128};
    for (const int parts : {1, 8}) {
        const auto code_under = [&](int64_t limit) {
            sequence_params sequence = plain_sequence(rows_for_each_part);
            sequence.video_flags = ZENTRA_VIDEO_CONSTANT_SIZE;
            sequence.rate_control_mode = constant_rate;
            auto rig = std::make_unique<coding_rig>(sequence);
            rig->band_count = parts;
            rig->rc.picture.target_bits = 30'000;
            rig->rc.vbv.picture_size_limit = limit;
            rig->plan(i_picture, 0);
            // Saved before the rig's pointer is replaced below; in the other order quantise would
            // call itself without end.
            finer_second_coding::kernel = rig->kernels.quantise;
            finer_second_coding::first_coding = rig->sequence.geometry.mb_count;
            finer_second_coding::last_part = finer_second_coding::first_coding / parts;
            finer_second_coding::calls = 0;
            rig->kernels.quantise = finer_second_coding::quantise;
            EXPECT_TRUE(rig->code(noise(rows_for_each_part, 1)[0]));
            return rig;
        };
        const auto alone = code_under(1'000'000);
        const auto again = code_under(static_cast<int64_t>(alone->writer.bit_count) - 1);
        // The last part is coded three times: first, finer, and once more to bring the first
        // result back. That makes 48 + 2 * 6 = 60 calls with 8 parts and 144 with one.
        EXPECT_EQ(finer_second_coding::calls,
                  finer_second_coding::first_coding + 2 * finer_second_coding::last_part);
        EXPECT_EQ(again->bytes(), alone->bytes()) << parts;
        EXPECT_EQ(again->reconstructions, alone->reconstructions) << parts;
    }
}

TEST(skipped_picture, b_keeps_only_the_ends_of_each_row_and_counts_its_own_bits) {
    coding_rig rig(plain_sequence(small));
    rig.plan(i_picture, 0);
    ASSERT_TRUE(rig.code(noise(small, 1)[0]));

    rig.plan(b_picture, 1);
    rig.picture.skip_mode = repeat_backward;
    rig.picture.frame_pred_frame_dct = true;
    rig.records.assign(rig.records.size(), {.mb_type = mb_backward, .motion_type = motion_frame});
    ASSERT_TRUE(rig.code(picture(small)));

    // A row: 38 bits of slice header, then 1 010 1 1 and 0010 010 1 1.
    EXPECT_EQ(rig.writer.bit_count - rig.rc.picture.picture_start_bits, 4u * 56);
    EXPECT_EQ(rig.rc.picture.quantiser_sum, 0);
    EXPECT_EQ(rig.state.skipped_pictures, 1);
    EXPECT_FALSE(rig.picture.reconstruct);
}

// The quantisers of an I picture of 4 x 2 macroblocks whose records ask for at least these.
std::vector<int> quantisers_for(const std::vector<int>& floors, bool q_scale_type) {
    const picture_format format{64, 32};
    coding_rig rig(plain_sequence(format));
    rig.picture.q_scale_type = q_scale_type;
    rig.plan(i_picture, 0);
    for (size_t index = 0; index < floors.size(); ++index) {
        rig.records[index].flags = mb_decided;
        rig.records[index].quant = floors[index];
    }
    EXPECT_TRUE(rig.code(picture(format)));
    std::vector<int> quantisers;
    for (const mb_record& mb : rig.records)
        quantisers.push_back(mb.quant);
    return quantisers;
}

TEST(slice_coder, rounds_a_source_quantiser_up_and_softens_a_rise_at_the_ends_of_a_row) {
    // Values go up to the next quantiser_scale, 19 to 20, and stop at 62. The last macroblock of
    // the first row rises from 8 to 20 and gets the middle, 14. The first of the next row gets 30,
    // between 40 and the 20 that its predecessor had before softening. The fall from 40 to 10
    // stays.
    EXPECT_EQ(quantisers_for({112, 19, 7, 20, 40, 40, 40, 10}, false),
              (std::vector{62, 20, 8, 14, 30, 40, 40, 10}));
    // On the non-linear scale 62 becomes 64, and its middle with 10, 37, becomes 36, which the
    // scale has. In the next row 124 is held to 112, and the middle with 64 is 88.
    EXPECT_EQ(quantisers_for({26, 58, 9, 62, 124, 3, 3, 3}, true),
              (std::vector{28, 64, 10, 36, 88, 3, 3, 3}));
}

TEST(slice_coder, refreshes_a_macroblock_whose_colour_the_prediction_misses) {
    for (const int search_level : {1, 2}) {
        sequence_params sequence = plain_sequence(small);
        sequence.search_mode = search_level << 1;
        coding_rig rig(sequence);
        picture source(small);
        rig.plan(i_picture, 0);
        ASSERT_TRUE(rig.code(source));

        // An error of 1 in a flat Cb block is just bearable, and one of 2 is not.
        for (int y = 0; y < 8; ++y)
            for (int x = 8; x < 24; ++x)
                source.row(plane_cb, y)[x] += x / 8;
        rig.plan(p_picture, 1);
        rig.records.assign(rig.records.size(), {});
        ASSERT_TRUE(rig.code(source));
        EXPECT_FALSE(rig.records[1].mb_type & mb_intra);
        EXPECT_EQ(rig.records[2].mb_type & mb_intra, search_level >= 2);
    }
}

} // namespace
} // namespace zentra::test
