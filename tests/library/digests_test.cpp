// A guard against unintended change, not an oracle: digests.inc holds what this encoder wrote
// when it was last recorded, and says nothing of whether that is right. Work on speed must leave it
// alone. After a change that is meant to alter streams, run scripts/record-digests.
#include "runtime/test_seams.h"
#include "support/encode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <map>
#include <string>
#include <tuple>

namespace zentra::test {
namespace {

const std::map<std::string, uint64_t> recorded = {
#include "library/digests.inc"
};

using settings_change = void (*)(mpeg_v_settings& settings);

struct stream_case {
    std::string name;
    mpeg_v_settings settings;
    int parts = 1;
    bool two_pass = false;
    int pictures = 10; // of the clip
};

// Constant rate, with about as many bits for a macroblock as a disc has.
mpeg_v_settings small(int32_t type, settings_change change = nullptr) {
    mpeg_v_settings settings = preset(type, true, 144, 128);
    settings.constant_bitrate = 1;
    settings.fixed_vbv_delay = 0;
    settings.bit_rate = 300'000;
    settings.vbv_buffer_size = 10;
    if (change)
        change(settings);
    return settings;
}

mpeg_v_settings mpeg2(settings_change change) {
    return small(ZENTRA_TYPE_MPEG2, change);
}

void variable_rate(mpeg_v_settings& s) {
    s.constant_bitrate = 0;
    s.fixed_vbv_delay = 1;
    s.avg_bit_rate = 300'000;
    s.max_bit_rate = 900'000;
    s.min_bit_rate = 0;
}

template <int Code>
void constant_quantiser(mpeg_v_settings& s) {
    variable_rate(s);
    s.avg_bit_rate = 0;
    s.max_bit_rate = 15'000'000;
    s.vbv_buffer_size = 112;
    s.const_quant = Code;
}

void other_tables(mpeg_v_settings& s) {
    for (int32_t* table : {s.qscale_tab, s.intravlc_tab, s.altscan_tab})
        for (int type = 0; type < 3; ++type)
            table[type] = !table[type];
    s.dc_precision = 2;
}

void fine_matrices(mpeg_v_settings& s) {
    constant_quantiser<1>(s);
    s.load_intra_matrix = s.load_non_intra_matrix = 1;
    for (int index = 0; index < 64; ++index) {
        s.intra_matrix[index] = static_cast<uint8_t>(8 + index / 4);
        s.non_intra_matrix[index] = static_cast<uint8_t>(1 + index);
    }
}

void progressive(mpeg_v_settings& s) {
    s.progressive_sequence = s.progressive_frame = 1;
    s.topfirst = 0;
    std::ranges::fill(s.frame_pred_dct_tab, 1);
}

void chroma_422(mpeg_v_settings& s) {
    s.profile = ZENTRA_PROFILE_422;
    s.chroma_format = 2;
}

void no_b_pictures(mpeg_v_settings& s) {
    s.p_frame_distance = 1;
}

void filters(mpeg_v_settings& s) {
    s.video_flags |= ZENTRA_VIDEO_PRE_ANALYSIS | ZENTRA_VIDEO_NOISE_FILTER;
    s.prefilter = 3;
}

std::vector<stream_case> all_cases() {
    std::vector<stream_case> cases = {
        {"variable rate", mpeg2(variable_rate), 2},
        {"two passes", mpeg2(variable_rate), 2, true},
        {"finest quantiser", mpeg2(constant_quantiser<1>)},
        {"coarsest quantiser", mpeg2(constant_quantiser<31>)},
        {"MPEG-1, finest quantiser", small(ZENTRA_TYPE_MPEG1, constant_quantiser<1>)},
        {"other tables", mpeg2(other_tables)},
        {"fine matrices", mpeg2(fine_matrices)},
        {"progressive", mpeg2(progressive)},
        {"4:2:2", mpeg2(chroma_422), 2},
        {"no B pictures", mpeg2(no_b_pictures)},
        {"filters", mpeg2(filters)}};
    for (const int32_t type : {ZENTRA_TYPE_MPEG1, ZENTRA_TYPE_MPEG2}) {
        const std::string standard = type == ZENTRA_TYPE_MPEG1 ? "MPEG-1, " : "MPEG-2, ";
        for (const int parts : {2, 3, 8})
            cases.push_back({standard + std::to_string(parts) + " parts", small(type), parts});
        for (int level = 0; level < 16; ++level) {
            cases.push_back({standard + "level " + std::to_string(level), small(type)});
            const bool half_pel = type == ZENTRA_TYPE_MPEG2 || level % 2 == 0;
            cases.back().settings.performance = static_cast<int8_t>(level << 1 | half_pel);
        }
    }
    return cases;
}

// Every preset in one flavour, at its own size or at 352 wide where the host sets the size, and
// BD-HDMV at the flavour's standard-definition size with the colours that it demands there. Three
// pictures show each preset's headers.
std::vector<stream_case> preset_cases(bool pal) {
    std::vector<stream_case> cases;
    for (int32_t type = 0; type < ZENTRA_TYPE_COUNT; ++type) {
        if (type >= ZENTRA_TYPE_RESERVED_5 && type <= ZENTRA_TYPE_RESERVED_7)
            continue;
        mpeg_v_settings settings = preset(type, pal);
        if (settings.horizontal_size == 0)
            settings =
                preset(type, pal, 352, (pal ? 288 : 240) * (type == ZENTRA_TYPE_CABLELABS ? 2 : 1));
        cases.push_back(
            {"preset " + std::to_string(type) + (pal ? ", PAL" : ", NTSC"), settings, 1, false, 3});
    }
    const int lines = pal ? 576 : 480, colours = pal ? 5 : 6;
    mpeg_v_settings settings = preset(ZENTRA_TYPE_BD_HDMV, pal);
    settings.horizontal_size = 720;
    settings.vertical_size = lines;
    settings.aspect_ratio = 2;
    settings.color_primaries = settings.transfer_characteristics = settings.matrix_coefficients =
        colours;
    cases.push_back({"BD-HDMV, 720 x " + std::to_string(lines), settings, 1, false, 3});
    return cases;
}

// The first `count` of five pictures of interlaced texture, four of moving texture and one of
// noise. Each is made once: at the presets' sizes, that takes longer than coding them.
const clip& first_pictures(const picture_format& format, int count) {
    static std::map<std::tuple<int, int, int, int>, clip> made;
    clip& pictures = made[{format.width, format.height, format.chroma_format, count}];
    if (pictures.empty()) {
        const int interlaced = std::min(count, 5), moving = std::min(count - interlaced, 4);
        pictures = interlaced_texture(format, interlaced) + moving_texture(format, moving, 2);
        if (count > interlaced + moving)
            pictures = pictures + noise(format, 1);
    }
    return pictures;
}

// FNV-1a.
uint64_t digest_of(const byte_string& bytes) {
    uint64_t hash = 0xcbf29ce484222325;
    for (const uint8_t byte : bytes)
        hash = (hash ^ byte) * 0x100000001b3;
    return hash;
}

// Prints a row for the record wherever it lacks one or differs.
void check(const std::string& name, const stream_case& how, int32_t cpu_mode, bool avx2) {
    const picture_format format = format_of(how.settings);
    const clip& source = first_pictures(format, how.pictures);
    const scoped_machine machine({.processors = how.parts, .avx2 = avx2});
    const encoded result =
        encode(how.settings, source, {.cpu_mode = cpu_mode, .two_pass = how.two_pass});
    ASSERT_TRUE(result.ok()) << name << testing::PrintToString(result.printed.errors);

    const uint64_t digest = digest_of(result.bytes);
    if (!recorded.contains(name) || recorded.at(name) != digest) {
        ADD_FAILURE() << "the stream has changed" << (avx2 ? "" : ", without AVX2");
        std::printf("{\"%s\", 0x%016" PRIx64 "},\n", name.c_str(), digest);
    }
}

TEST(stream_digests, are_as_recorded_with_both_simd_sets) {
    for (const stream_case& each : all_cases())
        for (const bool avx2 : {true, false})
            check(each.name, each, ZENTRA_CPU_DETECT, avx2);
}

TEST(stream_digests, of_every_625_line_preset_are_as_recorded) {
    for (const stream_case& each : preset_cases(true))
        check(each.name, each, ZENTRA_CPU_DETECT, true);
}

TEST(stream_digests, of_every_525_line_preset_are_as_recorded) {
    for (const stream_case& each : preset_cases(false))
        check(each.name, each, ZENTRA_CPU_DETECT, true);
}

// Only at the levels 0 and 2 does the plain set write streams of its own.
TEST(stream_digests, are_as_recorded_with_the_plain_set) {
    for (const stream_case& each : all_cases())
        if (const int level = each.settings.performance >> 1; level == 0 || level == 2)
            check(each.name + ", plain", each, ZENTRA_CPU_PLAIN, false);
        else if (each.name.find("level") == std::string::npos)
            check(each.name, each, ZENTRA_CPU_PLAIN, false);
}

} // namespace
} // namespace zentra::test
