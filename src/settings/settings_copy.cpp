/*
 * Translates the host's settings record into the encoder's sequence_params and back again, through
 * one group of small read_ functions and one of write_ functions. Going in, the sequence is reset
 * and the readers then run in a fixed order, since the frame period and the rate control mode are
 * worked out from values that earlier readers stored. On the way, zeros and special values are
 * replaced by the figures that the encoder works with, so a record that makes the round trip holds
 * resolved values, not the host's originals. The writers take everything from the sequence and
 * fill separate fields, so their order is free.
 */
#include "settings/settings_copy.h"

#include "runtime/numeric.h"
#include "settings/profile_levels.h"
#include "settings/settings_values.h"
#include "settings/validator.h"

#include <algorithm>
#include <bit>
#include <cstdint>

namespace zentra {
namespace {

// ---- Derived values -----------------------------------------------------------------------------

// The clock that frame periods and time stamps count in.
constexpr int ticks_per_second = 27'000'000;

// In ticks. With pulldown it is the period of the rate that is shown: 25 pictures a second when
// each is shown twice, and 30 or 30000/1001 with the 3:2 cadence. A picture that repeats its frame
// lasts as many periods of the header's rate as it is shown.
int frame_period_of(const sequence_params& seq) {
    // 27,000,000 / 25 gives 1,080,000 ticks, whatever the frame rate code says.
    if (seq.doubles_pictures())
        return ticks_per_second / 25;
    // Without pulldown, the period of one frame is converted to whole ticks first and then
    // multiplied, so a picture lasts an exact multiple of the frame period. At 60 frames a second
    // with two frames per picture that is 2 * 450,000 = 900,000 ticks.
    if (!seq.has_32_pulldown())
        return seq.frames_per_picture() *
               to_int(ticks_per_second / frame_rate_of(seq.frame_rate_code));
    // Dividing before multiplying is exact here and stays within an int: 27,000,000 / 30,000 =
    // 900, and 900 * 1001 = 900,900 ticks. Multiplying first would pass 27 thousand million and
    // overflow 32 bits. Any code other than fps_24 takes this 1001 branch.
    const int interlaced_period =
        seq.frame_rate_code == fps_24 ? ticks_per_second / 30 : ticks_per_second / 30'000 * 1001;
    // A progressive sequence counts at twice the interlaced rate, so 900,000 becomes 450,000 and
    // 900,900 becomes 450,450.
    return seq.progressive_sequence ? interlaced_period / 2 : interlaced_period;
}

// The upper bound for a buffer size computed from the bit rate. It is reached through
// vbv_buffer_size_of, which accepts any values, so it can't assume that profile and level are
// valid or fit together.
int largest_derived_vbv_size(const mpeg_v_settings& s) {
    if (s.mpeg_type == ZENTRA_TYPE_MPEG1)
        return max_mpeg1_vbv_size;
    // Any level other than these three, known or not, is treated as High level.
    const bool named_level = s.level == ZENTRA_LEVEL_HIGH_1440 || s.level == ZENTRA_LEVEL_MAIN ||
                             s.level == ZENTRA_LEVEL_LOW;
    const int level = named_level ? s.level : int{ZENTRA_LEVEL_HIGH};
    // The pair is checked before its limits are looked up. A profile and level that don't go
    // together get the limits of Main profile at High level.
    const level_limits limits = profile_level_allowed(s.profile, level)
                                    ? limits_of(s.profile, level)
                                    : limits_of(ZENTRA_PROFILE_MAIN, ZENTRA_LEVEL_HIGH);
    const bool atsc = s.mpeg_type == ZENTRA_TYPE_ATSC || s.mpeg_type == ZENTRA_TYPE_ATSC_HDR;
    // ATSC can only lower the bound: a level limit above 488 becomes 488, a smaller one stays.
    return atsc ? std::min(limits.vbv_buffer_size, max_atsc_vbv_size) : limits.vbv_buffer_size;
}

// A weight of 0 is illegal in the stream, and the quantiser divides by it.
quantiser_matrix widen_matrix(const uint8_t (&weights)[64]) {
    // The result has 16-bit entries, but each value still lies in 1 to 255, so write_coding_tools
    // can copy it back into the record's bytes without loss. A weight of 0 comes back as 1.
    quantiser_matrix matrix;
    std::transform(weights, weights + 64, matrix.begin(),
                   [](uint8_t weight) { return std::max<uint16_t>(weight, 1); });
    return matrix;
}

// ---- From the record ----------------------------------------------------------------------------

void read_stream(const mpeg_v_settings& s, sequence_params& seq) {
    seq.mpeg_type = s.mpeg_type;
    seq.is_mpeg2 = !is_mpeg1_type(s.mpeg_type);
    // Both distances must be 1, so a D10 type with a longer GOP does not count as intra only.
    seq.d10_intra_only =
        is_d10_type(s.mpeg_type) && s.i_frame_distance == 1 && s.p_frame_distance == 1;
    seq.video_flags = s.video_flags;
    seq.profile = s.profile;
    seq.level = s.level;
    seq.constrained_parameters_flag = s.constrained_parameters_flag;
    seq.write_sequence_header = s.write_sequence_header != 0;
    seq.sequence_end_code = s.sequence_end_code != 0;
    seq.statistics = s.statistics != 0;
    for (int i = 0; i < 3; ++i)
        seq.reserved_512[i] = s.reserved_512[i];
    seq.reserved_540 = s.reserved_540;
}

void read_pictures(const mpeg_v_settings& s, sequence_params& seq) {
    seq.horizontal_size = s.horizontal_size;
    seq.vertical_size = s.vertical_size;
    seq.aspect_ratio_information = s.aspect_ratio;
    seq.progressive_sequence = s.progressive_sequence != 0;
    seq.fieldpic = s.fieldpic;
    // Uses the progressive_sequence flag stored just above, so that line has to stay ahead of this
    // one. The chroma format is kept only inside the geometry, and write_pictures fetches it from
    // there.
    seq.geometry = derive_geometry(s.horizontal_size, s.vertical_size, s.chroma_format,
                                   seq.progressive_sequence, s.fieldpic != 0);
    seq.top_field_first = s.topfirst != 0;
    seq.repeat_first_field = s.repeatfirst != 0;
    seq.progressive_frame = s.progressive_frame != 0;
    seq.input_decimation = s.input_decimation;
    seq.field_conversion = s.field_conversion != 0;
    seq.prefilter = s.prefilter;
}

// Needs the MPEG-2 flag, progressive_sequence and the field flags.
void read_time(const mpeg_v_settings& s, sequence_params& seq) {
    seq.frame_rate_code = s.frame_rate_code;
    seq.pulldown = s.pulldown_flag;
    // The rate of coded pictures, not of frames: 60 frames a second with two frames per picture
    // gives 30. The frame count is asked of the sequence, which is why the pictures must have been
    // read before.
    seq.frame_rate = frame_rate_of(s.frame_rate_code) / seq.frames_per_picture();
    // frame_period_of reads the frame rate code from the sequence, not from the record, so it has
    // to be stored by now.
    seq.frame_period = frame_period_of(seq);
    seq.drop_frame_flag = s.drop_frame_timecode != 0;
    seq.timestamp_frame_offset = s.timestamp_frame_offset;
}

void read_gop_structure(const mpeg_v_settings& s, sequence_params& seq) {
    seq.N = s.i_frame_distance;
    seq.M = s.p_frame_distance;
    // N / M rounded up, so that a last, shorter group still counts: N = 15 and M = 3 give 5, and
    // so do N = 13 and M = 3 (15 / 3). An M of 0 would divide by zero and yields 1 instead.
    seq.anchors_per_gop = seq.M != 0 ? (seq.N + seq.M - 1) / seq.M : 1;
    seq.gop_countdown = s.gop_countdown;
    const int requested = s.min_gop_length;
    // Anything below 1 asks for the default, which is M, plus one if gop_countdown is set: M = 3
    // with a countdown gives 4. A length that the host did request is cut to N, so 20 with N = 15
    // becomes 15.
    seq.min_gop_length = requested < 1 ? default_min_gop_length(s) : std::min(requested, seq.N);
}

// A stream without the sequence display extension means ITU-R BT.709 (ISO/IEC 13818-2, 6.3.6): a
// record that holds another colour description, one that its stream type demands, needs it.
bool needs_colour_description(const mpeg_v_settings& s) {
    // A single code stands for all three fields. With 5 demanded, a record of 5, 5, 5 needs the
    // extension, while 5, 5, 6 does not, and neither does a stream type that demands nothing (0)
    // or BT.709.
    const int demanded = demanded_colours(s);
    return demanded != 0 && demanded != colour_bt709 && s.color_primaries == demanded &&
           s.transfer_characteristics == demanded && s.matrix_coefficients == demanded;
}

void read_display(const mpeg_v_settings& s, sequence_params& seq) {
    seq.write_sequence_display_extension = s.write_sequence_display_extension != 0;
    seq.write_picture_display_extension = s.write_picture_display_extension != 0;
    // Kept apart from write_sequence_display_extension, so that the host's own choice goes back
    // unchanged in write_display.
    seq.colours_need_display_extension = needs_colour_description(s);
    seq.video_format = s.video_format;
    seq.colour_primaries = s.color_primaries;
    seq.transfer_characteristics = s.transfer_characteristics;
    seq.matrix_coefficients = s.matrix_coefficients;
    seq.display_horizontal_size = s.display_horizontal_size;
    seq.display_vertical_size = s.display_vertical_size;
    // The record has one offset pair, which goes into every entry. That is why write_display can
    // read entry 0 alone.
    seq.frame_centre_offsets.fill({static_cast<int16_t>(s.frame_centre_horizontal_offset),
                                   static_cast<int16_t>(s.frame_centre_vertical_offset)});
}

void read_coding_tools(const mpeg_v_settings& s, sequence_params& seq) {
    // The initialisers are matched by position: the two load flags, then the intra and the
    // non-intra matrix. Each pair has one type, so a swap would still compile.
    seq.matrices = {s.load_intra_matrix != 0, s.load_non_intra_matrix != 0,
                    widen_matrix(s.intra_matrix), widen_matrix(s.non_intra_matrix)};
    // No coefficient uses this weight, and ISO/IEC 13818-2, 6.3.11, allows no other value.
    seq.matrices.intra_quantiser_matrix[0] = 8;
    // -1 is accepted as a request for the default and becomes 0. It is returned to the host as 0.
    seq.intra_dc_precision = s.dc_precision == -1 ? 0 : s.dc_precision;
    for (int type = 0; type < 3; ++type) {
        seq.frame_pred_frame_dct_tab[type] = s.frame_pred_dct_tab[type] != 0;
        seq.concealment_tab[type] = s.conceal_tab[type] != 0;
        seq.q_scale_type_tab[type] = s.qscale_tab[type] != 0;
        seq.intra_vlc_format_tab[type] = s.intravlc_tab[type] != 0;
        seq.alternate_scan_tab[type] = s.altscan_tab[type] != 0;
    }
}

void read_motion_search(const mpeg_v_settings& s, sequence_params& seq) {
    seq.search_mode = s.performance;
    seq.search_param = s.search_param;
    seq.me_threshold = s.search_param;
    // 0 selects mode 1, so the encoder does not see a 0 here, and the host gets 1 back.
    seq.scene_detect = s.scene_detect == 0 ? 1 : s.scene_detect;
    std::ranges::copy(s.motion_data, seq.motion_data.begin());
}

// One value for all picture types, or three in bytes 1 to 3.
void read_constant_quantisers(uint32_t word, sequence_params& seq) {
    const auto quantiser = [word](int byte) {
        // Any bit above the low byte marks the packed form, whose low byte is then ignored.
        // 0x0C0A0800 gives I = 8, P = 10 and B = 12, while a plain 8 gives 8 for all three. The
        // shift count is 8 * byte, as multiplication binds tighter than the shift.
        return static_cast<int>(word >> 8 != 0 ? (word >> 8 * byte) & 0xFF : word);
    };
    seq.const_quant_i = quantiser(1);
    seq.const_quant_p = quantiser(2);
    seq.const_quant_b = quantiser(3);
}

// Needs video_flags.
void read_rates(const mpeg_v_settings& s, sequence_params& seq) {
    // The order decides between competing settings: the constant rate flag wins over an average
    // rate, and constant quantisers are used only if neither is set.
    if (s.constant_bitrate != 0) {
        seq.rate_control_mode = constant_rate;
        seq.bit_rate = to_int<uint32_t>(s.bit_rate);
    } else if (s.avg_bit_rate != 0.0) {
        seq.rate_control_mode = variable_rate;
        seq.bit_rate = to_int<uint32_t>(s.avg_bit_rate);
    } else {
        seq.rate_control_mode = constant_quantiser;
        read_constant_quantisers(s.const_quant, seq);
    }
    // The maximum is never below the rate chosen above, so a record with a rate of 8,000,000 and a
    // maximum of 0 gets a maximum of 8,000,000.
    seq.max_bit_rate = std::max(seq.bit_rate, to_int<uint32_t>(s.max_bit_rate));
    seq.min_bit_rate = to_int<uint32_t>(s.min_bit_rate);
    // Comes last because it overrides the mode picked above. Only the mode changes: bit_rate keeps
    // what its branch stored, so an average rate then serves as the constant one.
    if (seq.constant_picture_size())
        seq.rate_control_mode = constant_rate;
}

void read_rate_control(const mpeg_v_settings& s, sequence_params& seq) {
    // Works on the record alone, so it does not depend on what read_rates stored.
    seq.vbv_buffer_size = vbv_buffer_size_of(s);
    seq.vbv_margin = s.vbv_margin;
    seq.fixed_vbv_delay = s.fixed_vbv_delay != 0;
    // The record holds percentages and the encoder factors: 85 becomes 0.85. write_rate_control
    // multiplies by 100 again.
    seq.rc_weight_i = s.rc_weight_i * 0.01;
    seq.rc_weight_p = s.rc_weight_p * 0.01;
    seq.rc_weight_b = s.rc_weight_b * 0.01;
    seq.reaction_parameter = s.reaction_parameter;
    seq.target_reduction = s.target_reduction;
    seq.fill_percent = s.fill_percent;
    const int unit_log2 = s.stuffing_unit_log2;
    // The range check also keeps the shift count valid. 1 to 10 give units of 2 to 1024, and
    // everything else, 0 and negative values included, gives a unit of 1.
    seq.stuffing_unit = unit_log2 >= 1 && unit_log2 <= 10 ? 1 << unit_log2 : 1;
}

// ---- Back into a record -------------------------------------------------------------------------

void write_stream(const sequence_params& seq, mpeg_v_settings& s) {
    s.mpeg_type = seq.mpeg_type;
    s.video_flags = seq.video_flags;
    s.profile = seq.profile;
    s.level = seq.level;
    s.constrained_parameters_flag = seq.constrained_parameters_flag;
    // Flags come back as 0 or 1, so another non-zero value that the host had stored is normalised
    // to 1.
    s.write_sequence_header = seq.write_sequence_header;
    s.sequence_end_code = seq.sequence_end_code;
    s.statistics = seq.statistics;
    for (int i = 0; i < 3; ++i)
        s.reserved_512[i] = seq.reserved_512[i];
    s.reserved_540 = to_int(seq.reserved_540);
}

void write_pictures(const sequence_params& seq, mpeg_v_settings& s) {
    s.horizontal_size = seq.horizontal_size;
    s.vertical_size = seq.vertical_size;
    s.aspect_ratio = seq.aspect_ratio_information;
    s.chroma_format = seq.geometry.chroma_format;
    s.progressive_sequence = seq.progressive_sequence;
    s.fieldpic = seq.fieldpic;
    s.topfirst = seq.top_field_first;
    s.repeatfirst = seq.repeat_first_field;
    s.progressive_frame = seq.progressive_frame;
    s.input_decimation = seq.input_decimation;
    s.field_conversion = seq.field_conversion;
    s.prefilter = seq.prefilter;
}

void write_time_and_gop_structure(const sequence_params& seq, mpeg_v_settings& s) {
    s.frame_rate_code = seq.frame_rate_code;
    // Taken from the code and not from seq.frame_rate, which has been divided by the frames per
    // picture. A 60 Hz stream that shows each frame twice reports 60 here, not 30. read_time
    // ignores this field and goes by the code.
    s.frame_rate = frame_rate_of(seq.frame_rate_code);
    s.pulldown_flag = seq.pulldown;
    s.drop_frame_timecode = seq.drop_frame_flag;
    s.timestamp_frame_offset = seq.timestamp_frame_offset;
    s.i_frame_distance = seq.N;
    s.p_frame_distance = seq.M;
    s.gop_countdown = seq.gop_countdown;
    // This is the resolved length: a request of 0 comes back as the default that was worked out
    // for it.
    s.min_gop_length = seq.min_gop_length;
}

void write_display(const sequence_params& seq, mpeg_v_settings& s) {
    s.write_sequence_display_extension = seq.write_sequence_display_extension;
    s.write_picture_display_extension = seq.write_picture_display_extension;
    s.video_format = seq.video_format;
    s.color_primaries = seq.colour_primaries;
    s.transfer_characteristics = seq.transfer_characteristics;
    s.matrix_coefficients = seq.matrix_coefficients;
    s.display_horizontal_size = seq.display_horizontal_size;
    s.display_vertical_size = seq.display_vertical_size;
    s.frame_centre_horizontal_offset = seq.frame_centre_offsets[0].horizontal;
    s.frame_centre_vertical_offset = seq.frame_centre_offsets[0].vertical;
}

void write_coding_tools(const sequence_params& seq, mpeg_v_settings& s) {
    s.load_intra_matrix = seq.matrices.load_intra_quantiser_matrix;
    s.load_non_intra_matrix = seq.matrices.load_non_intra_quantiser_matrix;
    // Entry 0 returns as 8, whatever the host had put there.
    std::ranges::copy(seq.matrices.intra_quantiser_matrix, s.intra_matrix);
    std::ranges::copy(seq.matrices.non_intra_quantiser_matrix, s.non_intra_matrix);
    s.dc_precision = seq.intra_dc_precision;
    for (int type = 0; type < 3; ++type) {
        s.frame_pred_dct_tab[type] = seq.frame_pred_frame_dct_tab[type];
        s.conceal_tab[type] = seq.concealment_tab[type];
        s.qscale_tab[type] = seq.q_scale_type_tab[type];
        s.intravlc_tab[type] = seq.intra_vlc_format_tab[type];
        s.altscan_tab[type] = seq.alternate_scan_tab[type];
    }
}

void write_motion_search(const sequence_params& seq, mpeg_v_settings& s) {
    s.performance = static_cast<int8_t>(seq.search_mode);
    // me_threshold was filled from the same setting and needs no field of its own.
    s.search_param = seq.search_param;
    s.scene_detect = seq.scene_detect;
    std::ranges::copy(seq.motion_data, s.motion_data);
}

void write_rate_control(const sequence_params& seq, mpeg_v_settings& s) {
    s.constant_bitrate = seq.rate_control_mode == constant_rate;
    s.bit_rate = seq.bit_rate;
    // Both rate fields get the one rate that the sequence keeps. In constant rate mode the average
    // does no harm to a later read, because read_rates tests constant_bitrate first.
    s.avg_bit_rate = seq.bit_rate;
    s.max_bit_rate = seq.max_bit_rate;
    s.min_bit_rate = seq.min_bit_rate;
    // Always uses the packed form, so a plain 8 returns as 0x08080800, which
    // read_constant_quantisers splits into the same three values. In the other modes the record's
    // const_quant stays untouched.
    if (seq.rate_control_mode == constant_quantiser)
        s.const_quant = seq.const_quant_i << 8 | seq.const_quant_p << 16 | seq.const_quant_b << 24;
    // A size that was derived from 0 is now an explicit one if it is positive: vbv_buffer_size_of
    // will return it as it stands, even after the host changes the rate or the type.
    s.vbv_buffer_size = seq.vbv_buffer_size;
    s.vbv_margin = seq.vbv_margin;
    s.fixed_vbv_delay = seq.fixed_vbv_delay;
    s.rc_weight_i = to_int(seq.rc_weight_i * 100);
    s.rc_weight_p = to_int(seq.rc_weight_p * 100);
    s.rc_weight_b = to_int(seq.rc_weight_b * 100);
    s.reaction_parameter = seq.reaction_parameter;
    s.target_reduction = seq.target_reduction;
    s.fill_percent = seq.fill_percent;
    // The unit is a power of two, so its count of trailing zeros is its logarithm: 1024 gives 10
    // and 1 gives 0. A setting that was out of range, such as 12, therefore comes back as 0.
    s.stuffing_unit_log2 = std::countr_zero(static_cast<unsigned>(seq.stuffing_unit));
}

} // namespace

int vbv_buffer_size_of(const mpeg_v_settings& s) {
    constexpr double units_per_bit_rate = 0.000023; // about 0.38 seconds of the stream
    // A positive size is returned unchecked against any limit. Zero and negative values are both
    // derived below.
    if (s.vbv_buffer_size > 0)
        return s.vbv_buffer_size;
    switch (s.mpeg_type) {
    case ZENTRA_TYPE_VCD:
    case ZENTRA_TYPE_DVD_MPEG1:
    case ZENTRA_TYPE_DVD_VR_MPEG1:
        return max_constrained_vbv_size;
    case ZENTRA_TYPE_SVCD:
    case ZENTRA_TYPE_DVD:
        return max_sd_disc_vbv_size;
    default:
        // With a constant 8,000,000 bits a second the product is about 184 units. For plain MPEG-1
        // at 60,000,000 it would be about 1380, which is cut to 1023.
        const double rate = s.constant_bitrate != 0 ? double{s.bit_rate} : double{s.max_bit_rate};
        return std::min(to_int(rate * units_per_bit_rate), largest_derived_vbv_size(s));
    }
}

void settings_to_context(const mpeg_v_settings& settings, sequence_params& sequence) {
    // The readers do not set every field on every path: read_rates fills the constant quantisers
    // only in their own mode, for example. The reset keeps values of an earlier configuration from
    // surviving there.
    sequence = {};
    read_stream(settings, sequence);
    read_pictures(settings, sequence);
    read_time(settings, sequence);
    read_gop_structure(settings, sequence);
    read_display(settings, sequence);
    read_coding_tools(settings, sequence);
    read_motion_search(settings, sequence);
    read_rates(settings, sequence);
    read_rate_control(settings, sequence);
}

void context_to_settings(const sequence_params& sequence, mpeg_v_settings& settings) {
    write_stream(sequence, settings);
    write_pictures(sequence, settings);
    write_time_and_gop_structure(sequence, settings);
    write_display(sequence, settings);
    write_coding_tools(sequence, settings);
    write_motion_search(sequence, settings);
    write_rate_control(sequence, settings);
}

} // namespace zentra
