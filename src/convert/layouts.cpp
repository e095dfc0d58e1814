/*
 * Picks the import routine by build and processor; layouts past uyvy_raw have no entry, and
 * luma_rows is 1 or 2.
 */
#include "convert/layouts.h"

#include "runtime/cpu.h"

namespace zentra::convert {

unpack_fn unpacker_for(packed_layout layout, int luma_rows) {
#ifdef __x86_64__
    const unpacker_table& unpackers = cpu_has_avx2() ? avx2::unpackers : sse2::unpackers;
#else
    const unpacker_table& unpackers = mmx::unpackers;
#endif
    return unpackers[layout][luma_rows - 1];
}

} // namespace zentra::convert
