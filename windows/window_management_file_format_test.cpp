// The window commands' shortcut and alias objects of settings.json, read back from hand edits.
#include "windows/window_management_file_format.h"

#include <gtest/gtest.h>

namespace kv {
namespace {

using ID = WindowCommand::ID;
namespace F = WindowManagementFileFormat;

SettingsFileJSON parsed(const char* text)
{
    auto json = readJSON(QByteArray(text));
    EXPECT_TRUE(json.has_value()) << text;
    return json.value_or(SettingsFileJSON());
}

TEST(WindowManagementFileFormat, ShortcutObjectIsTheCompleteList)
{
    const auto decoded = F::decodeCommandShortcuts(parsed(R"({"left-half": "ctrl+opt+left", "restore": null,
                                                               "Left-Half": "x", "right-half": 3})"));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->texts.at(ID::leftHalf), QStringLiteral("ctrl+opt+left"));
    EXPECT_EQ(decoded->texts.at(ID::restore), std::nullopt);
    // Not mentioned: asks for no shortcut. A wrong value: left as it is.
    ASSERT_TRUE(decoded->texts.contains(ID::nextSpace));
    EXPECT_EQ(decoded->texts.at(ID::nextSpace), std::nullopt);
    EXPECT_FALSE(decoded->texts.contains(ID::rightHalf));
    EXPECT_EQ(decoded->texts.size(), std::size_t(WindowCommand::kCount - 1));
    EXPECT_EQ(decoded->problems, QStringList({QStringLiteral("no command is called “Left-Half”"),
                                              QStringLiteral("“right-half” needs a shortcut in quotes, or null")}));

    const auto aliases = F::decodeCommandAliases(parsed(R"({"center": ["c"]})"));
    ASSERT_TRUE(aliases);
    EXPECT_EQ(aliases->problems, QStringList(QStringLiteral("“center” needs an alias in quotes, or null")));

    for (const SettingsFileJSON& wrong : {SettingsFileJSON(SettingsFileJSON::Array{}), SettingsFileJSON("left-half"),
                                          SettingsFileJSON::null()}) {
        EXPECT_FALSE(F::decodeCommandShortcuts(wrong));
        EXPECT_FALSE(F::decodeCommandAliases(wrong));
    }
}

TEST(WindowManagementFileFormat, RenderedObjectsReadBackUnchanged)
{
    const SettingsFileJSON shortcuts = F::commandShortcutsValue({{ID::rightHalf, QStringLiteral("ctrl+opt+right")}});
    const auto* members = shortcuts.asObject();
    ASSERT_TRUE(members);
    ASSERT_EQ(members->size(), std::size_t(WindowCommand::kCount));
    EXPECT_EQ(members->front().key, QStringLiteral("left-half"));
    EXPECT_TRUE(members->front().value.isNull());
    EXPECT_EQ(members->back().key, QStringLiteral("next-space"));
    const auto decoded = F::decodeCommandShortcuts(shortcuts);
    ASSERT_TRUE(decoded);
    EXPECT_TRUE(decoded->problems.isEmpty());
    EXPECT_EQ(decoded->texts.at(ID::rightHalf), QStringLiteral("ctrl+opt+right"));

    const SettingsFileJSON aliases = F::commandAliasesValue({{ID::restore, QStringLiteral("rw")}, {ID::leftHalf, QStringLiteral("lh")}});
    EXPECT_EQ(aliases, parsed(R"({"left-half": "lh", "restore": "rw"})"));
}

} // namespace
} // namespace kv
