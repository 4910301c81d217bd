/*
 * Checks the value type against JSON text parsed by Qt and against values built by hand: the
 * kinds, equality across different spellings, the round trip through Qt's types, and conversion
 * from variants.
 */
#include "core/json_value.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>
#include <limits>

namespace kv {
namespace {

// For "1" the text parsed is [1], and its first element is returned. A parse error leaves a null
// document, whose toArray() is empty, so at(0) throws after the failed expectation has been
// recorded.
JSONValue read(const char* text)
{
    QJsonParseError error;
    // Wrapped in an array so scalars read as documents too.
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray("[") + text + "]", &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << text;
    return JSONValue::fromQJsonDocument(document).toArray().at(0);
}

TEST(JSONValue, ReadsEachKindFromQtJson)
{
    EXPECT_EQ(read("true").kind(), JSONValue::Kind::boolean);
    EXPECT_EQ(read("1").kind(), JSONValue::Kind::number);
    EXPECT_EQ(read("\"x\"").kind(), JSONValue::Kind::string);
    EXPECT_EQ(read("[]").kind(), JSONValue::Kind::array);
    EXPECT_EQ(read("{}").kind(), JSONValue::Kind::object);
    EXPECT_EQ(read("null").kind(), JSONValue::Kind::null);
    // Undefined cannot be written as JSON text, so it is passed in directly.
    EXPECT_EQ(JSONValue::fromQJsonValue(QJsonValue(QJsonValue::Undefined)), JSONValue::null());
}

TEST(JSONValue, EqualityFollowsValuesNotSpelling)
{
    struct Case {
        JSONValue a, b;
        bool equal;
        const char* what;
    } cases[] = {
        {read("true"), read("1"), false, "true is not 1"},
        {read("false"), read("0"), false, "false is not 0"},
        {read("3"), read("3.0"), true, "3 and 3.0"},
        {read("0"), read("-0"), true, "0 and -0"},
        {read("{\"a\":1,\"b\":[true,null]}"), read("{\"b\":[true,null],\"a\":1}"), true, "key order"},
        {read("{\"a\":1}"), read("{\"a\":1,\"b\":2}"), false, "extra key"},
        {read("[1,2]"), read("[2,1]"), false, "array order"},
        {read("\"caf\\u00e9\""), read("\"cafe\\u0301\""), true, "canonical equivalence"},
        {read("{\"caf\\u00e9\":1}"), read("{\"cafe\\u0301\":1}"), true, "canonically equal keys"},
        {read("\"a\""), read("\"A\""), false, "case"},
        {read("null"), JSONValue(), true, "null"},
        {read("null"), read("\"\""), false, "null is not empty"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.a == c.b, c.equal) << c.what;
    // NaN has no JSON text either, so it is built by hand; it must differ even from itself, as a
    // plain double does.
    const JSONValue nan = JSONValue::number(std::numeric_limits<double>::quiet_NaN());
    EXPECT_FALSE(nan == nan);
}

TEST(JSONValue, RoundTripsThroughQtJson)
{
    // Covers all six kinds, with empty containers and a null nested inside others.
    const JSONValue nested = read("{\"tools\":[{\"name\":\"a\",\"on\":true,\"n\":2.5},{\"empty\":{},\"list\":[]}],\"x\":null}");
    const JSONValue back = JSONValue::fromQJsonValue(nested.toQJsonValue());
    EXPECT_EQ(back, nested);
    // Equality after a round trip would also hold if both directions shared a mistake, so this
    // looks at the Qt side itself: "on" must still be a Boolean there.
    EXPECT_EQ(nested.toQJsonValue().toObject().value(QStringLiteral("tools")).toArray().at(0).toObject().value(QStringLiteral("on")),
              QJsonValue(true));

    // Empty containers must keep their kind rather than turn into null.
    EXPECT_TRUE(JSONValue::array({}).toQJsonValue().isArray());
    EXPECT_TRUE(JSONValue::array({}).toQJsonValue().toArray().isEmpty());
    EXPECT_TRUE(JSONValue::object({}).toQJsonValue().isObject());
    EXPECT_TRUE(JSONValue::null().toQJsonValue().isNull());

    // Not-finite numbers have no JSON text; writing them must not fail.
    const QJsonArray odd {JSONValue::number(INFINITY).toQJsonValue(), JSONValue::number(NAN).toQJsonValue()};
    EXPECT_FALSE(QJsonDocument(odd).toJson().isEmpty());
}

TEST(JSONValue, ConvertsQtValuesAndDropsThoseWithoutJsonForm)
{
    EXPECT_EQ(JSONValue::fromVariant(QVariant(true)), JSONValue::boolean(true));
    // The variant holds an int, and its equality with number(7) shows that it was stored as a
    // double.
    EXPECT_EQ(JSONValue::fromVariant(QVariant(7)), JSONValue::number(7));
    EXPECT_EQ(JSONValue::fromVariant(QVariant(QStringLiteral("s"))), JSONValue::string(QStringLiteral("s")));
    EXPECT_EQ(JSONValue::fromVariant(QVariantList {1, QStringLiteral("a")}),
              JSONValue::array({JSONValue::number(1), JSONValue::string(QStringLiteral("a"))}));
    EXPECT_EQ(JSONValue::fromVariant(QVariantMap {{QStringLiteral("k"), false}}),
              JSONValue::object({{QStringLiteral("k"), JSONValue::boolean(false)}}));
    // A date, bytes and an invalid variant match no listed type in fromVariant and reach its
    // default branch.
    EXPECT_EQ(JSONValue::fromVariant(QDateTime::currentDateTimeUtc()), JSONValue::null());
    EXPECT_EQ(JSONValue::fromVariant(QByteArray("bytes")), JSONValue::null());
    EXPECT_EQ(JSONValue::fromVariant(QVariant()), JSONValue::null());
}

} // namespace
} // namespace kv
