// Elementary functions in plain double arithmetic, good to a few units in the last place. The C
// libraries of our platforms round these differently, and one bit can change a quantiser and with
// it the rest of a stream. std::sqrt, floor, frexp and ldexp are exact everywhere.
#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <limits>
#include <numbers>

namespace zentra::portable {

namespace detail {

// ln 2 in two pieces. The first is short enough for its product with any exponent to be exact.
inline constexpr double ln2_high = 0x1.62e42feep-1;
inline constexpr double ln2_low = 0x1.a39ef35793c76p-33;

// 1/0!, 1/1!, 1/2!, ...
inline constexpr auto inverse_factorials = [] {
    std::array<double, 14> terms{1.0};
    double factorial = 1;
    for (size_t n = 1; n < terms.size(); ++n)
        terms[n] = 1 / (factorial *= static_cast<double>(n));
    return terms;
}();

// 1/3, 1/5, 1/7, ...
inline constexpr auto inverse_odds = [] {
    std::array<double, 11> terms{};
    for (size_t n = 0; n < terms.size(); ++n)
        terms[n] = 1 / static_cast<double>(2 * n + 3);
    return terms;
}();

template <size_t Count>
constexpr double polynomial(const std::array<double, Count>& coefficients, double x) {
    double sum = 0;
    for (size_t n = Count; n-- > 0;)
        sum = sum * x + coefficients[n];
    return sum;
}

// x + x w/3 + x w^2/5 + ...: atanh(x) for w = x^2 and atan(x) for w = -x^2, if |x| is below 0.18.
constexpr double odd_series(double x, double w) {
    return x + x * w * polynomial(inverse_odds, w);
}

// atan(x) for x from 0 to 1, as the angle of the nearest quarter plus a small one.
constexpr double atan_to_one(double x) {
    constexpr std::array<double, 5> atan_of_quarters = {
        0.0, 0.24497866312686414, 0.4636476090008061, 0.6435011087932844, std::numbers::pi / 4};
    const auto quarters = static_cast<size_t>(4 * x + 0.5);
    const double nearest = 0.25 * static_cast<double>(quarters);
    const double rest = (x - nearest) / (1 + x * nearest);
    return atan_of_quarters[quarters] + odd_series(rest, -rest * rest);
}

} // namespace detail

inline double exp(double x) {
    if (std::isnan(x))
        return x;
    if (std::abs(x) > 750)
        return x > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    const int exponent = static_cast<int>(x * std::numbers::log2e + (x < 0 ? -0.5 : 0.5));
    const double rest = x - exponent * detail::ln2_high - exponent * detail::ln2_low;
    return std::ldexp(detail::polynomial(detail::inverse_factorials, rest), exponent);
}

inline double log(double x) {
    using limits = std::numeric_limits<double>;
    if (!(x > 0))
        return x == 0 ? -limits::infinity() : limits::quiet_NaN();
    if (std::isinf(x))
        return x;
    int exponent = 0;
    double mantissa = std::frexp(x, &exponent);
    if (mantissa < std::numbers::sqrt2 / 2) {
        mantissa *= 2;
        --exponent;
    }
    const double ratio = (mantissa - 1) / (mantissa + 1);
    const double log_mantissa = 2 * detail::odd_series(ratio, ratio * ratio);
    return exponent * detail::ln2_high + (log_mantissa + exponent * detail::ln2_low);
}

inline double log10(double x) {
    return log(x) * std::numbers::log10e;
}

inline double atan(double x) {
    if (std::isnan(x))
        return x;
    const double size = std::abs(x);
    const double angle = size <= 1 ? detail::atan_to_one(size)
                                   : std::numbers::pi / 2 - detail::atan_to_one(1 / size);
    return std::copysign(angle, x);
}

// The angle of the finite point (x, y); 0 at the origin.
inline double atan2(double y, double x) {
    if (x == 0)
        return y == 0 ? 0.0 : std::copysign(std::numbers::pi / 2, y);
    const double angle = atan(y / x);
    return x > 0 ? angle : angle + std::copysign(std::numbers::pi, y);
}

} // namespace zentra::portable
