#pragma once
// What the user does with a calculator answer: copy it, copy the whole calculation, put it back
// into the search field, copy a stored entry's expression, clear the history after asking. The
// only place an answer enters the history. Reaches the palette, the clipboard and the dialogs
// through the services the application hands it, so tests drive it with fakes. Main thread only.

#include "calculator/calc_number_format.h"
#include "calculator/calc_types.h"
#include "calculator/calculator_history_store.h"
#include "calculator/colours.h"
#include "palette/kit/dialog_request.h"

#include <QString>

#include <functional>

namespace kv::calc {

struct CalculatorServices {
    std::function<CalcNumberFormat()> numberFormat;
    // Ends the menu-search and window-switch sessions and hides the palette without handing
    // focus back.
    std::function<void()> dismiss;
    // The same, then focus goes back to the window or application the palette was opened over.
    std::function<void()> dismissRestoringFocus;
    // Plain text on the clipboard, nothing else.
    std::function<void(const QString& text)> copy;
    std::function<bool()> isComposing;
    // Sets the search text and renews the query-rewrite token.
    std::function<void(const QString& query)> rewriteQuery;
    // Shows the dialog, or answers at once with its cancel index when another one is showing.
    std::function<void(kit::DialogRequest request, std::function<void(int)> answer)> present;
};

class CalculatorCoordinator {
public:
    CalculatorCoordinator(CalculatorHistoryStore& history, CalculatorServices services);

    void copyAnswer(const CalcResult& result);
    bool putAnswerInSearchBar(const CalcResult& result);
    void copyCalculation(const CalcResult& result);
    void copyExpression(const CalcHistoryEntry& entry);
    // A stored entry's answer: grouping commas dropped, then the user's number style. Nothing
    // is recorded, and focus goes back to where the palette was opened from.
    void copyEntryAnswer(const CalcHistoryEntry& entry);
    // The colour card's copy: the palette closes and the colour's text in `format` is copied.
    void copyColor(const ColorValue& color, ColorFormat format);
    // `done` runs once the user has answered.
    void clearHistory(std::function<void()> done = {});

    // "1,234.5" → "1234.5": only commas between digit groups go, so "3 March, 2031" keeps its.
    static QString withoutGroupingCommas(const QString& text);

private:
    void record(const CalcResult& result);
    void takeAnswer(const CalcResult& result, bool withExpression);
    void dismissAndCopy(const QString& text);
    QString localised(const std::string& text, bool isExpression) const;

    CalculatorHistoryStore& m_history;
    CalculatorServices m_services;
};

} // namespace kv::calc
