/*
 * Builds the samples of one macroblock in a contiguous buffer and then delivers them.
 * decoder_form_predictions fills the buffer from the reference pictures; decoder_reconstruct then
 * adds the coded blocks to it and passes the result on. The buffer is the only link between the
 * two, so for a predicted macroblock they must run in that order on the same buffer. The 8x8
 * functions and decoder_gather_macroblock reuse the same row copies.
 */
#include "decoder/reconstruction.h"

#include <cstring>

namespace zentra {
namespace {

// ISO/IEC 13818-2, 7.6.2 to 7.6.4, with vectors that may point anywhere.
class prediction_former {
public:
    prediction_former(const decoder_context& context, const decoded_macroblock& mb,
                      macroblock_buffer& buffer)
        : context_(context), picture_(context.headers.picture), mb_(mb), buffer_(buffer) {}

    // The first direction overwrites the buffer, and average_ then makes a backward prediction
    // blend with it. With backward alone average_ is still false, so its samples are stored as
    // they come. A P picture predicts forward even if mb_forward is clear.
    bool form() {
        if ((mb_.macroblock_type & mb_forward) || picture_.picture_coding_type == p_picture) {
            form_direction(forward);
            average_ = true;
        }
        if (mb_.macroblock_type & mb_backward)
            form_direction(backward);
        return fault_;
    }

private:
    void form_direction(direction_index direction) {
        if (mb_.motion_type == motion_dual_prime)
            by_dual_prime();
        else if (picture_.is_frame())
            in_frame_picture(direction);
        else
            in_field_picture(direction);
    }

    void in_frame_picture(direction_index direction) {
        if (mb_.motion_type == motion_frame)
            return predict(all_lines, frame_of(anchor(direction)), mb_.at.y, mb_.mv[0][direction]);
        for (const int parity : {top_parity, bottom_parity})
            predict(field_lines(parity), selected_field(parity, direction), mb_.at.y / 2,
                    in_field_units(mb_.mv[parity][direction]));
    }

    void in_field_picture(direction_index direction) {
        // In a field picture mb_.at.y and the vectors count field lines already, so nothing is
        // halved. Adding lines.first starts the lower part at its own first line.
        const auto part = [&](int index, mb_lines lines) {
            predict(lines, selected_field(index, direction), mb_.at.y + lines.first,
                    mb_.mv[index][direction]);
        };
        if (mb_.motion_type == motion_field)
            return part(0, all_lines);
        // Two halves, one above the other, each with its own vector and field selection.
        part(0, upper_lines);
        part(1, lower_lines);
    }

    void by_dual_prime() {
        const bool in_frame = picture_.is_frame();
        const motion_vector coded = mb_.mv[0][forward];
        const motion_vector same = in_frame ? in_field_units(coded) : coded;
        // A field picture uses entry 0 of the derived vectors; a frame picture uses the entry of
        // the parity it is predicting.
        const auto opposite = dual_prime_vectors(same, mb_.dmvector, picture_.picture_structure,
                                                 picture_.top_field_first);
        // Stores the prediction from the same parity, then averages in the one from the opposite
        // parity. average_ has to be cleared each time, because a frame picture comes here twice
        // and its second field would otherwise blend with old samples.
        const auto both = [&](mb_lines lines, int parity, int y, motion_vector derived) {
            average_ = false;
            predict(lines, reference_field(parity, forward), y, same);
            average_ = true;
            predict(lines, reference_field(1 - parity, forward), y, derived);
        };
        if (!in_frame)
            return both(all_lines, picture_.parity(), mb_.at.y, opposite[0]);
        for (const int parity : {top_parity, bottom_parity})
            both(field_lines(parity), parity, mb_.at.y / 2, opposite[parity]);
    }

    const const_plane_set& anchor(direction_index direction) const {
        return (direction == forward ? context_.anchor_old : context_.anchor_new).planes;
    }

    // For the second field of a P picture, the latest field of the other parity is its own first.
    reference_lines reference_field(int parity, direction_index direction) const {
        const bool is_first_field = picture_.picture_coding_type == p_picture &&
                                    context_.headers.second_field && parity != picture_.parity();
        return field_of(is_first_field ? context_.anchor_new.planes : anchor(direction), parity);
    }

    reference_lines selected_field(int index, direction_index direction) const {
        return reference_field(mb_.field_select[index][direction], direction);
    }

    void predict(mb_lines to, reference_lines from, int y, motion_vector vector) {
        // The |= does not short-circuit, so prediction goes on after a fault, and one fault marks
        // the whole macroblock.
        fault_ |= context_.predictor(buffer_.data(), {to, from, {mb_.at.x, y}, vector, average_});
    }

    const decoder_context& context_;
    const picture_header& picture_;
    const decoded_macroblock& mb_;
    macroblock_buffer& buffer_;
    bool average_ = false, fault_ = false;
};

// The chroma samples of a macroblock.
struct chroma_shape {
    int width, height;

    // Gives 8 x 8 for 4:2:0, 8 x 16 for 4:2:2 and 16 x 16 for 4:4:4.
    explicit constexpr chroma_shape(int chroma_format)
        : width(chroma_format == chroma_444 ? mb_size : block_size),
          height(chroma_format == chroma_420 ? block_size : mb_size) {}
};

template <typename Sample>
mb_view<Sample> view_of_buffer(Sample* buffer, chroma_shape chroma) {
    // The planes follow each other without gaps. In 4:2:0 luma takes 256 samples, so Cb starts at
    // 256 and Cr at 256 + 64 = 320.
    Sample* cb = buffer + mb_size * mb_size;
    return {{buffer, cb, cb + chroma.width * chroma.height}, mb_size, chroma.width};
}

template <typename Sample>
mb_view<Sample> macroblock_at(mb_view<Sample> picture, mb_position at, chroma_shape chroma) {
    // `at` is in luma samples and must be a multiple of 16, since the divisions turn it into whole
    // macroblocks. In 4:2:0, x 32 and y 48 give chroma column 16 and row 24.
    const ptrdiff_t chroma_offset =
        at.y / mb_size * chroma.height * picture.chroma_stride + at.x / mb_size * chroma.width;
    picture.planes[plane_y] += at.y * picture.luma_stride + at.x;
    picture.planes[plane_cb] += chroma_offset;
    picture.planes[plane_cr] += chroma_offset;
    return picture;
}

// Width is a template argument so that each memcpy has a constant size. The two areas must not
// overlap.
template <int Width>
void copy_rows(const uint8_t* from, ptrdiff_t from_stride, uint8_t* to, ptrdiff_t to_stride,
               int rows) {
    for (int row = 0; row < rows; ++row)
        std::memcpy(to + row * to_stride, from + row * from_stride, Width);
}

void copy_macroblock(const mb_source& from, const mb_target& to, chroma_shape chroma) {
    copy_rows<mb_size>(from.planes[plane_y], from.luma_stride, to.planes[plane_y], to.luma_stride,
                       mb_size);
    const auto copy = chroma.width == mb_size ? copy_rows<mb_size> : copy_rows<block_size>;
    for (const plane_index plane : {plane_cb, plane_cr})
        copy(from.planes[plane], from.chroma_stride, to.planes[plane], to.chroma_stride,
             chroma.height);
}

void decoder_add_block(const kernel_table& kernels, block_view<uint8_t> to, bool intra,
                       block& coefficients) {
    // The transform overwrites the coefficients, so a block can go through here only once.
    kernels.idct(coefficients);
    if (intra)
        kernels.recon_put_block(to.samples, to.stride, coefficients);
    else
        kernels.recon_add_block(to.samples, to.stride, to.samples, to.stride, coefficients);
}

} // namespace

mb_target lines_of_picture(const mb_target& frame, const picture_header& picture) {
    if (picture.is_frame())
        return frame;
    // A field takes every second line: the strides double, and parity 1 starts one line down. With
    // a luma stride of 720, it starts at offset 720 and steps by 1440.
    mb_target field{frame.planes, 2 * frame.luma_stride, 2 * frame.chroma_stride};
    for (const plane_index plane : {plane_y, plane_cb, plane_cr})
        field.planes[plane] +=
            picture.parity() * (plane == plane_y ? frame.luma_stride : frame.chroma_stride);
    return field;
}

bool decoder_form_predictions(const decoder_context& context, const decoded_macroblock& mb,
                              macroblock_buffer& buffer) {
    return prediction_former(context, mb, buffer).form();
}

void decoder_reconstruct(const decoder_context& context, const decoded_macroblock& mb,
                         block* coefficient_blocks, macroblock_buffer& buffer) {
    const picture_header& picture = context.headers.picture;
    const chroma_shape chroma(context.geometry.chroma_format);
    const mb_layout layout{context.geometry.block_count, mb.dct_type};
    const mb_target samples = view_of_buffer(buffer.data(), chroma);
    // A block whose pattern bit is clear is passed over, and its samples stay as the buffer holds
    // them.
    for (int index = 0; index < layout.block_count; ++index)
        if (mb.coded_block_pattern & pattern_bit(index, layout.block_count))
            decoder_add_block(*context.kernels, locate_block(samples, layout, index),
                              mb.macroblock_type & mb_intra, coefficient_blocks[index]);

    // A B picture that is not stored reaches the sink only.
    if (context.store_b_pictures || picture.picture_coding_type != b_picture)
        copy_macroblock(view_of_buffer<const uint8_t>(buffer.data(), chroma),
                        macroblock_at(context.current.planes, mb.at, chroma), chroma);
    // mb.at counts lines of the picture, so the sink's frame planes are narrowed to the field's
    // lines here, while current.planes above is used as it is.
    context.mb_sink(lines_of_picture(context.sink_planes, picture), mb.at, buffer);
}

void decoder_put_block_8x8(const kernel_table& kernels, block_view<uint8_t> to,
                           block_view<uint8_t> second, const block& residual) {
    kernels.recon_put_block(second.samples, second.stride, residual);
    copy_rows<block_size>(second.samples, second.stride, to.samples, to.stride, block_size);
}

void decoder_add_block_8x8(const kernel_table& kernels, block_view<uint8_t> to,
                           block_view<uint8_t> prediction, const block& residual) {
    // The sum replaces the prediction first and is copied from there, so both places end up with
    // the same samples.
    const auto [samples, stride] = prediction;
    kernels.recon_add_block(samples, stride, samples, stride, residual);
    copy_rows<block_size>(samples, stride, to.samples, to.stride, block_size);
}

void decoder_gather_macroblock(const mb_target& sink_planes, mb_position at,
                               const mb_source& picture, mb_sink_fn sink) {
    constexpr chroma_shape chroma(chroma_420);
    macroblock_buffer buffer{};
    // The sink expects the buffer's packed layout, so the macroblock is copied out of the
    // picture's strides first.
    copy_macroblock(macroblock_at(picture, at, chroma), view_of_buffer(buffer.data(), chroma),
                    chroma);
    sink(sink_planes, at, buffer);
}

} // namespace zentra
