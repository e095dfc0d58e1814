// Streams from the whole library, before the independent decoders.
#include "runtime/test_seams.h"
#include "support/encode.h"
#include "support/small_stream.h"
#include "support/verdicts.h"

#include <numeric>

namespace zentra::test {
namespace {

constexpr int gop_length = 15;

// One GOP, so that drift has time to show.
mpeg_v_settings generic(int32_t type, int width = 112, int height = 160) {
    mpeg_v_settings settings = preset(type, true, width, height);
    settings.i_frame_distance = gop_length;
    settings.constant_bitrate = 1;
    settings.fixed_vbv_delay = 0;
    settings.bit_rate = settings.max_bit_rate = 400'000;
    settings.vbv_buffer_size = 12;
    return settings;
}

mpeg_v_settings mpeg1() {
    return generic(ZENTRA_TYPE_MPEG1, 106, 150);
}

// With all the coding tools that MPEG-2 adds, or with none.
mpeg_v_settings mpeg2(bool with_tools) {
    mpeg_v_settings settings = generic(ZENTRA_TYPE_MPEG2);
    settings.progressive_sequence = settings.progressive_frame = !with_tools;
    settings.topfirst = settings.dc_precision = with_tools;
    for (int type = 0; type < 3; ++type) {
        settings.frame_pred_dct_tab[type] = !with_tools;
        settings.qscale_tab[type] = settings.intravlc_tab[type] = with_tools;
        settings.altscan_tab[type] = with_tools;
    }
    return settings;
}

mpeg_v_settings progressive() {
    return mpeg2(false);
}

mpeg_v_settings interlaced() {
    return mpeg2(true);
}

mpeg_v_settings tools_by_picture_type() {
    mpeg_v_settings settings = interlaced();
    settings.qscale_tab[0] = settings.intravlc_tab[1] = settings.altscan_tab[2] = 0;
    return settings;
}

mpeg_v_settings studio() {
    mpeg_v_settings settings = interlaced();
    settings.profile = ZENTRA_PROFILE_422;
    settings.chroma_format = 2;
    settings.dc_precision = 3;
    settings.bit_rate = settings.max_bit_rate = 1'000'000;
    return settings;
}

// The weights run from 1 to 253, and differ between the two matrices and from their transposes.
mpeg_v_settings with_matrices(mpeg_v_settings settings) {
    settings.load_intra_matrix = settings.load_non_intra_matrix = 1;
    for (int index = 0; index < 64; ++index) {
        settings.intra_matrix[index] = index == 0 ? 8 : 4 * index - 3;
        settings.non_intra_matrix[index] = 4 * index + 1 + index % 2;
    }
    return settings;
}

mpeg_v_settings with_every_header() {
    mpeg_v_settings settings = interlaced();
    settings.write_sequence_display_extension = settings.write_picture_display_extension = 1;
    settings.display_horizontal_size = settings.display_vertical_size = 160;
    settings.frame_centre_horizontal_offset = -32;
    settings.video_flags |= ZENTRA_VIDEO_TIME_CODES;
    return settings;
}

// Taller than the slice start codes reach.
mpeg_v_settings tall(mpeg_v_settings settings) {
    settings.horizontal_size = 16;
    settings.vertical_size = 3200;
    settings.constrained_parameters_flag = 0;
    if (settings.mpeg_type != ZENTRA_TYPE_MPEG1)
        settings.level = ZENTRA_LEVEL_UNLIMITED;
    return settings;
}

struct stream_case {
    const char* name;
    mpeg_v_settings (*settings)();
    int pictures = gop_length;
};

constexpr stream_case cases[] = {
    {"mpeg1", mpeg1},
    {"mpeg1_matrices", [] { return with_matrices(mpeg1()); }},
    {"mpeg1_tall", [] { return tall(mpeg1()); }, 4},
    {"progressive", progressive},
    {"interlaced", interlaced},
    {"interlaced_matrices", [] { return with_matrices(interlaced()); }},
    {"tools_by_picture_type", tools_by_picture_type},
    {"every_header", with_every_header},
    {"chroma_422", studio},
    {"chroma_422_tall", [] { return tall(studio()); }, 4},
    {"d10", [] { return preset(ZENTRA_TYPE_D10_50); }, 1}};

class encoded_stream : public testing::TestWithParam<stream_case> {};

TEST_P(encoded_stream, decodes_as_it_was_reconstructed_in_one_part_and_in_eight) {
    const mpeg_v_settings settings = GetParam().settings();
    const auto texture = settings.progressive_frame ? moving_texture : interlaced_texture;
    const clip source = texture(format_of(settings), GetParam().pictures, 1);
    for (const int parts : {1, 8}) {
        SCOPED_TRACE(parts);
        const scoped_machine machine({.processors = parts});
        const encoded result = encode(settings, source, {.reconstructions = true});
        ASSERT_TRUE(result.ok()) << testing::PrintToString(result.printed.errors);
        EXPECT_GT(psnr(result.reconstructions, source), 28);
        expect_decodes_as(result.bytes, result.reconstructions);
    }
}

INSTANTIATE_TEST_SUITE_P(streams, encoded_stream, testing::ValuesIn(cases),
                         [](const auto& each) { return each.param.name; });

// A stream without a colour description is taken for ITU-R BT.709. Where a disc demands another,
// the stream carries it, with the picture's own shape, though the record asks for no display
// extension; elsewhere it keeps to the record.
TEST(colour_descriptions, that_a_stream_type_demands_are_written) {
    struct colour_case {
        int32_t type;
        int width, height, colours;
        const char* listed; // by ffprobe: the shape, and the matrix, transfer and primaries
    };
    constexpr colour_case descriptions[] = {
        {ZENTRA_TYPE_BD_HDMV, 720, 480, 6, "4:3,smpte170m,smpte170m,smpte170m,"},
        {ZENTRA_TYPE_BD_HDMV, 720, 576, 5, "4:3,bt470bg,bt470bg,bt470bg,"},
        {ZENTRA_TYPE_BD_HDMV, 720, 576, 1, "4:3,unknown,unknown,unknown,"},
        {ZENTRA_TYPE_BD_HDMV, 1920, 1080, 1, "16:9,unknown,unknown,unknown,"},
        {ZENTRA_TYPE_DVD, 720, 576, 5, "4:3,unknown,unknown,unknown,"}};
    for (const colour_case& each : descriptions) {
        SCOPED_TRACE(testing::Message() << each.type << ", " << each.height << " lines");
        const bool pal = each.height != 480;
        mpeg_v_settings settings = preset(each.type, pal, each.width, each.height);
        // As a host leaves them that sets only the size: the preset's own, 1920 x 1080 for BD-HDMV.
        settings.display_horizontal_size = preset(each.type, pal).display_horizontal_size;
        settings.display_vertical_size = preset(each.type, pal).display_vertical_size;
        settings.aspect_ratio = each.width == 720 ? 2 : 3;
        settings.color_primaries = settings.transfer_characteristics =
            settings.matrix_coefficients = each.colours;
        const encoded result = encode(settings, interlaced_texture(format_of(settings), 3));
        ASSERT_TRUE(result.ok());
        const std::string listed = ffprobe_entries(
            result.bytes, "stream=display_aspect_ratio,color_space,color_transfer,color_primaries");
        EXPECT_EQ(listed.substr(0, listed.find('\n')), each.listed);
        const std::string size = std::to_string(each.width) + 'x' + std::to_string(each.height);
        const std::string sequence = mpeg2dec_sequence(result.bytes);
        EXPECT_NE(sequence.find("picture " + size + " display " + size), std::string::npos)
            << sequence;
    }
}

TEST(skipped_pictures, leave_no_drift_in_the_pictures_that_follow) {
    // Level 4 on the anchor 6 skips it and the two B pictures before it.
    constexpr int first_skipped = 4, skipped_anchor = 6;
    for (const mpeg_v_settings& settings : {mpeg1(), progressive(), interlaced()}) {
        // Nothing moves after the second picture, so that all is predicted and nothing refreshed.
        clip source = interlaced_texture(format_of(settings), 2);
        source.resize(13, picture(source.back()));
        const encoded result =
            encode(settings, source,
                   {.reconstructions = true, .extras = [](int index) {
                        return put_extras{index == skipped_anchor ? 4 : ZENTRA_PUT_NEVER_SKIP};
                    }});
        ASSERT_TRUE(result.ok());
        ASSERT_EQ(parse_stream(result.bytes).display_order(), "IBBPBBPBBPBBP");
        judge(result.bytes, [&](clip pictures) {
            pictures.erase(pictures.begin() + first_skipped, pictures.begin() + skipped_anchor + 1);
            EXPECT_GT(worst_psnr(pictures, result.reconstructions), 50);
        });
    }
}

TEST(time_codes, of_doubled_pictures_keep_up_with_the_display) {
    mpeg_v_settings settings = progressive();
    settings.pulldown_flag = 6;
    settings.level = ZENTRA_LEVEL_HIGH_1440; // for the 50 frames a second that the stream carries
    const encoded result = encode(settings, moving_texture(format_of(settings), 50));
    ASSERT_TRUE(result.ok());

    const parsed_stream stream = parse_stream(result.bytes);
    double shown = 0;
    for (const parsed_picture& coded : stream.pictures) {
        if (coded.gop) {
            EXPECT_NEAR(coded.gop->seconds + coded.gop->pictures / 50.0, shown, 0.001);
        }
        shown += stream.duration(coded);
    }
    EXPECT_NEAR(shown, 2, 0.001);
}

double mean_luma(const clip& pictures) {
    double sum = 0;
    for (const picture& each : pictures)
        sum += std::accumulate(each.plane(0).begin(), each.plane(0).end(), 0.0);
    return sum / (pictures.size() * pictures.at(0).format.plane_size(0));
}

// Every picture an I picture, at a constant quantiser, and MPEG-1 beyond its constrained sizes.
mpeg_v_settings all_intra(int32_t type, int dc_precision) {
    mpeg_v_settings settings = at_variable_rate(preset(type, true, 720, 576), 0, 8);
    settings.i_frame_distance = settings.p_frame_distance = 1;
    settings.max_bit_rate = 15'000'000;
    settings.vbv_buffer_size = 112;
    settings.constrained_parameters_flag = 0;
    settings.dc_precision = dc_precision;
    if (dc_precision == 3)
        settings.profile = ZENTRA_PROFILE_HIGH;
    return settings;
}

// Rounded down, the intra DC had made the pictures darker than their source, by up to half a level
// at 8 bits.
TEST(intra_pictures, of_real_footage_keep_its_brightness_at_every_dc_precision) {
    const clip source = footage({720, 576}, 12);
    const double source_mean = mean_luma(source);
    for (const auto& [type, precision] : {std::pair{ZENTRA_TYPE_MPEG1, 0},
                                          {ZENTRA_TYPE_MPEG2, 0},
                                          {ZENTRA_TYPE_MPEG2, 1},
                                          {ZENTRA_TYPE_MPEG2, 2},
                                          {ZENTRA_TYPE_MPEG2, 3}}) {
        SCOPED_TRACE(testing::Message() << "type " << type << ", " << 8 + precision << " bits");
        const encoded result = encode(all_intra(type, precision), source);
        ASSERT_TRUE(result.ok()) << testing::PrintToString(result.printed.errors);
        judge(result.bytes,
              [&](const clip& pictures) { EXPECT_NEAR(mean_luma(pictures), source_mean, 0.05); });
    }
}

} // namespace
} // namespace zentra::test
