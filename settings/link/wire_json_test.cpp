/*
 * Checks the JSON writer and readers against literal texts, then the encoding of SharedChange
 * messages built on them. Reader tests parse a text with the json helper, pass the value to a
 * reader with an empty Path, and compare the result or the error's kind, path or description. The
 * last test also sends messages through encode, write, parse and decode and expects an equal value
 * back.
 */
#include "settings/link/property_list.h"
#include "settings/link/shared_change.h"
#include "settings/link/wire_json.h"

#include <QJsonDocument>
#include <gtest/gtest.h>

#include <cmath>

namespace kv::wire {
namespace {

// A parse failure is recorded but does not stop the test; the caller goes on with a null value, so
// later checks may fail as a consequence.
QJsonValue json(const char* text)
{
    auto v = parse(QByteArray(text));
    EXPECT_TRUE(v) << text;
    return v.value_or(QJsonValue());
}

// Shared by two tests, and has to match the text in readCase word for word.
const QString kInvalidKeys = QStringLiteral("Invalid number of keys found, expected one.");

TEST(WireJson, WriterIsCompactAndEscapesSlashes)
{
    const QJsonObject o{{QStringLiteral("url"), encodeURL(QUrl(QStringLiteral("file:///tmp/a b")))},
                        {QStringLiteral("ctl"), QStringLiteral("a\"\\\n\t\x01")},
                        {QStringLiteral("one"), 1.0},
                        {QStringLiteral("half"), 0.5},
                        {QStringLiteral("big"), qint64(9007199254740993)}};
    const QByteArray text = *write(o);
    // The expected texts are raw strings, so the backslashes in them are characters of the output:
    // "\/" is the escaped slash and %20 comes from encodeURL.
    EXPECT_TRUE(text.contains(R"("url":"file:\/\/\/tmp\/a%20b")")) << text.constData();
    EXPECT_TRUE(text.contains(R"("ctl":"a\"\\\n\t\u0001")")) << text.constData();
    EXPECT_TRUE(text.contains(R"("one":1)")) << text.constData();
    EXPECT_TRUE(text.contains(R"("half":0.5)")) << text.constData();
    EXPECT_TRUE(text.contains(R"("big":9007199254740993)")) << text.constData();
    // The one space in the input has become %20, so a space here could come just from the writer's
    // own layout.
    EXPECT_FALSE(text.contains(' '));
    // The NaN sits inside an object, so the failure has to travel up from the nested call.
    EXPECT_FALSE(write(QJsonObject{{QStringLiteral("x"), std::nan("")}}));
    // What we write reads back with the standard parser.
    EXPECT_EQ(json(text.constData()).toObject()[QStringLiteral("url")].toString(), QStringLiteral("file:///tmp/a%20b"));
}

TEST(WireJson, CaseObjectReading)
{
    const QString names[] = {QStringLiteral("closing"), QStringLiteral("show")};
    struct Row { const char* text; std::optional<QString> name; };
    const Row rows[] = {
        {R"({"closing":{}})", QStringLiteral("closing")},
        {R"({"closing":{"extra":1},"other":2})", QStringLiteral("closing")},
        {R"({})", std::nullopt},
        {R"({"other":{}})", std::nullopt},
        {R"({"closing":{},"show":{}})", std::nullopt},
        {R"({"Closing":{}})", std::nullopt},
    };
    // Rows with a name must be read as that case, even with unknown keys beside it or in its
    // payload. Rows without one have no known key, two of them, or the wrong letter case.
    for (const Row& row : rows) {
        auto c = readCase(json(row.text), names, Path());
        if (row.name) {
            ASSERT_TRUE(c) << row.text;
            EXPECT_EQ(c->name, *row.name);
        } else {
            ASSERT_FALSE(c) << row.text;
            EXPECT_EQ(c.error().description, kInvalidKeys) << row.text;
            EXPECT_EQ(c.error().kind, DecodeError::Kind::typeMismatch);
        }
    }
    // The key is right but its payload is not an object. Null belongs in this list because
    // readCase turns the usual valueNotFound into typeMismatch.
    for (const char* bad : {R"({"closing":null})", R"({"closing":true})", R"({"closing":1})", R"({"closing":"x"})", R"({"closing":[]})"}) {
        auto c = readCase(json(bad), names, Path());
        ASSERT_FALSE(c) << bad;
        EXPECT_EQ(c.error().kind, DecodeError::Kind::typeMismatch) << bad;
        EXPECT_EQ(c.error().codingPath, QStringList{QStringLiteral("closing")});
    }
}

TEST(WireJson, Scalars)
{
    const QUuid id = QUuid::createUuid();
    const QJsonValue upper = encodeUUID(id);
    EXPECT_EQ(upper.toString(), upper.toString().toUpper());
    // Lower-case input must give the same id, although encodeUUID writes upper case.
    EXPECT_EQ(readUUID(QJsonValue(upper.toString().toLower()), Path()).value(), id);
    EXPECT_FALSE(readUUID(QJsonValue(QStringLiteral("not-a-uuid")), Path()));

    // 978307200 seconds after 1970 is the start of 2001 in UTC, the zero point of encoded dates.
    // The 1.5 used below is exact in binary, so comparing doubles for equality works.
    const QDateTime reference = QDateTime::fromSecsSinceEpoch(978307200, Qt::UTC);
    EXPECT_EQ(encodeDate(reference).toDouble(), 0.0);
    EXPECT_EQ(encodeDate(reference.addMSecs(1500)).toDouble(), 1.5);
    EXPECT_EQ(readDate(QJsonValue(1.5), Path()).value(), reference.addMSecs(1500));

    // The explicit length is needed because the zero byte would end a C string. The encoded text
    // is "AP8=".
    EXPECT_EQ(readData(encodeData(QByteArray("\x00\xff", 2)), Path()).value(), QByteArray("\x00\xff", 2));
    EXPECT_FALSE(readData(QJsonValue(QStringLiteral("**")), Path()));
    EXPECT_EQ(readInt64(json("[3]").toArray()[0], Path()).value(), 3);
    EXPECT_FALSE(readInt64(QJsonValue(2.5), Path()));
    // Numbers do not stand in for Booleans, so 1 is a type mismatch rather than true.
    EXPECT_EQ(readBool(QJsonValue(1), Path()).error().kind, DecodeError::Kind::typeMismatch);
    EXPECT_EQ(readString(QJsonValue(QJsonValue::Null), Path()).error().kind, DecodeError::Kind::valueNotFound);
}

TEST(WireJson, AlternatingDictionaries)
{
    auto pairs = readAlternatingPairs(json(R"(["a",1,"b",2,"a",3])"), Path());
    ASSERT_TRUE(pairs);
    ASSERT_EQ(pairs->size(), 2u);
    EXPECT_EQ(pairs->at(0).second.toInt(), 3); // a repeated key keeps its last value
    // Five elements leave "c" without a value, which must fail the whole array rather than drop
    // the last key.
    auto odd = readAlternatingPairs(json(R"(["a",1,"b",2,"c"])"), Path());
    ASSERT_FALSE(odd);
    EXPECT_EQ(odd.error().kind, DecodeError::Kind::corruptData);
    EXPECT_EQ(writeAlternatingPairs({}).size(), 0);
}

TEST(SharedChange, JsonForms)
{
    EXPECT_EQ(std::get<SharedDomain>(*decodeSharedChange(json(R"({"domain":{"_0":"calculatorHistory"}})"))),
              SharedDomain::calculatorHistory);
    // The message has the right shape but names an unknown domain, so the error is corrupt data
    // and not a mismatch.
    EXPECT_EQ(decodeSharedChange(json(R"({"domain":{"_0":"calculator"}})")).error().kind, DecodeError::Kind::corruptData);
    const QByteArray emptyList = plist::writeDictionary({}).toBase64();
    // The edit has "before" but no "after", and that absence must surface as a missing key.
    auto missingAfter = decodeSharedChange(json((R"({"defaultsEdit":{"_0":{"revision":1,"before":")" + emptyList + R"("}}})").constData()));
    ASSERT_FALSE(missingAfter);
    EXPECT_EQ(missingAfter.error().kind, DecodeError::Kind::keyNotFound);
    // Two known cases in one message are refused on the key count, before the empty payload of the
    // first can be reported.
    EXPECT_EQ(decodeSharedChange(json(R"({"defaultsEdit":{"_0":{}},"domain":{"_0":"quicklinks"}})")).error().description, kInvalidKeys);
    EXPECT_EQ(decodeSharedChange(json(R"({"domain":{}})")).error().kind, DecodeError::Kind::keyNotFound);

    // Preferences that are not a property list make the message unreadable: never half applied.
    const QByteArray notAList = QByteArray("after").toBase64();
    // In both texts the damaged field is valid Base64 and its neighbours are well formed, so the
    // error must come from the decoded bytes not being a property list.
    const QByteArray list = plist::writeDictionary({{QStringLiteral("k"), DefaultsValue::boolean(true)}}).toBase64();
    for (const QByteArray& text : {R"({"defaultsEdit":{"_0":{"revision":1,"before":")" + list + R"(","after":")" + notAList + R"("}}})",
                                   R"({"defaultsState":{"_0":{"acknowledgedEdit":1,"values":")" + notAList + R"(","removed":[]}}})"}) {
        auto damaged = decodeSharedChange(json(text.constData()));
        ASSERT_FALSE(damaged) << text.constData();
        EXPECT_EQ(damaged.error().kind, DecodeError::Kind::corruptData) << text.constData();
    }

    const QByteArray empty = plist::writeDictionary({});
    const SharedChange changes[] = {
        SharedDefaultsEdit{7, empty, plist::writeDictionary({{QStringLiteral("k"), DefaultsValue::integer(3)}})},
        SharedDefaultsState{3, empty, {QStringLiteral("a"), QStringLiteral("b")}},
        SharedDefaultsState{0, empty, {}},
        SharedDomain::launcherRanking,
    };
    // The samples cover an edit, a state with and without removed keys, and a plain domain.
    // Comparing whole values catches a field that is lost on either side.
    for (const SharedChange& change : changes) {
        const QByteArray text = *write(encodeSharedChange(change));
        auto back = decodeSharedChange(*parse(text));
        ASSERT_TRUE(back) << text.constData();
        EXPECT_EQ(*back, change) << text.constData();
    }
}

} // namespace
} // namespace kv::wire
