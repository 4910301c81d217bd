// The context gauge's fraction and tint at its thresholds, and the card's rows for a chat
// without a reply, with a full usage report, and over its budget.

#include "ai/window/context_report_view.h"

#include <QCoreApplication>
#include <QLocale>
#include <QTranslator>

#include <gtest/gtest.h>

namespace kv {
namespace {

TEST(ContextReportView, FractionTintAndFillAtTheThresholds)
{
    // No usage is set, so the fraction can come only from bytes against the budget: 79999 of
    // 100000 gives 0.79999.
    const auto bytes = [](qint64 history, qint64 budget) {
        ChatContextReport r;
        r.historyBytes = history;
        r.budget = budget;
        return r;
    };
    // The history is fixed at 10 of 100 bytes, so a result of 0.1 shows that the token figures
    // were passed over for the byte fallback.
    const auto tokens = [](AIUsage usage) {
        ChatContextReport r;
        r.historyBytes = 10;
        r.budget = 100;
        r.usage = usage;
        return r;
    };
    // Cached input counts as context: (50 + 20 + 10) / 100 gives 0.8. Tokens are used only with an
    // output count and a window above zero; otherwise the row expects 0.1. A budget of 0 is raised
    // to 1, so 3 bytes give 3.0 rather than a division by zero.
    const struct {
        const char* name;
        ChatContextReport report;
        double fraction;
        ContextTint tint;
        double fill;
    } cases[] = {
        {"empty chat", bytes(0, 100000), 0.0, ContextTint::neutral, 0.0},
        {"just under", bytes(79999, 100000), 0.79999, ContextTint::neutral, 0.79999},
        {"0.8 exactly", bytes(80000, 100000), 0.8, ContextTint::orange, 0.8},
        {"1.0 exactly", bytes(100000, 100000), 1.0, ContextTint::red, 1.0},
        {"over", bytes(125000, 100000), 1.25, ContextTint::red, 1.0},
        {"budget 0 divides by 1", bytes(3, 0), 3.0, ContextTint::red, 1.0},
        {"budget 1 divides by 1", bytes(0, 1), 0.0, ContextTint::neutral, 0.0},
        {"tokens with cached", tokens({.inputTokens = 50, .outputTokens = 20, .cachedInputTokens = 10, .contextWindow = 100}),
         0.8, ContextTint::orange, 0.8},
        {"tokens without window fall back", tokens({.inputTokens = 50, .outputTokens = 20}), 0.1, ContextTint::neutral, 0.1},
        {"window 0 falls back", tokens({.inputTokens = 50, .outputTokens = 20, .contextWindow = 0}), 0.1, ContextTint::neutral, 0.1},
        {"output missing falls back", tokens({.inputTokens = 99, .contextWindow = 100}), 0.1, ContextTint::neutral, 0.1},
    };
    for (const auto& c : cases) {
        const double fraction = contextUsedFraction(c.report);
        EXPECT_DOUBLE_EQ(fraction, c.fraction) << c.name;
        EXPECT_EQ(contextTint(fraction), c.tint) << c.name;
        EXPECT_DOUBLE_EQ(contextFill(fraction), c.fill) << c.name;
    }
    // No report in the table gives a negative fraction, so the fill's lower bound is checked
    // directly.
    EXPECT_EQ(contextFill(-0.5), 0.0);
}

// Flattens the rows to one string each, a heading as its bare label and the others as "label:
// value", so the tests can search them as text.
QStringList lines(const ContextCardText& card)
{
    QStringList out;
    for (const ContextCardRow& row : card.rows)
        out << (row.heading ? row.label : row.label + ": " + row.value);
    return out;
}

// The context line is one sentence of the catalogue with the plural forms of the message count:
// a translator is asked for the total's form; in English it reads as before.
TEST(ContextReportView, TheContextLineIsOnePluralSentence)
{
    ChatContextReport report;
    report.historyBytes = 12;
    report.budget = 100;
    report.sentMessages = 3;
    report.totalMessages = 5;
    EXPECT_EQ(contextSummary(report, QLocale(QLocale::English)), QStringLiteral("Context 12%, 3 of 5 messages sent"));
    // Stands in for a loaded catalogue and records the count passed with each matching lookup.
    struct Declining : QTranslator {
        mutable std::vector<int> counts;
        // Nothing is loaded from a catalogue file, so the base class would report this translator
        // as empty.
        bool isEmpty() const override { return false; }
        QString translate(const char*, const char* source, const char*, int n) const override
        {
            // A null string tells Qt that this translator has no entry, so other texts keep their
            // source wording. A negative n means the lookup carried no count.
            if (QByteArray(source) != "Context %1, %2 of %Ln messages sent" || n < 0)
                return {};
            counts.push_back(n);
            // %Ln stays in the returned text because Qt puts the count in after the lookup; %1 and
            // %2 are filled later still.
            return QStringLiteral("Контекст %1, отправлено %2 из %Ln сообщений");
        }
    } declining;
    QCoreApplication::installTranslator(&declining);
    const QString translated = contextSummary(report, QLocale(QLocale::English));
    // Installed translators serve the whole application, so this one is taken out before it can
    // affect other tests.
    QCoreApplication::removeTranslator(&declining);
    // One lookup, made with the total of 5 and not the 3 sent, since the plural form belongs to
    // the total.
    EXPECT_EQ(declining.counts, std::vector<int>{5});
    EXPECT_EQ(translated, QStringLiteral("Контекст 12%, отправлено 3 из 5 сообщений"));
}

TEST(ContextReportView, CardRowsForANewChatAndForAFullReport)
{
    // A fixed locale keeps the grouping commas and the decimal point the same on every machine.
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    ChatContextReport fresh;
    fresh.modelTitle = QStringLiteral("gpt-test");
    fresh.budget = 100000;
    ContextCardText card = contextCardText(fresh, english);
    EXPECT_EQ(card.percent, QStringLiteral("0%"));
    EXPECT_FALSE(card.warning);
    const QStringList freshLines = lines(card);
    // Without usage the token section shrinks to a single row, so the next heading follows it
    // directly.
    EXPECT_EQ(freshLines.mid(0, 3), (QStringList{"TOKENS", "Last reply: Not reported yet", "NEXT MESSAGE"}));
    EXPECT_FALSE(freshLines.filter("Attached").size());
    EXPECT_TRUE(freshLines.contains("MCP servers: None"));
    EXPECT_TRUE(freshLines.contains("System prompt: Off"));
    EXPECT_TRUE(freshLines.contains("Messages: 0 of 0"));

    ChatContextReport full = fresh;
    full.historyBytes = 125000;
    full.sentMessages = 3;
    full.totalMessages = 1204;
    full.stagedFiles = 2;
    full.stagedBytes = 2048;
    full.systemPrompt = true;
    full.webSearch = true;
    full.toolServers = 2;
    // The used tokens are 1200 + 0 + 300 = 1,500, and 1500 / 200000 is 0.75 %, which the card
    // rounds to 1%.
    full.usage = AIUsage{.inputTokens = 1200, .outputTokens = 300, .cachedInputTokens = 0, .reasoningTokens = 0,
                         .contextWindow = 200000, .costUSD = 0.01234};
    card = contextCardText(full, english);
    // The used fraction comes from the tokens; the budget line follows the bytes.
    EXPECT_EQ(card.percent, QStringLiteral("1%"));
    EXPECT_EQ(card.warning, QStringLiteral("The oldest messages are no longer sent to the model."));
    const QStringList fullLines = lines(card);
    for (const char* expected : {"In context: 1,500 of 200K", "Input: 1,200", "Output: 300", "Cost: $0.012",
                                 "Messages: 3 of 1,204", "System prompt: On", "Web search: On", "MCP servers: 2 in reach"})
        EXPECT_TRUE(fullLines.contains(QString::fromUtf8(expected))) << expected << "\n" << fullLines.join('\n').toStdString();
    // Only the start of the row is matched, which leaves the wording of the 2048 bytes open.
    EXPECT_EQ(fullLines.filter("Attached: 2 · ").size(), 1);

    // Cached tokens are added to the input shown, 1200 + 800 = 2,000, while thinking tokens are
    // only named beside the output, which stays 300.
    full.usage->cachedInputTokens = 800;
    full.usage->reasoningTokens = 40;
    const QStringList detailed = lines(contextCardText(full, english));
    EXPECT_TRUE(detailed.contains("Input: 2,000 · 800 cached"));
    EXPECT_TRUE(detailed.contains("Output: 300 · 40 thinking"));

    // Exactly at the budget nothing is dropped yet; the percent is not held to 100.
    full.usage.reset();
    full.historyBytes = 100000;
    EXPECT_FALSE(contextCardText(full, english).warning);
    full.historyBytes = 125000;
    // With the usage gone the percent falls back to bytes: 125000 / 100000 gives 125%.
    EXPECT_EQ(contextCardText(full, english).percent, QStringLiteral("125%"));
}

} // namespace
} // namespace kv
