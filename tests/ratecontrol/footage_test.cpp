// Rates, buffers and quality on real footage, judged from the stream's bytes alone.
#include "runtime/test_seams.h"
#include "support/judges.h"
#include "support/small_stream.h"
#include "support/vbv_verifier.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

namespace zentra::test {
namespace {

constexpr picture_format small_format = {192, 128};
constexpr double small_rate = 300'000;
constexpr int small_buffer = 6; // holds about eight pictures, as a disc's does

const clip& ten_seconds() {
    static const clip pictures = footage(small_format, 250);
    return pictures;
}

mpeg_v_settings at_average_and_peak(mpeg_v_settings settings, double average, double peak) {
    settings = at_variable_rate(settings, average, settings.const_quant);
    settings.max_bit_rate = peak;
    return settings;
}

mpeg_v_settings constant(int32_t type = ZENTRA_TYPE_MPEG2) {
    return at_constant_rate(preset(type, true, small_format.width, small_format.height), small_rate,
                            small_buffer);
}

mpeg_v_settings variable() {
    return at_average_and_peak(constant(), small_rate, 1.5 * small_rate);
}

// Every picture repeats its first field, as the record asks, without pulldown.
mpeg_v_settings repeating_first_field(mpeg_v_settings settings, int topfirst = 0) {
    settings.repeatfirst = 1;
    settings.topfirst = topfirst;
    return settings;
}

mpeg_v_settings with_pulldown(mpeg_v_settings settings, int pulldown) {
    settings = progressive(settings);
    settings.pulldown_flag = pulldown;
    settings.frame_rate_code = pulldown >= 6 ? 3 : 1;
    settings.progressive_sequence = pulldown >= 4;
    settings.topfirst = 0;
    settings.level = ZENTRA_LEVEL_HIGH;
    return settings;
}

// Each GOP's time code gives the time at which its first picture is shown, counting the pictures of
// the rate that the sequence header gives.
void expect_time_codes_on_time(const parsed_stream& stream) {
    const double rate = std::round(stream.sequence.frame_rate);
    double shown = 0;
    for (const parsed_picture& picture : stream.pictures) {
        if (const auto& gop = picture.gop) {
            EXPECT_FALSE(gop->drop_frame);
            EXPECT_NEAR(gop->minutes * 60 + gop->seconds + gop->pictures / rate, shown, 1 / rate);
        }
        shown += stream.duration(picture);
    }
}

// Returns the mean rate.
double expect_within_buffer(const mpeg_v_settings& settings, const clip& source, bool two_pass) {
    const scoped_machine machine({.processors = 2});
    const encoded result = encode(settings, source, {.two_pass = two_pass});
    EXPECT_TRUE(result.ok());
    EXPECT_TRUE(result.printed.warnings.empty()) << result.printed.warnings.front();
    const vbv_report report = verify_vbv(result.bytes);
    EXPECT_TRUE(report.ok()) << report;
    EXPECT_EQ(report.constant_rate, settings.constant_bitrate == 1);
    return parse_stream(result.bytes).mean_bit_rate();
}

TEST(real_footage, keeps_its_rate_and_its_buffer) {
    const struct {
        const char* name;
        mpeg_v_settings settings;
        bool two_pass;
        double tolerance;
    } cases[] = {
        {"constant", constant(), false, 0.05},
        {"MPEG-1", constant(ZENTRA_TYPE_MPEG1), false, 0.05},
        // whose pictures have no field to repeat
        {"MPEG-1, repeatfirst", repeating_first_field(constant(ZENTRA_TYPE_MPEG1)), false, 0.05},
        {"3:2", with_pulldown(constant(), 1), false, 0.05},
        {"2:3 progressive", with_pulldown(constant(), 5), false, 0.05},
        {"2:2 progressive", with_pulldown(constant(), 7), false, 0.05},
        {"variable", variable(), false, 0.25}, // it averages over eight seconds
        {"variable 2:3", with_pulldown(variable(), 2), false, 0.25},
        {"constant, two passes", constant(), true, 0.03},
        {"variable, two passes", variable(), true, 0.03},
    };
    for (const auto& [name, settings, two_pass, tolerance] : cases) {
        SCOPED_TRACE(name);
        EXPECT_NEAR(expect_within_buffer(settings, ten_seconds(), two_pass) / small_rate, 1,
                    tolerance);
    }
}

// The first half is allotted less than the channel brings.
TEST(real_footage, after_black_does_not_overflow_a_constant_rate_in_two_passes) {
    const clip& pictures = ten_seconds();
    expect_within_buffer(constant(),
                         black(small_format, 125) + clip(pictures.begin(), pictures.begin() + 125),
                         true);
}

// At a rate that the footage does not need, the full buffer stuffs most pictures. That surplus is
// no reason for a second pass to starve the pictures after it, as it did by 4 dB.
TEST(real_footage, looks_nearly_as_good_in_two_passes_as_in_one_at_an_ample_constant_rate) {
    const scoped_machine machine({.processors = 2});
    const mpeg_v_settings settings = at_constant_rate(constant(), 3 * small_rate, 3 * small_buffer);
    const clip source(ten_seconds().begin(), ten_seconds().begin() + 100);
    const auto quality = [&](bool two_pass) {
        const encoded result = encode(settings, source, {.two_pass = two_pass});
        EXPECT_TRUE(result.ok());
        return psnr(ffmpeg_decode(result.bytes).pictures, source);
    };
    EXPECT_GT(quality(true), quality(false) - 2);
}

// Pictures cannot then be much larger than half the buffer, but need not be any smaller.
TEST(real_footage, gets_most_of_its_rate_through_a_buffer_of_two_pictures) {
    constexpr double rate = 375'000;
    mpeg_v_settings settings = at_average_and_peak(constant(), rate, 1.2 * rate);
    settings.vbv_buffer_size = 2;
    EXPECT_GT(expect_within_buffer(settings, ten_seconds(), false), 0.55 * rate);
}

TEST(real_footage, looks_nearly_as_good_as_from_an_independent_encoder) {
    const scoped_machine machine({.processors = 4});
    // Both code progressive frames, for long enough that the model has learnt the footage.
    mpeg_v_settings settings = progressive(at_constant_rate(preset(ZENTRA_TYPE_DVD), 4e6, 112));
    settings.topfirst = 0;
    settings.altscan_tab[0] = settings.altscan_tab[1] = settings.altscan_tab[2] = 0;
    const clip source = footage(format_of(settings), 96);
    const byte_string ours = encode(settings, source).bytes;
    const byte_string theirs = ffmpeg_encode(
        source, "-c:v mpeg2video -b:v 4M -minrate 4M -maxrate 4M -bufsize 1835008 -g 12 -bf 2");
    EXPECT_LT(ours.size(), 1.05 * theirs.size());
    EXPECT_GT(psnr(ffmpeg_decode(ours).pictures, source),
              psnr(ffmpeg_decode(theirs).pictures, source) - 2);
}

// Runs of 2 to 5 pictures from each clip in turn.
clip alternating(const clip& first, const clip& second) {
    constexpr int runs[] = {2, 5, 3, 4};
    clip pictures;
    for (size_t index = 0, run = 0; index < first.size(); ++run)
        for (int left = runs[run % 4]; left > 0 && index < first.size(); --left, ++index)
            pictures.push_back(run % 2 ? second[index] : first[index]);
    return pictures;
}

// Pictures that take more than the peak rate brings even at the coarsest quantiser. Two passes once
// took half as much again as the peak; one pass let the B pictures of an anchor that it coded
// break the buffer, and an I picture take more than the buffer held.
TEST(hard_video, keeps_its_variable_rate_buffer_in_one_pass_and_in_two) {
    const scoped_machine machine({.processors = 4});
    const picture_format format = format_of(preset(ZENTRA_TYPE_DVD));
    const clip random_samples = noise(format, sanitized_length(30));
    const clip grain = footage(format, sanitized_length(75), "noise=alls=80:allf=t");
    // Once a black picture had taken the memory of what P and B pictures need, noise broke it.
    const clip black_and_noise =
        alternating(black(format, sanitized_length(40)), noise(format, sanitized_length(40)));
    const clip footage_then_noise =
        footage(format, sanitized_length(25)) + noise(format, sanitized_length(25));
    const struct {
        const char* name;
        int32_t type;
        const clip& source;
        bool two_pass;
    } cases[] = {
        {"noise, DVD", ZENTRA_TYPE_DVD, random_samples, false},
        {"noise, DVD, two passes", ZENTRA_TYPE_DVD, random_samples, true},
        {"noise, MPEG-2", ZENTRA_TYPE_MPEG2, random_samples, false},
        {"noise, MPEG-2, two passes", ZENTRA_TYPE_MPEG2, random_samples, true},
        {"grain, DVD", ZENTRA_TYPE_DVD, grain, false},
        {"grain, DVD, two passes", ZENTRA_TYPE_DVD, grain, true},
        {"grain, MPEG-2", ZENTRA_TYPE_MPEG2, grain, false},
        {"grain, MPEG-2, two passes", ZENTRA_TYPE_MPEG2, grain, true},
        {"black and noise, DVD", ZENTRA_TYPE_DVD, black_and_noise, false},
        {"black and noise, MPEG-2", ZENTRA_TYPE_MPEG2, black_and_noise, false},
        {"black and noise, MPEG-2, two passes", ZENTRA_TYPE_MPEG2, black_and_noise, true},
        {"footage, then noise, MPEG-2", ZENTRA_TYPE_MPEG2, footage_then_noise, false},
    };
    for (const auto& [name, type, source, two_pass] : cases) {
        SCOPED_TRACE(name);
        const mpeg_v_settings settings = preset(type, true, format.width, format.height);
        const encoded result = encode(settings, source, {.two_pass = two_pass});
        ASSERT_TRUE(result.ok()) << testing::PrintToString(result.printed.errors);
        // Filled at the peak rate of the header, as a variable rate is.
        const vbv_report report = verify_vbv(result.bytes);
        EXPECT_TRUE(report.ok()) << report;
    }
}

// Grain at 1920 x 1080 takes far less at the coarsest quantiser than noise of its model value, and
// fits the buffer of HD DVD when coarse: one pass once skipped nearly every P and B picture of it.
TEST(hard_video, codes_grain_that_fits_the_buffer) {
    const scoped_machine machine({.processors = 4});
    const mpeg_v_settings settings = preset(ZENTRA_TYPE_HD_DVD, false);
    const clip grain = footage(format_of(settings), sanitized_length(15), "noise=alls=40:allf=t");
    const encoded result = encode(settings, grain);
    ASSERT_TRUE(result.ok()) << testing::PrintToString(result.printed.errors);
    const vbv_report report = verify_vbv(result.bytes);
    EXPECT_TRUE(report.ok()) << report;
    const decoded shown = ffmpeg_decode(result.bytes);
    ASSERT_EQ(shown.pictures.size(), grain.size());
    // A skipped picture shows another one's grain, far worse than the I picture that opens the clip
    // and is never skipped.
    const clip opening(shown.pictures.begin(), shown.pictures.begin() + 1);
    EXPECT_GT(worst_psnr(shown.pictures, grain), worst_psnr(opening, {grain.front()}) - 3);
}

// Progressive pictures in an interlaced sequence, as zentra-encode codes them.
mpeg_v_settings as_frames(mpeg_v_settings settings) {
    settings.progressive_frame = 1;
    for (int type = 0; type < 3; ++type) {
        settings.frame_pred_dct_tab[type] = 1;
        settings.altscan_tab[type] = 0;
    }
    return settings;
}

// The P and B pictures that take more than a tenth of a bit for each luma sample, which a skipped
// one takes far less than.
int coded_p_and_b_pictures(const parsed_stream& stream) {
    const picture_format& format = stream.sequence.format;
    const double least_bits = 0.1 * format.width * format.height;
    return static_cast<int>(
        std::ranges::count_if(stream.pictures, [&](const parsed_picture& coded) {
            return coded.type != 'I' && 8.0 * static_cast<double>(coded.size) > least_bits;
        }));
}

// The room that a P or B picture leaves for the I picture after it. At the MPEG-1 sizes the motion
// search's activity is more than twice the intra measure, by which I pictures had been judged: the
// grained pattern lost every P and B picture to the room, and the noisier footage had none left,
// so that its I pictures broke the buffer. At DVD, the I picture of a cut into grain was estimated
// at a third of what it took at the coarsest quantiser, and came up to 9,312 bits short.
TEST(hard_video, leaves_room_for_the_i_pictures_of_grain_and_noise) {
    const scoped_machine machine({.processors = 4});
    const mpeg_v_settings mpeg1 = preset(ZENTRA_TYPE_DVD_MPEG1, true, 352, 288);
    const mpeg_v_settings dvd = as_frames(preset(ZENTRA_TYPE_DVD, true, 720, 576));
    const clip grained_pattern = test_pattern(format_of(mpeg1), 40, "noise=alls=60:allf=t");
    const clip noisy_footage = footage(format_of(mpeg1), 50, "noise=alls=100:allf=t");
    const clip cut_into_grain =
        footage(format_of(dvd), 75, "noise=alls=20:allf=t:enable='gte(n\\,50)'");
    const struct {
        const char* name;
        const mpeg_v_settings& settings;
        const clip& source;
        bool two_pass;
        double coded_share; // of the P and B pictures, at least; 0 for no bound
    } cases[] = {
        {"grained pattern, MPEG-1", mpeg1, grained_pattern, false, 0.25},
        {"grained pattern, MPEG-1, two passes", mpeg1, grained_pattern, true, 0.25},
        {"noisy footage, MPEG-1", mpeg1, noisy_footage, false, 0},
        {"noisy footage, MPEG-1, two passes", mpeg1, noisy_footage, true, 0},
        {"cut into grain, DVD", dvd, cut_into_grain, false, 0},
    };
    for (const auto& [name, settings, source, two_pass, coded_share] : cases) {
        SCOPED_TRACE(name);
        const encoded result = encode(settings, source, {.two_pass = two_pass});
        ASSERT_TRUE(result.ok()) << testing::PrintToString(result.printed.errors);
        // Filled at the peak rate, which the header of variable-rate MPEG-1 leaves unsaid.
        const vbv_report report = verify_vbv(result.bytes, settings.max_bit_rate);
        EXPECT_TRUE(report.ok()) << report;
        if (coded_share == 0)
            continue;
        const parsed_stream stream = parse_stream(result.bytes);
        const auto p_and_b = static_cast<double>(std::ranges::count_if(
            stream.pictures, [](const parsed_picture& coded) { return coded.type != 'I'; }));
        EXPECT_GE(coded_p_and_b_pictures(stream), coded_share * p_and_b);
    }
}

// Each part that reaches its share of the room is coded at the coarsest quantiser from there on,
// and grain there took twice the estimate. At eight parts their overruns together broke the buffer
// at a P picture of the first GOP by up to 2,296 bits, where the room kept back enough for one.
TEST(hard_video, keeps_the_buffer_of_grain_in_two_passes_at_eight_parts) {
    const scoped_machine machine({.processors = 8});
    const mpeg_v_settings mpeg1 = preset(ZENTRA_TYPE_DVD_MPEG1, true, 352, 288);
    for (const auto& [start, strength] : {std::pair{3, 8}, {6, 6}, {9, 8}}) {
        const std::string filters = "trim=start=" + std::to_string(start) +
                                    ",setpts=PTS-STARTPTS,noise=alls=" + std::to_string(strength) +
                                    ":allf=t";
        SCOPED_TRACE(filters);
        const clip grain = test_pattern(format_of(mpeg1), sanitized_length(175), filters);
        const encoded result = encode(mpeg1, grain, {.two_pass = true});
        ASSERT_TRUE(result.ok()) << testing::PrintToString(result.printed.errors);
        const vbv_report report = verify_vbv(result.bytes, mpeg1.max_bit_rate);
        EXPECT_TRUE(report.ok()) << report;
    }
}

// Where the hard stretches of the clips below lie, in display order. Under a sanitizer the clips
// are a fifth as long.
constexpr int hard_start = sanitized_length(50), rain_stop = sanitized_length(100),
              noise_length = sanitized_length(25);

// Streaks of rain, eight rows high, of which `share` are bright, lighten the luma of the footage
// from hard_start up to rain_stop, after the `timing` filter that brings it to `rate`. In double
// quotes, which keep the graph's semicolons from the shell.
std::string under_rain(const picture_format& format, double share, const std::string& timing,
                       const std::string& rate) {
    const std::string streaks =
        std::to_string(format.width) + "x" + std::to_string(format.height / 8) + ":r=" + rate;
    const std::string size = std::to_string(format.width) + ":" + std::to_string(format.height);
    return "\"" + timing + ",null[footage];color=black:s=" + streaks +
           ",format=yuv420p,geq=lum='if(lt(random(1)," + std::to_string(share) +
           "),255,16)':cb=128:cr=128,scale=" + size +
           ":flags=neighbor[rain];[footage][rain]blend=c0_mode=lighten:c1_mode=normal:"
           "c2_mode=normal:shortest=1:enable='between(n," +
           std::to_string(hard_start) + "," + std::to_string(rain_stop - 1) + ")'\"";
}

// The pictures of a clip, with a second of colour noise from `from` on.
clip with_noise(clip pictures, int from) {
    const clip random_samples = noise(pictures.front().format, noise_length);
    std::ranges::copy(random_samples, pictures.begin() + from);
    return pictures;
}

// Pictures shown from `first` up to `last`, as an independent decoder shows them.
clip shown_between(const byte_string& stream, size_t first, size_t last) {
    const clip shown = ffmpeg_decode(stream).pictures;
    return clip(shown.begin() + std::min(first, shown.size()),
                shown.begin() + std::min(last, shown.size()));
}

mpeg_v_settings studio_quality() {
    mpeg_v_settings settings = preset(ZENTRA_TYPE_MPEG2, true, 720, 576);
    settings.profile = ZENTRA_PROFILE_422;
    settings.chroma_format = 2;
    settings.dc_precision = 2;
    return settings;
}

// A clip of hard video and what its stream must show.
struct room_case {
    const char* name;
    const mpeg_v_settings& settings;
    clip source;
    bool two_pass;
    size_t first = 0, last = 0; // the pictures judged, in display order
    double coded_share = 0;     // of their P and B pictures, at least
    double worst_psnr = 0;      // of any of them, in dB
};

// That the stream keeps its buffer, a variable rate's filled at the peak rate, which MPEG-1 leaves
// unsaid, and that the pictures judged are coded and look as the case asks.
void expect_room_kept(const room_case& row) {
    SCOPED_TRACE(row.name);
    const mpeg_v_settings& settings = row.settings;
    ASSERT_EQ(zentraVideoChkSettings(nullptr, &settings, 0), 0);
    const encoded result = encode(settings, row.source, {.two_pass = row.two_pass});
    ASSERT_TRUE(result.ok()) << testing::PrintToString(result.printed.errors);
    const vbv_report report =
        verify_vbv(result.bytes, settings.constant_bitrate ? 0 : settings.max_bit_rate);
    EXPECT_TRUE(report.ok()) << report;
    parsed_stream judged = parse_stream(result.bytes);
    std::erase_if(judged.pictures, [&](const parsed_picture& coded) {
        const auto shown = static_cast<size_t>(coded.display_number);
        return coded.type == 'I' || shown < row.first || shown >= row.last;
    });
    EXPECT_GE(coded_p_and_b_pictures(judged), row.coded_share * judged.pictures.size());
    if (row.worst_psnr > 0) {
        const clip judged_source(row.source.begin() + row.first, row.source.begin() + row.last);
        EXPECT_GT(worst_psnr(shown_between(result.bytes, row.first, row.last), judged_source),
                  row.worst_psnr);
    }
}

// What a P or B picture leaves in the buffer for the next I picture is counted to when that is
// due: at MPEG-1 sizes, where an I picture of hard video takes most of the buffer, the P pictures
// had been skipped as if it came next, with the buffer full. A scene cut becomes an I picture only
// where the buffer holds one.
TEST(hard_video, keeps_the_room_for_the_next_i_picture_until_it_is_due) {
    const scoped_machine machine({.processors = 3});
    const mpeg_v_settings mpeg1 = preset(ZENTRA_TYPE_DVD_MPEG1, true, 352, 288);
    mpeg_v_settings mpeg1_cuts = mpeg1;
    mpeg1_cuts.video_flags |= ZENTRA_VIDEO_SCENE_CHECK;
    mpeg_v_settings hd_dvd = progressive(preset(ZENTRA_TYPE_HD_DVD, false, 1280, 720));
    hd_dvd.frame_rate_code = 7;
    mpeg_v_settings hd_dvd_frames = as_frames(preset(ZENTRA_TYPE_HD_DVD, false, 1280, 720));
    hd_dvd_frames.frame_rate_code = 7;
    const picture_format small = format_of(mpeg1), large = format_of(hd_dvd);
    const int length = sanitized_length(150);
    const clip rain = footage(small, length, under_rain(small, 0.1, "setpts=N/25/TB", "25"));
    const clip rain_on_a_crop = footage(
        small, length,
        under_rain(small, 0.05,
                   "hflip,crop=iw/2:ih*2/3:iw*15/32:ih*5/18,scale=352:288,setpts=N/25/TB", "25"));
    const clip hd_rain =
        footage(large, length, under_rain(large, 0.1, "fps=60000/1001", "60000/1001"));
    const clip hd_rain_on_the_pattern =
        generated(large, sanitized_length(62), "testsrc2=size=1280x720:rate=60000/1001",
                  under_rain(large, 0.05, "format=yuv420p", "60000/1001"));
    const clip noisy_footage = footage(small, sanitized_length(120), "noise=alls=100:allf=t");
    const size_t from = hard_start, to = rain_stop, all = std::numeric_limits<int>::max();
    const room_case cases[] = {
        {"rain, MPEG-1", mpeg1, rain, false, from, to, 0.85},
        {"rain on a crop, MPEG-1, two passes", mpeg1, rain_on_a_crop, true, from, to, 0, 20},
        // A P picture at a cut into noise, where the rain had left the buffer low, became an I
        // picture that did not fit.
        {"rain, then a cut into noise, MPEG-1", mpeg1_cuts, with_noise(rain, sanitized_length(62)),
         false},
        {"rain on a crop, then a cut into noise, MPEG-1, two passes", mpeg1_cuts,
         with_noise(rain_on_a_crop, sanitized_length(70)), true},
        {"noisy footage, MPEG-1", mpeg1, noisy_footage, false, 0, all, 0.25},
        {"noisy footage, MPEG-1, two passes", mpeg1, noisy_footage, true, 0, all, 0.25},
        {"rain, HD DVD at 59.94 Hz", hd_dvd, hd_rain, false, from, to, 0.6},
        // The floor of a B picture of rain, counted on top of coefficients that already held it,
        // put the picture above its room, and it was skipped although it fitted.
        {"rain on the test pattern, HD DVD at 59.94 Hz", hd_dvd_frames, hd_rain_on_the_pattern,
         false, from, to, 1},
    };
    for (const room_case& row : cases)
        expect_room_kept(row);
}

// What the I pictures of black took at the coarsest quantiser, half what the estimate gives, is
// not carried to the noise after them, where the first I picture had fallen up to 327,239 bits
// short, nor to a B picture of noise, which takes a third more against the estimate than an I
// picture. At a constant rate the first picture of fine detail is held to the buffer, which it had
// broken.
TEST(hard_video, judges_the_next_i_picture_by_the_video_that_it_shows) {
    const scoped_machine machine({.processors = 3});
    const mpeg_v_settings dvd = as_frames(preset(ZENTRA_TYPE_DVD, true, 720, 576));
    const mpeg_v_settings blu_ray = as_frames(preset(ZENTRA_TYPE_BD_HDMV, true, 1920, 1080));
    const mpeg_v_settings xdcam =
        as_frames(preset(ZENTRA_TYPE_XDCAM_1080_VBR_35, true, 1440, 1080));
    const mpeg_v_settings studio = studio_quality();
    const mpeg_v_settings vcd = preset(ZENTRA_TYPE_VCD);
    const auto black_then_noise = [](const mpeg_v_settings& settings) {
        return with_noise(black(format_of(settings), sanitized_length(100)), hard_start);
    };
    // Cells of a cellular automaton, a few samples wide.
    const clip fine_detail =
        generated(format_of(vcd), 5,
                  "life=s=320x240:mold=10:ratio=0.1:seed=1:death_color=#C83232:"
                  "life_color=#00ff00",
                  "scale=1280:720:flags=neighbor,scale=352:288");
    const room_case cases[] = {
        {"black into noise, DVD", dvd, black_then_noise(dvd), false},
        {"black into noise, Blu-ray", blu_ray, black_then_noise(blu_ray), false},
        {"black into noise, XDCAM HD", xdcam, black_then_noise(xdcam), false},
        {"footage into noise, MPEG-2 4:2:2", studio,
         with_noise(footage(format_of(studio), sanitized_length(150)), sanitized_length(25)),
         false},
        {"fine detail from the start, VideoCD", vcd, fine_detail, false},
    };
    for (const room_case& row : cases)
        expect_room_kept(row);
}

// At a constant rate the channel never pauses: a P or B picture of noise that the coarsest
// quantiser does not fit was coded anyway, and ran late, where skipping it leaves its inflow to the
// buffer. The next I picture's room is kept as at a variable rate. A second pass then took the
// allotments of the skipped pictures, which the full buffer had stuffed, as bits still due, and
// spent 3 % more than the channel brought.
TEST(hard_video, keeps_a_constant_rate_buffer_through_noise) {
    const scoped_machine machine({.processors = 3});
    const mpeg_v_settings vcd = preset(ZENTRA_TYPE_VCD);
    const mpeg_v_settings mpeg1 = preset(ZENTRA_TYPE_MPEG1, true, 352, 288);
    const picture_format format = format_of(vcd);
    const clip grey_noise = generated(format, noise_length, "color=c=gray:s=352x288:r=25",
                                      "format=yuv420p,noise=alls=100:allf=t");
    // Long enough that what the buffer holds at the start and at the end weighs little in the mean.
    const int length = sanitized_length(1000);
    clip amid = footage(format, length);
    std::ranges::copy(grey_noise, amid.begin() + hard_start);
    const clip first = grey_noise + footage(format, length - noise_length);
    const struct {
        const char* name;
        const mpeg_v_settings& settings;
        const clip& source;
    } cases[] = {
        {"noise amid footage, VideoCD", vcd, amid},
        {"noise amid footage, MPEG-1", mpeg1, amid},
        {"noise first, VideoCD", vcd, first},
    };
    for (const auto& row : cases)
        for (const bool two_pass : {false, true}) {
            SCOPED_TRACE(testing::Message() << row.name << (two_pass ? ", two passes" : ""));
            const encoded result = encode(row.settings, row.source, {.two_pass = two_pass});
            EXPECT_TRUE(result.ok()) << testing::PrintToString(result.printed.errors);
            const vbv_report report = verify_vbv(result.bytes);
            EXPECT_TRUE(report.ok()) << report;
            // The channel brings the rate's bits from the stream's first bit to its last: for the
            // pictures' time less one picture, plus the first picture's wait in the buffer, less
            // the last one's wait after its last bit, each at most a buffer's worth of bits.
            const parsed_stream stream = parse_stream(result.bytes);
            const double rate = row.settings.bit_rate, picture_rate = stream.sequence.frame_rate;
            const double seconds = static_cast<double>(row.source.size()) / picture_rate;
            const auto buffer = static_cast<double>(stream.sequence.vbv_buffer_size);
            EXPECT_NEAR(stream.mean_bit_rate(), rate, (buffer + rate / picture_rate) / seconds);
        }
}

// MPEG-1 at 1920 x 1080 leaves a P or B picture about nine bits a macroblock, fewer than its
// headers take at the coarsest quantiser. Estimated by their coefficients alone, at a third of
// what they took, such pictures were coded where they did not fit: up to 13 of 150 pictures of
// footage at film rates came late in one pass and 35 in two. A close-up whose first B picture took
// less than its floor, just short of the coarsest quantiser, was recorded as if its headers and
// vectors fell with the quantiser too, and the next B picture, estimated by that record at 70 % of
// what it took, came up to 19,000 bits late in two passes. A B picture whose references had been
// skipped had four times as many intra macroblocks as its first pass, each of them twice what the
// estimate gave it, and came 37,000 bits late in the fifth second.
TEST(real_footage, keeps_a_constant_rate_buffer_in_mpeg1_at_1920_x_1080) {
    mpeg_v_settings settings = preset(ZENTRA_TYPE_MPEG1, true, 1920, 1080);
    const auto expect_within_buffer = [&](const char* name, const clip& source, int frame_rate_code,
                                          bool two_pass, int processors = 3) {
        SCOPED_TRACE(testing::Message() << name << ", frame_rate_code " << frame_rate_code
                                        << (two_pass ? ", two passes" : ", one pass")
                                        << ", processors " << processors);
        const scoped_machine machine({.processors = processors});
        settings.frame_rate_code = frame_rate_code;
        const encoded result = encode(settings, source, {.two_pass = two_pass});
        EXPECT_TRUE(result.ok()) << testing::PrintToString(result.printed.errors);
        const vbv_report report = verify_vbv(result.bytes);
        EXPECT_TRUE(report.ok()) << report;
    };
    const clip source = footage(format_of(settings), sanitized_length(150));
    const clip start(source.begin(), source.begin() + sanitized_length(90));
    for (const int frame_rate_code : {1, 3}) // 23.976 and 25 Hz
        for (const bool two_pass : {false, true})
            expect_within_buffer("from the start", start, frame_rate_code, two_pass);
    for (const int frame_rate_code : {1, 2}) // 23.976 and 24 Hz
        expect_within_buffer("five seconds", source, frame_rate_code, true);
    const clip close_up =
        footage(format_of(settings), 6, "trim=start_frame=120,setpts=PTS-STARTPTS,hflip");
    // In one part, as a host of one processor codes it, and in several, which change the bytes.
    for (const int processors : {1, 3, 8})
        expect_within_buffer("close-up", close_up, 1, true, processors);
}

mpeg_v_settings with_timing(mpeg_v_settings settings, int pulldown, int frame_rate_code,
                            int progressive_sequence, int progressive_frame) {
    if (progressive_frame)
        settings = progressive(settings);
    settings.progressive_sequence = progressive_sequence;
    settings.progressive_frame = progressive_frame;
    settings.pulldown_flag = pulldown;
    settings.frame_rate_code = frame_rate_code;
    settings.level = ZENTRA_LEVEL_HIGH; // for the rates above 30 Hz
    return settings;
}

// Without pulldown, a picture of a progressive sequence that repeats its first field shows its
// frame twice, or three times when the top field comes first.
int frames_per_picture(const mpeg_v_settings& settings) {
    const bool repeats = settings.pulldown_flag == 0 && settings.repeatfirst != 0 &&
                         settings.progressive_sequence != 0;
    return !repeats ? 1 : settings.topfirst ? 3 : 2;
}

// For as long as the pictures last at the record's frame rate, within the buffer, and with time
// codes that keep up with the display.
void expect_to_play_at_its_frame_rate(const mpeg_v_settings& settings, const clip& source) {
    constexpr double frame_rates[] = {24000.0 / 1001, 24, 25, 30000.0 / 1001, 30, 50,
                                      60000.0 / 1001, 60};
    const encoded result = encode(settings, source);
    ASSERT_TRUE(result.ok());
    EXPECT_TRUE(result.printed.warnings.empty()) << result.printed.warnings.front();
    const vbv_report report = verify_vbv(result.bytes);
    EXPECT_TRUE(report.ok()) << report;
    EXPECT_EQ(report.constant_rate, settings.constant_bitrate == 1);
    const double seconds = static_cast<double>(std::size(source) * frames_per_picture(settings)) /
                           frame_rates[settings.frame_rate_code - 1];
    EXPECT_NEAR(ffmpeg_duration(result.bytes), seconds, 1e-3);
    EXPECT_NEAR(mpeg2dec_duration(result.bytes), seconds, 1e-3);
    expect_time_codes_on_time(parse_stream(result.bytes));
}

// Pulldown sets both flags of every picture. Without it, the record's own repeatfirst goes on each
// picture: in the high profile, whose limits admit it at every rate, and in the main profile, which
// admits it above 50 Hz.
struct field_flags {
    int repeatfirst, topfirst, profile;
};

constexpr field_flags record_field_flags[] = {{0, 0, ZENTRA_PROFILE_MAIN},
                                              {1, 0, ZENTRA_PROFILE_HIGH},
                                              {1, 1, ZENTRA_PROFILE_HIGH},
                                              {1, 0, ZENTRA_PROFILE_MAIN},
                                              {1, 1, ZENTRA_PROFILE_MAIN}};

TEST(pulldown_sweep,
     plays_every_combination_that_the_rules_accept_at_the_frame_rate_of_the_record) {
    const scoped_machine machine({.processors = 2});
    // Whole cadences of four pictures, which 3:2 pulldown shows in ten fields.
    const clip source(ten_seconds().begin(), ten_seconds().begin() + 4 * sanitized_length(10));
    constexpr int pulldowns[] = {0, 1, 2, 4, 5, 6, 7};
    int accepted[8] = {}; // by pulldown_flag
    int repeating = 0;
    for (const int pulldown : pulldowns)
        for (int code = 1; code <= 8; ++code)
            for (const int scan : {0, 1, 2, 3}) // progressive_sequence, progressive_frame
                for (const mpeg_v_settings& rate : {constant(), variable()})
                    for (const auto [repeatfirst, topfirst, profile] : record_field_flags) {
                        if (pulldown != 0 && repeatfirst != 0)
                            continue;
                        mpeg_v_settings settings =
                            with_timing(rate, pulldown, code, scan >> 1, scan & 1);
                        if (repeatfirst != 0)
                            settings = repeating_first_field(settings, topfirst);
                        settings.profile = profile;
                        if (zentraVideoChkSettings(nullptr, &settings, ZENTRA_CHECK_GENERIC_ONLY))
                            continue;
                        ++accepted[pulldown];
                        repeating += repeatfirst;
                        SCOPED_TRACE(testing::Message()
                                     << "pulldown " << pulldown << ", code " << code << ", scan "
                                     << scan << ", repeatfirst " << repeatfirst << ", topfirst "
                                     << topfirst << ", constant rate "
                                     << settings.constant_bitrate);
                        expect_to_play_at_its_frame_rate(settings, source);
                    }
    // The sweep plays something of every mode, and frames repeated without pulldown.
    for (const int pulldown : pulldowns)
        EXPECT_GT(accepted[pulldown], 0) << "pulldown " << pulldown;
    EXPECT_GT(repeating, 0);
}

// One second of noise between two stretches of footage, coded with `settings`.
struct recovery_case {
    const char* name;
    const mpeg_v_settings& settings;
    bool two_pass;
    double mean_drop, worst_drop; // in dB, at most
};

// Once the noise has passed, the footage is to look as it does coded alone.
void expect_footage_recovers(const recovery_case& row) {
    SCOPED_TRACE(row.name);
    constexpr size_t hard_to = hard_start + noise_length, settled = hard_to + 25;
    const picture_format format = format_of(row.settings);
    const clip source = with_noise(footage(format, settled + sanitized_length(75)), hard_start);
    const clip after(source.begin() + hard_to, source.end());
    const clip judged(source.begin() + settled, source.end());

    // The settled pictures, as an independent decoder shows them.
    const auto settled_pictures = [&](const clip& coded) {
        const encoded result = encode(row.settings, coded, {.two_pass = row.two_pass});
        EXPECT_TRUE(result.ok()) << testing::PrintToString(result.printed.errors);
        const vbv_report report = verify_vbv(result.bytes, row.settings.max_bit_rate);
        EXPECT_TRUE(report.ok()) << report;
        const decoded shown = ffmpeg_decode(result.bytes);
        EXPECT_EQ(shown.pictures.size(), coded.size());
        const size_t first = shown.pictures.size() - judged.size();
        return clip(shown.pictures.begin() + std::min(first, shown.pictures.size()),
                    shown.pictures.end());
    };
    const clip through = settled_pictures(source);
    const clip alone = settled_pictures(after);
    ASSERT_EQ(through.size(), judged.size());
    ASSERT_EQ(alone.size(), judged.size());
    EXPECT_GT(psnr(through, judged), psnr(alone, judged) - row.mean_drop);
    EXPECT_GT(worst_psnr(through, judged), worst_psnr(alone, judged) - row.worst_drop);
}

// One pass once skipped every P and B picture to the end, and two passes at MPEG-1 left the
// footage 2.9 dB worse.
TEST(hard_video, leaves_the_footage_after_it_as_good_as_coded_alone) {
    const scoped_machine machine({.processors = 4});
    const mpeg_v_settings dvd = preset(ZENTRA_TYPE_DVD);
    const mpeg_v_settings mpeg1 = preset(ZENTRA_TYPE_DVD_MPEG1, true, 352, 288);
    const recovery_case cases[] = {
        {"DVD", dvd, false, 3, 4},
        {"DVD, two passes", dvd, true, 3, 4},
        {"MPEG-1", mpeg1, false, 3, 4},
        {"MPEG-1, two passes", mpeg1, true, 1, 4},
    };
    for (const recovery_case& row : cases)
        expect_footage_recovers(row);
}

// Two passes coded the noise's P and B pictures at up to nine times their allotments, and repaid
// that from the footage after it, which looked 7 dB worse.
TEST(hard_video, leaves_the_footage_after_it_its_bits_at_xdcam_hd_in_two_passes) {
    const scoped_machine machine({.processors = 4});
    const mpeg_v_settings xdcam = preset(ZENTRA_TYPE_XDCAM_540_VBR_8);
    expect_footage_recovers({"XDCAM HD at 540 lines, two passes", xdcam, true, 2, 4.5});
}

// A still with a small patch that crosses it, under fine grain: its B pictures take a tenth of
// what its I pictures take.
clip crossed_still(const picture_format& format, int count) {
    const std::string size = std::to_string(format.width) + "x" + std::to_string(format.height);
    return generated(format, count,
                     "\"mandelbrot=s=" + size +
                         ":r=25,trim=end_frame=1,loop=loop=-1:size=1,setpts=N/25/TB[still];"
                         "testsrc2=s=64x96:r=25[patch];[still][patch]overlay=x='mod(t*25,288)':"
                         "y=120,noise=alls=3:allf=t\"");
}

// The mean size of the pictures of each type shown from `first` on.
std::map<char, double> mean_sizes(const parsed_stream& stream, int first) {
    std::map<char, double> sizes, counts;
    for (const parsed_picture& coded : stream.pictures)
        if (coded.display_number >= first) {
            sizes[coded.type] += static_cast<double>(coded.size);
            ++counts[coded.type];
        }
    for (auto& [type, size] : sizes)
        size /= counts[type];
    return sizes;
}

// The mean sizes of the pictures of each type from a second after a second of noise, in a stream
// that runs through it and in one of the footage after it alone.
struct sizes_after_noise {
    std::map<char, double> through, alone;
};

sizes_after_noise two_pass_sizes_after_noise(const mpeg_v_settings& settings, const clip& source) {
    constexpr int hard_to = hard_start + noise_length, settled = hard_to + 25;
    const auto sizes = [&](const clip& coded, int first) {
        const encoded result = encode(settings, coded, {.two_pass = true});
        EXPECT_TRUE(result.ok()) << testing::PrintToString(result.printed.errors);
        const vbv_report report = verify_vbv(result.bytes, settings.max_bit_rate);
        EXPECT_TRUE(report.ok()) << report;
        return mean_sizes(parse_stream(result.bytes), first);
    };
    return {sizes(source, settled), sizes(clip(source.begin() + hard_to, source.end()), 25)};
}

// A second of noise raised the share of the P and B pictures in the second pass for the whole
// stream, and its skipped P and B pictures left their allotments to the footage after it, a share
// to each picture whatever its type: there the P and B pictures drained the buffer that the I
// pictures needed, and the I pictures took less than the P pictures and less than half what they
// take in the footage alone, the B pictures three times as much.
TEST(hard_video, leaves_the_i_pictures_of_the_footage_after_it_their_bits_in_two_passes) {
    const mpeg_v_settings mpeg1 = preset(ZENTRA_TYPE_DVD_MPEG1, true, 352, 288);
    const clip source = with_noise(
        crossed_still(format_of(mpeg1), hard_start + noise_length + 25 + sanitized_length(75)),
        hard_start);
    for (const int processors : {1, 8}) {
        SCOPED_TRACE(testing::Message() << processors << " processors");
        const scoped_machine machine({.processors = processors});
        auto [through, alone] = two_pass_sizes_after_noise(mpeg1, source);
        EXPECT_GT(through['I'], through['P']);
        EXPECT_GT(through['I'], 0.75 * alone['I']);
        EXPECT_LT(through['B'], 1.5 * alone['B']);
    }
}

} // namespace
} // namespace zentra::test
