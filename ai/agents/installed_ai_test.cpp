/*
 * Checks the fixed data for each kind of agent and the small decisions made from it: command
 * names, notes, usability, effort choice and order, and plan titles. Most tests run a table of
 * rows through one function and compare the result with a literal, so a new case is a new row.
 * They build their values in memory and start no agent. An empty optional in a row means that the
 * function has nothing to offer, which is a different result from an empty string.
 */
#include "ai/agents/installed_ai.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace kv {
namespace {

// Builds choices from bare names and leaves the second member empty, so comparisons with a model's
// own list depend on that member being empty there too.
std::vector<AIEffortChoice> efforts(std::initializer_list<const char*> names)
{
    std::vector<AIEffortChoice> list;
    for (const char* name : names)
        list.push_back({QString::fromLatin1(name), std::nullopt});
    return list;
}

TEST(InstalledAIKinds, FixedDataPerKind)
{
    struct Row {
        InstalledAIKind kind;
        const char* command;
        const char* extra;
        const char* signIn;
    };
    // A null pointer stands for an empty optional: codex, for instance, has neither an extra
    // candidate nor a sign-in command.
    const Row rows[] = {
        {InstalledAIKind::codex, "codex", nullptr, nullptr},
        {InstalledAIKind::claude, "claude", ".claude/local/claude", "claude auth login"},
        {InstalledAIKind::grok, "grok", ".grok/bin/grok", "grok login"},
        {InstalledAIKind::openCode, "opencode", nullptr, "opencode auth login"},
        {InstalledAIKind::cursor, "agent", nullptr, "agent login"},
    };
    for (const Row& row : rows) {
        // Names the kind in a failure message, since the rows share the same expectation lines.
        SCOPED_TRACE(installedAIKindRawValue(row.kind).toStdString());
        EXPECT_EQ(installedAICommandName(row.kind), QString::fromLatin1(row.command));
        EXPECT_EQ(installedAIExtraCandidate(row.kind),
                  row.extra ? std::optional(QString::fromLatin1(row.extra)) : std::nullopt);
        EXPECT_EQ(installedAISignInCommand(row.kind),
                  row.signIn ? std::optional(QString::fromLatin1(row.signIn)) : std::nullopt);
        EXPECT_TRUE(installedAIInstallGuideURL(row.kind).scheme() == QLatin1String("https"));
    }
}

TEST(InstalledAIKinds, MCPNotes)
{
    // The flag matters for claude, which has a note only when it is true. The cursor note appears
    // with the flag false, and grok has none even with it true.
    EXPECT_EQ(installedAIMCPNote(InstalledAIKind::claude, true),
              QStringLiteral("Claude’s MCP configuration is managed by your organization."));
    EXPECT_EQ(installedAIMCPNote(InstalledAIKind::claude, false), std::nullopt);
    EXPECT_EQ(installedAIMCPNote(InstalledAIKind::cursor, false),
              QStringLiteral("Ask mode · your Cursor MCP servers still apply"));
    EXPECT_EQ(installedAIMCPNote(InstalledAIKind::grok, true), std::nullopt);
}

TEST(InstalledAIStatusTest, UsableNeedsReadyAnExecutableAndModels)
{
    InstalledAIStatus status;
    EXPECT_EQ(status.phase, InstalledAIStatus::Phase::idle());
    // From here one condition at a time is missing: first the models, then the executable, then
    // the ready phase.
    status.phase = InstalledAIStatus::Phase::ready();
    status.executable = QStringLiteral("/usr/bin/claude");
    EXPECT_FALSE(status.isUsable()) << "no models";
    status.models = {{QStringLiteral("m"), QStringLiteral("M"), {}, false, false}};
    EXPECT_TRUE(status.isUsable());
    status.executable.reset();
    EXPECT_FALSE(status.isUsable()) << "no executable";
    status.executable = QStringLiteral("/usr/bin/claude");
    status.phase = InstalledAIStatus::Phase::signInRequired();
    EXPECT_FALSE(status.isUsable());
}

TEST(InstalledAIModelTest, ResolvedEffort)
{
    struct Row {
        std::vector<AIEffortChoice> offered;
        std::optional<QString> requested;
        std::optional<QString> expected;
    };
    // An offered request is kept. Otherwise "high" is chosen if offered, else the first entry:
    // "max" against low and medium gives "low". Names match by exact case, so "high" does not find
    // "High" and falls to "low". With nothing offered there is no effort.
    const Row rows[] = {
        {efforts({"low", "high"}), QStringLiteral("max"), QStringLiteral("high")},
        {efforts({"low", "medium"}), QStringLiteral("max"), QStringLiteral("low")},
        {efforts({"high", "xhigh"}), std::nullopt, QStringLiteral("high")},
        {efforts({"low", "high"}), QStringLiteral("low"), QStringLiteral("low")},
        {efforts({"low", "High"}), QStringLiteral("high"), QStringLiteral("low")},
        {{}, QStringLiteral("high"), std::nullopt},
    };
    for (const Row& row : rows) {
        const InstalledAIModel model{QStringLiteral("m"), QStringLiteral("m"), row.offered, false, false};
        EXPECT_EQ(model.resolvedEffort(row.requested), row.expected);
    }
    EXPECT_EQ(InstalledAIModel::standardEfforts(), efforts({"low", "medium", "high", "xhigh"}));
}

TEST(InstalledAIModelTest, EffortOrder)
{
    QStringList names = {QStringLiteral("max"), QStringLiteral("custom"), QStringLiteral("low"),
                         QStringLiteral("none"), QStringLiteral("abc")};
    // Known names come first by rank, and unknown ones follow alphabetically, which puts "abc"
    // before "custom".
    std::sort(names.begin(), names.end(), InstalledAIModel::effortPrecedes);
    EXPECT_EQ(names, (QStringList{QStringLiteral("none"), QStringLiteral("low"), QStringLiteral("max"),
                                  QStringLiteral("abc"), QStringLiteral("custom")}));
    // std::sort needs a strict order, so a name must not precede itself.
    EXPECT_FALSE(InstalledAIModel::effortPrecedes(QStringLiteral("abc"), QStringLiteral("abc")));
    EXPECT_TRUE(InstalledAIModel::effortPrecedes(QStringLiteral("minimal"), QStringLiteral("low")));
    EXPECT_FALSE(InstalledAIModel::effortPrecedes(QStringLiteral("High"), QStringLiteral("high")))
        << "ranks are case-sensitive: High is an unknown name";
}

TEST(InstalledAIAccountTest, PlanTitle)
{
    struct Row {
        std::optional<QString> plan;
        std::optional<QString> title;
    };
    // Outer blanks are trimmed, a leading "claude" followed by a space is dropped in any case, and
    // the first letter is raised. "claude_max" has no space after the word, so it keeps it.
    const Row rows[] = {
        {QStringLiteral("max"), QStringLiteral("Max")},
        {QStringLiteral("Claude Pro"), QStringLiteral("Pro")},
        {QStringLiteral("CLAUDE team"), QStringLiteral("Team")},
        {QStringLiteral("claude_max"), QStringLiteral("Claude_max")},
        {QStringLiteral("  pro  "), QStringLiteral("Pro")},
        {QStringLiteral("   "), std::nullopt},
        {QStringLiteral("\tenterprise\u00a0"), QStringLiteral("Enterprise")},
        // Line breaks are not white space here.
        {QStringLiteral("\npro"), QStringLiteral("\npro")},
        {std::nullopt, std::nullopt},
    };
    for (const Row& row : rows)
        EXPECT_EQ(InstalledAIAccount::planTitle(row.plan), row.title) << row.plan.value_or("<none>").toStdString();
}

} // namespace
} // namespace kv
