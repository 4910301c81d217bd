#pragma once
// The program's item in the desktop's status area with its menu.

#include "palette/kit/menu_bar.h"
#include "platform/status_item.h"

#include <QMenu>
#include <QObject>

#include <functional>
#include <memory>

namespace kv::kit {

class MenuBarExtra : public QObject {
    Q_OBJECT
public:
    // `perform` runs a chosen command on the main thread.
    MenuBarExtra(QString appName, std::function<void(MenuBarCommand)> perform, QObject* parent = nullptr);
    ~MenuBarExtra() override;
    void setClipboardEnabled(bool enabled);
    void setVisible(bool visible);
    QMenu* menu() const { return m_menu.get(); }
    // The "MenuBarIcon" artwork for a status area of the given lightness.
    static QIcon menuBarIcon(bool darkPanel);

private:
    void rebuild();
    QString m_appName;
    std::function<void(MenuBarCommand)> m_perform;
    bool m_clipboardEnabled = true;
    std::unique_ptr<QMenu> m_menu;
    std::unique_ptr<StatusItem> m_tray;
};

} // namespace kv::kit
