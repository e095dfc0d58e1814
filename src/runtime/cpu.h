// What the processors can do and how many there are. Keeps no state; any thread may ask. Tests can
// change the answers through test_seams.h.
#pragma once

#include <cstdint>
#include <string_view>

namespace zentra {

// Bits of a feature mask. Only cpu_mmx changes what the library runs.
enum cpu_feature : int32_t {
    cpu_cpuid = 0x1,
    cpu_standard_leaf = 0x2,
    cpu_extended_leaf = 0x4,
    cpu_tsc = 0x10,
    cpu_mmx = 0x20,
    cpu_cmov = 0x40,
    cpu_3dnow = 0x80,
    cpu_3dnow_ext = 0x100,
    cpu_mmx_ext = 0x200,
    cpu_sse = 0x400,
    cpu_k6_mtrr = 0x800,
    cpu_p6_mtrr = 0x1000,
    cpu_sse2 = 0x2000,
    cpu_ht = 0x4000,
    cpu_sse3 = 0x8000
};

// In place of a mask: the processor is to be asked.
inline constexpr int32_t cpu_features_unset = -1;

// The mask that a list of feature names gives, or cpu_features_unset for "" and "auto".
int32_t cpu_features_from_text(std::string_view text);
// The same for the profile key "CPUFeatures".
int32_t cpu_features_from_profile();

struct cpuid_registers {
    uint32_t eax = 0, ebx = 0, ecx = 0, edx = 0;
};
int32_t cpu_features_from_cpuid(cpuid_registers (*cpuid)(uint32_t leaf));

// The profile's mask if it gives one, else the processor's.
int32_t cpu_detect_features();

// Whether AVX2, BMI1 and BMI2 can all be used, whatever the profile says. Cheap after the first
// call.
bool cpu_has_avx2();

enum cpu_count_mode : int {
    cpus_installed = 0,
    cpus_available = 1, // to this process; so is any mode not named here
    cpus_active = 2
};

// At least 1.
int cpu_count(int mode);

} // namespace zentra
