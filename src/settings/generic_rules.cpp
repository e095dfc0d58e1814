// The rules that hold for every stream type: what the syntax can carry, and the limits of MPEG-2's
// profiles and levels and of MPEG-1's constrained parameters.
#include "settings/profile_levels.h"
#include "settings/rules.h"
#include "settings/settings_copy.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace zentra {
namespace {

// Tests a settings record against the generic rules without changing it. check_generic first
// judges single fields, then takes either the MPEG-1 or the MPEG-2 branch, and ends with the
// fields that must agree with one another. Each rule goes to the shared checker, which keeps the
// first broken rule's code, so the order of the calls decides which of these codes the caller
// gets. A broken rule does not stop the run, so later rules meet values that were already
// rejected; that is why the helpers clamp, mask and widen.
enum breach : int {
    bad_mpeg1_width = ZENTRA_BREACH_GENERIC,
    bad_mpeg1_height,
    bad_mpeg2_width,
    bad_mpeg2_height,
    bad_width_for_level,
    bad_height_for_level,
    // Offset 0x06 has no name. The names below count on from 0x07, and one more inserted among
    // them would push bad_video_format to 0x10, the number that bad_primaries already holds; an
    // enum accepts such a duplicate silently.
    bad_aspect_ratio = ZENTRA_BREACH_GENERIC + 0x07,
    bad_frame_rate,
    bad_bit_rate,
    bad_max_bit_rate,
    bad_avg_bit_rate,
    bad_min_bit_rate,
    bad_vbv_size,
    bad_chroma_format,
    bad_video_format,
    bad_primaries = ZENTRA_BREACH_GENERIC + 0x10,
    bad_transfer,
    bad_matrix,
    bad_display_width,
    bad_display_height,
    bad_dc_precision,
    bad_pulldown,
    bad_forw_hor_f_code,
    bad_forw_vert_f_code,
    bad_sxf,
    bad_syf,
    bad_back_hor_f_code,
    bad_back_vert_f_code,
    bad_sxb,
    bad_syb,
    bad_profile,
    bad_level = ZENTRA_BREACH_GENERIC + 0x20,
    bad_level_for_profile,
    bad_simple_profile_b_pictures,
    bad_chroma_for_main_profile,
    bad_chroma_for_high_profile,
    bad_repeat_for_frame_rate,
    bad_progressive_repeat,
    bad_dc_precision_for_profile,
    bad_frame_rate_for_level,
    bad_width_for_profile,
    bad_height_for_profile,
    bad_sample_rate,
    bad_mpeg_type,
    bad_gop_length,
    bad_anchor_distance,
    // bad_anchor_distance ends the previous run at offset 0x2e, so 0x2f has no name.
    bad_constrained_picture = ZENTRA_BREACH_GENERIC + 0x30,
    bad_mpeg1_interlace,
    bad_mpeg1_chroma,
    bad_mpeg1_dc_precision,
    bad_mpeg1_pulldown,
    bad_mpeg1_qscale,
    bad_mpeg1_intravlc,
    bad_mpeg1_altscan,
    bad_mpeg2_constrained_flag,
    bad_interlaced_frame,
    bad_progressive_fieldpic,
    bad_interlaced_repeat,
    bad_progressive_field_dct,
    bad_progressive_field_order,
    bad_vbv_delay_mode,
    bad_sxf_for_f_code,
    bad_syf_for_f_code = ZENTRA_BREACH_GENERIC + 0x40,
    bad_sxb_for_f_code,
    bad_syb_for_f_code,
    bad_vbv_margin
};

constexpr int max_gop_length = 128;
// Bounds the rule on p_frame_distance and also, through motion_entries, how far motion_data is
// read. Raising it needs an array with at least that many entries.
constexpr int max_anchor_distance = 8;
// The rates are in bits per second. They are int because they are also message arguments, and
// message_format matches %d with int or an enum but not with double.
constexpr int lowest_bit_rate = 192'000;
constexpr int highest_mpeg1_bit_rate = 15'000'000;
constexpr int highest_mpeg2_bit_rate = 300'000'000;
constexpr int highest_constrained_bit_rate = 1'856'000;

// Picks the branch throughout these rules. A type number that is_mpeg1_type denies is judged as
// MPEG-2, even when check_header has just rejected it.
bool is_mpeg1(const mpeg_v_settings& s) {
    return is_mpeg1_type(s.mpeg_type);
}

// Both halves are needed: another profile that names the unlimited level is still sent through the
// profile and level rules.
bool has_no_level_limits(const mpeg_v_settings& s) {
    return s.profile == ZENTRA_PROFILE_422 && s.level == ZENTRA_LEVEL_UNLIMITED;
}

// The entries of motion_data in use. Entry 0 serves P pictures and has no backward part.
int motion_entries(const mpeg_v_settings& s) {
    // A distance that check_header rejected still arrives here, so the clamp is what keeps the
    // loops inside the array: 20 gives 8 entries and -3 gives none. int{} makes a temporary copy,
    // because std::clamp takes references and the packed member may be misaligned.
    return std::clamp(int{s.p_frame_distance}, 0, max_anchor_distance);
}

// Counts whole macroblocks, rounding partial ones up. An interlaced picture needs whole rows in
// each field, so its height is rounded to 32 lines: 240 lines make 15 rows when progressive, but 2
// * 8 = 16 when interlaced. The 64-bit type keeps the product from overflowing for sizes that were
// rejected but are still counted.
int64_t macroblock_count(const mpeg_v_settings& s, bool progressive) {
    const int64_t width = s.horizontal_size, height = s.vertical_size;
    return (width + 15) / 16 * (progressive ? (height + 15) / 16 : 2 * ((height + 31) / 32));
}

// ---- Single fields ------------------------------------------------------------------------------

void check_header(checker& check, const mpeg_v_settings& s) {
    check.rule(s.mpeg_type < 0 || any_of(s.mpeg_type, ZENTRA_TYPE_RESERVED_5,
                                         ZENTRA_TYPE_RESERVED_6, ZENTRA_TYPE_RESERVED_7),
               bad_mpeg_type, "V135:Invalid video mpeg type (%d), range is %d .. %d", s.mpeg_type,
               0, ZENTRA_TYPE_COUNT - 1);
    check.rule(outside(s.i_frame_distance, 1, max_gop_length), bad_gop_length,
               "V136:Invalid video I frame distance (%d), range is 1 .. %d", s.i_frame_distance,
               max_gop_length);
    check.rule(outside(s.p_frame_distance, 1, max_anchor_distance), bad_anchor_distance,
               "V137:Invalid video P frame distance (%d), range is 1 .. %d", s.p_frame_distance,
               max_anchor_distance);
}

// The lower bound also rejects a rate of 0, so a stream coded at constant rate has to name one.
// The field itself is compared; to_int serves the message.
void check_constant_rate(checker& check, const mpeg_v_settings& s) {
    if (is_mpeg1(s))
        check.rule(outside(s.bit_rate, lowest_bit_rate, highest_mpeg1_bit_rate), bad_bit_rate,
                   "V040:Invalid video bit rate (%d) for MPEG1, range is %d .. %d",
                   to_int(s.bit_rate), lowest_bit_rate, highest_mpeg1_bit_rate);
    else
        check.rule(outside(s.bit_rate, lowest_bit_rate, highest_mpeg2_bit_rate), bad_bit_rate,
                   "V041:Invalid video bit rate (%d) for MPEG2, range is %d .. %d",
                   to_int(s.bit_rate), lowest_bit_rate, highest_mpeg2_bit_rate);
}

// Holds the three rates to the order 0 <= minimum <= average <= maximum, where equal neighbours
// pass. With 2, 4 and 3 Mbit/s the minimum and the average pass, and the maximum breaks V044.
void check_variable_rate(checker& check, const mpeg_v_settings& s) {
    const double minimum = s.min_bit_rate, average = s.avg_bit_rate, maximum = s.max_bit_rate;
    // NaN is tested by itself, here and in the next two rules, because each comparison with it is
    // false and would let it through.
    check.rule(std::isnan(minimum) || minimum < 0, bad_min_bit_rate,
               "V042:Invalid video minimum bit rate (%d), must be >= 0", to_int(minimum));
    check.rule(std::isnan(average) || average < minimum, bad_avg_bit_rate,
               "V043:Invalid video average bit rate (%d), must be >= minimum bit rate (%d)",
               to_int(average), to_int(minimum));
    check.rule(std::isnan(maximum) || maximum < average, bad_max_bit_rate,
               "V044:Invalid video maximum bit rate (%d), must be >= average bit rate (%d)",
               to_int(maximum), to_int(average));
    // The upper end is all that is left to test, since the chain above already holds the maximum
    // to 0 or more. An infinite maximum passes the chain and is stopped here.
    if (is_mpeg1(s))
        check.rule(maximum > highest_mpeg1_bit_rate, bad_max_bit_rate,
                   "V045:Invalid video maximum bit rate (%d) for MPEG1, maximum is %d",
                   to_int(maximum), highest_mpeg1_bit_rate);
    else
        check.rule(maximum > highest_mpeg2_bit_rate, bad_max_bit_rate,
                   "V046:Invalid video maximum bit rate (%d) for MPEG2, maximum is %d (high level)",
                   to_int(maximum), highest_mpeg2_bit_rate);
    // Three zero rates satisfy the order above, so this case needs its own rule: an average of 0
    // selects constant quantization, which still needs a maximum above 0. Settings coded at
    // constant rate are exempt, as they can come through here too.
    check.rule(
        !coded_rate_of(s).constant && average == 0 && maximum <= 0, bad_max_bit_rate,
        "V300:Invalid video maximum bit rate (%d) for constant quantization, recommended is max. allowed (level limit).",
        to_int(maximum));
}

// The buffer starts the margin below full. A margin of all of it or more would start it empty, and
// every picture would be coded at the coarsest quantiser.
void check_vbv_margin(checker& check, const mpeg_v_settings& s) {
    // The sign tells the two units apart: zero and above is a percentage of the buffer, while a
    // negative number carries the flag for a margin given in bits.
    if (s.vbv_margin >= 0) {
        check.rule(s.vbv_margin >= 100, bad_vbv_margin,
                   "V306:Invalid video vbv margin (%d), range is 0 .. 99 percent", s.vbv_margin);
        // Needed because the lines below would read the percentage as a number of bits.
        return;
    }
    // The cast keeps the bit pattern, so the mask can strip the flag and leave a count that is not
    // negative.
    const int64_t margin = static_cast<uint32_t>(s.vbv_margin) & ~ZENTRA_VBV_MARGIN_IN_BITS;
    // One operand is widened before the multiplication, because the buffer in bits can exceed
    // INT32_MAX. For the same reason the message below prints a capped size.
    const int64_t buffer = int64_t{vbv_buffer_size_of(s)} * vbv_unit;
    check.rule(
        margin >= buffer, bad_vbv_margin,
        "V307:Invalid video vbv margin (%d bits), must be below the vbv buffer size (%d bits)",
        static_cast<int>(margin), static_cast<int>(std::min<int64_t>(buffer, INT32_MAX)));
}

// A constant_bitrate other than 0 and 1 is coded at constant rate but signalled as variable, so it
// has to pass both sets of rules.
void check_rates(checker& check, const mpeg_v_settings& s) {
    // Trace of constant_bitrate: 1 runs the constant rules, 0 the variable ones, and 2 runs both,
    // since coded_rate_of calls it constant while is_cbr does not.
    if (coded_rate_of(s).constant)
        check_constant_rate(check, s);
    if (!is_cbr(s))
        check_variable_rate(check, s);
    // The limits are the largest values of the header fields: 10 bits in MPEG-1 (1023) and 18 bits
    // in MPEG-2 (262143). Both texts spell the number out, so a changed limit has to be changed
    // there too. The tighter limit of a level comes later, in check_level_limits.
    if (is_mpeg1(s))
        check.rule(outside(s.vbv_buffer_size, 0, max_mpeg1_vbv_size), bad_vbv_size,
                   "V047:Invalid video vbv buffer size (%d) for MPEG1, range is 0 .. 1023",
                   s.vbv_buffer_size);
    else
        check.rule(outside(s.vbv_buffer_size, 0, 262143), bad_vbv_size,
                   "V048:Invalid video vbv buffer size (%d) for MPEG2, range is 0 .. 262143",
                   s.vbv_buffer_size);
    // Comes after the size rules, so a buffer size out of range is reported as such before a
    // margin measured against it.
    check_vbv_margin(check, s);
}

// Judges the fields of the sequence display extension. The caller skips it when the extension is
// not written, so unused values in them do no harm.
void check_display_extension(checker& check, const mpeg_v_settings& s) {
    // In the three colour tables of MPEG-2, code 0 is forbidden and code 3 is reserved. They share
    // this test and differ in their highest code: 7 for primaries and matrix, 8 for transfer.
    const auto undefined = [](int code, int highest) {
        return outside(code, 1, highest) || code == 3;
    };
    check.rule(outside(s.video_format, 0, 5), bad_video_format,
               "V050:Invalid video format (%d), range is 0 .. 5", s.video_format);
    check.rule(undefined(s.color_primaries, 7), bad_primaries,
               "V051:Invalid video color primaries (%d), should be 1, 2 or 4 .. 7",
               s.color_primaries);
    check.rule(undefined(s.transfer_characteristics, 8), bad_transfer,
               "V052:Invalid video transfer characteristics (%d), should be 1, 2 or 4 .. 8",
               s.transfer_characteristics);
    check.rule(undefined(s.matrix_coefficients, 7), bad_matrix,
               "V053:Invalid video matrix coefficients (%d), should be 1, 2 or 4 .. 7",
               s.matrix_coefficients);
    // 16383 is the largest value of the 14-bit field that carries each display size.
    check.rule(outside(s.display_horizontal_size, 0, 16383), bad_display_width,
               "V054:Invalid video display horizontal size (%d), range is 0 .. 16383",
               s.display_horizontal_size);
    check.rule(outside(s.display_vertical_size, 0, 16383), bad_display_height,
               "V055:Invalid video display vertical size (%d), range is 0 .. 16383",
               s.display_vertical_size);
}

// Here and in the backward part a range of 0 fails, although the texts allow it.
void check_forward_motion(checker& check, const mpeg_v_settings& s, int i) {
    const mpeg_motion_data entry = s.motion_data[i];
    // The f_code field has 3 bits in MPEG-1, hence 7 at most. MPEG-2 has 4 bits for it but defines
    // motion ranges just up to 9.
    if (is_mpeg1(s)) {
        check.rule(
            outside(entry.forw_hor_f_code, 1, 7), bad_forw_hor_f_code,
            "V058:Invalid video motion_data[%d].forw_hor_f_code (%d) for MPEG1, range is 1 .. 7", i,
            entry.forw_hor_f_code);
        check.rule(
            outside(entry.forw_vert_f_code, 1, 7), bad_forw_vert_f_code,
            "V059:Invalid video motion_data[%d].forw_vert_f_code (%d) for MPEG1, range is 1 .. 7",
            i, entry.forw_vert_f_code);
    } else {
        check.rule(
            outside(entry.forw_hor_f_code, 1, 9), bad_forw_hor_f_code,
            "V060:Invalid video motion_data[%d].forw_hor_f_code (%d) for MPEG2, range is 1 .. 9", i,
            entry.forw_hor_f_code);
        check.rule(
            outside(entry.forw_vert_f_code, 1, 9), bad_forw_vert_f_code,
            "V061:Invalid video motion_data[%d].forw_vert_f_code (%d) for MPEG2, range is 1 .. 9",
            i, entry.forw_vert_f_code);
    }
    // Tests the lower end alone. The upper end depends on the f_code and is left to
    // check_search_ranges.
    check.rule(entry.sxf <= 0, bad_sxf, "V062:Invalid video motion_data[%d].sxf (%d), must be >= 0",
               i, entry.sxf);
    check.rule(entry.syf <= 0, bad_syf, "V063:Invalid video motion_data[%d].syf (%d), must be >= 0",
               i, entry.syf);
}

// Expects i to be 1 or more. The caller leaves out entry 0, whose backward fields are unused and
// may hold anything.
void check_backward_motion(checker& check, const mpeg_v_settings& s, int i) {
    const mpeg_motion_data entry = s.motion_data[i];
    if (is_mpeg1(s)) {
        check.rule(
            outside(entry.back_hor_f_code, 1, 7), bad_back_hor_f_code,
            "V064:Invalid video motion_data[%d].back_hor_f_code (%d) for MPEG1, range is 1 .. 7", i,
            entry.back_hor_f_code);
        check.rule(
            outside(entry.back_vert_f_code, 1, 7), bad_back_vert_f_code,
            "V065:Invalid video motion_data[%d].back_vert_f_code (%d) for MPEG1, range is 1 .. 7",
            i, entry.back_vert_f_code);
    } else {
        check.rule(
            outside(entry.back_hor_f_code, 1, 9), bad_back_hor_f_code,
            "V066:Invalid video motion_data[%d].back_hor_f_code (%d) for MPEG2, range is 1 .. 9", i,
            entry.back_hor_f_code);
        check.rule(
            outside(entry.back_vert_f_code, 1, 9), bad_back_vert_f_code,
            "V067:Invalid video motion_data[%d].back_vert_f_code (%d) for MPEG2, range is 1 .. 9",
            i, entry.back_vert_f_code);
    }
    check.rule(entry.sxb <= 0, bad_sxb, "V068:Invalid video motion_data[%d].sxb (%d), must be >= 0",
               i, entry.sxb);
    check.rule(entry.syb <= 0, bad_syb, "V069:Invalid video motion_data[%d].syb (%d), must be >= 0",
               i, entry.syb);
}

// Takes each field by itself, with ranges as wide as the syntax allows. Whether a profile or level
// permits the value is decided later, so a value such as 4:2:2 chroma passes here and can still
// fail in check_profile_tools.
void check_parameters(checker& check, const mpeg_v_settings& s) {
    // The code means different things in the two standards: MPEG-1 has 14 pel shapes, MPEG-2 has
    // square pels and three display shapes.
    if (is_mpeg1(s))
        check.rule(outside(s.aspect_ratio, 1, 14), bad_aspect_ratio,
                   "V037:Invalid video aspect ratio (%d) for MPEG1, range is 1 .. 14",
                   s.aspect_ratio);
    else
        check.rule(outside(s.aspect_ratio, 1, 4), bad_aspect_ratio,
                   "V038:Invalid video aspect ratio (%d) for MPEG2, range is 1 .. 4",
                   s.aspect_ratio);
    check.rule(outside(s.frame_rate_code, 1, 8), bad_frame_rate,
               "V039:Invalid video frame rate code (%d), range is 1 .. 8", s.frame_rate_code);
    check_rates(check, s);
    check.rule(outside(s.chroma_format, chroma_420, chroma_444), bad_chroma_format,
               "V049:Invalid video chroma format (%d), range is %d .. %d", s.chroma_format,
               chroma_420, chroma_444);
    if (s.write_sequence_display_extension)
        check_display_extension(check, s);
    check.rule(outside(s.dc_precision, 0, 3), bad_dc_precision,
               "V056:Invalid video dc precision (%d), range is 0 .. 3", s.dc_precision);
    check.rule(outside(s.pulldown_flag, 0, 7) || s.pulldown_flag == 3, bad_pulldown,
               "V057:Invalid video pulldown flag (%d), range is %d .. %d", s.pulldown_flag, 0, 7);
    // Entries beyond p_frame_distance are not read, so leftovers in them break no rule.
    for (int i = 0; i < motion_entries(s); ++i) {
        check_forward_motion(check, s, i);
        if (i > 0)
            check_backward_motion(check, s, i);
    }
}

// ---- MPEG-2 -------------------------------------------------------------------------------------

// A larger level number is a lower level, and is compared as such even where it names no level.
void check_mpeg2_size(checker& check, const mpeg_v_settings& s) {
    const int width = s.horizontal_size, height = s.vertical_size;
    // The 4:2:2 profile is exempt from the 1920 x 1088 cap. Its sizes are held by the level rules
    // below and by the limits of its level, or by 16384 when it has none.
    const bool capped = s.profile != ZENTRA_PROFILE_422;
    check.rule(width < 16 || (capped && width > 1920), bad_mpeg2_width,
               "V029:Invalid video horizontal size (%d) for MPEG2, range is 16 .. 1920", width);
    check.rule(height < 16 || (capped && height > 1088), bad_mpeg2_height,
               "V030:Invalid video vertical size (%d) for MPEG2, range is 16 .. 1088", height);
    // Has to come before the level comparisons, which would otherwise judge the unlimited level by
    // its number.
    if (has_no_level_limits(s)) {
        check.rule(outside(width, 16, 16384), bad_mpeg2_width,
                   "V301:Invalid video horizontal size (%d) for MPEG2, range is 16 .. 16384",
                   width);
        check.rule(outside(height, 16, 16384), bad_mpeg2_height,
                   "V302:Invalid video vertical size (%d) for MPEG2, range is 16 .. 16384", height);
        return;
    }
    // The steps overlap, so one picture can break several. 1440 x 1080 at main level passes this
    // rule, breaks the next one by its width and V033 by its height, and the verdict is
    // bad_width_for_level. These are coarse bounds; check_level_limits applies those of the exact
    // profile and level.
    check.rule(width > 1440 && s.level != ZENTRA_LEVEL_HIGH, bad_width_for_level,
               "V031:Invalid video horizontal size(%d)/level combination", width);
    check.rule(width > 720 && s.level > ZENTRA_LEVEL_HIGH_1440, bad_width_for_level,
               "V032:Invalid video horizontal size(%d)/level combination", width);
    check.rule(height > 608 && s.level > ZENTRA_LEVEL_HIGH_1440, bad_height_for_level,
               "V033:Invalid video vertical size(%d)/level combination", height);
    check.rule(width > 352 && s.level > ZENTRA_LEVEL_MAIN, bad_width_for_level,
               "V034:Invalid video horizontal size(%d)/level combination", width);
    check.rule(height > 288 && s.level > ZENTRA_LEVEL_MAIN, bad_height_for_level,
               "V035:Invalid video vertical size(%d)/level combination", height);
}

// Judges which coding tools a profile permits. It runs for the four known profiles, so whatever is
// not simple or main here is high or 4:2:2.
void check_profile_tools(checker& check, const mpeg_v_settings& s) {
    const bool simple_or_main = any_of(s.profile, ZENTRA_PROFILE_SIMPLE, ZENTRA_PROFILE_MAIN);
    // Covers a repeatfirst set by hand, without pulldown. The high profile is exempt from both
    // rules that use it.
    const bool restricted_repeat =
        s.profile != ZENTRA_PROFILE_HIGH && s.pulldown_flag == pulldown_none && s.repeatfirst != 0;
    // A P distance of 1 leaves no room for B pictures, which the simple profile does not have.
    check.rule(s.profile == ZENTRA_PROFILE_SIMPLE && s.p_frame_distance != 1,
               bad_simple_profile_b_pictures,
               "V073:Invalid video profile/ P frame distance(%d) combination", s.p_frame_distance);
    check.rule(simple_or_main && s.chroma_format != chroma_420, bad_chroma_for_main_profile,
               "V074:Invalid video profile/chroma format combination");
    check.rule(!simple_or_main && none_of(s.chroma_format, chroma_420, chroma_422),
               bad_chroma_for_high_profile, "V075:Invalid video profile/chroma format combination");
    // Frame rate codes rise with the rate, so this covers 23.976 and 24 Hz. The next rule reaches
    // up to 50 Hz but needs a progressive sequence: 25 Hz progressive breaks that one alone, while
    // 24 Hz progressive breaks both and keeps the code of this one.
    check.rule(restricted_repeat && s.frame_rate_code <= fps_24, bad_repeat_for_frame_rate,
               "V076:Invalid video profile/frame rate(%.2ffps)/repeatfirst(%d) combination",
               frame_rate(s), s.repeatfirst);
    check.rule(
        restricted_repeat && s.frame_rate_code <= fps_50 && s.progressive_sequence != 0,
        bad_progressive_repeat,
        "V077:Invalid video profile/frame rate(%.2ffps)/progressive sequence(%d)/repeatfirst(%d) combination",
        frame_rate(s), s.progressive_sequence, s.repeatfirst);
    // 3 stands for 11 bits, one more than the simple and main profiles allow.
    check.rule(simple_or_main && s.dc_precision == 3, bad_dc_precision_for_profile,
               "V078:Invalid video profile/DC precision combination");
    // Level numbers fall as levels rise, so >= means main level or lower. The rate judged is that
    // of the stream, with pulldown counted in.
    check.rule(carries_over_30_hz(s) && s.level >= ZENTRA_LEVEL_MAIN, bad_frame_rate_for_level,
               "V079:Invalid video level/frame rate(%.2ffps) combination", judged_frame_rate(s));
}

// Applies the level's upper bounds and reuses the codes of the plain range rules. The lower end
// was tested in check_forward_motion and check_backward_motion.
void check_level_f_codes(checker& check, const mpeg_v_settings& s, const level_limits& limits) {
    const int horizontal = limits.horizontal_f_code;
    // The vertical limit differs between field and frame pictures, so fieldpic has to select it;
    // the horizontal limit is shared.
    const int vertical = s.fieldpic ? limits.field_vertical_f_code : limits.frame_vertical_f_code;
    for (int i = 0; i < motion_entries(s); ++i) {
        const mpeg_motion_data entry = s.motion_data[i];
        check.rule(entry.forw_hor_f_code > horizontal, bad_forw_hor_f_code,
                   "V080:Invalid video motion_data[%d].forw_hor_f_code (%d), must be <= %d", i,
                   entry.forw_hor_f_code, horizontal);
        check.rule(entry.forw_vert_f_code > vertical, bad_forw_vert_f_code,
                   "V081:Invalid video motion_data[%d].forw_vert_f_code (%d), must be <= %d", i,
                   entry.forw_vert_f_code, vertical);
        // Entry 0 has no backward vectors, so i > 0 is part of the condition and its backward
        // values are not judged.
        check.rule(i > 0 && entry.back_hor_f_code > horizontal, bad_back_hor_f_code,
                   "V082:Invalid video motion_data[%d].back_hor_f_code (%d), must be <= %d", i,
                   entry.back_hor_f_code, horizontal);
        check.rule(i > 0 && entry.back_vert_f_code > vertical, bad_back_vert_f_code,
                   "V083:Invalid video motion_data[%d].back_vert_f_code (%d), must be <= %d", i,
                   entry.back_vert_f_code, vertical);
    }
}

// A level bounds the rate that the stream carries, also where pulldown raises it above that of the
// pictures coded.
void check_level_limits(checker& check, const mpeg_v_settings& s, const level_limits& limits) {
    const int max_height = is_pal(s) ? limits.height_at_25_or_50_hz : limits.height;
    // 4:4:4 falls to the 4:2:0 limit, but check_profile_tools has already rejected it for each
    // profile that gets this far.
    const int max_sample_rate =
        s.chroma_format == chroma_422 ? limits.sample_rate_422 : limits.sample_rate_420;
    const int max_bit_rate = limits.megabits * 1'000'000;
    const double bit_rate = coded_rate_of(s).rate;
    // Whole macroblocks are counted, not the visible size. 1920 x 1080 interlaced is 120 * 68
    // macroblocks, or 2,088,960 samples, and 62,668,800 a second at 30 Hz.
    const int64_t samples = macroblock_count(s, s.progressive_sequence != 0) * mb_size * mb_size;
    const double rate = judged_frame_rate(s);
    const int64_t sample_rate = to_int<int64_t>(static_cast<double>(samples) * rate);

    check.rule(s.horizontal_size > limits.width, bad_width_for_profile,
               "V084:Invalid video horizontal size(%d)/profile/level combination, must be <= %d",
               s.horizontal_size, limits.width);
    check.rule(s.vertical_size > max_height, bad_height_for_profile,
               "V085:Invalid video vertical size(%d)/profile/level combination, must be <= %d",
               s.vertical_size, max_height);
    // The limit itself passes, here and in the other rules of this function.
    check.rule(
        sample_rate > max_sample_rate, bad_sample_rate,
        "V086:Invalid video horizontal size(%d)/vertical size(%d)/frame rate(%.2ffps) combination",
        s.horizontal_size, s.vertical_size, rate);
    // The rate comes from coded_rate_of, so one rule serves constant and variable streams alike.
    check.rule(bit_rate > max_bit_rate, bad_bit_rate,
               "V087:Invalid video bit rate(%d)/level combination, must be <= %d", to_int(bit_rate),
               max_bit_rate);
    check.rule(s.vbv_buffer_size > limits.vbv_buffer_size, bad_vbv_size,
               "V088:Invalid video vbv buffer size(%d)/level combination, must be <= %d",
               s.vbv_buffer_size, limits.vbv_buffer_size);
}

void check_profile_and_level(checker& check, const mpeg_v_settings& s) {
    const bool known_profile = any_of(s.profile, ZENTRA_PROFILE_HIGH, ZENTRA_PROFILE_MAIN,
                                      ZENTRA_PROFILE_SIMPLE, ZENTRA_PROFILE_422);
    check.rule(!known_profile, bad_profile,
               "V070:Invalid video MPEG2 profile (%d), must be 1, 4, 5 or 7", s.profile);
    check.rule(none_of(s.level, ZENTRA_LEVEL_HIGH, ZENTRA_LEVEL_HIGH_1440, ZENTRA_LEVEL_MAIN,
                       ZENTRA_LEVEL_LOW, ZENTRA_LEVEL_UNLIMITED),
               bad_level, "V071:Invalid video MPEG2 level (%d), must be 4, 6, 8 or 10", s.level);
    // Without a known profile there is no set of limits to judge by, and the unlimited level of
    // 4:2:2 has none to apply.
    if (!known_profile || has_no_level_limits(s))
        return;

    // Level 7 is reported by V071 and then judged as 6, so the remaining rules can still report on
    // it.
    const int level = s.level & ~1; // an odd number is held to the limits of the even one below
    check.rule(!profile_level_allowed(s.profile, level), bad_level_for_profile,
               "V072:Invalid video profile/level combination");
    // Keeps limits_of from being asked for a level beyond high or low. A pair that V072 rejected
    // does go on, as long as its level lies between them, so limits_of has to return something for
    // it.
    if (outside(level, ZENTRA_LEVEL_HIGH, ZENTRA_LEVEL_LOW))
        return;

    const level_limits limits = limits_of(s.profile, level);
    check_profile_tools(check, s);
    check_level_f_codes(check, s, limits);
    check_level_limits(check, s, limits);
}

void check_mpeg2(checker& check, const mpeg_v_settings& s) {
    check_mpeg2_size(check, s);
    check_profile_and_level(check, s);
    // Constrained parameters belong to MPEG-1; an MPEG-2 stream has to carry the flag as 0.
    check.rule(s.constrained_parameters_flag != 0, bad_mpeg2_constrained_flag,
               "V153:Invalid video constrained parameters flag (%d) for MPEG-2, must be 0",
               s.constrained_parameters_flag);
}

// ---- MPEG-1 -------------------------------------------------------------------------------------

void check_mpeg1(checker& check, const mpeg_v_settings& s) {
    // 4095 is the largest value of the 12-bit size fields in the MPEG-1 sequence header.
    check.rule(outside(s.horizontal_size, 16, 4095), bad_mpeg1_width,
               "V027:Invalid video horizontal size (%d) for MPEG1, range is 16 .. 4095",
               s.horizontal_size);
    check.rule(outside(s.vertical_size, 16, 4095), bad_mpeg1_height,
               "V028:Invalid video vertical size (%d) for MPEG1, range is 16 .. 4095",
               s.vertical_size);
    // Does nothing when the flag is 0. Its place ahead of the rules below means that a breach of
    // the constrained set gives the verdict if both kinds are broken.
    check_mpeg1_constrained(check, s);
    // From here on, each field describes something MPEG-1 has no syntax for, so the one accepted
    // value is the one that matches its fixed behaviour.
    check.rule(s.progressive_sequence == 0, bad_mpeg1_interlace,
               "V146:Invalid video progressive sequence (%d) for MPEG1, must be 1",
               s.progressive_sequence);
    check.rule(s.chroma_format != chroma_420, bad_mpeg1_chroma,
               "V147:Invalid video chroma format for MPEG1, must be 4:2:0");
    check.rule(s.dc_precision != 0, bad_mpeg1_dc_precision,
               "V148:Invalid video DC precision for MPEG1, must be 8 bit");
    check.rule(s.pulldown_flag != pulldown_none, bad_mpeg1_pulldown,
               "V149:Invalid video pulldown flag for MPEG1, must be none");
    // Each of the three entries is judged by itself, so with ZENTRA_CHECK_ALL the messages name
    // every wrong index.
    for (int type = 0; type < 3; ++type) {
        check.rule(s.qscale_tab[type] != 0, bad_mpeg1_qscale,
                   "V150:Invalid video qscale_tab[%d] (%d) for MPEG1, must be 0", type,
                   s.qscale_tab[type]);
        check.rule(s.intravlc_tab[type] != 0, bad_mpeg1_intravlc,
                   "V151:Invalid video intravlc_tab[%d] (%d) for MPEG1, must be 0", type,
                   s.intravlc_tab[type]);
        check.rule(s.altscan_tab[type] != 0, bad_mpeg1_altscan,
                   "V152:Invalid video altscan_tab[%d] (%d) for MPEG1, must be 0", type,
                   s.altscan_tab[type]);
    }
}

// ---- Fields that must agree ---------------------------------------------------------------------

void check_frame_structure(checker& check, const mpeg_v_settings& s) {
    const bool progressive_sequence = s.progressive_sequence != 0;
    // The two branches exclude each other: an interlaced frame may not repeat fields or sit in a
    // progressive sequence, while a progressive one may not be split into field pictures or use
    // field prediction and field DCT.
    if (s.progressive_frame == 0) {
        check.rule(
            progressive_sequence, bad_interlaced_frame,
            "V154:Invalid video progressive sequence(%d)/progressive frame(%d) combination, progressive frame must be 1",
            s.progressive_sequence, s.progressive_frame);
        check.rule(
            s.repeatfirst != 0 || s.pulldown_flag != pulldown_none, bad_interlaced_repeat,
            "V156:Invalid video progressive frame(%d)/repeatfirst(%d) combination, repeatfirst must be 0",
            s.progressive_frame, s.repeatfirst);
    } else {
        check.rule(
            s.fieldpic != 0, bad_progressive_fieldpic,
            "V155:Invalid video progressive frame(%d)/fieldpic(%d) combination, fieldpic must be 0",
            s.progressive_frame, s.fieldpic);
        // All three entries have to be set, since a progressive frame has no second field in time
        // to predict from.
        for (int type = 0; type < 3; ++type)
            check.rule(
                s.frame_pred_dct_tab[type] == 0, bad_progressive_field_dct,
                "V157:Invalid video progressive frame (%d)/frame_pred_dct_tab[%d](%d) combination, must be 1",
                s.progressive_frame, type, s.frame_pred_dct_tab[type]);
    }
    // In a progressive sequence the two flags count repeated frames instead of ordering fields:
    // repeatfirst alone shows a frame twice, with topfirst three times. So 1/1 passes, while
    // topfirst without repeatfirst has no meaning and fails. The pulldown modes listed here
    // alternate fields and fail too, unlike their progressive forms.
    const bool speaks_of_fields = (s.repeatfirst == 0 && s.topfirst != 0) ||
                                  any_of(s.pulldown_flag, pulldown_32, pulldown_23);
    check.rule(
        progressive_sequence && speaks_of_fields, bad_progressive_field_order,
        "V158:Invalid video progressive sequence(%d)/repeatfirst(%d)/topfirst(%d) combination, must be 0",
        s.progressive_sequence, s.repeatfirst, s.topfirst);
}

// Pulldown raises the rate that the sequence header gives: 3:2 a film rate to 29.97 or 30 Hz (59.94
// or 60 in a progressive sequence), and 2:2 25 Hz to 50 progressive frames. Other rates and scans
// would be coded for one rate and shown at another. So would the pictures of an interlaced MPEG-2
// sequence that all repeat a field without pulldown: each would be shown for three fields, and the
// next would start with the other parity, which its flags deny. MPEG-1 has no place for the flag.
void check_pulldown(checker& check, const mpeg_v_settings& s) {
    const bool film = any_of(s.pulldown_flag, pulldown_32, pulldown_23, pulldown_32p, pulldown_23p);
    const bool doubled = any_of(s.pulldown_flag, pulldown_22, pulldown_22p);
    // The wanted rate is passed as an argument, so this rule and the next share one text and one
    // code.
    check.rule(film && none_of(s.frame_rate_code, fps_23_976, fps_24), bad_pulldown,
               "V303:Invalid video frame rate/pulldown combination, should be %s", "23.976 or 24");
    check.rule(doubled && s.frame_rate_code != fps_25, bad_pulldown,
               "V303:Invalid video frame rate/pulldown combination, should be %s", "25");
    // Independent of the rate rule above: 2:2 pulldown at 30 Hz in an interlaced sequence breaks
    // both, and V303 comes first.
    check.rule(doubled && s.progressive_sequence == 0, bad_pulldown,
               "V304:Invalid video progressive sequence/pulldown combination, should be %s",
               "progressive");
    // Unlike V076 and V077 this holds for the high profile and at each frame rate, and it shares
    // its code with V076.
    check.rule(!is_mpeg1(s) && s.pulldown_flag == pulldown_none && s.repeatfirst != 0 &&
                   s.progressive_sequence == 0,
               bad_repeat_for_frame_rate,
               "V305:Invalid video repeatfirst/pulldown combination, should be %s", "0");
}

// The rule breaks on the one value that contradicts the mode: 1 for constant rate, 0 for variable.
// It asks is_cbr, the signalled mode, so a constant_bitrate of 2 needs a fixed delay although it
// is coded at constant rate.
void check_rate_mode(checker& check, const mpeg_v_settings& s) {
    check.rule(
        s.fixed_vbv_delay == (is_cbr(s) ? 1 : 0), bad_vbv_delay_mode,
        "V159:Invalid video constant bitrate(%d)/fixed vbv delay(%d) combination, must be 0 for CBR or 1 for VBR",
        s.constant_bitrate, s.fixed_vbv_delay);
}

// In pels. Wraps around for an f_code that is out of range.
int reach_of(int f_code) {
    // The range doubles with each step: f_code 1 reaches 7, 2 reaches 15, 4 reaches 63 and 9
    // reaches 2047. Rejected codes get here as well, and a shift by 32 or more is undefined, so
    // the mask limits the count: 33 is treated as 1.
    return static_cast<int>((4u << (f_code & 31)) - 1);
}

// A search may not go further than its f_code can express, or it could find vectors that cannot be
// written. A sxf of 16 fails with forw_hor_f_code 2, which reaches 15, and passes with 3, which
// reaches 31.
void check_search_ranges(checker& check, const mpeg_v_settings& s) {
    for (int i = 0; i < motion_entries(s); ++i) {
        const mpeg_motion_data entry = s.motion_data[i];
        check.rule(entry.sxf > reach_of(entry.forw_hor_f_code), bad_sxf_for_f_code,
                   "V160:Invalid video motion_data[%d].sxf(%d)/forw_hor_f_code(%d) combination", i,
                   entry.sxf, entry.forw_hor_f_code);
        check.rule(entry.syf > reach_of(entry.forw_vert_f_code), bad_syf_for_f_code,
                   "V162:Invalid video motion_data[%d].syf(%d)/forw_vert_f_code(%d) combination", i,
                   entry.syf, entry.forw_vert_f_code);
        check.rule(i > 0 && entry.sxb > reach_of(entry.back_hor_f_code), bad_sxb_for_f_code,
                   "V163:Invalid video motion_data[%d].sxb(%d)/back_hor_f_code(%d) combination", i,
                   entry.sxb, entry.back_hor_f_code);
        check.rule(i > 0 && entry.syb > reach_of(entry.back_vert_f_code), bad_syb_for_f_code,
                   "V164:Invalid video motion_data[%d].syb(%d)/back_vert_f_code(%d) combination", i,
                   entry.syb, entry.back_vert_f_code);
    }
}

} // namespace

// Holds a stream that sets the flag to the constrained set of MPEG-1; any value but 0 counts as
// set. The function lies outside the unnamed namespace, and check_mpeg1 calls it from above this
// definition, so it relies on a declaration in an included header.
void check_mpeg1_constrained(checker& check, const mpeg_v_settings& s) {
    const int flag = s.constrained_parameters_flag;
    if (flag == 0)
        return;
    // Rows are counted as for a progressive picture because MPEG-1 codes no fields. The count is a
    // double so that it can be multiplied by fractional frame rates.
    const double macroblocks = static_cast<double>(macroblock_count(s, true));
    const double bit_rate = coded_rate_of(s).rate;
    // Common sizes land exactly on the limits and pass: 352 x 288 is 22 * 18 = 396 macroblocks, or
    // 9900 a second at 25 Hz, and 352 x 240 is 330, or 9900 at 30 Hz. The five conditions share
    // one code and one text.
    check.rule(s.horizontal_size > 768 || s.vertical_size > 576 || macroblocks > 396 ||
                   macroblocks * frame_rate(s) > 9900 || s.frame_rate_code > fps_30,
               bad_constrained_picture,
               "V139:Invalid video constrained parameters setting (%d) for width/height/frame rate",
               flag);
    check.rule(bit_rate > highest_constrained_bit_rate, bad_bit_rate,
               "V140:Invalid video bit rate(%d)/constrained(%d) combination, must be <= %d",
               to_int(bit_rate), flag, highest_constrained_bit_rate);
    // The text spells out 20, so it has to follow any change of max_constrained_vbv_size.
    check.rule(s.vbv_buffer_size > max_constrained_vbv_size, bad_vbv_size,
               "V141:Invalid video vbv buffer(%d)/constrained(%d) combination, must be <= 20",
               s.vbv_buffer_size, flag);
    // An f_code of 4 reaches 63 pels. This is tighter than the 1 .. 7 that check_parameters
    // accepts for MPEG-1, and it reuses the same codes.
    for (int i = 0; i < motion_entries(s); ++i) {
        const mpeg_motion_data entry = s.motion_data[i];
        check.rule(
            entry.forw_hor_f_code > 4, bad_forw_hor_f_code,
            "V142:Invalid video motion_data[%d].forw_hor_f_code (%d) for MPEG1, must be <= 4", i,
            entry.forw_hor_f_code);
        check.rule(
            entry.forw_vert_f_code > 4, bad_forw_vert_f_code,
            "V143:Invalid video motion_data[%d].forw_vert_f_code (%d) for MPEG1, must be <= 4", i,
            entry.forw_vert_f_code);
        check.rule(
            i > 0 && entry.back_hor_f_code > 4, bad_back_hor_f_code,
            "V144:Invalid video motion_data[%d].back_hor_f_code (%d) for MPEG1, must be <= 4", i,
            entry.back_hor_f_code);
        check.rule(
            i > 0 && entry.back_vert_f_code > 4, bad_back_vert_f_code,
            "V145:Invalid video motion_data[%d].back_vert_f_code (%d) for MPEG1, must be <= 4", i,
            entry.back_vert_f_code);
    }
}

// The caller reads the outcome from the checker, as nothing is returned. The header rules come
// first because the type they judge selects the ranges of nearly everything after them.
void check_generic(checker& check, const mpeg_v_settings& s) {
    check_header(check, s);
    check_parameters(check, s);
    if (is_mpeg1(s))
        check_mpeg1(check, s);
    else
        check_mpeg2(check, s);
    // The rules on combinations run last, so a field that is wrong by itself gives the verdict: an
    // f_code of 0 is reported as a bad f_code before the search range is compared with it.
    check_frame_structure(check, s);
    check_pulldown(check, s);
    check_rate_mode(check, s);
    check_search_ranges(check, s);
}

} // namespace zentra
