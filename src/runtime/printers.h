// The host's message printers. Only the host's thread and the encoding thread may call them.
#pragma once

#include "zentra_video.h"

namespace zentra {

inline void null_printf(const char*, ...) {}

// None is ever null. Arguments must match the format exactly: the host formats them.
struct printers {
    zentra_printf_fn err_printf = null_printf;
    zentra_printf_fn wrn_printf = null_printf;
    zentra_printf_fn inf_printf = null_printf;
    zentra_printf_fn prg_printf = null_printf;
};

} // namespace zentra
