#pragma once
// The Fallbacks pane of the settings window: every fallback that can be offered now, in the
// launcher's order, each with buttons to move it up or down and a checkbox to offer it or not.
// The store holds all state; the pane is rebuilt from it after every change.

#include "launcher/apps/ui/launcher_items_model.h"
#include "launcher/apps/ui/launcher_items_section.h"
#include "platform/subscription.h"

#include <QWidget>

#include <vector>

class QCheckBox;
class QLabel;
class QToolButton;
class QVBoxLayout;

namespace kv {

class FallbacksSettingsView : public QWidget {
    Q_OBJECT
public:
    struct RowWidgets {
        QLabel* title = nullptr;
        QLabel* subtitle = nullptr;
        QToolButton* up = nullptr;
        QToolButton* down = nullptr;
        QCheckBox* offered = nullptr;
    };

    FallbacksSettingsView(FallbackStore& store, const FallbackCoordinator& coordinator, LauncherIconProvider icons = {},
                          QWidget* parent = nullptr);

    // Builds the rows again; the settings window calls it when a feature or a quicklink that
    // decides what is available changes.
    void refresh();
    const std::vector<RowWidgets>& rowWidgets() const { return m_rowWidgets; }
    QLabel* emptyLabel() const { return m_empty; }

private:
    FallbacksPaneModel m_model;
    LauncherIconProvider m_icons;
    QVBoxLayout* m_rowsLayout;
    QWidget* m_rows;
    QLabel* m_empty;
    std::vector<RowWidgets> m_rowWidgets;
    std::vector<Subscription> m_subscriptions;
};

} // namespace kv
