/*
 * Finds, for one macroblock and one direction, a frame match and the better reference field for
 * each of its two fields. Three interchangeable strategies do this. Two of them chain the
 * searches, so that each result places the next and sets its range; field_search_v1 starts every
 * search at the macroblock's own position. Searches take whole samples and lines but return half
 * samples, hence the conversions between them. All three end in choose_fields.
 */
#include "motion/mb_search.h"

namespace zentra {
namespace {

// The results of the four field searches, named by the macroblock's field and then the reference's.
struct field_results {
    block_match top_top, top_bottom, bottom_bottom, bottom_top;
};

constexpr point in_field_lines(point in_frame) {
    return {in_frame.x, in_frame.y >> 1};
}

// From samples and frame lines to half samples and half field lines, and back.
constexpr point to_field_position(point in_frame) {
    return {2 * in_frame.x, in_frame.y};
}

constexpr point to_frame_samples(point field_position) {
    return {field_position.x >> 1, field_position.y};
}

// Ranges in field lines for a later search, whose centre is either well founded or not.
constexpr point narrow_range(point range) {
    // The range comes in frame lines: (16, 16) gives 8 samples and 4 field lines here, but 16 and
    // 8 in wide_range.
    return {(range.x + 1) >> 1, (range.y + 3) >> 2};
}

constexpr point wide_range(point range) {
    return {range.x, (range.y + 1) >> 1};
}

// Ties keep the field of the same parity.
reference_match choose_fields(block_match frame, const field_results& found) {
    const bool top_crosses = found.top_bottom.sad < found.top_top.sad;
    const bool bottom_crosses = found.bottom_top.sad < found.bottom_bottom.sad;
    const block_match& top = top_crosses ? found.top_bottom : found.top_top;
    const block_match& bottom = bottom_crosses ? found.bottom_top : found.bottom_bottom;
    // The two field errors together cover the same 256 samples as the frame match, so the sums can
    // be compared.
    return {frame,
            {{{top.at, top_crosses ? bottom_parity : top_parity},
              {bottom.at, bottom_crosses ? top_parity : bottom_parity}}},
            top.sad + bottom.sad};
}

// Looks for a frame match between the two same-parity results, unless they disagree in a macroblock
// that also looks interlaced.
block_match search_between_fields(const mb_search& search, direction_index direction,
                                  const field_results& found) {
    const point apart = magnitudes(found.top_top.at - found.bottom_bottom.at);
    // The further apart the two fields' results are, the wider the search. Results at (20, 12) and
    // (4, 4) are (16, 8) apart, which gives a range of (2, 2).
    const point range{(apart.x + 7) >> 3, (apart.y + 3) >> 2};
    // The dct_type must therefore be decided before this search. The result returned here has its
    // error at the limit, as nothing was measured.
    if ((range.x > 2 || range.y > 2) && search.mb.dct_type != 0)
        return {search.origin(), no_sad_limit};
    // The mean of the two, with x turned into whole samples; y in half field lines already counts
    // frame lines. For (20, 12) and (4, 4) the centre is (6, 8). A range of at least 1 keeps some
    // search even if both agree.
    const point sum = found.top_top.at + found.bottom_bottom.at;
    return search.search_frame(direction, {(sum.x + 3) >> 2, (sum.y + 1) >> 1},
                               greater(range, {1, 1}));
}

block_match search_top_in_bottom(const mb_search& search, direction_index direction, point centre,
                                 point range, point top_top) {
    // The first result is trusted if it lies near the macroblock's own position or, by a stricter
    // measure, near the centre. A range of (16, 16) allows distances below 16 and 8.
    const int reach = range.x + range.y;
    const bool trusted = city_distance(top_top, search.field_origin()) < reach >> 1 ||
                         city_distance(top_top, to_field_position(centre)) < reach >> 2;
    const point base = trusted ? top_top : to_field_position(centre);
    const point scaled =
        (base - search.field_origin()) * search.pass.directions[direction].scale.frame_to_top;
    // The scale has 8 fractional bits, and x loses one more bit to become whole samples.
    // Subtracting 128 rounds y to the nearest line and takes one off, as bottom lines lie one
    // frame line lower: at a scale of 256, a y of 6 becomes 5.
    const point expected = search.at + point{scaled.x >> 9, (scaled.y - 128) >> 8};
    return search.search_field(direction, top_parity, bottom_parity, in_field_lines(expected),
                               trusted ? narrow_range(range) : wide_range(range));
}

// The range is the one with which bottom_bottom was found.
block_match search_bottom_in_top(const mb_search& search, direction_index direction, point centre,
                                 point range, point bottom_bottom) {
    const point length = magnitudes(bottom_bottom - search.field_origin());
    const bool trusted = length.x + 2 * length.y < range.x + range.y;
    // Unlike in search_top_in_bottom, the base is in whole samples before it is scaled, so x is
    // shifted by 8 and not by 9.
    const point base = trusted ? to_frame_samples(bottom_bottom) : centre;
    const point scaled =
        (base - search.at) * search.pass.directions[direction].scale.frame_to_bottom;
    const point expected = search.at + point{scaled.x >> 8, (scaled.y + 128) >> 8};
    // This range already counts field lines, so it goes on unchanged when the result is not
    // trusted.
    return search.search_field(direction, bottom_parity, top_parity, in_field_lines(expected),
                               trusted ? narrow_range(range) : range);
}

// Takes each component from the first point where the condition holds for it.
constexpr point pick(bool first_x, bool first_y, point first, point second) {
    return {first_x ? first.x : second.x, first_y ? first.y : second.y};
}

} // namespace

reference_match frame_field_search(const mb_search& search, direction_index direction, point centre,
                                   point range) {
    field_results found;
    found.top_top = search.search_field(direction, top_parity, top_parity, in_field_lines(centre),
                                        in_field_lines(range));
    const point first = found.top_top.at;
    found.top_bottom = search_top_in_bottom(search, direction, centre, range, first);

    const bool trusted = city_distance(to_frame_samples(first), centre) <= (range.x + range.y) >> 1;
    // Midway between the first result and the centre, in samples and field lines. For (20, 12) and
    // a centre of (6, 8) it is (8, 5).
    const point halfway{(first.x + 2 * centre.x + 2) >> 2, (first.y + centre.y + 1) >> 2};
    const point bottom_range = trusted ? narrow_range(range) : wide_range(range);
    // A trusted result is halved from half samples to the whole ones that a search takes.
    found.bottom_bottom = search.search_field(direction, bottom_parity, bottom_parity,
                                              trusted ? first >> 1 : halfway, bottom_range);
    found.bottom_top =
        search_bottom_in_top(search, direction, centre, bottom_range, found.bottom_bottom.at);
    return choose_fields(search_between_fields(search, direction, found), found);
}

reference_match field_search_v1(const mb_search& search, direction_index direction, point,
                                point range) {
    // The centre is ignored, and no search depends on another's result.
    const auto field = [&](int parity, int reference_parity) {
        return search.search_field(direction, parity, reference_parity, in_field_lines(search.at),
                                   in_field_lines(range));
    };
    return choose_fields(search.search_frame(direction, search.at, range),
                         {field(top_parity, top_parity), field(top_parity, bottom_parity),
                          field(bottom_parity, bottom_parity), field(bottom_parity, top_parity)});
}

reference_match field_search_v2(const mb_search& search, direction_index direction, point centre,
                                point range) {
    // The field of the reference that is nearer in time is searched first and with the full range,
    // as its result places the searches that follow.
    const bool bottom_is_nearer = (direction == forward) == search.pass.sequence.top_field_first;
    const int nearer = bottom_is_nearer ? bottom_parity : top_parity;
    const point narrow = narrow_range(range);

    const block_match first = search.search_field(direction, top_parity, nearer,
                                                  in_field_lines(centre), in_field_lines(range));
    const point moved = magnitudes(first.at - to_field_position(centre));
    // An axis is close if the result moved by less than half the range searched. With (16, 16)
    // that is below 16 half samples and below 8 half lines. Each axis is judged alone, so one can
    // follow the result while the other returns to the centre with a wide range.
    const bool close_x = moved.x < range.x;
    const bool close_y = moved.y < (range.y >> 1);
    const block_match second =
        search.search_field(direction, top_parity, 1 - nearer,
                            pick(close_x, close_y, first.at >> 1, in_field_lines(centre)),
                            pick(close_x, close_y, narrow, wide_range(range)));

    field_results found;
    // The searches ran in order of time, but the results are filed by parity.
    found.top_top = bottom_is_nearer ? second : first;
    found.top_bottom = bottom_is_nearer ? first : second;
    found.bottom_bottom =
        search.search_field(direction, bottom_parity, bottom_parity, found.top_top.at >> 1, narrow);

    const point length = magnitudes(found.bottom_bottom.at - search.field_origin());
    // On an axis with a short vector the last search starts from bottom_bottom and narrows its
    // range a second time; otherwise it starts from top_top. A range of (16, 16) gives (8, 4),
    // then (4, 1), with limits of 8 and 2 for short.
    const bool short_x = length.x < narrow.x;
    const bool short_y = length.y < ((range.y + 3) >> 3);
    found.bottom_top =
        search.search_field(direction, bottom_parity, top_parity,
                            pick(short_x, short_y, found.bottom_bottom.at, found.top_top.at) >> 1,
                            pick(short_x, short_y, narrow_range(narrow), narrow));
    return choose_fields(search_between_fields(search, direction, found), found);
}

} // namespace zentra
