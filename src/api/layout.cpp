// Holds the public records to their binary layout: hosts are built against it, not against us.
#include "zentra_video.h"

#include <cstddef>

namespace {

// Chooses between the offsets of the 32-bit and the 64-bit interface.
constexpr size_t by_word_size(size_t narrow, size_t wide) {
    // A 4-byte pointer selects the first value, any other size the second; a plain number below
    // holds for both.
    return sizeof(void*) == 4 ? narrow : wide;
}

// 877 is odd, and a struct's size is a multiple of its alignment, so this record must stay
// byte-aligned. Padding put in by a changed packing would stop the build here.
static_assert(sizeof(mpeg_v_settings) == 877);
static_assert(offsetof(mpeg_v_settings, frame_rate) == 56);
static_assert(offsetof(mpeg_v_settings, vbv_buffer_size) == 84);
static_assert(offsetof(mpeg_v_settings, motion_data) == 124);
static_assert(offsetof(mpeg_v_settings, video_format) == 392);
static_assert(offsetof(mpeg_v_settings, frame_pred_dct_tab) == 444);
static_assert(offsetof(mpeg_v_settings, reaction_parameter) == 524);
static_assert(offsetof(mpeg_v_settings, intra_matrix) == 556);
static_assert(offsetof(mpeg_v_settings, performance) == 812);
static_assert(offsetof(mpeg_v_settings, avg_bit_rate) == 821);
static_assert(offsetof(mpeg_v_settings, search_param) == 849);
static_assert(offsetof(mpeg_v_settings, horizontal_size) == 869);

static_assert(sizeof(sequence_header_info) == 24 && sizeof(picture_header_info) == 24);
static_assert(sizeof(picture_info) == 32 && offsetof(picture_info, decode_time_stamp) == 16);
static_assert(sizeof(gop_start_info) == 16 && sizeof(vbv_fullness_info) == 48);
static_assert(sizeof(picture_stats_info) == 104 && offsetof(picture_stats_info, psnr) == 40 &&
              offsetof(picture_stats_info, average_psnr) == 72);
static_assert(sizeof(vbrdata_record) == 48 && sizeof(frame_report) == 64);
static_assert(offsetof(vbv_level_record, level) == 8 && offsetof(vbv_target_record, count) == 8);

static_assert(sizeof(buffstream) == by_word_size(56, 112));
// The offset doubles with the word size because aux follows the space of five pointers: 5 * 4 = 20
// or 5 * 8 = 40.
static_assert(offsetof(buffstream, aux) == by_word_size(20, 40));
static_assert(offsetof(host_picture_buffer, plane) == 16);
// The wide offset is 12 bytes larger, which is what three pointers add when each grows from 4 to 8
// bytes.
static_assert(offsetof(host_picture_buffer, stride) == by_word_size(32, 44));
static_assert(offsetof(user_data_record, length) == by_word_size(8, 16));
// On the wide side length ends by 20 and data starts at 24, so the padding between them belongs to
// the layout.
static_assert(offsetof(user_data_record, data) == by_word_size(12, 24));
static_assert(offsetof(raw_picture_record, data) == 8);
static_assert(offsetof(raw_picture_record, host_word) == by_word_size(16, 20));
static_assert(offsetof(frame_callback_record, callback) == by_word_size(12, 16));
static_assert(offsetof(analysis_record, host_scene_flags) == by_word_size(16, 24));
static_assert(offsetof(analysis_record, forced_type) == by_word_size(32, 40));
// zentraVideoPutFrameV calls through this member, so a shifted offset would make it call whatever
// lies there in a host's record.
static_assert(offsetof(frame_info, release) == by_word_size(28, 32));
static_assert(offsetof(start_picture, width) == 32 && offsetof(start_picture, buffer) == 48);
static_assert(offsetof(start_picture, stride) == by_word_size(64, 68));

} // namespace
