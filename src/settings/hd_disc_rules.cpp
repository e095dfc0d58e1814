// The rules of HD DVD and BD-HDMV. Each has a single code: only the messages tell breaches apart.
#include "settings/rules.h"

namespace zentra {
namespace {

namespace hd_dvd {

// Both format namespaces define a `breach`, and the two entry points at the end pick theirs with a
// using directive. Opening both namespaces in one function would make the name ambiguous.
constexpr int breach = ZENTRA_BREACH_HD_DVD;

// The pulldowns that a format allows, and the frame rate that they start from.
struct pulldown_choice {
    // Holds the address of an allow<...> instance, which carries its list of flags as template
    // arguments, so the choices below need no captured state and can be constexpr.
    bool (*allows)(int pulldown_flag);
    const char *first_name, *second_name;
    // The code is compared and the name is only printed, so the two must be changed together.
    int frame_rate_code;
    const char* frame_rate_name;
};

template <int... Allowed>
bool allow(int pulldown_flag) {
    return any_of(pulldown_flag, Allowed...);
}

constexpr pulldown_choice film_interlaced = {allow<pulldown_32, pulldown_23>, "3:2", "2:3",
                                             fps_23_976, "23.97"};
constexpr pulldown_choice film_progressive = {allow<pulldown_32p, pulldown_23p>, "3:2p", "2:3p",
                                              fps_23_976, "23.97"};
constexpr pulldown_choice film_either = {
    allow<pulldown_32, pulldown_23, pulldown_32p, pulldown_23p>, "3:2 (3:2p)", "2:3 (2:3p)",
    fps_23_976, "23.97"};
constexpr pulldown_choice doubled = {allow<pulldown_22, pulldown_22p>, "2:2", "2:2p", fps_25, "25"};

// A rule is broken when its first argument is true. Flag and rate are tested separately: with
// film_interlaced, a 3:2 flag at fps_25 passes V511 but breaks V512, which then asks for 23.97.
// Callers come here only after ruling out pulldown_none, which none of the choices lists.
void check_pulldown(checker& check, const mpeg_v_settings& s, const pulldown_choice& choice) {
    check.rule(!choice.allows(s.pulldown_flag), breach,
               "V511:Invalid pulldown flag, should be %s or %s", choice.first_name,
               choice.second_name);
    check.rule(s.frame_rate_code != choice.frame_rate_code, breach,
               "V512:Invalid frame rate/pulldown combination, should be %s",
               choice.frame_rate_name);
}

// Takes the good case, the opposite sense of rule(), so that callers can list the pairs that are
// permitted.
void check_rate_fits_height(checker& check, bool fits) {
    check.rule(!fits, breach, "V507:Invalid frame rate and vertical size combination");
}

// With `allow_4_3` false, 16:9 is the only ratio that passes.
void check_sd_shape(checker& check, const mpeg_v_settings& s, bool allow_4_3) {
    check.rule(none_of(s.vertical_size, 480, 576), breach,
               "V508:Invalid video vertical size(%d), should be 480 or 576", s.vertical_size);
    check.rule(s.aspect_ratio != aspect_16_9 && !(allow_4_3 && s.aspect_ratio == aspect_4_3),
               breach, "V505:Invalid aspect ratio, should be 16:9 or 4:3");
}

// A display of the full width is 16:9, and one of three quarters of it is 4:3.
void check_hd_aspect_ratio(checker& check, const mpeg_v_settings& s) {
    // For a coded width of 1920, a display width of 1920 is wide and one of 1440 is narrow. Any
    // other display width sets neither flag, and then the aspect ratio is not judged here.
    const bool wide = s.display_horizontal_size == s.horizontal_size;
    const bool narrow = s.display_horizontal_size == s.horizontal_size * 3 / 4;
    check.rule((wide && s.aspect_ratio != aspect_16_9) || (narrow && s.aspect_ratio != aspect_4_3),
               breach, "V503:Invalid aspect ratio, should be %s", wide ? "16:9" : "4:3");
}

// For widths 720 and 704. 4:3 passes only at 25 or 29.97, so a stream coded at 23.976 for
// pulldown, or at 50 or 59.94, has to be 16:9.
void check_full_width_sd(checker& check, const mpeg_v_settings& s) {
    const int height = s.vertical_size, rate = s.frame_rate_code;
    check_sd_shape(check, s, any_of(rate, fps_25, fps_29_97));
    // Without pulldown the coded rate is the display rate and must suit the line count. With
    // pulldown the height picks the permitted flags instead, and a height that is neither 480 nor
    // 576 gets no pulldown message on top of V508.
    if (s.pulldown_flag == pulldown_none)
        check_rate_fits_height(check, (height == 480 && any_of(rate, fps_29_97, fps_59_94)) ||
                                          (height == 576 && any_of(rate, fps_25, fps_50)));
    else if (height == 480)
        check_pulldown(check, s, film_either);
    else if (height == 576)
        check_pulldown(check, s, doubled);
}

// For widths 544, 480 and 352. Compared with the full width, 4:3 passes at every rate, while 50,
// 59.94 and the progressive pulldown flags drop out.
void check_reduced_width_sd(checker& check, const mpeg_v_settings& s) {
    const int height = s.vertical_size, rate = s.frame_rate_code;
    check_sd_shape(check, s, true);
    // Pulldown is accepted at 480 lines only. The last branch takes 576 and any other height
    // alike, so there a pulldown flag is itself the breach.
    if (s.pulldown_flag == pulldown_none)
        check_rate_fits_height(check, (height == 480 && rate == fps_29_97) ||
                                          (height == 576 && rate == fps_25));
    else if (height == 480)
        check_pulldown(check, s, film_interlaced);
    else
        check.fail(breach, "V510:Invalid pulldown flag, should be %s", "None");
}

void check_1280_wide(checker& check, const mpeg_v_settings& s) {
    const int height = s.vertical_size, rate = s.frame_rate_code;
    check.rule(none_of(height, 720, 1080), breach,
               "V506:Invalid video vertical size(%d), should be 1080 or 720", height);
    check_hd_aspect_ratio(check, s);
    // At 720 lines with pulldown the coded rate selects the choice: 25 leads to `doubled` and
    // 23.976 to `film_progressive`. The rate has then already matched, so V512 cannot fire from
    // that call, and other rates get V513 instead.
    if (s.pulldown_flag == pulldown_none)
        check_rate_fits_height(check, (height == 1080 && any_of(rate, fps_25, fps_29_97)) ||
                                          (height == 720 && any_of(rate, fps_50, fps_59_94)));
    else if (height == 1080)
        check_pulldown(check, s, film_interlaced);
    else if (height == 720 && any_of(rate, fps_23_976, fps_25))
        check_pulldown(check, s, rate == fps_25 ? doubled : film_progressive);
    else if (height == 720)
        check.fail(breach, "V513:Invalid frame rate/pulldown combination, should be %s or %s",
                   "23.97", "25");
}

// For widths 960, 1440 and 1920, which share one height and one set of rates.
void check_1080_lines(checker& check, const mpeg_v_settings& s) {
    check.rule(s.vertical_size != 1080, breach,
               "V502:Invalid video vertical size(%d), should be 1080", s.vertical_size);
    check_hd_aspect_ratio(check, s);
    // With pulldown, a width of 960 is checked further only if the height is 1080, while 1440 and
    // 1920 are checked at any height.
    if (s.pulldown_flag == pulldown_none)
        check.rule(none_of(s.frame_rate_code, fps_25, fps_29_97), breach,
                   "V504:Invalid frame rate, should be 29.97 or 25.0");
    else if (s.vertical_size == 1080 || s.horizontal_size != 960)
        check_pulldown(check, s, film_interlaced);
}

} // namespace hd_dvd

namespace bd_hdmv {

constexpr int breach = ZENTRA_BREACH_BD_HDMV;

// One value serves all three fields, so a stream that mixes, say, BT.709 primaries with another
// matrix breaks the rule for the field that differs.
void check_colours(checker& check, const mpeg_v_settings& s, int required) {
    check.rule(s.color_primaries != required, breach, "V810:Invalid color primaries, should be %d",
               required);
    check.rule(s.transfer_characteristics != required, breach,
               "V811:Invalid transfer characteristics, should be %d", required);
    check.rule(s.matrix_coefficients != required, breach,
               "V812:Invalid matrix coefficients, should be %d", required);
}

void check_sd_format(checker& check, const mpeg_v_settings& s) {
    const int height = s.vertical_size;
    check.rule(none_of(height, 480, 576), breach,
               "V804:Invalid video vertical size(%d), should be 480 or 576", height);
    check.rule(none_of(s.aspect_ratio, aspect_4_3, aspect_16_9), breach,
               "V806:Invalid aspect ratio, should be 16:9 or 4:3");
    // Zero means that the height has no prescribed colours. V804 already covers that case, and
    // comparing the fields with 0 would only add misleading messages.
    if (const int required = bd_hdmv_colours(s); required != 0)
        check_colours(check, s, required);
}

// Expects a width of 1280, 1440 or 1920, as check_bd_hdmv ensures. 1280 goes with 720 lines and
// the other two with 1080.
void check_hd_format(checker& check, const mpeg_v_settings& s) {
    const bool has_720_lines = s.horizontal_size == 1280;
    if (has_720_lines)
        check.rule(s.vertical_size != 720, breach,
                   "V803:Invalid video vertical size(%d), should be 720", s.vertical_size);
    else
        check.rule(s.vertical_size != 1080, breach,
                   "V802:Invalid video vertical size(%d), should be 1080", s.vertical_size);
    // A width of 1280 counts as wide whatever its display size. For 1440 and 1920 the display
    // width decides, so a 1440 picture shown at 1920 must be 16:9, and one with some other display
    // width is not tested for its ratio.
    const bool wide = has_720_lines || any_of(s.display_horizontal_size, 1920, 1440);
    check.rule(wide && s.aspect_ratio != aspect_16_9, breach,
               "V805:Invalid aspect ratio, should be %s", "16:9");
    // No test for zero is needed, because the three widths that get here all map to colour_bt709.
    // A width added to the dispatch must be added to bd_hdmv_colours too.
    check_colours(check, s, bd_hdmv_colours(s));
}

} // namespace bd_hdmv
} // namespace

// Derives the colour code from the picture size alone: 1920 gives BT.709, 720x480 gives SMPTE 170M
// and 720x576 gives BT.470 BG. A result of 0 says that the size prescribes nothing, and callers
// must not take it for a colour code.
int bd_hdmv_colours(const mpeg_v_settings& s) {
    if (s.horizontal_size != 720)
        return any_of(s.horizontal_size, 1280, 1440, 1920) ? colour_bt709 : 0;
    if (s.vertical_size == 480)
        return colour_smpte170m;
    return s.vertical_size == 576 ? colour_bt470_bg : 0;
}

// Profile and level are tested for every stream. After that the coded width alone selects one
// group of rules, and the height is judged inside that group, so a wrong height is reported
// against the width it came with.
void check_hd_dvd(checker& check, const mpeg_v_settings& s) {
    using namespace hd_dvd;
    const int width = s.horizontal_size;
    check.rule(none_of(s.profile, ZENTRA_PROFILE_MAIN, ZENTRA_PROFILE_SIMPLE), breach,
               "V500:Invalid video profile for HD DVD, should be main or simple");
    check.rule(none_of(s.level, ZENTRA_LEVEL_HIGH, ZENTRA_LEVEL_MAIN), breach,
               "V501:Invalid video level for HD DVD, should be high or main");
    if (any_of(width, 720, 704))
        check_full_width_sd(check, s);
    else if (any_of(width, 544, 480, 352))
        check_reduced_width_sd(check, s);
    else if (width == 1280)
        check_1280_wide(check, s);
    else if (any_of(width, 960, 1440, 1920))
        check_1080_lines(check, s);
    else
        check.fail(breach, "V509:Invalid horizontal size (%d)", width);
}

// Works like check_hd_dvd but with fewer widths: 704 and the reduced widths end in V809.
void check_bd_hdmv(checker& check, const mpeg_v_settings& s) {
    using namespace bd_hdmv;
    check.rule(s.profile != ZENTRA_PROFILE_MAIN, breach,
               "V800:Invalid video profile for BD-HDMV, should be main");
    check.rule(none_of(s.level, ZENTRA_LEVEL_HIGH, ZENTRA_LEVEL_MAIN), breach,
               "V801:Invalid video level for BD-HDMV, should be high or main");
    if (s.horizontal_size == 720)
        check_sd_format(check, s);
    else if (any_of(s.horizontal_size, 1280, 1440, 1920))
        check_hd_format(check, s);
    else
        check.fail(breach, "V809:Invalid horizontal size (%d)", s.horizontal_size);
}

} // namespace zentra
