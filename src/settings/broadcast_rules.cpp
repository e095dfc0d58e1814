// The rules of DVB, ATSC and CableLabs video on demand.
#include "settings/rules.h"

namespace zentra {
namespace {

namespace dvb {

// The values count up from ZENTRA_BREACH_DVB, so bad_size is that plus 6, and a new name in the
// middle would renumber those after it. Several messages can share a value, as V168 and V170 share
// bad_height; the V number tells them apart.
enum breach : int {
    bad_profile = ZENTRA_BREACH_DVB,
    bad_height,
    bad_frame_rate,
    bad_chroma_format,
    bad_sequence_header,
    bad_aspect_ratio,
    bad_size
};

// The first argument of check.rule is the breach, not the requirement: a height of 576 makes
// none_of(576, 576, 288) false and passes. The height is judged here by video system and in
// check_sd_size by width, and a picture has to satisfy both.
void check_sd_video_system(checker& check, const mpeg_v_settings& s) {
    if (is_pal(s)) {
        check.rule(none_of(s.vertical_size, 576, 288), bad_height,
                   "V168:Invalid video vertical size (%d) for PAL DVB SDTV, should be 576 or 288",
                   s.vertical_size);
        const rate_off_list outside = frame_rate_outside(s, fps_25);
        check.rule(outside.found, bad_frame_rate,
                   "V169:Invalid video frame rate (%.2f) for PAL DVB SDTV, should be 25fps",
                   outside.rate());
    } else {
        check.rule(none_of(s.vertical_size, 480, 240), bad_height,
                   "V170:Invalid video vertical size (%d) for NTSC DVB SDTV, should be 480 or 240",
                   s.vertical_size);
        check.rule(
            carries_over_30_hz(s), bad_frame_rate,
            "V171:Invalid video frame rate (%.2f) for NTSC DVB SDTV, should be 23.976, 24, 29.97 or 30 fps",
            judged_frame_rate(s));
    }
}

// Ties the height to the width. Widths 720, 544 and 480 take 480 or 576 lines whatever the video
// system, which check_sd_video_system judges: PAL 720x480 passes here but breaks V168, while PAL
// 720x288 passes V168 but breaks V175.
void check_sd_size(checker& check, const mpeg_v_settings& s) {
    const int width = s.horizontal_size, height = s.vertical_size;
    if (any_of(width, 720, 544, 480))
        check.rule(
            none_of(height, 480, 576), bad_size,
            "V175:Invalid video horizontal size(%d)/vertical size(%d) combination for DVB SDTV, vertical size should be 480 or 576",
            width, height);
    else if (width == 640)
        check.rule(
            height != 480, bad_size,
            "V176:Invalid video horizontal size(%d)/vertical size(%d) combination for DVB SDTV, vertical size should be 480",
            width, height);
    else if (width == 352 && is_pal(s))
        check.rule(
            none_of(height, 576, 288), bad_size,
            "V177:Invalid video horizontal size(%d)/vertical size(%d) combination for DVB SDTV, vertical size should be 576 or 288",
            width, height);
    else if (width == 352)
        check.rule(
            none_of(height, 480, 240), bad_size,
            "V178:Invalid video horizontal size(%d)/vertical size(%d) combination for DVB SDTV, vertical size should be 480 or 240",
            width, height);
    else
        check.fail(
            bad_size,
            "V179:Invalid video horizontal size (%d) for DVB, should be 720, 640, 544, 480 or 352",
            width);
}

} // namespace dvb

namespace atsc {

// Counts up from ZENTRA_BREACH_ATSC to bad_progressive, which is that plus 9. Names recur with
// other offsets, bad_size being plus 7 here and plus 6 in dvb; the namespaces keep them apart.
enum breach : int {
    bad_profile = ZENTRA_BREACH_ATSC,
    bad_height,
    bad_frame_rate,
    bad_bit_rate,
    bad_chroma_format,
    bad_vbv_size,
    bad_sequence_header,
    bad_size,
    bad_aspect_ratio,
    bad_progressive
};

constexpr int highest_bit_rate = 19'400'000;
constexpr int highest_hdr_bit_rate = 38'800'000;

// PAL gets the higher limit whatever its mpeg_type: 25,000,000 passes for PAL, and for NTSC only
// with ZENTRA_TYPE_ATSC_HDR. The double itself is compared; to_int serves the message, whose %d
// needs an int.
void check_bit_rate(checker& check, const mpeg_v_settings& s) {
    const double rate = coded_rate_of(s).rate;
    if (s.mpeg_type == ZENTRA_TYPE_ATSC_HDR || is_pal(s))
        check.rule(rate > highest_hdr_bit_rate, bad_bit_rate,
                   "V233:Invalid video bit rate(%d) for ATSC HDR, must be <= %d", to_int(rate),
                   highest_hdr_bit_rate);
    else
        check.rule(rate > highest_bit_rate, bad_bit_rate,
                   "V234:Invalid video bit rate(%d) for ATSC, must be <= %d", to_int(rate),
                   highest_bit_rate);
}

void check_progressive(checker& check, const mpeg_v_settings& s, bool required) {
    check.rule(required && s.progressive_sequence == 0, bad_progressive,
               "V240:Invalid video progressive sequence (%d) for ATSC HDTV, should be 1",
               s.progressive_sequence);
}

// Gets only the six widths that check_format sends here, so the last case of the height rule means
// 480, 544 or 720, which need 576 lines. Together with the heights that check_atsc allows, 640 and
// 704 can pass only as NTSC and the other four only as PAL.
void check_sd_format(checker& check, const mpeg_v_settings& s) {
    const int width = s.horizontal_size, height = s.vertical_size;
    const bool has_480_lines = any_of(width, 640, 704);
    if (width == 352)
        check.rule(
            none_of(height, 576, 288), bad_size,
            "V238:Invalid video horizontal size(%d)/vertical size(%d) combination for ATSC HDTV, vertical size should be 288 or 576",
            width, height);
    else // the text names both heights, but each width allows only one
        check.rule(
            height != (has_480_lines ? 480 : 576), bad_size,
            "V241:Invalid video horizontal size(%d)/vertical size(%d) combination for ATSC HDTV, vertical size should be 480 or 576",
            width, height);
    // 640x480 is 4:3 with square pixels already, as 640 / 480 = 1.33, so either code fits it.
    if (width == 640)
        check.rule(none_of(s.aspect_ratio, aspect_square, aspect_4_3), bad_aspect_ratio,
                   "V242:Invalid video aspect ratio for ATSC HDTV, should be square or 4:3");
    else
        check.rule(none_of(s.aspect_ratio, aspect_4_3, aspect_16_9), bad_aspect_ratio,
                   "V239:Invalid video aspect ratio for ATSC HDTV, should be 4:3 or 16:9");
    // At 640 and 704 only 29.97 and 30 fps may be interlaced: 704x480 at 59.94 has to be
    // progressive. Of the other widths only 352x288 must be; 352x576 and 720x576 may be either.
    check_progressive(check, s,
                      has_480_lines ? none_of(s.frame_rate_code, fps_29_97, fps_30)
                                    : width == 352 && height == 288);
}

// Gets only 1280 and 1920 from check_format, so the else branch means 1920. Only that width is
// held to 30 Hz here: 1280x720 at 59.94 passes.
void check_hd_format(checker& check, const mpeg_v_settings& s) {
    const int width = s.horizontal_size, height = s.vertical_size;
    if (width == 1280) {
        check.rule(
            height != 720, bad_size,
            "V243:Invalid video horizontal size(%d)/vertical size(%d) combination for ATSC HDTV, vertical size should be 720",
            width, height);
    } else {
        check.rule(
            height != 1080, bad_size,
            "V245:Invalid video horizontal size(%d)/vertical size(%d) combination for ATSC HDTV, vertical size should be 1080",
            width, height);
        check.rule(
            carries_over_30_hz(s), bad_frame_rate,
            "V246:Invalid video frame rate (%.2f) for ATSC HDTV, should be 23.976, 24, 25, 29.97 or 30 fps",
            judged_frame_rate(s));
    }
    check.rule(none_of(s.aspect_ratio, aspect_square, aspect_16_9), bad_aspect_ratio,
               "V244:Invalid video aspect ratio for ATSC HDTV, should be square or 16:9");
    // Relies on the order of the MPEG-2 rate codes: 1 is 23.976, 2 is 24 and 3 is 25 fps. So
    // 1920x1080 must be progressive at the two film rates and may be interlaced at 25, 29.97 and
    // 30.
    check_progressive(check, s, width == 1280 || s.frame_rate_code <= fps_24);
}

// A width added to either list needs its own case in the check behind it, or it falls into the
// else there and is held to 576 or 1080 lines.
void check_format(checker& check, const mpeg_v_settings& s) {
    if (any_of(s.horizontal_size, 352, 480, 544, 640, 704, 720))
        check_sd_format(check, s);
    else if (any_of(s.horizontal_size, 1280, 1920))
        check_hd_format(check, s);
    else
        check.fail(
            bad_size,
            "V247:Invalid video horizontal size (%d) for ATSC HDTV, should be 352, 480, 544, 640, 704, 720, 1280 or 1920",
            s.horizontal_size);
}

} // namespace atsc

namespace cablelabs {

// Counts up from ZENTRA_BREACH_CABLELABS to bad_height, which is that plus 11. Width and height
// have values of their own here, as no rule judges them in combination.
enum breach : int {
    bad_profile = ZENTRA_BREACH_CABLELABS,
    bad_level,
    bad_aspect_ratio,
    bad_frame_rate,
    bad_gop_length,
    bad_anchor_distance,
    bad_rate_mode,
    bad_bit_rate,
    bad_sequence_header,
    bad_picture_structure,
    bad_width,
    bad_height
};

constexpr int highest_sd_bit_rate = 3'180'000;
constexpr int highest_hd_bit_rate = 18'100'000;

// Reached only at high level. Unlike check_sd_format it does not ask for a constant rate; the
// height follows in check_video_system.
void check_hd_format(checker& check, const mpeg_v_settings& s) {
    check.rule(s.aspect_ratio != aspect_16_9, bad_aspect_ratio,
               "V402:Invalid video aspect ratio for HD CableLabs, should be 16:9");
    check.rule(to_int(s.bit_rate) > highest_hd_bit_rate, bad_bit_rate,
               "V403:Invalid video bitrate (%d) for HD CableLabs, should be <= %d Mbps",
               to_int(s.bit_rate), highest_hd_bit_rate);
    check.rule(s.horizontal_size != 1920, bad_width,
               "V404:Invalid video horizontal size (%d) for HD CableLabs, should be 1920",
               s.horizontal_size);
}

// Also gets the levels that are neither main nor high, since check_cablelabs sends everything but
// high here.
void check_sd_format(checker& check, const mpeg_v_settings& s) {
    check.rule(s.aspect_ratio != aspect_4_3, bad_aspect_ratio,
               "V405:Invalid video aspect ratio for SD CableLabs, should be 4:3");
    check.rule(!is_cbr(s), bad_rate_mode,
               "V406:Invalid video variable bitrate for CableLabs, should be constant");
    check.rule(to_int(s.bit_rate) > highest_sd_bit_rate, bad_bit_rate,
               "V407:Invalid video bitrate (%d) for SD CableLabs, should be <= %d Mbps",
               to_int(s.bit_rate), highest_sd_bit_rate);
    check.rule(none_of(s.horizontal_size, 352, 528), bad_width,
               "V408:Invalid video horizontal size (%d) for SD CableLabs, should be 528 or 352",
               s.horizontal_size);
}

// PAL means 25 fps with 1080 or 576 lines, NTSC 29.97 fps with 1080 or 480. `hd` decides which of
// the two height rules can be broken: at main level 528x576 passes for PAL and breaks V414 for
// NTSC.
void check_video_system(checker& check, const mpeg_v_settings& s, bool hd) {
    const int height = s.vertical_size;
    if (is_pal(s)) {
        const rate_off_list outside = frame_rate_outside(s, fps_25);
        check.rule(outside.found, bad_frame_rate,
                   "V409:Invalid video frame rate code (%d) for PAL CableLabs, should be 3",
                   outside.frame_rate_code);
        check.rule(hd && height != 1080, bad_height,
                   "V410:Invalid video vertical size (%d) for PAL HD CableLabs, should be 1080",
                   height);
        check.rule(!hd && height != 576, bad_height,
                   "V411:Invalid video vertical size (%d) for PAL SD CableLabs, should be 576",
                   height);
    } else {
        const rate_off_list outside = frame_rate_outside(s, fps_29_97);
        check.rule(outside.found, bad_frame_rate,
                   "V412:Invalid video frame rate code (%d) for NTSC CableLabs, should be 4",
                   outside.frame_rate_code);
        check.rule(hd && height != 1080, bad_height,
                   "V413:Invalid video vertical size (%d) for NTSC HD CableLabs, should be 1080",
                   height);
        check.rule(!hd && height != 480, bad_height,
                   "V414:Invalid video vertical size (%d) for NTSC SD CableLabs, should be 480",
                   height);
    }
}

} // namespace cablelabs
} // namespace

void check_dvb(checker& check, const mpeg_v_settings& s) {
    using namespace dvb;
    // MPEG-2 level codes fall as the level rises (low 10, main 8, high 1440 6, high 4), so this
    // holds for main and low. Those are judged by height, frame rate and size, the levels above by
    // aspect ratio, and both by the rules in between.
    const bool sd = s.level >= ZENTRA_LEVEL_MAIN;
    check.rule(none_of(s.profile, ZENTRA_PROFILE_MAIN, ZENTRA_PROFILE_SIMPLE), bad_profile,
               "V167:Invalid video profile (%d) for DVB, should be simple or main", s.profile);
    if (sd)
        check_sd_video_system(check, s);
    check.rule(s.chroma_format != chroma_420, bad_chroma_format,
               "V172:Invalid video chroma format for DVB, must be 4:2:0");
    check.rule(s.write_sequence_header == 0, bad_sequence_header,
               "V173:Invalid write sequence header setting (disabled) for DVB, should be enabled");
    if (sd)
        check_sd_size(check, s);
    else
        check.rule(none_of(s.aspect_ratio, aspect_16_9, aspect_2_21), bad_aspect_ratio,
                   "V174:Invalid video aspect ratio for DVB HDTV, should be 16:9 or 2.21:1");
}

void check_atsc(checker& check, const mpeg_v_settings& s) {
    using namespace atsc;
    const int height = s.vertical_size;
    check.rule(s.profile != ZENTRA_PROFILE_MAIN, bad_profile,
               "V229:Invalid video profile (%d) for ATSC HDTV, should be main", s.profile);
    // Judges the height by video system alone; check_format ties it to the width later. PAL
    // 640x576 passes here and breaks V241 there.
    if (is_pal(s))
        check.rule(
            none_of(height, 288, 576, 720, 1080), bad_height,
            "V230:Invalid video vertical size (%d) for PAL ATSC HDTV, should be 288, 576, 720 or 1080",
            height);
    else
        check.rule(
            none_of(height, 480, 720, 1080), bad_height,
            "V231:Invalid video vertical size (%d) for NTSC ATSC HDTV, should be 480, 720 or 1080",
            height);
    // Leaves rates above 30 Hz to pictures at least 640 wide and at most 720 high: 704x480 and
    // 1280x720 pass at 59.94, 544x576 breaks the rule at 50.
    check.rule(
        (height > 720 || s.horizontal_size < 640) && carries_over_30_hz(s), bad_frame_rate,
        "V232:Invalid video frame rate (%.2f) for ATSC HDTV, should be 23.976, 24, 25, 29.97 or 30 fps",
        judged_frame_rate(s));
    check_bit_rate(check, s);
    check.rule(s.chroma_format != chroma_420, bad_chroma_format,
               "V235:Invalid video chroma format for ATSC HDTV, must be 4:2:0");
    // The text spells the limit out as 488, so it has to change together with max_atsc_vbv_size.
    check.rule(s.vbv_buffer_size > max_atsc_vbv_size, bad_vbv_size,
               "V236:Invalid video vbv buffer size (%d) for ATSC HDTV, should be <= 488",
               s.vbv_buffer_size);
    check.rule(
        s.write_sequence_header == 0, bad_sequence_header,
        "V237:Invalid write sequence header setting (disabled) for ATSC HDTV, should be enabled");
    check_format(check, s);
}

void check_cablelabs(checker& check, const mpeg_v_settings& s) {
    using namespace cablelabs;
    // Only high itself counts as HD. High 1440 breaks V401 and leaves this false, so the SD limits
    // and heights apply to it.
    const bool hd = s.level == ZENTRA_LEVEL_HIGH;
    check.rule(s.profile != ZENTRA_PROFILE_MAIN, bad_profile,
               "V400:Invalid video profile for CableLabs, should be main");
    check.rule(none_of(s.level, ZENTRA_LEVEL_HIGH, ZENTRA_LEVEL_MAIN), bad_level,
               "V401:Invalid video level for CableLabs, should be main or high");
    if (hd)
        check_hd_format(check, s);
    else
        check_sd_format(check, s);
    check_video_system(check, s, hd);
    // Both lengths are multiples of the P distance of 3 that the next rule demands: 12 / 3 = 4 and
    // 15 / 3 = 5. Neither is tied to a video system, so PAL may use 15 and NTSC 12.
    check.rule(none_of(s.i_frame_distance, 12, 15), bad_gop_length,
               "V415:Invalid video GOP size (%d) for CableLabs, should be 15 or 12",
               s.i_frame_distance);
    check.rule(s.p_frame_distance != 3, bad_anchor_distance,
               "V416:Invalid video P frame distance (%d) for CableLabs, should be 3",
               s.p_frame_distance);
    check.rule(
        s.write_sequence_header == 0, bad_sequence_header,
        "V417:Invalid write sequence header setting (disabled) for CableLabs, should be enabled");
    check.rule(s.fieldpic == 1, bad_picture_structure,
               "V418:Invalid picture structure setting (%d) for CableLabs, should be 0",
               s.fieldpic);
}

} // namespace zentra
