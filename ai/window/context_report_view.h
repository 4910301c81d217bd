#pragma once
// What the composer's context gauge and its card show for one context report: the used fraction
// (tokens against the context window when the last reply reported them, else history bytes
// against the budget), its tint past 0.8 and 1.0, and the card's texts. No widgets here.

#include "ai/chat/ai_chat_coordinator.h"

#include <QLocale>
#include <QString>

#include <vector>

namespace kv {

double contextUsedFraction(const ChatContextReport& report);

enum class ContextTint { neutral, orange, red };
ContextTint contextTint(double usedFraction);
// The ring's and the bar's fill: the fraction held between 0 and 1.
double contextFill(double usedFraction);

// A section heading (value empty, `heading` true) or a label and its value.
struct ContextCardRow {
    QString label;
    QString value;
    bool heading = false;
    bool operator==(const ContextCardRow&) const = default;
};

struct ContextCardText {
    // The fraction as a whole percent, not held to 100.
    QString percent;
    // Set when the history is over its budget.
    std::optional<QString> warning;
    std::vector<ContextCardRow> rows;
};

ContextCardText contextCardText(const ChatContextReport& report, const QLocale& locale = QLocale());
// "Context 42 %, 3 of 4 messages sent": the gauge's spoken summary.
QString contextSummary(const ChatContextReport& report, const QLocale& locale = QLocale());

} // namespace kv
