/*
 * Fills a status area item's menu from the entries menuBarMenuEntries gives for the app name and
 * the clipboard flag, and hands a chosen entry's command to the callback passed at construction.
 * The menu is filled by the constructor and again when the clipboard flag changes; the QMenu
 * object stays the same, so the tray item is given it just once.
 */
#include "palette/kit/ui/menu_bar_extra.h"

#include "palette/kit/symbols.h"

#include <QIcon>
#include <QPixmap>

namespace kv::kit {

MenuBarExtra::MenuBarExtra(QString appName, std::function<void(MenuBarCommand)> perform, QObject* parent)
    : QObject(parent), m_appName(std::move(appName)), m_perform(std::move(perform)), m_menu(std::make_unique<QMenu>()),
      m_tray(openStatusItem(StatusItemIdentity::of({}, m_appName)))
{
    m_tray->setIcon(menuBarIcon(true));
    m_tray->setToolTip(m_appName);
    m_tray->setMenu(m_menu.get());
    rebuild();
}

// Detaches the menu while both objects still exist.
MenuBarExtra::~MenuBarExtra() { m_tray->setMenu(nullptr); }

QIcon MenuBarExtra::menuBarIcon(bool darkPanel)
{
    QIcon icon;
    for (int side : {16, 22, 24, 32, 48})
        icon.addPixmap(QPixmap::fromImage(brandMarkImage(side, darkPanel ? Qt::white : Qt::black)));
    return icon;
}

void MenuBarExtra::setClipboardEnabled(bool enabled)
{
    if (enabled == m_clipboardEnabled)
        return;
    m_clipboardEnabled = enabled;
    rebuild();
}

void MenuBarExtra::setVisible(bool visible) { m_tray->setVisible(visible); }

void MenuBarExtra::rebuild()
{
    // Clearing also deletes the actions the menu owns, and their connections with them, so no old
    // entry can still run a command.
    m_menu->clear();
    for (const MenuBarEntry& entry : menuBarMenuEntries(m_appName, m_clipboardEnabled)) {
        if (!entry.command) {
            m_menu->addSeparator();
            continue;
        }
        QAction* action = m_menu->addAction(entry.title);
        if (!entry.shortcut.isEmpty())
            action->setShortcut(QKeySequence(entry.shortcut));
        const MenuBarCommand command = *entry.command;
        connect(action, &QAction::triggered, this, [this, command] {
            if (m_perform)
                m_perform(command);
        });
    }
}

} // namespace kv::kit
