/*
 * Builds pictures for the writer without any motion search: macroblock records are drawn at random
 * within the rules of the picture type, predicted from earlier reconstructions and handed to the
 * picture writer. Each picture takes two calls in order, plan() and then code(). plan() sets the
 * picture parameters, moves the anchors and fills the records, and code() predicts from those
 * records before it writes. Reconstructions are kept by display number and the anchors are indexes
 * into that list, so references have to be coded before the pictures that use them.
 */
#include "coding/rig.h"

#include "coding/slice_state.h"
#include "motion/estimator.h"
#include "mpeg/code_tables.h"

#include <cstdarg>
#include <cstdio>

namespace zentra::test {
namespace {

// A plain function has no log object at hand, which is why the lines are static. vsnprintf ends
// the text inside the buffer, so a message is cut after 199 characters.
void keep_error(const char* format, ...) {
    char line[200];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(line, sizeof line, format, arguments);
    va_end(arguments);
    error_log::lines.push_back(line);
}

picture_format coded_format(const picture_geometry& geometry) {
    return {geometry.coded_width, geometry.coded_height, geometry.chroma_format};
}

} // namespace

sequence_params plain_sequence(const picture_format& format, bool is_mpeg2, bool field_pictures) {
    sequence_params sequence;
    sequence.is_mpeg2 = is_mpeg2;
    sequence.profile = ZENTRA_PROFILE_HIGH;
    sequence.level = ZENTRA_LEVEL_HIGH;
    sequence.horizontal_size = format.width;
    sequence.vertical_size = format.height;
    sequence.aspect_ratio_information = 1;
    // MPEG-1 knows only progressive sequences. This has to be set before the geometry below, which
    // is derived from it.
    sequence.progressive_sequence = !is_mpeg2;
    sequence.fieldpic = field_pictures;
    sequence.geometry = derive_geometry(format.width, format.height, format.chroma_format,
                                        sequence.progressive_sequence, field_pictures);
    sequence.frame_rate_code = 3;
    sequence.frame_rate = 25;
    sequence.matrices = {false, false, default_intra_matrix, default_non_intra_matrix};
    sequence.rate_control_mode = constant_quantiser;
    sequence.const_quant_i = sequence.const_quant_p = sequence.const_quant_b = 1;
    sequence.bit_rate = sequence.max_bit_rate = 15'000'000;
    sequence.vbv_buffer_size = 112;
    sequence.fixed_vbv_delay = true;
    return sequence;
}

error_log::error_log() {
    err_printf = keep_error;
    lines.clear();
}

output_rig::output_rig(const output_options& options) : stream(options) {
    bits_attach_stream(writer, &stream);
}

// Changes the writer: the padding up to the byte boundary becomes part of the stream. A caller
// that wants the exact number of bits must read bit_count first.
const byte_string& output_rig::bytes() {
    bits_align(writer);
    writer.flush(writer);
    return stream.bytes;
}

// Members are initialised in the order of their declaration, so the kernels and the records can
// already read the sequence member.
coding_rig::coding_rig(const sequence_params& its_sequence, const output_options& options)
    : output_rig(options), sequence(its_sequence),
      kernels(make_kernel_table(select_kernel_set(true), sequence.is_mpeg2)),
      records(sequence.geometry.mb_count) {
    const picture_geometry& geometry = sequence.geometry;
    if (!prediction_buffer_.allocate({}, prediction_buffer_size(geometry)))
        throw std::bad_alloc();
    build_quant_tables(*quant_, sequence.matrices);
    install_pred_comp(predictor_, geometry);
    rc_init_seq(rc, sequence, errors);
    rc.picture.target_bits = 100'000;
    // MPEG-1 allows only frame prediction and frame DCT. plan() leaves these three fields alone,
    // so a test can set them once for all its pictures.
    picture.frame_pred_frame_dct = picture.progressive_frame = !sequence.is_mpeg2;
    picture.top_field_first = sequence.is_mpeg2;
}

void coding_rig::plan(int type, int display_number, int structure) {
    if (type != b_picture && structure != bottom_field)
        anchors_ = {anchors_[backward], display_number};
    picture.picture_coding_type = picture.prediction_mode = type;
    picture.display_number = picture.temporal_reference = display_number;
    picture.picture_structure = structure;
    picture.reconstruct = true;
    // f_code 1 covers vectors of -16 to 15 half samples and f_code 2 covers -32 to 31. The ranges
    // in choose_vectors() are the same and have to change along with these.
    picture.f_code[forward].fill(type == i_picture ? f_code_unused : 1);
    picture.f_code[backward].fill(type == b_picture ? 2 : f_code_unused);
    // Anchors are planned ahead of the B pictures shown before them, so the list may grow by
    // several frames at once. Growing can move the frames, hence plane pointers from planes_of()
    // must not be kept across this call.
    if (std::ssize(reconstructions) <= display_number)
        reconstructions.resize(display_number + 1, test::picture(coded_format(sequence.geometry)));

    const int columns = sequence.geometry.mb_width, rows = sequence.geometry.mb_height2;
    for (int index = 0; index < columns * rows; ++index) {
        const int column = index % columns, row = index / columns;
        const bool at_edge = column == 0 || column == columns - 1 || row == 0 || row == rows - 1;
        mb_record& mb = records[index] = {};
        mb.motion_type = implied_motion_type(picture);
        mb.field_select[0].fill(implied_field_select(picture));
        if (type == i_picture || column > row)
            choose_modes(mb, at_edge);
        else if (type == b_picture)
            mb.mb_type = mb_backward;

        // Now and then the same vectors as on the left, which may be by field.
        if (type == b_picture && !at_edge && column > row && random(0, 4) == 0) {
            // There is a left neighbour, since column > row means that column is at least 1.
            const mb_record& left = records[index - 1];
            mb.mb_type = left.mb_type;
            mb.motion_type = implied_motion_type(picture);
            mb.mv = left.mv;
            mb.cbp = 0;
        }
    }
}

// Draws from the code table of the picture type, so a type that this picture cannot code never
// comes up.
void coding_rig::choose_modes(mb_record& mb, bool at_edge) {
    const code_list types = macroblock_type_codes[picture.type_index()];
    const int type = types[random(0, types.size() - 1)].value;
    mb.mb_type = type & (mb_intra | mb_directions);
    mb.dct_type =
        picture.picture_structure == frame_picture && !picture.frame_pred_frame_dct && random(0, 1);
    // For the six blocks of 4:2:0 the low bits of 65, 130 and 195 give the patterns 1, 2 and 3.
    // After 64 steps the pattern 0 has its turn as well.
    if (type & mb_pattern) // an odd step visits them all
        mb.cbp = (next_pattern_ += 65) & full_pattern(sequence.geometry.block_count);
    // Macroblocks at the edge keep the zero vectors of the fresh record, because any other vector
    // might point outside the reference.
    if ((type & mb_directions) && !at_edge)
        choose_vectors(mb);
}

// No vector reaches further than the next macroblock.
void coding_rig::choose_vectors(mb_record& mb) {
    // Dual prime is allowed only when no B picture lies between a P picture and its reference. In
    // field pictures the middle one of the three codes means 16x8 instead of frame.
    const bool adjacent_anchors = anchors_[backward] == anchors_[forward] + 1;
    if (!picture.frame_pred_frame_dct)
        mb.motion_type = random(motion_field, adjacent_anchors ? motion_dual_prime : motion_frame);
    const bool frame_lines =
        picture.picture_structure == frame_picture && mb.motion_type != motion_frame;
    for (const int index : {0, 1})
        for (const int direction : {forward, backward}) {
            const int range = direction == forward ? 16 : 32;
            mb.mv[index][direction].x = random(-range, range - 1);
            // Field vectors of a frame picture are kept on the scale of frame lines, so y must be
            // even. Clearing the low bit stays in range: -15 becomes -16 and 15 becomes 14.
            mb.mv[index][direction].y = random(-range, range - 1) & (frame_lines ? ~1 : ~0);
            mb.field_select[index][direction] = random(0, 1);
        }
    mb.dmvector.x = random(-1, 1);
    mb.dmvector.y = random(-1, 1);
}

plane_set coding_rig::planes_of(int display_number) {
    test::picture& frame = reconstructions[display_number];
    return {frame.row(plane_y, 0), frame.row(plane_cb, 0), frame.row(plane_cr, 0)};
}

// ISO/IEC 13818-2, 7.6.2.1 and 7.6.3.6. The top field always comes first.
void coding_rig::predict_field(mb_position at, const mb_record& mb, uint8_t* area) {
    const int own_parity = implied_field_select(picture);
    const bool is_p = picture.picture_coding_type == p_picture;
    bool average = false;
    for (const int direction : {forward, backward}) {
        // A P macroblock without the forward flag is still predicted forward, with its zero
        // vector. In a B picture the flags alone decide.
        if (direction == forward ? !is_p && !(mb.mb_type & mb_forward)
                                 : !(mb.mb_type & mb_backward))
            continue;
        const auto fetch = [&](mb_lines lines, int parity, motion_vector vector) {
            // The bottom field of a P frame finds the top field in its own frame, which was coded
            // just before, and not in the anchor. With parity 0 for top and 1 for bottom, this
            // holds only when a bottom field refers to a top field.
            const bool from_own_frame = is_p && parity < own_parity;
            const const_plane_set planes =
                read_only(planes_of(from_own_frame ? picture.display_number : anchors_[direction]));
            predictor_(
                area,
                {lines, field_of(planes, parity), {at.x, at.y + lines.first}, vector, average});
        };
        const motion_vector first = mb.mv[0][direction];
        if (mb.motion_type == motion_dual_prime) {
            // The field of the same parity is stored first, then the opposite one is averaged onto
            // it with the derived vector.
            fetch(all_lines, own_parity, first);
            average = true;
            fetch(all_lines, !own_parity,
                  dual_prime_vectors(first, mb.dmvector, picture.picture_structure, true)[0]);
        } else if (mb.motion_type == motion_16x8) {
            fetch(upper_lines, mb.field_select[0][direction], first);
            fetch(lower_lines, mb.field_select[1][direction], mb.mv[1][direction]);
        } else {
            fetch(all_lines, mb.field_select[0][direction], first);
        }
        // Set only after a direction was really fetched, so backward prediction is averaged onto
        // forward prediction but stored plain when it stands alone.
        average = true;
    }
}

void coding_rig::predict() {
    const picture_geometry& geometry = sequence.geometry;
    for (int index = 0; index < geometry.mb_count; ++index) {
        // In a picture 5 macroblocks wide, index 7 is column 2 of row 1 and starts at sample (32,
        // 16).
        const mb_position at{index % geometry.mb_width * mb_size,
                             index / geometry.mb_width * mb_size};
        uint8_t* const area = &prediction_buffer_[index * geometry.block_count * block_values];
        if (picture.picture_structure == frame_picture)
            predict_macroblock(predictor_, picture, read_only(planes_of(anchors_[forward])),
                               read_only(planes_of(anchors_[backward])), at, records[index], area);
        else if (!(records[index].mb_type & mb_intra))
            predict_field(at, records[index], area);
    }
}

bool coding_rig::code(const test::picture& source) {
    if (writer.bit_count == 0) {
        sequence_user_data none;
        put_sequence_header(writer, unit, sequence, sequence.bit_rate, none);
        put_gop_header(writer, unit, sequence, 0, true);
    }
    // Must run after plan() and before the writer, which reads the prediction buffer. For a bottom
    // field the top field has to be reconstructed by now.
    predict();
    const me_pass_stats motion;
    const picture_job job{.sequence = sequence,
                          .picture = picture,
                          .kernels = kernels,
                          .quant = *quant_,
                          .motion = motion,
                          .records = records.data(),
                          .prediction_buffer = prediction_buffer_.data(),
                          .current_planes = {source.row(plane_y, 0), source.row(plane_cb, 0),
                                             source.row(plane_cr, 0)},
                          .recon_target_planes = planes_of(picture.display_number),
                          .band_count = band_count,
                          .time_code_number = picture.display_number,
                          .user_data = user_data};
    return threaded ? put_picture_threaded(state, job, output(), workers_)
                    : put_picture(state, job, output());
}

} // namespace zentra::test
