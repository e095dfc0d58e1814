// The exported functions that fill and check a settings record. None needs an instance.
#include "api/host_callbacks.h"
#include "runtime/printers.h"
#include "settings/performance.h"
#include "settings/presets.h"
#include "settings/validator.h"
#include "zentra_video.h"

using namespace zentra;

const char* zentraVideoDefaults(mpeg_v_settings* settings, int32_t type, int32_t pal) {
    return settings ? fill_defaults(*settings, type, pal != 0) : nullptr;
}

void zentraVideoPerformance(mpeg_v_settings* settings, int32_t mode, int32_t level) {
    if (settings)
        set_performance(*settings, mode, level);
}

int32_t zentraVideoChkSettings(zentra_get_callback_fn get_callback, const mpeg_v_settings* settings,
                               uint32_t options) {
    zentra_printf_fn print = null_printf;
    take_callback(get_callback, "err_printf", print);
    if (!settings) {
        print("V165:Invalid mpeg_v_settings parameter");
        return ZENTRA_FAILED;
    }
    return check_settings(print, *settings, options);
}

int32_t zentraVideoCheckSettings(const mpeg_v_settings* settings) {
    return zentraVideoChkSettings(nullptr, settings, 0);
}

int32_t zentraVideoCheckFirst(zentra_get_callback_fn get_callback,
                              const mpeg_v_settings* settings) {
    return zentraVideoChkSettings(get_callback, settings, 0);
}

int32_t zentraVideoCheckNext() {
    return ZENTRA_OK;
}

const char* zentraVideoGetLastErrString() {
    return "";
}
