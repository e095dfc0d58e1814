// Hosts that are slow, short of memory, out of disk or impatient.
#include "runtime/os.h"
#include "runtime/test_seams.h"
#include "support/small_stream.h"
#include "support/stream_parser.h"

#include <gtest/gtest.h>

#include <thread>

namespace zentra::test {
namespace {

// With everything on that passes state between the two threads.
mpeg_v_settings busy_settings() {
    mpeg_v_settings settings = small_settings(160, 96);
    settings.video_flags =
        ZENTRA_VIDEO_PRE_ANALYSIS | ZENTRA_VIDEO_SCENE_CHECK | ZENTRA_VIDEO_NOISE_FILTER;
    settings.prefilter = 2;
    return at_constant_rate(settings, 200'000, 8);
}

byte_string busy_encode(uint32_t seed, uint32_t pause_ms, bool steer = true) {
    const mpeg_v_settings settings = busy_settings();
    // The second clip is smaller than the 160 x 96 of the settings, so the source size changes in
    // mid-stream.
    const clip source = moving_texture(format_of(settings), 17, seed) + scene_cuts({80, 64}, 23, 8);
    // The extras hold only pointers to these two records, so they must live until encode returns.
    vbv_target_record target{0, 60'000, 5};
    vbv_floor_record floor{0, 100'000, 6};
    // Pictures 4, 14, 24 and so on carry a VBV target, and 9, 19, 29 a floor. Every seventh put is
    // flagged as having no data, and index 34 is both: 34 % 7 is 6 and 34 % 10 is 4.
    const encoded result = encode(settings, source, {.extras = [&](int index) {
                                      os_sleep(pause_ms);
                                      put_extras extras{index % 7 == 6 ? ZENTRA_PUT_NO_DATA : 0};
                                      if (steer && index % 10 == 4)
                                          extras.records[ZENTRA_PUT_VBV_TARGET] = &target;
                                      if (steer && index % 10 == 9)
                                          extras.records[ZENTRA_PUT_VBV_FLOOR] = &floor;
                                      return extras;
                                  }});
    EXPECT_TRUE(result.ok());
    return result.bytes;
}

TEST(hostile_host, the_hosts_pace_does_not_change_a_byte) {
    const scoped_machine machine({.processors = 3});
    const byte_string fast = busy_encode(1, 0);
    EXPECT_EQ(busy_encode(1, 5), fast);
    EXPECT_NE(busy_encode(1, 0, false), fast) << "the VBV requests had no effect";
}

TEST(hostile_host, eight_instances_at_once_equal_their_solo_runs) {
    const scoped_machine machine({.processors = 2});
    std::array<byte_string, 8> together;
    {
        // The threads join when this block ends, so the comparison below sees finished results.
        // Each writes its own element of the array, and takes seed by value because the loop goes
        // on changing it.
        std::vector<std::jthread> hosts;
        for (uint32_t seed = 0; seed < together.size(); ++seed)
            hosts.emplace_back([&, seed] { together[seed] = busy_encode(seed, 0); });
    }
    for (uint32_t seed = 0; seed < together.size(); ++seed)
        EXPECT_EQ(together[seed], busy_encode(seed, 0)) << seed;
}

struct outcome {
    int32_t status = ZENTRA_OK; // the last other result
    size_t allocations = 0, requests = 0;
    byte_string bytes;
    messages printed;
};

// Goes on putting whatever the results, and checks that memory and records come back.
outcome run(const host_options& options, int pictures, bool abort = false) {
    const mpeg_v_settings settings = small_settings(32, 32);
    host its_host(options);
    // A deque keeps its elements in place as it grows. The encoder holds pointers to earlier loans
    // while new ones are added, so a vector would not do.
    std::deque<loan> loans;
    outcome result;
    // A later success does not wipe out a failure: a put that fails and one that succeeds after it
    // leave the failure in status.
    const auto note = [&](int32_t status) { result.status = status ? status : result.status; };
    // The instance lives to the end of this statement, else branch included. It is gone before the
    // allocations and loans are checked below.
    if (encoder instance(its_host, settings); instance.get()) {
        note(instance.init());
        for (const picture& each : moving_texture(format_of(settings), pictures))
            note(instance.put(each, loans.emplace_back(each.format).extras()));
        instance.done(abort);
    } else {
        note(ZENTRA_FAILED);
    }
    EXPECT_EQ(its_host.live_allocations(), 0u);
    for (const loan& each : loans)
        EXPECT_TRUE(each.returned_once());
    return {result.status, its_host.allocations, its_host.output.requests, its_host.output.bytes,
            its_host.printed};
}

TEST(hostile_host, any_allocation_may_fail) {
    const scoped_machine machine({.processors = 2});
    const size_t allocations = run({}, 5).allocations;
    // The count does not grow from 5 to 40 pictures, so failing each allocation of a short run
    // also covers a longer one.
    EXPECT_EQ(run({}, 40).allocations, allocations) << "nothing is allocated for a picture";
    for (size_t failed = 0; failed < allocations; ++failed) {
        const outcome result = run({.failed_allocation = failed}, 5);
        EXPECT_EQ(result.status, ZENTRA_FAILED) << failed;
        // The very first allocation fails without a message, and each later one is reported
        // exactly once.
        EXPECT_EQ(result.printed.errors.count("Cannot allocate memory"), failed == 0 ? 0 : 1);
        EXPECT_TRUE(result.bytes.empty());
    }
}

TEST(hostile_host, init_fails_without_its_thread_or_semaphores) {
    // With a single semaphore the second one fails, so what was already made has to be given back;
    // run checks the memory.
    for (const scoped_machine::description shortage :
         {scoped_machine::description{.thread_starts = 0}, {.semaphores = 0}, {.semaphores = 1}}) {
        const scoped_machine machine(shortage);
        const outcome result = run({}, 2);
        EXPECT_EQ(result.status, ZENTRA_FAILED);
        EXPECT_TRUE(result.printed.errors.mentions("source queue"));
    }
}

TEST(hostile_host, a_refusal_anywhere_in_the_stream_is_reported_once) {
    const scoped_machine machine({.processors = 2});
    // The undisturbed run gives the number of requests to refuse in turn and the bytes to compare
    // with.
    const outcome whole = run({.output = {.chunk_size = 4000}}, 5);
    std::vector<output_options> refusals;
    for (size_t request = 0; request < whole.requests; ++request)
        refusals.push_back({.chunk_size = 4000, .refused_request = request});
    // The steps grow from the end of the stream towards its start: 1, 2, 4, 7, 11, 17 bytes
    // missing. The end is thus tried closely and the rest sparsely, and missing never exceeds the
    // size, so the subtraction cannot wrap.
    for (size_t missing = 1; missing <= whole.bytes.size(); missing += missing / 2 + 1)
        refusals.push_back({.chunk_size = 4000, .refuse_beyond = whole.bytes.size() - missing});

    for (const output_options& refusal : refusals) {
        const outcome result = run({.output = refusal}, 5);
        EXPECT_EQ(result.printed.errors.size(), 1u);
        EXPECT_TRUE(result.printed.errors.mentions("Unable to write"));
        // What did get out must be the beginning of the whole stream, with no gap and nothing
        // written after the refusal.
        EXPECT_TRUE(std::equal(result.bytes.begin(), result.bytes.end(), whole.bytes.begin()));
    }
    // run notes the results of init and the puts but not of done, so a late refusal may show only
    // in the messages. Here the refusal comes early in 40 pictures, and a put must return it.
    EXPECT_EQ(run({.output = {.refuse_beyond = 100}}, 40).status, ZENTRA_FAILED);
}

TEST(hostile_host, an_abort_at_any_point_ends_without_an_end_code) {
    const scoped_machine machine({.processors = 2});
    // Starts at 0, so an abort before the first picture is covered too.
    for (int pictures = 0; pictures < 15; ++pictures) {
        const outcome result = run({}, pictures, true);
        EXPECT_FALSE(parse_stream(result.bytes).has_end_code);
        EXPECT_TRUE(result.printed.infos.mentions("encoding aborted: 1"));
    }
}

// The puts after it fail.
TEST(hostile_host, done_does_not_clear_an_abort_that_rate_control_raised) {
    // Noise hardly compresses, so at 200,000 bits per second it soon overruns the rate that both
    // levels answer with an abort.
    const mpeg_v_settings settings = at_constant_rate(small_settings(320, 240), 200'000, 2);
    for (const uint32_t level :
         {ZENTRA_PUT_NEVER_SKIP_ABORT_ON_VBV, ZENTRA_PUT_ABORT_RATHER_THAN_SKIP}) {
        const auto extras = [=](int) { return put_extras{level}; };
        // Enough pictures that the abort is raised while the puts go on, before Done is called.
        const encoded result = encode(settings, noise(format_of(settings), 20), {.extras = extras});
        EXPECT_EQ(result.status, ZENTRA_FAILED) << level;
        // The text may come as an error or as a warning; either will do.
        EXPECT_TRUE(result.printed.errors.mentions("Abort.") ||
                    result.printed.warnings.mentions("Abort."))
            << level;
        EXPECT_TRUE(result.printed.infos.mentions("encoding aborted: 1")) << level;
        EXPECT_FALSE(parse_stream(result.bytes).has_end_code) << level;
    }
}

// Free without Done, at any point after New.
TEST(hostile_host, freeing_an_instance_stops_it_and_gives_everything_back) {
    const struct {
        bool init, with_stream;
        int puts;
    } cases[] = {{false, false, 0}, {true, false, 0}, {true, true, 0}, {true, true, 20}};
    for (const auto& [init, with_stream, puts] : cases) {
        SCOPED_TRACE(puts);
        host its_host;
        mpeg_v_settings settings = small_settings();
        zentra_video* instance = zentraVideoNew(its_host.get_callback(), &settings, 0, -1, 0, 0);
        ASSERT_NE(instance, nullptr);
        if (init) {
            // Init without a stream must fail. The second call must fail as well, whether the
            // first one succeeded or not.
            buffstream* const stream = with_stream ? &its_host.output : nullptr;
            EXPECT_EQ(zentraVideoInit(instance, stream, 0, nullptr),
                      stream ? ZENTRA_OK : ZENTRA_FAILED);
            EXPECT_EQ(zentraVideoInit(instance, &its_host.output, 0, nullptr), ZENTRA_FAILED);
        }
        // The loans are declared outside the loop because the encoder may hold them until
        // zentraVideoFree.
        std::deque<loan> loans;
        for (const picture& each : moving_texture(format_of(settings), puts)) {
            loan& lent = loans.emplace_back(each.format);
            // The records stand in the order of the flags below, with a null at the end. The cast
            // selects the user_data_record before the pointer becomes a void*, which no longer
            // knows its type.
            void* const list[] = {&lent.source.record, &lent.reconstruction.record,
                                  static_cast<user_data_record*>(&lent.user_data), nullptr};
            // The pixels last for one turn of the loop only, so the encoder must be done with them
            // when the put returns.
            const picture_buffer buffer(each);
            const host_picture_buffer& pixels = buffer.record;
            EXPECT_EQ(zentraVideoPutFrame(instance, pixels.plane[0], pixels.stride[0], pixels.width,
                                          pixels.height, pixels.fourcc,
                                          ZENTRA_PUT_SOURCE_OUT | ZENTRA_PUT_RECON_OUT |
                                              ZENTRA_PUT_USER_DATA,
                                          list),
                      ZENTRA_OK);
        }
        // Up to 20 pictures may still be in work here. Only after this call must every loan be
        // back, and exactly once.
        zentraVideoFree(instance);
        EXPECT_EQ(its_host.live_allocations(), 0u);
        for (const loan& each : loans)
            EXPECT_TRUE(each.returned_once());
    }
}

} // namespace
} // namespace zentra::test
