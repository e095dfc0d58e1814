// Streams from hand-filled records, before the independent decoders.
#include "coding/rig.h"
#include "mpeg/code_tables.h"
#include "support/verdicts.h"

#include <atomic>
#include <set>

namespace zentra::test {
namespace {

// One set of stream options. The name becomes the suffix of the generated test's name, so it must
// be unique in forms and hold only letters, digits and underscores.
struct stream_form {
    const char* name;
    bool is_mpeg2;
    int chroma_format;
    bool field_pictures = false;
    bool intra_vlc_format = false, alternate_scan = false;
};

constexpr stream_form forms[] = {{"mpeg1", false, chroma_420},
                                 {"frames_420", true, chroma_420},
                                 {"frames_422_table_one", true, chroma_422, false, true},
                                 {"frames_444_alternate_scan", true, chroma_444, false, true, true},
                                 {"fields_420", true, chroma_420, true},
                                 {"fields_444", true, chroma_444, true}};

// A picture in coding order with its place in display order: the B picture, number 2, is coded
// after both of its references, 1 and 3.
struct planned_frame {
    int type, display_number;
};

// The first P picture follows its reference directly, and so may use dual prime.
constexpr planned_frame frames[] = {{i_picture, 0}, {p_picture, 1}, {p_picture, 3}, {b_picture, 2}};

class hand_made : public testing::TestWithParam<stream_form> {
protected:
    // Calls code(display number) for every picture, once it is planned.
    template <typename Code>
    void for_each_picture(coding_rig& rig, Code code) {
        rig.picture.intra_vlc_format = form.intra_vlc_format;
        rig.picture.alternate_scan = form.alternate_scan;
        // With field pictures, code runs twice for a frame, top field first, and gets the same
        // display number both times: eight calls instead of four.
        const std::vector<int> structures = form.field_pictures
                                                ? std::vector<int>{top_field, bottom_field}
                                                : std::vector<int>{frame_picture};
        for (const auto [type, display_number] : frames)
            for (const int structure : structures) {
                rig.plan(type, display_number, structure);
                code(display_number);
            }
    }

    const stream_form form = GetParam();
};

// Stands in for the quantiser, and deals out one run and level to each block of the pattern.
struct level_script {
    static constexpr int fine = 2;    // takes the escapes without saturating
    static constexpr int coarse = 32; // makes a level that is off by one plain to see

    // A copy of one picture's records, walked by next_macroblock. Nothing guards that index, so
    // the quantiser must be called once for each macroblock, one call at a time and in record
    // order.
    std::vector<mb_record> plan;
    size_t next_macroblock = 0;
    std::array<size_t, 2> pairs_dealt{}; // in non-intra and in intra blocks
    bool is_mpeg2 = false;
    std::mt19937 random;

    std::pair<int, int> next_pair(bool intra, int mquant) {
        if (mquant == fine) {
            constexpr int levels[] = {41, 127, 128, 129, 255, 1000};
            // Subtracting !is_mpeg2 shortens the list from six levels to five, so that 1000 is
            // left out for MPEG-1, whose escapes reach only 255.
            const int level = levels[random() % (std::size(levels) - !is_mpeg2)];
            return {random() % 63, random() % 2 ? level : -level};
        }
        // Two counts in a row share a table entry and differ in sign: 0 and 1 give entry 0 as
        // -level and level, 2 and 3 give entry 1. Intra and non-intra blocks count apart, so each
        // kind goes through the whole table.
        const size_t count = pairs_dealt[intra]++;
        const coefficient_entry& pair = coefficient_codes[count / 2 % std::size(coefficient_codes)];
        return {pair.run, count % 2 ? pair.level : -pair.level};
    }

    // Differences between these have every size.
    int next_dc(int precision) { return random() % 2 ? 0 : -(1 << random() % (8 + precision)); }

    uint64_t fill(block& levels, const quant_params& params, bool intra, int mquant) {
        const auto [run, level] = next_pair(intra, mquant);
        const bool has_lead = !intra && random() % 2; // so that the pair is not always the first
        // The run starts after slot 0 if that is taken by the DC level or the lead. A run of 5
        // lands on position 6 then, and on 5 otherwise.
        const int position = run + (intra || has_lead);
        // Must come before the pair is stored: a non-intra run of 0 without a lead puts its level
        // into slot 0 as well, over the zero written here.
        levels[0] = intra ? next_dc(params.intra_dc_precision) : has_lead;
        levels[(params.alternate_scan ? alternate_scan_order : zigzag_scan_order)[position]] =
            level;
        // The mask goes by scan position, not by index in the block. A lead with a run of 5 gives
        // 0x41; the DC level of an intra block gets no bit.
        return uint64_t{1} << position | has_lead;
    }
} script;

unsigned scripted_quantise(const quant_params& params, block* blocks, bool intra, int mquant,
                           level_masks& nonzero) {
    // The index advances for intra macroblocks too, though their pattern is not used, to stay in
    // step with the records.
    const unsigned pattern = script.plan[script.next_macroblock++].cbp;
    for (int index = 0; index < params.block_count; ++index) {
        blocks[index] = {};
        const bool coded = intra || (pattern & pattern_bit(index, params.block_count));
        nonzero[index] = coded ? script.fill(blocks[index], params, intra, mquant) : 0;
    }
    return intra ? 0 : pattern;
}

// The values for which codes were written.
struct codes_used {
    std::set<int> increments, patterns, motion_codes;
    per_picture_type<std::set<int>> types;

    void add(const coding_rig& rig) {
        const picture_geometry& geometry = rig.sequence.geometry;
        const mb_record* previous = nullptr;
        for (const mb_record& mb : rig.records) {
            if (mb.flags & mb_skipped)
                continue;
            types[rig.picture.type_index()].insert(mb.mb_type);
            // The shift keeps the first six bits of the pattern: nothing is dropped of the 6 in
            // 4:2:0, 2 of the 8 in 4:2:2 and 6 of the 12 in 4:4:4.
            if (mb.mb_type & mb_pattern)
                patterns.insert(mb.cbp >> (geometry.block_count - 6));
            // Skipped macroblocks never become previous, so the distance counts them: with 6 and 7
            // skipped between 5 and 8, it is 3.
            if (previous)
                increments.insert(&mb - previous);
            if (previous == &mb - 1 && (previous->mb_type & mb_intra) && (mb.mb_type & mb_forward))
                motion_codes.insert(mb.mv[0][forward].x); // f_code 1, from a predictor of 0
            previous = &mb;
        }
    }

    void expect_all(const stream_form& form) const {
        for (size_t type = 0; type < types.size(); ++type)
            EXPECT_EQ(types[type].size(), macroblock_type_codes[type].size());
        // The distances are positive and distinct, so more than max_address_increment of them
        // cannot all be that small, and at least one needed an escape.
        EXPECT_GT(increments.size(), size_t{max_address_increment});
        // In 4:2:0 an empty pattern is not coded, which leaves 63. In the larger formats the first
        // six bits may be zero while a later one is set.
        EXPECT_EQ(patterns.size(), form.chroma_format == chroma_420 ? 63u : 64u);
        EXPECT_EQ(motion_codes.size(), 32u);
        // The script deals each entry twice in turn, so passing twice the table's size means that
        // every entry went out with both signs.
        for (const size_t dealt : script.pairs_dealt)
            EXPECT_GT(dealt, 2 * std::size(coefficient_codes));
    }
};

TEST_P(hand_made, every_code_of_every_table_decodes_as_intended) {
    // Frames are 64 macroblocks wide and field pictures 48, which leaves room for long skips. The
    // 68 rows of the field format split into 34 for each field.
    const picture_format format{form.field_pictures ? 768 : 1024, form.field_pictures ? 1088 : 576,
                                form.chroma_format};
    sequence_params sequence = plain_sequence(format, form.is_mpeg2, form.field_pictures);
    sequence.matrices.load_intra_quantiser_matrix = true;
    sequence.matrices.intra_quantiser_matrix.fill(16);
    coding_rig rig(sequence);
    rig.kernels.quantise = scripted_quantise;
    rig.picture.intra_dc_precision = form.is_mpeg2 ? 3 : 0;
    // The script is shared by all forms. Resetting it also restarts the generator from its default
    // seed, so a form draws the same numbers whichever forms ran before.
    script = {};
    script.is_mpeg2 = form.is_mpeg2;

    // Its samples do not reach the stream as levels, since the scripted quantiser clears every
    // block before filling it.
    const picture unread(format);
    codes_used used;
    for_each_picture(rig, [&](int) {
        for (mb_record& mb : rig.records) {
            mb.flags = mb_decided;
            mb.quant = script.random() % 4 ? level_script::coarse : level_script::fine;
        }
        // Taken anew for each picture, once flags and quantisers are set and before coding,
        // because the quantiser looks up its patterns here.
        script.plan = rig.records;
        script.next_macroblock = 0;
        ASSERT_TRUE(rig.code(unread));
        used.add(rig);
    });

    used.expect_all(form);
    judge(rig.bytes(), [&](const clip& pictures) {
        EXPECT_LE(max_difference(pictures, rig.reconstructions), 3);
    });
}

TEST_P(hand_made, any_modes_give_back_the_source) {
    const picture_format format{160, 128, form.chroma_format};
    const clip source = interlaced_texture(format, std::size(frames));
    coding_rig rig(plain_sequence(format, form.is_mpeg2, form.field_pictures));
    rig.band_count = 3;
    // A failed ASSERT leaves only this lambda, so the remaining pictures are still planned and
    // coded.
    for_each_picture(rig, [&](int number) { ASSERT_TRUE(rig.code(source[number])); });

    // This ties the reconstruction to the source, and the next check ties the decoded stream to
    // the reconstruction. Either alone would miss half of the way.
    EXPECT_GT(worst_psnr(rig.reconstructions, source), 42);
    expect_decodes_as(rig.bytes(), rig.reconstructions);
}

INSTANTIATE_TEST_SUITE_P(streams, hand_made, testing::ValuesIn(forms),
                         [](const auto& each) { return each.param.name; });

std::atomic<int> first_codings_left;

// The real quantiser, except that a second coding finds no prediction error worth a level.
unsigned quantise_once(const quant_params& params, block* blocks, bool intra, int mquant,
                       level_masks& nonzero) {
    static const kernel_table real = make_kernel_table(kernel_set::plain, true);
    // The value before the decrement counts: with 160 macroblocks, calls 1 to 160 see 160 down to
    // 1 and pass unchanged, and call 161 sees 0 and is cleared. Intra blocks are quantised as
    // usual in both codings.
    if (first_codings_left-- <= 0 && !intra)
        std::fill_n(blocks, params.block_count, block{});
    return real.quantise(params, blocks, intra, mquant, nonzero);
}

// A macroblock that kept its pattern bit from the first coding could not be decoded.
TEST(recoding, a_part_coded_twice_still_decodes) {
    const picture_format format{320, 128};
    sequence_params sequence = plain_sequence(format);
    sequence.video_flags = ZENTRA_VIDEO_CONSTANT_SIZE;
    sequence.rate_control_mode = constant_rate;
    coding_rig rig(sequence);
    rig.band_count = 2;
    rig.kernels.quantise = quantise_once;
    // No picture fits into 0 bits, so each one is coded a second time.
    rig.rc.vbv.picture_size_limit = 0;
    rig.rc.picture.target_bits = 40'000;

    const clip source = moving_texture(format, std::size(frames));
    for (const auto [type, number] : frames) {
        rig.plan(type, number);
        // Set again for each picture, before coding starts. It falls below zero only if the
        // quantiser is called more often than there are macroblocks.
        first_codings_left = rig.sequence.geometry.mb_count;
        ASSERT_TRUE(rig.code(source[number]));
        EXPECT_LT(first_codings_left, 0); // coded again
    }
    expect_decodes_as(rig.bytes(), rig.reconstructions);
}

} // namespace
} // namespace zentra::test
