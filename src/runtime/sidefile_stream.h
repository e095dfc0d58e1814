// A statistics stream on files, for two-pass coding when the host brings no stream of its own. It
// answers the ZENTRA_STATS_* commands; channel i of the base name B is the file "B.md<i>".
#pragma once

#include "runtime/buffstream.h"

namespace zentra {

// Null if the name is null, empty or longer than 2047 characters, or if memory is short. Unknown
// commands, close and destroy are passed on to `inner`, if there is one.
stream_ptr sidefile_stream_new(const char* base_name, buffstream* inner = nullptr);

} // namespace zentra
