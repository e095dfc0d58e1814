// The exported functions that fill and check a settings record. None needs an instance.
#include "runtime/printers.h"
#include "settings/performance.h"
#include "settings/presets.h"
#include "settings/validator.h"
#include "zentra_video.h"

using namespace zentra;

namespace {

zentra_printf_fn error_printer(zentra_get_callback_fn get_callback) {
    const zentra_function answer = get_callback ? get_callback("err_printf") : nullptr;
    return answer ? reinterpret_cast<zentra_printf_fn>(answer) : null_printf;
}

} // namespace

const char* zentraVideoDefaults(mpeg_v_settings* settings, int32_t type, int32_t pal) {
    return fill_defaults(*settings, type, pal != 0);
}

void zentraVideoPerformance(mpeg_v_settings* settings, int32_t mode, int32_t level) {
    set_performance(*settings, mode, level);
}

int32_t zentraVideoChkSettings(zentra_get_callback_fn get_callback, const mpeg_v_settings* settings,
                               uint32_t options) {
    const zentra_printf_fn print = error_printer(get_callback);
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
