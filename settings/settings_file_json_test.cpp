/*
 * Pins the exact bytes written to settings.json and the rules for reading them back, in test cases
 * that share no state and need no order. A map of settings is rendered to bytes, bytes are parsed
 * into values and issues, and one case chains both directions. A file that can't be used at all
 * gives the error of the expected result, while a bad member gives an issue beside the values
 * still read. Key names, issue messages and derived UUIDs are checked separately.
 */
#include "settings/settings_file_json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace kv {
namespace {

using J = SettingsFileJSON;
using K = SettingsFileKey;

TEST(SettingsFileKey, SectionsAndNames)
{
    // Fixed totals: adding or removing a setting or a section means changing these numbers too.
    EXPECT_EQ(allCases<SettingsFileKey>().size(), 123u);
    const QStringList& sections = settingsFileSections();
    EXPECT_EQ(sections.size(), 23);
    EXPECT_EQ(sections.first(), "general");
    EXPECT_EQ(sections.last(), "extensions");
    QStringList seen;
    for (SettingsFileKey key : allCases<SettingsFileKey>()) {
        EXPECT_EQ(section(key) + "." + keyName(key), keyText(key));
        EXPECT_EQ(keyText(key).count('.'), 1);
        // A section counts as new only when it differs from the previous key's. One that returns
        // after another section is already in `seen`, so the next check fails.
        if (seen.isEmpty() || seen.last() != section(key)) {
            EXPECT_FALSE(seen.contains(section(key))) << "sections stand together";
            seen.push_back(section(key));
        }
    }
    EXPECT_EQ(settingsFileKey("general.showInMenuBar"), K::showInMenuBar);
    // Lookup is exact: wrong case, a trailing space or a bare section name finds nothing.
    for (const char* other : {"general.ShowInMenuBar", "general.showInMenuBar ", "general", "General.showInMenuBar"})
        EXPECT_FALSE(settingsFileKey(other).has_value()) << other;
    // The enumerator and the name in the file may differ, so neither can be derived from the
    // other.
    EXPECT_EQ(keyText(K::popToRootTimeout), "general.popToRootSeconds");
    EXPECT_EQ(keyText(K::appearance), "appearance.theme");
}

TEST(SettingsFileJSON, RendersTheExampleByteForByte)
{
    // The pairs stand out of file order; the expected text follows the order of the keys, not of
    // insertion.
    const SettingsFileValues values{
        {K::fileSearchScopes, J(J::Array{J("~/Documents"), J("/Applications")})},
        {K::compactBarCommands, J(J::Array{})},
        {K::popToRootTimeout, J(90)},
        {K::showInMenuBar, J(true)},
    };
    const QByteArray expected = "{\n"
                                "  \"general\": {\n"
                                "    \"showInMenuBar\": true,\n"
                                "    \"popToRootSeconds\": 90\n"
                                "  },\n"
                                "  \"appearance\": {\n"
                                "    \"compactBarCommands\": []\n"
                                "  },\n"
                                "  \"fileSearch\": {\n"
                                "    \"scopes\": [\n"
                                "      \"~/Documents\",\n"
                                "      \"/Applications\"\n"
                                "    ]\n"
                                "  }\n"
                                "}\n";
    EXPECT_EQ(renderDocument(values), expected);
    EXPECT_EQ(renderDocument({}), "{}\n");
    // At level 1 the members get four spaces and the closing brace two, while the opening brace
    // gets none because it follows a key. makeObject keeps "b" before "a"; only reading sorts.
    EXPECT_EQ(J::makeObject({{"b", J(1)}, {"a", J::object({})}}).rendered(1), "{\n    \"b\": 1,\n    \"a\": {}\n  }");
}

TEST(SettingsFileJSON, NumberForms)
{
    // Whole numbers that fit 64-bit integers print as plain digits. 9223372036854775807.0 rounds
    // up to 2^63 as a double, one past the largest such integer, so it takes the exponent form;
    // -2^63 fits exactly and stays plain. NaN and the infinities have no JSON form and become
    // null.
    const std::vector<std::pair<double, const char*>> cases{
        {90, "90"}, {-3, "-3"}, {-0.0, "0"}, {0.5, "0.5"}, {2.25, "2.25"}, {-1234.5678, "-1234.5678"},
        {0.0001, "0.0001"}, {0.00001, "1e-05"}, {1.5e-7, "1.5e-07"}, {1e19, "1e+19"},
        {9223372036854775807.0, "9.223372036854776e+18"}, {-9223372036854775808.0, "-9223372036854775808"},
        {123456789012.25, "123456789012.25"}, {0.1, "0.1"},
        {std::nan(""), "null"}, {std::numeric_limits<double>::infinity(), "null"}, {-std::numeric_limits<double>::infinity(), "null"},
    };
    for (const auto& [value, text] : cases)
        EXPECT_EQ(J(value).rendered(), QString::fromLatin1(text)) << text;
}

TEST(SettingsFileJSON, StringEscapes)
{
    const std::vector<std::pair<QString, const char*>> cases{
        {"a\tb\nc\rd", R"("a\tb\nc\rd")"}, {QString(QChar(1)), R"("\u0001")"}, {QString(QChar(8)), R"("\u0008")"},
        {QString(QChar(0x0C)), R"("\u000c")"}, {QString(QChar(0x1B)), R"("\u001b")"}, {"/", R"("/")"},
        {"\"\\", R"("\"\\")"}, {QString(QChar(0x7F)), "\"\x7f\""},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(quoted(text), QString::fromUtf8(expected)) << expected;
    EXPECT_EQ(quoted("é😀"), QString::fromUtf8("\"é😀\""));
}

TEST(SettingsFileJSON, ParseFailuresAndIssues)
{
    // Some of these fail on content rather than syntax: a bare string at the top level, a lone
    // surrogate, a number too large for a double, a raw control character inside a string, and a
    // byte that is not UTF-8.
    const std::vector<const char*> notJSON{"\"x\"", "{,}", "{\"a\": 1,}", "[1,]", "// c\n{}", "{/* c */}", "", "{'a': 1}",
                                           "{\"a\": NaN}", "{\"a\": 01}", "{\"a\": \"\\ud800\"}", "{\"a\": 1e999}", "{} x",
                                           "{\"a\": \"\x01\"}", "\xff{}"};
    for (const char* text : notJSON) {
        const auto parsed = parseDocument(QByteArray(text));
        ASSERT_FALSE(parsed.has_value()) << text;
        EXPECT_EQ(parsed.error().kind(), SettingsFileIssue::Kind::invalidJSON) << text;
        EXPECT_TRUE(parsed.error().message().startsWith(QStringLiteral("not valid JSON — "))) << text;
        // The reason continues the line after the dash, so it starts in lower case, has no final
        // full stop and can't be empty.
        EXPECT_FALSE(parsed.error().text().endsWith('.'));
        EXPECT_TRUE(parsed.error().text().at(0).isLower());
    }
    // An array passes the JSON step and fails only at the object check, hence a different message
    // from the texts above.
    const auto array = parseDocument("[1]");
    ASSERT_FALSE(array);
    EXPECT_EQ(array.error().message(), "the file must hold one JSON object");

    struct Case {
        const char* text;
        std::vector<QString> messages;
        SettingsFileValues values;
    };
    // None of these fails the parse. In the third, "nope" is reported while showInMenuBar beside
    // it is still stored; in the last, 1e1 equals 10 because numbers are doubles.
    const std::vector<Case> cases{
        {R"({"general": 5})", {"“general” must be an object"}, {}},
        {R"({"foo": {}})", {"unknown setting “foo”"}, {}},
        {R"({"general": {"nope": 1, "showInMenuBar": false}})", {"unknown setting “general.nope”"}, {{K::showInMenuBar, J(false)}}},
        {R"({"general": {"showInMenuBar": true, "popToRootSeconds": 1}})", {}, {{K::showInMenuBar, J(true)}, {K::popToRootTimeout, J(1)}}},
        {R"({"emoji": {"gridColumns": 1e1}})", {}, {{K::emojiGridColumns, J(10)}}},
    };
    for (const Case& c : cases) {
        const auto parsed = parseDocument(QByteArray(c.text));
        ASSERT_TRUE(parsed.has_value()) << c.text;
        std::vector<QString> messages;
        for (const auto& issue : parsed->issues)
            messages.push_back(issue.message());
        EXPECT_EQ(messages, c.messages) << c.text;
        EXPECT_EQ(parsed->values, c.values) << c.text;
    }
    // true and 1 never mix.
    const auto mixed = parseDocument(R"({"general": {"showInMenuBar": true, "automaticallyCheckForUpdates": 1}})");
    // asBool and asNumber return pointers, so these two lines check which kind is held, not its
    // value: a stored false would pass as well.
    EXPECT_TRUE(mixed->values.at(K::showInMenuBar).asBool());
    EXPECT_TRUE(mixed->values.at(K::automaticallyCheckForUpdates).asNumber());
}

TEST(SettingsFileJSON, RenderThenParseRoundTrips)
{
    // A null value survives as an entry of its own rather than vanishing. The nested object lists
    // "a" before "b" because parsing sorts members and equality depends on their order.
    const SettingsFileValues values{
        {K::aiSystemPrompt, J(QStringLiteral("say \"hi\"\n\t/é\x01"))},
        {K::windowLayouts, J(J::Array{J::makeObject({{"a", J(1)}, {"b", J::null()}})})},
        {K::windowGap, J(-42)},
        {K::autoSwitchInputSource, J::null()},
    };
    const auto parsed = parseDocument(renderDocument(values));
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->values, values);
    // Object members come back sorted by key.
    const auto sorted = readJSON(R"({"b": 1, "a": 2})");
    EXPECT_EQ(sorted->asObject()->front().key, "a");
    // Canonically equivalent texts are equal.
    EXPECT_EQ(J(QStringLiteral("e\u0301")), J(QStringLiteral("\u00e9")));
    EXPECT_FALSE(J(std::nan("")) == J(std::nan("")));
    EXPECT_EQ(J(5), J(5.0));
    EXPECT_FALSE(J("5") == J(5));
}

TEST(SettingsFileIssue, MessagesAndSummary)
{
    EXPECT_EQ(SettingsFileIssue::invalidValue(K::windowGap).message(), "“windowManagement.gap” has a value Kestrova can't use");
    EXPECT_EQ(SettingsFileIssue::invalidEntry(K::applications, "x").message(), "“applications.apps”: x");
    EXPECT_EQ(SettingsFileIssue::unreadable().message(), "couldn't be read");
    EXPECT_EQ(SettingsFileIssue::unwritable().message(), "couldn't be saved");
    EXPECT_EQ(SettingsFileIssue::invalidJSON("bad").message(), "not valid JSON — bad");
    EXPECT_FALSE(SettingsFileIssue::summary({}).has_value());
    EXPECT_EQ(*SettingsFileIssue::summary({SettingsFileIssue::unreadable()}), "settings.json: couldn't be read");
    // Three issues give the first message and a count of the other two.
    EXPECT_EQ(*SettingsFileIssue::summary({SettingsFileIssue::unknownSetting("foo"), SettingsFileIssue::unreadable(),
                                           SettingsFileIssue::unwritable()}),
              "settings.json: unknown setting “foo” (+2 more)");
    // Both have an empty text; only m_hasName tells the whole file from a section with an empty
    // name.
    EXPECT_FALSE(SettingsFileIssue::notAnObject() == SettingsFileIssue::notAnObject(QString()));
}

TEST(SettingsFileJSON, DerivedUUIDIsStableAndVersioned)
{
    const QUuid a = settingsFileDerivedUUID("custom-size:half");
    EXPECT_EQ(a, settingsFileDerivedUUID("custom-size:half"));
    EXPECT_NE(a, settingsFileDerivedUUID("custom-size:third"));
    // Id128 gives 32 hex digits without dashes. The groups before the version have 8 and 4 digits,
    // so it stands at index 12; the variant starts the next group at 16, where the top bits 10
    // allow only 8, 9, a or b.
    const QString text = a.toString(QUuid::Id128);
    EXPECT_EQ(text.at(12), '8');
    EXPECT_TRUE(QStringLiteral("89ab").contains(text.at(16)));
}

} // namespace
} // namespace kv
