/*
 * Sums the ticks between tsc_section_begin and tsc_section_end and sets them against those since
 * tsc_profile_start. All sections share one start value, so they must not nest or overlap. The
 * profile start has to come before the print, which measures the whole time from it.
 */
#include "runtime/tsc.h"

#include <algorithm>
#include <atomic>
#include <cstdio>

namespace zentra {
namespace {

std::atomic<uint64_t> encode_start, section_start, section_ticks, section_calls;

void print_counter(const char* format, uint64_t value) {
    std::printf(format, static_cast<unsigned>(value >> 32), static_cast<unsigned>(value));
}

} // namespace

void tsc_section_begin() {
    section_start = tsc_read();
}

void tsc_section_end() {
    section_ticks += tsc_read() - section_start;
    ++section_calls;
}

void tsc_profile_start() {
    encode_start = tsc_read();
}

void tsc_profile_print() {
    const uint64_t calls = section_calls, ticks = section_ticks;
    if (calls == 0)
        return;
    // At least 1, because the share below divides by it.
    const uint64_t all_ticks = std::max<uint64_t>(tsc_read() - encode_start, 1);
    print_counter("full_cpu_clocks = 0x%08X%08X\n", all_ticks);
    print_counter("cpu_counter     = 0x%08X%08X\n", ticks);
    print_counter("calls_counter   = 0x%08X%08X\n", calls);
    std::printf("Time usage = %i%%, ", static_cast<int>(ticks * 100 / all_ticks));
    std::printf("ticks per call = %i\n", static_cast<int>(ticks / calls));
}

} // namespace zentra
