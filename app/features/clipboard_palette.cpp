/*
 * Forwards the clipboard history's calls to two places. Query, filter, selection and mode are read
 * from and written to `m_services.palette` directly, while the window, the mode switch and the
 * file preview sit in `paletteAssembly()`, reached only after `hasPalette()`. Without an assembly,
 * questions answer none or false and requests do nothing, so callers need no check of their own.
 */
#include "app/features/clipboard_palette.h"

#include "app/kernel/core_services.h"
#include "palette/core/palette_state.h"
#include "palette/core/palette_coordinator.h"
#include "palette/core/palette_window_controller.h"
#include "palette/ui/palette_assembly.h"

namespace kv {

std::optional<DesktopWindow> CoreClipboardPalette::previousWindow() const
{
    return m_services.hasPalette() ? m_services.paletteAssembly().window.previousApp() : std::nullopt;
}

bool CoreClipboardPalette::isPanelVisible() const
{
    return m_services.hasPalette() && m_services.paletteAssembly().window.isPanelVisible();
}

// A hidden panel is left alone, so a second close never reaches `hide` and can't ask for focus to
// move again.
void CoreClipboardPalette::close(bool focusBack)
{
    // The menu search and window switcher sessions end here once they are part of the program.
    if (m_services.hasPalette() && m_services.paletteAssembly().window.isPanelVisible())
        m_services.paletteAssembly().window.hide(focusBack);
}

// Looks at the mode alone, not at whether the panel is up; `isPanelVisible` answers that.
bool CoreClipboardPalette::isShowingClipboard() const
{
    return m_services.palette.mode() == PaletteMode::clipboard;
}

QString CoreClipboardPalette::query() const
{
    return m_services.palette.query();
}

ClipboardFilter CoreClipboardPalette::filter() const
{
    return m_services.palette.clipboardFilter();
}

std::int64_t CoreClipboardPalette::selection() const
{
    return m_services.palette.selection();
}

void CoreClipboardPalette::setSelection(std::int64_t selection)
{
    m_services.palette.setSelection(selection);
}

void CoreClipboardPalette::resetToLauncher()
{
    if (m_services.hasPalette())
        m_services.paletteAssembly().coordinator.switchMode(PaletteMode::launcher);
}

void CoreClipboardPalette::setFilter(ClipboardFilter filter)
{
    m_services.palette.setClipboardFilter(filter);
}

void CoreClipboardPalette::setQuery(const QString& query)
{
    m_services.palette.setQuery(query);
}

void CoreClipboardPalette::followSelection()
{
    m_services.palette.bumpFollowToken();
}

// Without a palette nothing is lent and the answer is false.
bool CoreClipboardPalette::lendFocus()
{
    return m_services.hasPalette() && m_services.paletteAssembly().window.lendFocus();
}

void CoreClipboardPalette::takeFocusBack()
{
    if (m_services.hasPalette())
        m_services.paletteAssembly().window.takeFocusBack();
}

void CoreClipboardPalette::toggleQuickLook(const QString& path, const QString& title)
{
    // `path` is a plain file path, not a URL: `fromLocalFile` keeps a `#` in a file name as part
    // of the path.
    if (m_services.hasPalette())
        m_services.paletteAssembly().quickLook.toggle(QUrl::fromLocalFile(path), title);
}

void CoreClipboardPalette::closeQuickLook()
{
    if (m_services.hasPalette())
        m_services.paletteAssembly().quickLook.close();
}

} // namespace kv
