// The one place where the host's settings record becomes encoder state, and the way back. Runs on
// the host's thread.
#pragma once

#include "mpeg/sequence.h"
#include "zentra_video.h"

namespace zentra {

// The buffer that the stream declares, in vbv_unit: the settings' own, or for 0 one that follows
// from the stream type, the rate and the level. Safe on any values.
int vbv_buffer_size_of(const mpeg_v_settings& settings);

// Replaces all of `sequence`. The settings must have passed the generic rules.
void settings_to_context(const mpeg_v_settings& settings, sequence_params& sequence);

// Derived values come back as derived. What `sequence` does not hold is left as it is.
void context_to_settings(const sequence_params& sequence, mpeg_v_settings& settings);

} // namespace zentra
