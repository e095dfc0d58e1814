/*
 * Shows a stream to the library's decoder piece by piece and collects the cropped pictures in
 * display order. The first sequence header is read ahead of the loop, to set up the decoder and to
 * fix the format that all pictures are cropped to. In the loop, the flags of a call decide whether
 * take_picture stores a picture and counts it as damaged, and the status decides whether more data
 * is shown.
 */
#include "support/own_decoder.h"

#include "decoder/decoder.h"

#include <algorithm>
#include <stdexcept>

namespace zentra::test {
namespace {

picture cropped(const decoder_context& decoder, const picture_format& format) {
    picture result(format);
    for (int plane = 0; plane < 3; ++plane)
        for (int y = 0; y < format.plane_height(plane); ++y)
            std::copy_n(decoder.current.frame->planes[plane] +
                            y * decoder.geometry.plane_width(plane),
                        format.plane_width(plane), result.row(plane, y));
    return result;
}

void take_picture(own_decoding& result, const decoder_context& decoder, uint32_t result_flags,
                  const picture_format& format) {
    // A B picture is shown before the anchor decoded ahead of it, so it goes in front of the last
    // picture: I P and then B gives I B P.
    const bool leads_anchor = decoder.current.frame == &decoder.bframe && !result.pictures.empty();
    if (result_flags & frame_decoded) {
        result.pictures.insert(result.pictures.end() - leads_anchor, cropped(decoder, format));
        result.damaged += !(result_flags & frame_complete) || decoder.current.frame->errors != 0;
    }
}

} // namespace

own_decoding own_decode(std::span<const uint8_t> stream, const own_decoder_options& options) {
    const kernel_table kernels = make_kernel_table(select_kernel_set(options.simd), true);
    decoder_context decoder;
    decoder_state state;
    decoder_create(decoder, state, kernels);
    bits_init(decoder.bit_reader, stream);
    if (!decoder_get_header(decoder.bit_reader, decoder.headers, header_level::sequence) ||
        !decoder_setup_sequence(decoder, state))
        throw std::runtime_error("no sequence to decode");
    const sequence_header& sequence = decoder.headers.sequence;
    const picture_format format{sequence.horizontal_size, sequence.vertical_size,
                                sequence.chroma_format};

    std::vector<uint8_t> padded(stream.begin(), stream.end());
    padded.resize(stream.size() + decoder_padding);
    const uint8_t* const end = padded.data() + padded.size();
    // Nothing is shown at first. Only the end of the span is moved here, by options.piece at most,
    // which must not be 0 or the loop would never finish.
    std::span<const uint8_t> data(padded.data(), size_t{0});
    own_decoding result;
    decoder_reset(decoder, state);
    state.skip_level = options.skip_level;
    while (true) {
        // This counts the padding too, so at 0 a further request for data means the end.
        const size_t withheld = end - (data.data() + data.size());
        // Flags left from the call before would store the same picture twice.
        state.result_flags = 0;
        const int status = decoder_decode(decoder, state, data, withheld ? 0 : decoder_padding);
        if (state.result_flags & result_event)
            take_picture(result, decoder, state.result_flags, format);
        else if (status > decode_ok && withheld == 0)
            return result;
        else if (status > decode_ok)
            data = {data.data(), data.size() + std::min(withheld, options.piece)};
    }
}

} // namespace zentra::test
