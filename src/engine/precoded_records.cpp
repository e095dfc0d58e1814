/*
 * Turns the macroblocks that the decoder reports into a survey of the whole picture and, for frame
 * pictures, into records stored by address. decoder_mb_callback is the entry: run_decoder hands it
 * the recorder, and it calls take_note before it builds and clips the record. The survey runs on
 * over both fields of a pair, and plays_as_decoded reads it later to decide whether the bytes may
 * be kept.
 */
#include "engine/precoded_records.h"

#include <algorithm>
#include <numeric>
#include <span>

namespace zentra {
namespace {

// An intra block's energy leaves out its mean.
uint32_t energy_of(const decoder_context& decoder, const decoded_macroblock& mb, int index) {
    if (!(mb.coded_block_pattern & pattern_bit(index, decoder.geometry.block_count)))
        return 0;
    // A copy, because the DC is cleared for the energy while sample_sum still needs it.
    block coefficients = mb.blocks[index];
    if (mb.macroblock_type & mb_intra)
        coefficients[0] = 0;
    return decoder.kernels->block_energy(coefficients);
}

// The sum of the samples of two blocks, from their DC coefficients.
uint16_t sample_sum(const block& left, const block& right) {
    // An 8x8 block's DC is eight times its mean, here counted from intra_offset. DCs of 80 and 160
    // are means of 10 and 20: 240 * 8 = 64 * 10 + 64 * 20 = 1920.
    return static_cast<uint16_t>((left[0] + right[0]) * block_size +
                                 2 * block_values * intra_offset);
}

void measure_blocks(const decoder_context& decoder, const decoded_macroblock& mb,
                    mb_record& record) {
    std::array<uint32_t, luma_blocks> energies;
    for (int index = 0; index < luma_blocks; ++index)
        energies[index] = energy_of(decoder, mb, index);
    // Scaled to a whole macroblock: energies of 10, 20, 30 and 40 give 40 and 160, beside an
    // activity of 100.
    record.act_min = luma_blocks * std::ranges::min(energies);
    record.act_max = luma_blocks * std::ranges::max(energies);
    record.activity = record.cost = std::accumulate(energies.begin(), energies.end(), 0u);
    if (!decoder.mpeg2) {
        uint32_t total = record.cost;
        for (int index = luma_blocks; index < decoder.geometry.block_count; ++index)
            total += energy_of(decoder, mb, index);
        // Three quarters of the energy with chroma: 100 gives (50 + 100) >> 1 = 75. The cost stays
        // luma only.
        record.activity = ((total >> 1) + total) >> 1;
    }
    record.sum_top = sample_sum(mb.blocks[0], mb.blocks[1]);
    record.sum_bottom = sample_sum(mb.blocks[2], mb.blocks[3]);
}

mb_record record_of(const decoder_context& decoder, const decoded_macroblock& mb) {
    mb_record record{
        .flags = static_cast<uint8_t>(mb_decided | (mb.skipped ? mb_skipped : 0)),
        .mb_type = mb.macroblock_type,
        .motion_type = mb.motion_type,
        .dct_type = mb.dct_type,
        .quant = static_cast<int16_t>(decoder.mpeg2 ? mb.quantizer_scale : 2 * mb.quantizer_scale),
        .cbp = static_cast<uint16_t>(mb.coded_block_pattern),
        .mv = mb.mv,
        .field_select = mb.field_select,
        .dmvector = mb.dmvector};
    if (mb.skipped)
        record.mb_type &= ~mb_intra; // that is its predecessor's
    else if (mb.macroblock_type & (mb_intra | mb_directions))
        measure_blocks(decoder, mb, record);
    return record;
}

// A coefficient at a limit of its range, also an intra DC. Mismatch control may have moved the last
// coefficient of an MPEG-2 block one step back.
bool reaches_a_limit(const decoder_context& decoder, const decoded_macroblock& mb) {
    for (const block& values : std::span(mb.blocks, decoder.geometry.block_count))
        for (int index = 0; index < block_values; ++index) {
            const int margin = decoder.mpeg2 && index == block_values - 1;
            if (values[index] >= max_coefficient - margin ||
                values[index] <= min_coefficient + margin)
                return true;
        }
    return false;
}

void take_note(macroblock_survey& survey, const decoder_context& decoder,
               const decoded_macroblock& mb) {
    const picture_header& header = decoder.headers.picture;
    const bool intra = mb.macroblock_type & mb_intra;
    const bool in_p_picture = header.picture_coding_type == p_picture;
    const int before = decoder.headers.second_field ? decoder.geometry.mb_count / 2 : 0;
    // Macroblocks must come in address order, without gap or repeat. Addresses start again in the
    // second field: of 1620 macroblocks, its address 0 must find the count at 810. The count
    // stands first in the chain so that it advances whatever the other tests say. Outside P
    // pictures a skipped macroblock repeats its predecessor's prediction, and an intra one has
    // none.
    survey.regular &= before + mb.address == survey.count++ && mb.quantizer_scale != 0 &&
                      !(mb.skipped && intra && !in_p_picture);
    survey.uses_dual_prime |= mb.motion_type == motion_dual_prime;
    survey.saturates |= mb.blocks && reaches_a_limit(decoder, mb);

    // The second field of an I frame may be a P picture, which refers to the first.
    const bool from_first_field = decoder.headers.second_field && mb.motion_type == motion_field &&
                                  mb.field_select[0][forward] != header.parity();
    // In a P picture a macroblock that is not intra predicts forward even if its type has no
    // direction flag, so the flag is set without looking at the type.
    if (!in_p_picture)
        survey.directions |= mb.macroblock_type & mb_directions;
    else if (mb.skipped || !(intra || from_first_field))
        survey.directions |= mb_forward;
}

} // namespace

void decoder_mb_callback(void* recorder, const decoded_macroblock& mb) {
    auto& [decoder, picture, records, survey] = *static_cast<macroblock_recorder*>(recorder);
    take_note(survey, decoder, mb);
    if (!decoder.headers.picture.is_frame())
        return;
    mb_record& record = records[mb.address];
    record = record_of(decoder, mb);
    clip_motion_vectors(record, mb.at, decoder.geometry, picture);
    // If clipping changed anything, the record no longer describes what was decoded, and outside
    // pass-through the picture is coded again.
    survey.regular &= record.mv == mb.mv && record.motion_type == mb.motion_type;
}

} // namespace zentra
