/*
 * Takes a settings record through the generic rules and then, unless the options ask for those
 * alone, through the rules its mpeg_type selects. One checker passes through both stages, so a
 * generic breach comes ahead of a stream type's. The colour query runs no rules and looks its
 * answer up by the same mpeg_type.
 */
#include "settings/validator.h"

#include "settings/rules.h"

namespace zentra {
namespace {

void check_stream_type(checker& check, const mpeg_v_settings& s) {
    switch (s.mpeg_type) {
    case ZENTRA_TYPE_VCD:
        return check_vcd(check, s);
    case ZENTRA_TYPE_SVCD:
        return check_svcd(check, s);
    case ZENTRA_TYPE_DVD:
    case ZENTRA_TYPE_DVD_VR:
        return check_dvd(check, s);
    case ZENTRA_TYPE_DVD_MPEG1:
    case ZENTRA_TYPE_DVD_VR_MPEG1:
        return check_mpeg1_dvd(check, s);
    case ZENTRA_TYPE_HD_DVD:
        return check_hd_dvd(check, s);
    case ZENTRA_TYPE_BD_HDMV:
        return check_bd_hdmv(check, s);
    case ZENTRA_TYPE_DVB:
        return check_dvb(check, s);
    case ZENTRA_TYPE_ATSC:
    case ZENTRA_TYPE_ATSC_HDR:
        return check_atsc(check, s);
    case ZENTRA_TYPE_CABLELABS:
        return check_cablelabs(check, s);
    case ZENTRA_TYPE_DVHS:
        return check_dvhs(check, s);
    case ZENTRA_TYPE_MICROMV:
        return check_micromv(check, s);
    case ZENTRA_TYPE_HDV_HD1:
        return check_hdv_hd1(check, s);
    case ZENTRA_TYPE_HDV_HD2:
        return check_hdv_hd2(check, s);
    // D10 and XDCAM each span several types, hence predicates instead of cases. A type matched by
    // neither gets no further rules and can still end in ZENTRA_OK.
    default:
        if (is_d10_type(s.mpeg_type))
            check_d10(check, s);
        else if (is_xdcam_type(s.mpeg_type))
            check_xdcam(check, s);
    }
}

} // namespace

int check_settings(zentra_printf_fn print, const mpeg_v_settings& settings,
                   uint32_t check_options) {
    checker check(print, check_options);
    check_generic(check, settings);
    if (!(check_options & ZENTRA_CHECK_GENERIC_ONLY))
        check_stream_type(check, settings);
    return check.result();
}

int demanded_colours(const mpeg_v_settings& settings) {
    switch (settings.mpeg_type) {
    case ZENTRA_TYPE_BD_HDMV:
        return bd_hdmv_colours(settings);
    // Has to agree with check_hd2_colours, which refuses any other value.
    case ZENTRA_TYPE_HDV_HD2:
        return colour_bt709;
    default:
        return 0;
    }
}

} // namespace zentra
