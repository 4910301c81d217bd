#include "app/features/clipboard_palette.h"

#include "app/kernel/app_core.h"
#include "palette/core/palette_coordinator.h"
#include "palette/core/palette_window_controller.h"
#include "palette/ui/palette_assembly.h"

namespace kv {

std::optional<DesktopWindow> AppCoreClipboardPalette::previousWindow() const
{
    return m_core.hasPalette() ? m_core.windowController().previousApp() : std::nullopt;
}

bool AppCoreClipboardPalette::isPanelVisible() const
{
    return m_core.hasPalette() && m_core.windowController().isPanelVisible();
}

void AppCoreClipboardPalette::close(bool focusBack)
{
    // The menu search and window switcher sessions end here once they are part of the program.
    if (m_core.hasPalette() && m_core.windowController().isPanelVisible())
        m_core.windowController().hide(focusBack);
}

bool AppCoreClipboardPalette::isShowingClipboard() const
{
    return m_core.palette.mode() == PaletteMode::clipboard;
}

QString AppCoreClipboardPalette::query() const
{
    return m_core.palette.query();
}

ClipboardFilter AppCoreClipboardPalette::filter() const
{
    return m_core.palette.clipboardFilter();
}

std::int64_t AppCoreClipboardPalette::selection() const
{
    return m_core.palette.selection();
}

void AppCoreClipboardPalette::setSelection(std::int64_t selection)
{
    m_core.palette.setSelection(selection);
}

void AppCoreClipboardPalette::resetToLauncher()
{
    if (m_core.hasPalette())
        m_core.paletteCoordinator().switchMode(PaletteMode::launcher);
}

void AppCoreClipboardPalette::setFilter(ClipboardFilter filter)
{
    m_core.palette.setClipboardFilter(filter);
}

void AppCoreClipboardPalette::setQuery(const QString& query)
{
    m_core.palette.setQuery(query);
}

void AppCoreClipboardPalette::followSelection()
{
    m_core.palette.bumpFollowToken();
}

bool AppCoreClipboardPalette::lendFocus()
{
    return m_core.hasPalette() && m_core.windowController().lendFocus();
}

void AppCoreClipboardPalette::takeFocusBack()
{
    if (m_core.hasPalette())
        m_core.windowController().takeFocusBack();
}

void AppCoreClipboardPalette::toggleQuickLook(const QString& path, const QString& title)
{
    if (m_core.hasPalette())
        m_core.paletteAssembly().quickLook.toggle(QUrl::fromLocalFile(path), title);
}

void AppCoreClipboardPalette::closeQuickLook()
{
    if (m_core.hasPalette())
        m_core.paletteAssembly().quickLook.close();
}

} // namespace kv
