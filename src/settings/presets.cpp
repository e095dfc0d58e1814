/*
 * Holds one preset per stream type and expands the chosen one into a full settings record. A
 * preset overrides the defaults of its struct, and values that differ between the 625-line and
 * 525-line systems are pairs resolved while the record is filled. fill_defaults clears the record,
 * runs the fill functions, applies the preset's own adjustments and then derives the motion
 * search. That order matters, because later steps read or overwrite what earlier ones wrote.
 */
#include "settings/presets.h"

#include "mpeg/tables.h"
#include "settings/performance.h"
#include "settings/settings_values.h"

#include <array>
#include <cstdint>

namespace zentra {
namespace {

// A value for the 625-line and the 525-line flavour, or one for both.
template <typename T>
struct per_system {
    T pal, ntsc;

    // Left implicit on purpose of use: a plain value such as `.gop_length = 15` converts to a pair
    // with both halves equal.
    constexpr per_system(T both) : pal(both), ntsc(both) {}
    constexpr per_system(T for_pal, T for_ntsc) : pal(for_pal), ntsc(for_ntsc) {}
    constexpr T in(bool is_pal) const { return is_pal ? pal : ntsc; }
};

using preset_name = per_system<const char*>;

struct picture_size {
    int width;
    per_system<int> height;
};

// Leaves both sizes in the record at zero. Presets that use it name a display size themselves,
// since the default would copy the zeros.
constexpr picture_size size_by_host = {0, 0};
constexpr picture_size size_sif = {352, {288, 240}};
constexpr picture_size size_sd = {720, {576, 480}};
constexpr picture_size size_720 = {1280, 720};
constexpr picture_size size_1080 = {1920, 1080};

struct colour_description {
    per_system<int> primaries_and_transfer;
    // Follows the primaries unless given. The analogue set gives it, because its NTSC primaries
    // are BT.470 M while its matrix is BT.470 BG for both systems.
    per_system<int> matrix = primaries_and_transfer;
};

constexpr colour_description colours_analogue = {{colour_bt470_bg, colour_bt470_m},
                                                 colour_bt470_bg};
constexpr colour_description colours_digital = {{colour_bt470_bg, colour_smpte170m}};
constexpr colour_description colours_hd = {colour_bt709};

enum : int { format_component = 0, format_pal = 1, format_ntsc = 2 };
enum rate_kind : bool { vbr, cbr };

// Bits a second.
struct bit_rates {
    rate_kind kind;
    double bit_rate;
    double maximum = bit_rate;
    double average = bit_rate;
};

// A preset states what sets it apart from a standard-definition MPEG-2 stream.
struct preset {
    // Designated initialisers must follow the declaration order, so moving a member means
    // reordering the presets that name it.
    preset_name name;
    picture_size size;
    // Copies the coded size unless given, as for SuperVCD, which codes 480 pels across but
    // displays 720.
    picture_size display = size;
    per_system<int> frame_rate_code = {fps_25, fps_29_97};
    // Copied to i_frame_distance. With 12 and an anchor distance of 3, a group holds one I, three
    // P and eight B pictures.
    per_system<int> gop_length = {12, 15};
    int anchor_distance = 3;
    // Takes the code as the stream type reads it: the MPEG-1 presets put a pel shape here, the
    // others a display shape.
    per_system<int> aspect_ratio = aspect_4_3;
    int profile = ZENTRA_PROFILE_MAIN;
    int level = ZENTRA_LEVEL_MAIN;
    bit_rates rates;
    per_system<int> vbv_buffer_size = 112;
    int const_quant = 10;
    colour_description colours = colours_analogue;
    per_system<int> video_format = {format_pal, format_ntsc};
    bool display_extension = false;
    bool progressive = false;
    bool alternate_scan = true;
    bool load_matrices = false;
    bool search_by_size = true;                      // else a fixed range
    // Runs after the tables are copied and before the search is set up, so it can replace an
    // earlier value and still influence the ranges. It is a plain function pointer, so the lambdas
    // given to it cannot capture anything.
    void (*particulars)(mpeg_v_settings&) = nullptr; // whatever the members above cannot say
};

constexpr preset_name mpeg2_name = {"MPEG-2 PAL video", "MPEG-2 NTSC video"};
constexpr preset_name cablelabs_name = {"MPEG-2 CableLabs PAL video",
                                        "MPEG-2 CableLabs NTSC video"};

// The coded size is unknown here, so the search uses a fixed range instead of one scaled to the
// picture.
constexpr preset mpeg1(preset_name name, bit_rates rates, int vbv_buffer_size) {
    return {.name = name,
            .size = size_by_host,
            .display = size_sif,
            .gop_length = 15,
            .aspect_ratio = {pel_pal_4_3, pel_ntsc_4_3},
            .rates = rates,
            .vbv_buffer_size = vbv_buffer_size,
            .const_quant = 6,
            .search_by_size = false};
}

constexpr preset mpeg1_dvd(preset_name name) {
    return mpeg1(name, {vbr, 1'856'000, 1'856'000, 1'700'000}, max_constrained_vbv_size);
}

constexpr preset mpeg2(int vbv_buffer_size) {
    return {.name = mpeg2_name,
            .size = size_by_host,
            .display = size_sd,
            .rates = {vbr, 6'000'000, 6'000'000, 4'200'000},
            .vbv_buffer_size = vbv_buffer_size,
            .search_by_size = false};
}

// The constrained flag set by the particulars also limits the f_codes to 4 when the search is
// filled afterwards.
constexpr preset vcd = {
    .name = {"MPEG-1 VideoCD PAL video", "MPEG-1 VideoCD NTSC video"},
    .size = size_sif,
    .gop_length = {15, 18},
    .aspect_ratio = {pel_pal_4_3, pel_ntsc_4_3},
    .rates = {cbr, 1'150'000, 1'151'929, 1'140'000},
    .vbv_buffer_size = max_constrained_vbv_size,
    .const_quant = 8,
    .load_matrices = true,
    .particulars = [](mpeg_v_settings& s) { s.constrained_parameters_flag = 1; },
};

constexpr preset svcd = {
    .name = {"MPEG-2 SuperVCD PAL video", "MPEG-2 SuperVCD NTSC video"},
    .size = {480, size_sd.height},
    .display = size_sd,
    .gop_length = 15,
    .rates = {vbr, 2'375'000, 2'420'000, 2'376'000},
    .const_quant = 12,
    .load_matrices = true,
    .particulars =
        [](mpeg_v_settings& s) {
            // Replaces the 1 that fill_coding_tools stores for MPEG-2 streams.
            s.dc_precision = 0;
            s.svcd_user_blocks = 1;
        },
};

constexpr preset dvd_class(preset_name name, colour_description colours = colours_analogue) {
    return {
        .name = name, .size = size_sd, .rates = {vbr, 6'000'000, 8'000'000}, .colours = colours};
}

constexpr preset micromv = {
    .name = {"MPEG-2 MicroMV PAL video", "MPEG-2 MicroMV NTSC video"},
    .size = size_sd,
    .rates = {cbr, 12'000'000, 12'000'000, 8'000'000},
    .vbv_buffer_size = {82, 112},
    .colours = colours_digital,
};

constexpr preset high_level(preset_name name, picture_size size, bit_rates rates,
                            int vbv_buffer_size) {
    return {.name = name,
            .size = size,
            .aspect_ratio = aspect_16_9,
            .level = ZENTRA_LEVEL_HIGH,
            .rates = rates,
            .vbv_buffer_size = vbv_buffer_size,
            .colours = colours_hd};
}

// Starts from a finished preset and changes members, because a designated initialiser cannot
// extend an existing value.
constexpr preset progressive_720(preset_name name, bit_rates rates) {
    preset p = high_level(name, size_720, rates, 224);
    p.progressive = true;
    p.alternate_scan = false;
    return p;
}

constexpr preset dvhs() {
    preset p = progressive_720({"MPEG-2 DVHS PAL video", "MPEG-2 DVHS NTSC video"},
                               {vbr, 10'400'000, 12'000'000});
    // The group length stays at 12 or 15 pictures, so at the doubled rate a group lasts about a
    // quarter of a second: 12 / 50 is 0.24 s.
    p.frame_rate_code = {fps_50, fps_59_94};
    return p;
}

constexpr preset atsc(preset_name name) {
    return high_level(name, size_1080, {vbr, 18'000'000, 19'400'000}, max_atsc_vbv_size);
}

constexpr preset hdv_hd1() {
    preset p = progressive_720({"MPEG-2 HDV HD1 PAL video", "MPEG-2 HDV HD1 NTSC video"},
                               {cbr, 18'300'000, 18'300'000, 15'300'000});
    // Still a multiple of the anchor distance of 3, so a group holds two anchors.
    p.gop_length = 6;
    p.particulars = [](mpeg_v_settings& s) { s.gop_countdown = 1; };
    return p;
}

constexpr preset hdv_hd2 = {
    .name = {"MPEG-2 HDV HD2 PAL video", "MPEG-2 HDV HD2 NTSC video"},
    .size = {1440, 1080},
    .aspect_ratio = aspect_16_9,
    .level = ZENTRA_LEVEL_HIGH_1440,
    .rates = {cbr, 25'000'000, 25'000'000, 22'000'000},
    .vbv_buffer_size = 448,
    .colours = colours_hd,
    .video_format = format_component,
    .display_extension = true,
    .particulars =
        [](mpeg_v_settings& s) {
            s.topfirst = 1;
            s.video_flags = ZENTRA_VIDEO_LEADING_B;
            // Undoes the 1 that fill_stream writes for every preset.
            s.sequence_end_code = 0;
        },
};

constexpr preset d10(double bit_rate) {
    return {.name = {"MPEG-2 D10 PAL video", "MPEG-2 D10 NTSC video"},
            .size = {720, {608, 512}},
            .gop_length = 1,
            .anchor_distance = 1,
            .profile = ZENTRA_PROFILE_422,
            .rates = {cbr, bit_rate},
            .vbv_buffer_size = 0,
            .display_extension = true,
            .alternate_scan = false,
            .search_by_size = false,
            .particulars = [](mpeg_v_settings& s) {
                s.chroma_format = chroma_422;
                s.topfirst = 1;
                s.video_flags = ZENTRA_VIDEO_CONSTANT_SIZE | ZENTRA_VIDEO_TIME_CODES;
                s.dc_precision = 2;
            }};
}

// The explicit zeros keep the maximum and average from defaulting to the bit rate. This is
// harmless to the minimum rate, which fill_rate_control computes only for vbr.
constexpr preset cablelabs = {
    .name = cablelabs_name,
    .size = size_by_host,
    .display = {528, size_sd.height},
    .rates = {cbr, 3'180'000, 0, 0},
};

// From here on every preset goes by the CableLabs name.
constexpr preset hd_dvd() {
    preset p = high_level(cablelabs_name, size_1080, {vbr, 20'000'000, 24'000'000}, 112);
    // Replaces the BT.709 colours that high_level sets.
    p.colours = colours_analogue;
    return p;
}

constexpr preset sd_8mbit = {
    .name = cablelabs_name,
    .size = size_sd,
    .anchor_distance = 2,
    .rates = {cbr, 8'000'000, 10'000'000},
    .colours = {{colour_smpte170m, colour_bt470_bg}},
};

constexpr preset bd_hdmv() {
    preset p = high_level(cablelabs_name, size_1080, {vbr, 30'000'000, 34'000'000}, 597);
    p.anchor_distance = 2;
    return p;
}

// For cbr the peak is the bit rate itself. For vbr the bit rate and the average are three quarters
// of it, so a peak of 35'000'000 gives 26'250'000. One name serves both systems.
constexpr preset xdcam(int height, rate_kind kind, double peak_rate) {
    return {.name = cablelabs_name.ntsc,
            .size = {1440, height},
            .gop_length = 12,
            .aspect_ratio = aspect_16_9,
            .level = kind == cbr ? ZENTRA_LEVEL_HIGH_1440 : ZENTRA_LEVEL_HIGH,
            .rates = {kind, kind == cbr ? peak_rate : 0.75 * peak_rate, peak_rate},
            .vbv_buffer_size = kind == cbr ? 448 : 597,
            .colours = colours_hd,
            .video_format = format_component,
            .display_extension = true,
            .progressive = true,
            .search_by_size = false,
            .particulars = [](mpeg_v_settings& s) { s.video_flags = ZENTRA_VIDEO_TIME_CODES; }};
}

// Indexed directly by mpeg_type, so the order is part of the contract. A missing entry fails to
// compile, because a preset name has no default, but two swapped entries compile and give the
// wrong defaults.
constexpr std::array<preset, ZENTRA_TYPE_COUNT> presets = {
    /*  0 */ mpeg1({"MPEG-1 PAL video", "MPEG-1 NTSC video"}, {cbr, 1'700'000, 1'856'000}, 0),
    /*  1 */ vcd,
    /*  2 */ mpeg2(0),
    /*  3 */ svcd,
    /*  4 */ dvd_class({"MPEG-2 DVD-Video PAL video", "MPEG-2 DVD-Video NTSC video"}),
    /*  5 */ mpeg2(112),
    /*  6 */ mpeg2(112),
    /*  7 */ mpeg2(112),
    /*  8 */ dvd_class({"MPEG-2 DVB PAL video", "MPEG-2 DVB NTSC video"}, colours_digital),
    /*  9 */ micromv,
    /* 10 */ dvhs(),
    /* 11 */ atsc({"MPEG-2 ATSC PAL video", "MPEG-2 ATSC NTSC video"}),
    /* 12 */ atsc({"MPEG-2 ATSC HDR PAL video", "MPEG-2 ATSC HDR NTSC video"}),
    /* 13 */ mpeg1_dvd({"MPEG-1 DVD PAL video", "MPEG-1 DVD NTSC video"}),
    /* 14 */ dvd_class({"MPEG-2 DVD-VR PAL video", "MPEG-2 DVD-VR NTSC video"}),
    /* 15 */ mpeg1_dvd({"MPEG-1 DVD-VR PAL video", "MPEG-1 DVD-VR NTSC video"}),
    /* 16 */ mpeg2(112),
    /* 17 */ mpeg2(112),
    /* 18 */ hdv_hd1(),
    /* 19 */ hdv_hd2,
    /* 20 */ d10(25'000'000),
    /* 21 */ d10(30'000'000),
    /* 22 */ d10(40'000'000),
    /* 23 */ d10(50'000'000),
    /* 24 */ cablelabs,
    /* 25 */ hd_dvd(),
    /* 26 */ sd_8mbit,
    /* 27 */ bd_hdmv(),
    /* 28 */ d10(25'000'000),
    /* 29 */ d10(30'000'000),
    /* 30 */ d10(40'000'000),
    /* 31 */ d10(50'000'000),
    /* 32 */ xdcam(1080, cbr, 25'000'000),
    /* 33 */ xdcam(1080, vbr, 17'500'000),
    /* 34 */ xdcam(1080, vbr, 35'000'000),
    /* 35 */ xdcam(540, cbr, 12'500'000),
    /* 36 */ xdcam(540, vbr, 8'750'000),
    /* 37 */ xdcam(540, vbr, 17'500'000),
};

// clang-format off
constexpr std::array<uint8_t, 64> preset_non_intra_matrix = {
    16, 16, 17, 19, 20, 21, 22, 23,
    16, 16, 18, 20, 21, 22, 23, 24,
    17, 18, 19, 21, 22, 23, 24, 25,
    19, 20, 21, 22, 23, 24, 25, 27,
    20, 21, 22, 23, 24, 25, 27, 29,
    21, 22, 23, 24, 25, 27, 29, 31,
    22, 23, 24, 25, 27, 29, 31, 33,
    23, 24, 25, 27, 29, 31, 33, 35};
// clang-format on

void fill_stream(mpeg_v_settings& s, const preset& p, bool pal) {
    s.profile = p.profile;
    s.level = p.level;
    s.horizontal_size = p.size.width;
    s.vertical_size = p.size.height.in(pal);
    s.chroma_format = chroma_420;
    s.aspect_ratio = p.aspect_ratio.in(pal);
    s.frame_rate_code = p.frame_rate_code.in(pal);
    // Derived from the code just stored, so that the two fields agree.
    s.frame_rate = frame_rate_of(s.frame_rate_code);
    s.i_frame_distance = p.gop_length.in(pal);
    s.p_frame_distance = p.anchor_distance;
    s.write_sequence_header = 1;
    s.sequence_end_code = 1;
}

void fill_display(mpeg_v_settings& s, const preset& p, bool pal) {
    s.write_sequence_display_extension = p.display_extension;
    s.video_format = p.video_format.in(pal);
    s.color_primaries = p.colours.primaries_and_transfer.in(pal);
    s.transfer_characteristics = p.colours.primaries_and_transfer.in(pal);
    s.matrix_coefficients = p.colours.matrix.in(pal);
    s.display_horizontal_size = p.display.width;
    s.display_vertical_size = p.display.height.in(pal);
}

void fill_coding_tools(mpeg_v_settings& s, const preset& p) {
    // Reads the type from the record, so fill_defaults must store it first.
    const bool is_mpeg2 = !is_mpeg1_type(s.mpeg_type);
    // MPEG-1 has no interlaced coding tools, so its streams count as progressive whatever the
    // preset says.
    const bool progressive = p.progressive || !is_mpeg2;
    s.progressive_sequence = progressive;
    s.progressive_frame = progressive;
    s.dc_precision = is_mpeg2 ? 1 : 0;
    // One entry for each picture type. The scale, VLC and scan choices exist only in MPEG-2 and
    // stay off for MPEG-1.
    for (int type = 0; type < 3; ++type) {
        s.frame_pred_dct_tab[type] = progressive;
        s.qscale_tab[type] = is_mpeg2;
        s.intravlc_tab[type] = is_mpeg2;
        s.altscan_tab[type] = is_mpeg2 && p.alternate_scan;
    }
    s.load_intra_matrix = p.load_matrices;
    s.load_non_intra_matrix = p.load_matrices;
    // The matrices are filled even when the load flags are off.
    for (int i = 0; i < 64; ++i) {
        s.intra_matrix[i] = static_cast<uint8_t>(default_intra_matrix[i]);
        s.non_intra_matrix[i] = preset_non_intra_matrix[i];
    }
}

void fill_rate_control(mpeg_v_settings& s, const preset& p, bool pal) {
    const bit_rates& rates = p.rates;
    s.constant_bitrate = rates.kind == cbr;
    s.fixed_vbv_delay = rates.kind == vbr;
    s.bit_rate = rates.bit_rate;
    s.max_bit_rate = rates.maximum;
    s.avg_bit_rate = rates.average;
    // Gives 3'825'000 for the DVD class: 6'000'000 squared, times 0.85, over 8'000'000. For cbr
    // the field keeps the zero from the cleared record.
    if (rates.kind == vbr)
        s.min_bit_rate = rates.average * rates.average * 0.85 / rates.maximum;
    s.vbv_buffer_size = p.vbv_buffer_size.in(pal);
    s.vbv_margin = 25;
    s.const_quant = p.const_quant;
}

void fill_search(mpeg_v_settings& s, const preset& p) {
    // At 720x576 level 16 yields 25 by 21 per picture, so an anchor distance of 3 gives ranges of
    // 75 and 63 with f_codes 5 and 4. The fixed 7 by 7 gives 21 both ways at that distance, and
    // leaves search_param at zero.
    if (p.search_by_size) {
        set_performance(s, ZENTRA_PERFORMANCE_FINE, 16);
    } else {
        s.performance = 23;
        s.scene_detect = 1;
        set_search_ranges(s, {7, 7});
    }
}

} // namespace

// Returns a string literal from the table, which the caller must not free.
const char* fill_defaults(mpeg_v_settings& settings, int mpeg_type, bool pal) {
    const bool known = mpeg_type >= 0 && mpeg_type < ZENTRA_TYPE_COUNT;
    // A type out of range borrows the reserved entry instead of reading past the table, though the
    // record keeps the number that was passed.
    const preset& chosen = presets[known ? mpeg_type : ZENTRA_TYPE_RESERVED_5];

    // Wipes whatever the host had set, so its own values have to be written after this call.
    settings = {};
    settings.mpeg_type = mpeg_type;
    fill_stream(settings, chosen, pal);
    fill_display(settings, chosen, pal);
    fill_coding_tools(settings, chosen);
    fill_rate_control(settings, chosen, pal);
    if (chosen.particulars)
        chosen.particulars(settings);
    // Needs the final sizes, level, anchor distance and constrained flag, so it has to follow the
    // particulars.
    fill_search(settings, chosen);
    settings.min_gop_length = default_min_gop_length(settings);
    return chosen.name.in(pal);
}

} // namespace zentra
