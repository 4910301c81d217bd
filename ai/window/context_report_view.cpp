/*
 * Turns a context report into the texts and numbers that show how full a chat's context is.
 * contextUsedFraction is the common base: the card and the summary print it as a percentage, and
 * contextTint and contextFill take such a fraction. It prefers the token counts of the reply and
 * falls back to history bytes against the budget when they are incomplete.
 */
#include "ai/window/context_report_view.h"

#include <QCoreApplication>

#include <algorithm>
#include <cmath>

namespace kv {

namespace {

QString cardText(const char* text)
{
    return QCoreApplication::translate("AIChatContext", text);
}

QString number(qint64 value, const QLocale& locale)
{
    return locale.toString(value);
}

QString bytes(qint64 value, const QLocale& locale)
{
    // Zero gets its own wording; other sizes use steps of 1000 with at most one decimal.
    if (value == 0)
        return cardText("Zero KB");
    return locale.formattedDataSize(value, 1, QLocale::DataSizeSIFormat);
}

// 200000 reads "200K", 1048576 "1M".
QString compact(qint64 value, const QLocale& locale)
{
    // Ordered from largest to smallest, because the first unit that fits is taken.
    const struct {
        double scale;
        const char* suffix;
    } units[] = {{1e9, "B"}, {1e6, "M"}, {1e3, "K"}};
    for (const auto& unit : units)
        if (std::llabs(value) >= unit.scale) {
            const double scaled = double(value) / unit.scale;
            // A decimal appears only below 10 and when the remainder is at least 0.05: 1200000
            // reads "1.2M", while 1048576 leaves 0.0486 and reads "1M" rather than "1.0M".
            return locale.toString(scaled, 'f', scaled < 10 && std::fmod(scaled, 1.0) >= 0.05 ? 1 : 0) + QLatin1String(unit.suffix);
        }
    return number(value, locale);
}

QString percent(double fraction, const QLocale& locale)
{
    // Not capped, so a fraction of 1.2 reads as 120 percent.
    return locale.toString(qint64(std::llround(fraction * 100))) + locale.percent();
}

QString twoSignificantDollars(double cost, const QLocale& locale)
{
    // The dollar sign where dollars are the local currency, else the sign that says which dollars.
    const QString symbol = locale.currencySymbol(QLocale::CurrencyIsoCode) == QLatin1String("USD")
                               ? locale.currencySymbol(QLocale::CurrencySymbol)
                               : QStringLiteral("US$");
    // Zero has no finite logarithm, so it and non-finite costs leave here as a plain zero amount.
    if (cost == 0 || !std::isfinite(cost))
        return locale.toCurrencyString(0.0, symbol, 2);
    // For 0.01234 the magnitude is -2, giving 3 decimals and a step of 0.001, so 0.012. For 123 it
    // is 2, giving no decimals and a step of 10, so 120.
    const int magnitude = int(std::floor(std::log10(std::abs(cost))));
    const int decimals = std::max(0, 1 - magnitude);
    const double step = std::pow(10.0, magnitude - 1);
    return locale.toCurrencyString(std::round(cost / step) * step, symbol, decimals);
}

// Callers dereference both counts after this returns true; the other usage fields stay optional
// and need their own check.
bool reportsTokens(const std::optional<AIUsage>& usage)
{
    return usage && usage->inputTokens && usage->outputTokens;
}

} // namespace

double contextUsedFraction(const ChatContextReport& report)
{
    const auto& usage = report.usage;
    // Cached tokens are added on top of the input: 1000 input, 200 output and 800 cached in a
    // window of 200000 make 0.01. A window of zero would divide by zero, so it takes the byte
    // path.
    if (reportsTokens(usage) && usage->contextWindow && *usage->contextWindow > 0)
        return double(*usage->inputTokens + *usage->outputTokens + usage->cachedInputTokens.value_or(0)) /
               double(*usage->contextWindow);
    // Raising the budget to at least 1 avoids dividing by zero.
    return double(report.historyBytes) / double(std::max<qint64>(report.budget, 1));
}

// Limits are inclusive and tested from the top, so exactly 0.8 is already orange.
ContextTint contextTint(double usedFraction)
{
    if (usedFraction >= 1.0)
        return ContextTint::red;
    if (usedFraction >= 0.8)
        return ContextTint::orange;
    return ContextTint::neutral;
}

// Caps only the fill: at 1.2 it stays full while the printed percentage goes on to 120.
double contextFill(double usedFraction)
{
    return std::clamp(usedFraction, 0.0, 1.0);
}

ContextCardText contextCardText(const ChatContextReport& report, const QLocale& locale)
{
    ContextCardText card;
    card.percent = percent(contextUsedFraction(report), locale);
    // Compares bytes even when the percentage comes from tokens, so the warning can stand beside a
    // low percentage.
    if (report.historyBytes > report.budget)
        card.warning = cardText("The oldest messages are no longer sent to the model.");
    auto& rows = card.rows;
    // Translates before upper-casing, since the lookup needs the source text as written. Rows
    // appear in the order these two lambdas are called.
    const auto heading = [&](const char* title) { rows.push_back({cardText(title).toUpper(), {}, true}); };
    const auto row = [&](const char* label, QString value) { rows.push_back({cardText(label), std::move(value)}); };

    heading("Tokens");
    if (!reportsTokens(report.usage)) {
        row("Last reply", cardText("Not reported yet"));
    } else {
        const AIUsage& usage = *report.usage;
        // The same sum as in contextUsedFraction; the two must change together or the row and the
        // percentage will disagree.
        const qint64 used = *usage.inputTokens + *usage.outputTokens + usage.cachedInputTokens.value_or(0);
        row("In context", usage.contextWindow ? cardText("%1 of %2").arg(number(used, locale), compact(*usage.contextWindow, locale))
                                              : number(used, locale));
        QString input = number(*usage.inputTokens, locale);
        if (usage.cachedInputTokens) {
            // Shows input including the cached part: 1000 plus 800 cached reads as 1800 with 800
            // cached. A cached count of zero leaves just the total.
            const qint64 total = *usage.inputTokens + *usage.cachedInputTokens;
            input = *usage.cachedInputTokens > 0
                        ? cardText("%1 · %2 cached").arg(number(total, locale), number(*usage.cachedInputTokens, locale))
                        : number(total, locale);
        }
        row("Input", input);
        // Thinking tokens are shown beside the output count, not added to it.
        row("Output", usage.reasoningTokens && *usage.reasoningTokens >= 1
                          ? cardText("%1 · %2 thinking").arg(number(*usage.outputTokens, locale), number(*usage.reasoningTokens, locale))
                          : number(*usage.outputTokens, locale));
        if (usage.costUSD)
            row("Cost", twoSignificantDollars(*usage.costUSD, locale));
    }
    heading("Next message");
    row("Model", report.modelTitle);
    row("History", cardText("%1 of %2").arg(bytes(report.historyBytes, locale), bytes(report.budget, locale)));
    row("Messages", cardText("%1 of %2").arg(number(report.sentMessages, locale), number(report.totalMessages, locale)));
    if (report.stagedFiles >= 1)
        row("Attached", QString::number(report.stagedFiles) + QStringLiteral(" · ") + bytes(report.stagedBytes, locale));
    row("System prompt", report.systemPrompt ? cardText("On") : cardText("Off"));
    row("Web search", report.webSearch ? cardText("On") : cardText("Off"));
    row("MCP servers", report.toolServers > 0 ? cardText("%1 in reach").arg(number(report.toolServers, locale)) : cardText("None"));
    return card;
}

// translate fills %Ln from totalMessages and picks the plural form; %1 and %2 remain for arg,
// which replaces both in one pass.
QString contextSummary(const ChatContextReport& report, const QLocale& locale)
{
    // One sentence with the plural forms of the message count (grouped in the interface's locale).
    return QCoreApplication::translate("AIChatContext", "Context %1, %2 of %Ln messages sent", nullptr, report.totalMessages)
        .arg(percent(contextUsedFraction(report), locale), number(report.sentMessages, locale));
}

} // namespace kv
