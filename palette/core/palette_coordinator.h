#pragma once
// The one way the rest of the program opens the palette on a screen. It decides whether the
// palette keeps the screen it showed a moment ago or enters the requested one, brings the
// window up, and feeds the new screen's session. Main thread only.

#include "palette/core/palette_mode.h"

#include <QRectF>
#include <QString>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace kv {

class AppSettings;
class PaletteState;

// What the coordinator needs of the window controller.
class PaletteWindowControl {
public:
    virtual ~PaletteWindowControl() = default;
    // Cancels a pending pop-to-root; true when one was pending or an extension is signing in.
    virtual bool cancelPendingPopToRoot() = 0;
    virtual bool isPoppedToRoot() const = 0;
    virtual bool isPanelVisible() const = 0;
    virtual void show() = 0;
    // The panel's frame (desktop coordinates, y up) while it is visible.
    virtual std::optional<QRectF> visiblePanelFrame() const = 0;
};

// The sessions a screen is fed with when it opens; each may be left empty.
struct PaletteSessions {
    std::function<void(const QString& query)> fileSearch;    // searches with the filter "all"
    std::function<void(const QString& query)> menuSearch;    // takes the query and filters
    std::function<void(const QString& query)> windowSwitch;  // takes the query and filters
    std::function<void()> scanAppIndex;                       // started, never waited for
};

class PaletteCoordinator {
public:
    PaletteCoordinator(PaletteState& palette, AppSettings& settings, PaletteWindowControl& windowController,
                       PaletteSessions sessions);

    std::function<void()> onLauncherShown;
    std::function<void(PaletteMode)> onScreenOpening;

    void open(PaletteMode mode, bool resume, std::optional<QString> query = std::nullopt);
    bool isShowing(PaletteMode mode) const;
    void switchMode(PaletteMode mode);
    // Opens the launcher on a command whose arguments still have to be typed.
    void openForArguments(const QString& entryID, const QString& entryName,
                          const std::vector<std::pair<QString, QString>>& values);
    std::optional<QRectF> visiblePanelFrame() const { return m_window.visiblePanelFrame(); }
    bool isQueryBlank() const;
    bool isCompact() const;

    // The key of one argument value in commandArguments.
    static QString argumentKey(const QString& entryID, const QString& name);

private:
    PaletteState& m_palette;
    AppSettings& m_settings;
    PaletteWindowControl& m_window;
    PaletteSessions m_sessions;
};

} // namespace kv
