#pragma once
// The status item of a menu-bar command on the desktop: a tray icon (StatusNotifierItem where a
// watcher runs, else XEmbed) with a menu built from the MenuBarExtra the command renders. Tray
// icons show no text, so a title is drawn into the icon's image. Key equivalents and alternate
// items have no counterpart in tray menus and are left out. Main thread.

#include "extensions/management/menubar/extension_menu_bar_manager.h"

#include <QImage>
#include <QObject>
#include <QStringList>

#include <memory>

class QMenu;
class QAction;
class QSystemTrayIcon;

namespace kv::extensions {

// The tray image of a snapshot: its icon (an image of the extension's assets or a symbol)
// and its title beside it; the puzzle piece when there is neither. `height` in pixels.
QImage menuBarImage(const ExtensionMenuBarSnapshot& snapshot, const QString& assetsPath, bool dark, int height = 22);

class ExtensionMenuBarTray final : public QObject, public ExtensionMenuBarController {
    Q_OBJECT
public:
    ExtensionMenuBarTray(QString entryID, QString assetsPath, std::function<bool()> isDark);
    ~ExtensionMenuBarTray() override;

    void apply(const ExtensionMenuBarSnapshot& snapshot) override;
    void render(const RenderNode& root, const QString& session) override;
    void showError(const QString& message) override;
    void endSession() override;
    bool isOpen() const override { return m_open; }

    QMenu& menu() { return *m_menu; }
    const QImage& image() const { return m_image; }

private:
    struct Click {
        QStringList path;
        QString type;
    };
    void build(QMenu& menu, const std::vector<RenderNode>& children, const QStringList& path);
    void addItem(QMenu& menu, const RenderNode& node, const QStringList& path);
    void clicked(QAction* action, const QString& type);
    QAction* findAction(QMenu& menu, const QStringList& path) const;

    QString m_entryID;
    QString m_assetsPath;
    std::function<bool()> m_isDark;
    std::unique_ptr<QMenu> m_menu;
    std::unique_ptr<QSystemTrayIcon> m_tray;
    std::optional<ExtensionMenuBarSnapshot> m_snapshot;
    std::optional<ExtensionMenuBarSnapshot> m_deferred;
    std::optional<QString> m_session;
    std::vector<Click> m_pending;
    QImage m_image;
    bool m_open = false;
    bool m_hasContent = false;
};

} // namespace kv::extensions
