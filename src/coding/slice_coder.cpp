#include "coding/slice_coder.h"

#include "coding/block_coder.h"
#include "coding/mb_header.h"
#include "coding/slice_state.h"
#include "coding/transform.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <utility>

namespace zentra {
namespace {

constexpr int first_refreshing_level = 2; // of the motion search
constexpr int above_any_quantiser = 128;

constexpr uint32_t flat_miss_allowance = 128; // of a macroblock without any detail

// Whether the prediction misses the mean brightness or colour by more than the macroblock's own
// detail would cost: the search compares luma only, and so can take a patch of the wrong colour.
bool needs_intra_refresh(const mb_record& mb, const mb_blocks& error) {
    const auto dc = [&](int index) -> uint32_t { return std::abs(error[index][0]); };
    const uint32_t miss = std::max({dc(0) + dc(1) + dc(2) + dc(3), 8 * dc(4), 6 * dc(5)}) >> 3;
    return miss * miss > 5 * (mb.act_min + mb.activity) + flat_miss_allowance * flat_miss_allowance;
}

// The finest legal quantiser_scale that is not below `scale`, or else the coarsest.
int round_up_quantiser(int scale, bool q_scale_type) {
    constexpr int last_code = 31;
    int code = 1;
    while (code < last_code && quantiser_scale_of(code, q_scale_type) < scale)
        ++code;
    return quantiser_scale_of(code, q_scale_type);
}

quant_params quant_params_of(const picture_job& job) {
    return {&job.quant, job.sequence.geometry.block_count, job.picture.intra_dc_precision,
            job.picture.alternate_scan};
}

// Lives on its thread's stack for one coding of one part.
class range_coder {
public:
    range_coder(const picture_job& job, slice_context& slice)
        : job_(job), sequence_(job.sequence), picture_(job.picture), rc_(slice.rc),
          writer_(*slice.writer), rows_(slice.rows),
          slice_starts_(slice.writer == &slice.own_writer ? slice.slice_starts.get() : nullptr),
          slice_count_(slice.slice_count), locate_(job),
          coders_(install_block_coders(sequence_, picture_)), quant_(quant_params_of(job)),
          mb_width_(sequence_.geometry.mb_width), block_count_(sequence_.geometry.block_count),
          room_(max_macroblock_bytes(sequence_)), field_dct_(allows_field_dct(picture_)),
          refreshes_(sequence_.search_level() >= first_refreshing_level),
          row_start_q_(rc_.last_quantiser) {}

    // False when the writer has failed. A quantiser is a long chain of arithmetic that can only
    // start from the bits of the macroblock before, so the next transform is done while it is
    // awaited.
    bool code_row(int row) {
        mb_record* const records = job_.records + ptrdiff_t{row} * mb_width_;
        transform(records[0], 0, row);
        for (int column = 0; column < mb_width_; ++column) {
            if (bits_ensure(writer_, room_)) [[unlikely]]
                return false;
            choose_quantiser(records[column], column, row);
            if (column + 1 < mb_width_)
                transform(records[column + 1], column + 1, row);
            if (row + 1 < rows_.end_row)
                locate_.prefetch(column, row + 1, picture_.reconstruct);
            code_macroblock(records, column, row);
        }
        return true;
    }

private:
    bool opens_row_slice(int column, int row) const {
        return column == 0 && row_starts_slice(sequence_, row == rows_.first_row);
    }

    mb_layout layout_of(const mb_record& mb) const {
        return {block_count_, (field_dct_ & mb.dct_type) != 0};
    }

    mb_blocks& blocks_of(int column) { return blocks_[column & 1]; }

    void transform(mb_record& mb, int column, int row) {
        const mb_samples samples = locate_(column, row);
        mb_blocks& blocks = blocks_of(column);
        mb.mb_type &= mb_intra | mb_directions; // a part may be coded twice
        transform_macroblock(job_.kernels, samples, mb, layout_of(mb), blocks);
        const bool may_refresh = refreshes_ && !(mb.mb_type & mb_intra);
        if (may_refresh && needs_intra_refresh(mb, blocks)) [[unlikely]] {
            mb.mb_type = mb_intra;
            mb.mv = {};
            transform_macroblock(job_.kernels, samples, mb, layout_of(mb), blocks);
        }
    }

    void code_macroblock(mb_record* records, int column, int row) {
        mb_record& mb = records[column];
        mb_blocks& blocks = blocks_of(column);
        if (opens_row_slice(column, row) || sequence_.d10_intra_only) {
            note_slice_start();
            state_ = start_slice(writer_, sequence_, picture_, row, column, mb.quant);
            rc_.last_quantiser = mb.quant;
        }
        quantise(mb, blocks);
        if (!skip_macroblock(state_, picture_, records, column, mb_width_))
            put_macroblock(mb, blocks);
        if (picture_.reconstruct)
            reconstruct_macroblock(job_, locate_(column, row), mb, layout_of(mb), blocks.data());
    }

    // Its start code comes at the next byte boundary, and own_writer counts from the part's start.
    void note_slice_start() {
        if (slice_starts_)
            slice_starts_[slice_count_++] =
                static_cast<uint32_t>(round_up(writer_.bit_count, 8) / 8);
    }

    void choose_quantiser(mb_record& mb, int column, int row) {
        if (opens_row_slice(column, row))
            rc_.last_quantiser = row_start_q_; // for the hysteresis of rate control
        const int index = (row - rows_.first_row) * mb_width_ + column;
        int quantiser = rc_mb_quant(rc_, mb, index, writer_.bit_count);
        // A pre-coded picture has no detail left that a finer quantiser could keep.
        if ((mb.flags & mb_decided) && mb.quant > quantiser) [[unlikely]]
            quantiser = round_up_quantiser(mb.quant, picture_.q_scale_type);

        if (column == 0) {
            quantiser = soften_rise(q_ref_, quantiser);
            row_start_q_ = quantiser;
        } else if (column == mb_width_ - 1) {
            quantiser = soften_rise(rc_.last_quantiser, quantiser);
        }
        if (column == 1)
            q_ref_ = quantiser;
        mb.quant = static_cast<int16_t>(quantiser);
    }

    // At either end of a row the quantiser rises only half way above that of a neighbour.
    int soften_rise(int neighbour, int quantiser) const {
        if (neighbour >= quantiser)
            return quantiser;
        return snap_quantiser((neighbour + quantiser) / 2, picture_.q_scale_type);
    }

    // Only a macroblock with coded blocks can announce a new quantiser.
    void quantise(mb_record& mb, mb_blocks& blocks) {
        const bool intra = mb.mb_type & mb_intra;
        const unsigned pattern =
            job_.kernels.quantise(quant_, blocks.data(), intra, mb.quant, nonzero_);
        mb.cbp = static_cast<uint16_t>(intra ? full_pattern(block_count_) : pattern);
        const int quantiser = mb.cbp != 0 ? mb.quant : rc_.last_quantiser;
        mb.mb_type |= mb_pattern * (pattern != 0) | mb_quant * (quantiser != rc_.last_quantiser);
        rc_.last_quantiser = quantiser;
    }

    [[gnu::flatten, gnu::noinline]] void put_macroblock(const mb_record& mb,
                                                        const mb_blocks& levels) {
        fast_writer out(writer_);
        put_mb_header_mt(out, state_, picture_, mb, block_count_);
        rc_.mb_header_bits += out.bits_written();
        if (mb.mb_type & mb_intra)
            put_intra_blocks(out, levels);
        else
            put_non_intra_blocks(out, levels, mb.cbp);
    }

    void put_intra_blocks(fast_writer& out, const mb_blocks& levels) {
        for (int index = 0; index < block_count_; ++index) {
            const int plane = block_places[index].plane;
            const int dc = levels[index][0];
            const int difference = dc - std::exchange(state_.dc_predictor[plane], dc);
            put_intra_block(out, coders_, levels[index], nonzero_[index], difference, plane);
        }
    }

    void put_non_intra_blocks(fast_writer& out, const mb_blocks& levels, unsigned pattern) {
        while (pattern != 0) {
            const int index = block_count_ - std::bit_width(pattern);
            pattern ^= pattern_bit(index, block_count_);
            put_non_intra_block(out, coders_, levels[index], nonzero_[index]);
        }
    }

    const picture_job& job_;
    const sequence_params& sequence_;
    const picture_params& picture_;
    rc_part& rc_;
    bit_writer& writer_;
    const row_range rows_;
    uint32_t* const slice_starts_; // null where the part goes straight into the output
    uint32_t& slice_count_;
    const mb_locator locate_;
    const block_coding_slots coders_;
    const quant_params quant_;
    const int mb_width_, block_count_;
    const uint32_t room_;
    const bool field_dct_, refreshes_;

    slice_state state_;
    int row_start_q_;                 // the quantiser at column 0 of the latest row
    int q_ref_ = above_any_quantiser; // and at its column 1
    level_masks nonzero_;
    std::array<mb_blocks, 2> blocks_; // of the even and of the odd columns
};

} // namespace

uint32_t max_macroblock_bytes(const sequence_params& sequence) {
    const picture_geometry& geometry = sequence.geometry;
    const int bits = max_slice_header_bits + max_mb_header_bits(geometry.mb_width) +
                     geometry.block_count * max_block_bits(sequence.is_mpeg2);
    return round_up(bits, 8) / 8;
}

void code_slice_range(const picture_job& job, slice_context& slice) {
    slice.slice_count = 0;
    range_coder coder(job, slice);
    for (int row = slice.rows.first_row; row < slice.rows.end_row; ++row)
        if (!coder.code_row(row))
            return;
    bits_align(*slice.writer);
}

} // namespace zentra
