#include "palette/kit/hud_presenter.h"

#include "palette/kit/interface_metrics.h"
#include "palette/kit/ui/kit_widget.h"

#include <QWindow>
#include <chrono>
#include <cmath>

namespace kv::kit {

QPoint hudOrigin(const QRect& visibleFrame, const HUDAnchor& anchor, const QSize& panelSize)
{
    const double rise = anchor.kind == HUDAnchor::Kind::edgeInset ? anchor.value
                                                                  : visibleFrame.height() * anchor.value;
    const double bottom = visibleFrame.y() + visibleFrame.height() - rise;
    const double x = visibleFrame.x() + visibleFrame.width() / 2.0 - panelSize.width() / 2.0;
    return QPoint(static_cast<int>(std::lround(x)), static_cast<int>(std::lround(bottom - panelSize.height())));
}

HUDPanel::HUDPanel()
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint
                           | Qt::WindowDoesNotAcceptFocus | Qt::NoDropShadowWindowHint)
{
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::NoFocus);
    setInteractive(false);
}

void HUDPanel::setInteractive(bool interactive)
{
    m_interactive = interactive;
    setAttribute(Qt::WA_TransparentForMouseEvents, !interactive);
    if (!isVisible()) {
        setWindowFlag(Qt::WindowTransparentForInput, !interactive);
        return;
    }
    // QWidget::setWindowFlag would hide a shown window. The native window takes the flag in
    // place (on X11 its input shape is emptied or restored), so a pill that stops being a
    // cancel button stops catching the clicks meant for the window below it.
    overrideWindowFlags(windowFlags().setFlag(Qt::WindowTransparentForInput, !interactive));
    if (QWindow* native = windowHandle())
        native->setFlag(Qt::WindowTransparentForInput, !interactive);
}

void HUDPanel::setContent(QWidget* content, const QSize& size)
{
    if (m_content && m_content != content)
        m_content->deleteLater();
    m_content = content;
    content->setParent(this);
    content->setGeometry(0, 0, size.width(), size.height());
    content->show();
    // The window reads as what it says, for screen readers and window lists.
    setWindowTitle(content->accessibleName());
    // Fixed, so that a tiling window manager floats the notice at this size instead of giving it
    // the whole output.
    setFixedSize(size);
}

HUDPresenter::HUDPresenter(HUDAnchor anchor, double dwellSeconds, ScreenProvider screen, Scheduler& scheduler,
                           PanelTransition& transition)
    : m_anchor(anchor), m_dwell(dwellSeconds), m_screen(std::move(screen)), m_scheduler(scheduler),
      m_transition(transition), m_dismissal(scheduler)
{
}

HUDPresenter::~HUDPresenter() = default;

void HUDPresenter::present(QWidget* view, std::optional<QSize> size, bool autoDismiss, bool interactive,
                           std::optional<double> dwellSeconds)
{
    if (!m_panel)
        m_panel = std::make_unique<HUDPanel>();
    const QSize panelSize = size.value_or(view->sizeHint());
    m_panel->setContent(view, panelSize);
    // After the resize: the area that takes the pointer is the window's size at this moment.
    m_panel->setInteractive(interactive);
    place();
    if (m_panel->isVisible()) {
        m_transition.restoreOpacity(m_panel.get());
    } else {
        setPanelOpacity(m_panel.get(), 0.0);
        showWithoutKeyboard(m_panel.get(), QStringLiteral("message"));
        floatPanel(m_panel.get());
        m_transition.fadeIn(m_panel.get(), fadeInSeconds);
    }
    if (autoDismiss)
        scheduleDismissal(dwellSeconds);
    else
        m_dismissal.cancel();
}

void HUDPresenter::scheduleDismissal(std::optional<double> dwellSeconds)
{
    const auto dwell = std::chrono::duration_cast<Duration>(std::chrono::duration<double>(dwellSeconds.value_or(m_dwell)));
    m_dismissal.arm(dwell, [this] {
        if (m_panel)
            m_transition.fadeOut(m_panel.get(), fadeOutSeconds);
    });
}

void HUDPresenter::dismissNow()
{
    m_dismissal.cancel();
    if (m_panel && m_panel->isVisible())
        m_transition.fadeOut(m_panel.get(), fadeOutSeconds);
}

void HUDPresenter::place()
{
    const std::optional<QRect> frame = m_screen ? m_screen() : std::nullopt;
    if (!frame)
        return;
    m_panel->move(hudOrigin(*frame, m_anchor, m_panel->size()));
    placeWithoutKeyboard(m_panel.get());
}

} // namespace kv::kit
