// The code lists as a writer needs them: indexed by the value that a code stands for.
#pragma once

#include "mpeg/code_tables.h"
#include "runtime/bit_writer.h"

#include <array>
#include <cstddef>

namespace zentra {

// Entry i is the code of the value lowest + i, and empty if there is none.
template <size_t Count>
constexpr std::array<vlc, Count> codes_by_value(code_list codes, int lowest = 0) {
    std::array<vlc, Count> table{};
    for (const code_entry& entry : codes)
        table[entry.value - lowest] = entry.code;
    return table;
}

inline void put_code(fast_writer& out, vlc code) {
    out.put(code.bits, code.length);
}

} // namespace zentra
