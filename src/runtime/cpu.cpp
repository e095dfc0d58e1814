/*
 * Builds a feature mask from a list of names or from CPUID, and counts processors.
 * cpu_detect_features tries the profile first and asks the processor only if that leaves the mask
 * unset. The AVX2 test is separate from the mask: it asks the processor directly and also checks
 * that the operating system preserves the wide registers. Values in test_seams can override the
 * AVX2 answer and the number of available processors.
 */
#include "runtime/cpu.h"

#include "runtime/os.h"
#include "runtime/profile.h"
#include "runtime/test_seams.h"
#include "runtime/text.h"

#include <algorithm>
#include <cpuid.h>
#include <cstring>

namespace zentra {
namespace {

struct feature_name {
    std::string_view token;
    int32_t mask;
};

constexpr feature_name feature_names[] = {{"tsc", cpu_tsc},
                                          {"mmx", cpu_mmx},
                                          {"cmov", cpu_cmov},
                                          {"3dnow", cpu_3dnow},
                                          {"3dnowext", cpu_3dnow_ext},
                                          {"mmxext", cpu_mmx_ext},
                                          {"sse", cpu_sse | cpu_mmx_ext},
                                          {"sse2", cpu_sse2},
                                          {"sse3", cpu_sse3},
                                          {"ht", cpu_ht},
                                          {"k6_mtrr", cpu_k6_mtrr},
                                          {"p6_mtrr", cpu_p6_mtrr}};

constexpr uint32_t extended_leaves = 0x80000000;

constexpr int32_t if_bit(uint32_t word, int bit, int32_t mask) {
    return word >> bit & 1 ? mask : 0;
}

constexpr bool has_all(uint32_t word, uint32_t bits) {
    return (word & bits) == bits;
}

bool is_amd(const cpuid_registers& leaf0) {
    // CPUID returns the vendor name in the order EBX, EDX, ECX: "Auth", "enti", "cAMD".
    const uint32_t vendor[] = {leaf0.ebx, leaf0.edx, leaf0.ecx};
    return std::memcmp(vendor, "AuthenticAMD", sizeof vendor) == 0;
}

int32_t standard_features(const cpuid_registers& leaf) {
    return if_bit(leaf.edx, 4, cpu_tsc) | if_bit(leaf.edx, 12, cpu_p6_mtrr) |
           if_bit(leaf.edx, 15, cpu_cmov) | if_bit(leaf.edx, 23, cpu_mmx) |
           if_bit(leaf.edx, 25, cpu_sse | cpu_mmx_ext) | if_bit(leaf.edx, 26, cpu_sse2) |
           if_bit(leaf.edx, 28, cpu_ht) | if_bit(leaf.ecx, 0, cpu_sse3);
}

int32_t amd_features(const cpuid_registers& leaf) {
    const uint32_t signature = leaf.eax & 0xFFF; // family, model and stepping
    // These bits are read for AMD processors only. A signature of 0x58C, family 5, model 8,
    // stepping 12, lies in the range below.
    return if_bit(leaf.edx, 30, cpu_3dnow_ext) | if_bit(leaf.edx, 22, cpu_mmx_ext) |
           (signature >= 0x588 && signature <= 0x5FF ? cpu_k6_mtrr : 0);
}

cpuid_registers ask_processor(uint32_t leaf) {
    cpuid_registers answer;
    // Subleaf 0 is given explicitly because the answer of some leaves, 7 among them, depends on
    // ECX.
    __cpuid_count(leaf, 0, answer.eax, answer.ebx, answer.ecx, answer.edx);
    return answer;
}

bool system_saves_ymm_registers() {
    constexpr uint32_t xmm_and_ymm_state = 0x6;
    uint32_t low, high;
    // Reads XCR0, whose bits 1 and 2 say that the system saves the XMM and YMM state. The
    // instruction faults unless OSXSAVE is set, so the caller checks that bit first.
    asm volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    return has_all(low, xmm_and_ymm_state);
}

bool detect_avx2() {
    // The order matters: leaf 7 means something only if leaf 0 reports it, and xgetbv may run only
    // after the OSXSAVE test.
    return ask_processor(0).eax >= 7 && has_all(ask_processor(1).ecx, bit_OSXSAVE | bit_AVX) &&
           system_saves_ymm_registers() &&
           has_all(ask_processor(7).ebx, bit_AVX2 | bit_BMI | bit_BMI2);
}

} // namespace

int32_t cpu_features_from_text(std::string_view text) {
    if (text.empty() || text == "auto")
        return cpu_features_unset;
    // Any list starts with these three bits, so even one without a known name gives a mask of 7
    // rather than the unset value, and the processor is not asked.
    int32_t mask = cpu_cpuid | cpu_standard_leaf | cpu_extended_leaf;
    while (!text.empty()) {
        const std::string_view token = text.substr(0, text.find_first_of(" ,\t\n"));
        for (const feature_name& name : feature_names)
            if (equal_ignoring_case(token, name.token))
                mask |= name.mask;
        // Skips the token and its separator; the minimum covers the last token, which has none.
        // "sse2, mmx" yields "sse2", an empty token that matches nothing, and "mmx": 0x7 | 0x2000
        // | 0x20 = 0x2027.
        text.remove_prefix(std::min(token.size() + 1, text.size()));
    }
    return mask;
}

int32_t cpu_features_from_profile() {
    return cpu_features_from_text(profile_string("CPUFeatures").data());
}

int32_t cpu_features_from_cpuid(cpuid_registers (*cpuid)(uint32_t leaf)) {
    const cpuid_registers leaf0 = cpuid(0);
    // Leaf 0 returns the highest standard leaf in EAX; at 0 there is no leaf 1 to ask.
    if (leaf0.eax == 0)
        return cpu_cpuid;
    const int32_t mask = cpu_cpuid | cpu_standard_leaf | standard_features(cpuid(1));
    // A processor without extended leaves answers with a value below this base.
    if (cpuid(extended_leaves).eax < extended_leaves)
        return mask;
    const cpuid_registers extended = cpuid(extended_leaves + 1);
    return mask | cpu_extended_leaf | if_bit(extended.edx, 31, cpu_3dnow) |
           (is_amd(leaf0) ? amd_features(extended) : 0);
}

int32_t cpu_detect_features() {
    const int32_t mask = cpu_features_from_profile();
    return mask != cpu_features_unset ? mask : cpu_features_from_cpuid(ask_processor);
}

bool cpu_has_avx2() {
    // Detection runs once, and the language makes that initialization thread-safe. The test switch
    // is read on each call, so it can change the answer later.
    static const bool present = detect_avx2();
    return present && !test_seams.hide_avx2.load(std::memory_order_relaxed);
}

int cpu_count(int mode) {
    const processor_counts counts = os_processor_counts();
    if (mode == cpus_installed)
        return std::max(counts.installed, 1);
    if (mode != cpus_active) {
        // A nonzero test value replaces the available count only. Without it, a system count of 0
        // or less falls through to the active count, and that in turn is raised to at least 1.
        if (const int pretended = test_seams.available_processors)
            return pretended;
        if (counts.available > 0)
            return counts.available;
    }
    return std::max(counts.active, 1);
}

} // namespace zentra
