/*
 * Puts pictures into the encoder and checks what intake makes of them: the samples and flags of
 * returned records, the release counts of user data, and the stream that comes out. The
 * convert-only tests share `convert`, which hands in a single output record that is compared with
 * the source. The remaining tests drive an encoder by init, put and done, or encode a clip through
 * the support helpers and look at the bytes or at the sources that were seen. Pictures are mostly
 * noise or moving texture, so that a row or plane in the wrong place breaks an exact comparison.
 * Several cases send twenty or more pictures first, because stale samples show up once
 * framebuffers are used again.
 */
#include "support/small_stream.h"
#include "support/stream_parser.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace zentra::test {
namespace {

// What the flags of a record must equal when samples were written to it. A record that is given
// back without samples has ZENTRA_RECORD_DONE alone, so the tests compare the whole word and not
// just one bit.
constexpr uint32_t filled = ZENTRA_RECORD_DONE | ZENTRA_RECORD_FILLED;

// Takes the stride apart from the format because it counts bytes, not pixels, and may be negative
// for a bottom-up picture. The result is the status of the put, and the caller reads the outcome
// from `output`.
int32_t convert(const encoder& instance, const uint8_t* pixels, int stride,
                const picture_format& format, uint32_t fourcc, host_picture_buffer& output) {
    // The list has one entry, the record that ZENTRA_PUT_SOURCE_OUT refers to. The encoder gets a
    // pointer to the caller's record, so flags and samples arrive there directly.
    void* const list[] = {&output};
    return zentraVideoPutFrame(instance.get(), pixels, stride, format.width, format.height, fourcc,
                               ZENTRA_PUT_CONVERT_ONLY | ZENTRA_PUT_SOURCE_OUT, list);
}

TEST(convert_only, i420_to_yv12_is_exact_at_any_width) {
    host its_host;
    encoder instance(its_host, small_settings());
    ASSERT_EQ(instance.init(), ZENTRA_OK);
    // A width of 50 is no multiple of 4, 8 or 16 and gives chroma rows of 25 samples, so a
    // conversion that works in blocks has a remainder to handle. The second format has long rows
    // of 4000 samples.
    for (const picture_format format : {picture_format{50, 20}, {4000, 8}}) {
        const picture source = noise(format, 1)[0];
        picture_buffer output{picture(format)};
        output.record.fourcc = ZENTRA_FOURCC_YV12;
        // YV12 has V as its second plane where I420 has U. With the two pointers exchanged, each
        // chroma plane lands where the I420 source has it, and the comparison below needs no
        // reordering.
        std::swap(output.record.plane[1], output.record.plane[2]);
        EXPECT_EQ(convert(instance, source.samples.data(), format.width, format, ZENTRA_FOURCC_I420,
                          output.record),
                  ZENTRA_OK);
        EXPECT_EQ(output.record.flags, filled);
        EXPECT_EQ(output.to_picture(), source);
    }
    instance.done();
    // Convert-only puts must leave no picture behind, even though the encoder was initialised and
    // is now flushed.
    EXPECT_TRUE(parse_stream(its_host.output.bytes).pictures.empty());
}

TEST(convert_only, a_bottom_up_picture_equals_the_top_down_one) {
    const picture_format format{4000, 8};
    const int stride = 4 * format.width;
    // BGR4 takes four bytes a pixel, so a row is 16,000 bytes. The noise is made as a picture that
    // is 16,000 samples wide, and its luma plane serves as the pixel rows. The chroma samples
    // behind it keep the index of the end of the last row, 8 * 16,000, inside the string.
    const byte_string top_down = noise({stride, format.height}, 1)[0].samples;
    byte_string bottom_up;
    for (int y = format.height - 1; y >= 0; --y)
        bottom_up.insert(bottom_up.end(), &top_down[y * stride], &top_down[(y + 1) * stride]);

    host its_host;
    // This encoder is never initialised: a convert-only put works without it.
    const encoder instance(its_host, small_settings());
    picture_buffer first{picture(format)}, second{picture(format)};
    convert(instance, top_down.data(), stride, format, ZENTRA_FOURCC_BGR4, first.record);
    // With a negative stride the pointer names the top row of the picture, which is the last one
    // in memory. Row 0 is read at 7 * 16,000, row 1 at 6 * 16,000, and so on down to the start of
    // the string.
    convert(instance, &bottom_up[(format.height - 1) * stride], -stride, format, ZENTRA_FOURCC_BGR4,
            second.record);
    // The status of the two puts is not looked at, so this line proves that something was written.
    // Without it two untouched buffers would compare equal below.
    EXPECT_NE(first.to_picture(), picture(format));
    EXPECT_EQ(first.to_picture(), second.to_picture());
}

TEST(convert_only, a_failure_is_reported_and_the_record_comes_back_unfilled) {
    const picture source = noise({32, 32}, 1)[0];
    host its_host;
    const encoder instance(its_host, small_settings());
    // Each case differs from a valid conversion in one respect: the input fourcc, the output
    // fourcc, an output of 34 rows for a source of 32, or a stride of INT32_MAX in plane 0 or
    // plane 2. A plane of -1 leaves the strides as they are.
    const struct {
        uint32_t input, output;
        int output_height;
        int far_off_plane = -1; // its stride reaches beyond what can be addressed
    } cases[] = {{ZENTRA_FOURCC('A', 'R', 'G', 'B'), ZENTRA_FOURCC_I420, 32},
                 {ZENTRA_FOURCC_I420, ZENTRA_FOURCC_VUYA, 32},
                 {ZENTRA_FOURCC_I420, ZENTRA_FOURCC_I420, 34},
                 {ZENTRA_FOURCC_I420, ZENTRA_FOURCC_BGR4, 32, 0},
                 {ZENTRA_FOURCC_I420, ZENTRA_FOURCC_I420, 32, 2}};
    for (const auto& each : cases) {
        picture_buffer output{picture({32, each.output_height})};
        output.record.fourcc = each.output;
        if (each.far_off_plane >= 0)
            output.record.stride[each.far_off_plane] = INT32_MAX;
        EXPECT_EQ(
            convert(instance, source.samples.data(), 32, source.format, each.input, output.record),
            ZENTRA_FAILED);
        // An exact comparison: the record has to be given back even on failure, but must not claim
        // to hold samples.
        EXPECT_EQ(output.record.flags, ZENTRA_RECORD_DONE);
    }
}

TEST(intake, the_studio_range_flag_switches_the_clamp_off) {
    const picture_format format{16, 16};
    // UYVY takes two bytes a pixel, which makes 32 bytes a row and 512 in all. Every luma sample
    // is 255, above the studio-range white of 235.
    const byte_string white(2 * 16 * 16, 255);
    // Without the flag the luma of 255 is clamped to 235, and with it 255 comes through unchanged.
    for (const auto& [flags, luma] : {std::pair{0u, 235}, {ZENTRA_VIDEO_STUDIO_RANGE, 255}}) {
        mpeg_v_settings settings = small_settings();
        settings.video_flags = flags;
        host its_host;
        const encoder instance(its_host, settings);
        picture_buffer output{picture(format)};
        convert(instance, white.data(), 32, format, ZENTRA_FOURCC_UYVY, output.record);
        EXPECT_EQ(output.to_picture().samples[0], luma);
    }
}

TEST(intake, a_refused_put_queues_nothing_and_leaves_the_encoder_usable) {
    const mpeg_v_settings settings = small_settings();
    const clip source = moving_texture(format_of(settings), 10);
    host its_host;
    encoder instance(its_host, settings);
    // The put before Init is refused, yet the same instance must still initialise and encode
    // normally afterwards.
    EXPECT_EQ(instance.put(source[0]), ZENTRA_FAILED) << "before Init";
    ASSERT_EQ(instance.init(), ZENTRA_OK);
    for (const picture& each : source) {
        counted_user_data user_data;
        // The cast to the base comes before the conversion to void*, since a void* carries no type
        // with which to adjust the address. Passing the derived object directly could give a
        // different address from that of its user_data_record.
        void* const list[] = {static_cast<user_data_record*>(&user_data)};
        const auto put = [&](const uint8_t* pixels, uint32_t fourcc) {
            return zentraVideoPutFrame(instance.get(), pixels, 64, 64, 64, fourcc,
                                       ZENTRA_PUT_USER_DATA, list);
        };
        EXPECT_EQ(put(each.samples.data(), ZENTRA_FOURCC_R565), ZENTRA_FAILED);
        EXPECT_EQ(put(nullptr, ZENTRA_FOURCC_I420), ZENTRA_FAILED);
        // The user data is released once for each refused put, whether the fourcc or the missing
        // pixels caused the refusal. Its owner can therefore rely on the release and need not look
        // at the status first.
        EXPECT_EQ(user_data.releases, 2);
        EXPECT_EQ(instance.put(each), ZENTRA_OK);
    }
    instance.done();
    EXPECT_EQ(instance.put(source[0]), ZENTRA_FAILED) << "after Done";
    // The refused puts, twenty of them between the good ones, must leave no trace: the stream
    // equals that of a plain encode of the same ten pictures.
    EXPECT_EQ(its_host.output.bytes, encode(settings, source).bytes);
}

TEST(intake, decimation_drops_every_third_picture_and_gives_its_records_back) {
    mpeg_v_settings settings = small_settings();
    settings.input_decimation = 3;
    const clip source = moving_texture(format_of(settings), 6);
    // A deque does not move its elements when it grows at the end, so the records whose addresses
    // went out with earlier pictures stay where they are while later loans are added.
    std::deque<loan> loans;
    ASSERT_TRUE(
        encode(settings, source,
               {.extras = [&](int) { return loans.emplace_back(format_of(settings)).extras(); }})
            .ok());
    for (int index = 0; index < 6; ++index) {
        EXPECT_TRUE(loans[index].returned_once());
        // Pictures 0 and 3 are the dropped ones, the first of each group of three. Their records
        // come back once like the others, but without samples.
        EXPECT_EQ(loans[index].source.record.flags, index % 3 == 0 ? ZENTRA_RECORD_DONE : filled);
    }
}

TEST(intake, the_other_field_order_moves_the_picture_by_one_row) {
    for (const bool top_first : {false, true}) {
        mpeg_v_settings settings = small_settings();
        settings.topfirst = top_first;
        const clip source = noise(format_of(settings), 20); // enough to reuse every framebuffer
        const clip seen = sources_seen(settings, source, [](int index) {
            return index % 2 ? ZENTRA_PUT_TOP_FIRST : ZENTRA_PUT_BOTTOM_FIRST;
        });
        for (int index = 0; index < 20; ++index) {
            // Odd pictures are put top field first. In a stream that is bottom first, picture 1
            // gets a shift of 1 and row y shows source row y + 1. In one that is top first,
            // picture 0 gets -1 and row y shows source row y - 1. Where the orders agree the shift
            // is 0.
            const int shift = index % 2 - top_first;
            picture expected(source[index].format);
            for (int plane = 0; plane < 3; ++plane) {
                const int rows = expected.format.plane_height(plane);
                // The clamp repeats the edge row where the shift points outside: with -1, row 0
                // stays row 0, and with 1, the last row stays the last. Chroma planes move by one
                // of their own rows, not by half a row.
                for (int y = 0; y < rows; ++y)
                    std::copy_n(source[index].row(plane, std::clamp(y + shift, 0, rows - 1)),
                                expected.format.plane_width(plane), expected.row(plane, y));
            }
            EXPECT_EQ(seen[index], expected) << index;
        }
    }
}

TEST(intake, what_a_small_picture_leaves_is_black_in_a_recycled_framebuffer) {
    const mpeg_v_settings settings = small_settings();
    const picture small = noise({32, 16}, 1)[0];
    picture expected(format_of(settings));
    for (int plane = 0; plane < 3; ++plane)
        for (int y = 0; y < small.format.plane_height(plane); ++y)
            std::copy_n(small.row(plane, y), small.format.plane_width(plane),
                        expected.row(plane, y));
    // The noise before it leaves every framebuffer with old samples, so the area outside the 32 x
    // 16 corner matches only if intake clears it.
    const clip source = noise(format_of(settings), 20) + clip{small};
    EXPECT_EQ(sources_seen(settings, source, [](int) { return 0u; }).back(), expected);
}

TEST(intake, a_vbv_level_without_a_picture_queues_nothing) {
    host its_host;
    encoder instance(its_host, small_settings());
    ASSERT_EQ(instance.init(), ZENTRA_OK);
    // The put carries a null pointer and a zero size, which are accepted here because the flag
    // says that only a level is passed. If such puts held on to a framebuffer, thirty of them
    // would use up the supply.
    vbv_level_record level{};
    void* const list[] = {&level};
    for (int puts = 0; puts < 30; ++puts) // more than there are framebuffers
        ASSERT_EQ(
            zentraVideoPutFrame(instance.get(), nullptr, 0, 0, 0, 0, ZENTRA_PUT_VBV_LEVEL, list),
            ZENTRA_OK);
    instance.done();
    EXPECT_TRUE(parse_stream(its_host.output.bytes).pictures.empty());
}

TEST(intake, a_picture_without_data_repeats_the_one_before) {
    for (const int gop_length : {1, 12}) {
        mpeg_v_settings settings = with_gop(small_settings(), gop_length, 3);
        settings.profile = ZENTRA_PROFILE_422;
        // In 4:2:2 the chroma planes have as many rows as luma, which is why the loop below can
        // run to 64 for all three planes.
        settings.chroma_format = 2;
        settings.topfirst = 1;
        const clip source = noise(format_of(settings), 7);
        const auto flags = [](int index) { return index == 3 ? ZENTRA_PUT_NO_DATA : 0u; };
        EXPECT_EQ(sources_seen(progressive(settings), source, flags)[3], source[2]);
        // Also as a P picture that level 4 has the decoder repeat, rather than coded.
        const auto repeated = [](int index) { return index == 3 ? ZENTRA_PUT_NO_DATA | 4 : 0u; };
        EXPECT_EQ(sources_seen(progressive(settings), source, repeated)[3], source[2]);

        // With the top field first, the bottom field of picture 2 is the last one shown. An
        // interlaced repeat therefore holds that field alone: row 0 takes row 1, row 2 takes row
        // 3, and so on.
        picture bottom_field_doubled = source[2];
        for (int plane = 0; plane < 3; ++plane)
            for (int y = 0; y < 64; y += 2)
                std::copy_n(source[2].row(plane, y + 1), source[2].format.plane_width(plane),
                            bottom_field_doubled.row(plane, y));
        EXPECT_EQ(sources_seen(settings, source, flags)[3], bottom_field_doubled);
    }
}

// The anchor's block means are taken once its planes hold the picture it repeats.
TEST(intake, an_anchor_without_data_is_searched_from_the_picture_it_repeats) {
    const mpeg_v_settings settings =
        at_variable_rate(progressive(at_constant_rate(small_settings(96, 64), 4e6, 20)), 0, 8);
    clip source = moving_texture(format_of(settings), 7);
    source[3] = source[2]; // IBBPBBP: picture 3 is the first P
    const auto extras = [](int index) { return put_extras{index == 3 ? ZENTRA_PUT_NO_DATA : 0}; };
    const encoded result = encode(settings, source, {.extras = extras});
    ASSERT_TRUE(result.ok());
    // The second encode gets the copied picture as real pixels. The bytes agree only if the put
    // without data leads to the same decisions as those pixels do.
    EXPECT_EQ(result.bytes, encode(settings, source).bytes);
}

// After Init the picture before the first is the start picture, if there is one. Progressive, so
// that the repeat is a copy.
TEST(intake, a_first_picture_without_data_repeats_the_start_picture_or_is_refused) {
    const mpeg_v_settings settings = progressive(small_settings());
    const picture last = noise(format_of(settings), 1)[0];
    // Owns the samples that `start` points to, so it has to outlive the encodes below.
    const picture_buffer last_pixels(last);
    start_picture start{};
    start.width = last_pixels.record.width;
    start.height = last_pixels.record.height;
    start.fourcc = last_pixels.record.fourcc;
    start.buffer = last_pixels.record.plane[0];
    start.stride = last_pixels.record.stride[0];
    for (const bool continues : {false, true}) {
        // The encoder keeps writing through the address of a record after the callback has
        // returned, so the buffers live in a container that does not move them.
        std::deque<picture_buffer> outputs;
        encode_options options{.extras = [&](int) {
            picture_buffer& output = outputs.emplace_back(picture(format_of(settings)));
            return put_extras{ZENTRA_PUT_NO_DATA, {{ZENTRA_PUT_SOURCE_OUT, &output.record}}};
        }};
        if (continues)
            options.init_arguments[ZENTRA_INIT_START_PICTURE] = &start;
        // The pixels of this clip must not show anywhere: the put says that there is no data, and
        // the output is compared with the start picture instead.
        const encoded result = encode(settings, moving_texture(format_of(settings), 1), options);
        EXPECT_EQ(result.status, continues ? ZENTRA_OK : ZENTRA_FAILED);
        EXPECT_EQ(result.printed.errors,
                  continues
                      ? message_list{}
                      : message_list{{"can't insert! previous framebuffer does not exists!\n"}});
        EXPECT_EQ(parse_stream(result.bytes).pictures.size(), continues ? 1u : 0u);
        EXPECT_EQ(outputs.at(0).record.flags & ZENTRA_RECORD_FILLED,
                  continues ? ZENTRA_RECORD_FILLED : 0u);
        if (continues) {
            EXPECT_EQ(outputs[0].to_picture(), last);
        }
    }
}

} // namespace
} // namespace zentra::test
