/*
 * Carries out the copy, search and clear commands for answers and stored calculations. Copies of a
 * fresh result go through takeAnswer, which refuses errors, records the calculation, closes the
 * palette and then fills the clipboard. Stored entries and colours skip the recording. Calculator
 * text passes through localised() on its way out, so it takes the number format in force at that
 * moment.
 */
#include "calculator/ui/calculator_coordinator.h"

#include <QCoreApplication>

namespace kv::calc {

namespace {
QString coordinatorText(const char* english) { return QCoreApplication::translate("CalculatorCoordinator", english); }
} // namespace

CalculatorCoordinator::CalculatorCoordinator(CalculatorHistoryStore& history, CalculatorServices services)
    : m_history(history), m_services(std::move(services))
{
}

// Asks for the format on each call, so a changed setting reaches the next copy. Without that
// service the English format applies.
QString CalculatorCoordinator::localised(const std::string& text, bool isExpression) const
{
    const CalcNumberFormat format = m_services.numberFormat ? m_services.numberFormat() : CalcNumberFormat::english();
    return QString::fromStdString(apply(format, text, isExpression));
}

// Stores the display text as it comes, not localised, and prefers historyExpression when the
// result has one. Errors leave the history alone.
void CalculatorCoordinator::record(const CalcResult& result)
{
    if (const auto* value = result.value())
        m_history.record(QString::fromStdString(result.historyExpression.value_or(result.expression)),
                         QString::fromStdString(value->display));
}

void CalculatorCoordinator::takeAnswer(const CalcResult& result, bool withExpression)
{
    const auto* value = result.value();
    if (!value)
        return; // an error answer is not taken
    // With expression "2 + 3" and copyText "5", the clipboard gets "2 + 3 = 5", or just "5"
    // without the expression.
    record(result);
    dismissAndCopy((withExpression ? localised(result.expression, true) + QStringLiteral(" = ") : QString())
                   + localised(value->copyText, false));
}

// `dismiss` may be missing, but `copy` must be set, as calling an empty std::function throws.
void CalculatorCoordinator::dismissAndCopy(const QString& text)
{
    if (m_services.dismiss)
        m_services.dismiss();
    m_services.copy(text);
}

void CalculatorCoordinator::copyAnswer(const CalcResult& result)
{
    takeAnswer(result, false);
}

// False means that nothing was recorded or rewritten: the result is an error, can't be chained, or
// text is being composed. On success the palette is not dismissed.
bool CalculatorCoordinator::putAnswerInSearchBar(const CalcResult& result)
{
    const auto* value = result.value();
    if (!value || !result.canChain || (m_services.isComposing && m_services.isComposing()))
        return false;
    record(result);
    m_services.rewriteQuery(localised(value->copyText, false));
    return true;
}

void CalculatorCoordinator::copyCalculation(const CalcResult& result)
{
    takeAnswer(result, true);
}

void CalculatorCoordinator::copyExpression(const CalcHistoryEntry& entry)
{
    dismissAndCopy(localised(entry.expression.toStdString(), true));
}

void CalculatorCoordinator::copyEntryAnswer(const CalcHistoryEntry& entry)
{
    // One of the two services runs, not both; plain dismissal is the fallback.
    if (m_services.dismissRestoringFocus)
        m_services.dismissRestoringFocus();
    else if (m_services.dismiss)
        m_services.dismiss();
    // The history holds display text, which can carry grouping commas, whereas a fresh answer is
    // copied from copyText. They go before the user's style is applied.
    m_services.copy(localised(withoutGroupingCommas(entry.result).toStdString(), false));
}

void CalculatorCoordinator::copyColor(const ColorValue& color, ColorFormat format)
{
    dismissAndCopy(QString::fromStdString(color.text(format)));
}

QString CalculatorCoordinator::withoutGroupingCommas(const QString& text)
{
    // A comma goes when a digit comes before it and exactly three digits follow it before the
    // next non-digit, as in plain-form numbers; any other comma is the text's own.
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u',' && i > 0 && text[i - 1].isDigit()) {
            // Counts in the original text, so commas already dropped don't matter: in "1,234,567"
            // each comma sees three digits and goes, while in "1,2345" it sees four and stays.
            qsizetype digits = 0;
            while (i + 1 + digits < text.size() && text[i + 1 + digits].isDigit())
                ++digits;
            if (digits == 3)
                continue;
        }
        out += text[i];
    }
    return out;
}

void CalculatorCoordinator::clearHistory(std::function<void()> done)
{
    kit::DialogRequest request;
    request.title = coordinatorText("Clear calculation history?");
    request.message = coordinatorText("Every past calculation goes. This can't be undone.");
    request.symbol = QStringLiteral("plus.forwardslash.minus");
    request.tone = kit::DialogTone::danger;
    request.actions = {{coordinatorText("Clear History"), kit::DialogAction::Role::destructive},
                       {coordinatorText("Cancel"), kit::DialogAction::Role::cancel}};
    // Both indexes point into `actions` above, and the answer handler tests for 0 as well;
    // reordering the buttons means changing all three.
    request.defaultIndex = 0;
    request.cancelIndex = 1;
    // With no way to ask, nothing is cleared, yet `done` still runs so the caller can go on.
    if (!m_services.present) {
        if (done)
            done();
        return;
    }
    // The handler captures `this`, so the coordinator must outlive the dialog. Any index other
    // than 0 leaves the history as it was, including the cancel index given at once when another
    // dialog is showing.
    m_services.present(std::move(request), [this, done = std::move(done)](int index) {
        if (index == 0) {
            m_history.setEntries({});
            m_history.save();
        }
        if (done)
            done();
    });
}

} // namespace kv::calc
