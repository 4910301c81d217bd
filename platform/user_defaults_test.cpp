/*
 * Checks that values of different kinds never compare equal, that the loose readings give the
 * tabled results, and that observers are told of real changes only. The last test goes through
 * MemoryUserDefaults and reads the value back inside the callback, which fixes the order of
 * storing before notifying.
 */
#include "platform/user_defaults.h"

#include "platform/memory/memory_user_defaults.h"

#include <gtest/gtest.h>

#include <cmath>

namespace kv {
namespace {

using V = DefaultsValue;

TEST(DefaultsValue, KindsStayApart)
{
    EXPECT_FALSE(V::boolean(true) == V::integer(1));
    EXPECT_FALSE(V::integer(5) == V::real(5.0));
    EXPECT_FALSE(V::string("5") == V::integer(5));
    EXPECT_FALSE(V::real(std::nan("")) == V::real(std::nan("")));
    EXPECT_EQ(V::stringArray({"a", "b"}), V::array({V::string("a"), V::string("b")}));
    EXPECT_FALSE(V::boolean(true).asInteger().has_value());
    // A single integer among the texts is enough to make the whole list reading fail.
    EXPECT_FALSE(V::array({V::string("a"), V::integer(1)}).asStringArray().has_value());
    EXPECT_EQ(*V::integer(3).asNumber(), 3.0);
    EXPECT_FALSE(V::boolean(true).asNumber().has_value());
}

TEST(DefaultsValue, LooseReadings)
{
    // The array holding "true" and the data value are false because toBool looks into neither
    // kind.
    const std::vector<std::pair<V, bool>> bools{
        {V::boolean(true), true}, {V::integer(0), false}, {V::integer(2), true}, {V::real(0.5), true},
        {V::string("YES"), true}, {V::string("true"), true}, {V::string("1"), true}, {V::string("no"), false},
        {V::string("0"), false}, {V::stringArray({"true"}), false}, {V::data("x"), false},
    };
    for (const auto& [value, expected] : bools)
        EXPECT_EQ(value.toBool(), expected);
    // 1e300 doesn't fit 64 bits and gives 0, "4.5" loses its fraction, and a date gives 0 even
    // though it holds 1 second.
    const std::vector<std::pair<V, std::int64_t>> integers{
        {V::boolean(true), 1}, {V::integer(-7), -7}, {V::real(2.9), 2}, {V::real(1e300), 0},
        {V::string("42"), 42}, {V::string("4.5"), 4}, {V::string("x"), 0}, {V::date({1}), 0},
    };
    for (const auto& [value, expected] : integers)
        EXPECT_EQ(value.toInteger(), expected);
}

TEST(MemoryUserDefaults, ObserversHearRealChangesOnly)
{
    MemoryUserDefaults defaults;
    std::vector<QString> heard;
    std::vector<std::optional<V>> seen; // the change is already in place when observers run
    auto sub = defaults.observe([&](const QString& key) {
        heard.push_back(key);
        seen.push_back(defaults.value(key));
    });
    // Five calls, three notifications: the repeated integer 1 is equal and the missing key has
    // nothing to erase, but Boolean true replaces integer 1 because their kinds differ.
    defaults.setValue("a/b:c", V::integer(1));
    defaults.setValue("a/b:c", V::integer(1));
    defaults.setValue("a/b:c", V::boolean(true));
    defaults.removeValue("missing");
    defaults.removeValue("a/b:c");
    EXPECT_EQ(heard, (std::vector<QString>{"a/b:c", "a/b:c", "a/b:c"}));
    // The final empty entry comes from the removal, whose observer already finds the key gone.
    EXPECT_EQ(seen, (std::vector<std::optional<V>>{V::integer(1), V::boolean(true), std::nullopt}));
}

} // namespace
} // namespace kv
