#pragma once
// Small enumerations whose stored form is a raw value (a text or a signed 64-bit integer).
// Each type specialises RawEnum with its cases in declaration order; the helpers below give
// the one way to read and write the raw value, so an unknown raw value never becomes a case.
//
//   template <> struct RawEnum<Fruit> {
//       using Raw = std::string_view;
//       static constexpr std::array cases{std::pair{Fruit::apple, Raw("apple")}, ...};
//   };

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

namespace kv {

template <typename E>
struct RawEnum; // specialised per enumeration

template <typename E>
using RawOf = typename RawEnum<E>::Raw;

// Every case, in declaration order.
template <typename E>
constexpr auto allCases()
{
    constexpr auto& table = RawEnum<E>::cases;
    std::array<E, table.size()> result{};
    for (std::size_t i = 0; i < table.size(); ++i)
        result[i] = table[i].first;
    return result;
}

template <typename E>
constexpr RawOf<E> rawValue(E value)
{
    for (const auto& [c, raw] : RawEnum<E>::cases) {
        if (c == value)
            return raw;
    }
    return RawEnum<E>::cases[0].second; // unreachable for a declared case
}

// Exact match only: texts compare case-sensitively, numbers must be equal.
template <typename E>
constexpr std::optional<E> fromRawValue(RawOf<E> raw)
{
    for (const auto& [c, r] : RawEnum<E>::cases) {
        if (r == raw)
            return c;
    }
    return std::nullopt;
}

template <typename E>
constexpr std::size_t caseIndex(E value)
{
    for (std::size_t i = 0; i < RawEnum<E>::cases.size(); ++i) {
        if (RawEnum<E>::cases[i].first == value)
            return i;
    }
    return 0;
}

} // namespace kv
