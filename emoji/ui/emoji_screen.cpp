/*
 * Builds the emoji rows for the palette's query, category filter and column count once, in the
 * constructor, then answers key commands, menus and grid events against that snapshot. A row index
 * runs through the sections in order, and pinned emoji take the first rows when the query is blank
 * and the filter shows them. Lasting state (query, selection, pins, column override, scroll
 * offset) lives in the context, so menu actions and grid callbacks capture the context and make a
 * new EmojiScreen where they need current rows. The context must therefore outlive the menus and
 * the grid. Methods that change pins also correct the selection, because the change shifts the row
 * numbers.
 */
#include "emoji/ui/emoji_screen.h"

#include "emoji/emoji_coordinator.h"
#include "emoji/emoji_index.h"
#include "emoji/emoji_stores.h"
#include "emoji/ui/emoji_grid_view.h"
#include "launcher/matching/text_folding.h"
#include "palette/core/palette_state.h"
#include "palette/kit/kit_environment.h"
#include "palette/kit/ui/bar_buttons.h"
#include "palette/kit/ui/thin_scrollbar.h"

#include <QCoreApplication>

#include <algorithm>

namespace kv {
namespace {

// Looks the text up in the "Emoji" translation context; text with no translation comes back
// unchanged. Placeholders such as %1 are filled in after the lookup, so a translation can place
// them freely.
QString emojiText(const char* text)
{
    return QCoreApplication::translate("Emoji", text);
}

} // namespace

// The section list is built with effectiveColumns(), which reads m_context, so m_context has to be
// initialised before m_sections, which follows their declaration order in the class.
EmojiScreen::EmojiScreen(EmojiScreenContext& context)
    : m_context(context),
      m_sections(EmojiGridSection::sections(context.palette.query(), context.index, context.frequent, context.pinned,
                                            context.palette.emojiCategoryFilter(), effectiveColumns()))
{
    // m_rows holds pointers to the entries reached through m_sections, so the sections must not be
    // changed after this loop or the pointers would dangle.
    for (const EmojiGridSection& section : m_sections)
        for (const EmojiEntry& entry : section.entries)
            m_rows.push_back(&entry);
}

// A zoom override wins over the default callback, and eight columns apply when neither is there.
EmojiGridColumns EmojiScreen::effectiveColumns() const
{
    if (const auto override = m_context.palette.emojiGridColumnsOverride())
        return *override;
    return m_context.defaultColumns ? m_context.defaultColumns() : EmojiGridColumns::eight;
}

// Gives null for an index outside the rows, such as a selection left over from a longer list. The
// activation, pin and menu methods rely on this for their range check.
const EmojiEntry* EmojiScreen::entryAt(std::int64_t index) const
{
    if (index < 0 || index >= rowCount())
        return nullptr;
    return m_rows[std::size_t(index)];
}

// A query of spaces alone counts as blank. The selection corrections after pin and frequent-use
// changes apply only then, as they count rows from the pinned block at the top.
bool EmojiScreen::queryIsBlank() const
{
    return trimmedView(m_context.palette.query()).isEmpty();
}

void EmojiScreen::setSelection(std::int64_t selection)
{
    if (m_context.palette.selection() != selection)
        m_context.palette.setSelection(selection);
}

// Keeps the pin order but skips glyphs the index has no entry for, so a position in this list
// matches a row of the pinned block.
QStringList EmojiScreen::visiblePins() const
{
    QStringList pins;
    for (const QString& glyph : m_context.pinned.glyphs())
        if (m_context.index.entry(glyph))
            pins.append(glyph);
    return pins;
}

// Computes the list from the context at call time rather than from m_sections, so a screen built
// before a change still gives the current one.
QStringList EmojiScreen::frequentGlyphs() const
{
    QStringList glyphs;
    for (const EmojiEntry& entry : EmojiGridSection::frequentEntries(m_context.frequent, m_context.index, effectiveColumns()))
        glyphs.append(entry.glyph);
    return glyphs;
}

QString EmojiScreen::primaryActionTitle() const
{
    if (const auto& target = m_context.palette.pasteTarget())
        return emojiText("Paste to %1").arg(target->name);
    return emojiText("Paste");
}

void EmojiScreen::activate(std::int64_t index)
{
    if (const EmojiEntry* entry = entryAt(index))
        m_context.coordinator().paste(*entry);
}

bool EmojiScreen::commandActivate(std::int64_t index)
{
    const EmojiEntry* entry = entryAt(index);
    if (!entry)
        return false;
    m_context.coordinator().copy(*entry);
    return true;
}

bool EmojiScreen::optionActivate(std::int64_t index)
{
    const EmojiEntry* entry = entryAt(index);
    if (!entry)
        return false;
    m_context.coordinator().pasteKeepingOpen(*entry);
    return true;
}

bool EmojiScreen::rowCommand(const PaletteRowCommand& command, std::int64_t index)
{
    const auto* chord = std::get_if<PaletteChordCommand>(&command);
    if (!chord || *chord != PaletteChordCommand::commandPeriod)
        return false;
    const EmojiEntry* entry = entryAt(index);
    if (!entry)
        return false;
    togglePin(entry->glyph);
    return true;
}

// Horizontal steps clamp to the ends: with 10 rows, row 9 and step +1 give min(10, 9) = 9. With
// fewer than two rows there is nowhere to go and the result is nullopt. For vertical steps only
// the sign of step counts, and an empty grid returns the current row.
std::optional<std::int64_t> EmojiScreen::movedSelection(int step, bool horizontal, std::int64_t current) const
{
    const std::int64_t n = rowCount();
    if (horizontal) {
        if (n < 2)
            return std::nullopt;
        const std::int64_t t = current + step;
        return t <= 0 ? 0 : std::min(t, n - 1);
    }
    if (n < 1)
        return current;
    // Rows above and below depend on where each section breaks, so the layout gets the entry count
    // of each section and not just the total.
    std::vector<std::int64_t> counts;
    for (const EmojiGridSection& section : m_sections)
        counts.push_back(std::int64_t(section.entries.size()));
    const EmojiGridLayout layout(std::move(counts), emojiColumnCount(effectiveColumns()));
    return step > 0 ? layout.rowBelow(current) : layout.rowAbove(current);
}

void EmojiScreen::togglePin(const QString& glyph)
{
    using K = EmojiCategoryFilter::Kind;
    // Read before the toggle: whether the glyph was pinned, and at which row, decides how the
    // selection is corrected below.
    const QStringList pins = visiblePins();
    const qsizetype i = pins.indexOf(glyph);
    const auto result = m_context.pinned.toggle(glyph);
    if (result == PinnedEmojiStore::Toggle::refusedAtLimit) {
        if (m_context.showMessage)
            m_context.showMessage(emojiText("You can pin up to 3,000 emoji and symbols. Unpin some to pin more."));
        return;
    }
    if (result == PinnedEmojiStore::Toggle::ignored)
        return;
    const K filter = m_context.palette.emojiCategoryFilter().kind;
    const std::int64_t selection = m_context.palette.selection();
    int delta = +1;
    if (i >= 0) {
        // The selected cell is the pin just removed. The selection stays on that row so the next
        // pin slides into it, or moves to the new last pin: unpinning row 2 of 3 leaves m = 2 and
        // selects row 1. With no pins left it becomes 0.
        if (queryIsBlank() && (filter == K::all || filter == K::pinned) && selection == i) {
            const std::int64_t m = std::int64_t(visiblePins().size());
            setSelection(std::min<std::int64_t>(i, std::max<std::int64_t>(m - 1, 0)));
            return;
        }
        delta = -1;
    }
    if (!queryIsBlank())
        return;
    // The pinned block above has grown or shrunk by one cell, so the selection moves with it to
    // stay on the same emoji: row 10 becomes 11 after a pin and 9 after an unpin.
    if (filter == K::all) {
        setSelection(std::max<std::int64_t>(selection + delta, 0));
    } else if (filter == K::pinned) {
        // This screen's rows date from before the toggle, so a new screen is built to count the
        // current ones.
        const std::int64_t n = EmojiScreen(m_context).rowCount();
        setSelection(std::min<std::int64_t>(selection, std::max<std::int64_t>(n - 1, 0)));
    }
}

// The result always holds a value: false when there is no such row, the glyph isn't pinned or it
// is already at the end, never nullopt.
std::optional<bool> EmojiScreen::reorderRow(std::int64_t index, int step)
{
    const EmojiEntry* entry = entryAt(index);
    return entry && movePinned(entry->glyph, step);
}

bool EmojiScreen::movePinned(const QString& glyph, int offset)
{
    using K = EmojiCategoryFilter::Kind;
    const QStringList pins = visiblePins();
    const qsizetype i = pins.indexOf(glyph);
    if (i < 0)
        return false;
    const qsizetype t = i + offset;
    if (t < 0 || t >= pins.size())
        return false;
    // The swap partner is the neighbour among the visible pins, so one step moves the glyph by one
    // visible cell even if the store holds unknown glyphs between the two.
    m_context.pinned.swap(glyph, pins[t]);
    // The selection follows the moved glyph only if it was on its pinned cell; the same emoji
    // selected in another section stays where it is.
    const K filter = m_context.palette.emojiCategoryFilter().kind;
    if (queryIsBlank() && (filter == K::all || filter == K::pinned) && m_context.palette.selection() == i)
        setSelection(t);
    return true;
}

void EmojiScreen::applyZoom(EmojiGridZoom zoom)
{
    const EmojiGridColumns defaultColumns = m_context.defaultColumns ? m_context.defaultColumns() : EmojiGridColumns::eight;
    const auto next = zoomedColumns(zoom, effectiveColumns(), defaultColumns);
    if (!next)
        return;
    // Choosing the default count clears the override instead of storing it, so the grid follows
    // later changes of the default.
    m_context.palette.setEmojiGridColumnsOverride(*next == defaultColumns ? std::nullopt : std::optional(*next));
}

// Keeps the selection on the same emoji when the frequent block changes; rows in the pinned block
// before it are unaffected.
void EmojiScreen::frequentGlyphsChanged(const QStringList& before, const QStringList& after)
{
    using K = EmojiCategoryFilter::Kind;
    const K filter = m_context.palette.emojiCategoryFilter().kind;
    if (!queryIsBlank() || (filter != K::frequentlyUsed && filter != K::all))
        return;
    const std::int64_t base = filter == K::all ? std::int64_t(visiblePins().size()) : 0;
    const std::int64_t s = m_context.palette.selection();
    if (s < base)
        return;
    const std::int64_t oldLength = before.size(), newLength = after.size();
    std::int64_t next = s;
    // With 3 pins, row 5 is before[2]; if that glyph is now first in after, the selection becomes
    // 3 + 0 = 3. A glyph that dropped out leaves the selection at its position, clamped to the new
    // block, or at base when fewer than two remain, which also avoids base - 1 for an empty block.
    if (s - base < oldLength) {
        const qsizetype j = after.indexOf(before[s - base]);
        if (j >= 0)
            next = base + j;
        else
            next = newLength < 2 ? base : base + std::min(newLength - 1, s - base);
    } else {
        // Rows past the block shift by its change in length: row 20 becomes 21 when it grows from
        // 8 to 9.
        next = s + newLength - oldLength;
    }
    setSelection(next);
}

// Splitting at single spaces keeps empty parts, so repeated spaces survive the join. The rest of
// each word is lowered: "thumbs UP" becomes "Thumbs Up".
QString EmojiScreen::capitalizedWords(const QString& name)
{
    QStringList words = name.split(QLatin1Char(' '));
    for (QString& word : words)
        if (!word.isEmpty())
            word = word.left(1).toUpper() + word.mid(1).toLower();
    return words.join(QLatin1Char(' '));
}

std::optional<PopoverMenuContent> EmojiScreen::actionMenuModel(std::int64_t index) const
{
    const EmojiEntry* found = entryAt(index);
    if (!found)
        return std::nullopt;
    // Copied because the menu actions can run after this screen, and the entry it points to, are
    // gone.
    const EmojiEntry entry = *found;
    EmojiScreenContext* context = &m_context;
    const auto& target = m_context.palette.pasteTarget();
    auto targetIcon = [&](const char* fallback) {
        if (target && target->iconPath)
            return kit::PopoverMenuIcon::file(*target->iconPath);
        return kit::PopoverMenuIcon::symbol(QString::fromLatin1(fallback));
    };
    const QStringList pins = visiblePins();
    const qsizetype pinIndex = pins.indexOf(entry.glyph);
    const bool isPinned = pinIndex >= 0;
    const QString kind = QCoreApplication::translate("Emoji", emojiCategoryInfo(entry.category).itemKindTitle);
    const EmojiGridColumns defaultColumns = m_context.defaultColumns ? m_context.defaultColumns() : EmojiGridColumns::eight;
    const EmojiGridColumns current = effectiveColumns();

    PopoverMenuContent menu;
    menu.header = capitalizedWords(entry.name);
    auto add = [&menu](QString title, kit::PopoverMenuIcon icon, QString shortcut, bool enabled, bool startsSection,
                       std::function<void()> action) {
        PopoverMenuItem item;
        item.title = std::move(title);
        item.icon = std::move(icon);
        item.shortcut = std::move(shortcut);
        item.isEnabled = enabled;
        item.startsSection = startsSection;
        item.action = std::move(action);
        menu.items.push_back(std::move(item));
    };
    add(primaryActionTitle(), targetIcon("doc.on.clipboard"), QStringLiteral("↵"), true, false,
        [context, entry] { context->coordinator().paste(entry); });
    add(emojiText("Copy to Clipboard"), kit::PopoverMenuIcon::symbol(QStringLiteral("doc.on.doc")), QStringLiteral("Ctrl+↵"), true,
        false, [context, entry] { context->coordinator().copy(entry); });
    add(emojiText("Paste and Keep Window Open"), targetIcon("macwindow"), QStringLiteral("Alt+↵"), true, false,
        [context, entry] { context->coordinator().pasteKeepingOpen(entry); });
    add((isPinned ? emojiText("Unpin %1") : emojiText("Pin %1")).arg(kind),
        kit::PopoverMenuIcon::symbol(isPinned ? QStringLiteral("pin.slash") : QStringLiteral("pin")), QStringLiteral("Ctrl+."),
        true, true, [context, glyph = entry.glyph] { EmojiScreen(*context).togglePin(glyph); });
    // The two move items are enabled by the same bounds movePinned checks: of 3 pins, index 0
    // can't move up and index 2 can't move down.
    if (isPinned) {
        add(emojiText("Move Up in Pinned"), kit::PopoverMenuIcon::symbol(QStringLiteral("arrow.up")), QStringLiteral("Ctrl+Alt+↑"),
            pinIndex > 0, false, [context, glyph = entry.glyph] { EmojiScreen(*context).movePinned(glyph, -1); });
        add(emojiText("Move Down in Pinned"), kit::PopoverMenuIcon::symbol(QStringLiteral("arrow.down")),
            QStringLiteral("Ctrl+Alt+↓"), pinIndex < pins.size() - 1, false,
            [context, glyph = entry.glyph] { EmojiScreen(*context).movePinned(glyph, +1); });
    }
    // The default may have changed to equal a stored override, so having an override is not enough
    // to enable this item.
    const auto override = m_context.palette.emojiGridColumnsOverride();
    add(emojiText("Actual Size"), kit::PopoverMenuIcon::symbol(QStringLiteral("magnifyingglass")), QStringLiteral("Ctrl+0"),
        override && *override != defaultColumns, true,
        [context] { EmojiScreen(*context).applyZoom(EmojiGridZoom::actualSize); });
    // Both zoom items ask the same function as applyZoom, so they are disabled when applyZoom
    // would do nothing.
    add(emojiText("Zoom In"), kit::PopoverMenuIcon::symbol(QStringLiteral("plus.magnifyingglass")), QStringLiteral("Ctrl++"),
        zoomedColumns(EmojiGridZoom::zoomIn, current, defaultColumns).has_value(), false,
        [context] { EmojiScreen(*context).applyZoom(EmojiGridZoom::zoomIn); });
    add(emojiText("Zoom Out"), kit::PopoverMenuIcon::symbol(QStringLiteral("minus.magnifyingglass")), QStringLiteral("Ctrl+-"),
        zoomedColumns(EmojiGridZoom::zoomOut, current, defaultColumns).has_value(), false,
        [context] { EmojiScreen(*context).applyZoom(EmojiGridZoom::zoomOut); });
    return menu;
}

// The actions hold the palette by reference, so it must outlive the menu.
PopoverMenuContent EmojiScreen::filterMenu(PaletteState& palette)
{
    PopoverMenuContent menu;
    for (const EmojiCategoryFilter& filter : allEmojiFilters()) {
        PopoverMenuItem item;
        item.title = emojiFilterTitle(filter);
        item.icon = kit::PopoverMenuIcon::symbol(emojiFilterSymbol(filter));
        item.action = [&palette, filter] { palette.setEmojiCategoryFilter(filter); };
        // "All Categories" stands apart from the rest.
        item.startsSection = menu.items.size() == 1;
        menu.items.push_back(std::move(item));
    }
    return menu;
}

QWidget* EmojiScreen::headerControl(QWidget* parent, QWidget* kept) const
{
    auto* button = kit::HeaderMenuButton::reuse(m_context.kit, parent, kept, QStringLiteral("EmojiCategoryButton"),
                                                emojiText("Filter by category  Ctrl+P"),
                                                [context = &m_context] {
                                                    if (context->toggleFilterMenu)
                                                        context->toggleFilterMenu();
                                                });
    // Set on each call, since a reused button still shows the choice from the previous render.
    const EmojiCategoryFilter filter = m_context.palette.emojiCategoryFilter();
    button->showChoice(emojiFilterTitle(filter), emojiFilterSymbol(filter),
                       m_context.isFilterMenuOpen && m_context.isFilterMenuOpen());
    return button;
}

// An empty index is taken to mean that the emoji are still loading.
bool EmojiScreen::rowsLoading() const
{
    return m_context.index.entries().empty();
}

QWidget* EmojiScreen::content(QWidget* parent, std::int64_t selection, const ScrollIntent& scroll)
{
    // The grid shown now takes the new input, so assistive technology sees its selection move.
    EmojiGridView* view = kit::shownPaintedList<EmojiGridView>(parent);
    // The scroll bar is made only along with a new grid, as a reused one already has its own.
    if (!view) {
        view = new EmojiGridView(m_context.kit, parent);
        if (m_context.scheduler)
            new kit::ThinScrollbar(view, m_context.kit, *m_context.scheduler);
    }
    QString emptyText;
    // Tested first, because an empty index also leaves no sections and would otherwise read as a
    // failed search.
    if (m_context.index.entries().empty())
        emptyText = emojiText("Loading emoji…");
    else if (m_sections.empty())
        emptyText = emojiText("No emoji found");
    EmojiScreenContext* context = &m_context;
    // setContent takes the sections by value, so the grid gets a copy and m_rows stays valid here.
    // The scroll offset is passed by address and lives in the context, so the position carries
    // over to a new grid.
    view->setContent(m_sections, selection, m_context.tone ? m_context.tone() : EmojiSkinTone::none,
                     emojiColumnCount(effectiveColumns()), emptyText, scroll, &context->scrollOffset);
    view->onSelect = [context](std::int64_t row) {
        if (context->palette.selection() != row)
            context->palette.setSelection(row);
    };
    view->hoverArmed = [context] { return context->palette.hoverHighlightArmed(); };
    view->setHoverDisarmToken(context->palette.hoverDisarmToken());
    // Reads the selection when the click arrives, through a new screen, so the row and the entry
    // both match the state at that moment.
    view->onActivate = [context] { EmojiScreen(*context).activate(context->palette.selection()); };
    // The selection moves to the clicked cell before the menu opens, so the actions are for that
    // cell.
    view->onActions = [context](std::int64_t row) {
        if (context->palette.selection() != row)
            context->palette.setSelection(row);
        if (context->openActions)
            context->openActions();
    };
    return view;
}

} // namespace kv
