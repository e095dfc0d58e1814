// The rules of the consumer tape formats DVHS, MicroMV and HDV.
#include "settings/rules.h"

namespace zentra {
namespace {

namespace dvhs {

// The first enumerator takes the DVHS base code and the rest count up from it, so position fixes
// each value: bad_height is base + 2 and bad_progressive is base + 8. These numbers reach the
// caller of check_settings, so an entry inserted in the middle would shift the codes of those
// after it. The micromv and hdv enums reuse many of the names with other values, which is why each
// set sits in a namespace of its own.
enum breach : int {
    bad_profile = ZENTRA_BREACH_DVHS,
    bad_level,
    bad_height,
    bad_frame_rate,
    bad_chroma_format,
    bad_sequence_header,
    bad_size,
    bad_aspect_ratio,
    bad_progressive
};

// First of two stages for main level. It ties height and frame rate to the TV system, and
// check_sd_format later ties height to width. Both are needed: 720x480 marked PAL satisfies V223
// in the later stage but has already broken V194 here.
void check_sd_video_system(checker& check, const mpeg_v_settings& s) {
    if (is_pal(s)) {
        check.rule(none_of(s.vertical_size, 576, 288), bad_height,
                   "V194:Invalid video vertical size (%d) for PAL DVHS SDTV, should be 576 or 288",
                   s.vertical_size);
        // Arguments of check.rule are evaluated whether or not the rule is broken, so rate() is
        // called even when found is false.
        const rate_off_list outside = frame_rate_outside(s, fps_25);
        check.rule(outside.found, bad_frame_rate,
                   "V195:Invalid video frame rate (%.2f) for PAL DVHS SDTV, should be 25 fps",
                   outside.rate());
    } else {
        check.rule(none_of(s.vertical_size, 480, 240), bad_height,
                   "V196:Invalid video vertical size (%d) for NTSC DVHS SDTV, should be 480 or 240",
                   s.vertical_size);
        check.rule(
            carries_over_30_hz(s), bad_frame_rate,
            "V197:Invalid video frame rate (%.2f) for NTSC DVHS SDTV, should be 23.976, 24, 29.97 or 30 fps",
            judged_frame_rate(s));
    }
}

// A coarse test of height against TV system, made before the width is looked at. check_hd_format
// narrows it afterwards: PAL 1280x576 passes V198 and then breaks V207, which wants 720.
void check_hd_video_system(checker& check, const mpeg_v_settings& s) {
    if (is_pal(s))
        check.rule(
            none_of(s.vertical_size, 576, 720, 1080), bad_height,
            "V198:Invalid video vertical size (%d) for PAL DVHS HDTV, should be 576, 720 or 1080",
            s.vertical_size);
    else
        check.rule(
            none_of(s.vertical_size, 480, 720, 1080), bad_height,
            "V199:Invalid video vertical size (%d) for NTSC DVHS HDTV, should be 480, 720 or 1080",
            s.vertical_size);
}

// V202 takes 480 and 576 without asking for the system, because check_hd_video_system has already
// matched the two: NTSC 720x576 breaks V199 there and passes here.
void check_hd_720_wide(checker& check, const mpeg_v_settings& s) {
    check.rule(
        none_of(s.vertical_size, 480, 576), bad_size,
        "V202:Invalid video horizontal size(%d)/vertical size(%d) combination for DVHS HDTV, vertical size should be 480 or 576",
        s.horizontal_size, s.vertical_size);
    check.rule(none_of(s.aspect_ratio, aspect_4_3, aspect_16_9), bad_aspect_ratio,
               "V203:Invalid video aspect ratio for 720 DVHS HDTV, should be 4:3 or 16:9");
    // The level alone doubles the demanded rate. PAL 720x576 must run at 25 fps at main level
    // (V195), but at 50 fps once a high level brings it here.
    if (is_pal(s)) {
        const rate_off_list outside = frame_rate_outside(s, fps_50);
        check.rule(outside.found, bad_frame_rate,
                   "V204:Invalid video frame rate (%.2f) for PAL DVHS 720 HDTV, should be 50 fps",
                   outside.rate());
    } else {
        const rate_off_list outside = frame_rate_outside(s, fps_59_94);
        check.rule(
            outside.found, bad_frame_rate,
            "V205:Invalid video frame rate (%.2f) for NTSC DVHS 720 HDTV, should be 59.97 fps",
            outside.rate());
    }
    check.rule(s.progressive_sequence == 0, bad_progressive,
               "V206:Invalid video progressive sequence (%d) for DVHS 720 HDTV, should be 1",
               s.progressive_sequence);
}

// Frame rate plays no part here or in check_hd_video_system, so the DVHS rules accept 1280x720
// whatever its rate.
void check_hd_1280_wide(checker& check, const mpeg_v_settings& s) {
    check.rule(
        s.vertical_size != 720, bad_size,
        "V207:Invalid video horizontal size(%d)/vertical size(%d) combination for DVHS HDTV, vertical size should be 720",
        s.horizontal_size, s.vertical_size);
    check.rule(s.aspect_ratio != aspect_16_9, bad_aspect_ratio,
               "V208:Invalid video aspect ratio for DVHS HDTV, should be 16:9");
    check.rule(s.progressive_sequence == 0, bad_progressive,
               "V209:Invalid video progressive sequence (%d) for DVHS HDTV, should be 1",
               s.progressive_sequence);
}

// Both systems need 1080 lines and differ in frame rate; the height rule is written twice so that
// each message can name its system.
void check_hd_1440_wide(checker& check, const mpeg_v_settings& s) {
    if (is_pal(s)) {
        check.rule(
            s.vertical_size != 1080, bad_size,
            "V210:Invalid video horizontal size(%d)/vertical size(%d) combination for PAL DVHS HDTV, vertical size should be 1080",
            s.horizontal_size, s.vertical_size);
        const rate_off_list outside = frame_rate_outside(s, fps_25);
        check.rule(outside.found, bad_frame_rate,
                   "V211:Invalid video frame rate (%.2f) for PAL DVHS HDTV, should be 25 fps",
                   outside.rate());
    } else {
        check.rule(
            s.vertical_size != 1080, bad_size,
            "V212:Invalid video horizontal size(%d)/vertical size(%d) combination for NTSC DVHS HDTV, vertical size should be 1080",
            s.horizontal_size, s.vertical_size);
        const rate_off_list outside = frame_rate_outside(s, fps_29_97, fps_30);
        check.rule(
            outside.found, bad_frame_rate,
            "V213:Invalid video frame rate (%.2f) for NTSC DVHS HDTV, should be 29.97 or 30 fps",
            outside.rate());
    }
    check.rule(s.aspect_ratio != aspect_16_9, bad_aspect_ratio,
               "V214:Invalid video aspect ratio for DVHS HDTV, should be 16:9");
    // The opposite of the 720 and 1280 wide formats, which demand a progressive sequence:
    // 1440x1080 has to be coded with progressive_sequence 0.
    check.rule(s.progressive_sequence != 0, bad_progressive,
               "V215:Invalid video progressive sequence (%d) for DVHS HDTV, should be 0",
               s.progressive_sequence);
}

// The first rule holds for both systems, although its text says PAL.
void check_hd_1920_wide(checker& check, const mpeg_v_settings& s) {
    check.rule(
        s.vertical_size != 1080, bad_size,
        "V216:Invalid video horizontal size(%d)/vertical size(%d) combination for PAL DVHS HDTV, vertical size should be 1080",
        s.horizontal_size, s.vertical_size);
    if (is_pal(s)) {
        const rate_off_list outside = frame_rate_outside(s, fps_25);
        check.rule(outside.found, bad_frame_rate,
                   "V217:Invalid video frame rate (%.2f) for PAL DVHS HDTV, should be 25 fps",
                   outside.rate());
    } else {
        // The accepted rates include 23.976 and 24 fps, which the NTSC list for 1440 wide (V213)
        // does not have.
        check.rule(
            carries_over_30_hz(s), bad_frame_rate,
            "V218:Invalid video frame rate (%.2f) for NTSC DVHS HDTV, should be 23.976, 24, 29.97 or 30 fps",
            judged_frame_rate(s));
    }
    check.rule(s.aspect_ratio != aspect_16_9, bad_aspect_ratio,
               "V219:Invalid video aspect ratio for DVHS HDTV, should be 16:9");
    // Narrower than the rule for 1440 wide: progressive_sequence is not fixed at one value, and
    // the record is refused just where is_interlaced_film holds.
    check.rule(is_interlaced_film(s), bad_progressive,
               "V220:Invalid video progressive sequence (%d) for DVHS HDTV, should be 1",
               s.progressive_sequence);
}

// Picks the rules by width, the one property that tells the high-level formats apart. The height
// has been matched to the TV system by then, so each branch needs to judge only its own
// combination.
void check_hd_format(checker& check, const mpeg_v_settings& s) {
    switch (s.horizontal_size) {
    case 720:
        return check_hd_720_wide(check, s);
    case 1280:
        return check_hd_1280_wide(check, s);
    case 1440:
        return check_hd_1440_wide(check, s);
    case 1920:
        return check_hd_1920_wide(check, s);
    // An unlisted width ends the format checks with this single message; aspect ratio and
    // progressive_sequence are not judged, since what they should be depends on the width.
    default:
        check.fail(
            bad_size,
            "V221:Invalid video horizontal size (%d) for DVHS HDTV, should be 720, 1280, 1440 or 1920",
            s.horizontal_size);
    }
}

// Second stage for main level, run after check_sd_video_system. The permitted heights depend on
// the width group, and the widest choice, including the half heights 240 and 288, is open to 352
// wide alone.
void check_sd_format(checker& check, const mpeg_v_settings& s) {
    const int width = s.horizontal_size, height = s.vertical_size;
    // Stands ahead of the width branches so that it covers each width, an unlisted one included.
    // When it breaks together with a size rule, bad_progressive is therefore the earlier of the
    // two.
    check.rule(is_interlaced_film(s), bad_progressive,
               "V222:Invalid video progressive sequence (%d) for DVHS SDTV, should be 1",
               s.progressive_sequence);
    if (any_of(width, 720, 544, 480)) {
        // Heights 288 and 240 got through check_sd_video_system but are refused at these widths:
        // PAL 720x288 passes V194 and breaks V223.
        check.rule(
            none_of(height, 480, 576), bad_size,
            "V223:Invalid video horizontal size(%d)/vertical size(%d) combination for DVHS SDTV, vertical size should be 480 or 576",
            width, height);
    } else if (any_of(width, 704, 640)) {
        // PAL cannot satisfy this together with V194, so 704 and 640 are in effect NTSC widths:
        // PAL 704x576 breaks V224, and PAL 704x480 has already broken V194.
        check.rule(
            height != 480, bad_size,
            "V224:Invalid video horizontal size(%d)/vertical size(%d) combination for DVHS SDTV, vertical size should be 480",
            width, height);
    } else if (width == 352) {
        // The heights are those of V194 and V196, so a wrong one at 352 wide breaks two rules. The
        // rule in check_sd_video_system ran earlier, so its bad_height comes ahead of bad_size.
        // The system is part of both conditions here, which lets at most one of V225 and V226
        // break.
        check.rule(
            is_pal(s) && none_of(height, 576, 288), bad_size,
            "V225:Invalid video horizontal size(%d)/vertical size(%d) combination for DVHS SDTV, vertical size should be 576 or 288",
            width, height);
        check.rule(
            !is_pal(s) && none_of(height, 480, 240), bad_size,
            "V226:Invalid video horizontal size(%d)/vertical size(%d) combination for DVHS SDTV, vertical size should be 480 or 240",
            width, height);
        // The limit of 480 separates half heights from full ones: 352x240 and 352x288 need
        // progressive_sequence set, while 352x480 and 352x576 pass this rule with either value.
        check.rule(height < 480 && s.progressive_sequence == 0, bad_progressive,
                   "V227:Invalid video progressive sequence (%d) for DVHS SDTV, should be 1",
                   s.progressive_sequence);
    } else {
        check.fail(
            bad_size,
            "V228:Invalid video horizontal size (%d) for DVHS, should be 720, 704, 640, 544, 480 or 352",
            width);
    }
}

} // namespace dvhs

namespace micromv {

// Offsets are not shared between formats: base + 8 is bad_width here but bad_progressive in the
// DVHS set, so a code has meaning only against its own base.
enum breach : int {
    bad_profile = ZENTRA_BREACH_MICROMV,
    bad_level,
    bad_gop_length,
    bad_height,
    bad_frame_rate,
    bad_anchor_distance,
    bad_sequence_header,
    bad_aspect_ratio,
    bad_width
};

void check_video_system(checker& check, const mpeg_v_settings& s) {
    if (is_pal(s)) {
        check.rule(s.i_frame_distance > 12, bad_gop_length,
                   "V182:Invalid video I frame distance (%d) for PAL MicroMV, should be <= 12",
                   s.i_frame_distance);
        check.rule(s.vertical_size != 576, bad_height,
                   "V183:Invalid video vertical size (%d) for PAL MicroMV, should be 576",
                   s.vertical_size);
        const rate_off_list outside = frame_rate_outside(s, fps_25);
        check.rule(outside.found, bad_frame_rate,
                   "V184:Invalid video frame rate (%.2f) for PAL MicroMV, should be 25 fps",
                   outside.rate());
    } else {
        check.rule(s.i_frame_distance > 15, bad_gop_length,
                   "V185:Invalid video I frame distance (%d) for NTSC MicroMV, should be <= 15",
                   s.i_frame_distance);
        check.rule(s.vertical_size != 480, bad_height,
                   "V186:Invalid video vertical size (%d) for NTSC MicroMV, should be 480",
                   s.vertical_size);
        const rate_off_list outside = frame_rate_outside(s, fps_29_97);
        check.rule(outside.found, bad_frame_rate,
                   "V187:Invalid video frame rate (%.2f) for NTSC MicroMV, should be 29.97 fps",
                   outside.rate());
    }
}

} // namespace micromv

namespace hdv {

// Numbered by position like the other sets, which puts bad_sequence_end at base + 14. HD1 and HD2
// draw on this one enum, so a code by itself does not tell which of the two was being checked.
enum breach : int {
    bad_profile = ZENTRA_BREACH_HDV,
    bad_level,
    bad_gop_length,
    bad_height,
    bad_frame_rate,
    bad_sequence_header,
    bad_aspect_ratio,
    bad_width,
    bad_progressive,
    bad_rate_mode,
    bad_bit_rate,
    bad_primaries,
    bad_transfer,
    bad_matrix,
    bad_sequence_end
};

// In bits per second, the unit of the bit_rate field it is compared with.
constexpr int hd2_bit_rate = 25'000'000;

void check_profile(checker& check, const mpeg_v_settings& s) {
    check.rule(s.profile != ZENTRA_PROFILE_MAIN, bad_profile,
               "V258:Invalid video profile for HDV, should be main");
}

void check_gop_length(checker& check, const mpeg_v_settings& s) {
    if (is_pal(s))
        check.rule(s.i_frame_distance > 15, bad_gop_length,
                   "V260:Invalid video GOP size (%d) for PAL HDV, should be <= 15",
                   s.i_frame_distance);
    else
        check.rule(s.i_frame_distance > 18, bad_gop_length,
                   "V261:Invalid video GOP size (%d) for NTSC HDV, should be <= 18",
                   s.i_frame_distance);
}

void check_sequence_header(checker& check, const mpeg_v_settings& s) {
    check.rule(s.write_sequence_header == 0, bad_sequence_header,
               "V268:Invalid write sequence header setting (disabled) for HDV, should be enabled");
}

// `hd` is true for a level other than main and switches between two sets of rules. Main level
// fixes one height per system and also the frame rate; the others allow a second height, 720, and
// leave the rate to check_hd1_480p_or_576p.
void check_hd1_video_system(checker& check, const mpeg_v_settings& s, bool hd) {
    const int height = s.vertical_size;
    if (is_pal(s)) {
        check.rule(!hd && height != 576, bad_height,
                   "V262:Invalid video vertical size (%d) for PAL HDV HD1, should be 576", height);
        // Worked out for both kinds of level, but it counts only at main level. Without the !hd
        // below, a 576p record at 50 fps would break V263 here although V271 demands that very
        // rate.
        const rate_off_list outside = frame_rate_outside(s, fps_25);
        check.rule(!hd && outside.found, bad_frame_rate,
                   "V263:Invalid video frame rate (%.2f) for PAL HDV HD1, should be 25fps",
                   outside.rate());
        check.rule(hd && none_of(height, 576, 720), bad_height,
                   "V266:Invalid video vertical size (%d) for PAL HDV HD1, should be 576 or 720",
                   height);
    } else {
        check.rule(!hd && height != 480, bad_height,
                   "V264:Invalid video vertical size (%d) for NTSC HDV HD1, should be 480", height);
        const rate_off_list outside = frame_rate_outside(s, fps_23_976, fps_29_97);
        check.rule(
            !hd && outside.found, bad_frame_rate,
            "V265:Invalid video frame rate (%.2f) for NTSC HDV HD1, should be 23.976 or 29.97 fps",
            outside.rate());
        // Accepts either height without regard to width. 1280x480 passes here and is caught by
        // V273 in check_hd1_format.
        check.rule(hd && none_of(height, 480, 720), bad_height,
                   "V267:Invalid video vertical size (%d) for NTSC HDV HD1, should be 480 or 720",
                   height);
    }
}

// Reached only for 720 wide above main level, where the rate demanded is twice the PAL rate of
// main level: 50 fps instead of 25.
void check_hd1_480p_or_576p(checker& check, const mpeg_v_settings& s) {
    check.rule(none_of(s.aspect_ratio, aspect_4_3, aspect_16_9), bad_aspect_ratio,
               "V270:Invalid video aspect ratio for HDV HD1, should be 4:3 or 16:9");
    if (is_pal(s)) {
        const rate_off_list outside = frame_rate_outside(s, fps_50);
        // A PAL record with pulldown_22p is excused from the 50 fps rule, so 25 fps passes with
        // that flag and breaks V271 without it. The NTSC branch has no such exception.
        check.rule(outside.found && s.pulldown_flag != pulldown_22p, bad_frame_rate,
                   "V271:Invalid video frame rate (%.2f) for PAL HDV 576P HD1, should be 50 fps",
                   outside.rate());
    } else {
        const rate_off_list outside = frame_rate_outside(s, fps_59_94);
        check.rule(
            outside.found, bad_frame_rate,
            "V272:Invalid video frame rate (%.2f) for NTSC HDV 480P HD1, should be 59.97 fps",
            outside.rate());
    }
}

// Ties height to width after check_hd1_video_system has tied it to the TV system. That earlier
// stage lets 720x720 through above main level, and V269 refuses it here.
void check_hd1_format(checker& check, const mpeg_v_settings& s, bool hd) {
    const int width = s.horizontal_size, height = s.vertical_size;
    if (width == 720) {
        check.rule(
            none_of(height, 480, 576), bad_height,
            "V269:Invalid video horizontal size(%d)/vertical size(%d) combination for HDV HD1, vertical size should be 480 or 576",
            width, height);
        // At main level the frame rate was settled in check_hd1_video_system; calling this there
        // as well would demand 50 fps of a record that V263 holds to 25.
        if (hd)
            check_hd1_480p_or_576p(check, s);
    } else if (width == 1280 && hd) {
        check.rule(
            height != 720, bad_height,
            "V273:Invalid video horizontal size(%d)/vertical size(%d) combination for HDV 1280 HD1, vertical size should be 720",
            width, height);
        check.rule(s.aspect_ratio != aspect_16_9, bad_aspect_ratio,
                   "V274:Invalid video aspect ratio for HDV 720P HD1, should be 16:9");
    } else {
        check.fail(bad_width,
                   "V275:Invalid video horizontal size (%d) for HDV HD1, should be 720 or 1280",
                   width);
    }
    // Kept outside the width branches, so it also applies to a width that has just been refused.
    check.rule(hd && s.progressive_sequence == 0, bad_progressive,
               "V276:Invalid video progressive sequence (%d) for HDV HD1, should be 1",
               s.progressive_sequence);
}

// The messages carry %d and so take the integer frame_rate_code, where the other frame rate rules
// print rate() with %.2f. In the MPEG-2 table code 3 is 25 fps and code 4 is 29.97 fps.
void check_hd2_frame_rate(checker& check, const mpeg_v_settings& s) {
    if (is_pal(s)) {
        const rate_off_list outside = frame_rate_outside(s, fps_25);
        check.rule(outside.found, bad_frame_rate,
                   "V278:Invalid video frame rate code (%d) for PAL HDV HD2, should be 3",
                   outside.frame_rate_code);
    } else {
        const rate_off_list outside = frame_rate_outside(s, fps_29_97, fps_23_976);
        check.rule(outside.found, bad_frame_rate,
                   "V279:Invalid video frame rate code (%d) for NTSC HDV HD2, should be 4",
                   outside.frame_rate_code);
    }
}

// MPEG-2 gives BT.709 the value 1 in all three tables, so one constant serves for the three
// fields. Each has its own code, so the first wrong field can be told from the result.
void check_hd2_colours(checker& check, const mpeg_v_settings& s) {
    check.rule(s.color_primaries != colour_bt709, bad_primaries,
               "V286:Invalid video color primaries (%d) for HDV HD2, should be 1",
               s.color_primaries);
    check.rule(s.transfer_characteristics != colour_bt709, bad_transfer,
               "V287:Invalid video transfer characteristics (%d) for HDV HD2, should be 1",
               s.transfer_characteristics);
    check.rule(s.matrix_coefficients != colour_bt709, bad_matrix,
               "V288:Invalid video matrix coefficients (%d) for HDV HD2, should be 1",
               s.matrix_coefficients);
}

} // namespace hdv
} // namespace

// Runs the DVHS rules from general to particular: profile, level, TV system, chroma format,
// sequence header, then the size combination. The order is part of the result, because the code of
// the first broken rule is what check_settings returns.
void check_dvhs(checker& check, const mpeg_v_settings& s) {
    using namespace dvhs;
    // Any level but main counts as high here. A level refused by V193 is therefore still taken
    // through the high-level rules and may add their messages to its own.
    const bool sd = s.level == ZENTRA_LEVEL_MAIN;
    check.rule(s.profile != ZENTRA_PROFILE_MAIN, bad_profile,
               "V192:Invalid video profile for DVHS, should be main");
    // MPEG-2 level codes fall as the level rises, so "greater than main" means a lower level, and
    // high1440 and high pass.
    check.rule(s.level > ZENTRA_LEVEL_MAIN, bad_level,
               "V193:Invalid video level for DVHS, should be main, high1440 or high");
    if (sd)
        check_sd_video_system(check, s);
    else
        check_hd_video_system(check, s);
    check.rule(s.chroma_format != chroma_420, bad_chroma_format,
               "V200:Invalid video chroma format for DVHS, must be 4:2:0");
    check.rule(s.write_sequence_header == 0, bad_sequence_header,
               "V201:Invalid write sequence header setting (disabled) for DVHS, should be enabled");
    if (sd)
        check_sd_format(check, s);
    else
        check_hd_format(check, s);
}

// MicroMV has a single level and width, so the rules need no branch on format; just the TV system
// varies the limits, inside check_video_system.
void check_micromv(checker& check, const mpeg_v_settings& s) {
    using namespace micromv;
    check.rule(s.profile != ZENTRA_PROFILE_MAIN, bad_profile,
               "V180:Invalid video profile for MicroMV, should be main");
    check.rule(s.level != ZENTRA_LEVEL_MAIN, bad_level,
               "V181:Invalid video level for MicroMV, should be main");
    check_video_system(check, s);
    // A distance of 3 between anchor pictures leaves room for two B pictures between them; 4 is
    // refused.
    check.rule(s.p_frame_distance > 3, bad_anchor_distance,
               "V188:Invalid video P frame distance (%d) for MicroMV, should be <= 3",
               s.p_frame_distance);
    check.rule(
        s.write_sequence_header == 0, bad_sequence_header,
        "V189:Invalid write sequence header setting (disabled) for MicroMV, should be enabled");
    check.rule(none_of(s.aspect_ratio, aspect_4_3, aspect_16_9), bad_aspect_ratio,
               "V190:Invalid video aspect ratio for MicroMV, should be 4:3 or 16:9");
    check.rule(s.horizontal_size != 720, bad_width,
               "V191:Invalid video horizontal size(%d) for MicroMV, should be 720",
               s.horizontal_size);
}

// HD1 covers several sizes, so the level is turned into `hd` once and handed to both the system
// stage and the format stage, which must agree on it.
void check_hdv_hd1(checker& check, const mpeg_v_settings& s) {
    using namespace hdv;
    const bool hd = s.level != ZENTRA_LEVEL_MAIN;
    check_profile(check, s);
    check.rule(s.level > ZENTRA_LEVEL_MAIN, bad_level,
               "V259:Invalid video level for HDV HD1, should be main, high1440 or high");
    check_gop_length(check, s);
    check_hd1_video_system(check, s, hd);
    check_sequence_header(check, s);
    check_hd1_format(check, s, hd);
}

// HD2 is one fixed format, 1440x1080 at 16:9 and a constant 25 Mbit/s, so most rules compare with
// a single value. PAL and NTSC differ only in frame rate and GOP limit.
void check_hdv_hd2(checker& check, const mpeg_v_settings& s) {
    using namespace hdv;
    check_profile(check, s);
    check.rule(s.level != ZENTRA_LEVEL_HIGH_1440, bad_level,
               "V277:Invalid video level for HDV HD2, should be high1440");
    check_hd2_frame_rate(check, s);
    check_gop_length(check, s);
    check.rule(s.horizontal_size != 1440, bad_width,
               "V280:Invalid video horizontal size (%d) for HDV HD2, should be 1440",
               s.horizontal_size);
    check.rule(s.vertical_size != 1080, bad_height,
               "V281:Invalid video vertical size (%d) for HDV HD2, should be 1080",
               s.vertical_size);
    check_sequence_header(check, s);
    check.rule(s.aspect_ratio != aspect_16_9, bad_aspect_ratio,
               "V282:Invalid video aspect ratio for HDV HD2, should be 16:9");
    // Mode and rate are judged separately: a variable-rate record whose bit_rate happens to be
    // 25'000'000 passes V284 and is stopped by this rule alone.
    check.rule(!is_cbr(s), bad_rate_mode,
               "V283:Invalid video variable bitrate for HDV HD2, should be constant");
    // An exact match and not an upper limit, so 24'000'000 is refused just as 26'000'000 is.
    check.rule(to_int(s.bit_rate) != hd2_bit_rate, bad_bit_rate,
               "V284:Invalid video bitrate (%d) for HDV HD2, should be %d Mbps", to_int(s.bit_rate),
               hd2_bit_rate);
    // HD1 above main level demands the reverse, progressive_sequence 1 (V276).
    check.rule(s.progressive_sequence != 0, bad_progressive,
               "V285:Invalid video progressive sequence (%d) for HDV HD2, should be 0",
               s.progressive_sequence);
    check_hd2_colours(check, s);
    check.rule(s.sequence_end_code != 0, bad_sequence_end,
               "V289:Invalid video sequence end code (%d) for HDV HD2, should be 0",
               s.sequence_end_code);
}

} // namespace zentra
