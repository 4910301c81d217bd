/*
 * Gathers property writes into one notification per operation and builds navigation out of the
 * plain setters. A write marks its property in m_pending, and the outermost endBatch hands that
 * set to the observers. push, pop and reset go through switchTo inside their own Batch, so the
 * nested one only lowers the depth. The order of calls matters: setMode and setQuery drop the
 * remembered row, so pop sets it after both.
 */
#include "palette/core/palette_state.h"

namespace kv {

std::optional<PasteTarget> PasteTarget::from(const QString& name, std::optional<QString> iconPath)
{
    if (name.isEmpty())
        return std::nullopt;
    return PasteTarget{name, std::move(iconPath)};
}

PaletteState::PaletteState(Scheduler& scheduler) : m_scheduler(scheduler), m_commandHoldTask(scheduler) {}

void PaletteState::changed(Property property)
{
    m_pending.add(property);
    if (m_batchDepth == 0) {
        // A lone write opens and closes a depth of one, so it takes the same path as a batch.
        ++m_batchDepth;
        endBatch();
    }
}

void PaletteState::endBatch()
{
    if (--m_batchDepth > 0 || m_pending.empty())
        return;
    // Observers may change the state again; that is a new operation with its own notification.
    Changes done = std::exchange(m_pending, Changes{});
    m_observers.notify(done);
}

void PaletteState::setMode(PaletteMode mode)
{
    m_restoredSelection.reset();
    assign(m_mode, mode, Property::mode);
}

void PaletteState::setQuery(const QString& text)
{
    m_restoredSelection.reset();
    assign(m_query, text, Property::query);
}

void PaletteState::setClipboardFilter(ClipboardFilter filter)
{
    // Choosing the filter already in use keeps the remembered row, whereas setMode and setQuery
    // drop it even for an equal value.
    if (m_clipboardFilter == filter)
        return;
    m_restoredSelection.reset();
    assign(m_clipboardFilter, filter, Property::clipboardFilter);
}

void PaletteState::setCommandArgument(const QString& key, const QString& value)
{
    // Edits a copy so that assign can compare old with new; changing the map in place would leave
    // no difference to report.
    auto values = m_commandArguments;
    values[key] = value;
    setCommandArguments(std::move(values));
}

void PaletteState::disarmHover()
{
    if (!m_hoverHighlightArmed)
        return;
    m_hoverHighlightArmed = false;
    bumpHoverDisarmToken();
}

void PaletteState::switchTo(PaletteMode mode)
{
    Batch batch(*this);
    setMode(mode);
    setQuery(QString());
    setSelection(0);
    setIsComposing(false);
    setIsEditingField(false);
    setIsControlListOpen(false);
    setCommandArguments({});
    setPendingArgumentEntryID(std::nullopt);
    setArgumentEntryID(std::nullopt);
    setClipboardFilter(ClipboardFilter::all);
    setFileSearchFilter(FileSearchFilter::all);
    setEmojiCategoryFilter(EmojiCategoryFilter{});
    setEmojiGridColumnsOverride(std::nullopt);
    setForceExpanded(false);
    disarmHover();
    m_menuOpen = false;
    // Runs at once, inside the batch and before observers hear, and also when the menu was already
    // closed.
    if (m_onMenuOpenChanged)
        m_onMenuOpenChanged(false);
    setMenuQuery(QString());
    bumpFocusToken();
}

void PaletteState::push(PaletteMode mode)
{
    Batch batch(*this);
    // An editor is replaced rather than returned to.
    if (!isEditor(m_mode)) {
        auto stack = m_backStack;
        stack.push_back(PaletteFrame{m_mode, m_query, m_selection});
        assign(m_backStack, std::move(stack), Property::backStack);
    }
    switchTo(mode);
    bumpResetToken();
}

void PaletteState::pushKeepingQuery(PaletteMode mode)
{
    Batch batch(*this);
    auto stack = m_backStack;
    stack.push_back(PaletteFrame{m_mode, m_query, m_selection});
    assign(m_backStack, std::move(stack), Property::backStack);
    setMode(mode);
}

bool PaletteState::pop(bool keepSelection)
{
    if (m_backStack.empty())
        return false;
    Batch batch(*this);
    auto stack = m_backStack;
    // Copied out, since pop_back destroys the element.
    const PaletteFrame frame = stack.back();
    stack.pop_back();
    assign(m_backStack, std::move(stack), Property::backStack);
    switchTo(frame.mode);
    setQuery(frame.query);
    setSelection(frame.selection);
    m_restoredSelection = keepSelection ? std::optional<std::int64_t>(frame.selection) : std::nullopt;
    bumpFollowToken();
    return true;
}

void PaletteState::reset(PaletteMode mode)
{
    Batch batch(*this);
    assign(m_backStack, {}, Property::backStack);
    switchTo(mode);
    bumpResetToken();
}

namespace {
bool isPaletteLineBreak(QChar c)
{
    // Covers LF, VT, FF, CR, NEL and the Unicode line and paragraph separators. Each is a single
    // UTF-16 unit, so looking at one QChar is enough.
    const char16_t u = c.unicode();
    return (u >= 0x0A && u <= 0x0D) || u == 0x85 || u == 0x2028 || u == 0x2029;
}
} // namespace

bool PaletteState::flattenQueryLines()
{
    if (std::none_of(m_query.begin(), m_query.end(), isPaletteLineBreak))
        return false;
    QStringList pieces;
    QString current;
    for (QChar c : m_query) {
        if (isPaletteLineBreak(c)) {
            // Empty pieces are skipped, so a run of breaks gives one space, and a query of breaks
            // alone becomes empty.
            if (!current.isEmpty())
                pieces.append(std::exchange(current, QString()));
        } else {
            current.append(c);
        }
    }
    if (!current.isEmpty())
        pieces.append(current);
    setQuery(pieces.join(QLatin1Char(' ')));
    return true;
}

void PaletteState::requestEmojiGridZoom(EmojiGridZoom zoom)
{
    Batch batch(*this);
    // A second zoom in leaves this value equal, so only the new token tells observers of it.
    assign(m_emojiGridZoom, std::optional<EmojiGridZoom>(zoom), Property::emojiGridZoom);
    bump(m_emojiGridZoomToken, Property::emojiGridZoomToken);
}

void PaletteState::commandKeyChanged(bool isDown)
{
    // A repeated key-down before the reveal starts the delay afresh.
    m_commandHoldTask.cancel();
    if (isDown) {
        if (!m_commandHeld && !m_commandChorded)
            m_commandHoldTask.arm(kCommandHoldDelay, [this] { assign(m_commandHeld, true, Property::commandHeld); });
        return;
    }
    // The batch holds the notification until the chord flag is cleared as well.
    Batch batch(*this);
    assign(m_commandHeld, false, Property::commandHeld);
    m_commandChorded = false;
}

void PaletteState::commandChorded()
{
    m_commandHoldTask.cancel();
    m_commandChorded = true;
    assign(m_commandHeld, false, Property::commandHeld);
}

} // namespace kv
