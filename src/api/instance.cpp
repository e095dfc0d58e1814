/*
 * Builds an encoder instance in memory from the host's allocator, binds the host's printers and
 * tears the instance down again. Creation has to precede the choice of processor mode, which
 * prints through those printers. Tracing ends in the same inf_printf, so a host without a debug
 * printer can still get trace text.
 */
#include "api/instance.h"

#include "api/host_callbacks.h"
#include "engine/lifecycle.h"
#include "runtime/cpu.h"
#include "runtime/profile.h"

#include <array>
#include <cstdarg>
#include <cstdio>

namespace zentra {
namespace {

struct cpu_mode_row {
    int32_t mask;
    int32_t telltale; // the feature by which detection recognises the mode
    const char* banner;
};

constexpr int32_t sse_mask = cpu_mmx | cpu_cmov | cpu_mmx_ext;

// By ZENTRA_CPU_* value. Detection takes the last mode whose telltale is present.
constexpr std::array<cpu_mode_row, 6> cpu_modes = {{
    {0, 0, " Plain C/C++ Unsupported\n"},
    {cpu_mmx, cpu_mmx, " Vanilla MMX\n"},
    {cpu_mmx | cpu_3dnow, cpu_3dnow, " 3DNOW\n"},
    {sse_mask, cpu_mmx_ext, " Intel SSE\n"},
    {cpu_mmx | cpu_cmov | cpu_3dnow | cpu_3dnow_ext, cpu_3dnow_ext, " AMD 3DNOWEXT\n"},
    {sse_mask | cpu_sse2, 0, " Unsupported MMX-Mode (%d)"},
}};

// Walks down from the last row, so the highest match wins; a telltale of 0 matches nothing. With
// cpu_mmx_ext and cpu_sse2 set but no 3DNow bits, rows 5 and 4 fail and the result is 3.
int mode_of(int32_t mask) {
    int mode = std::ssize(cpu_modes) - 1;
    while (mode > ZENTRA_CPU_PLAIN && !(mask & cpu_modes[mode].telltale))
        --mode;
    return mode;
}

} // namespace

encoder_context* create_instance(zentra_get_callback_fn get_callback) {
    allocator heap;
    take_callback(get_callback, "malloc", heap.malloc);
    take_callback(get_callback, "free", heap.free);
    host_ptr<encoder_context> encoder = make_host<encoder_context>(heap);
    if (!encoder)
        return nullptr;

    encoder->handle = static_cast<zentra_video*>(encoder.get_deleter().allocation);
    encoder->heap = heap;
    // Set before the lookup, which leaves the slot alone when the host offers no function.
    encoder->dbg_printf = trace_printf;
    take_callback(get_callback, "err_printf", encoder->print.err_printf);
    take_callback(get_callback, "wrn_printf", encoder->print.wrn_printf);
    take_callback(get_callback, "inf_printf", encoder->print.inf_printf);
    take_callback(get_callback, "prg_printf", encoder->print.prg_printf);
    take_callback(get_callback, "dbg_printf", encoder->dbg_printf);
    return encoder.release();
}

void destroy_instance(encoder_context& encoder) {
    encoder_abandon(encoder);
    // create_instance released the owning pointer, so a deleter is rebuilt from the stored handle
    // and free function.
    host_deleter{encoder.handle, encoder.heap.free}(&encoder);
}

void choose_cpu_mode(encoder_context& encoder, int cpu_mode) {
    int mode = cpu_mode >= 0 && cpu_mode < std::ssize(cpu_modes) ? cpu_mode : ZENTRA_CPU_PLAIN;
    encoder.cpu_mask = cpu_modes[mode].mask;
    if (cpu_mode == ZENTRA_CPU_DETECT) {
        // Detection keeps the whole feature mask, not the row's, so it can hold bits beyond the
        // mode printed.
        encoder.cpu_mask = cpu_detect_features();
        mode = mode_of(encoder.cpu_mask);
    }

    const auto has = [&](int32_t feature) { return (encoder.cpu_mask & feature) ? 'y' : 'n'; };
    encoder.print.inf_printf(cpu_modes[mode].banner, mode);
    encoder.print.inf_printf("MMX:%c SSE:%c SSE2:%c SSE3:%c HT:%c 3DNowExt:%c 3DNow:%c CMOV:%c",
                             has(cpu_mmx), has(cpu_mmx_ext), has(cpu_sse2), has(cpu_sse3),
                             (encoder.cpu_mask & cpu_ht) ? '1' : '0', has(cpu_3dnow_ext),
                             has(cpu_3dnow), has(cpu_cmov));
}

void trace_printf(zentra_video* handle, int32_t level, const char* format, ...) {
    // Compared as unsigned: a Trace of -1 becomes 4294967295 and lets every level through.
    if (static_cast<uint32_t>(profile_int("Trace")) < static_cast<uint32_t>(level))
        return;
    char text[260];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    // The text goes in as an argument so that a percent sign in it is not read as a format again.
    instance_of(handle).print.inf_printf("%s", text);
}

} // namespace zentra
