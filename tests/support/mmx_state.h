// Tells whether MMX code has left the x87 registers occupied.
#pragma once

#include <cstdint>

namespace zentra {

// Reads the x87 tag word, because an emulated processor goes on computing with a full stack.
inline bool floating_point_works() {
    constexpr uint16_t all_registers_empty = 0xFFFF;
    uint16_t environment[14];
    asm volatile("fnstenv %0; fldenv %0" : "=m"(environment));
    return environment[4] == all_registers_empty;
}

} // namespace zentra
