/*
 * Exercises the readers and writer of launcher records on sections built in memory and parsed from
 * text. The first test lays partial and malformed fields over a known record; the second sends
 * records through the section and stored forms and compares what comes back. Each expected record
 * shows which values came from the base and which from the input.
 */
#include "launcher/launcher_file_format.h"

#include <gtest/gtest.h>

namespace kv {
namespace {

using namespace LauncherFileFormat;

SettingsFileJSON parsed(const char* text)
{
    auto json = readJSON(QByteArray(text));
    // A text that does not parse fails the test here, yet a default value is returned so that the
    // caller can run on.
    EXPECT_TRUE(json.has_value());
    return json.value_or(SettingsFileJSON{});
}

TEST(LauncherFileFormat, ReadsOverTheCurrentRecords)
{
    const Record current{QString("Ctrl+Alt+T"), QString("term"), true};
    const CurrentRecord known = [&](const QString& name) -> std::optional<Record> {
        if (name == "Terminal" || name == "Notes")
            return current;
        return std::nullopt;
    };
    using J = SettingsFileJSON;
    // Covers four cases: a repeated field, two fields of the wrong type, a member that is not an
    // object, and a name the callback does not know.
    const J section = J::makeObject({
        {"Terminal", J::makeObject({{"alias", "t"}, {"alias", "ignored"}})},
        {"Notes", J::makeObject({{"shortcut", 5}, {"showInLauncher", "no"}})},
        {"Clock", true},
        {"Unknown", J::makeObject({{"shortcut", J::null()}, {"showInLauncher", false}})},
    });
    const auto result = readItems(section, known);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->records.at("Terminal"), (Record{QString("Ctrl+Alt+T"), QString("t"), true}));
    // Both fields were malformed, so the record equals its base.
    EXPECT_EQ(result->records.at("Notes"), current);
    // "Clock" is unknown to the callback, so its base is the default record.
    EXPECT_EQ(result->records.at("Clock"), Record{});
    EXPECT_EQ(result->records.at("Unknown"), (Record{std::nullopt, std::nullopt, false}));
    EXPECT_EQ(result->problems, (QStringList{"“Notes”: “shortcut” needs quotes, or null",
                                             "“Notes”: “showInLauncher” needs true or false", "“Clock” needs an object"}));
    // Null clears the alias, while the unmentioned shortcut survives.
    EXPECT_EQ(readItems(parsed(R"({"Notes": {"alias": null}})"), known)->records.at("Notes"),
              (Record{QString("Ctrl+Alt+T"), std::nullopt, true}));
    EXPECT_FALSE(readItems(parsed("[]"), known));
}

TEST(LauncherFileFormat, WritesAndReadsBackUnchanged)
{
    const std::vector<std::pair<QString, Record>> records{{"Safari", {QString("Ctrl+S"), std::nullopt, true}},
                                                          {"Mail", {std::nullopt, QString("m"), false}}};
    const SettingsFileJSON section = sectionValue(records);
    // With no current records the base is the default, so the values compared below must come from
    // the section itself.
    const auto back = readItems(section, {});
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->problems.isEmpty());
    EXPECT_EQ(back->records.at("Safari"), records[0].second);
    EXPECT_EQ(back->records.at("Mail"), records[1].second);
    ASSERT_TRUE(section.asObject());
    EXPECT_EQ(section.asObject()->front().key, "Safari");

    // The alias "w" can come only from the waiting record; the file supplies just the visibility.
    const std::map<QString, Record> waiting{{"org.app", {std::nullopt, QString("w"), false}}};
    const auto bundles = readBundles(parsed(R"({"org.app": {"showInLauncher": true}})"), &waiting, {});
    EXPECT_EQ(bundles->records.at("org.app"), (Record{std::nullopt, QString("w"), true}));

    EXPECT_EQ(fromStoredForm(storedForm(records[1].second)), records[1].second);
    // Without "showInLauncher" there is no record, even though the alias is well formed.
    EXPECT_FALSE(fromStoredForm(QJsonObject{{"alias", "x"}}));
}

} // namespace
} // namespace kv
