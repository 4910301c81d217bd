/*
 * Shows one reusable preview panel and tracks whether it currently stands for the palette. toggle
 * stores the item and then presents it; close only asks the panel to go, and the item is cleared
 * when the panel reports back through panelDidClose. Losing the keyboard leads instead to a
 * deferred check, which may call onKeyLost.
 */
#include "palette/core/palette_quick_look.h"

namespace kv {

PaletteQuickLookController::PaletteQuickLookController(Scheduler& scheduler, PanelFactory makePanel,
                                                       std::function<bool()> hasKeyWindow)
    : m_makePanel(std::move(makePanel)), m_hasKeyWindow(std::move(hasKeyWindow)), m_keyLossCheck(scheduler)
{
}

PaletteQuickLookController::~PaletteQuickLookController() = default;

QuickLookPanel& PaletteQuickLookController::panelOnDemand()
{
    // Made on first use and then kept for later items. The factory must return a panel, since the
    // result is dereferenced at once.
    if (!m_panel)
        m_panel = m_makePanel();
    return *m_panel;
}

bool PaletteQuickLookController::isPanelVisible() const
{
    return m_panel && m_panel->isVisible();
}

void PaletteQuickLookController::toggle(const QUrl& url, const QString& title)
{
    // Only the URL is compared, so the same file under a new title still closes the preview.
    if (isPanelVisible() && m_item && m_item->url == url) {
        close();
        return;
    }
    m_item = PreviewItem{url, title.isEmpty() ? std::nullopt : std::optional<QString>(title)};
    panelOnDemand().present(*m_item);
}

void PaletteQuickLookController::close()
{
    if (isPanelVisible())
        m_panel->orderOut();
}

void PaletteQuickLookController::scheduleKeyLossCheck()
{
    m_keyLossCheck.arm(Duration::zero(), [this] { keyLossCheck(); });
}

void PaletteQuickLookController::keyLossCheck()
{
    // Another window of ours (the palette, a dialog) taking the keyboard keeps everything up.
    if (isPanelVisible() && !(m_hasKeyWindow && m_hasKeyWindow()) && onKeyLost)
        onKeyLost();
}

void PaletteQuickLookController::panelDidResignKey()
{
    if (m_item)
        scheduleKeyLossCheck();
}

void PaletteQuickLookController::panelDidClose()
{
    if (!m_item)
        return;
    // Reset before the callback, so acceptsControl is already false there and a repeated close
    // report stops at the guard above.
    m_item.reset();
    m_keyLossCheck.cancel();
    if (onControlEnded)
        onControlEnded();
}

bool PaletteQuickLookController::handleKey(const PaletteKeyPress& press, const KeyboardLayout* layout)
{
    if (!press.command())
        return false;
    const QChar character = paletteChordCharacter(press, layout);
    if (character != QLatin1Char('y'))
        return false;
    if (!press.isRepeat)
        close();
    return true;
}

} // namespace kv
