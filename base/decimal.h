// Numbers written in decimal, read strictly: the whole text is the number, nothing around it, and a value
// outside the type's range is no number at all (never a cut or wrapped one).
#pragma once

#include "base/ascii.h"

#include <charconv>
#include <concepts>
#include <optional>
#include <string_view>
#include <system_error>
#include <type_traits>

namespace lumo {

namespace detail {

template <std::integral T> std::optional<T> WholeTextAsNumber(std::string_view text) {
    T value{};
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    if (error != std::errc() || stop != end)
        return std::nullopt;
    return value;
}

} // namespace detail

// ASCII digits only: no sign, no blank, no "+".
template <std::integral T> std::optional<T> ParseUnsignedDecimal(std::string_view text) {
    if (text.empty() || !IsAsciiDigit(text.front()))
        return std::nullopt;
    return detail::WholeTextAsNumber<T>(text);
}

// The same, with a leading "-" for a signed type.
template <std::integral T> std::optional<T> ParseDecimal(std::string_view text) {
    const std::string_view digits = std::is_signed_v<T> && text.starts_with('-') ? text.substr(1) : text;
    if (digits.empty() || !IsAsciiDigit(digits.front()))
        return std::nullopt;
    return detail::WholeTextAsNumber<T>(text);
}

} // namespace lumo
