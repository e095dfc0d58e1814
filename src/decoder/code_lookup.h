// Tables that decode a variable-length code from a window of the next bits. They are generated from
// the code lists that the coder uses.
#pragma once

#include "decoder/bit_reader.h"
#include "mpeg/code_tables.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>

namespace zentra {

// Stores `entry` for every window of `width` bits that begins with `code`, as far as the table
// reaches.
template <typename Entry>
constexpr void enter_code(std::span<Entry> table, int width, vlc code, Entry entry) {
    if (code.length > width)
        return;
    const int free_bits = width - code.length;
    const size_t end = size_t{code.bits + 1} << free_bits;
    for (size_t window = code.bits << free_bits; window < end && window < table.size(); ++window)
        table[window] = entry;
}

// For codes of up to Width bits.
template <int Width>
class code_lookup {
public:
    constexpr code_lookup(code_list codes) {
        for (const auto& [code, value] : codes)
            enter_code<entry>(table_, Width, code,
                              {static_cast<int8_t>(value), static_cast<uint8_t>(code.length)});
    }

    // Consumes nothing of a bad code.
    std::optional<int> read(decoder_bit_reader& reader) const {
        const entry found = table_[bits_show(reader, Width)];
        if (found.length == 0)
            return std::nullopt;
        bits_skip(reader, found.length);
        return found.value;
    }

private:
    struct entry {
        int8_t value;
        uint8_t length;
    };

    std::array<entry, 1 << Width> table_{};
};

inline bool next_code_is(const decoder_bit_reader& reader, vlc code) {
    return bits_show(reader, code.length) == code.bits;
}

} // namespace zentra
