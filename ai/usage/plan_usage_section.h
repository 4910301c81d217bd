#pragma once
// One provider's plan usage in the tray popup: a header with the provider's mark, name, plan
// and freshness, then one row per window with its used share, reset time, a meter with a pace
// mark and, when the pace would exhaust the window before it resets, a warning line. A pure
// function of the values it is given: the popup makes new sections whenever it rebuilds.

#include "ai/usage/plan_usage.h"
#include "palette/kit/ui/painted_list_accessibility.h"

#include "palette/kit/design_tokens.h"

#include <QWidget>

#include <optional>

namespace kv {

// Painted, so it tells assistive technology its parts: the header, then each window as one
// element holding its title, reset time, used share and run-out warning.
class PlanUsageSection : public QWidget, public kit::PaintedListRows {
    Q_OBJECT
public:
    static constexpr int fixedWidth = 320;

    PlanUsageSection(PlanUsage::Provider provider, PlanUsageEntry entry, WallTime now, QWidget* parent = nullptr);

    // The texts the section shows, for tests and accessibility.
    static std::optional<QString> headerStatus(const PlanUsageEntry& entry, WallTime now);
    static std::optional<QString> resetText(const PlanUsage::Window& window, WallTime now);
    static std::optional<double> pace(const PlanUsage::Window& window, WallTime now);
    static std::optional<QString> runOutText(const PlanUsage::Window& window, WallTime now);
    // The system green, orange or red of the appearance for a window's level.
    static QColor levelColor(double percent, kit::Appearance appearance);

    QSize sizeHint() const override;

    int accessibleRowCount() const override;
    kit::PaintedListRow accessibleRow(int index) const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int rowHeight(const PlanUsage::Window& window) const;
    int contentHeight() const;
    int headerHeight() const;

    PlanUsage::Provider m_provider;
    PlanUsageEntry m_entry;
    WallTime m_now;
};

} // namespace kv
