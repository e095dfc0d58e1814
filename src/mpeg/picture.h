// What holds for the picture being coded. The encoding thread writes it between the parallel
// phases; workers only read it.
#pragma once

#include <array>
#include <cstdint>

namespace zentra {

// picture_coding_type and picture_structure of ISO/IEC 13818-2.
enum picture_type_code : int { i_picture = 1, p_picture = 2, b_picture = 3 };
enum picture_structure_code : int { top_field = 1, bottom_field = 2, frame_picture = 3 };

constexpr bool is_anchor(int picture_type) {
    return picture_type == i_picture || picture_type == p_picture;
}

// The indices s and t of the standard's f_code[s][t] and vector[r][s][t].
enum direction_index : int { forward = 0, backward = 1 };
enum axis_index : int { horizontal = 0, vertical = 1 };

template <typename T>
using per_direction_and_axis = std::array<std::array<T, 2>, 2>;

inline constexpr int max_f_code = 9;
inline constexpr int max_mpeg1_f_code = 7;
inline constexpr int f_code_unused = 15;

// Which references motion estimation may use.
enum prediction_mode_code : int {
    predict_intra = 1,
    predict_forward = 2,
    predict_both = 3,
    predict_backward_only = 5 // a leading B picture of a closed GOP
};

// A skipped picture repeats a reference and carries no coefficients.
enum skip_mode_code : int { not_skipped = 0, repeat_forward = 1, repeat_backward = 2 };

struct picture_params {
    // The picture header and its coding extension
    int picture_coding_type = i_picture;
    int temporal_reference = 0;
    int vbv_delay = 0;
    per_direction_and_axis<int> f_code{};
    int intra_dc_precision = 0;
    int picture_structure = frame_picture;
    bool top_field_first = false;
    bool frame_pred_frame_dct = false;
    bool q_scale_type = false;
    bool intra_vlc_format = false;
    bool alternate_scan = false;
    bool repeat_first_field = false;
    bool progressive_frame = false;

    // Its place in the stream
    int display_number = 0;  // counts the pictures that were put
    int cadence_number = 0;  // the same in the output's numbering
    int pending_b_count = 0; // B pictures between the two references, or before this anchor
    int b_index = 0;         // a B picture's position among them

    // How it is coded
    int prediction_mode = predict_intra;
    int skip_mode = not_skipped;
    bool reconstruct = false;
    per_direction_and_axis<int> vector_limit{}; // pels
    per_direction_and_axis<int> search_range{}; // pels, at most the limits

    // Index into a per_picture_type table.
    constexpr int type_index() const { return picture_coding_type - i_picture; }
};

// One for each frame or field that the picture is shown as (ISO/IEC 13818-2, 6.3.12).
template <typename Picture>
constexpr int number_of_frame_centre_offsets(bool progressive_sequence, const Picture& picture) {
    if (progressive_sequence)
        return !picture.repeat_first_field ? 1 : picture.top_field_first ? 3 : 2;
    return picture.picture_structure != frame_picture ? 1 : picture.repeat_first_field ? 3 : 2;
}

} // namespace zentra
