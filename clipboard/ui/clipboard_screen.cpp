/*
 * Puts the clipboard history into the palette: it lists the entries that match the query and
 * filter, runs the chosen action on one of them, and builds the menus and the view. A screen holds
 * the rows it took at construction; closures that run later keep a pointer to the context and,
 * where needed, make a new screen from it, so the context must outlive the view and the menus. The
 * store can change between renders, so the callbacks that select or activate find an entry again
 * by its id instead of relying on the drawn row number.
 */
#include "clipboard/ui/clipboard_screen.h"

#include <QCoreApplication>

#include "clipboard/clipboard_coordinator.h"
#include "clipboard/clipboard_store.h"
#include "clipboard/clipboard_text_indexer.h"
#include "clipboard/ui/clipboard_view.h"
#include "hotkeys/ui/slot_chord_reveal.h"
#include "files/ui/file_preview_kind.h"
#include "palette/core/palette_state.h"
#include "palette/kit/kit_environment.h"
#include "palette/kit/ui/bar_buttons.h"
#include "settings/app_settings.h"

#include <QClipboard>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QTextBoundaryFinder>

#include <memory>
#include <vector>

namespace kv {

// The rows are read once, here; later changes in the store show up in the next screen, not in this
// one.
ClipboardScreen::ClipboardScreen(ClipboardScreenContext& context)
    : m_context(context), m_rows(context.store.results(context.palette.query(), context.palette.clipboardFilter()))
{
}

// A negative row number or one past the end gives none, so the actions below do nothing on an
// empty list. The result is a copy, which holds even if the store changes while an action runs.
std::optional<ClipboardItem> ClipboardScreen::entryAt(std::int64_t index) const
{
    if (index < 0 || index >= rowCount())
        return std::nullopt;
    return m_rows[std::size_t(index)];
}

QString ClipboardScreen::primaryActionTitle() const
{
    const ClipboardDefaultAction fallback = m_context.settings.clipboardDefaultAction.value();
    const auto entry = entryAt(m_context.palette.selection());
    // With an entry selected, the title is what Return would do to it, which may differ from the
    // setting; with none, or when no action resolves, the setting's own title shows.
    const auto action = entry ? resolveClipboardAction(ClipboardChord::return_, *entry, fallback) : std::optional(fallback);
    return actionTitle(action.value_or(fallback), m_context.palette.pasteTarget());
}

QString ClipboardScreen::actionTitle(ClipboardDefaultAction action, const std::optional<PasteTarget>& target)
{
    // Without a target there is no name to put in the title, so the plain title of the action
    // serves.
    if (!target)
        return clipboardActionTitle(action);
    switch (action) {
    case ClipboardDefaultAction::paste: return QCoreApplication::translate("ClipboardHistory", "Paste to %1").arg(target->name);
    case ClipboardDefaultAction::copy: return clipboardActionTitle(action);
    case ClipboardDefaultAction::pastePlainText:
        return QCoreApplication::translate("ClipboardHistory", "Paste as Plain Text to %1").arg(target->name);
    }
    return clipboardActionTitle(action);
}

QString ClipboardScreen::rowSymbol(const ClipboardItem& entry)
{
    switch (entry.kind) {
    case ClipboardItem::Kind::text: return QStringLiteral("doc.text");
    case ClipboardItem::Kind::image: return QStringLiteral("photo");
    case ClipboardItem::Kind::file: break;
    }
    if (!entry.text)
        return QStringLiteral("doc");
    switch (files::classifyFile(*entry.text, false)) {
    case files::FileKind::image: return QStringLiteral("photo");
    case files::FileKind::movie: return QStringLiteral("film");
    case files::FileKind::audio: return QStringLiteral("waveform");
    case files::FileKind::pdf: return QStringLiteral("doc.richtext");
    default: return QStringLiteral("doc");
    }
}

bool ClipboardScreen::canQuickLook(const ClipboardItem& entry)
{
    // An image entry's file is the picture the history stored: the preview shows it, whatever
    // the desktop's type database says of its name.
    if (entry.kind == ClipboardItem::Kind::image)
        return entry.imagePath.has_value();
    // An image path wins; failing that, a file entry's text is its path. A text entry without an
    // image path has nothing to look at.
    const std::optional<QString> path = entry.imagePath ? entry.imagePath
                                        : entry.kind == ClipboardItem::Kind::file ? entry.text
                                                                                  : std::nullopt;
    return path && files::canQuickLook(*path, false);
}

// Starts at the first entry that is not pinned; when the store finds none, at row 0.
std::int64_t ClipboardScreen::initialSelection() const
{
    return m_context.store.firstUnpinnedIndex(m_context.palette.query(), m_context.palette.clipboardFilter()).value_or(0);
}

// The three chords come through here, from keys and from the menu alike. False means that the
// chord resolves to no action for this entry and nothing was done; commandActivate and
// commandControlActivate hand that on to their caller.
bool ClipboardScreen::run(ClipboardChord chord, const ClipboardItem& entry)
{
    const auto action = resolveClipboardAction(chord, entry, m_context.settings.clipboardDefaultAction.value());
    if (!action)
        return false;
    ClipboardCoordinator& coordinator = m_context.coordinator;
    switch (*action) {
    case ClipboardDefaultAction::paste: coordinator.paste(entry); break;
    case ClipboardDefaultAction::copy: coordinator.copy(entry); break;
    case ClipboardDefaultAction::pastePlainText: coordinator.pastePlainText(entry); break;
    }
    return true;
}

void ClipboardScreen::activate(std::int64_t index)
{
    if (const auto entry = entryAt(index))
        run(ClipboardChord::return_, *entry);
}

bool ClipboardScreen::commandActivate(std::int64_t index)
{
    const auto entry = entryAt(index);
    return entry && run(ClipboardChord::command, *entry);
}

bool ClipboardScreen::commandControlActivate(std::int64_t index)
{
    const auto entry = entryAt(index);
    return entry && run(ClipboardChord::controlCommand, *entry);
}

// Goes past run: this action does not depend on the setting, so any existing row accepts it.
bool ClipboardScreen::optionActivate(std::int64_t index)
{
    const auto entry = entryAt(index);
    if (!entry)
        return false;
    m_context.coordinator.pasteKeepingPaletteOpen(*entry);
    return true;
}

void ClipboardScreen::togglePin(const ClipboardItem& entry)
{
    if (entry.isPinned())
        m_context.store.unpin(entry);
    else
        m_context.store.pin(entry);
    // Pinning may move the entry to another row, so the selection is set again from the entry, not
    // from its old row, and only once the store has changed; the follow token is raised after
    // that.
    m_context.coordinator.selectEntry(entry);
    m_context.palette.bumpFollowToken();
}

bool ClipboardScreen::rowCommand(const PaletteRowCommand& command, std::int64_t index)
{
    if (const auto* slot = std::get_if<FavoriteSlot>(&command)) {
        // The slot counts among the pinned entries under the current query and filter; the row
        // given in index plays no part.
        const auto entry = m_context.store.pinnedItem(slot->index, m_context.palette.query(), m_context.palette.clipboardFilter());
        return entry && run(ClipboardChord::return_, *entry);
    }
    const auto chord = std::get<PaletteChordCommand>(command);
    // Handled before the row is looked up, as deleting everything needs none.
    if (chord == PaletteChordCommand::controlShiftX) {
        m_context.coordinator.deleteAll();
        return true;
    }
    const auto entry = entryAt(index);
    if (!entry)
        return false;
    // The conditions below are those by which actionMenuModel offers the matching items; change
    // both together, or a key and its menu item will disagree.
    switch (chord) {
    case PaletteChordCommand::controlX:
    case PaletteChordCommand::commandDelete:
        m_context.coordinator.deleteEntry(*entry);
        return true;
    case PaletteChordCommand::commandY:
        if (!canQuickLook(*entry))
            return false;
        m_context.coordinator.quickLook(*entry);
        return true;
    case PaletteChordCommand::commandPeriod:
        togglePin(*entry);
        return true;
    case PaletteChordCommand::commandShiftT:
        if (!entry->hasImagePreview() && clipboard_text::modeFor(*entry) != clipboard_text::Mode::pdf)
            return false;
        m_context.coordinator.copyText(*entry);
        return true;
    case PaletteChordCommand::commandF:
        if (entry->kind == ClipboardItem::Kind::text)
            return false;
        m_context.coordinator.revealInFileManager(*entry);
        return true;
    case PaletteChordCommand::commandE:
        if (entry->kind != ClipboardItem::Kind::text)
            return false;
        m_context.coordinator.editEntry(*entry);
        return true;
    default:
        return false;
    }
}

QString ClipboardScreen::menuHeader(const ClipboardItem& entry)
{
    switch (entry.kind) {
    case ClipboardItem::Kind::image: return QCoreApplication::translate("ClipboardHistory", "Image");
    case ClipboardItem::Kind::file:
        if (!entry.text)
            return QCoreApplication::translate("ClipboardHistory", "File");
        // QFileInfo gives no name for a path that ends in a slash, so one slash is taken off:
        // /tmp/box/ reads box.
        return QFileInfo(entry.text->endsWith(u'/') ? entry.text->chopped(1) : *entry.text).fileName();
    case ClipboardItem::Kind::text: {
        // Split at every white space a person sees as one (a no-break space, a line separator,
        // an ideographic space too), and cut at 40 characters as read, never inside one.
        static const QRegularExpression whitespace(QStringLiteral("\\s+"), QRegularExpression::UseUnicodePropertiesOption);
        // The words are joined by single spaces, so line breaks and runs of blanks shrink to one,
        // and blanks at either end vanish.
        QString words;
        for (const QString& word : entry.text.value_or(QString()).split(whitespace, Qt::SkipEmptyParts)) {
            if (!words.isEmpty())
                words += u' ';
            words += word;
        }
        // Moves 40 grapheme boundaries forward. A shorter text runs out first and is returned
        // whole, an empty one at the first step; otherwise the position is where the 40th
        // character ends.
        QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, words);
        for (int count = 0; count < 40; ++count)
            if (graphemes.toNextBoundary() < 0)
                return words;
        return words.left(graphemes.position());
    }
    }
    return {};
}

QString ClipboardScreen::rowTitle(const ClipboardItem& entry)
{
    if (entry.kind != ClipboardItem::Kind::text)
        return menuHeader(entry);
    // The first 200 characters (never a part of one), trimmed; of a text with line breaks only
    // the first line shows.
    const QString text = entry.text.value_or(QString());
    // At most 1000 UTF-16 units are scanned, which bounds the cost of a title for a very long
    // text.
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text.left(1000));
    // The last boundary found. For "abc" it goes 1, 2, 3, then -1 ends the loop and all three
    // characters stay.
    qsizetype end = 0;
    for (int count = 0; count < 200; ++count) {
        const qsizetype next = graphemes.toNextBoundary();
        if (next < 0)
            break;
        end = next;
    }
    // Trimmed before the split: a text that opens with blank lines would otherwise have an empty
    // first line and thus no title.
    const QString trimmed = text.left(end).trimmed();
    static const QRegularExpression lineBreak(QStringLiteral("[\\n\\r\\x{2028}\\x{2029}]"));
    return trimmed.section(lineBreak, 0, 0);
}

std::optional<PopoverMenuContent> ClipboardScreen::actionMenuModel(std::int64_t index) const
{
    const auto entry = entryAt(index);
    if (!entry)
        return std::nullopt;
    using kit::PopoverMenuIcon;
    // The menu's actions may run when this screen is gone, so they capture the context pointer and
    // a copy of the entry, never `this`.
    ClipboardScreenContext* context = &m_context;
    const ClipboardItem item = *entry;
    PopoverMenuContent menu;
    menu.header = menuHeader(item);
    const auto target = context->palette.pasteTarget();
    const std::pair<ClipboardChord, const char*> chords[] = {
        {ClipboardChord::return_, "↵"}, {ClipboardChord::command, "Ctrl ↵"}, {ClipboardChord::controlCommand, "Super Ctrl ↵"}};
    for (const auto& [chord, keys] : chords) {
        // A chord that resolves to nothing for this entry gets no item, just as its key does
        // nothing.
        const auto action = resolveClipboardAction(chord, item, context->settings.clipboardDefaultAction.value());
        if (!action)
            continue;
        PopoverMenuItem menuItem;
        menuItem.title = actionTitle(*action, target);
        switch (*action) {
        case ClipboardDefaultAction::paste:
            menuItem.icon = target && target->iconPath ? PopoverMenuIcon::file(*target->iconPath)
                                                       : PopoverMenuIcon::symbol(QStringLiteral("doc.on.clipboard"));
            break;
        case ClipboardDefaultAction::copy:
            menuItem.icon = PopoverMenuIcon::symbol(QStringLiteral("doc.on.doc"));
            break;
        case ClipboardDefaultAction::pastePlainText:
            menuItem.icon = target && target->iconPath ? PopoverMenuIcon::file(*target->iconPath)
                                                       : PopoverMenuIcon::symbol(QStringLiteral("doc.plaintext"));
            break;
        }
        menuItem.shortcut = QString::fromUtf8(keys);
        // Keeps the chord, not the resolved action: run resolves it again from the setting as it
        // stands when the item is chosen.
        menuItem.action = [context, item, chord = chord] { ClipboardScreen(*context).run(chord, item); };
        menu.items.push_back(std::move(menuItem));
    }
    // Adds one item; the reference it gives holds only until the next item is added.
    const auto add = [&menu](QString title, QString symbol, std::optional<QString> shortcut, std::function<void()> action) -> PopoverMenuItem& {
        PopoverMenuItem menuItem;
        menuItem.title = std::move(title);
        menuItem.icon = PopoverMenuIcon::symbol(std::move(symbol));
        menuItem.shortcut = std::move(shortcut);
        menuItem.action = std::move(action);
        menu.items.push_back(std::move(menuItem));
        return menu.items.back();
    };
    // The reference is used at once, for the icon, before another add could move the items.
    PopoverMenuItem& keepOpen = add(QCoreApplication::translate("ClipboardHistory", "Paste and Keep Window Open"), QStringLiteral("macwindow"), QStringLiteral("Alt ↵"),
                                    [context, item] { context->coordinator.pasteKeepingPaletteOpen(item); });
    if (target && target->iconPath)
        keepOpen.icon = PopoverMenuIcon::file(*target->iconPath);
    if (item.kind == ClipboardItem::Kind::text)
        add(QCoreApplication::translate("ClipboardHistory", "Edit Entry"), QStringLiteral("pencil"), QStringLiteral("Ctrl E"),
            [context, item] { context->coordinator.editEntry(item); })
            .startsSection = true;
    // One item opens this section: for a text the Edit item above has done so, for the other kinds
    // the Pin item does.
    add(item.isPinned() ? QCoreApplication::translate("ClipboardHistory", "Unpin Entry") : QCoreApplication::translate("ClipboardHistory", "Pin Entry"),
        item.isPinned() ? QStringLiteral("pin.slash") : QStringLiteral("pin"), QStringLiteral("Ctrl ."),
        [context, item] { ClipboardScreen(*context).togglePin(item); })
        .startsSection = item.kind != ClipboardItem::Kind::text;
    if (item.hasImagePreview() || clipboard_text::modeFor(item) == clipboard_text::Mode::pdf)
        add(QCoreApplication::translate("ClipboardHistory", "Copy Text"), QStringLiteral("doc.text.viewfinder"), QStringLiteral("Ctrl Shift T"),
            [context, item] { context->coordinator.copyText(item); });
    if (item.kind != ClipboardItem::Kind::text)
        add(QCoreApplication::translate("ClipboardHistory", "Show in File Manager"), QStringLiteral("folder"), QStringLiteral("Ctrl F"),
            [context, item] { context->coordinator.revealInFileManager(item); });
    if (canQuickLook(item))
        add(QCoreApplication::translate("ClipboardHistory", "Show Preview"), QStringLiteral("eye"), QStringLiteral("Ctrl Y"),
            [context, item] { context->coordinator.quickLook(item); });
    if (item.kind == ClipboardItem::Kind::file) {
        add(QCoreApplication::translate("ClipboardHistory", "Open"), QStringLiteral("arrow.up.forward.app"), std::nullopt,
            [context, item] { context->coordinator.open(item); });
        add(QCoreApplication::translate("ClipboardHistory", "Copy Path"), QStringLiteral("doc.on.clipboard"), std::nullopt,
            [context, item] { context->coordinator.copyPath(item); });
    }
    PopoverMenuItem& remove = add(QCoreApplication::translate("ClipboardHistory", "Delete Entry"), QStringLiteral("trash"), QStringLiteral("Super X"),
                                  [context, item] { context->coordinator.deleteEntry(item); });
    // The first of the two delete items opens a section; the second, below, follows in it.
    remove.startsSection = true;
    remove.isDestructive = true;
    add(QCoreApplication::translate("ClipboardHistory", "Delete All Entries"), QStringLiteral("trash"), QStringLiteral("Super Shift X"),
        [context] { context->coordinator.deleteAll(); })
        .isDestructive = true;
    return menu;
}

void ClipboardScreen::followNewest(ClipboardScreenContext& context, const std::optional<QUuid>& before,
                                   const std::optional<QUuid>& after)
{
    // Follows only when both ids are known and differ, so the first entry of an empty history
    // moves nothing. While a search is typed the selection stays where it is, but a query of
    // blanks counts as none.
    if (!before || !after || before == after || !ClipboardStore::trimQuery(context.palette.query()).trimmed().isEmpty())
        return;
    const auto index = context.store.indexOfItem(*after, context.palette.query(), context.palette.clipboardFilter());
    // The filter may leave the new entry out; then there is no index and the selection stays.
    if (index && *index != context.palette.selection())
        context.palette.setSelection(*index);
}

PopoverMenuContent ClipboardScreen::filterMenu(PaletteState& palette)
{
    PopoverMenuContent menu;
    for (ClipboardFilter filter : {ClipboardFilter::all, ClipboardFilter::text, ClipboardFilter::image, ClipboardFilter::file,
                                   ClipboardFilter::color, ClipboardFilter::link, ClipboardFilter::email}) {
        PopoverMenuItem item;
        item.title = clipboardFilterTitle(filter);
        item.icon = kit::PopoverMenuIcon::symbol(clipboardFilterSymbol(filter));
        // The palette is captured by reference and must outlive the menu.
        item.action = [&palette, filter] { palette.setClipboardFilter(filter); };
        // "All Types" stands apart from the kinds.
        item.startsSection = menu.items.size() == 1;
        menu.items.push_back(std::move(item));
    }
    return menu;
}

QWidget* ClipboardScreen::headerControl(QWidget* parent, QWidget* kept) const
{
    // kept goes to reuse, so the button may be one from an earlier render; its title, symbol and
    // open state are therefore set again below each time. The click looks up toggleFilterMenu when
    // it happens and does nothing if it is unset.
    auto* button = kit::HeaderMenuButton::reuse(m_context.kit, parent, kept, QStringLiteral("ClipboardFilterButton"),
                                                QCoreApplication::translate("ClipboardHistory", "Filter by type  Ctrl+P"),
                                                [context = &m_context] {
                                                    if (context->toggleFilterMenu)
                                                        context->toggleFilterMenu();
                                                });
    const ClipboardFilter filter = m_context.palette.clipboardFilter();
    button->showChoice(clipboardFilterTitle(filter), clipboardFilterSymbol(filter),
                       m_context.isFilterMenuOpen && m_context.isFilterMenuOpen());
    return button;
}

QString ClipboardScreen::emptyText() const
{
    // "Clipboard history is empty" over a history full of entries the search missed would
    // send the user looking for a lost history.
    const QString query = ClipboardStore::trimQuery(m_context.palette.query()).trimmed();
    if (!query.isEmpty())
        return QCoreApplication::translate("ClipboardHistory", "No matches for “%1”.").arg(query);
    return clipboardFilterEmptyText(m_context.palette.clipboardFilter());
}

// False tells the caller that nothing was copied. The text pane is tried before the colour label,
// and each counts only when visible with something selected. Both are found by object name, so the
// names here must match those the view gives its children.
bool ClipboardScreen::copyBodySelection()
{
    ClipboardContentView* view = m_context.view.data();
    if (!view || view->isHidden())
        return false;
    if (auto* text = view->findChild<QPlainTextEdit*>(QStringLiteral("clipboardTextStage"));
        text && text->isVisible() && text->textCursor().hasSelection()) {
        text->copy();
        return true;
    }
    if (auto* colour = view->findChild<QLabel*>(QStringLiteral("colorPreviewText")); colour && colour->isVisible() && colour->hasSelectedText()) {
        QGuiApplication::clipboard()->setText(colour->selectedText());
        return true;
    }
    return false;
}

QWidget* ClipboardScreen::content(QWidget* parent, std::int64_t selection, const ScrollIntent& scroll)
{
    // A view the palette let go of is hidden on its way out: never handed back.
    ClipboardContentView* view = m_context.view && m_context.view->parentWidget() == parent && !m_context.view->isHidden()
                                     ? m_context.view.data()
                                     : nullptr;
    if (!view) {
        view = new ClipboardContentView(m_context.kit, parent);
        if (m_context.scheduler)
            view->installScrollbar(*m_context.scheduler);
        // Recorded in the context, so that the next render, even by another screen, finds this
        // view and refills it.
        m_context.view = view;
    }
    const auto selected = entryAt(selection);
    // Stays empty if no entry is selected, the entry names no application, or the lookup is unset.
    std::optional<ClipboardSourceApp> source;
    if (selected && selected->sourceBundleID && m_context.sourceApp)
        source = m_context.sourceApp(*selected->sourceBundleID);
    // Read as each reveal starts: the desktop's wish may have changed since the last one.
    if (m_context.palette.commandHeld() && !view->slotChord().held())
        view->slotChord().setReduceMotion(m_context.reduceMotion && m_context.reduceMotion());
    // Set again at each render, like the callbacks below, so that a reused view does not act on
    // the rows of an earlier one.
    view->hoverArmed = [context = &m_context] { return context->palette.hoverHighlightArmed(); };
    view->setHoverDisarmToken(m_context.palette.hoverDisarmToken());
    // The selection goes in only if an entry stands at that row, so an out-of-range number does
    // not reach the view.
    view->setContent(m_rows, selected ? std::optional<std::int64_t>(selection) : std::nullopt, scroll, emptyText(), m_context.store,
                     m_context.images, m_context.palette.commandHeld(), source);
    ClipboardScreenContext* context = &m_context;
    // The view names rows as it drew them; the history may have moved since (a copy, a
    // recognised text) before the next render, so each row is found again by its entry.
    auto drawn = std::make_shared<std::vector<QUuid>>();
    // One shared list serves the copies of currentRow in the callbacks below.
    drawn->reserve(m_rows.size());
    for (const ClipboardItem& row : m_rows)
        drawn->push_back(row.id);
    // Turns a drawn row into its present one: with an entry drawn at row 0 and a new copy now
    // ahead of it, row 0 gives 1. None if the number is out of range, or if the store no longer
    // finds the entry under the present query and filter.
    const auto currentRow = [context, drawn](std::int64_t row) -> std::optional<std::int64_t> {
        if (row < 0 || row >= std::int64_t(drawn->size()))
            return std::nullopt;
        return context->store.indexOfItem((*drawn)[std::size_t(row)], context->palette.query(), context->palette.clipboardFilter());
    };
    view->onSelect = [context, currentRow](std::int64_t row) {
        // A row whose entry is gone falls back on row 0: selecting changes nothing in the history,
        // unlike activating.
        const std::int64_t index = currentRow(row).value_or(0);
        if (context->palette.selection() != index)
            context->palette.setSelection(index);
    };
    view->onActivate = [context, currentRow](std::int64_t row) {
        // An entry gone since the drawing is not replaced by the one now in its place.
        const auto index = currentRow(row);
        if (!index)
            return;
        // Selected first, so that the palette and the entry acted on agree. A new screen then
        // reads the rows afresh, as the index counts in the store's present order and not in the
        // rows drawn.
        if (context->palette.selection() != *index)
            context->palette.setSelection(*index);
        ClipboardScreen(*context).activate(*index);
    };
    view->onActions = [context, currentRow](std::int64_t row) {
        // The selection moves before the menu opens, so openActions finds the palette on the row
        // that was asked about.
        if (const auto index = currentRow(row); index && context->palette.selection() != *index)
            context->palette.setSelection(*index);
        if (context->openActions)
            context->openActions();
    };
    // The rows as they were drawn: a drag may start after the history changed.
    view->onDragPayload = [context, rows = m_rows](std::int64_t row) -> std::optional<ClipDragPayload> {
        // There is no lookup by id here: the payload is made from the copied row, so the number is
        // checked against the copy's own length.
        if (row < 0 || row >= std::int64_t(rows.size()))
            return std::nullopt;
        return context->coordinator.dragPayload(rows[std::size_t(row)]);
    };
    view->onDropped = [context] { context->coordinator.dragEnded(); };
    return view;
}

} // namespace kv
