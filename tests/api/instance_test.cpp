/*
 * Drives encoder instances through the public C calls, from creation and Init to Put and Done, and
 * judges them by status, printed messages and coded bytes. Most tests code the same pictures by
 * two routes and demand identical streams, so a difference in behaviour shows up without stored
 * reference files. A scoped_profile sets profile entries for the block it stands in and so has to
 * be made before the instance it should influence. The last test feeds bad arguments to single
 * calls and then checks that the instance goes on as it should.
 */
#include "api/instance.h"
#include "support/scoped_profile.h"
#include "support/small_stream.h"
#include "support/stream_parser.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

namespace zentra::test {
namespace {

// Breaking a stream type's rules does not prevent creation: a 64x64 DVD still yields an instance.
// A generic breach does prevent it, here frame_rate_code 9, as MPEG-2 defines codes 1 to 8.
TEST(create, refuses_only_what_breaks_a_generic_rule) {
    host its_host;
    EXPECT_EQ(zentraVideoNew(its_host.get_callback(), nullptr, 0, 0, 0, 0), nullptr);
    EXPECT_TRUE(its_host.printed.errors.mentions("V165"));

    mpeg_v_settings settings = preset(ZENTRA_TYPE_DVD, true, 64, 64); // no DVD has this size
    EXPECT_NE(encoder(its_host, settings).get(), nullptr);
    settings.frame_rate_code = 9;
    EXPECT_EQ(encoder(its_host, settings).get(), nullptr);
    EXPECT_TRUE(its_host.printed.errors.mentions("V039"));
    // The encoders above are temporaries that end with their statements, so an allocation still
    // counted here was left behind by one of them, including the one whose creation was refused.
    EXPECT_EQ(its_host.live_allocations(), 0u);
}

// Mode -1 takes its features from the profile entry, hence MMX, 3DNow and HT:1 in the first row.
// The other modes bring a set of their own: mode 7 shows MMX:n and HT:0 under the same profile.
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
        // No pictures are coded, because the lines of interest are printed without any. The banner
        // has to be the first of them.
        const message_list lines =
            encode(small_settings(), {}, {.cpu_mode = each.mode}).printed.infos;
        EXPECT_EQ(lines.at(0), each.banner);
        EXPECT_TRUE(lines.mentions(each.features)) << lines.at(1);
        EXPECT_TRUE(lines.mentions(each.kernels));
    }
}

// The dialog writes its edit whatever it answers, which is what makes the third row telling: with
// answer 1 the record keeps code 3, so the edit must have gone into a copy. In the second row
// answer 0 brings the 2 back. In the last row 77 is accepted into the caller's record and only
// then fails the check, so no instance is created yet the 77 stays.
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
        // The instance is null in the last row, so this also requires zentraVideoFree to accept
        // null.
        zentraVideoFree(instance);
    }
}

TEST(trace, goes_to_the_hosts_printer_or_through_the_profiles_gate) {
    const clip source = black({64, 64}, 1);
    const char* const line = "MPEG: beg fullness = 100, end fullness = 9";
    // A host that offers its own debug printer gets the line there, with no Trace entry in the
    // profile.
    EXPECT_TRUE(encode(small_settings(), source, {.host = {.offers_dbg_printf = true}})
                    .printed.debug.mentions(line));
    for (const char* level : {"3", "4"}) {
        const scoped_profile profile({{"Trace", level}});
        // Without that printer the line joins the ordinary messages, and the profile decides:
        // level 4 lets it through and level 3 holds it back.
        EXPECT_EQ(encode(small_settings(), source).printed.infos.mentions(line), *level == '4');
    }

    host its_host;
    const encoder instance(its_host, small_settings());
    trace_printf(instance.get(), 0, "%s%300d", "%n%s", 1);
    // In full the text would have 4 + 300 = 304 characters. It arrives cut to 4 + 255 = 259, so
    // the final digit is gone, and the "%n%s" from the argument comes out literally, which shows
    // that the finished text is not used as a format again.
    EXPECT_EQ(its_host.printed.infos.back(), "%n%s" + std::string(255, ' '));
}

TEST(init, field_pictures_are_coded_as_frames) {
    mpeg_v_settings settings = small_settings();
    const clip source = moving_texture(format_of(settings), 4);
    const encoded frames = encode(settings, source);
    // The later comparisons mean something only if this reference stream is sound, so the test
    // stops here otherwise.
    ASSERT_TRUE(frames.ok());
    for (const int fieldpic : {1, 2, -1}) {
        settings.fieldpic = fieldpic;
        const encoded fields = encode(settings, source);
        EXPECT_TRUE(fields.ok()) << fieldpic;
        EXPECT_EQ(fields.bytes, frames.bytes) << fieldpic;
    }
}

// A GOP of one picture gives each of the three pictures its own sequence header, so a block per
// header makes 3 and a block after the first header alone makes 1.
TEST(init, sequence_user_data_follows_the_first_header_or_every_one) {
    const mpeg_v_settings settings = with_gop(small_settings(), 1, 1);
    const auto blocks = [&](uint32_t options, const user_data_record* record) {
        // The skip entry carries a pointer that is no user data record. It stands first to show
        // that it is passed over and that the entry behind it is still read.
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
    // Two streams have used the record by now, and neither may have called its release function.
    EXPECT_EQ(record.releases, 0);
    EXPECT_EQ(blocks(0, nullptr), 0u);
    // Lengths of 0 and -1, like the null record and the null data, mean no user data and not a
    // failure: the lambda still expects the encode to succeed.
    for (const int length : {0, -1}) {
        record.length = length;
        EXPECT_EQ(blocks(0, &record), 0u) << length;
    }
    record.length = 4;
    record.data = nullptr;
    EXPECT_EQ(blocks(0, &record), 0u);
}

// A null statistics stream is refused in either pass, and a null output stream in any mode, each
// with exactly one message. Done after such a refused Init must still answer 0.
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
    // The side files are looked up in the working directory, so the test moves into an empty
    // folder to start without any and to leave none elsewhere.
    std::filesystem::current_path(folder.path());
    mpeg_v_settings settings = small_settings();
    settings.min_bit_rate = 0;
    settings.avg_bit_rate = 100'000;
    const clip source = scene_cuts(format_of(settings), 14, 5);
    const encode_options with_files{.init_options = ZENTRA_INIT_MULTIPASS};

    // The order of these three checks matters. The first run finds no files, so it codes as a
    // single pass would and leaves statistics behind, one record for each of the 14 pictures. The
    // second run, with the same options, finds them and must match a two-pass encode made without
    // files.
    EXPECT_EQ(encode(settings, source, with_files).bytes, encode(settings, source).bytes);
    EXPECT_EQ(folder.read("vbrdata.md0").size(), 14 * sizeof(vbrdata_record));
    EXPECT_EQ(encode(settings, source, with_files).bytes,
              encode(settings, source, {.two_pass = true}).bytes);

    // A constant rate or quantiser has no use for them.
    mpeg_v_settings constant_quantiser = settings;
    constant_quantiser.avg_bit_rate = 0;
    for (const mpeg_v_settings& each : {at_constant_rate(settings, 200'000), constant_quantiser}) {
        // Runs in each round because the encode after it is expected to delete the files; without
        // a fresh file the last check would pass for want of anything to delete.
        ASSERT_TRUE(encode(settings, source, with_files).ok());
        ASSERT_TRUE(folder.holds("vbrdata.md0"));
        EXPECT_TRUE(encode(each, source, with_files).ok());
        EXPECT_FALSE(folder.holds("vbrdata.md0") || folder.holds("vbrdata.md1"));
    }
    // The working directory belongs to the whole process, so it is put back for later tests, and
    // before `folder` is destroyed.
    std::filesystem::current_path(previous);
}

TEST(put, the_three_calls_agree) {
    const mpeg_v_settings settings = small_settings(40, 32);
    // Rows are 48 pixels of 4 bytes, 192 bytes, for a picture 40 wide. zentraVideoPut receives
    // neither size nor stride, so the equality demanded below holds it to this same layout.
    const int stride = 4 * 48;
    const byte_string pixels = noise({stride, 32}, 1)[0].samples;
    // Static because a lambda passed as a plain function pointer cannot capture a local. It is
    // reset by hand since a static keeps its value when the test is repeated in one process.
    static int releases;
    releases = 0;
    frame_info info{pixels.data(),      stride, 40, 32,
                    ZENTRA_FOURCC_BGR4, 0,      0,  [](frame_info*) { ++releases; }};
    // Each call gets a new host and instance, so the streams cannot influence one another.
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
                  // The refused call comes first on the same instance, so the equal stream also
                  // proves that the failure left no trace in it.
                  EXPECT_EQ(zentraVideoPutFrameV(instance, nullptr, nullptr), ZENTRA_FAILED);
                  return zentraVideoPutFrameV(instance, &info, nullptr);
              }),
              expected);
    // The frame handed over once must be released exactly once.
    EXPECT_EQ(releases, 1);
}

// What a host written in haste may hand over. Each call is answered with its result and at most
// one message, and the same instance then codes a sound host's pictures as if nothing had happened,
// or, where Init was refused, refuses them too.
TEST(careless_host, gets_an_error_and_not_a_crash) {
    const mpeg_v_settings settings = small_settings();
    const clip source = moving_texture(format_of(settings), 4);
    const byte_string sound = encode(settings, source).bytes;
    // Just enough for 64 rows of 256 bytes, 16384 in all. The oversized geometries below therefore
    // have to be refused before any pixel is read.
    const byte_string pixels(4 * 64 * 64);
    start_picture start{};
    start.width = start.height = 64;
    start.fourcc = ZENTRA_FOURCC_BGR4;
    start.buffer = pixels.data();
    start.stride = INT32_MAX;
    // Does the Init itself, so that a case in the table can start from an instance that has only
    // been created.
    const auto put = [&](encoder& instance, const uint8_t* buffer, int32_t stride, int32_t width,
                         int32_t height, uint32_t fourcc, uint32_t flags = 0) {
        EXPECT_EQ(instance.init(), ZENTRA_OK);
        return zentraVideoPutFrame(instance.get(), buffer, stride, width, height, fourcc, flags,
                                   nullptr);
    };
    // A template over the member's type, since the stream's operations differ in type. The inner
    // lambda copies `operation`, which no longer exists when the table calls it.
    const auto init_without = [](auto buffstream::*operation) {
        return [=](host& its_host, encoder& instance) {
            its_host.output.*operation = nullptr;
            return instance.init();
        };
    };
    // The output record comes back unfilled.
    const auto convert_only = [&](encoder& instance, int32_t stride, int32_t width) {
        EXPECT_EQ(instance.init(), ZENTRA_OK);
        picture_buffer output{source[0]};
        void* const list[] = {&output.record};
        const int32_t status = zentraVideoPutFrame(
            instance.get(), pixels.data(), stride, width, 64, ZENTRA_FOURCC_BGR4,
            ZENTRA_PUT_CONVERT_ONLY | ZENTRA_PUT_SOURCE_OUT, list);
        // Expected after a refusal too: the record is handed back with ZENTRA_RECORD_DONE as its
        // only flag.
        EXPECT_EQ(output.record.flags, ZENTRA_RECORD_DONE);
        return status;
    };

    const struct {
        const char* call;
        std::function<int32_t(host&, encoder&)> make;
        int32_t status;
        const char* message; // the one error, or null for none
        // True where the instance has been through a successful Init before the bad call. The
        // first two rows never call Init, so the pictures that follow are refused there as well.
        bool codes_on;
    } cases[] = {
        {"Defaults(NULL, DVD, 1)",
         [](host&, encoder&) {
             return zentraVideoDefaults(nullptr, ZENTRA_TYPE_DVD, 1) ? ZENTRA_OK : ZENTRA_FAILED;
         },
         ZENTRA_FAILED, nullptr, false},
        {"Performance(NULL, 0, 16)",
         [](host&, encoder&) {
             zentraVideoPerformance(nullptr, ZENTRA_PERFORMANCE_FINE, 16);
             return ZENTRA_OK;
         },
         ZENTRA_OK, nullptr, false},
        {"Init without request", init_without(&buffstream::request), ZENTRA_FAILED,
         "V004:Invalid output stream, buffstream.request is null", false},
        {"Init without confirm", init_without(&buffstream::confirm), ZENTRA_FAILED,
         "V004:Invalid output stream, buffstream.confirm is null", false},
        {"Init without chunk_size", init_without(&buffstream::chunk_size), ZENTRA_FAILED,
         "V004:Invalid output stream, buffstream.chunk_size is null", false},
        {"Init without aux", init_without(&buffstream::aux), ZENTRA_FAILED,
         "V004:Invalid output stream, buffstream.aux is null", false},
        {"Init, first pass, a statistics stream without aux",
         [](host& its_host, encoder& instance) {
             its_host.statistics.aux = nullptr;
             return instance.init(ZENTRA_INIT_FIRST_PASS);
         },
         ZENTRA_FAILED, "V004:Invalid statistics stream, buffstream.aux is null", false},
        {"Init, a start picture at a stride of INT32_MAX",
         [&](host&, encoder& instance) {
             return instance.init(0, {{ZENTRA_INIT_START_PICTURE, &start}});
         },
         ZENTRA_FAILED,
         "V005:Invalid picture geometry (64 x 64, stride 2147483647), must span at most "
         "2147483647 bytes",
         false},
        {"PutFrame at a stride of INT32_MAX",
         [&](host&, encoder& instance) {
             return put(instance, pixels.data(), INT32_MAX, 64, 64, ZENTRA_FOURCC_BGR4);
         },
         ZENTRA_FAILED,
         "V005:Invalid picture geometry (64 x 64, stride 2147483647), must span at most "
         "2147483647 bytes",
         true},
        {"PutFrame bottom up at a stride of INT32_MIN",
         [&](host&, encoder& instance) {
             // A negative stride means bottom up, and INT32_MIN is the one value whose magnitude
             // does not fit in an int32_t, so merely negating it would overflow.
             return put(instance, pixels.data(), INT32_MIN, 64, 64, ZENTRA_FOURCC_BGR4);
         },
         ZENTRA_FAILED, "V005:Invalid picture geometry (64 x 64, stride -2147483648)", true},
        {"PutFrame of INT32_MAX x INT32_MAX",
         [&](host&, encoder& instance) {
             return put(instance, pixels.data(), 256, INT32_MAX, INT32_MAX, ZENTRA_FOURCC_BGR4);
         },
         ZENTRA_FAILED, "V005:Invalid picture geometry (2147483647 x 2147483647, stride 256)",
         true},
        // Its luma plane fits, and its chroma planes would lie beyond.
        {"PutFrame of I420 at a stride of 2^25",
         [&](host&, encoder& instance) {
             // The luma plane spans 63 * 2^25 + 64 = 2113929280 bytes, below the limit of
             // 2147483647. The chroma would start at 64 * 2^25 = 2^31, one byte past it.
             return put(instance, pixels.data(), 1 << 25, 64, 64, ZENTRA_FOURCC_I420);
         },
         ZENTRA_FAILED, "V005:Invalid picture geometry (64 x 64, stride 33554432)", true},
        {"PutFrame, convert only, at a stride of INT32_MAX",
         [&](host&, encoder& instance) { return convert_only(instance, INT32_MAX, 64); },
         ZENTRA_FAILED, "V005:Invalid picture geometry (64 x 64, stride 2147483647)", true},
        {"PutFrame, convert only, of 0 x 64",
         [&](host&, encoder& instance) { return convert_only(instance, 256, 0); }, ZENTRA_FAILED,
         "Cannot convert a picture of 0 x 64 with FourCC 0x34524742", true},
        {"PutFrame(NULL buffer) without data, first",
         [&](host&, encoder& instance) {
             return put(instance, nullptr, 256, 64, 64, ZENTRA_FOURCC_BGR4, ZENTRA_PUT_NO_DATA);
         },
         ZENTRA_FAILED, "can't insert! previous framebuffer does not exists!\n", true},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.call);
        host its_host;
        // Held in an optional so that the instance can be destroyed while its host lives on to be
        // asked about allocations.
        std::optional<encoder> instance_scope(std::in_place, its_host, settings);
        encoder& instance = *instance_scope;
        EXPECT_EQ(each.make(its_host, instance), each.status);
        // A refused Init has not called the stream.
        EXPECT_TRUE(each.codes_on ||
                    (its_host.output.confirms.empty() && its_host.output.requests == 0));
        for (const picture& each_picture : source)
            EXPECT_EQ(instance.put(each_picture), each.codes_on ? ZENTRA_OK : ZENTRA_FAILED);
        instance.done();
        instance_scope.reset();
        // Counted after the pictures and Done, so the refused puts on an instance without Init
        // must not print errors of their own.
        EXPECT_EQ(its_host.printed.errors.size(), each.message ? 1u : 0u);
        EXPECT_TRUE(!each.message || its_host.printed.errors.mentions(each.message));
        // A bad call must leave no mark: the stream equals that of a host that never made it, byte
        // for byte, or is empty where nothing may be coded.
        EXPECT_EQ(its_host.output.bytes, each.codes_on ? sound : byte_string{});
        EXPECT_EQ(its_host.live_allocations(), 0u);
    }
}

} // namespace
} // namespace zentra::test
