#include "calendar/ui/camera_panel.h"

#include "palette/kit/design_tokens.h"
#include "palette/kit/kit_environment.h"
#include "palette/kit/symbols.h"
#include "platform/floating_window_state.h"

#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>

#include <cmath>

namespace kv {
namespace {

QString panelText(const char* text)
{
    return QCoreApplication::translate("Camera", text);
}

} // namespace

QPoint cameraPanelOrigin(const QRect& available, const QSize& size)
{
    const double x = available.x() + available.width() / 2.0 - size.width() / 2.0;
    const double y = available.y() + available.height() / 2.0 - size.height() / 2.0 - 0.08 * available.height();
    return QPoint(int(std::lround(x)), int(std::lround(y)));
}

void placeCameraPanel(QWidget& panel)
{
    const QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (screen)
        panel.move(cameraPanelOrigin(screen->availableGeometry(), panel.frameGeometry().size()));
}

CameraFocusWatch::CameraFocusWatch(QWidget& panel, FloatingWindowState* floating, std::function<void()> cancel)
    : m_panel(panel), m_floating(floating), m_cancel(std::move(cancel))
{
    m_timer.setInterval(100);
    connect(&m_timer, &QTimer::timeout, this, [this] { poll(); });
}

void CameraFocusWatch::start()
{
    m_held = 0;
    m_retakes = 0;
    m_parkedFocus.reset();
    m_timer.start();
}

void CameraFocusWatch::stop()
{
    m_timer.stop();
    m_parkedFocus.reset();
}

bool CameraFocusWatch::panelHasKeyboard() const
{
    if (m_floating)
        return m_floating->hasKeyboardFocus(quintptr(m_panel.winId()));
    return m_panel.isActiveWindow();
}

void CameraFocusWatch::poll()
{
    if (!m_panel.isVisible()) {
        stop();
        return;
    }
    if (panelHasKeyboard()) {
        // Holding the keyboard it is surely mapped, the only time the window manager hears a
        // request to keep it on every workspace, where the user may switch to while it is up.
        if (m_held++ == 0 && m_retakes == 0 && m_floating)
            m_floating->keepAboveOnAllWorkspaces(quintptr(m_panel.winId()));
        m_parkedFocus.reset();
        return;
    }
    if (m_held == 0)
        return; // not had yet: the window manager is still giving it
    const quintptr focus = m_floating ? m_floating->keyboardFocusWindow() : 0;
    if (m_parkedFocus) {
        // Parked over a dock: the keyboard going to another window is the click elsewhere.
        if (focus != *m_parkedFocus) {
            stop();
            m_cancel();
        }
        return;
    }
    constexpr int settledPolls = 3;
    if (m_held < settledPolls && m_retakes < 2) {
        ++m_retakes;
        m_held = 0;
        m_panel.raise();
        m_panel.activateWindow();
        return;
    }
    if (m_floating && m_floating->pointerIsOverDock()) {
        m_parkedFocus = focus;
        return;
    }
    stop();
    m_cancel();
}

CameraPanel::CameraPanel(CameraCoordinator& coordinator, kit::KitEnvironment& kit, FloatingWindowState* floating, QWidget* parent)
    : QWidget(parent), m_coordinator(coordinator), m_focus(*this, floating, [this] { m_coordinator.close(); }), m_kit(kit),
      m_photo(new QPushButton(panelText("Take Photo"), this)),
      m_mirror(new QPushButton(panelText("Mirror"), this)), m_switch(new QPushButton(panelText("Switch Camera"), this)),
      m_close(new QPushButton(panelText("Close"), this))
{
    setObjectName(QStringLiteral("camera-panel"));
    setWindowTitle(panelText("Camera"));
    setWindowFlag(Qt::Tool);
    setWindowFlag(Qt::WindowStaysOnTopHint);
    setFocusPolicy(Qt::StrongFocus);
    for (QPushButton* button : {m_photo, m_mirror, m_switch, m_close})
        button->setFocusPolicy(Qt::NoFocus);
    connect(m_photo, &QPushButton::clicked, this, [this] { m_coordinator.takePhoto(); });
    connect(m_mirror, &QPushButton::clicked, this, [this] { m_coordinator.toggleMirrored(); });
    connect(m_switch, &QPushButton::clicked, this, [this] { m_coordinator.switchCamera(); });
    connect(m_close, &QPushButton::clicked, this, [this] { m_coordinator.close(); });
    resize(int(m_kit.scaled(480)), int(m_kit.scaled(380)));
    refresh();
}

QString CameraPanel::message() const
{
    switch (m_coordinator.feed()) {
    case CameraFeed::live: return {};
    case CameraFeed::denied: return CameraCoordinator::deniedText();
    case CameraFeed::noCamera: return CameraCoordinator::noCameraText();
    }
    return {};
}

void CameraPanel::refresh()
{
    const bool live = m_coordinator.feed() == CameraFeed::live;
    m_photo->setVisible(live);
    m_mirror->setVisible(live);
    m_switch->setVisible(live && m_coordinator.canSwitchCamera());
    m_photo->setEnabled(!m_coordinator.isTakingPhoto());
    layoutButtons();
    update();
}

void CameraPanel::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutButtons();
}

void layoutCameraButtons(QWidget* panel, kit::KitEnvironment& kit, std::initializer_list<QPushButton*> fromTheRight)
{
    const int margin = int(kit.scaled(12));
    int x = panel->width() - margin;
    for (QPushButton* button : fromTheRight) {
        if (!button->isVisibleTo(panel))
            continue;
        const QSize size = button->sizeHint();
        x -= size.width();
        button->setGeometry(x, panel->height() - margin - size.height(), size.width(), size.height());
        x -= int(kit.scaled(8));
    }
}

void paintCameraStage(QPainter& painter, kit::KitEnvironment& kit, const QRectF& stage, const QImage* frame, const QString& message)
{
    QPainterPath path;
    path.addRoundedRect(stage, kit.scaled(10), kit.scaled(10));
    painter.fillPath(path, QColor(0, 0, 0));
    if (frame) {
        const QSizeF fitted = QSizeF(frame->size()).scaled(stage.size(), Qt::KeepAspectRatio);
        const QRectF target(stage.center().x() - fitted.width() / 2, stage.center().y() - fitted.height() / 2, fitted.width(),
                            fitted.height());
        painter.save();
        painter.setClipPath(path);
        painter.drawImage(target, *frame);
        painter.restore();
        return;
    }
    if (message.isEmpty())
        return;
    const double margin = kit.scaled(12);
    const double symbol = kit.scaled(36);
    kit::drawSymbol(painter, QStringLiteral("video.slash"),
                    QRectF(stage.center().x() - symbol / 2, stage.center().y() - symbol - kit.scaled(6), symbol, symbol),
                    QColor(255, 255, 255, 200));
    painter.setPen(QColor(255, 255, 255, 220));
    painter.setFont(kit.font(kit::DesignTokens::bodyFont));
    painter.drawText(stage.adjusted(margin, stage.height() / 2 + kit.scaled(6), -margin, 0), Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap,
                     message);
}

void CameraPanel::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    m_focus.start();
}

void CameraPanel::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    m_focus.stop();
}

void CameraPanel::layoutButtons()
{
    layoutCameraButtons(this, m_kit, {m_close, m_switch, m_mirror, m_photo});
}

void CameraPanel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), m_kit.color(kit::DesignTokens::windowBackground()));
    const double margin = m_kit.scaled(12);
    const QRectF stage(margin, margin, width() - 2 * margin, height() - 3 * margin - m_close->sizeHint().height());
    const auto frame = m_coordinator.frame();
    paintCameraStage(painter, m_kit, stage, frame ? &*frame : nullptr, frame ? QString() : message());
}

void CameraPanel::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        m_coordinator.takePhoto();
        return;
    }
    if (event->key() == Qt::Key_Escape) {
        m_coordinator.close();
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace kv
