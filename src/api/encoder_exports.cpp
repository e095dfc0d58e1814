// The exports that create, feed, finish and free an instance. They run on the host's thread.
#include "api/init_options.h"
#include "api/instance.h"
#include "api/settings_dialog.h"
#include "engine/lifecycle.h"
#include "runtime/profile.h"
#include "settings/settings_copy.h"
#include "zentra_video.h"

using namespace zentra;

namespace {

bool can_be_coded(zentra_get_callback_fn get_callback, const mpeg_v_settings* settings) {
    return zentraVideoChkSettings(get_callback, settings, ZENTRA_CHECK_GENERIC_ONLY) == ZENTRA_OK;
}

} // namespace

zentra_video* zentraVideoNew(zentra_get_callback_fn get_callback, mpeg_v_settings* settings,
                             uint32_t, int32_t cpu_mode, int32_t time_code_offset,
                             uint32_t reserved_word) {
    // The host's settings are checked before the dialog can open, and again only if the dialog was
    // accepted, because it has then overwritten *settings. A declined dialog leaves them as they
    // were, so the first check still holds.
    if (!can_be_coded(get_callback, settings))
        return nullptr;
    if (profile_int("DisplaySettings") != 0 && run_settings_dialog(*settings) &&
        !can_be_coded(get_callback, settings))
        return nullptr;

    encoder_context* encoder = create_instance(get_callback);
    if (!encoder)
        return nullptr;
    // create_instance must come first: the mode banner goes out through the printers it has bound.
    choose_cpu_mode(*encoder, cpu_mode);
    encoder->time_code_offset = time_code_offset;
    encoder->reserved_word = reserved_word;
    // From here on the instance has its own sequence parameters, which zentraVideoInit adjusts
    // further.
    settings_to_context(*settings, encoder->sequence);
    return encoder->handle;
}

int32_t zentraVideoInit(zentra_video* instance, buffstream* stream, uint32_t options,
                        const uintptr_t* extra_args) {
    // Only the phase created gets through, and both outcomes below leave it, so a second call
    // fails even after a failed start.
    if (!instance || instance_of(instance).phase != encoder_phase::created)
        return ZENTRA_FAILED;
    encoder_context& encoder = instance_of(instance);
    const auto request = apply_init_options(encoder, stream, options, extra_args);
    const bool started = request && encoder_start(encoder, *request);
    encoder.phase = started ? encoder_phase::running : encoder_phase::failed_start;
    return started ? ZENTRA_OK : ZENTRA_FAILED;
}

int32_t zentraVideoPutFrame(zentra_video* instance, const uint8_t* buffer, int32_t stride,
                            int32_t width, int32_t height, uint32_t fourcc, uint32_t put_flags,
                            void* const* extra_list) {
    if (!instance)
        return ZENTRA_FAILED;
    return put_frame(instance_of(instance), {buffer, stride, width, height, fourcc}, put_flags,
                     extra_list);
}

int32_t zentraVideoPutFrameV(zentra_video* instance, frame_info* info, void* const* extra_list) {
    if (!info)
        return ZENTRA_FAILED;
    // The status is kept because release runs after the put, whatever its result, even for a null
    // instance. Release may dispose of info, so nothing reads info afterwards.
    const int32_t status =
        zentraVideoPutFrame(instance, info->buffer, info->stride, info->width, info->height,
                            info->fourcc, info->put_flags, extra_list);
    if (info->release)
        info->release(info);
    return status;
}

int32_t zentraVideoPut(zentra_video* instance, const uint8_t* buffer) {
    if (!instance)
        return ZENTRA_FAILED;
    const sequence_params& sequence = instance_of(instance).sequence;
    // Rows are spaced by the coded width, not the visible one, at four bytes a pixel: a coded
    // width of 720 gives a stride of 2880.
    return zentraVideoPutFrame(instance, buffer, 4 * sequence.geometry.coded_width,
                               sequence.horizontal_size, sequence.vertical_size, ZENTRA_FOURCC_BGR4,
                               0, nullptr);
}

int32_t zentraVideoDone(zentra_video* instance, int32_t abort) {
    // A null or already finished instance counts as success, so a repeated call does not run
    // encoder_finish twice.
    if (!instance || instance_of(instance).phase == encoder_phase::finished)
        return ZENTRA_OK;
    encoder_context& encoder = instance_of(instance);
    // Zero does not clear an abort value that is already set.
    if (abort != 0)
        encoder.abort = abort;
    encoder_finish(encoder);
    encoder.phase = encoder_phase::finished;
    return ZENTRA_OK;
}

uint32_t zentraVideoGetMaxBitrate(zentra_video* instance) {
    return instance ? instance_of(instance).rc.stats.max_window_rate.load() : 0;
}

void zentraVideoFree(zentra_video* instance) {
    if (instance)
        destroy_instance(instance_of(instance));
}
