#include "notes/ui/notes_menu_bar_item.h"

#include "notes/ui/notes_panel.h"
#include "palette/kit/symbols.h"

#include <QCoreApplication>
#include <QIcon>
#include <QPainter>

namespace kv {

namespace {

QString trayText(const char* text)
{
    return QCoreApplication::translate("Notes", text);
}

QIcon notesTrayIcon()
{
    return kit::trayTileIcon([](QPainter& painter, const QRectF& rect, const QColor& color) {
        kit::drawSymbol(painter, QStringLiteral("text.page.fill"), rect, color);
    });
}

} // namespace

NotesMenuBarItem::NotesMenuBarItem(NotesCoordinator& coordinator, std::function<bool()> panelVisible)
    : m_coordinator(coordinator), m_tray(openStatusItem(StatusItemIdentity::of(QStringLiteral("Notes"), trayText("Notes"))))
{
    m_menu.addAction(trayText("Show Notes"), [this] { m_coordinator.toggle(); });
    m_menu.addAction(trayText("Create Note"), [this] { m_coordinator.present({NotesPresentation::Create{}}); });
    m_menu.addAction(trayText("Search Notes"), [this] { m_coordinator.present({NotesPresentation::Search{}}); });
    QObject::connect(&m_menu, &QMenu::aboutToShow, &m_menu, [this, panelVisible = std::move(panelVisible)] {
        m_menu.actions().front()->setText(panelVisible && panelVisible() ? trayText("Hide Notes") : trayText("Show Notes"));
    });
    m_tray->setIcon(notesTrayIcon());
    m_tray->setToolTip(trayText("Notes"));
    m_tray->setMenu(&m_menu);
    m_tray->onActivated = [this](StatusItem::Activation activation) {
        if (activation == StatusItem::Activation::trigger)
            m_coordinator.toggle();
    };
    m_tray->setVisible(true);
}

NotesMenuBarItem::~NotesMenuBarItem()
{
    m_tray->setVisible(false);
    m_tray->setMenu(nullptr);
}

} // namespace kv
