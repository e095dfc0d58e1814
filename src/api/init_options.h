// Reads the option word and the extra arguments of zentraVideoInit, on the host's thread.
#pragma once

#include "engine/lifecycle.h"

#include <cstdint>
#include <optional>

namespace zentra {

// Applies to the instance what concerns it directly, and returns the rest. Fails, with a message,
// if a stream is missing or lacks an operation that the library calls, or if the start picture's
// buffer level lies outside the buffer.
std::optional<start_request> apply_init_options(encoder_context& encoder, buffstream* stream,
                                                uint32_t options, const uintptr_t* extra_args);

} // namespace zentra
