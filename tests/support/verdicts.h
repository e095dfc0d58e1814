// Puts a stream before both independent decoders.
#pragma once

#include "support/judges.h"
#include "support/stream_parser.h"

#include <gtest/gtest.h>

namespace zentra::test {

// On predicted pictures in 4:4:4, and on MPEG-1 above 2800 lines, it disagrees with ffmpeg.
inline bool suits_mpeg2dec(const parsed_sequence& sequence) {
    return sequence.format.chroma_format != 3 && (sequence.mpeg2 || sequence.format.height <= 2800);
}

// Calls check(pictures) with what each of them made of it.
template <typename Check>
void judge(const byte_string& stream, Check check) {
    std::vector judges = {ffmpeg_decode};
    if (suits_mpeg2dec(parse_stream(stream).sequence))
        judges.push_back(mpeg2dec_decode);
    for (const auto decode : judges) {
        SCOPED_TRACE(decode == ffmpeg_decode ? "ffmpeg" : "mpeg2dec");
        const decoded result = decode(stream);
        EXPECT_EQ(result.complaints, "");
        if (result.ok())
            check(result.pictures);
    }
}

// Only the rounding of the inverse DCT may differ.
inline void expect_decodes_as(const byte_string& stream, const clip& reconstructions) {
    judge(stream, [&](const clip& pictures) {
        ASSERT_EQ(pictures.size(), reconstructions.size());
        EXPECT_GT(worst_psnr(pictures, reconstructions), 50);
    });
}

} // namespace zentra::test
