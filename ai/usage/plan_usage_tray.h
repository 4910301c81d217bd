#pragma once
// The plan usage tray item: the gauge of the pinned (or most used) window as its icon, the
// window named in its tooltip, a popup with one usage section per provider when activated,
// and a context menu with Refresh, the pin chooser, a ChatGPT reset and the AI settings. Tray
// menus on Linux (DBusMenu) host no widgets, which is why the sections live in a popup.
//
// Threads: main thread. The coordinator outlives the item.

#include "ai/usage/plan_usage_coordinator.h"
#include "platform/status_item.h"

#include <QFrame>
#include <QPointer>

#include <memory>

class QMenu;
class QVBoxLayout;

namespace kv {

// The popup's contents, rebuilt from the coordinator's data whenever they change.
class PlanUsagePopup : public QFrame {
    Q_OBJECT
public:
    explicit PlanUsagePopup(PlanUsageCoordinator& coordinator, QWidget* parent = nullptr);
    void rebuild();
    // The text of the placeholder shown when no provider has an entry, and whether it acts.
    static std::pair<QString, bool> placeholder(const PlanUsageCoordinator& coordinator);

private:
    PlanUsageCoordinator& m_coordinator;
    QVBoxLayout* m_layout;
};

class PlanUsageTray final : public QObject, public PlanUsageMenuBar {
    Q_OBJECT
public:
    // `item`: where the item shows; the desktop's status area when none is given.
    explicit PlanUsageTray(PlanUsageCoordinator& coordinator, std::unique_ptr<StatusItem> item = nullptr);
    ~PlanUsageTray() override;

    // "AI Usage", or for example "Claude Weekly: 42% used".
    static QString targetLabel(const std::optional<PlanUsagePin::Target>& target);
    // Rebuilds the context menu as it is about to show.
    void rebuildMenu();
    QMenu* menu() const { return m_menu.get(); }
    StatusItem* statusItem() const { return m_tray.get(); }
    PlanUsagePopup* popup() const { return m_popup; }
    void showPopup();

private:
    void update();
    void updateButton();

    PlanUsageCoordinator& m_coordinator;
    std::unique_ptr<QMenu> m_menu;
    std::unique_ptr<StatusItem> m_tray;
    QPointer<PlanUsagePopup> m_popup;
};

} // namespace kv
