#pragma once
// The notes tray item: a second tray icon whose click shows or hides the notes. Trays do not
// report modifier clicks reliably, so its menu carries every action.

#include "notes/notes_coordinator.h"
#include "platform/status_item.h"

#include <QMenu>
#include <functional>
#include <memory>

namespace kv {

class NotesPanel;

class NotesMenuBarItem {
public:
    // `panelVisible`: whether the notes window is on screen (the first item reads "Hide Notes").
    NotesMenuBarItem(NotesCoordinator& coordinator, std::function<bool()> panelVisible);
    ~NotesMenuBarItem();
    QMenu& menu() { return m_menu; }

private:
    NotesCoordinator& m_coordinator;
    QMenu m_menu;
    std::unique_ptr<StatusItem> m_tray;
};

} // namespace kv
