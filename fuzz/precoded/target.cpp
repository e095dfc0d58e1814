// Puts damaged pre-coded pictures, among pictures made of pixels, through the public interface.
// Besides being safe, a stream that was not passed through must decode without an error into
// exactly what the encoder reconstructed, and no picture may go missing without a message. Our own
// decoder shares the encoder's view of what it keeps, so the replay of the corpus on Linux also has
// the two outside judges play the stream; fuzzing itself would spend most of its time starting
// them.
//
// An input is two bytes of stream_bits, and then for each put a byte of put_bits, the coded bytes
// and "PUT". A put without bytes is made of pixels.
#include "target.h"

#include "runtime/test_seams.h"
#include "support/own_decoder.h"
#include "support/small_stream.h"
#include "support/splice.h"

#ifdef ZENTRA_OUTSIDE_JUDGES
#include "support/judges.h"
#endif

namespace zentra::fuzz {
namespace {

using namespace test;

enum stream_bits : unsigned {
    mpeg1 = 0x1,
    chroma_422 = 0x2,
    progressive_sequence = 0x4,
    odd_size = 0x8, // 40 x 48 in place of 48 x 64
    pass_through = 0x10,
    low_rate = 0x20,
    plain_kernels = 0x40,
    two_bands = 0x80,
    intra_only = 0x100,
    no_b_pictures = 0x200,
    pulldown = 0x400,
    one_sequence_header = 0x800,
    pre_analysis = 0x1000,
    leading_b = 0x2000,
    two_passes = 0x4000,
    frame_prediction = 0x8000
};

enum put_bits : unsigned { always_decode = 0x1, closed_gop = 0x2, forced_i = 0x4 };

constexpr size_t max_puts = 16;
#ifdef ZENTRA_OUTSIDE_JUDGES
constexpr double same_but_for_idct = 50; // dB
#endif

mpeg_v_settings settings_for(unsigned bits) {
    const bool odd = bits & odd_size;
    mpeg_v_settings settings = preset(bits & mpeg1 ? ZENTRA_TYPE_MPEG1 : ZENTRA_TYPE_MPEG2, true,
                                      odd ? 40 : 48, odd ? 48 : 64);
    const double rate = bits & low_rate ? 192e3 : 1.5e6;
    settings = bits & two_passes ? at_variable_rate(settings, rate)
                                 : at_constant_rate(settings, rate, bits & low_rate ? 2 : 20);
    settings.write_sequence_header = !(bits & one_sequence_header);
    if (bits & intra_only)
        settings.i_frame_distance = 1;
    if (bits & (intra_only | no_b_pictures))
        settings.p_frame_distance = 1;
    settings.video_flags = (bits & pre_analysis ? ZENTRA_VIDEO_PRE_ANALYSIS : 0) |
                           (bits & leading_b ? ZENTRA_VIDEO_LEADING_B : 0);
    if (bits & mpeg1)
        return settings;

    if (bits & chroma_422) {
        settings.profile = ZENTRA_PROFILE_422;
        settings.chroma_format = 2;
    }
    if (bits & progressive_sequence)
        return progressive(settings);
    if (bits & pulldown) {
        settings.pulldown_flag = 2;
        settings.frame_rate_code = 1;
        settings.progressive_frame = 1;
    }
    if (bits & (pulldown | frame_prediction))
        for (int type = 0; type < 3; ++type)
            settings.frame_pred_dct_tab[type] = 1;
    return settings;
}

void check_stream(const encoded& result, size_t puts) {
    if (result.printed.errors.empty())
        require(result.reconstructions.size() == puts, "every picture is coded");
    if (result.reconstructions.empty())
        return;
    const own_decoding played = own_decode(result.bytes);
    require(played.damaged == 0, "the stream decodes without an error");
    require(played.pictures == result.reconstructions, "the stream does not drift");
#ifdef ZENTRA_OUTSIDE_JUDGES
    for (const auto judge : {ffmpeg_decode, mpeg2dec_decode}) {
        const decoded shown = judge(result.bytes);
        require(shown.ok(), "the stream plays elsewhere without an error");
        require(worst_psnr(shown.pictures, result.reconstructions) > same_but_for_idct,
                "the stream plays elsewhere as it was reconstructed");
    }
#endif
}

void run(choices input) {
    const unsigned bits = input.bytes(2);
    const mpeg_v_settings settings = settings_for(bits);
    require(zentraVideoChkSettings(nullptr, &settings, ZENTRA_CHECK_GENERIC_ONLY) == ZENTRA_OK,
            "the settings are valid");

    splice parts;
    std::vector<forced_type_entry> forced;
    const picture_format format = format_of(settings);
    while (!input.used_up() && parts.size() < max_puts) {
        const unsigned put = input.byte();
        const std::span<const uint8_t> coded = input.until("PUT");
        if (put & forced_i)
            forced.push_back({static_cast<uint32_t>(parts.size()), 0});
        parts.push_back({noise(format, 1, put)[0],
                         {coded.begin(), coded.end()},
                         (put & always_decode ? ZENTRA_RAW_DECODE : 0) |
                             (put & closed_gop ? ZENTRA_RAW_CLOSED_GOP : 0)});
    }
    forced.push_back({ZENTRA_FORCED_TYPES_END, 0});

    const scoped_machine machine({.processors = bits & two_bands ? 2 : 1});
    const encoded result =
        encode_splice(settings, parts,
                      {.cpu_mode = bits & plain_kernels ? ZENTRA_CPU_PLAIN : ZENTRA_CPU_DETECT,
                       .two_pass = (bits & two_passes) != 0,
                       .init_options = bits & pass_through ? ZENTRA_INIT_PASS_THROUGH : 0,
                       .init_arguments = {{ZENTRA_INIT_FORCED_TYPES, forced.data()}}});
    require(result.leaks == 0, "all memory is given back");
    require(result.status == ZENTRA_OK || !result.printed.errors.empty(), "a failure says why");
    if (!(bits & pass_through))
        check_stream(result, parts.size());
}

} // namespace
} // namespace zentra::fuzz

int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    zentra::fuzz::run(zentra::fuzz::choices({data, size}));
    return 0;
}
