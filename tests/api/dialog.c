/* Stands in for the settings dialog. reserved_841 tells it what to answer and reserved_853 which
 * frame_rate_code to set; it answers 99 to a call that is not as agreed. */
#include "zentra_video.h"

#include <string.h>

#ifdef _WIN32
__declspec(dllexport)
#endif
    int32_t zentraDialog(uint8_t* exchange, intptr_t first, intptr_t selector, intptr_t last) {
    mpeg_v_settings* settings = (mpeg_v_settings*)exchange;
    uint8_t tail[160] = {0};
    memset(tail + 148, 0xFF, 4);
    if (first != 0 || selector != 103 || last != 0 || memcmp(exchange + 877, tail, sizeof tail))
        return 99;
    settings->frame_rate_code = settings->reserved_853;
    return settings->reserved_841;
}
