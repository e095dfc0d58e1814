// Bands are not equally long, so most threads finish a picture's slices early. They go on with the
// motion search of the picture that is expected next. If another one comes, the work is thrown
// away; the stream is the same either way. The encoding thread starts and takes these searches.
#pragma once

#include "motion/picture_search.h"
#include "runtime/memory.h"

#include <optional>

namespace zentra {

struct encoder_context;

struct search_ahead {
    // Twins of the stages' arrays, with which they change places. Empty with a single band.
    host_array<mb_record> mb_info;
    host_array<p_motion_entry> mb_p_info;
    uint8_t* prediction_buffer = nullptr; // in the stages' prediction_store

    picture_params picture;
    std::optional<picture_search> search;
};

[[nodiscard]] bool search_ahead_allocate(search_ahead& ahead, const allocator& heap,
                                         const picture_geometry& geometry);

// Just before the current picture's slices. Null if the next picture has not been put yet, or needs
// more than a search.
picture_search* start_search_ahead(encoder_context& encoder);

// Stands in for the current picture's motion estimation, if that is the one that was searched.
bool take_search_ahead(encoder_context& encoder);

} // namespace zentra
