/*
 * Checks what each settings action makes its owners do, by decoding the action from JSON text as
 * it comes over the link and running it against effects that write down their calls. The first
 * test is a table run with the recorder's starting state, one fresh recorder per row. The second
 * changes that state between runs, to reach the branches that depend on it. Both compare the
 * recorded text exactly, so a missing, extra or reordered call fails.
 */
#include "settings/link/settings_action_effects.h"

#include "settings/link/recording_action_effects.h"

#include <gtest/gtest.h>

namespace kv {
namespace {

SettingsAction parsedAction(const char* json)
{
    // The parse result is dereferenced unchecked, so `json` must be well-formed; a text that
    // parses but names no known action is what the expectation below reports.
    auto action = decodeSettingsAction(*wire::parse(QByteArray(json)));
    EXPECT_TRUE(action) << json;
    // A failed decode has already failed the test; the default action lets the remaining rows
    // still run.
    return action.value_or(SettingsAction());
}

TEST(SettingsActionEffects, EachActionReachesItsOwner)
{
    // `action` is null in rows whose text holds an identifier: that text is built at run time and
    // sits in the pair's first member instead.
    struct Case {
        const char* action;
        QStringList calls;
        bool statusAtOnce = false;
    };
    const QString id = QStringLiteral("11111111-2222-4333-8444-555555555555");
    const QString idJson = QStringLiteral("\"%1\"").arg(id);
    // Puts the quoted identifier in place of the bare letters ID, so {"editQuicklink":{"_0":ID}}
    // becomes {"editQuicklink":{"_0":"11111111-…"}}. The match is case-sensitive and replaces
    // every occurrence, so a template must not hold a capital ID elsewhere.
    const auto with = [&](const char* t) { return QString::fromLatin1(t).replace(QStringLiteral("ID"), idJson).toLatin1(); };
    const std::vector<std::pair<QByteArray, Case>> cases = {
        {"", {R"({"resetLauncherRanking":{}})", {}, true}}, // no visits: nothing cleared, status still goes out
        {"", {R"({"inspectHyperKey":{"diagnostics":false}})", {"inspectHyperKey(false)"}, true}},
        {"", {R"({"restartHyperKey":{}})", {"restartHyperKey()", "inspectHyperKey(true)"}, true}},
        {"", {R"({"setICloudSyncEnabled":{"_0":true}})", {"setCloudSyncEnabledSetting(true)"}}},
        {"", {R"({"setICloudSyncIncluded":{"_0":"notes","_1":true}})", {"setCloudSyncIncluded(notes,true)"}}},
        {"", {R"({"editQuicklink":{}})", {"openQuicklinkEditor(none)"}}},
        {with(R"({"editQuicklink":{"_0":ID}})"), {nullptr, {"openQuicklinkEditor(none)"}}}, // no such quicklink
        {"", {R"({"editSnippet":{"_0":"a.json"}})", {"openSnippetEditor(none)"}}},
        {with(R"({"editRoomWindows":{"_0":ID}})"), {nullptr, {}}}, // no such room
        {with(R"({"deleteQuicklink":{"_0":ID}})"), {nullptr, {"deleteQuicklink(" + id + ")"}}},
        {"", {R"({"setShortcut":{"_0":{"toggleLauncher":{}}}})", {"setShortcut(json,none)"}}},
        {"", {R"({"rebuildFileIndex":{}})", {"rebuildFileIndexNow()"}}},
        {"", {R"({"refreshInstalledAI":{"_0":"codex"}})", {"startChatGPTSubscription()"}}},
        {"", {R"({"refreshInstalledAI":{"_0":"claude"}})", {"refreshInstalledAI(claude)"}}},
        {"", {R"({"setSettingsFile":{"_0":{"stop":{}}}})", {"stopSettingsFile()"}}}, // off already: still written
        {"", {R"({"setSettingsFile":{"_0":{"start":{"importing":true}}}})", {"startSettingsFile(true)"}}},
        {"", {R"({"setExtensionAppearance":{"_0":"weather"}})", {"setExtensionAppearance(weather,none)"}, true}},
        {"", {R"({"setExtensionAppearance":{"_0":"weather","_1":{"symbol":"cloud.sun"}}})", {"setExtensionAppearance(weather,cloud.sun)"}, true}},
        {"", {R"({"setExtensionPreference":{"_0":"weather","key":"units","_2":"metric"}})", {"setExtensionPreference(weather,units,value)"}}},
        {"", {R"({"checkForUpdates":{}})", {"checkForUpdates()"}}},
    };
    for (const auto& [text, c] : cases) {
        // An empty first member means the row carries its JSON in the case itself.
        const QByteArray json = text.isEmpty() ? QByteArray(c.action) : text;
        testing::RecordingActionEffects effects;
        const SettingsActionOutcome outcome = runSettingsAction(parsedAction(json.constData()), effects);
        EXPECT_EQ(effects.calls, c.calls) << json.constData();
        EXPECT_EQ(outcome.publishStatusAtOnce, c.statusAtOnce) << json.constData();
        // Only the two hyper-key actions bring a new inspection for the status.
        EXPECT_EQ(outcome.inspection.has_value(), json.contains("HyperKey")) << json.constData();
    }
}

TEST(SettingsActionEffects, ConditionsOnTheOwnersState)
{
    testing::RecordingActionEffects e;
    // With these set, actions that did little in the table go further: the ranking is cleared, the
    // sync stop reason is cleared before the setting changes, and the snippet editor opens on
    // a.json instead of on none.
    e.hasVisits = true;
    e.hasStopReason = true;
    e.exists = true;
    runSettingsAction(parsedAction(R"({"resetLauncherRanking":{}})"), e);
    runSettingsAction(parsedAction(R"({"setICloudSyncEnabled":{"_0":false}})"), e);
    runSettingsAction(parsedAction(R"({"editSnippet":{"_0":"a.json"}})"), e);
    EXPECT_EQ(e.calls, (QStringList{"clearLauncherRanking()", "clearCloudSyncStopReason()", "setCloudSyncEnabledSetting(false)",
                                    "openSnippetEditor(a.json)"}));

    e.calls.clear();
    e.indexNeedsAccess = true;
    runSettingsAction(parsedAction(R"({"rebuildFileIndex":{}})"), e);
    // Access is granted again before the index is turned off, so each rebuild is refused for one
    // reason alone. Starting a settings file that is already on is the third action that must
    // record nothing.
    e.indexNeedsAccess = false;
    e.indexEnabled = false;
    runSettingsAction(parsedAction(R"({"rebuildFileIndex":{}})"), e);
    e.fileOn = true;
    runSettingsAction(parsedAction(R"({"setSettingsFile":{"_0":{"start":{"importing":false}}}})"), e);
    EXPECT_TRUE(e.calls.isEmpty()) << e.calls.join(QLatin1Char(' ')).toStdString();

    // The removal is still attempted; its error text then follows as a message.
    e.removeError = QStringLiteral("The model is in use.");
    runSettingsAction(parsedAction(R"({"removeDictationModel":{"_0":"small"}})"), e);
    EXPECT_EQ(e.calls, (QStringList{"removeDictationModel(small)", "showDictationMessage(The model is in use.,true)"}));
}

} // namespace
} // namespace kv
