#pragma once
// The status item of a menu-bar command on the desktop: a tray icon (StatusNotifierItem where a
// watcher runs, else XEmbed) with a menu built from the MenuBarExtra the command renders. Tray
// icons show no text, so a title is drawn into the icon's image. Items are kept from one render
// to the next by the node they show, so an open menu changes only where its content does.
// Alternate items shown while a modifier is held have no counterpart in tray menus and are left
// out; a click is a right click only where the program draws the menu itself (a desktop that
// draws it reports no button). Main thread.

#include "extensions/management/menubar/extension_menu_bar_manager.h"
#include "platform/status_item.h"

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QStringList>

#include <memory>

class QMenu;
class QAction;

namespace kv::extensions {

// Draws an icon of the extension image vocabulary as a square `side` logical pixels wide for the
// light or dark appearance; a null image when it cannot be drawn, or not yet (a picture still
// on its way: the tray is then asked to refresh its images when it arrives).
using ExtensionMenuBarIconMaker = std::function<QImage(const RenderValue& icon, bool dark, int side)>;

// The tray image of a snapshot: its icon and its title beside it; the puzzle piece when there is
// neither. `height` in pixels.
QImage menuBarImage(const ExtensionMenuBarSnapshot& snapshot, const QImage& icon, bool dark, int height = 22);

class ExtensionMenuBarTray final : public QObject, public ExtensionMenuBarController {
    Q_OBJECT
public:
    // `title`: the command's name as the user sees it, which the desktop calls the item by.
    ExtensionMenuBarTray(QString entryID, const QString& title, std::function<bool()> isDark, ExtensionMenuBarIconMaker makeIcon);
    ~ExtensionMenuBarTray() override;

    void apply(const ExtensionMenuBarSnapshot& snapshot) override;
    void render(const RenderNode& root, const QString& session) override;
    void showError(const QString& message) override;
    void endSession() override;
    bool isOpen() const override { return m_open; }

    // Draws the button and the menu's icons again: the appearance changed, or a picture arrived.
    void refreshImages();

    QMenu& menu() { return *m_menu; }
    // Whether the tray item opens the menu: only a command whose menu has children has one.
    bool offersMenu() const;
    const QImage& image() const { return m_image; }
    // The menu's open state as the desktop reports it; tests drive it here.
    void setOpen(bool open);
    // A click on an item, as the menu reports it.
    void click(QAction* action) { clicked(action, QStringLiteral("left-click")); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Click {
        QStringList path;
        QString type;
    };
    struct IconBinding {
        QPointer<QAction> action;
        RenderValue icon;
    };
    void rebuild(const std::vector<RenderNode>& children, const std::optional<QString>& session);
    void build(QMenu& menu, const std::vector<RenderNode>& children, const QStringList& path, const std::optional<QString>& session);
    void configureItem(QMenu& menu, QAction& action, const RenderNode& node, const QStringList& path, const std::optional<QString>& session);
    void clicked(QAction* action, const QString& type);
    void collectActionable(QMenu& menu, const QStringList& path, std::vector<QAction*>& found) const;
    void setItemIcon(QAction& action, const RenderValue& icon) const;
    bool dark() const { return m_isDark && m_isDark(); }

    QString m_entryID;
    std::function<bool()> m_isDark;
    ExtensionMenuBarIconMaker m_makeIcon;
    std::unique_ptr<QMenu> m_menu;
    std::unique_ptr<StatusItem> m_tray;
    std::optional<ExtensionMenuBarSnapshot> m_snapshot;
    std::optional<ExtensionMenuBarSnapshot> m_deferred;
    std::optional<QString> m_session;
    std::vector<Click> m_pending;
    std::vector<IconBinding> m_iconBindings;
    QImage m_image;
    bool m_open = false;
    bool m_hasContent = false;
    Qt::MouseButton m_releasedButton = Qt::NoButton;
};

} // namespace kv::extensions
