/*
 * Maps each kind of agent to its fixed texts, and holds the rules for showing a plan and for
 * choosing and ordering reasoning efforts. The lookups are switches without a default, so a
 * compiler that warns about unhandled enumerators can point to a kind left out; the return after
 * each switch serves values outside the enumeration. The effort functions work on plain strings,
 * with effortRank supplying the order behind effortPrecedes.
 */
#include "ai/agents/installed_ai.h"

#include <QCoreApplication>

namespace kv {

// The command can differ from the product's name: for Cursor it is "agent".
QString installedAICommandName(InstalledAIKind kind)
{
    switch (kind) {
    case InstalledAIKind::codex: return QStringLiteral("codex");
    case InstalledAIKind::claude: return QStringLiteral("claude");
    case InstalledAIKind::grok: return QStringLiteral("grok");
    case InstalledAIKind::openCode: return QStringLiteral("opencode");
    case InstalledAIKind::cursor: return QStringLiteral("agent");
    }
    return {};
}

// The paths are relative and must be joined to the home folder before use.
std::optional<QString> installedAIExtraCandidate(InstalledAIKind kind)
{
    switch (kind) {
    case InstalledAIKind::claude: return QStringLiteral(".claude/local/claude");
    case InstalledAIKind::grok: return QStringLiteral(".grok/bin/grok");
    case InstalledAIKind::codex:
    case InstalledAIKind::openCode:
    case InstalledAIKind::cursor: return std::nullopt;
    }
    return std::nullopt;
}

// Codex has no command here, so callers must cope with nullopt.
std::optional<QString> installedAISignInCommand(InstalledAIKind kind)
{
    switch (kind) {
    case InstalledAIKind::claude: return QStringLiteral("claude auth login");
    case InstalledAIKind::grok: return QStringLiteral("grok login");
    case InstalledAIKind::openCode: return QStringLiteral("opencode auth login");
    case InstalledAIKind::cursor: return QStringLiteral("agent login");
    case InstalledAIKind::codex: return std::nullopt;
    }
    return std::nullopt;
}

QUrl installedAIInstallGuideURL(InstalledAIKind kind)
{
    switch (kind) {
    case InstalledAIKind::codex: return QUrl(QStringLiteral("https://developers.openai.com/codex/cli"));
    case InstalledAIKind::claude: return QUrl(QStringLiteral("https://docs.anthropic.com/en/docs/claude-code/setup"));
    case InstalledAIKind::grok: return QUrl(QStringLiteral("https://docs.x.ai/docs/grok-cli"));
    case InstalledAIKind::openCode: return QUrl(QStringLiteral("https://opencode.ai/docs/"));
    case InstalledAIKind::cursor: return QUrl(QStringLiteral("https://cursor.com/docs/cli/installation"));
    }
    return {};
}

// The flag matters for Claude alone; the Cursor note appears whatever its value.
std::optional<QString> installedAIMCPNote(InstalledAIKind kind, bool managedByOrganization)
{
    switch (kind) {
    case InstalledAIKind::claude:
        if (managedByOrganization)
            return QCoreApplication::translate("InstalledAI", "Claude’s MCP configuration is managed by your organization.");
        return std::nullopt;
    case InstalledAIKind::cursor: return QCoreApplication::translate("InstalledAI", "Ask mode · your Cursor MCP servers still apply");
    case InstalledAIKind::codex:
    case InstalledAIKind::grok:
    case InstalledAIKind::openCode: return std::nullopt;
    }
    return std::nullopt;
}

namespace {

// White space without line breaks: space separators and tab.
bool isHorizontalSpace(QChar c)
{
    // The category includes the no-break space. A line break belongs to another category, so it
    // stops the trimming in planTitle.
    return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space;
}

int effortRank(const QString& name)
{
    static const char* const order[] = {"none", "minimal", "low", "medium", "high", "xhigh", "max"};
    // The bound must equal the number of names in the table.
    for (int i = 0; i < 7; ++i) {
        if (name == QLatin1String(order[i]))
            return i;
    }
    // Unknown names share this rank, after "max" at 6. The comparison is case-sensitive, so "High"
    // counts as unknown.
    return 7;
}

} // namespace

// Trims, drops a leading "claude " and capitalizes: " claude max " becomes "Max". A missing or
// blank plan gives nullopt.
std::optional<QString> InstalledAIAccount::planTitle(const std::optional<QString>& plan)
{
    if (!plan)
        return std::nullopt;
    qsizetype start = 0;
    qsizetype end = plan->size();
    while (start < end && isHorizontalSpace(plan->at(start)))
        ++start;
    while (end > start && isHorizontalSpace(plan->at(end - 1)))
        --end;
    if (start == end)
        return std::nullopt;
    QString text = plan->sliced(start, end - start);
    // Lower case is used only for the test; the remaining text keeps its own case. The trimmed
    // text cannot end in a space, so something is left after the seven characters go.
    if (text.toLower().startsWith(QLatin1String("claude ")))
        text.remove(0, 7);
    // A character outside the basic plane takes two QChars, which must be upper-cased together.
    const qsizetype first = text.at(0).isHighSurrogate() && text.size() > 1 ? 2 : 1;
    return text.left(first).toUpper() + text.mid(first);
}

const std::vector<AIEffortChoice>& InstalledAIModel::standardEfforts()
{
    // Built once on first use and kept for the program's life, so the returned reference stays
    // valid.
    static const std::vector<AIEffortChoice> efforts = {
        {QStringLiteral("low"), std::nullopt},
        {QStringLiteral("medium"), std::nullopt},
        {QStringLiteral("high"), std::nullopt},
        {QStringLiteral("xhigh"), std::nullopt},
    };
    return efforts;
}

std::optional<QString> InstalledAIModel::resolvedEffort(const std::optional<QString>& requested) const
{
    // Without efforts even an explicit request gives nullopt; it also makes front() below valid.
    if (efforts.empty())
        return std::nullopt;
    for (const AIEffortChoice& effort : efforts) {
        if (requested && effort.id == *requested)
            return effort.id;
    }
    // A requested "max" on a model with low, medium and high gives "high"; with only low and
    // medium it gives "low", the first in the list.
    for (const AIEffortChoice& effort : efforts) {
        if (effort.id == QLatin1String("high"))
            return effort.id;
    }
    return efforts.front().id;
}

// A strict order fit for sorting: equal names give false. "low" (2) precedes "high" (4), and two
// unknown names, both 7, are compared as text.
bool InstalledAIModel::effortPrecedes(const QString& a, const QString& b)
{
    const int rankA = effortRank(a);
    const int rankB = effortRank(b);
    if (rankA != rankB)
        return rankA < rankB;
    return a < b;
}

} // namespace kv
