// What the fuzz targets share: libFuzzer's entry, the choices that an input stands for, and the way
// to report a broken promise.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace zentra::fuzz {

inline void require(bool kept, const char* promise) {
    if (kept)
        return;
    std::fprintf(stderr, "broken promise: %s\n", promise);
    std::abort();
}

// Reads an input as a row of choices. Beyond its end every byte is 0, which always stands for the
// most ordinary choice. A copy makes the same choices again.
class choices {
public:
    explicit choices(std::span<const uint8_t> input) : rest_(input) {}

    uint8_t byte() { return rest_.empty() ? 0 : take(1).front(); }

    uint32_t bytes(int count) {
        uint32_t value = 0;
        for (int i = 0; i < count; ++i)
            value |= uint32_t{byte()} << 8 * i;
        return value;
    }

    // For a count of up to 65536.
    int below(int count) { return static_cast<int>(bytes(count > 256 ? 2 : 1) % count); }
    bool one_in(int count) { return below(count) == count - 1; }

    template <typename T, size_t Count>
    T among(const T (&values)[Count]) {
        return values[below(Count)];
    }

    // Any value, but mostly a small one or one at the edge of a range.
    int32_t number() {
        switch (below(4)) {
        case 0:
            return below(4);
        case 1:
            return below(128);
        case 2:
            return among({-1, -2, 100, 255, 256, 65535, 1 << 20, INT32_MAX, INT32_MIN});
        default:
            return static_cast<int32_t>(bytes(4));
        }
    }

    // The next bytes as they are, or as many as are left.
    std::span<const uint8_t> take(size_t count) {
        const auto taken = rest_.first(std::min(count, rest_.size()));
        rest_ = rest_.subspan(taken.size());
        return taken;
    }

    // The bytes up to the next `mark`, which is dropped, or all that are left.
    std::span<const uint8_t> until(std::string_view mark) {
        const auto found = std::search(rest_.begin(), rest_.end(), mark.begin(), mark.end());
        const auto taken = take(found - rest_.begin());
        take(mark.size());
        return taken;
    }

    bool used_up() const { return rest_.empty(); }

private:
    std::span<const uint8_t> rest_;
};

} // namespace zentra::fuzz
