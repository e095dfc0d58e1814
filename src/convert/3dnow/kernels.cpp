/*
 * Ends a kernel's use of the MMX registers, with `femms` where CPUID reports 3DNow! and as the MMX
 * policy does elsewhere.
 */
#include "convert/3dnow/kernels.h"

#include <cpuid.h>

namespace zentra::convert {

bool processor_has_3dnow() {
    constexpr unsigned extended_features = 0x80000001;
    constexpr unsigned has_3dnow = 1u << 31;
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    return __get_cpuid(extended_features, &eax, &ebx, &ecx, &edx) && (edx & has_3dnow);
}

void memory_3dnow::leave() {
    // CPUID is asked once, on the first call.
    static const bool has_femms = processor_has_3dnow();
    if (has_femms)
        asm volatile("femms" : : : "memory");
    else
        mmx_memory::leave();
}

} // namespace zentra::convert
