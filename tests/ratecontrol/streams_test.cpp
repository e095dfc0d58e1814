// The planner and rate control behind the public interface, on synthetic pictures.
#include "runtime/test_seams.h"
#include "support/small_stream.h"
#include "support/stream_parser.h"

#include <gtest/gtest.h>

#include <numeric>

namespace zentra::test {
namespace {

// Requests alone, in pairs and in a row, from the first picture to past the ring's end.
std::vector<forced_type_entry> awkward_requests(uint32_t user_flags) {
    std::vector<forced_type_entry> list;
    for (const uint32_t frame : {0, 1, 5, 7, 8, 9, 40, 141, 142, 300, 511, 512, 514})
        list.push_back({frame, user_flags});
    list.push_back({ZENTRA_FORCED_TYPES_END, 0});
    return list;
}

void expect_each_picture_once(const encoded& result, ptrdiff_t count) {
    ASSERT_TRUE(result.ok());
    EXPECT_FALSE(result.printed.infos.mentions("ERR") || result.printed.infos.mentions("SANITY"));
    const parsed_stream stream = parse_stream(result.bytes);
    ASSERT_EQ(std::ssize(stream.pictures), count);
    EXPECT_TRUE(stream.pictures[0].type == 'I' && stream.pictures[0].has_sequence_header);

    // A decoder shows a B picture at once, and an anchor when the next one arrives.
    std::vector<int> shown, in_order(count);
    std::optional<int> held;
    for (const parsed_picture& picture : stream.pictures) {
        const std::optional<int> due = picture.type == 'B'
                                           ? picture.display_number
                                           : std::exchange(held, picture.display_number);
        if (due)
            shown.push_back(*due);
    }
    shown.push_back(held.value_or(-1));
    std::iota(in_order.begin(), in_order.end(), 0);
    EXPECT_EQ(shown, in_order);
}

TEST(gop_sweep, each_picture_appears_once_and_an_i_picture_first) {
    const scoped_machine machine({.processors = 1});
    const clip past_the_ring = scene_cuts({32, 32}, 530, 23);
    const clip opening(past_the_ring.begin(), past_the_ring.begin() + 50);
    analysis_record force_first{};
    force_first.forced_type = ZENTRA_FORCE_I;
    uint32_t run = 0;
    for (const auto& [length, distance] :
         {std::pair{1, 1}, {1, 3}, {2, 8}, {3, 3}, {4, 3}, {5, 1}, {15, 3}, {8, 8}, {128, 8}}) {
        for (const uint32_t flags : {ZENTRA_VIDEO_SCENE_CHECK, ZENTRA_VIDEO_LEADING_B,
                                     ZENTRA_VIDEO_CLOSED_GOPS | ZENTRA_VIDEO_PRE_ANALYSIS}) {
            SCOPED_TRACE(testing::Message() << length << ' ' << distance << ' ' << flags);
            mpeg_v_settings settings = with_gop(small_settings(32, 32), length, distance);
            settings.video_flags = flags;
            const clip& source = run % 4 == 0 ? past_the_ring : opening;
            const auto requests = awkward_requests(run++ % 7 % 4);
            encode_options options{.two_pass = length == 4 || length == 128,
                                   .init_arguments = {{ZENTRA_INIT_FORCED_TYPES, requests.data()}}};
            options.extras = [&](int index) {
                return put_extras{0, {{ZENTRA_PUT_ANALYSIS, index == 0 ? &force_first : nullptr}}};
            };
            expect_each_picture_once(encode(settings, source, options), std::ssize(source));
        }
    }
}

// The sanitizers judge this one too.
TEST(hard_pictures, black_and_noise_are_coded_in_every_mode) {
    const scoped_machine machine({.processors = 5}); // more parts than rows
    const mpeg_v_settings variable = small_settings();
    mpeg_v_settings constant_quantiser = variable;
    constant_quantiser.avg_bit_rate = constant_quantiser.min_bit_rate = 0;
    constant_quantiser.const_quant = 31;
    const picture_format format = format_of(variable);
    const clip dark = black(format, 30), snow = noise(format, 30);
    for (const auto& settings : {variable, constant_quantiser, at_constant_rate(variable, 192'000)})
        for (const clip& source : {dark, snow, dark + snow + dark})
            for (const bool two_pass : {false, true})
                expect_each_picture_once(encode(settings, source, {.two_pass = two_pass}),
                                         std::ssize(source));
}

TEST(constant_size, d10_at_50_mbit_gives_250000_bytes_a_picture) {
    mpeg_v_settings settings = preset(ZENTRA_TYPE_D10_50);
    settings.sequence_end_code = 0;
    const picture_format format = format_of(settings);
    const encoded result = encode(settings, moving_texture(format, 2) + black(format, 1));
    ASSERT_TRUE(result.ok() && result.printed.warnings.empty());
    EXPECT_EQ(result.bytes.size(), 750'000u);
    for (const parsed_picture& picture : parse_stream(result.bytes).pictures)
        EXPECT_EQ(picture.size, 250'000u);
}

class a_second_pass : public testing::Test {
protected:
    struct outcome {
        int32_t status;
        std::string order;
        message_list errors;
    };

    // Uses and leaves the side files in `statistics`.
    outcome run(uint32_t pass, int count) {
        host its_host;
        its_host.statistics = statistics;
        encoder instance(its_host, settings);
        int32_t status = instance.init(pass);
        for (int index = 0; index < count && status == ZENTRA_OK; ++index)
            status = instance.put(source[index % source.size()]);
        instance.done();
        statistics = its_host.statistics;
        return {status, parse_stream(its_host.output.bytes).display_order(),
                its_host.printed.errors};
    }

    mpeg_v_settings settings = small_settings();
    const clip source = moving_texture(format_of(settings), 10);
    statistics_stream statistics;
};

TEST_F(a_second_pass, loses_no_picture_if_it_is_shorter) {
    ASSERT_EQ(run(ZENTRA_INIT_FIRST_PASS, 10).order, "IBBPBBPBBP");
    EXPECT_EQ(run(ZENTRA_INIT_SECOND_PASS, 6).order, "IBBPBP");

    statistics = {};
    settings.video_flags |= ZENTRA_VIDEO_LEADING_B;
    ASSERT_EQ(run(ZENTRA_INIT_FIRST_PASS, 3).order, "BBI");
    EXPECT_EQ(run(ZENTRA_INIT_SECOND_PASS, 2).order, "BI");
}

TEST_F(a_second_pass, fails_with_a_message_on_records_that_do_not_fit) {
    const struct {
        std::string_view types, message; // in coding order
    } cases[] = {{"1233", "left no record for frame 4"},
                 {"", "left no record for frame 0"},
                 {"1273", "frame 1 has an unusable picture type (7)"},
                 {"22", "frame 0 has an unusable picture type (2)"},
                 {"12333333", "Too many B pictures in a row at frame 6"}};
    for (const auto& [types, message] : cases) {
        std::vector<vbrdata_record> records;
        for (const char type : types)
            records.emplace_back().picture_type = type - '0';
        statistics.set_records(0, records);
        const outcome result = run(ZENTRA_INIT_SECOND_PASS, 40);
        EXPECT_EQ(result.status, ZENTRA_FAILED) << types;
        EXPECT_TRUE(result.errors.size() == 1 && result.errors.mentions(message)) << types;
    }
}

TEST_F(a_second_pass, reports_a_refused_record_as_the_first_does) {
    const auto expect_refusal = [&](uint32_t pass, size_t refused_write) {
        statistics.writes = 0;
        statistics.refused_write = refused_write;
        const outcome result = run(pass, 40);
        EXPECT_EQ(result.status, ZENTRA_FAILED) << refused_write;
        EXPECT_EQ(result.errors.count("Unable to write the statistics"), 1) << refused_write;
        for (const statistics_stream::channel& channel : statistics.channels)
            EXPECT_EQ(channel.open, statistics_stream::channel::access::closed);
    };
    expect_refusal(ZENTRA_INIT_FIRST_PASS, 4);
    for (size_t write = 0; write < 8; ++write) // the analysis writes the four records twice
        expect_refusal(ZENTRA_INIT_SECOND_PASS, write);
}

} // namespace
} // namespace zentra::test
