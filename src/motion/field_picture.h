// Decisions that the encoder has ready but does not use: the macroblock of a field picture, and
// dual prime in a frame picture. They keep no state.
#pragma once

#include "motion/mb_search.h"

#include <array>
#include <optional>

namespace zentra {

// How a field picture stands to the other field of its frame.
struct field_references {
    const uint8_t* current_recon = nullptr; // luma of the frame being coded
    bool uses_current_frame = false;        // a top field finds its bottom reference field there
    bool follows_i_field = false;           // which rules out dual prime and the uncoded vector
};

// Positions count half samples and half lines of a field.
struct field_picture_matches {
    field_match whole;
    std::array<field_match, 2> halves; // upper and lower 16 x 8
    point same_parity;                 // the base for dual prime
    int whole_sad, halves_sad, same_parity_sad;
};

// Stands where a search of a field picture belongs: every position is the macroblock's own, and no
// error is measured.
field_picture_matches me_field_picture_defaults(mb_position at);

// at.y counts the lines of the field.
void me_mb_field_picture(const motion_pass& pass, const field_references& references,
                         mb_position at, mb_record& mb);

struct dual_prime_match {
    point base; // a position in a field
    motion_vector dmvector;
    int sse = 0, sad = 0;
};

// Tries dual prime from the forward reference for a macroblock of a frame picture. Candidates 0 and
// 3 are the positions found in the fields of the same parity, 1 and 2 those found across. Empty
// when every trial would leave the picture.
std::optional<dual_prime_match> evaluate_dual_prime(const motion_pass& pass, mb_position at,
                                                    const std::array<point, 4>& candidates);

} // namespace zentra
