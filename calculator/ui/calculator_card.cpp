/*
 * Turns a calculation result into what the lead card and its menu show, without painting anything.
 * calculatorCardContent applies the user's number format first, then fills either the error
 * message or the question and answer columns, whose text highlightedCalcText splits into runs.
 * calculatorResultActions takes the result as it came, and its rows hand that same result to the
 * coordinator when they run. The keyword set and the date formatter are built on first use and
 * kept.
 */
#include "calculator/ui/calculator_card.h"
#include <cmath>
#include <QFontMetricsF>
#include "palette/kit/kit_environment.h"

#include "calculator/ui/calculator_coordinator.h"

#include <QCoreApplication>

#include <unicode/datefmt.h>
#include <unicode/udisplaycontext.h>

#include <memory>
#include <set>

namespace kv::calc {

namespace {

QString cardText(const char* english) { return QCoreApplication::translate("CalculatorCard", english); }

// Entries are lower case because the lookup lowers each piece first. "in" is missing here since it
// may be a unit as well as a word; highlightedCalcText decides it by position.
const std::set<QString>& calculatorKeywords()
{
    static const std::set<QString> words{
        "to",    "of",  "off",     "on",  "as",   "from", "ago",     "at",  "tip",  "ratio", "average",
        "avg",   "mean", "sum",    "total", "round", "nearest", "and", "is", "what", "the",  "next",
        "last",  "+",   "-",       QStringLiteral("×"), QStringLiteral("÷"), "^", QStringLiteral("→"), "->", "mod"};
    return words;
}

// Keeps two rules for the run list: no run is empty, and neighbouring runs differ in `muted`,
// because text of the same kind joins the last run.
void appendRun(std::vector<launcher_ui::LeadCardRun>& runs, const QString& text, bool muted)
{
    if (text.isEmpty())
        return;
    if (!runs.empty() && runs.back().muted == muted)
        runs.back().text += text;
    else
        runs.push_back({text, muted});
}

} // namespace

double leadCardArrowSide(const kit::KitEnvironment& environment)
{
    // The line height is rounded up before the factor applies: a height of 18.2 gives 19 * 0.8 =
    // 15.2.
    static constexpr kit::FontToken title3{kit::TextStyle::title, QFont::DemiBold, false, 15};
    return std::ceil(QFontMetricsF(environment.font(title3)).height()) * 0.8;
}

std::vector<launcher_ui::LeadCardRun> highlightedCalcText(const QString& text)
{
    std::vector<launcher_ui::LeadCardRun> runs;
    // Empty parts are kept so that repeated spaces survive: "2  3" splits into "2", "" and "3",
    // and the loop puts one space before each piece but the first.
    const QStringList pieces = text.split(u' ', Qt::KeepEmptyParts);
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        if (i > 0)
            appendRun(runs, QStringLiteral(" "), false);
        const QString& piece = pieces[i];
        const QString lower = piece.toLower();
        // "in" is muted between two pieces unless the next is "in" too. In "5 in in cm" the first
        // stays plain as the unit and the second is muted; a closing "in" stays plain.
        const bool followedByNonIn = i + 1 < pieces.size() && pieces[i + 1].toLower() != QStringLiteral("in");
        if (calculatorKeywords().contains(lower) || (lower == QStringLiteral("in") && i > 0 && followedByNonIn)) {
            appendRun(runs, piece, true);
            continue;
        }
        QString plain;
        // Brackets are muted even when attached to a number: "(2" becomes a muted "(" and a plain
        // "2". Other keywords count only as whole pieces, so the plus in "2+3" stays plain.
        for (const QChar c : piece) {
            if (c == u'(' || c == u')') {
                appendRun(runs, plain, false);
                plain.clear();
                appendRun(runs, QString(c), true);
            } else {
                plain += c;
            }
        }
        appendRun(runs, plain, false);
    }
    return runs;
}

CalculatorCardContent calculatorCardContent(const CalcResult& raw, const CalcNumberFormat& format)
{
    const CalcResult result = applyToResult(format, raw);
    CalculatorCardContent content;
    content.showsRatesBadge = result.isCurrency;
    // Must return before the columns are filled, because result.value() is dereferenced there
    // without a check.
    if (const auto* error = result.error()) {
        content.isError = true;
        content.message = QString::fromStdString(error->message);
        return content;
    }
    auto badge = [](const std::optional<std::string>& text) {
        return text ? std::optional<QString>(QString::fromStdString(*text)) : std::nullopt;
    };
    content.question = {highlightedCalcText(QString::fromStdString(result.expression)), badge(result.sourceBadge),
                        QFont::Medium};
    content.answer = {highlightedCalcText(QString::fromStdString(result.value()->display)), badge(result.targetBadge),
                      QFont::DemiBold};
    return content;
}

QString ratesFreshnessText(double fetchedAt, double now)
{
    // One relative formatter for the process: medium date, short time, mid-sentence.
    static const std::unique_ptr<icu::DateFormat> formatter = [] {
        // The default locale is read on the first call and stays with the formatter for the life
        // of the process.
        std::unique_ptr<icu::DateFormat> f(icu::DateFormat::createDateTimeInstance(
            icu::DateFormat::kMediumRelative, icu::DateFormat::kShort, icu::Locale::getDefault()));
        if (f) {
            UErrorCode status = U_ZERO_ERROR;
            f->setContext(UDISPCTX_CAPITALIZATION_FOR_MIDDLE_OF_SENTENCE, status);
        }
        return f;
    }();
    Q_UNUSED(now);
    icu::UnicodeString formatted;
    // The stored time counts seconds from 2001, while UDate counts milliseconds from 1970, hence
    // the offset first and the factor after: 0 becomes 978307200000.
    if (formatter)
        formatter->format(static_cast<UDate>((fetchedAt + 978307200.0) * 1000.0), formatted);
    // Both sides hold UTF-16. The length is passed because ICU's buffer need not end in a null.
    const QString date = QString(reinterpret_cast<const QChar*>(formatted.getBuffer()), formatted.length());
    return cardText("Updated %1").arg(date);
}

CalculatorResultMenu calculatorResultActions(const CalcResult& result, const CalcNumberFormat& format,
                                             std::function<CalculatorCoordinator&()> coordinator)
{
    CalculatorResultMenu menu;
    menu.title = QString::fromStdString(apply(format, result.expression, true));
    // Captures the local menu by reference, so it may be used only within this function; the
    // actions it stores capture their own copies.
    auto item = [&](const char* title, const char* symbol, const char* shortcut, std::function<void()> action) {
        kit::PopoverMenuItem row;
        row.title = cardText(title);
        row.icon = kit::PopoverMenuIcon::symbol(QString::fromUtf8(symbol));
        row.shortcut = QString::fromUtf8(shortcut);
        row.action = std::move(action);
        menu.items.push_back(std::move(row));
    };
    // `coordinator` is called when the row runs, not while the menu is built, and the copied
    // result lets the menu outlive the caller's.
    item("Copy Answer", "doc.on.doc", "↵", [coordinator, result] { coordinator().copyAnswer(result); });
    if (result.canChain)
        item("Put Answer in Search Bar", "text.cursor", "Ctrl+↵",
             [coordinator, result] { coordinator().putAnswerInSearchBar(result); });
    item("Copy Calculation", "doc.on.doc.fill", "Ctrl+Shift+↵",
         [coordinator, result] { coordinator().copyCalculation(result); });
    return menu;
}

} // namespace kv::calc
