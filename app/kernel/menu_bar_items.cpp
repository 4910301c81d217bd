/*
 * Builds a tray icon with its menu and keeps both in step with the settings. The menu is owned
 * here and lent to the status item, so it is emptied and refilled in place, never replaced. One
 * observed setting rebuilds the entries and the other shows or hides the icon. The icon is opened
 * the first time it is wanted, and after that it is only hidden and shown again.
 */
#include "app/kernel/menu_bar_items.h"

#include "palette/kit/symbols.h"
#include "settings/app_settings.h"

#include <QGuiApplication>
#include <QIcon>
#include <QLoggingCategory>
#include <QMenu>
#include <QPainter>
#include <QPixmap>

#include <algorithm>

namespace kv {

Q_LOGGING_CATEGORY(lcMenuBar, "com.kestrova.menubar")

namespace {

MenuBarItems::Command menuBarItemCommand(kit::MenuBarCommand command)
{
    using C = MenuBarItems::Command;
    // About has no case here because rebuildMenu adds it itself. With no default, the compiler can
    // warn when a kit command has no case.
    switch (command) {
    case kit::MenuBarCommand::openPalette: return C::openPalette;
    case kit::MenuBarCommand::clipboardHistory: return C::clipboardHistory;
    case kit::MenuBarCommand::checkForUpdates: return C::checkForUpdates;
    case kit::MenuBarCommand::support: return C::support;
    case kit::MenuBarCommand::settings: return C::settings;
    case kit::MenuBarCommand::quit: return C::quit;
    }
    return C::openPalette;
}

QIcon menuBarItemIcon()
{
    return kit::trayTileIcon([](QPainter& painter, const QRectF& rect, const QColor& color) {
        painter.drawImage(rect.topLeft(), kit::brandMarkImage(int(rect.width()), color));
    });
}

} // namespace

MenuBarItems::MenuBarItems(AppSettings& settings, QString appName, Handlers handlers, QObject* parent)
    : QObject(parent),
      m_settings(settings),
      m_appName(std::move(appName)),
      m_handlers(std::move(handlers)),
      m_menu(std::make_unique<QMenu>())
{
    rebuildMenu();
    // Both callbacks use this. The subscriptions are declared after the menu and the tray, so they
    // are destroyed before them.
    m_shownSubscription = m_settings.showInMenuBar.observe([this](const bool&) { applyVisibility(); });
    m_clipboardSubscription = m_settings.clipboardEnabled.observe([this](const bool&) { rebuildMenu(); });
    applyVisibility();
}

MenuBarItems::~MenuBarItems()
{
    if (m_tray) {
        // The status item holds a plain pointer to the menu, so it is taken back before the
        // members go.
        m_tray->setVisible(false);
        m_tray->setMenu(nullptr);
    }
}

bool MenuBarItems::isShown() const
{
    return m_tray && m_tray->isVisible();
}

QStringList MenuBarItems::entryTitles() const
{
    QStringList titles;
    for (QAction* action : m_menu->actions())
        titles << (action->isSeparator() ? QStringLiteral("-") : action->text());
    return titles;
}

void MenuBarItems::rebuildMenu()
{
    // Clearing deletes the old actions and their connections with them, while the QMenu the tray
    // points to stays the same object.
    m_menu->clear();
    auto add = [this](const QString& title, Command command, const QString& shortcut = {}) {
        QAction* action = m_menu->addAction(title);
        if (!shortcut.isEmpty())
            action->setShortcut(QKeySequence(shortcut, QKeySequence::PortableText));
        // The handler is looked up once per rebuild and kept by the action. An entry whose handler
        // is empty now stays disabled until the next rebuild, even if one could be given later.
        std::function<void()> handler = m_handlers ? m_handlers(command) : std::function<void()>{};
        action->setEnabled(static_cast<bool>(handler));
        if (handler)
            connect(action, &QAction::triggered, this, [handler] { handler(); });
    };
    // The application menu's information item leads; the rest is the menu-bar menu.
    add(tr("About %1").arg(m_appName), Command::about);
    m_menu->addSeparator();
    for (const kit::MenuBarEntry& entry : kit::menuBarMenuEntries(m_appName, m_settings.clipboardEnabled.value())) {
        if (!entry.command)
            m_menu->addSeparator();
        else
            add(entry.title, menuBarItemCommand(*entry.command), entry.shortcut);
    }
}

void MenuBarItems::applyVisibility()
{
    const bool wanted = m_settings.showInMenuBar.value();
    if (!wanted) {
        if (m_tray)
            m_tray->setVisible(false);
        return;
    }
    if (!m_tray) {
        // The answer only decides whether a line is logged; the icon is opened below in either
        // case.
        askStatusAreaAvailable(this, [this](bool available) {
            if (!available)
                qCInfo(lcMenuBar) << "no system tray is running: the palette opens with its shortcut or by starting"
                                  << m_appName << "again";
        });
        m_tray = openStatusItem(StatusItemIdentity::of({}, m_appName));
        m_tray->setIcon(menuBarItemIcon());
        m_tray->setToolTip(m_appName);
        m_tray->setMenu(m_menu.get());
        m_tray->onActivated = [this](StatusItem::Activation activation) {
            // A plain click opens the palette, as the menu's first command does.
            if (activation == StatusItem::Activation::trigger && m_handlers)
                if (auto open = m_handlers(Command::openPalette))
                    open();
        };
    }
    m_tray->setVisible(true);
}

} // namespace kv
