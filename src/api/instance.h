// Creates and destroys instances, on the host's thread. The handle that a host holds is the address
// that its own allocator returned; the instance lies at the first aligned address from there.
#pragma once

#include "engine/encoder_context.h"
#include "zentra_video.h"

#include <new>

namespace zentra {

inline encoder_context& instance_of(zentra_video* handle) {
    return *std::launder(
        reinterpret_cast<encoder_context*>(align_up(handle, alignof(encoder_context))));
}

// An instance with the host's allocator and printers, or null.
encoder_context* create_instance(zentra_get_callback_fn get_callback);
void destroy_instance(encoder_context& encoder);

// Sets cpu_mask for a ZENTRA_CPU_* mode, and prints the mode and the features.
void choose_cpu_mode(encoder_context& encoder, int cpu_mode);

// The dbg_printf of a host that has none: prints through inf_printf if the profile key "Trace" is
// at least `level`.
void trace_printf(zentra_video* handle, int32_t level, const char* format, ...);

} // namespace zentra
