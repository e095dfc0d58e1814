#include "options.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <numeric>
#include <optional>
#include <string_view>
#include <vector>

namespace {

constexpr int fastest_speed = 31;

// Values that the header leaves unnamed.
enum : int32_t { aspect_4_3 = 2, aspect_16_9 = 3 };
enum : int32_t { fps_23_976 = 1, fps_24, fps_25, fps_29_97, fps_30, fps_50, fps_59_94 };
enum : int32_t { pulldown_3_2 = 1, pulldown_3_2_progressive = 4 };
enum : int32_t { colour_bt709 = 1, colour_bt470_bg = 5, colour_smpte_170m = 6 };

// The colour description of the television system of each picture height: ITU-R BT.709 for high
// definition, ITU-R BT.470 System B,G for 625 lines and SMPTE 170M for 525. The disc formats
// demand it at these sizes; at others the preset's stays.
constexpr std::pair<int, int32_t> colours_by_height[] = {
    {480, colour_smpte_170m}, {576, colour_bt470_bg}, {720, colour_bt709}, {1080, colour_bt709}};

// Height over width of a pel, by pel_aspect_ratio 1 to 14 of ISO/IEC 11172-2.
constexpr double pel_heights[] = {1.0,    0.6735, 0.7031, 0.7615, 0.8055, 0.8437, 0.8935,
                                  0.9157, 0.9815, 1.0255, 1.0695, 1.0950, 1.1575, 1.2015};

// The pel_aspect_ratio that ISO/IEC 11172-2 names for 4:3 and for 16:9 pictures of 625 and 525
// lines, which have the pels of ITU-R BT.601 at full or half width and height.
struct television_pels {
    int height;
    int32_t four_three, sixteen_nine;
};
constexpr television_pels television_lines[] = {{576, 8, 3}, {480, 12, 6}};

const television_pels* television_pels_of(const y4m_format& source) {
    const bool full = source.width == 720 || source.width == 704, half = source.width == 352;
    for (const television_pels& lines : television_lines)
        if ((full && source.height == lines.height) || (half && 2 * source.height == lines.height))
            return &lines;
    return nullptr;
}

constexpr std::pair<std::string_view, int32_t> presets[] = {
    {"mpeg1", ZENTRA_TYPE_MPEG1},
    {"mpeg2", ZENTRA_TYPE_MPEG2},
    {"vcd", ZENTRA_TYPE_VCD},
    {"svcd", ZENTRA_TYPE_SVCD},
    {"dvd", ZENTRA_TYPE_DVD},
    {"dvd-mpeg1", ZENTRA_TYPE_DVD_MPEG1},
    {"dvd-vr", ZENTRA_TYPE_DVD_VR},
    {"dvd-vr-mpeg1", ZENTRA_TYPE_DVD_VR_MPEG1},
    {"hd-dvd", ZENTRA_TYPE_HD_DVD},
    {"blu-ray", ZENTRA_TYPE_BD_HDMV},
    {"dvb", ZENTRA_TYPE_DVB},
    {"atsc", ZENTRA_TYPE_ATSC},
    {"atsc-hdr", ZENTRA_TYPE_ATSC_HDR},
    {"cablelabs", ZENTRA_TYPE_CABLELABS},
    {"sd-8", ZENTRA_TYPE_SD_8MBIT},
    {"micromv", ZENTRA_TYPE_MICROMV},
    {"dvhs", ZENTRA_TYPE_DVHS},
    {"hdv-720", ZENTRA_TYPE_HDV_HD1},
    {"hdv-1080", ZENTRA_TYPE_HDV_HD2},
    {"d10-25", ZENTRA_TYPE_D10_25},
    {"d10-30", ZENTRA_TYPE_D10_30},
    {"d10-40", ZENTRA_TYPE_D10_40},
    {"d10-50", ZENTRA_TYPE_D10_50},
    {"xdcam-1080-17", ZENTRA_TYPE_XDCAM_1080_VBR_17},
    {"xdcam-1080-25", ZENTRA_TYPE_XDCAM_1080_CBR_25},
    {"xdcam-1080-35", ZENTRA_TYPE_XDCAM_1080_VBR_35},
    {"xdcam-540-8", ZENTRA_TYPE_XDCAM_540_VBR_8},
    {"xdcam-540-12", ZENTRA_TYPE_XDCAM_540_CBR_12},
    {"xdcam-540-17", ZENTRA_TYPE_XDCAM_540_VBR_17}};

int32_t parse_preset(const std::string& text) {
    for (const auto& [name, type] : presets)
        if (name == text)
            return type;
    throw usage_error("there is no preset '" + text + "'");
}

// "the dvd preset"
std::string preset_called(int32_t type) {
    for (const auto& [name, its_type] : presets)
        if (its_type == type)
            return "the " + std::string(name) + " preset";
    return "the preset";
}

double parse_bit_rate(const std::string& text) {
    char* end;
    const double number = std::strtod(text.c_str(), &end);
    const std::string_view suffix = end;
    // Either case, as ffmpeg takes them.
    const double rate = number * (suffix.empty()                   ? 1
                                  : suffix == "k" || suffix == "K" ? 1e3
                                  : suffix == "m" || suffix == "M" ? 1e6
                                                                   : 0);
    if (!(rate >= 1e3 && rate <= 1e9))
        throw usage_error("'" + text + "' is not a bit rate such as 1150k or 6.5M");
    return rate;
}

double parse_aspect(const std::string& text) {
    if (text == "4:3")
        return 4 / 3.0;
    if (text == "16:9")
        return 16 / 9.0;
    throw usage_error("the aspect must be 4:3 or 16:9, not '" + text + "'");
}

int parse_speed(const std::string& text) {
    int speed = -1;
    const char* end = text.data() + text.size();
    if (std::from_chars(text.data(), end, speed).ptr != end || speed < 0 || speed > fastest_speed)
        throw usage_error("the speed must be 0 to 31, not '" + text + "'");
    return speed;
}

// By frame_rate_code less 1.
constexpr struct {
    double hertz;
    std::string_view name;
} frame_rates[] = {{24000 / 1001.0, "23.976"}, {24, "24"}, {25, "25"},
                   {30000 / 1001.0, "29.97"},  {30, "30"}, {50, "50"},
                   {60000 / 1001.0, "59.94"},  {60, "60"}};

std::string_view rate_name(int32_t frame_rate_code) {
    return frame_rates[frame_rate_code - 1].name;
}

// "a", "a or b", "a, b or c".
std::string either_of(std::span<const std::string_view> names) {
    std::string text;
    for (size_t n = 0; n < names.size(); ++n)
        text.append(n == 0 ? "" : n + 1 == names.size() ? " or " : ", ").append(names[n]);
    return text;
}

int32_t code_of_rate(double frame_rate) {
    const auto near = [&](const auto& rate) { return std::abs(rate.hertz - frame_rate) < 0.005; };
    if (const auto found = std::ranges::find_if(frame_rates, near); found != std::end(frame_rates))
        return static_cast<int32_t>(found - std::begin(frame_rates)) + 1;
    std::vector<std::string_view> names;
    for (const auto& rate : frame_rates)
        names.push_back(rate.name);
    char given[32];
    std::snprintf(given, sizeof given, "%.5g", frame_rate);
    throw std::runtime_error("the frame rate must be " + either_of(names) + " Hz, not " + given);
}

void set_bit_rate(mpeg_v_settings& settings, double rate) {
    const double peak = settings.max_bit_rate,
                 scale = rate / std::max(1.0, double{settings.avg_bit_rate});
    settings.bit_rate = settings.avg_bit_rate = rate;
    settings.max_bit_rate = settings.constant_bitrate ? rate : std::max(rate, peak);
    settings.min_bit_rate *= scale;
}

void set_scan(mpeg_v_settings& settings, y4m_format::scan_order scan) {
    // A progressive format takes any source as frames.
    if (settings.progressive_sequence)
        return;
    if (scan != y4m_format::progressive) {
        settings.topfirst = scan == y4m_format::top_first;
        return;
    }
    settings.progressive_frame = 1;
    for (int type = 0; type < 3; ++type) {
        settings.frame_pred_dct_tab[type] = 1;
        settings.altscan_tab[type] = 0;
    }
}

void set_colours(mpeg_v_settings& settings, int height) {
    for (const auto& [lines, colours] : colours_by_height)
        if (height == lines)
            settings.color_primaries = settings.transfer_characteristics =
                settings.matrix_coefficients = colours;
}

// The shape of the pictures as shown, width over height; 0 where neither the user nor the input
// says, which keeps the preset's.
double display_shape(const options& wanted, const y4m_format& source) {
    if (wanted.display_aspect > 0)
        return wanted.display_aspect;
    return source.pixel_aspect * source.width / source.height;
}

// "0.56:1"
std::string shape_name(double shape) {
    char name[32];
    std::snprintf(name, sizeof name, "%.2f:1", shape);
    return name;
}

bool is_mpeg1(int32_t type) {
    return type == ZENTRA_TYPE_MPEG1 || type == ZENTRA_TYPE_VCD || type == ZENTRA_TYPE_DVD_MPEG1 ||
           type == ZENTRA_TYPE_DVD_VR_MPEG1;
}

// How far apart two shapes are, as the factor by which one is wider than the other, on a log scale:
// the same for the shapes of pictures and of their pels.
double distance(double shape, double other) {
    return std::abs(std::log(shape / other));
}

// The farthest that a picture's shape may lie from the aspect that it is coded with: halfway
// between 4:3 and 16:9 on this scale, so that it is shown at most 15 % too narrow or too wide.
// Every shape between the two thus takes the nearer, as film of 1.85:1 and 3:2 photographs do with
// little change, while a square picture (33 % off 4:3), scope film of 2.39:1 (34 % off 16:9) and a
// portrait video (2.37 times too wide at 4:3), which would look plainly stretched, do not.
const double farthest_coded_shape = distance(16 / 9.0, 4 / 3.0) / 2;

bool is_nearer_16_9(double shape) {
    return distance(shape, 16 / 9.0) <= distance(shape, 4 / 3.0);
}

// The aspect code that a shape is coded with, and how far the shape lies from it.
struct coded_aspect {
    int32_t code;
    double distance;
};

// MPEG-2 knows the shape of the display, MPEG-1 that of a pel. Either takes 4:3 or 16:9, whichever
// is nearer, where a television size has codes for them; other MPEG-1 sizes take the nearest pel,
// so that every pixel aspect in use for a 4:3 or a 16:9 picture finds its own.
coded_aspect aspect_code(int32_t type, double shape, const y4m_format& source) {
    const bool wide = is_nearer_16_9(shape);
    const double off_aspect = distance(shape, wide ? 16 / 9.0 : 4 / 3.0);
    if (!is_mpeg1(type))
        return {wide ? aspect_16_9 : aspect_4_3, off_aspect};
    if (const television_pels* pels = television_pels_of(source))
        return {wide ? pels->sixteen_nine : pels->four_three, off_aspect};
    const double pel_height = source.width / (shape * source.height);
    const auto nearest = std::ranges::min_element(
        pel_heights, {}, [&](double height) { return distance(height, pel_height); });
    return {static_cast<int32_t>(nearest - std::begin(pel_heights)) + 1,
            distance(*nearest, pel_height)};
}

// "720 x 576"
std::string size_name(const y4m_format& source) {
    return std::to_string(source.width) + " x " + std::to_string(source.height);
}

// Refuses pictures whose shape lies too far from every aspect that they can be coded with, which
// would stretch them, and names the shape to pad them to. An aspect that the user names is taken as
// it is.
void check_shape(const options& wanted, const y4m_format& source) {
    const double shape = display_shape(wanted, source);
    if (wanted.display_aspect > 0 || shape <= 0 ||
        aspect_code(wanted.type, shape, source).distance <= farthest_coded_shape)
        return;
    // Square pels fit any shape of frame.
    const bool by_pels = is_mpeg1(wanted.type) && !television_pels_of(source);
    const int common = std::gcd(source.width, source.height);
    const std::pair<int, int> padded =
        by_pels                 ? std::pair(source.width / common, source.height / common)
        : is_nearer_16_9(shape) ? std::pair(16, 9)
                                : std::pair(4, 3);
    const auto ratio = [&](char between) {
        return std::to_string(padded.first) + between + std::to_string(padded.second);
    };
    const std::string aspects =
        by_pels ? "every pel aspect of MPEG-1 at " + size_name(source) : "4:3 and 16:9";
    throw std::runtime_error("the pictures are shown at " + shape_name(shape) + ", too far from " +
                             aspects + " to be coded without stretching: pad them to " +
                             ratio(':') + " (ffmpeg's pad=aspect=" + ratio('/') +
                             ":x=-1:y=-1, ahead of the scale) or name the aspect with -a");
}

std::string aspect_name(int32_t type, int32_t aspect_ratio) {
    if (is_mpeg1(type))
        return "pel_aspect_ratio " + std::to_string(aspect_ratio);
    return aspect_ratio == aspect_16_9 ? "16:9" : "4:3";
}

// How the pictures become the stream's.
struct coding_mode {
    enum scan_choice {
        pulldown,             // film, shown at 29.97 or 30 Hz
        as_given,             // frames of the input's scan, in the preset's kind of sequence
        progressive_sequence, // progressive pictures, in a progressive sequence
        progressive_pulldown, // film, shown at 59.94 or 60 Hz in a progressive sequence
        preset_interlaced     // progressive pictures, under the preset's interlaced flags
    };

    int32_t frame_rate_code;
    scan_choice scan;
};

bool is_film(int32_t frame_rate_code) {
    return frame_rate_code == fps_23_976 || frame_rate_code == fps_24;
}

// The frame_rate_code that the stream carries.
int32_t shown_rate_code(coding_mode mode) {
    if (mode.scan == coding_mode::pulldown)
        return mode.frame_rate_code + fps_29_97 - fps_23_976; // or 30
    if (mode.scan == coding_mode::progressive_pulldown)
        return mode.frame_rate_code + fps_59_94 - fps_23_976; // or 60
    return mode.frame_rate_code;
}

// In the order of preference: film as on discs, the pictures as they are, film repeated in a
// progressive sequence, and last progressive pictures under the preset's interlaced flags.
std::vector<coding_mode> modes_at(int32_t frame_rate_code, y4m_format::scan_order scan) {
    std::vector<coding_mode> modes;
    if (is_film(frame_rate_code))
        modes.push_back({frame_rate_code, coding_mode::pulldown});
    modes.push_back({frame_rate_code, coding_mode::as_given});
    if (scan == y4m_format::progressive)
        modes.push_back({frame_rate_code, coding_mode::progressive_sequence});
    if (is_film(frame_rate_code))
        modes.push_back({frame_rate_code, coding_mode::progressive_pulldown});
    if (scan == y4m_format::progressive)
        modes.push_back({frame_rate_code, coding_mode::preset_interlaced});
    return modes;
}

void set_scan_choice(mpeg_v_settings& settings, coding_mode::scan_choice choice,
                     y4m_format::scan_order scan) {
    switch (choice) {
    case coding_mode::pulldown:
        settings.pulldown_flag = pulldown_3_2;
        set_scan(settings, y4m_format::progressive);
        break;
    case coding_mode::as_given:
        set_scan(settings, scan);
        break;
    case coding_mode::progressive_sequence:
        set_scan(settings, y4m_format::progressive);
        settings.progressive_sequence = 1;
        break;
    case coding_mode::progressive_pulldown:
        settings.pulldown_flag = pulldown_3_2_progressive;
        set_scan(settings, y4m_format::progressive);
        settings.progressive_sequence = 1;
        settings.topfirst = 0; // the pulldown sets each picture's
        break;
    case coding_mode::preset_interlaced:
        break;
    }
}

mpeg_v_settings settings_in(coding_mode mode, const options& wanted, const y4m_format& source) {
    const double frame_rate = frame_rates[mode.frame_rate_code - 1].hertz;
    const bool pal = mode.frame_rate_code == fps_25 || mode.frame_rate_code == fps_50;
    mpeg_v_settings settings;
    zentraVideoDefaults(&settings, wanted.type, pal);

    settings.horizontal_size = source.width;
    settings.vertical_size = source.height;
    settings.frame_rate_code = mode.frame_rate_code;
    settings.frame_rate = frame_rate;
    set_scan_choice(settings, mode.scan, source.scan);
    set_colours(settings, source.height);
    if (const double shape = display_shape(wanted, source); shape > 0)
        settings.aspect_ratio = aspect_code(wanted.type, shape, source).code;
    if (wanted.bit_rate > 0)
        set_bit_rate(settings, wanted.bit_rate);

    // Every other MPEG-2 preset prescribes its level.
    const bool beyond_main_level = source.width > 720 || source.height > 576 || frame_rate > 30 ||
                                   source.width * source.height * frame_rate > 720 * 576 * 25 ||
                                   wanted.bit_rate > 15e6;
    if (wanted.type == ZENTRA_TYPE_MPEG2 && beyond_main_level)
        settings.level = ZENTRA_LEVEL_HIGH;

    // The search ranges follow from the size and the level, so this comes last.
    zentraVideoPerformance(&settings, ZENTRA_PERFORMANCE_FINE, fastest_speed - wanted.speed);
    return settings;
}

std::optional<coding_mode> accepted_mode(int32_t frame_rate_code, const options& wanted,
                                         const y4m_format& source) {
    for (const coding_mode mode : modes_at(frame_rate_code, source.scan)) {
        const mpeg_v_settings settings = settings_in(mode, wanted, source);
        if (zentraVideoCheckSettings(&settings) == ZENTRA_OK)
            return mode;
    }
    return std::nullopt;
}

// "23.976 Hz film is coded for 29.97 Hz by 3:2 pulldown"
std::string film_note(coding_mode mode) {
    return std::string(rate_name(mode.frame_rate_code)) + " Hz film is coded for " +
           std::string(rate_name(shown_rate_code(mode))) + " Hz by 3:2 pulldown" +
           (mode.scan == coding_mode::progressive_pulldown ? " in a progressive sequence" : "");
}

std::string mode_note(coding_mode mode, const options& wanted, const y4m_format& source,
                      const mpeg_v_settings& settings) {
    if (mode.scan == coding_mode::pulldown || mode.scan == coding_mode::progressive_pulldown)
        return film_note(mode);
    if (mode.scan == coding_mode::preset_interlaced)
        return preset_called(wanted.type) + " takes interlaced frames only: the " +
               "progressive pictures are coded as interlaced, " +
               (settings.topfirst ? "top" : "bottom") + " field first";
    if (source.scan != y4m_format::progressive && settings.progressive_sequence)
        return preset_called(wanted.type) + " takes progressive frames only: the " +
               "interlaced pictures are coded as progressive";
    return "";
}

std::vector<std::string> notes_on(coding_mode mode, const options& wanted, const y4m_format& source,
                                  const mpeg_v_settings& settings) {
    std::vector<std::string> notes;
    if (std::string note = mode_note(mode, wanted, source, settings); !note.empty())
        notes.push_back(std::move(note));
    if (display_shape(wanted, source) <= 0)
        notes.push_back("the input gives no pixel aspect: " + preset_called(wanted.type) + "'s " +
                        aspect_name(wanted.type, settings.aspect_ratio) +
                        " is taken (-a names another)");
    return notes;
}

// The sizes of the discs, tapes and broadcasts that the presets make, tallest first.
constexpr std::pair<int, int> common_sizes[] = {
    {1920, 1080}, {1440, 1080}, {1280, 1080}, {960, 1080}, {1280, 720}, {960, 720},
    {720, 608},   {720, 576},   {704, 576},   {544, 576},  {528, 576},  {480, 576},
    {352, 576},   {1440, 540},  {720, 512},   {720, 480},  {704, 480},  {640, 480},
    {544, 480},   {528, 480},   {480, 480},   {352, 480},  {352, 288},  {352, 240}};

// A size that none of those formats knows, which a preset takes only if it takes sizes of any kind.
constexpr std::pair<int, int> uncommon_size = {400, 304};

struct sizes_taken {
    std::vector<std::string> names; // "720 x 576"
    bool at_the_rate;               // else at any rate
};

// The common sizes that a preset takes with these options: at the input's frame rate, if it takes
// any there, else at any. None for a preset that takes sizes of any kind, as the generic ones do.
sizes_taken sizes_taken_by(const options& wanted, const y4m_format& source,
                           int32_t frame_rate_code) {
    y4m_format sized = source;
    sized.pixel_aspect = 0; // the preset's
    const auto takes = [&](std::pair<int, int> size, std::optional<int32_t> rate) {
        sized.width = size.first;
        sized.height = size.second;
        for (int32_t code = 1; code <= std::ssize(frame_rates); ++code)
            if ((!rate || code == *rate) && accepted_mode(code, wanted, sized))
                return true;
        return false;
    };
    if (takes(uncommon_size, std::nullopt))
        return {};
    for (const std::optional<int32_t> rate :
         {std::optional(frame_rate_code), std::optional<int32_t>()}) {
        sizes_taken taken{{}, rate.has_value()};
        for (const auto& size : common_sizes)
            if (takes(size, rate))
                taken.names.push_back(std::to_string(size.first) + " x " +
                                      std::to_string(size.second));
        if (!taken.names.empty())
            return taken;
    }
    return {};
}

// Names the sizes that the preset takes, where they are few and the input's is not among them.
void refuse_size(const options& wanted, const y4m_format& source, int32_t frame_rate_code) {
    const sizes_taken sizes = sizes_taken_by(wanted, source, frame_rate_code);
    const std::string size = size_name(source),
                      given = " at " + std::string(rate_name(frame_rate_code)) + " Hz";
    if (sizes.names.empty() || std::ranges::find(sizes.names, size) != sizes.names.end())
        return;
    const std::vector<std::string_view> names(sizes.names.begin(), sizes.names.end());
    throw std::runtime_error(preset_called(wanted.type) + " takes " + either_of(names) + " video" +
                             (sizes.at_the_rate ? given : "") + ", not " + size +
                             (sizes.at_the_rate ? "" : given));
}

// A rate asked that the preset refuses for video that it takes at its own rate is a fault of the
// command line, as a rate that is none.
void refuse_bit_rate(const options& wanted, const y4m_format& source, int32_t frame_rate_code,
                     zentra_get_callback_fn get_callback) {
    options preset_rate = wanted;
    preset_rate.bit_rate = 0;
    const std::optional<coding_mode> mode = accepted_mode(frame_rate_code, preset_rate, source);
    if (wanted.bit_rate == 0 || !mode)
        return;
    const mpeg_v_settings refused = settings_in(*mode, wanted, source);
    zentraVideoChkSettings(get_callback, &refused, ZENTRA_CHECK_ALL);
    throw usage_error(preset_called(wanted.type) + " does not take a bit rate of " +
                      bit_rate_name(wanted.bit_rate));
}

// Names the one choice that the preset refuses, where there is one.
[[noreturn]] void explain_refusal(const options& wanted, const y4m_format& source,
                                  int32_t frame_rate_code, zentra_get_callback_fn get_callback) {
    refuse_bit_rate(wanted, source, frame_rate_code, get_callback);
    const std::string size = size_name(source);
    std::vector<std::string_view> rates;
    for (int32_t code = 1; code <= std::ssize(frame_rates); ++code)
        if (accepted_mode(code, wanted, source))
            rates.push_back(rate_name(code));
    const std::string taken =
        preset_called(wanted.type) + " takes " + size + " video at " + either_of(rates) + " Hz";
    const std::string given = std::string(rate_name(frame_rate_code)) + " Hz";
    // Film that the rules refuse to show by pulldown at a rate that they take.
    for (const coding_mode mode : modes_at(frame_rate_code, source.scan))
        if (const int32_t shown = shown_rate_code(mode);
            shown != frame_rate_code && accepted_mode(shown, wanted, source))
            throw std::runtime_error(taken + ", but not " + given + " film by 3:2 pulldown into " +
                                     std::string(rate_name(shown)) + " Hz");
    if (!rates.empty())
        throw std::runtime_error(taken + ", not " + given);

    options preset_aspect = wanted;
    preset_aspect.display_aspect = 0;
    y4m_format unshaped = source;
    unshaped.pixel_aspect = 0;
    const bool aspect_refused = display_shape(wanted, source) > 0 &&
                                accepted_mode(frame_rate_code, preset_aspect, unshaped);
    if (!aspect_refused)
        refuse_size(wanted, source, frame_rate_code);
    const mpeg_v_settings preferred =
        settings_in(modes_at(frame_rate_code, source.scan).front(), wanted, source);
    zentraVideoChkSettings(get_callback, &preferred, ZENTRA_CHECK_ALL);
    if (aspect_refused)
        throw std::runtime_error(preset_called(wanted.type) + " refuses " +
                                 aspect_name(wanted.type, preferred.aspect_ratio) + " at " + size);
    throw std::runtime_error(preset_called(wanted.type) +
                             " does not allow this video or this bit rate");
}

// Each option, by its letter and by its long name. A flag takes no value.
struct option_kind {
    char letter;
    std::string_view name;
    void (*take)(options& parsed, const std::string& value);
    bool is_flag = false;
};

constexpr option_kind option_kinds[] = {
    {'p', "preset",
     [](options& parsed, const std::string& value) { parsed.type = parse_preset(value); }},
    {'a', "aspect",
     [](options& parsed, const std::string& value) {
         parsed.display_aspect = parse_aspect(value);
     }},
    {'b', "bit-rate",
     [](options& parsed, const std::string& value) { parsed.bit_rate = parse_bit_rate(value); }},
    {'s', "speed",
     [](options& parsed, const std::string& value) { parsed.speed = parse_speed(value); }},
    {'2', "two-pass", [](options& parsed, const std::string&) { parsed.two_pass = true; }, true},
    {'h', "help", [](options& parsed, const std::string&) { parsed.help = true; }, true}};

// "-p" or "--preset".
const option_kind& option_called(const std::string& option) {
    const bool is_long = option.starts_with("--");
    for (const option_kind& kind : option_kinds)
        if (is_long ? option.substr(2) == kind.name : option[1] == kind.letter)
            return kind;
    throw usage_error("there is no option " + option);
}

} // namespace

options parse_options(std::span<char* const> arguments) {
    options parsed;
    std::vector<std::string> paths;
    bool only_paths = false; // after "--"
    for (auto next = arguments.begin(); next != arguments.end();) {
        const std::string word = *next++;
        if (only_paths || word == "-" || !word.starts_with('-')) {
            paths.push_back(word);
            continue;
        }
        if (word == "--") {
            only_paths = true;
            continue;
        }
        const auto next_word = [&](const std::string& option) -> std::string {
            return next != arguments.end() ? *next++ : throw usage_error(option + " needs a value");
        };
        if (word.starts_with("--")) {
            const size_t equals = word.find('=');
            const std::string option = word.substr(0, equals);
            const option_kind& kind = option_called(option);
            if (kind.is_flag && equals != word.npos)
                throw usage_error(option + " takes no value");
            kind.take(parsed, kind.is_flag          ? ""
                              : equals != word.npos ? word.substr(equals + 1)
                                                    : next_word(option));
            continue;
        }
        // Letters, as getopt takes them: flags together, and a value joined to its letter or in the
        // next word.
        for (size_t at = 1; at < word.size(); ++at) {
            const std::string option = {'-', word[at]};
            const option_kind& kind = option_called(option);
            if (kind.is_flag) {
                kind.take(parsed, "");
                continue;
            }
            kind.take(parsed, at + 1 < word.size() ? word.substr(at + 1) : next_word(option));
            break;
        }
    }
    if (parsed.help)
        return parsed;
    if (paths.size() != 2)
        throw usage_error("name one input and one output");
    parsed.input = paths[0];
    parsed.output = paths[1];
    return parsed;
}

std::string help_text() {
    std::string text = R"(Usage: zentra-encode [options] INPUT OUTPUT

Codes YUV4MPEG2 video (8-bit 4:2:0 or 4:2:2) as an MPEG-1 or MPEG-2 elementary stream.
Size, frame rate, field order and pixel aspect come from the input. Film at 23.976 or
24 Hz goes into a preset of 29.97 or 30 Hz by 3:2 pulldown, or of 59.94 or 60 Hz in a
progressive sequence. "-" is standard input or output, but not a terminal.

  -p, --preset NAME    the kind of stream (default: mpeg2)
  -a, --aspect SHAPE   4:3 or 16:9 as shown (default: the input's, else the preset's)
  -b, --bit-rate RATE  the mean rate, as in 1150k or 6.5M (default: the preset's)
  -s, --speed LEVEL    0 (most thorough search) to 31 (fastest); default: 15
  -2, --two-pass       measure the video first; INPUT must be a file
  -h, --help           show this text

Exit status: 0 when all went well, 2 for a bad command line, 1 for any other
failure, also for a stream that it keeps but that breaks its decoder's buffer or
holds a picture larger than a preset of constant picture size (D10) allows. SIGINT,
SIGTERM or SIGHUP ends the stream after the pictures read whole, and then the
program by that signal, which a shell reports as 130, 143 or 129; a second one ends
it at once, unless it comes within a quarter of a second of the first from the same
process, whatever its kind, as timeout sends its signal twice and bash sends a
stopped job SIGHUP and SIGTERM when its terminal closes, or is a second SIGHUP, as a
terminal that closes sends two. An input cut short ends the stream after the
pictures read whole too, and a disk that fills, or a limit of the file's size, after
the last picture written whole; a run that writes no whole picture leaves no file
that it created, leaves a file that was there as it was, and writes nothing to
standard output.

Example:
  ffmpeg -i film.mp4 -vf "setsar='if(sar,sar,1)',scale=720:576,fps=25" \
      -pix_fmt yuv420p -f yuv4mpegpipe - | zentra-encode -p dvd -b 5M - film.m2v

Presets:)";
    constexpr size_t column_width = 15;
    for (int column = 0; const auto& [name, type] : presets) {
        text.append(column++ % 5 == 0 ? "\n  " : "").append(name);
        text.append(column_width - std::min(name.size(), column_width), ' ');
    }
    return text + '\n';
}

std::string bit_rate_name(double bits_per_second) {
    const bool mega = bits_per_second >= 1e6;
    char name[32];
    std::snprintf(name, sizeof name, "%.3g %s", bits_per_second / (mega ? 1e6 : 1e3),
                  mega ? "Mbit/s" : "kbit/s");
    return name;
}

coding_plan plan_coding(const options& wanted, const y4m_format& source,
                        zentra_get_callback_fn get_callback) {
    const int32_t frame_rate_code = code_of_rate(source.frame_rate);
    check_shape(wanted, source);
    const std::optional<coding_mode> mode = accepted_mode(frame_rate_code, wanted, source);
    if (!mode)
        explain_refusal(wanted, source, frame_rate_code, get_callback);
    const mpeg_v_settings settings = settings_in(*mode, wanted, source);
    return {settings, notes_on(*mode, wanted, source, settings)};
}
