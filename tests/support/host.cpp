/*
 * Serves the library's callbacks for memory and messages from a living host object. Each host
 * holds one of 16 seats, and get_callback hands out the lookup function compiled for that seat,
 * whose callbacks find the host again through `seats`. They end in allocate, release and keep,
 * which share one mutex, so calls may come from several threads. A host must outlive the last
 * callback made through its seat.
 */
#include "support/host.h"

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <utility>

namespace zentra::test {
namespace {

// A callback gets no context, so each living host takes a seat that has its own set of functions.
constexpr size_t seat_count = 16;
std::array<std::atomic<host*>, seat_count> seats;

size_t take_seat(host* guest) {
    for (size_t seat = 0; seat < seat_count; ++seat) {
        // Reset on each turn, because a failed exchange writes the seat's occupant into it.
        host* vacant = nullptr;
        if (seats[seat].compare_exchange_strong(vacant, guest))
            return seat;
    }
    throw std::length_error("too many hosts at once");
}

std::string formatted(const char* format, va_list arguments) {
    // Longer texts are cut to 1023 characters.
    char text[1024];
    std::vsnprintf(text, sizeof text, format, arguments);
    return text;
}

} // namespace

template <size_t Seat>
struct callbacks {
    static host& self() { return *seats[Seat]; }
    static void* allocate(size_t size) { return self().allocate(size); }
    static void release(void* memory) { self().release(memory); }

    // List picks the destination at compile time. Ignored takes the arguments before the format,
    // such as the debug function's instance and number, and drops them.
    template <message_list messages::*List, typename... Ignored>
    static void print(Ignored..., const char* format, ...) {
        va_list arguments;
        va_start(arguments, format);
        self().keep(List, formatted(format, arguments));
        va_end(arguments);
    }

    static zentra_function get(const char* name) {
        const auto erased = [](auto function) {
            return reinterpret_cast<zentra_function>(function);
        };
        // The typed conversion checks the signature before erased() hides it; a caller must cast
        // back to the true type.
        const zentra_debug_fn debug = print<&messages::debug, zentra_video*, int32_t>;
        const std::pair<std::string_view, zentra_function> offered[] = {
            {"malloc", erased(allocate)},
            {"free", erased(release)},
            {"err_printf", erased(zentra_printf_fn{print<&messages::errors>})},
            {"wrn_printf", erased(zentra_printf_fn{print<&messages::warnings>})},
            {"inf_printf", erased(zentra_printf_fn{print<&messages::infos>})},
            {"dbg_printf", self().options.offers_dbg_printf ? erased(debug) : nullptr}};
        for (const auto& [known, function] : offered)
            if (known == name)
                return function;
        return nullptr;
    }
};

int message_list::count(std::string_view text) const {
    return std::ranges::count_if(
        *this, [&](const std::string& message) { return message.find(text) != std::string::npos; });
}

host::host(const host_options& its_options)
    : options(its_options), output(options.output), seat_(take_seat(this)) {}

host::~host() {
    seats[seat_] = nullptr;
}

zentra_get_callback_fn host::get_callback() const {
    // Turns the run-time seat into a template argument: entry 3 is callbacks<3>::get.
    static constexpr auto by_seat = []<size_t... Seats>(std::index_sequence<Seats...>) {
        return std::array{&callbacks<Seats>::get...};
    }
    (std::make_index_sequence<seat_count>());
    return by_seat[seat_];
}

void* host::allocate(size_t size) {
    const std::lock_guard lock(mutex_);
    // The count before the increment numbers this request: with failed_allocation 2, the third
    // request gets null and the fourth is served again.
    void* memory = allocations++ == options.failed_allocation ? nullptr : std::malloc(size);
    if (memory)
        live_.insert(memory);
    return memory;
}

void host::release(void* memory) {
    const std::lock_guard lock(mutex_);
    // Null is let through, as free ignores it; a second release of the same block aborts, since
    // the first took it out of live_.
    if (memory && live_.erase(memory) == 0) {
        std::fprintf(stderr, "the library freed memory that its host did not give\n");
        std::abort();
    }
    std::free(memory);
}

void host::keep(message_list messages::*list, std::string text) {
    const std::lock_guard lock(mutex_);
    (printed.*list).push_back(std::move(text));
}

} // namespace zentra::test
