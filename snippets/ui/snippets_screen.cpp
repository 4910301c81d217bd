/*
 * Turns one search of the store into the rows, texts, actions and callbacks of the palette's
 * snippet list. The search runs once, in the constructor, and each index passed to a screen is a
 * position in that result. Clicks, Return, row commands and menu items end in calls on the
 * coordinator, apart from editing through the menu when the context supplies its own editor
 * callback. Closures that may outlive a screen capture copies of the context's callbacks and of
 * the record, not the screen itself. The store, palette, kit and coordinator are used without a
 * check, so the context must supply them.
 */
#include "snippets/ui/snippets_screen.h"

#include "core/localized_text.h"
#include "hotkeys/hot_key_manager.h"
#include "palette/core/palette_state.h"
#include "palette/kit/kit_environment.h"
#include "snippets/snippet_coordinator.h"
#include "snippets/snippet_template_engine.h"
#include "snippets/snippets_store.h"
#include "snippets/ui/snippets_content_view.h"

#include <QFileInfo>
#include <QLocale>

#include <cmath>

namespace kv {

namespace {

PopoverMenuItem snippetMenuItem(const QString& title, const char* symbol, const char* shortcut, std::function<void()> action)
{
    PopoverMenuItem item;
    item.title = title;
    item.icon = kit::PopoverMenuIcon::symbol(QString::fromLatin1(symbol));
    // The key caps include "↵", which Latin-1 cannot represent, so this string is decoded as
    // UTF-8, while the symbol names are plain ASCII.
    item.shortcut = QString::fromUtf8(shortcut);
    item.action = std::move(action);
    return item;
}

QString actionTitle(SnippetDefaultAction action)
{
    return action == SnippetDefaultAction::copy ? tr("Copy Snippet") : tr("Paste Snippet");
}

const char* actionSymbol(SnippetDefaultAction action)
{
    return action == SnippetDefaultAction::copy ? "doc.on.doc" : "text.quote";
}

// Gives the Ctrl+Return action: with copy as the default it is paste, and the reverse. The menu
// uses it for its second item, so both follow the same pairing.
SnippetDefaultAction otherAction(SnippetDefaultAction action)
{
    return action == SnippetDefaultAction::copy ? SnippetDefaultAction::paste : SnippetDefaultAction::copy;
}

} // namespace

SnippetsScreen::SnippetsScreen(SnippetsScreenContext context) : m_context(std::move(context))
{
    // Rows are a snapshot for the query at this moment. A later change of query or store shows
    // only in a newly built screen.
    m_rows = m_context.store->search(m_context.palette->query());
}

// The bounds check for all row lookups: a negative index, one past the end, or any index into an
// empty list gives null. The pointer refers into m_rows and lives no longer than this screen.
const StoredSnippet* SnippetsScreen::row(std::int64_t index) const
{
    if (index < 0 || index >= std::int64_t(m_rows.size()))
        return nullptr;
    return &m_rows[std::size_t(index)];
}

SnippetDefaultAction SnippetsScreen::defaultAction() const
{
    return m_context.defaultAction ? m_context.defaultAction() : SnippetDefaultAction::paste;
}

QString SnippetsScreen::emptyText() const
{
    // The order of the tests matters. Loading comes first, since the library may still be filling.
    // An enabled snippet then means the query filtered everything out, even if the store also
    // reports a failure. The failure text appears only when there is nothing enabled to search.
    if (m_context.store->state->kind == SnippetsStoreState::Kind::loading)
        return tr("Loading snippets…");
    const auto& all = *m_context.store->snippets;
    if (std::any_of(all.begin(), all.end(), [](const StoredSnippet& r) { return r.snippet.isEnabled; }))
        return tr("No matching snippets");
    // A library that could not be read is not an empty one: say why, and where it is put right.
    if (m_context.store->state->kind == SnippetsStoreState::Kind::failed)
        return tr("Couldn’t load the snippet library: %1\nCheck the folder, or choose another in Snippets settings.")
            .arg(m_context.store->state->message);
    return tr("No snippets yet");
}

QString SnippetsScreen::primaryActionTitle() const
{
    return actionTitle(defaultAction());
}

void SnippetsScreen::run(SnippetDefaultAction action, const StoredSnippet& record) const
{
    SnippetCoordinator& coordinator = m_context.coordinator();
    if (action == SnippetDefaultAction::copy)
        coordinator.copy(record.id());
    else
        coordinator.paste(record.id());
}

void SnippetsScreen::activate(std::int64_t index)
{
    if (const StoredSnippet* record = row(index))
        run(defaultAction(), *record);
}

bool SnippetsScreen::commandActivate(std::int64_t index)
{
    const StoredSnippet* record = row(index);
    if (!record)
        return false;
    // The default action is asked for at each press, so a changed setting takes effect without
    // rebuilding the screen.
    run(otherAction(defaultAction()), *record);
    return true;
}

bool SnippetsScreen::rowCommand(const PaletteRowCommand& command, std::int64_t index)
{
    const auto* chord = std::get_if<PaletteChordCommand>(&command);
    if (!chord)
        return false;
    // Creating a snippet needs no row, so it is handled before the lookup and works on an empty
    // list too.
    if (*chord == PaletteChordCommand::commandN) {
        m_context.coordinator().openEditor(std::nullopt);
        return true;
    }
    const StoredSnippet* found = row(index);
    if (!found)
        return false;
    // The record is copied so that nothing the coordinator does to this screen's rows can
    // invalidate it during the call.
    const StoredSnippet record = *found;
    auto coordinator = m_context.coordinator;
    // Without a scheduler for later work, the work runs at once, before the key handling returns.
    const auto later = [this](std::function<void()> work) {
        if (m_context.later)
            m_context.later(std::move(work));
        else
            work();
    };
    switch (*chord) {
    // The closure holds the id and the coordinator getter by value, because it may run after this
    // screen and its rows are gone.
    case PaletteChordCommand::controlX: later([coordinator, id = record.id()] { coordinator().remove(id); }); return true;
    case PaletteChordCommand::commandE: coordinator().openEditor(record); return true;
    case PaletteChordCommand::commandF: coordinator().revealInFileManager(record.filePath); return true;
    case PaletteChordCommand::commandPeriod: later([coordinator, id = record.id()] { coordinator().togglePin(id); }); return true;
    default: return false;
    }
}

std::optional<PopoverMenuContent> SnippetsScreen::actionMenuModel(std::int64_t index) const
{
    const StoredSnippet* found = row(index);
    if (!found)
        return std::nullopt;
    const StoredSnippet record = *found;
    const SnippetDefaultAction first = defaultAction();
    const SnippetDefaultAction second = otherAction(first);
    auto coordinator = m_context.coordinator;
    auto edit = m_context.editSnippet;
    // The same fallback as in the row commands, but held by value: the menu's closures can run
    // long after this method has returned.
    auto later = m_context.later ? m_context.later : [](std::function<void()> work) { work(); };
    const QString id = record.id();
    // Builds the closure for one action, so the two leading items differ only in the action they
    // carry. The store record is found again by id when the item is chosen.
    const auto perform = [coordinator, id](SnippetDefaultAction action) {
        return [coordinator, id, action] {
            if (action == SnippetDefaultAction::copy)
                coordinator().copy(id);
            else
                coordinator().paste(id);
        };
    };
    PopoverMenuContent menu;
    menu.header = record.snippet.name;
    menu.items.push_back(snippetMenuItem(actionTitle(first), actionSymbol(first), "↵", perform(first)));
    menu.items.push_back(snippetMenuItem(actionTitle(second), actionSymbol(second), "Ctrl ↵", perform(second)));
    auto editItem = snippetMenuItem(tr("Edit Snippet"), "pencil", "Ctrl E", [coordinator, edit, record] {
        if (edit)
            edit(record);
        else
            coordinator().openEditor(record);
    });
    editItem.startsSection = true;
    menu.items.push_back(std::move(editItem));
    menu.items.push_back(snippetMenuItem(tr("Create Snippet"), "plus", "Ctrl N", [coordinator] { coordinator().openEditor(std::nullopt); }));
    const bool pinned = record.snippet.isPinned;
    menu.items.push_back(snippetMenuItem(pinned ? tr("Unpin Snippet") : tr("Pin Snippet"), pinned ? "pin.slash" : "pin", "Ctrl .",
                                         [coordinator, later, id] { later([coordinator, id] { coordinator().togglePin(id); }); }));
    auto reveal = snippetMenuItem(tr("Show in File Manager"), "folder", "Ctrl F",
                                  [coordinator, path = record.filePath] { coordinator().revealInFileManager(path); });
    reveal.startsSection = true;
    menu.items.push_back(std::move(reveal));
    auto remove = snippetMenuItem(tr("Delete Snippet"), "trash", "Super X",
                                  [coordinator, later, id] { later([coordinator, id] { coordinator().remove(id); }); });
    remove.startsSection = true;
    remove.isDestructive = true;
    menu.items.push_back(std::move(remove));
    return menu;
}

// Starts a header whenever the title differs from the previous row's, so the results must arrive
// with pinned snippets grouped together, or a header would repeat. Two pinned results and one
// other give: "Pinned" (-1), 0, 1, "Snippets" (-1), 2. Empty results give no headers.
std::vector<SnippetListRow> SnippetsScreen::sectionRows(const std::vector<StoredSnippet>& results)
{
    std::vector<SnippetListRow> rows;
    // Empty until the first row, which therefore always gets a header.
    std::optional<QString> current;
    for (std::size_t i = 0; i < results.size(); ++i) {
        const QString title = results[i].snippet.isPinned ? tr("Pinned") : tr("Snippets");
        if (!current || *current != title) {
            rows.push_back({title, -1});
            current = title;
        }
        rows.push_back({QString(), std::int64_t(i)});
    }
    return rows;
}

std::vector<SnippetInfoRow> SnippetsScreen::infoRows(const StoredSnippet& record, const std::vector<QString>& keyCaps)
{
    std::vector<SnippetInfoRow> rows;
    rows.push_back({tr("Name"), record.snippet.name});
    if (record.snippet.keyword && !record.snippet.keyword->isEmpty())
        rows.push_back({tr("Keyword"), *record.snippet.keyword});
    if (!keyCaps.empty()) {
        QString joined;
        for (const QString& cap : keyCaps)
            joined += cap;
        rows.push_back({tr("Shortcut"), joined});
    }
    rows.push_back({tr("File"), QFileInfo(record.filePath).fileName()});
    // Formatted by the default locale, so digit grouping follows the user's conventions.
    rows.push_back({tr("Characters"), QLocale().toString(SnippetTemplateEngine::characterCount(record.snippet.text))});
    return rows;
}

// Rounds to the nearest whole number, because a plain cast would drop a pixel if the product fell
// just below one: 290 × 1.1 must give 319, not 318.
int SnippetsScreen::listWidth(double scale)
{
    // 290, 319 and 348 points at the three interface sizes.
    return int(std::lround(290 * scale));
}

QWidget* SnippetsScreen::content(QWidget* parent, std::int64_t selection, const ScrollIntent& scroll)
{
    // The body shown now takes the new input, so assistive technology meets one list whose
    // selection moves.
    auto* view = kit::shownPaintedList<SnippetsContentView>(parent);
    if (!view)
        view = new SnippetsContentView(*m_context.kit, m_context.hotKeys, parent);
    SnippetsListView* list = view->list();
    if (m_context.scheduler)
        list->installScrollbar(*m_context.scheduler);
    PaletteState* palette = m_context.palette;
    // The callbacks are assigned on each render, so a reused view never keeps those of an earlier
    // screen.
    list->hoverArmed = [palette] { return palette->hoverHighlightArmed(); };
    // A selection outside the rows reaches the view as no selection.
    const StoredSnippet* selected = row(selection);
    view->setContent(m_rows, selected ? std::optional(selection) : std::nullopt, emptyText(), scroll);
    auto context = m_context;
    list->onSelect = [palette](std::int64_t index) {
        if (palette->selection() != index)
            palette->setSelection(index);
    };
    // Builds a fresh screen from the copied context instead of capturing this one, which may be
    // gone by the time of the click. That screen searches again, and the index is looked up in its
    // result.
    list->onActivate = [context](std::int64_t index) { SnippetsScreen(context).activate(index); };
    // The selection moves first, because the menu opens for whichever row is currently selected.
    list->onActions = [palette, context](std::int64_t index) {
        if (palette->selection() != index)
            palette->setSelection(index);
        if (context.openActions)
            context.openActions();
    };
    if (m_context.shownBody)
        *m_context.shownBody = view;
    return view;
}

bool SnippetsScreen::copyBodySelection()
{
    // The guarded pointer turns null when the body is destroyed, and the cast also gives null for
    // a body of another type. Both cases end in false.
    auto* view = m_context.shownBody ? qobject_cast<SnippetsContentView*>(m_context.shownBody->data()) : nullptr;
    QPlainTextEdit* text = view ? view->templateView() : nullptr;
    // False tells the caller that nothing was copied here, as when the template is hidden or has
    // no selected text.
    if (!text || !text->isVisible() || !text->textCursor().hasSelection())
        return false;
    text->copy();
    return true;
}

} // namespace kv
