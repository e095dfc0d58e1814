// A developer's stopwatch on the time-stamp counter: bracket the code in question with a section,
// and the end of the encode prints its share. The counters are process-wide, for one section at a
// time.
#pragma once

#include <cstdint>

namespace zentra {

inline uint64_t tsc_read() {
    return __builtin_ia32_rdtsc();
}

void tsc_section_begin();
void tsc_section_end();

// Marks the start of the encode.
void tsc_profile_start();
// Prints to the standard output, and only if a section was timed.
void tsc_profile_print();

} // namespace zentra
