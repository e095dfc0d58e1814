#include "options.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string_view>

namespace {

constexpr int fastest_speed = 31;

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

double parse_bit_rate(const std::string& text) {
    char* end;
    const double number = std::strtod(text.c_str(), &end);
    const std::string_view suffix = end;
    const double rate = number * (suffix.empty()  ? 1
                                  : suffix == "k" ? 1e3
                                  : suffix == "M" ? 1e6
                                                  : 0);
    if (!(rate >= 1e3 && rate <= 1e9))
        throw usage_error("'" + text + "' is not a bit rate such as 1150k or 6.5M");
    return rate;
}

int parse_speed(const std::string& text) {
    int speed = -1;
    const char* end = text.data() + text.size();
    if (std::from_chars(text.data(), end, speed).ptr != end || speed < 0 || speed > fastest_speed)
        throw usage_error("the speed must be 0 to 31, not '" + text + "'");
    return speed;
}

int32_t frame_rate_code(double frame_rate) {
    constexpr double rates[] = {24000 / 1001.0, 24, 25, 30000 / 1001.0, 30, 50, 60000 / 1001.0, 60};
    for (int32_t code = 1; const double rate : rates) {
        if (std::abs(rate - frame_rate) < 0.005)
            return code;
        ++code;
    }
    throw std::runtime_error(
        "the frame rate must be 23.976, 24, 25, 29.97, 30, 50, 59.94 or 60 Hz");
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

} // namespace

options parse_options(std::span<char* const> arguments) {
    options parsed;
    std::vector<std::string> paths;
    for (auto next = arguments.begin(); next != arguments.end();) {
        const std::string word = *next++;
        const auto value = [&] {
            return next != arguments.end() ? *next++ : throw usage_error(word + " needs a value");
        };
        if (word == "-p" || word == "--preset")
            parsed.type = parse_preset(value());
        else if (word == "-b" || word == "--bit-rate")
            parsed.bit_rate = parse_bit_rate(value());
        else if (word == "-s" || word == "--speed")
            parsed.speed = parse_speed(value());
        else if (word == "-2" || word == "--two-pass")
            parsed.two_pass = true;
        else if (word == "-h" || word == "--help")
            parsed.help = true;
        else if (word.starts_with('-') && word != "-")
            throw usage_error("there is no option " + word);
        else
            paths.push_back(word);
    }
    if (parsed.help)
        return parsed;
    if (paths.size() != 2)
        throw usage_error("name one input and one output");
    parsed.input = paths[0];
    parsed.output = paths[1];
    return parsed;
}

void print_help() {
    std::printf(R"(Usage: zentra-encode [options] INPUT OUTPUT

Codes YUV4MPEG2 video (8-bit 4:2:0 or 4:2:2) as an MPEG-1 or MPEG-2 elementary stream.
Size, frame rate and field order come from the input. "-" is standard input or output.

  -p, --preset NAME    the kind of stream (default: mpeg2)
  -b, --bit-rate RATE  the mean rate, as in 1150k or 6.5M (default: the preset's)
  -s, --speed LEVEL    0 (most thorough search) to 31 (fastest); default: 15
  -2, --two-pass       measure the video first; INPUT must be a file
  -h, --help           show this text

Example:
  ffmpeg -i film.mp4 -s 720x576 -r 25 -pix_fmt yuv420p -f yuv4mpegpipe - |
      zentra-encode --preset dvd --bit-rate 5M - film.m2v

Presets:)");
    for (int column = 0; const auto& [name, type] : presets)
        std::printf("%s%-15s", column++ % 5 == 0 ? "\n  " : "", name.data());
    std::printf("\n");
}

mpeg_v_settings settings_for(const options& wanted, const y4m_format& source) {
    const int32_t rate_code = frame_rate_code(source.frame_rate);
    const bool pal = source.frame_rate == 25 || source.frame_rate == 50;
    mpeg_v_settings settings;
    zentraVideoDefaults(&settings, wanted.type, pal);

    settings.horizontal_size = source.width;
    settings.vertical_size = source.height;
    settings.frame_rate_code = rate_code;
    settings.frame_rate = source.frame_rate;
    set_scan(settings, source.scan);
    if (wanted.bit_rate > 0)
        set_bit_rate(settings, wanted.bit_rate);

    // Every other MPEG-2 preset prescribes its level.
    const bool beyond_main_level =
        source.width > 720 || source.height > 576 || source.frame_rate > 30 ||
        source.width * source.height * source.frame_rate > 720 * 576 * 25 || wanted.bit_rate > 15e6;
    if (wanted.type == ZENTRA_TYPE_MPEG2 && beyond_main_level)
        settings.level = ZENTRA_LEVEL_HIGH;

    // The search ranges follow from the size and the level, so this comes last.
    zentraVideoPerformance(&settings, ZENTRA_PERFORMANCE_FINE, fastest_speed - wanted.speed);
    return settings;
}
