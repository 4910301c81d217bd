#pragma once
// The main menu-bar item as a tray icon (StatusNotifierItem or XEmbed, whichever the panel
// takes): the program's mark and, in its menu, the menu-bar menu's entries with the application
// menu's About, Check for Updates and Settings. Shown while `showInMenuBar` is on. Main thread.

#include "palette/kit/menu_bar.h"
#include "platform/status_item.h"
#include "platform/subscription.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class QMenu;

namespace kv {

class AppSettings;

class MenuBarItems : public QObject {
    Q_OBJECT
public:
    enum class Command { about, openPalette, clipboardHistory, checkForUpdates, support, settings, quit };
    // What each entry does; an empty handler leaves its entry disabled.
    using Handlers = std::function<std::function<void()>(Command)>;

    MenuBarItems(AppSettings& settings, QString appName, Handlers handlers, QObject* parent = nullptr);
    ~MenuBarItems() override;

    bool isShown() const;
    QMenu* menu() const { return m_menu.get(); }
    // The menu's entries as built now, "-" for a separator (tests read them).
    QStringList entryTitles() const;

private:
    void rebuildMenu();
    void applyVisibility();

    AppSettings& m_settings;
    QString m_appName;
    Handlers m_handlers;
    std::unique_ptr<QMenu> m_menu;
    std::unique_ptr<StatusItem> m_tray;
    Subscription m_shownSubscription;
    Subscription m_clipboardSubscription;
};

} // namespace kv
