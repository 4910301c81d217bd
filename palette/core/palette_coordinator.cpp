/*
 * Turns a request for a screen into palette state, a visible window and a fed session, in that
 * order. open() settles from the window's pop-to-root state whether the screen left behind
 * survives, lets switchMode() push or reset if it does not, shows the window, then hands the query
 * to the session of the screen that came up. openForArguments() builds on open() and files values
 * under argumentKey().
 */
#include "palette/core/palette_coordinator.h"

#include "core/signposts.h"
#include "palette/core/palette_state.h"
#include "settings/app_settings.h"

#include <QTimer>

namespace kv {

PaletteCoordinator::PaletteCoordinator(PaletteState& palette, AppSettings& settings,
                                       PaletteWindowControl& windowController, PaletteSessions sessions)
    : m_palette(palette), m_settings(settings), m_window(windowController), m_sessions(std::move(sessions))
{
}

void PaletteCoordinator::open(PaletteMode mode, bool resume, std::optional<QString> query)
{
    bool keep = m_window.cancelPendingPopToRoot();
    // Without resume, a pending screen survives only if it is the one asked for: clipboard stays
    // for clipboard but gives way to emoji.
    if (keep && !resume)
        keep = m_palette.mode() == mode;
    // Sampled before show(), because the popped state is over once open() has finished.
    const bool poppedSame = m_window.isPoppedToRoot() && m_palette.mode() == mode;
    if (query || (!keep && !poppedSame)) {
        switchMode(mode);
        if (query)
            m_palette.setQuery(*query);
    }
    if (!m_window.isPanelVisible() && isQueryBlank())
        m_palette.setForceExpanded(false);
    if (onScreenOpening)
        onScreenOpening(m_palette.mode());
    Signposts::measure("PaletteWindowController.show", [this] { m_window.show(); });
    const QString& text = m_palette.query();
    // Read back from the palette, since a kept screen can differ from the requested mode.
    switch (m_palette.mode()) {
    case PaletteMode::fileSearch:
        if (m_sessions.fileSearch)
            m_sessions.fileSearch(text);
        break;
    case PaletteMode::menuSearch:
        if (m_sessions.menuSearch)
            m_sessions.menuSearch(text);
        break;
    case PaletteMode::switchWindows:
        if (m_sessions.windowSwitch)
            m_sessions.windowSwitch(text);
        break;
    case PaletteMode::launcher:
        // Runs from the event loop after open() returns, on a copy of the function, so it needs
        // nothing from this object.
        if (m_sessions.scanAppIndex)
            QTimer::singleShot(0, [scan = m_sessions.scanAppIndex] { scan(); });
        if (onLauncherShown)
            onLauncherShown();
        break;
    default: break;
    }
}

bool PaletteCoordinator::isShowing(PaletteMode mode) const
{
    return m_window.isPanelVisible() && m_palette.mode() == mode;
}

void PaletteCoordinator::switchMode(PaletteMode mode)
{
    if (m_window.isPanelVisible() && mode != PaletteMode::launcher && mode != m_palette.mode())
        m_palette.push(mode);
    else
        m_palette.reset(mode);
}

QString PaletteCoordinator::argumentKey(const QString& entryID, const QString& name)
{
    // The separator keeps pairs apart: "a" with "bc" and "ab" with "c" would otherwise both give
    // "abc".
    return entryID + QChar(0x0001) + name;
}

void PaletteCoordinator::openForArguments(const QString& entryID, const QString& entryName,
                                          const std::vector<std::pair<QString, QString>>& values)
{
    open(PaletteMode::launcher, false, entryName);
    m_palette.setArgumentEntryID(entryID);
    for (const auto& [name, value] : values)
        m_palette.setCommandArgument(argumentKey(entryID, name), value);
    // Set last, so an observer reacting to it finds the values already stored.
    m_palette.setPendingArgumentEntryID(entryID);
}

bool PaletteCoordinator::isQueryBlank() const
{
    // Only spaces and tabs count as blank; a line break is content.
    for (QChar c : m_palette.query()) {
        // Tab is a control character, not a Separator_Space, so it needs its own test. An empty
        // query skips the loop and is blank.
        if (c != u'\t' && c.category() != QChar::Separator_Space)
            return false;
    }
    return true;
}

bool PaletteCoordinator::isCompact() const
{
    return m_settings.compactMode.value() && !m_palette.forceExpanded() && m_palette.mode() == PaletteMode::launcher &&
           isQueryBlank();
}

} // namespace kv
