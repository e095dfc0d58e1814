/*
 * Tests how the runtime learns about its surroundings: processor features and counts, profile
 * settings, a library next to the program's own module, and the timing printout. Scoped helpers
 * put a made-up machine or profile in place for the length of a block, so what is checked on the
 * real processor has to come before them. Feature masks are compared whole, which also catches a
 * bit set by mistake.
 */
#include "runtime/cpu.h"
#include "runtime/module.h"
#include "runtime/profile.h"
#include "runtime/threads.h"
#include "runtime/tsc.h"
#include "support/scoped_profile.h"

#include <gtest/gtest.h>

namespace zentra::test {
namespace {

TEST(cpu, features_by_name) {
    // Lower-case "auto" and empty text give -1, while "AUTO" counts as an unknown name and yields
    // the 7 that the other masks contain too. Feature names do ignore case, and they match whole:
    // "mmxext" does not set the 0x20 of "mmx".
    const std::pair<const char*, int32_t> cases[] = {
        {"", -1},
        {"auto", -1},
        {"AUTO", 7},
        {"sse", 0x607},
        {"MMX, cmov", 0x67},
        {"\t3dnow mmx\n", 0xA7},
        {"sse2,sse3,ht,tsc,3dnowext,mmxext,k6_mtrr,p6_mtrr,avx", 0xFB17}};
    for (const auto& [text, mask] : cases)
        EXPECT_EQ(cpu_features_from_text(text), mask) << text;
}

TEST(cpu, features_from_cpuid) {
    struct processor {
        cpuid_registers leaves[4]; // 0, 1, 0x80000000, 0x80000001
        int32_t mask;
    };
    constexpr cpuid_registers amd{1, 0x68747541, 0x444D4163, 0x69746E65}, other{1};
    // The first field of leaf 0 and of leaf 0x80000000 is the highest leaf present, so the
    // all-ones registers in the first two cases must be ignored where that limit is too low. The
    // third and fourth differ just in the vendor, which adds 0xB00.
    const processor cases[] = {{{{0}, {0, 0, ~0u, ~0u}, {}, {}}, 1},
                               {{other, {0, 0, ~0u, ~0u}, {2}, {0, 0, 0, ~0u}}, 0xF673},
                               {{other, {}, {0x80000001}, {0x588, 0, 0, ~0u}}, 0x87},
                               {{amd, {}, {0x80000001}, {0x588, 0, 0, ~0u}}, 0xB87},
                               {{amd, {0, 0, 0, 1 << 23}, {0x80000001}, {0x600}}, 0x27}};
    // Static, so that the lambda can use it without a capture.
    static processor current;
    for (const processor& each : cases) {
        current = each;
        // Maps the four leaves to indices 0 to 3: 0x80000001 >> 30 is 2, and its low bit makes it
        // 3.
        const auto cpuid = [](uint32_t leaf) { return current.leaves[leaf >> 30 | (leaf & 1)]; };
        EXPECT_EQ(cpu_features_from_cpuid(cpuid), each.mask);
    }
}

TEST(cpu, this_processor) {
    constexpr int32_t needed = cpu_mmx | cpu_sse2;
    EXPECT_EQ(cpu_detect_features() & needed, needed);
    EXPECT_EQ(cpu_has_avx2(), __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi2"));
    EXPECT_LE(cpu_count(cpus_available), cpu_count(cpus_active));
    EXPECT_LE(cpu_count(cpus_active), cpu_count(cpus_installed));

    // Replaces the real answers until the end of the test.
    const scoped_machine machine({.processors = 77, .avx2 = false});
    EXPECT_EQ(cpu_count(cpus_available), 77);
    EXPECT_FALSE(cpu_has_avx2());
}

TEST(profile, gives_numbers_and_texts) {
    const scoped_profile profile(
        {{"count", "-12 or so"}, {"Word", "many"}, {"Long", std::string(300, 'x')}});
    // Keys ignore case, and a number is read up to the first character that does not belong to it.
    // Text without a number gives 0, not the default, which is kept for missing keys.
    EXPECT_EQ(profile_int("Count", 5), -12);
    EXPECT_EQ(profile_int("Word", 5), 0);
    EXPECT_EQ(profile_int("Missing", 5), 5);
    EXPECT_STREQ(profile_string("Missing").data(), "");
    EXPECT_EQ(profile_string("Long").data(), std::string(255, 'x'));
}

TEST(profile, overrides_the_processor_features) {
    const scoped_profile profile({{"CPUFeatures", "sse"}});
    EXPECT_EQ(cpu_detect_features(), 0x607);
}

#ifndef _WIN32
TEST(profile, takes_the_first_value_in_its_own_section) {
    const scoped_profile profile(
        {{"A", "1\r\n;B=2\n[other]\nB=3\n [ korvane ] \n B = \"4\" \nB=5"}});
    EXPECT_STREQ(profile_string("A").data(), "1");
    EXPECT_STREQ(profile_string("B").data(), "4");
}

// The profile is read through a buffer of 4 KiB, whose tail a line longer than it wraps into.
TEST(profile, reads_past_lines_longer_than_its_buffer) {
    const std::string comment = ";" + std::string(9000, 'x');
    // C=3 sits at the end of a comment line, so finding it would mean that the rest of a long line
    // was taken for a new one.
    const scoped_profile profile({{"A", "1\n" + comment + "\nB=2\n" + comment + "C=3"}});
    EXPECT_STREQ(profile_string("B").data(), "2");
    EXPECT_STREQ(profile_string("C").data(), "");
}

// Narrows its own thread to the processor it is on, so it runs in a thread of its own and the
// test's thread keeps its mask. The remainder is taken before the shift and keeps it within 64
// bits.
void count_on_one_processor(int& count) {
    os_handle self;
    os_thread_self(self);
    os_thread_set_affinity(self, uintptr_t{1} << sched_getcpu() % 64);
    count = cpu_count(cpus_available);
}

TEST(cpu, availability_follows_the_affinity_mask) {
    int count = 0;
    // The count is read right after this, so the temporary thread must have finished by the end of
    // the statement.
    ASSERT_TRUE(thread().start<count_on_one_processor>(count));
    EXPECT_EQ(count, 1);
}
#endif

TEST(sibling_library, is_found_beside_our_own_module) {
    const sibling_library library("runtime_sibling.dll");
    const auto twice = library.entry<int(int)>("sibling_double");
    ASSERT_TRUE(twice);
    EXPECT_EQ(twice(21), 42);
    EXPECT_FALSE(library.entry<int()>("missing"));
    EXPECT_FALSE(sibling_library("missing.dll").entry<int(int)>("sibling_double"));

    module_path path{"bare"};
    // A name as long as the whole array leaves no place for the terminator.
    EXPECT_FALSE(replace_file_name(path, std::string(path.size(), 'n').c_str()));
    ASSERT_TRUE(replace_file_name(path, "other"));
    EXPECT_STREQ(path.data(), "other");
}

TEST(tsc, prints_the_sections_that_were_timed) {
    testing::internal::CaptureStdout();
    tsc_profile_start();
    for (int i = 0; i < 3; ++i) {
        tsc_section_begin();
        tsc_section_end();
    }
    tsc_profile_print();
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find("calls_counter   = 0x0000000000000003\n"), printed.npos) << printed;
}

} // namespace
} // namespace zentra::test
