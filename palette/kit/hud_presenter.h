#pragma once
// One floating, non-activating HUD panel that shows one view at a time near the bottom of a
// screen, fades it in, and fades it out after a dwell. Presentations replace each other in the
// same panel; a new self-dismissing one restarts the dwell. Main thread only.

#include "palette/kit/panel_transition.h"
#include "platform/scheduler.h"

#include <QPointer>
#include <QRect>
#include <QSize>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

namespace kv::kit {

struct HUDAnchor {
    enum class Kind { edgeInset, heightFraction };
    Kind kind = Kind::edgeInset;
    double value = 0;
    static HUDAnchor edgeInset(double points) { return {Kind::edgeInset, points}; }
    static HUDAnchor heightFraction(double fraction) { return {Kind::heightFraction, fraction}; }
};

// Top-left of the panel in Qt's y-down screen coordinates: horizontally centred in the visible
// frame, its bottom edge the anchor's distance above the visible frame's bottom.
QPoint hudOrigin(const QRect& visibleFrame, const HUDAnchor& anchor, const QSize& panelSize);

// The borderless panel: never takes focus, passes the mouse through unless interactive.
class HUDPanel : public QWidget {
    Q_OBJECT
public:
    HUDPanel();
    void setInteractive(bool interactive);
    bool isInteractive() const { return m_interactive; }
    void setContent(QWidget* content, const QSize& size);
    QWidget* content() const { return m_content; }

private:
    QPointer<QWidget> m_content;
    bool m_interactive = false;
};

class HUDPresenter {
public:
    using ScreenProvider = std::function<std::optional<QRect>()>; // visible frame, or nothing
    HUDPresenter(HUDAnchor anchor, double dwellSeconds, ScreenProvider screen, Scheduler& scheduler,
                 PanelTransition& transition);
    ~HUDPresenter();

    // Takes ownership of `view`. `size` absent: the view's size hint. `dwellSeconds` absent: the
    // presenter's own dwell.
    void present(QWidget* view, std::optional<QSize> size, bool autoDismiss, bool interactive,
                 std::optional<double> dwellSeconds = std::nullopt);
    void scheduleDismissal(std::optional<double> dwellSeconds = std::nullopt);
    // Takes what is shown down now: cancels the pending dismissal and fades a visible panel out.
    void dismissNow();

    HUDPanel* panel() const { return m_panel.get(); }
    bool isDismissalPending() const { return m_dismissal.isArmed(); }

    static constexpr double fadeInSeconds = 0.18;
    static constexpr double fadeOutSeconds = 0.12;

private:
    void place();

    HUDAnchor m_anchor;
    double m_dwell;
    ScreenProvider m_screen;
    Scheduler& m_scheduler;
    PanelTransition& m_transition;
    std::unique_ptr<HUDPanel> m_panel;
    ScheduledTask m_dismissal;
};

} // namespace kv::kit
