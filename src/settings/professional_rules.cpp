// The rules of the professional recording formats D10 (IMX) and XDCAM HD. Both demand exact rates.
#include "settings/rules.h"

namespace zentra {
namespace {

namespace d10 {

// Holds a settings record to the fixed values of two recording formats, handing the checker a
// breach code, a numbered text and the offending values for each rule. A rule's condition is true
// when the record breaks it. check_d10 and check_xdcam are the ways in: each tests the profile,
// then passes the same checker and record through the helpers of its own namespace. The record is
// only read, so the helpers depend on each other through nothing but the order in which their
// rules run. Each enum counts up from a base in the public header, so a code put in the middle
// shifts all that follow.
enum breach : int {
    bad_profile = ZENTRA_BREACH_D10,
    bad_level,
    bad_frame_rate,
    bad_gop_structure,
    bad_chroma_format,
    bad_rate_mode,
    bad_bit_rate,
    bad_dc_precision,
    bad_progressive_sequence,
    bad_progressive_frame,
    bad_field_order,
    bad_repeat,
    bad_frame_dct,
    bad_qscale,
    bad_intravlc,
    bad_altscan,
    bad_width,
    bad_ntsc_height,
    bad_pal_height
};

void check_format(checker& check, const mpeg_v_settings& s) {
    // Both the record's own rate and the one that an accepted pulldown makes of it must be on the
    // list. Film at 23.976 raised to 29.97 is therefore still refused, with the film code printed.
    const rate_off_list outside = frame_rate_outside(s, fps_25, fps_29_97);
    check.rule(outside.found, bad_frame_rate,
               "V702:Invalid frame rate code (%d) for D10:IMX, should be %d or %d",
               outside.frame_rate_code, fps_25, fps_29_97);
    check.rule(s.horizontal_size != 720, bad_width,
               "V703:Invalid horizontal size (%d) for D10:IMX, should be 720", s.horizontal_size);
    // The record's own code picks the height, and whatever is not 25 fps is held to 512 lines. A
    // record at 24 fps with 608 lines thus breaks the rate rule and the NTSC height rule.
    if (s.frame_rate_code == fps_25)
        check.rule(s.vertical_size != 608, bad_pal_height,
                   "V704:Invalid vertical size (%d) for PAL D10:IMX, should be 608",
                   s.vertical_size);
    else
        check.rule(s.vertical_size != 512, bad_ntsc_height,
                   "V705:Invalid vertical size (%d) for NTSC D10:IMX, should be 512",
                   s.vertical_size);
    check.rule(s.i_frame_distance != 1 || s.p_frame_distance != 1, bad_gop_structure,
               "V706:Invalid GOP structure, must be I frame only");
    check.rule(s.chroma_format != chroma_422, bad_chroma_format,
               "V707:Invalid chroma format (%d) for D10:IMX, should be 4:2:2 (2)", s.chroma_format);
}

// The type names the rate that is demanded. A type outside the four pairs is tested for constant
// rate only.
void check_rate(checker& check, const mpeg_v_settings& s) {
    // The comparisons below are exact, with no tolerance: 24'999'000 breaks the 25Mbit rule just
    // as 30'000'000 does.
    const double rate = s.bit_rate;
    // Only a constant_bitrate of 1 passes. A value of 2 also codes at constant rate, but is_cbr
    // does not accept it.
    check.rule(!is_cbr(s), bad_rate_mode, "V708:Invalid VBR bitrate for D10:IMX, should be CBR");
    check.rule(any_of(s.mpeg_type, ZENTRA_TYPE_D10_25, ZENTRA_TYPE_D10_25_ALT) &&
                   rate != 25'000'000,
               bad_bit_rate, "V709:Invalid bitrate (%d) for 25Mbit D10:IMX, should be 25Mbit",
               to_int(rate));
    check.rule(any_of(s.mpeg_type, ZENTRA_TYPE_D10_30, ZENTRA_TYPE_D10_30_ALT) &&
                   rate != 30'000'000,
               bad_bit_rate, "V710:Invalid bitrate (%d) for 30Mbit D10:IMX, should be 30Mbit",
               to_int(rate));
    check.rule(any_of(s.mpeg_type, ZENTRA_TYPE_D10_40, ZENTRA_TYPE_D10_40_ALT) &&
                   rate != 40'000'000,
               bad_bit_rate, "V711:Invalid bitrate (%d) for 40Mbit D10:IMX, should be 40Mbit",
               to_int(rate));
    check.rule(any_of(s.mpeg_type, ZENTRA_TYPE_D10_50, ZENTRA_TYPE_D10_50_ALT) &&
                   rate != 50'000'000,
               bad_bit_rate, "V712:Invalid bitrate (%d) for 50Mbit D10:IMX, should be 50Mbit",
               to_int(rate));
}

void check_coding_tools(checker& check, const mpeg_v_settings& s) {
    // The field holds the number of bits above 8, so 2 stands for 10 bits.
    check.rule(s.dc_precision != 2, bad_dc_precision,
               "V713:Invalid DC precision (%d) for D10:IMX, should be 10-bit(2)", s.dc_precision);
    check.rule(s.progressive_sequence != 0, bad_progressive_sequence,
               "V714:Invalid progressive sequence flag (%d) for D10:IMX, should be 0",
               s.progressive_sequence);
    check.rule(s.progressive_frame != 0, bad_progressive_frame,
               "V715:Invalid progressive frame flag (%d) for D10:IMX, should be 0",
               s.progressive_frame);
    check.rule(s.topfirst != 1, bad_field_order,
               "V716:Invalid top field first flag (%d) for D10:IMX, should be 1", s.topfirst);
    check.rule(s.repeatfirst != 0, bad_repeat,
               "V717:Invalid repeat first field flag (%d) for D10:IMX, should be 0", s.repeatfirst);
    for (int type = 0; type < 3; ++type) {
        check.rule(s.frame_pred_dct_tab[type] != 0, bad_frame_dct,
                   "V718:Invalid frame pred frame DCT flag (%d) for D10:IMX, should be 0",
                   s.frame_pred_dct_tab[type]);
        check.rule(s.qscale_tab[type] != 1, bad_qscale,
                   "V719:Invalid qscale flag (%d) for D10:IMX, should be 1", s.qscale_tab[type]);
        check.rule(s.intravlc_tab[type] != 1, bad_intravlc,
                   "V720:Invalid intra VLC flag (%d) for D10:IMX, should be 1",
                   s.intravlc_tab[type]);
        check.rule(s.altscan_tab[type] != 0, bad_altscan,
                   "V721:Invalid alt scan flag (%d) for D10:IMX, should be 0", s.altscan_tab[type]);
    }
}

} // namespace d10

namespace xdcam {

// The heights of 1080 and 540 have codes of their own, while bad_vbv_size and bad_bit_rate each
// serve several rules that differ in text and number.
enum breach : int {
    bad_profile = ZENTRA_BREACH_XDCAM,
    bad_level,
    bad_vbv_size,
    bad_width,
    bad_display_width,
    bad_frame_rate,
    bad_1080_height,
    bad_1080_display_height,
    bad_540_height,
    bad_540_display_height,
    bad_gop_structure,
    bad_progressive,
    bad_field_order,
    bad_chroma_format,
    bad_variable_rate,
    bad_constant_rate,
    bad_bit_rate
};

void check_level(checker& check, const mpeg_v_settings& s) {
    check.rule(none_of(s.level, ZENTRA_LEVEL_HIGH, ZENTRA_LEVEL_HIGH_1440), bad_level,
               "V601:Invalid video level for XDCAM, should be high or high1440");
    // Sizes count in units of 2 KB, so 597 is 1194 KB and 448 is 896 KB. They are demanded
    // exactly, not as upper limits. A level that is neither of the two is held to 448, so it can
    // break the level rule and this one together.
    if (s.level == ZENTRA_LEVEL_HIGH)
        check.rule(s.vbv_buffer_size != 597, bad_vbv_size,
                   "V602:Invalid VBV buffer size for high level XDCAM, should be 1194 KB");
    else
        check.rule(s.vbv_buffer_size != 448, bad_vbv_size,
                   "V603:Invalid VBV buffer size for high level 1440 XDCAM, should be 896 KB");
}

void check_format(checker& check, const mpeg_v_settings& s) {
    check.rule(s.horizontal_size != 1440, bad_width,
               "V604:Invalid horizontal size (%d) for XDCAM, should be 1440", s.horizontal_size);
    check.rule(s.display_horizontal_size != 1440, bad_display_width,
               "V605:Invalid display horizontal size (%d) for XDCAM, should be 1440",
               s.display_horizontal_size);
    // Film at 23.976 passes as it is and also when pulldown raises it to 29.97, since both rates
    // are on the list.
    const rate_off_list outside = frame_rate_outside(s, fps_23_976, fps_25, fps_29_97);
    check.rule(outside.found, bad_frame_rate,
               "V606:Invalid frame rate code (%d) for XDCAM HD, should be %d, %d or %d",
               outside.frame_rate_code, fps_23_976, fps_25, fps_29_97);
    // This relies on the numeric order of the type constants: whatever is not above
    // ZENTRA_TYPE_XDCAM_1080_VBR_35 counts as 1080. A 1080 type numbered higher would be held to
    // the 540 rules.
    if (s.mpeg_type <= ZENTRA_TYPE_XDCAM_1080_VBR_35) {
        check.rule(s.vertical_size != 1080, bad_1080_height,
                   "V607:Invalid vertical size (%d) for XDCAM 1080, should be 1080",
                   s.vertical_size);
        check.rule(s.display_vertical_size != 1080, bad_1080_display_height,
                   "V608:Invalid display vertical size (%d) for XDCAM 1080, should be 1080",
                   s.display_vertical_size);
        // The field order matters only to an interlaced sequence; with progressive_sequence at 1,
        // either value of topfirst passes.
        check.rule(s.progressive_sequence != 1 && s.topfirst != 1, bad_field_order,
                   "V609:Invalid top-first flag (%d) for interlaced XDCAM, should be 1",
                   s.topfirst);
    } else {
        check.rule(s.vertical_size != 540, bad_540_height,
                   "V610:Invalid video vertical size (%d) for XDCAM 540, should be 540",
                   s.vertical_size);
        check.rule(s.display_vertical_size != 540, bad_540_display_height,
                   "V611:Invalid display vertical size (%d) for XDCAM 540, should be 540",
                   s.display_vertical_size);
        check.rule(
            s.progressive_sequence != 1, bad_progressive,
            "V612:Invalid progressive sequence flag (%d) for progressive XDCAM 540, should be 1",
            s.progressive_sequence);
    }
}

// Expects one of the two CBR types, which check_xdcam makes sure of; that is why the else branch
// can take 12.5Mbit for granted.
void check_constant_rate(checker& check, const mpeg_v_settings& s) {
    const double rate = s.bit_rate;
    check.rule(!is_cbr(s), bad_variable_rate,
               "V615:Invalid VBR bitrate for CBR XDCAM, should be CBR");
    if (s.mpeg_type == ZENTRA_TYPE_XDCAM_1080_CBR_25)
        check.rule(rate != 25'000'000, bad_bit_rate,
                   "V617:Invalid bitrate (%d) for 25Mbit XDCAM, should be 25Mbit", to_int(rate));
    else
        check.rule(rate != 12'500'000, bad_bit_rate,
                   "V618:Invalid bitrate (%d) for 12.5Mbit XDCAM, should be 12.5Mbit",
                   to_int(rate));
}

void check_variable_rate(checker& check, const mpeg_v_settings& s) {
    // A variable rate is judged by its maximum. The average in bit_rate is not looked at here.
    const double rate = s.max_bit_rate;
    // Any nonzero constant_bitrate counts as constant here, whereas check_constant_rate accepts
    // only 1. A value of 2 is therefore refused on both paths.
    check.rule(coded_rate_of(s).constant, bad_constant_rate,
               "V616:Invalid CBR bitrate for VBR XDCAM, should be VBR");
    // Types other than these two fall through to 17.5Mbit, so a new VBR type with another rate
    // needs a branch of its own.
    if (s.mpeg_type == ZENTRA_TYPE_XDCAM_1080_VBR_35)
        check.rule(rate != 35'000'000, bad_bit_rate,
                   "V620:Invalid bitrate (%d) for 35Mbit XDCAM, should be 35Mbit", to_int(rate));
    else if (s.mpeg_type == ZENTRA_TYPE_XDCAM_540_VBR_8)
        check.rule(rate != 8'750'000, bad_bit_rate,
                   "V621:Invalid bitrate (%d) for 8.75Mbit XDCAM, should be 8.75Mbit",
                   to_int(rate));
    else
        check.rule(rate != 17'500'000, bad_bit_rate,
                   "V619:Invalid bitrate (%d) for 17.5Mbit XDCAM, should be 17.5Mbit",
                   to_int(rate));
}

} // namespace xdcam
} // namespace

// The using directive gives the bare names check_format and bad_profile their D10 meaning. Both
// namespaces declare them, so bringing in the two together would make the calls ambiguous.
void check_d10(checker& check, const mpeg_v_settings& s) {
    using namespace d10;
    check.rule(s.profile != ZENTRA_PROFILE_422, bad_profile,
               "V700:Invalid video profile for D10:IMX, should be 4:2:2");
    check.rule(s.level != ZENTRA_LEVEL_MAIN, bad_level,
               "V701:Invalid video level for D10:IMX, should be main");
    check_format(check, s);
    check_rate(check, s);
    check_coding_tools(check, s);
}

void check_xdcam(checker& check, const mpeg_v_settings& s) {
    using namespace xdcam;
    check.rule(s.profile != ZENTRA_PROFILE_MAIN, bad_profile,
               "V600:Invalid video profile for XDCAM, should be main");
    check_level(check, s);
    check_format(check, s);
    check.rule(s.i_frame_distance > 15 || s.p_frame_distance != 3, bad_gop_structure,
               "V613:Invalid GOP-structure (N=%d, M=%d) for XDCAM, should be N <= 15, M = 3",
               s.i_frame_distance, s.p_frame_distance);
    check.rule(s.chroma_format != chroma_420, bad_chroma_format,
               "V614:Invalid chroma format (%d) for XDCAM, should be 4:2:0 (1)", s.chroma_format);
    // Every type but these two takes the variable path, so a new CBR type has to be added here as
    // well as in check_constant_rate.
    if (any_of(s.mpeg_type, ZENTRA_TYPE_XDCAM_1080_CBR_25, ZENTRA_TYPE_XDCAM_540_CBR_12))
        check_constant_rate(check, s);
    else
        check_variable_rate(check, s);
}

} // namespace zentra
