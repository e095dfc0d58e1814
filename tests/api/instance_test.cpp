#include "api/instance.h"
#include "support/scoped_profile.h"
#include "support/small_stream.h"
#include "support/stream_parser.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace zentra::test {
namespace {

TEST(create, refuses_only_what_breaks_a_generic_rule) {
    host its_host;
    EXPECT_EQ(zentraVideoNew(its_host.get_callback(), nullptr, 0, 0, 0, 0), nullptr);
    EXPECT_TRUE(its_host.printed.errors.mentions("V165"));

    mpeg_v_settings settings = preset(ZENTRA_TYPE_DVD, true, 64, 64); // no DVD has this size
    EXPECT_NE(encoder(its_host, settings).get(), nullptr);
    settings.frame_rate_code = 9;
    EXPECT_EQ(encoder(its_host, settings).get(), nullptr);
    EXPECT_TRUE(its_host.printed.errors.mentions("V039"));
    EXPECT_EQ(its_host.live_allocations(), 0u);
}

TEST(create, the_processor_mode_is_announced_and_chooses_the_kernels) {
    const scoped_profile profile({{"CPUFeatures", "mmx 3dnow ht"}});
    const struct {
        int mode;
        const char *banner, *features, *kernels;
    } cases[] = {
        {-1, " 3DNOW\n", "MMX:y SSE:n SSE2:n SSE3:n HT:1 3DNowExt:n 3DNow:y CMOV:n", "SIMD: MMX"},
        {7, " Plain C/C++ Unsupported\n", "MMX:n SSE:n SSE2:n SSE3:n HT:0", "NO SIMD"},
        {3, " Intel SSE\n", "MMX:y SSE:y SSE2:n", "SIMD: MMX"},
        {4, " AMD 3DNOWEXT\n", "3DNowExt:y 3DNow:y CMOV:y", "SIMD: MMX"},
        {5, " Unsupported MMX-Mode (5)", "MMX:y SSE:y SSE2:y SSE3:n HT:0 3DNowExt:n", "SIMD: MMX"}};
    for (const auto& each : cases) {
        const message_list lines =
            encode(small_settings(), {}, {.cpu_mode = each.mode}).printed.infos;
        EXPECT_EQ(lines.at(0), each.banner);
        EXPECT_TRUE(lines.mentions(each.features)) << lines.at(1);
        EXPECT_TRUE(lines.mentions(each.kernels));
    }
}

TEST(create, an_accepted_dialog_edits_the_settings_and_is_checked) {
    const struct {
        const char* display_settings;
        int answer, edit;
        int frame_rate_code;
        bool created;
    } cases[] = {
        {"0", 0, 2, 3, true}, {"1", 0, 2, 2, true}, {"1", 1, 2, 3, true}, {"1", 0, 77, 77, false}};
    for (const auto& each : cases) {
        const scoped_profile profile({{"DisplaySettings", each.display_settings}});
        mpeg_v_settings settings = small_settings();
        settings.reserved_841 = each.answer;
        settings.reserved_853 = each.edit;
        zentra_video* instance = zentraVideoNew(nullptr, &settings, 0, 0, 0, 0);
        EXPECT_EQ(instance != nullptr, each.created);
        EXPECT_EQ(int{settings.frame_rate_code}, each.frame_rate_code);
        zentraVideoFree(instance);
    }
}

TEST(trace, goes_to_the_hosts_printer_or_through_the_profiles_gate) {
    const clip source = black({64, 64}, 1);
    const char* const line = "MPEG: beg fullness = 100, end fullness = 9";
    EXPECT_TRUE(encode(small_settings(), source, {.host = {.offers_dbg_printf = true}})
                    .printed.debug.mentions(line));
    for (const char* level : {"3", "4"}) {
        const scoped_profile profile({{"Trace", level}});
        EXPECT_EQ(encode(small_settings(), source).printed.infos.mentions(line), *level == '4');
    }

    host its_host;
    const encoder instance(its_host, small_settings());
    trace_printf(instance.get(), 0, "%s%300d", "%n%s", 1);
    EXPECT_EQ(its_host.printed.infos.back(), "%n%s" + std::string(255, ' '));
}

TEST(init, field_pictures_are_coded_as_frames) {
    mpeg_v_settings settings = small_settings();
    const clip source = moving_texture(format_of(settings), 4);
    const encoded frames = encode(settings, source);
    ASSERT_TRUE(frames.ok());
    for (const int fieldpic : {1, 2, -1}) {
        settings.fieldpic = fieldpic;
        const encoded fields = encode(settings, source);
        EXPECT_TRUE(fields.ok()) << fieldpic;
        EXPECT_EQ(fields.bytes, frames.bytes) << fieldpic;
    }
}

TEST(init, sequence_user_data_follows_the_first_header_or_every_one) {
    const mpeg_v_settings settings = with_gop(small_settings(), 1, 1);
    const auto blocks = [&](uint32_t options, const user_data_record* record) {
        const encoded result = encode(settings, black(format_of(settings), 3),
                                      {.init_options = options,
                                       .init_arguments = {{ZENTRA_INIT_SKIP_ARGUMENT, &settings},
                                                          {ZENTRA_INIT_USER_DATA_ALWAYS, record}}});
        EXPECT_TRUE(result.ok());
        size_t count = 0;
        for (const parsed_picture& each : parse_stream(result.bytes).pictures)
            count += each.user_data.size();
        return count;
    };
    counted_user_data record;
    EXPECT_EQ(blocks(0, &record), 3u);
    EXPECT_EQ(blocks(ZENTRA_INIT_USER_DATA_ONCE, &record), 1u);
    EXPECT_EQ(record.releases, 0);
    EXPECT_EQ(blocks(0, nullptr), 0u);
    for (const int length : {0, -1}) {
        record.length = length;
        EXPECT_EQ(blocks(0, &record), 0u) << length;
    }
    record.length = 4;
    record.data = nullptr;
    EXPECT_EQ(blocks(0, &record), 0u);
}

TEST(init, fails_without_the_streams_it_needs) {
    for (const uint32_t mode : {ZENTRA_INIT_FIRST_PASS, ZENTRA_INIT_SECOND_PASS}) {
        const encode_options options{.init_options = mode,
                                     .init_arguments = {{ZENTRA_INIT_STATS_STREAM, nullptr}}};
        const encoded result = encode(small_settings(), {}, options);
        EXPECT_EQ(result.status, ZENTRA_FAILED);
        EXPECT_EQ(result.printed.errors.count("V002:No statistics stream for multi-pass coding"),
                  1);
    }
    host its_host;
    const encoder instance(its_host, small_settings());
    EXPECT_EQ(zentraVideoInit(instance.get(), nullptr, 0, nullptr), ZENTRA_FAILED);
    EXPECT_EQ(its_host.printed.errors.count("V001:No output stream"), 1);
    EXPECT_EQ(zentraVideoDone(instance.get(), 0), 0);
}

TEST(init, side_files_in_the_working_directory_carry_two_passes) {
    const scratch_folder folder;
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(folder.path());
    mpeg_v_settings settings = small_settings();
    settings.min_bit_rate = 0;
    settings.avg_bit_rate = 100'000;
    const clip source = scene_cuts(format_of(settings), 14, 5);
    const encode_options with_files{.init_options = ZENTRA_INIT_MULTIPASS};

    EXPECT_EQ(encode(settings, source, with_files).bytes, encode(settings, source).bytes);
    EXPECT_EQ(folder.read("vbrdata.md0").size(), 14 * sizeof(vbrdata_record));
    EXPECT_EQ(encode(settings, source, with_files).bytes,
              encode(settings, source, {.two_pass = true}).bytes);

    // A constant rate or quantiser has no use for them.
    mpeg_v_settings constant_quantiser = settings;
    constant_quantiser.avg_bit_rate = 0;
    for (const mpeg_v_settings& each : {at_constant_rate(settings, 200'000), constant_quantiser}) {
        ASSERT_TRUE(encode(settings, source, with_files).ok());
        ASSERT_TRUE(folder.holds("vbrdata.md0"));
        EXPECT_TRUE(encode(each, source, with_files).ok());
        EXPECT_FALSE(folder.holds("vbrdata.md0") || folder.holds("vbrdata.md1"));
    }
    std::filesystem::current_path(previous);
}

TEST(put, the_three_calls_agree) {
    const mpeg_v_settings settings = small_settings(40, 32);
    const int stride = 4 * 48;
    const byte_string pixels = noise({stride, 32}, 1)[0].samples;
    static int releases;
    releases = 0;
    frame_info info{pixels.data(),      stride, 40, 32,
                    ZENTRA_FOURCC_BGR4, 0,      0,  [](frame_info*) { ++releases; }};
    const auto stream_of = [&](auto put) {
        host its_host;
        encoder instance(its_host, settings);
        instance.init();
        EXPECT_EQ(put(instance.get()), ZENTRA_OK);
        instance.done();
        return its_host.output.bytes;
    };
    const byte_string expected = stream_of([&](zentra_video* instance) {
        return zentraVideoPutFrame(instance, pixels.data(), stride, 40, 32, ZENTRA_FOURCC_BGR4,
                                   ZENTRA_PUT_USER_DATA, nullptr); // ignored without a list
    });
    EXPECT_EQ(stream_of([&](auto* instance) { return zentraVideoPut(instance, pixels.data()); }),
              expected);
    EXPECT_EQ(stream_of([&](auto* instance) {
                  EXPECT_EQ(zentraVideoPutFrameV(instance, nullptr, nullptr), ZENTRA_FAILED);
                  return zentraVideoPutFrameV(instance, &info, nullptr);
              }),
              expected);
    EXPECT_EQ(releases, 1);
}

} // namespace
} // namespace zentra::test
