// The half-sample primitives of prediction.
#include "kernels/lanes.h"
#include "motion/prediction.h"
#include "runtime/cpu.h"

#include <cstring>
#include <utility>

namespace zentra {
namespace {

using namespace sse2;

template <int Width, bool HalfX, bool HalfY, bool Average>
struct plain_primitive {
    static void run(const uint8_t* source, uint8_t* destination, int rows, ptrdiff_t source_pitch,
                    ptrdiff_t destination_pitch) {
        for (; rows > 0; --rows, source += source_pitch, destination += destination_pitch) {
            const uint8_t* below = HalfY ? source + source_pitch : source;
            for (int x = 0; x < Width; ++x) {
                const int value =
                    (source[x] + source[x + HalfX] + below[x] + below[x + HalfX] + 2) >> 2;
                destination[x] =
                    static_cast<uint8_t>(Average ? (destination[x] + value + 1) >> 1 : value);
            }
        }
    }
};

template <int Width, bool HalfX, bool HalfY, bool Average>
struct simd_primitive {
    ZENTRA_INLINE static u8_lanes load(const uint8_t* from) {
        return {Width == 16 ? load_16_bytes(from) : load_8_bytes(from)};
    }

    ZENTRA_INLINE static void store(uint8_t* to, u8_lanes row) { std::memcpy(to, &row, Width); }

    // A row interpolated across, and where that was rounded up.
    struct half_row {
        u8_lanes value, odd;
    };

    ZENTRA_INLINE static half_row across(const uint8_t* source) {
        const u8_lanes here = load(source), right = load(source + HalfX);
        return {HalfX ? average(here, right) : here, here ^ right};
    }

    // The average of two averages rounds up twice; the correction takes one of them back.
    ZENTRA_INLINE static u8_lanes down(half_row upper, half_row lower) {
        const u8_lanes excess =
            (upper.value ^ lower.value) & (upper.odd | lower.odd) & u8_lanes::all(1);
        return HalfX ? average(upper.value, lower.value) - excess
                     : average(upper.value, lower.value);
    }

    static void run(const uint8_t* source, uint8_t* destination, int rows, ptrdiff_t source_pitch,
                    ptrdiff_t destination_pitch) {
        half_row upper = across(source);
        for (int row = 0; row < rows; ++row) {
            const half_row lower = across(source + (row + HalfY) * source_pitch);
            const u8_lanes value = HalfY ? down(upper, lower) : lower.value;
            uint8_t* target = destination + row * destination_pitch;
            store(target, Average ? average(value, load(target)) : value);
            upper = lower;
        }
    }
};

template <template <int, bool, bool, bool> typename Primitive, int Width>
constexpr std::array<mc_primitive_fn, mc_primitive_count> primitives = [
]<int... Index>(std::integer_sequence<int, Index...>) {
    return std::array<mc_primitive_fn, mc_primitive_count>{
        Primitive<Width, (Index & mc_copy_x) != 0, (Index & mc_copy_y) != 0,
                  (Index & mc_avg) != 0>::run...};
}
(std::make_integer_sequence<int, mc_primitive_count>{});

} // namespace

void fill_mc_table_plain(mc_primitive_table& table) {
    table = {primitives<plain_primitive, 8>, primitives<plain_primitive, 16>};
}

void fill_mc_table_mmx(mc_primitive_table& table) {
    table = {primitives<simd_primitive, 8>, primitives<simd_primitive, 16>};
}

void mc_table_select(mc_primitive_table& table) {
    if (cpu_detect_features() & cpu_mmx)
        fill_mc_table_mmx(table);
    else
        fill_mc_table_plain(table);
}

} // namespace zentra
