// Looks up the host's functions by name.
#pragma once

#include "zentra_video.h"

namespace zentra {

// Leaves the default in `slot` if the host has no such function, or no get_callback at all.
template <typename Function>
void take_callback(zentra_get_callback_fn get_callback, const char* name, Function& slot) {
    if (const zentra_function answer = get_callback ? get_callback(name) : nullptr)
        slot = reinterpret_cast<Function>(answer);
}

} // namespace zentra
