/*
 * A screen is a snapshot of one query: the constructor searches the history, evaluates the text
 * and fixes the row list, and no method changes that list afterwards. Methods that take a row
 * index resolve it through row(), so a stale or negative index becomes null instead of an invalid
 * read. content() passes the same data to the list view and translates between the view's entry
 * indexes and the screen's row indexes. The callbacks it installs capture copies and pointers from
 * the services, not the screen itself, so they keep working after this object is gone.
 */
#include "calculator/ui/calculator_history_screen.h"

#include "calculator/ui/calculator_card.h"
#include "calculator/ui/calculator_coordinator.h"
#include "calculator/ui/calculator_history_list_view.h"
#include "palette/kit/ui/painted_list_accessibility.h"
#include "palette/kit/ui/thin_scrollbar.h"
#include "palette/core/palette_state.h"

#include <QCoreApplication>

namespace kv::calc {

namespace {

QString historyScreenText(const char* english) { return QCoreApplication::translate("CalculatorHistory", english); }

// The interval is half open: an instant exactly at midnight belongs to the day that starts there,
// not to the one that ends. A missing interval contains nothing, so the caller falls through to
// its next test.
bool contains(const std::optional<CalcInterval>& interval, double instant)
{
    return interval && instant >= interval->start && instant < interval->end;
}

} // namespace

// The tests run from the narrowest span to the widest and the first match wins. With now on
// Wednesday the 14th and weeks starting on Monday, the 13th is "Yesterday", the 12th "This Week",
// the 2nd "This Month" and any day of the month before "Earlier". On the 1st, the day before is
// still "Yesterday" although its month differs.
QString dateSectionTitle(double instant, double now, const CalcCalendar& calendar)
{
    const auto today = calendar.interval(CalcComponent::day, now);
    if (contains(today, instant))
        return historyScreenText("Today");
    // One second before today's start lies in the previous day however long that day was. Stepping
    // back 24 hours from the start would skip past a 23-hour day when the clocks change.
    if (today && contains(calendar.interval(CalcComponent::day, today->start - 1), instant))
        return historyScreenText("Yesterday");
    if (contains(calendar.interval(CalcComponent::weekOfYear, now), instant))
        return historyScreenText("This Week");
    if (contains(calendar.interval(CalcComponent::month, now), instant))
        return historyScreenText("This Month");
    return historyScreenText("Earlier");
}

CalculatorHistoryScreen::CalculatorHistoryScreen(CalculatorHistoryServices services) : m_services(std::move(services))
{
    const QString query = m_services.palette->query();
    const CalcNumberFormat format = m_services.numberFormat ? m_services.numberFormat() : CalcNumberFormat::english();
    // The history is searched in the plain number form; a number the format cannot read is
    // searched as typed.
    const auto normalised = normalize(format, query.toStdString());
    // Only the search uses the normalised text; the evaluator below gets the query exactly as
    // typed.
    m_results = m_services.history->search(normalised ? QString::fromStdString(*normalised) : query);
    if (m_services.evaluate)
        m_live = m_services.evaluate(query);
    m_rows.reserve(m_results.size() + 1);
    // The live result has to go in first: content() counts on it being row 0, with stored entry k
    // at row k + 1. Without a live result entry k is row k.
    if (m_live)
        m_rows.emplace_back(*m_live);
    for (const auto& entry : m_results)
        m_rows.emplace_back(entry);
}

// The returned pointer aims into m_rows and is valid as long as the screen, because the vector is
// not resized after construction.
const CalculatorHistoryScreen::Row* CalculatorHistoryScreen::row(std::int64_t index) const
{
    if (index < 0 || index >= static_cast<std::int64_t>(m_rows.size()))
        return nullptr;
    return &m_rows[static_cast<std::size_t>(index)];
}

std::optional<QString> CalculatorHistoryScreen::emptyText() const
{
    if (!m_rows.empty())
        return std::nullopt;
    // Trimming makes a query of spaces count as nothing typed, so it gets the sentence for an
    // empty history rather than the one for a failed search.
    const QString trimmed = m_services.palette->query().trimmed();
    return trimmed.isEmpty() ? historyScreenText("No calculations yet") : historyScreenText("No matching calculations");
}

QString CalculatorHistoryScreen::primaryActionTitle() const { return historyScreenText("Copy Answer"); }

// Only a live result without a value is refused. An index without a row answers true here, and
// activate() then does nothing.
bool CalculatorHistoryScreen::canActivate(std::int64_t index) const
{
    const Row* r = row(index);
    if (const auto* result = r ? std::get_if<CalcResult>(r) : nullptr)
        return result->isValue();
    return true;
}

// Answers false in the same cases where actionMenuModel() returns no menu: no such row, or a live
// result that holds no value.
bool CalculatorHistoryScreen::hasActions(std::int64_t index) const
{
    const Row* r = row(index);
    if (!r)
        return false;
    if (const auto* result = std::get_if<CalcResult>(r))
        return result->isValue();
    return true;
}

// Each action captures its entry, or just the id, by value together with the coordinator getter or
// the store pointer. The menu can therefore be used after the screen that built it is destroyed.
CalculatorHistoryScreen::Menu CalculatorHistoryScreen::entryActions(const CalcHistoryEntry& entry) const
{
    const CalcNumberFormat format = m_services.numberFormat ? m_services.numberFormat() : CalcNumberFormat::english();
    Menu menu;
    // The flag is the one content() passes for expressions, so the menu title reads the same as
    // the row.
    menu.title = QString::fromStdString(apply(format, entry.expression.toStdString(), true));
    auto coordinator = m_services.coordinator;
    CalculatorHistoryStore* history = m_services.history;
    auto add = [&](const char* title, const char* symbol, const char* shortcut, bool startsSection, bool destructive,
                   std::function<void()> action) {
        kit::PopoverMenuItem item;
        item.title = historyScreenText(title);
        item.icon = kit::PopoverMenuIcon::symbol(QString::fromUtf8(symbol));
        item.shortcut = QString::fromUtf8(shortcut);
        item.startsSection = startsSection;
        item.isDestructive = destructive;
        item.action = std::move(action);
        menu.items.push_back(std::move(item));
    };
    add("Copy Answer", "doc.on.doc", "↵", false, false, [coordinator, entry] { coordinator().copyEntryAnswer(entry); });
    add("Copy Expression", "doc.on.doc.fill", "Ctrl+↵", false, false,
        [coordinator, entry] { coordinator().copyExpression(entry); });
    // The deleting items form one section: this item opens it and the next continues it, hence
    // true and then false for startsSection.
    add("Delete Entry", "trash", "Super+X", true, true, [history, id = entry.id] { history->remove(id); });
    add("Delete All Entries", "trash", "Super+Shift+X", false, true, [coordinator] { coordinator().clearHistory(); });
    return menu;
}

std::optional<PopoverMenuContent> CalculatorHistoryScreen::actionMenuModel(std::int64_t index) const
{
    const Row* r = row(index);
    if (!r)
        return std::nullopt;
    if (const auto* entry = std::get_if<CalcHistoryEntry>(r)) {
        auto menu = entryActions(*entry);
        return PopoverMenuContent{menu.title, std::move(menu.items)};
    }
    // The entry case has returned above and the variant has two alternatives, so this get cannot
    // throw.
    const auto& result = std::get<CalcResult>(*r);
    if (!result.isValue())
        return std::nullopt;
    auto menu = calculatorResultActions(result, m_services.numberFormat ? m_services.numberFormat() : CalcNumberFormat::english(),
                                        m_services.coordinator);
    return PopoverMenuContent{menu.title, std::move(menu.items)};
}

void CalculatorHistoryScreen::activate(std::int64_t index)
{
    const Row* r = row(index);
    if (!r)
        return;
    if (const auto* result = std::get_if<CalcResult>(r))
        m_services.coordinator().copyAnswer(*result);
    else
        m_services.coordinator().copyEntryAnswer(std::get<CalcHistoryEntry>(*r));
}

// A live answer goes into the search bar and the coordinator's own reply is passed back; a stored
// entry has its expression copied and always reports true.
bool CalculatorHistoryScreen::commandActivate(std::int64_t index)
{
    const Row* r = row(index);
    if (!r)
        return false;
    if (const auto* result = std::get_if<CalcResult>(r))
        return m_services.coordinator().putAnswerInSearchBar(*result);
    m_services.coordinator().copyExpression(std::get<CalcHistoryEntry>(*r));
    return true;
}

bool CalculatorHistoryScreen::rowCommand(const PaletteRowCommand& command, std::int64_t index)
{
    const auto* chord = std::get_if<PaletteChordCommand>(&command);
    if (!chord)
        return false;
    const Row* r = row(index);
    switch (*chord) {
    case PaletteChordCommand::controlX:
    case PaletteChordCommand::commandDelete:
        // On the live row or without a row nothing is removed, yet the chord still reports true.
        if (const auto* entry = r ? std::get_if<CalcHistoryEntry>(r) : nullptr)
            m_services.history->remove(entry->id);
        return true;
    // Clearing ignores the index and goes through the coordinator, whereas removing a single entry
    // calls the store directly.
    case PaletteChordCommand::controlShiftX:
        m_services.coordinator().clearHistory();
        return true;
    case PaletteChordCommand::commandShiftReturn:
        if (const auto* result = r ? std::get_if<CalcResult>(r) : nullptr; result && result->isValue()) {
            m_services.coordinator().copyCalculation(*result);
            return true;
        }
        return false;
    default:
        return false;
    }
}

QWidget* CalculatorHistoryScreen::content(QWidget* parent, std::int64_t selection, const ScrollIntent& scroll)
{
    CalculatorHistoryListView::Input input;
    input.emptyText = emptyText();
    input.live = m_live;
    input.liveSelected = m_live && selection == 0;
    const Row* selected = row(selection);
    // selectedID stays unset when the live row is selected or the selection is out of range.
    if (const auto* entry = selected ? std::get_if<CalcHistoryEntry>(selected) : nullptr)
        input.selectedID = entry->id;
    const double now = m_services.now ? m_services.now() : 0;
    const CalcCalendar calendar = m_services.calendar ? m_services.calendar() : CalcCalendar::current();
    const CalcNumberFormat format = m_services.numberFormat ? m_services.numberFormat() : CalcNumberFormat::english();
    // Entries are pushed in the order of m_results, which lets the select callback turn a view
    // index into a row index by adding an offset. The constant added to createdAt moves it onto
    // the seconds-since-1970 scale that dateSectionTitle() expects.
    for (const auto& entry : m_results)
        input.entries.push_back({entry.id, dateSectionTitle(entry.createdAt + 978307200.0, now, calendar),
                                 QString::fromStdString(apply(format, entry.expression.toStdString(), true)),
                                 QString::fromStdString(apply(format, entry.result.toStdString(), false))});
    // The list shown now takes the new input, so that assistive technology meets one list whose
    // selection moves rather than a new list at every step.
    auto* view = kit::shownPaintedList<CalculatorHistoryListView>(parent);
    // The scroll bar is made together with the list, so a reused list does not gain a second one.
    if (!view) {
        view = new CalculatorHistoryListView(*m_services.environment, m_services.cards, parent);
        if (m_services.scheduler)
            new kit::ThinScrollbar(view, *m_services.environment, *m_services.scheduler);
    }
    PaletteState* palette = m_services.palette;
    auto openActions = m_services.openActions;
    const std::int64_t first = m_live ? 1 : 0;
    auto services = m_services;
    CalculatorHistoryListView::Callbacks callbacks;
    // With a live row, entry 2 of the view becomes palette row 3; without one it stays 2. An
    // unchanged selection is not set again.
    callbacks.select = [palette, first](int entryIndex) {
        if (palette->selection() != first + entryIndex)
            palette->setSelection(first + entryIndex);
    };
    // A new screen is built from the palette's current query, so the current selection is looked
    // up in rows that match it.
    callbacks.activate = [services, palette] {
        CalculatorHistoryScreen fresh(services);
        fresh.activate(palette->selection());
    };
    callbacks.actions = [openActions] {
        if (openActions)
            openActions();
    };
    callbacks.activateLive = [services, palette] {
        if (palette->selection() != 0)
            palette->setSelection(0);
        CalculatorHistoryScreen(services).activate(0);
    };
    // openActions takes no row, so the selection is moved to the live row before the call.
    callbacks.liveActions = [palette, openActions, live = m_live] {
        if (!live || !live->isValue())
            return;
        if (palette->selection() != 0)
            palette->setSelection(0);
        if (openActions)
            openActions();
    };
    callbacks.hoverArmed = [palette] { return palette->hoverHighlightArmed(); };
    // Input and callbacks are handed over together, so the captured offset and live result belong
    // to the rows being shown.
    view->show(std::move(input), scroll, std::move(callbacks));
    return view;
}

} // namespace kv::calc
