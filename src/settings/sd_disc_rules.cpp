// The rules of VideoCD, SuperVCD, DVD-Video and DVD-VR.
#include "settings/rules.h"

namespace zentra {
namespace {

// The system of a frame_rate_code; one that is of neither is held to the PAL rules.
bool is_ntsc_disc(const mpeg_v_settings& s, int frame_rate_code) {
    // Film at 23.976 belongs to NTSC on a VideoCD, or when any pulldown is set. A pulldown that
    // the generic rules refuse leaves the judged code at film, and the flag still keeps the disc
    // in NTSC here, so the refusal stays with those rules.
    const bool film_allowed = s.pulldown_flag != pulldown_none || s.mpeg_type == ZENTRA_TYPE_VCD;
    return frame_rate_code == fps_29_97 || (frame_rate_code == fps_23_976 && film_allowed);
}

// This is not the plain opposite of is_ntsc_disc, because 25 fps is PAL. A rate of 24 or 30 fps is
// in neither system: it breaks the frame rate rule and is then also measured against the PAL
// sizes.
bool has_no_video_system(const mpeg_v_settings& s, int frame_rate_code) {
    return frame_rate_code != fps_25 && !is_ntsc_disc(s, frame_rate_code);
}

// The system goes by the rate that the stream carries, to which pulldown raises film.
bool is_ntsc_disc(const mpeg_v_settings& s) {
    return is_ntsc_disc(s, judged_frame_rate_code(s));
}

// Takes the same judged code as is_ntsc_disc, so the rate rule and the choice of PAL or NTSC
// limits cannot disagree about the rate.
bool has_no_video_system(const mpeg_v_settings& s) {
    return has_no_video_system(s, judged_frame_rate_code(s));
}

// The rate that the rule of a disc without a system prints: the record's, unless only pulldown
// takes it out of both systems.
double rate_of_no_system(const mpeg_v_settings& s) {
    // A record at 24 fps prints its own rate. One at 25 fps with 2:2 pulldown in a progressive
    // sequence is a PAL record whose stream carries 50, so 50 is printed.
    return has_no_video_system(s, s.frame_rate_code) ? frame_rate(s) : judged_frame_rate(s);
}

namespace vcd {

enum breach : int {
    bad_frame_rate = ZENTRA_BREACH_VCD,
    bad_width,
    bad_height,
    bad_rate_mode,
    bad_bit_rate
};

// Both ends, in bit/s, belong to the range: 1'140'000 and 1'151'929 pass, 1'151'930 does not.
constexpr int lowest_bit_rate = 1'140'000;
constexpr int highest_bit_rate = 1'151'929;

} // namespace vcd

namespace svcd {

// PAL and NTSC share one code for each demand, so only the text tells a host which system's limit
// was broken. The values count up from the base, so their order must stay.
enum breach : int {
    bad_frame_rate = ZENTRA_BREACH_SVCD,
    bad_gop_length,
    bad_height,
    bad_width,
    bad_anchor_distance,
    bad_profile,
    bad_level,
    bad_user_blocks,
    bad_progressive,
    bad_aspect_ratio,
    bad_bit_rate,
    bad_max_bit_rate,
    bad_vbv_size
};

// In bit/s; the same ceiling serves a constant rate and the maximum of a variable one.
constexpr int highest_bit_rate = 2'646'848;

void check_video_system(checker& check, const mpeg_v_settings& s) {
    check.rule(has_no_video_system(s), bad_frame_rate,
               "V095:Invalid video frame rate (%.2ffps) for SVCD, should be 25fps or 29.97fps",
               rate_of_no_system(s));
    // Film with accepted pulldown is judged at 29.97 and so gets the NTSC limits. The two
    // distances last about equally long: 18 pictures at 29.97 fps and 15 at 25 fps both take 0.6
    // seconds.
    if (is_ntsc_disc(s)) {
        check.rule(s.i_frame_distance > 18, bad_gop_length,
                   "V098:Invalid video I frame distance (%d) for NTSC SVCD, should be <= 18",
                   s.i_frame_distance);
        check.rule(s.vertical_size != 480, bad_height,
                   "V099:Invalid video vertical size (%d) for NTSC SVCD, should be 480",
                   s.vertical_size);
    } else {
        check.rule(s.i_frame_distance > 15, bad_gop_length,
                   "V096:Invalid video I frame distance (%d) for PAL SVCD, should be <= 15",
                   s.i_frame_distance);
        check.rule(s.vertical_size != 576, bad_height,
                   "V097:Invalid video vertical size (%d) for PAL SVCD, should be 576",
                   s.vertical_size);
    }
}

} // namespace svcd

namespace dvd {

// One list serves DVD-Video, DVD-VR and the MPEG-1 kinds of both, since check_dvd and
// check_mpeg1_dvd share helpers that use these codes.
enum breach : int {
    bad_frame_rate = ZENTRA_BREACH_DVD,
    bad_gop_length,
    bad_width,
    bad_height,
    bad_transfer,
    bad_primaries,
    bad_display_height,
    bad_profile,
    bad_level,
    bad_progressive,
    bad_aspect_ratio,
    bad_bit_rate,
    bad_max_bit_rate,
    bad_display_width,
    bad_horizontal_offset,
    bad_vertical_offset,
    bad_matrix,
    bad_sequence_header,
    bad_mpeg1_width,
    bad_mpeg1_aspect_ratio,
    bad_mpeg1_height,
    bad_vr_display_width,
    bad_vr_horizontal_offset,
    bad_constrained_flag
};

// In bit/s. check_coding compares it with whichever rate coded_rate_of picks.
constexpr int highest_bit_rate = 9'800'000;

// Covers the MPEG-2 and the MPEG-1 type, so the helpers of both entry points can ask it.
bool is_vr(const mpeg_v_settings& s) {
    return any_of(s.mpeg_type, ZENTRA_TYPE_DVD_VR, ZENTRA_TYPE_DVD_VR_MPEG1);
}

void check_frame_rate(checker& check, const mpeg_v_settings& s) {
    check.rule(has_no_video_system(s), bad_frame_rate,
               "V110:Invalid video frame rate (%.2f) for DVD, should be 25fps or 29.97fps",
               rate_of_no_system(s));
}

// A rate of neither system gets the stricter PAL limit of 15, so a record at 30 fps with a
// distance of 18 breaks this rule as well as the rate rule.
void check_gop_length(checker& check, const mpeg_v_settings& s) {
    if (is_ntsc_disc(s))
        check.rule(s.i_frame_distance > 18, bad_gop_length,
                   "V115:Invalid video I frame distance (%d) for NTSC DVD, should be <= 18",
                   s.i_frame_distance);
    else
        check.rule(s.i_frame_distance > 15, bad_gop_length,
                   "V111:Invalid video I frame distance (%d) for PAL DVD, should be <= 15",
                   s.i_frame_distance);
}

void check_sequence_header(checker& check, const mpeg_v_settings& s) {
    check.rule(s.write_sequence_header == 0, bad_sequence_header,
               "V166:Invalid write sequence header setting (disabled) for DVD, should be enabled");
}

void check_video_system(checker& check, const mpeg_v_settings& s) {
    // The colour values travel in the sequence display extension. If it is not written they never
    // reach the stream, so whatever the record holds is ignored.
    const bool has_colours = s.write_sequence_display_extension != 0;
    if (is_ntsc_disc(s)) {
        check.rule(none_of(s.vertical_size, 480, 240), bad_height,
                   "V116:Invalid video vertical size (%d) for NTSC DVD, should be 480 or 240",
                   s.vertical_size);
        // NTSC accepts either of two values here and for the primaries, while PAL accepts a single
        // one for each.
        check.rule(
            has_colours && none_of(s.transfer_characteristics, colour_bt470_m, colour_smpte170m),
            bad_transfer,
            "V117:Invalid video transfer characteristics for NTSC DVD, should be ITU-R BT.470-2 System M or SMPTE 170M");
        check.rule(
            has_colours && none_of(s.color_primaries, colour_bt470_m, colour_smpte170m),
            bad_primaries,
            "V118:Invalid video color primaries for NTSC DVD, should be ITU-R BT.470-2 System M or SMPTE 170M");
    } else {
        check.rule(none_of(s.vertical_size, 576, 288), bad_height,
                   "V112:Invalid video vertical size (%d) for PAL DVD, should be 576 or 288",
                   s.vertical_size);
        check.rule(
            has_colours && s.transfer_characteristics != colour_bt470_bg, bad_transfer,
            "V113:Invalid video transfer characteristics for PAL DVD, should be ITU-R BT.470-2 System B,G");
        check.rule(
            has_colours && s.color_primaries != colour_bt470_bg, bad_primaries,
            "V114:Invalid video color primaries for PAL DVD, should be ITU-R BT.470-2 System B,G");
    }
}

void check_coding(checker& check, const mpeg_v_settings& s) {
    check.rule(none_of(s.profile, ZENTRA_PROFILE_MAIN, ZENTRA_PROFILE_SIMPLE), bad_profile,
               "V120:Invalid video profile for DVD, should be simple or main");
    check.rule(s.level != ZENTRA_LEVEL_MAIN, bad_level,
               "V121:Invalid video level for DVD, should be main");
    check_sequence_header(check, s);
    // With 240 lines the sequence has to be progressive; the rule prints both values because
    // either one can be changed to satisfy it.
    check.rule(
        s.vertical_size == 240 && s.progressive_sequence == 0, bad_progressive,
        "V122:Invalid video progressive sequence(%d)/vertical size(%d) combination for DVD, progressive sequence should be 1",
        s.progressive_sequence, s.vertical_size);
    check.rule(none_of(s.aspect_ratio, aspect_4_3, aspect_16_9), bad_aspect_ratio,
               "V123:Invalid video aspect ratio for DVD, should be 4:3 or 16:9");
    // Wide pictures are refused at 352x240 and 352x288 but pass at 352x480 and 352x576. This
    // shares its code with the rule above, yet one record cannot break both, since this one needs
    // 16:9.
    check.rule(
        s.aspect_ratio == aspect_16_9 && s.horizontal_size == 352 && s.vertical_size < 480,
        bad_aspect_ratio,
        "V124:Invalid video aspect ratio/horizontal size(%d) combination for DVD, aspect ratio should be 4:3",
        s.horizontal_size);
    // A constant_bitrate of 0 gives the maximum rate, 1 gives bit_rate, and any other value gives
    // the larger of the two as a constant rate. With 2, a bit_rate of 9'000'000 and a maximum of
    // 10'000'000, the first branch fails and prints 10'000'000.
    const auto [constant, rate] = coded_rate_of(s);
    if (constant)
        check.rule(rate > highest_bit_rate, bad_bit_rate,
                   "V125:Invalid video bit rate (%d) for DVD, should be <= %d", to_int(rate),
                   highest_bit_rate);
    else
        check.rule(rate > highest_bit_rate, bad_max_bit_rate,
                   "V126:Invalid video maximum bit rate (%d) for DVD, should be <= %d",
                   to_int(rate), highest_bit_rate);
}

// Without the sequence display extension the stream carries no display size, so the answer is
// false and the width rules that use it cannot fail.
bool displays_neither(const mpeg_v_settings& s, int width, int other_width) {
    return s.write_sequence_display_extension != 0 &&
           none_of(s.display_horizontal_size, width, other_width);
}

void check_vr_display_width(checker& check, const mpeg_v_settings& s, int narrow, int wide) {
    check.rule(
        displays_neither(s, narrow, wide), bad_vr_display_width,
        "V255:Invalid video horizontal size(%d)/display horizontal size(%d) combination for DVD-VR, display size should be %d or %d",
        s.horizontal_size, s.display_horizontal_size, narrow, wide);
}

// Called for each accepted width except 352, which may therefore come with half the lines: 720x240
// breaks this rule, 352x240 does not reach it.
void check_full_height(checker& check, const mpeg_v_settings& s) {
    check.rule(
        none_of(s.vertical_size, 480, 576), bad_width,
        "V128:Invalid video horizontal size(%d)/vertical size(%d) combination for DVD, vertical size should be 480 or 576",
        s.horizontal_size, s.vertical_size);
}

// The branches run from the widths of all discs to those of DVD-VR alone, and exactly one is
// taken. A width of 480 is accepted for DVD-VR but drops to the last branch on a plain DVD.
void check_width(checker& check, const mpeg_v_settings& s) {
    const int width = s.horizontal_size;
    if (any_of(width, 720, 704)) {
        check.rule(
            displays_neither(s, 720, 540), bad_display_width,
            "V127:Invalid video horizontal size(%d)/display horizontal size(%d) combination for DVD, display size should be 720 or 540",
            width, s.display_horizontal_size);
        check_full_height(check, s);
    } else if (any_of(width, 544, 480) && is_vr(s)) {
        check_vr_display_width(check, s, 480, 540);
        check_full_height(check, s);
    } else if (width == 352 && is_vr(s)) {
        // This case has to come before the plain 352 one, which would otherwise hold DVD-VR to
        // display widths of 352 or 360 instead of 270 or 360.
        check_vr_display_width(check, s, 270, 360);
    } else if (width == 352) {
        check.rule(
            displays_neither(s, 352, 360), bad_display_width,
            "V129:Invalid video horizontal size(%d)/display horizontal size(%d) combination for DVD, display size should be 352 or 360",
            width, s.display_horizontal_size);
    } else {
        // Fails without a condition, because reaching this branch already means that no accepted
        // width matched.
        check.fail(bad_width,
                   "V130:Invalid video horizontal size (%d) for DVD, should be 720, 704 or 352",
                   width);
    }
}

// Offsets count in sixteenths of a sample, so 1440 is 90 samples to either side. The limits
// themselves are allowed. A width that check_width refuses gets no horizontal test here.
void check_frame_centre(checker& check, const mpeg_v_settings& s) {
    const int width = s.horizontal_size, offset = s.frame_centre_horizontal_offset;
    check.rule(
        width == 720 && outside(offset, -1440, 1440), bad_horizontal_offset,
        "V131:Invalid video horizontal size(%d)/frame centre horizontal offset(%d) combination for DVD, offset range is -1440 .. 1440",
        width, offset);
    check.rule(
        width == 704 && outside(offset, -1312, 1312), bad_horizontal_offset,
        "V132:Invalid video horizontal size(%d)/frame centre horizontal offset(%d) combination for DVD, offset range is -1312 .. 1312",
        width, offset);
    if (is_vr(s) && any_of(width, 544, 480, 352)) {
        // The enclosing test leaves three widths, so the last value, 656, belongs to 352. In
        // samples the limits are 67.5, 60 and 41.
        const int limit = width == 544 ? 1080 : width == 480 ? 960 : 656;
        check.rule(
            outside(offset, -limit, limit), bad_vr_horizontal_offset,
            "V256:Invalid video horizontal size(%d)/frame centre horizontal offset(%d) combination for DVD-VR, offset range is %d .. %d",
            width, offset, -limit, limit);
    }
    // Holds for every width, also for those without a horizontal limit.
    check.rule(s.frame_centre_vertical_offset != 0, bad_vertical_offset,
               "V133:Invalid video frame centre vertical offset (%d) for DVD, should be 0",
               s.frame_centre_vertical_offset);
}

// Only meaningful when the sequence display extension is written; check_dvd makes sure of that
// before the call.
void check_display_extension(checker& check, const mpeg_v_settings& s) {
    check.rule(
        s.vertical_size != s.display_vertical_size, bad_display_height,
        "V119:Invalid video vertical size(%d)/display vertical size(%d) combination for DVD, they should be equal",
        s.vertical_size, s.display_vertical_size);
    // Either matrix passes in both systems, unlike the transfer characteristics and primaries,
    // which check_video_system ties to PAL or NTSC.
    check.rule(
        none_of(s.matrix_coefficients, colour_bt470_bg, colour_smpte170m), bad_matrix,
        "V134:Invalid video matrix coefficients for DVD, should be ITU-R BT.470-2 System B,G or SMPTE 170M");
}

// In MPEG-1 the aspect_ratio field holds a code for the shape of a pel, not of the picture. The
// same 4:3 picture therefore needs 12 in NTSC and 8 in PAL, and the values that check_coding
// accepts do not apply.
void check_mpeg1_video_system(checker& check, const mpeg_v_settings& s) {
    if (is_ntsc_disc(s)) {
        check.rule(s.vertical_size != 240, bad_mpeg1_height,
                   "V252:Invalid video vertical size (%d) for MPEG-1 NTSC DVD, should be 240",
                   s.vertical_size);
        // This rule and the next split on is_vr, so at most one of them fails. DVD-VR adds the
        // 16:9 code to the 4:3 one.
        check.rule(!is_vr(s) && s.aspect_ratio != pel_ntsc_4_3, bad_mpeg1_aspect_ratio,
                   "V253:Invalid video aspect ratio for MPEG-1 NTSC DVD, should be 12(4:3)");
        check.rule(
            is_vr(s) && none_of(s.aspect_ratio, pel_ntsc_4_3, pel_ntsc_16_9),
            bad_mpeg1_aspect_ratio,
            "V254:Invalid video aspect ratio for MPEG-1 NTSC DVD-VR, should be 12(4:3) or 6(16:9)");
    } else {
        check.rule(s.vertical_size != 288, bad_mpeg1_height,
                   "V249:Invalid video vertical size (%d) for MPEG-1 PAL DVD, should be 288",
                   s.vertical_size);
        check.rule(!is_vr(s) && s.aspect_ratio != pel_pal_4_3, bad_mpeg1_aspect_ratio,
                   "V250:Invalid video aspect ratio for MPEG-1 PAL DVD, should be 8(4:3)");
        check.rule(
            is_vr(s) && none_of(s.aspect_ratio, pel_pal_4_3, pel_pal_16_9), bad_mpeg1_aspect_ratio,
            "V251:Invalid video aspect ratio for MPEG-1 PAL DVD-VR, should be 8(4:3) or 3(16:9)");
    }
}

} // namespace dvd
} // namespace

void check_vcd(checker& check, const mpeg_v_settings& s) {
    using namespace vcd;
    check.rule(
        has_no_video_system(s), bad_frame_rate,
        "V089:Invalid video frame rate (%.2ffps) for VCD, should be 23.976fps, 25fps or 29.97fps",
        rate_of_no_system(s));
    // Film at 23.976 without pulldown counts as NTSC for this type and so needs 240 lines.
    if (is_ntsc_disc(s))
        check.rule(s.vertical_size != 240, bad_height,
                   "V091:Invalid video vertical size (%d) for VCD, should be 240", s.vertical_size);
    else
        check.rule(s.vertical_size != 288, bad_height,
                   "V090:Invalid video vertical size (%d) for VCD, should be 288", s.vertical_size);
    check.rule(s.horizontal_size != 352, bad_width,
               "V092:Invalid video horizontal size (%d) for VCD, should be 352", s.horizontal_size);
    check.rule(!is_cbr(s), bad_rate_mode,
               "V093:Invalid video bitrate mode (VBR) for VCD, should be CBR");
    // The range is also tested when the rate is not constant. With a constant_bitrate of 0 the
    // maximum rate is compared, so one record can break both the mode rule and this one.
    const double rate = coded_rate_of(s).rate;
    check.rule(outside(rate, lowest_bit_rate, highest_bit_rate), bad_bit_rate,
               "V094:Invalid video bit rate (%d) for VCD, range is %d .. %d", to_int(rate),
               lowest_bit_rate, highest_bit_rate);
}

void check_svcd(checker& check, const mpeg_v_settings& s) {
    using namespace svcd;
    check_video_system(check, s);
    check.rule(s.horizontal_size != 480, bad_width,
               "V100:Invalid video horizontal size (%d) for SVCD, should be 480",
               s.horizontal_size);
    // A distance of 3 leaves room for two B pictures between anchors; smaller values pass too.
    check.rule(s.p_frame_distance > 3, bad_anchor_distance,
               "V101:Invalid video P frame distance (%d) for SVCD, should be <= 3",
               s.p_frame_distance);
    check.rule(s.profile != ZENTRA_PROFILE_MAIN, bad_profile,
               "V102:Invalid video profile for SVCD, should be main");
    check.rule(s.level != ZENTRA_LEVEL_MAIN, bad_level,
               "V103:Invalid video level for SVCD, should be main");
    // Exactly 1 is demanded, so another nonzero value fails as well.
    check.rule(s.svcd_user_blocks != 1, bad_user_blocks,
               "V104:Invalid video svcd embed SVCD user blocks settings (%d), should be 1",
               s.svcd_user_blocks);
    check.rule(s.progressive_sequence != 0, bad_progressive,
               "V105:Invalid video progressive sequence (%d) for SVCD, should be 0",
               s.progressive_sequence);
    check.rule(none_of(s.aspect_ratio, aspect_4_3, aspect_16_9), bad_aspect_ratio,
               "V106:Invalid video aspect ratio for SVCD, should be 4:3 or 16:9");
    // The rate mode decides which code and text are used; the ceiling is the same in both
    // branches.
    const auto [constant, rate] = coded_rate_of(s);
    if (constant)
        check.rule(rate > highest_bit_rate, bad_bit_rate,
                   "V107:Invalid video bit rate (%d) for SVCD, should be <= %d", to_int(rate),
                   highest_bit_rate);
    else
        check.rule(rate > highest_bit_rate, bad_max_bit_rate,
                   "V108:Invalid video maximum bit rate (%d) for SVCD, should be <= %d",
                   to_int(rate), highest_bit_rate);
    check.rule(s.vbv_buffer_size > max_sd_disc_vbv_size, bad_vbv_size,
               "V109:Invalid video vbv buffer size (%d) for SVCD, should be <= 112",
               s.vbv_buffer_size);
}

// The first five helpers run for every record, even after a rule has failed, so one wrong setting
// can break several rules. A wrong frame rate, for instance, also brings in the PAL limits.
void check_dvd(checker& check, const mpeg_v_settings& s) {
    using namespace dvd;
    check_frame_rate(check, s);
    check_gop_length(check, s);
    check_video_system(check, s);
    check_coding(check, s);
    check_width(check, s);
    // Values of an extension that is not written do not reach the stream, so each of these two
    // helpers runs only when its extension is on, and stale offsets or display sizes do no harm.
    if (s.write_picture_display_extension)
        check_frame_centre(check, s);
    if (s.write_sequence_display_extension)
        check_display_extension(check, s);
}

// Shares the rate, GOP and sequence header rules with check_dvd but has its own width, heights and
// aspect codes. The profile, level and display extension rules are not run, as MPEG-1 has none of
// these.
void check_mpeg1_dvd(checker& check, const mpeg_v_settings& s) {
    using namespace dvd;
    check_frame_rate(check, s);
    check.rule(s.horizontal_size != 352, bad_mpeg1_width,
               "V248:Invalid video horizontal size (%d) for MPEG-1 DVD, should be 352",
               s.horizontal_size);
    check_gop_length(check, s);
    check_mpeg1_video_system(check, s);
    check_sequence_header(check, s);
    // The flag must be set exactly when is_cbr holds. A flag of 1 with a constant_bitrate of 0
    // fails and the text asks for 0; a constant_bitrate of 2 also counts as not CBR. Any nonzero
    // flag counts as set.
    check.rule((s.constrained_parameters_flag != 0) != is_cbr(s), bad_constrained_flag,
               "V257:Invalid constrained parameters flag (%d) for MPEG-1 DVD, should be %d",
               s.constrained_parameters_flag, is_cbr(s) ? 1 : 0);

    // The constrained parameters hold on a DVD, whatever the flag says.
    mpeg_v_settings constrained = s;
    // Set on a copy, since the caller's record is const, and only after the rule above has judged
    // the flag as the caller gave it.
    constrained.constrained_parameters_flag = 1;
    check_mpeg1_constrained(check, constrained);
}

} // namespace zentra
