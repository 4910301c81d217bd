/*
 * Shows the camera in a frameless window, a stage above a row of buttons, and closes it when the
 * keyboard goes elsewhere. Buttons and keys call the coordinator; refresh() reads the state back
 * into the buttons and asks for a repaint, in which paintEvent() fetches the current frame.
 * Showing the panel starts CameraFocusWatch, which polls who has the keyboard, and hiding stops
 * it. The helpers for buttons, row, rounding, backdrop and stage get what they work on as
 * arguments and keep no state.
 */
#include "calendar/ui/camera_panel.h"

#include "palette/kit/design_tokens.h"
#include "palette/kit/kit_environment.h"
#include "palette/kit/symbols.h"
#include "palette/kit/ui/kit_widget.h"
#include "palette/kit/ui/modal_action_button.h"
#include "palette/kit/ui/tooltip_bubble.h"
#include "platform/floating_window_state.h"

#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWindow>
#include <QPainter>
#include <QPainterPath>
#include <QFontMetricsF>
#include <QRegion>

#include <cmath>

namespace kv {
namespace {

QString panelText(const char* text)
{
    return QCoreApplication::translate("Camera", text);
}

// A press on the panel itself (its buttons take their own) starts a move of the window.
class BackgroundDrag final : public QObject {
public:
    // As a child of the panel the filter is deleted with it, so the reference it holds does not
    // outlive the widget.
    explicit BackgroundDrag(QWidget& panel) : QObject(&panel), m_panel(panel) { panel.installEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != &m_panel)
            return false;
        switch (event->type()) {
        case QEvent::MouseButtonPress: {
            auto* press = static_cast<QMouseEvent*>(event);
            if (press->button() != Qt::LeftButton)
                return false;
            // The window manager is asked first, as some platforms do not let a window place
            // itself. If it takes the move, m_from stays empty and the move events below are
            // passed on; if not, the panel is moved by hand.
            if (QWindow* window = m_panel.windowHandle(); window && window->startSystemMove())
                return true;
            m_from = std::pair{press->globalPosition().toPoint(), m_panel.pos()};
            return true;
        }
        case QEvent::MouseMove:
            if (m_from && (static_cast<QMouseEvent*>(event)->buttons() & Qt::LeftButton)) {
                // Worked out from the press and not from the last event, so no error adds up:
                // pressed at (500, 300) with the panel at (400, 200), a pointer at (520, 310) puts
                // the panel at (420, 210). Global positions are needed because local ones shift as
                // the panel moves.
                m_panel.move(m_from->second + (static_cast<QMouseEvent*>(event)->globalPosition().toPoint() - m_from->first));
                return true;
            }
            return false;
        case QEvent::MouseButtonRelease:
            if (m_from && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
                m_from.reset();
                return true;
            }
            return false;
        default: return false;
        }
    }

private:
    QWidget& m_panel;
    std::optional<std::pair<QPoint, QPoint>> m_from; // pointer and panel at the press
};

} // namespace

void moveCameraPanelByBackground(QWidget& panel)
{
    new BackgroundDrag(panel);
}

// Centred, then raised by 8% of the available height. For a 600 by 400 panel on 1920 by 1080 at
// the origin, x is 960 - 300 = 660 and y is 540 - 200 - 86.4 = 253.6, rounded to 254.
QPoint cameraPanelOrigin(const QRect& available, const QSize& size)
{
    const double x = available.x() + available.width() / 2.0 - size.width() / 2.0;
    const double y = available.y() + available.height() / 2.0 - size.height() / 2.0 - 0.08 * available.height();
    return QPoint(int(std::lround(x)), int(std::lround(y)));
}

void placeCameraPanel(QWidget& panel)
{
    // screenAt() gives null when the pointer is on no screen; the primary screen then stands in,
    // and with no screen at all the panel stays where it is.
    const QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (screen)
        panel.move(cameraPanelOrigin(screen->availableGeometry(), panel.frameGeometry().size()));
}

// floating may be null; the watch then goes by Qt's active window and has no dock test. cancel is
// called when the keyboard is lost for good.
CameraFocusWatch::CameraFocusWatch(QWidget& panel, FloatingWindowState* floating, std::function<void()> cancel)
    : m_panel(panel), m_floating(floating), m_cancel(std::move(cancel))
{
    m_timer.setInterval(100);
    connect(&m_timer, &QTimer::timeout, this, [this] { poll(); });
}

// Forgets the last opening, as the panel and its watch are used again: the wait for the first
// keyboard focus and both retakes start afresh.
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

// Waits until the panel has had the keyboard once. A loss soon after that is taken back, at most
// twice per start(); a later one parks the watch if the pointer is over a dock, and otherwise
// cancels.
void CameraFocusWatch::poll()
{
    // A hidden panel only ends the watch; nothing is cancelled.
    if (!m_panel.isVisible()) {
        stop();
        return;
    }
    // The request goes out once per opening: after a retake m_held is 0 again, but m_retakes no
    // longer is.
    if (panelHasKeyboard()) {
        // Holding the keyboard it is surely mapped, the only time the window manager hears a
        // request to keep it on every workspace, where the user may switch to while it is up.
        if (m_held++ == 0 && m_retakes == 0 && m_floating)
            m_floating->keepAboveOnAllWorkspaces(quintptr(m_panel.winId()));
        // With the keyboard back, a later loss is judged anew and not against the window noted
        // before.
        m_parkedFocus.reset();
        return;
    }
    if (m_held == 0)
        return; // not had yet: the window manager is still giving it
    const quintptr focus = m_floating ? m_floating->keyboardFocusWindow() : 0;
    if (m_parkedFocus) {
        // Parked over a dock: the keyboard going to another window is the click elsewhere.
        if (focus != *m_parkedFocus) {
            // The timer is stopped before the callback, so no further poll comes while the panel
            // is closing, and nothing here is touched after it.
            stop();
            m_cancel();
        }
        return;
    }
    constexpr int settledPolls = 3;
    // With a poll every 100 ms, three held polls are about 0.3 s. Lost after two, the keyboard is
    // asked for again; lost after three, it counts as the user's doing. Setting m_held to 0 makes
    // the next polls wait for the keyboard instead of using up the second retake at once.
    if (m_held < settledPolls && m_retakes < 2) {
        ++m_retakes;
        m_held = 0;
        m_panel.raise();
        m_panel.activateWindow();
        return;
    }
    if (m_floating && m_floating->pointerIsOverDock()) {
        // Notes who has the keyboard now, so that the next polls can tell a change from the dock
        // simply keeping it.
        m_parkedFocus = focus;
        return;
    }
    stop();
    m_cancel();
}

CameraPanel::CameraPanel(CameraCoordinator& coordinator, kit::KitEnvironment& kit, FloatingWindowState* floating, Scheduler* scheduler,
                         QWidget* parent)
    : QWidget(parent), m_coordinator(coordinator), m_focus(*this, floating, [this] { m_coordinator.close(); }), m_kit(kit),
      m_photo(makeCameraButton(panelText("Take Photo"), kit::ModalButtonRole::primary, {QStringLiteral("\u21b5")}, kit, scheduler, this)),
      m_mirror(makeCameraButton(panelText("Mirror"), kit::ModalButtonRole::cancel, {}, kit, scheduler, this)),
      m_switch(makeCameraButton(panelText("Switch Camera"), kit::ModalButtonRole::cancel, {}, kit, scheduler, this)),
      m_close(makeCameraButton(panelText("Close"), kit::ModalButtonRole::cancel, {QStringLiteral("esc")}, kit, scheduler, this))
{
    setObjectName(QStringLiteral("camera-panel"));
    setWindowTitle(panelText("Camera"));
    setWindowFlag(Qt::Tool);
    setWindowFlag(Qt::WindowStaysOnTopHint);
    setWindowFlag(Qt::FramelessWindowHint);
    // The panel takes the keyboard itself and its buttons take none, so Return and Escape arrive
    // in keyPressEvent().
    setFocusPolicy(Qt::StrongFocus);
    m_photo->setObjectName(QStringLiteral("cameraTakePhoto"));
    m_mirror->setObjectName(QStringLiteral("cameraMirror"));
    m_switch->setObjectName(QStringLiteral("cameraSwitch"));
    m_close->setObjectName(QStringLiteral("cameraClose"));
    connect(m_photo, &QAbstractButton::clicked, this, [this] { m_coordinator.takePhoto(); });
    connect(m_mirror, &QAbstractButton::clicked, this, [this] { m_coordinator.toggleMirrored(); });
    connect(m_switch, &QAbstractButton::clicked, this, [this] { m_coordinator.switchCamera(); });
    connect(m_close, &QAbstractButton::clicked, this, [this] { m_coordinator.close(); });
    moveCameraPanelByBackground(*this);
    // Needs the buttons to exist, since the height of the row comes from the Close button.
    fitToInterface();
    // The panel is kept between openings: a new look or interface size reaches it while it is up
    // and at the next opening alike.
    kit::followEnvironment(this, m_kit, [this] { fitToInterface(); });
    refresh();
}

// The row is one button high with a margin of 12 above and below, the same margin
// layoutCameraRow() takes off again. At a scale of 1, a button 30 high gives a row of 54. The mask
// and the layout are renewed here as well, as a fixed size that stays the same brings no resize
// event.
void CameraPanel::fitToInterface()
{
    const double row = 2 * m_kit.scaled(12) + m_close->sizeHint().height();
    setFixedSize(int(m_kit.scaled(panelWidth)), int(m_kit.scaled(stageHeight) + row));
    roundCameraPanel(*this, m_kit);
    layoutButtons();
}

// Empty while the feed is live, which paintCameraStage() draws as a black stage if there is no
// frame yet.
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
    // Mirror looks pressed while the picture is mirrored.
    m_mirror->setRole(m_coordinator.mirrored() ? kit::ModalButtonRole::primary : kit::ModalButtonRole::cancel);
    // Why there is no picture is drawn on the stage: assistive technology hears it from the panel.
    setAccessibleDescription(message());
    // Has to follow the setVisible() calls, as hidden buttons get no place in the row, and
    // setRole(), in case that alters a size hint.
    layoutButtons();
    update();
}

void CameraPanel::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    roundCameraPanel(*this, m_kit);
    layoutButtons();
}

// The parent owns the button. The key caps are shown only in a tooltip, and only if there is a
// scheduler to time it.
kit::ModalActionButton* makeCameraButton(const QString& title, kit::ModalButtonRole role, const QStringList& keyCaps,
                                         kit::KitEnvironment& kit, Scheduler* scheduler, QWidget* parent)
{
    auto* button = new kit::ModalActionButton(title, role, kit, parent);
    button->setFillsWidth(false);
    button->setFocusPolicy(Qt::NoFocus);
    if (scheduler && !keyCaps.isEmpty())
        kit::attachTooltip(button, kit::TooltipLabel::keyCaps(keyCaps), kit::TooltipAlignment::center, kit::TooltipEdge::top, false,
                           kit, *scheduler);
    return button;
}

// Places leading buttons from the left edge inwards and trailing ones from the right edge inwards,
// so the first trailing button is the outermost. Returns the x at which a further leading button
// would start: with a margin of 12, a spacing of 8 and widths of 60 and 80, that is 12 + 60 + 8 +
// 80 + 8 = 168.
double layoutCameraRow(QWidget* panel, kit::KitEnvironment& kit, double top, std::initializer_list<QAbstractButton*> leading,
                       std::initializer_list<QAbstractButton*> trailing)
{
    const int margin = int(kit.scaled(12));
    const int spacing = int(kit.scaled(8));
    const int rowHeight = panel->height() - int(top) - 2 * margin;
    int left = margin;
    for (QAbstractButton* button : leading) {
        // isVisibleTo() asks whether the button would show along with the panel, so the layout is
        // right even before the panel is shown; isVisible() would be false for all of them then.
        if (!button->isVisibleTo(panel))
            continue;
        const QSize size = button->sizeHint();
        button->setGeometry(left, int(top) + margin + (rowHeight - size.height()) / 2, size.width(), size.height());
        left += size.width() + spacing;
    }
    int right = panel->width() - margin;
    for (QAbstractButton* button : trailing) {
        if (!button->isVisibleTo(panel))
            continue;
        const QSize size = button->sizeHint();
        right -= size.width();
        button->setGeometry(right, int(top) + margin + (rowHeight - size.height()) / 2, size.width(), size.height());
        right -= spacing;
    }
    return left;
}

void roundCameraPanel(QWidget& panel, kit::KitEnvironment& kit)
{
    // With a compositor the window is see-through and its corners are painted round; without
    // one its shape cuts them.
    if (kit::translucentWindowsAvailable()) {
        panel.setAttribute(Qt::WA_TranslucentBackground);
        // Drops a mask set while there was no compositor, which would go on cutting the window.
        panel.clearMask();
        return;
    }
    QPainterPath outline;
    const double radius = kit.scaled(20);
    outline.addRoundedRect(QRectF(panel.rect()), radius, radius);
    // A mask is made of whole pixels, so it has to be made again for each new size.
    panel.setMask(QRegion(outline.toFillPolygon().toPolygon()));
}

void paintCameraBackdrop(QPainter& painter, QWidget& panel, kit::KitEnvironment& kit)
{
    // The same radius of 20 as the mask in roundCameraPanel(), so the outline is the same with and
    // without a compositor.
    const QPainterPath shape = kit::roundedRectPath(QRectF(panel.rect()), kit.scaled(20));
    kit::paintGlass(painter, shape, kit, kit::DesignTokens::panelTint());
    if (kit::translucentWindowsAvailable())
        painter.setClipPath(shape);
}

void paintCameraStage(QPainter& painter, kit::KitEnvironment& kit, const QRectF& stage, const QImage* frame, const QString& message)
{
    if (frame) {
        // The picture fills the stage and is cut at its edges rather than framed by bars.
        const QSizeF filled = QSizeF(frame->size()).scaled(stage.size(), Qt::KeepAspectRatioByExpanding);
        // The larger of the two scale factors wins. A 1280 by 720 frame on a 600 by 400 stage is
        // scaled by 400 / 720 to about 711 by 400, so some 56 are cut off at the left and at the
        // right.
        const QRectF target(stage.center().x() - filled.width() / 2, stage.center().y() - filled.height() / 2, filled.width(),
                            filled.height());
        painter.save();
        painter.setClipRect(stage);
        painter.drawImage(target, *frame);
        painter.restore();
        return;
    }
    if (message.isEmpty()) {
        painter.fillRect(stage, QColor(0, 0, 0)); // the camera is starting
        return;
    }
    // The crossed camera over the sentence, 8 apart, centred in the stage less 20 all round.
    const QColor ink = kit.color(kit::dynamicOverlayColor(0.6, 0.6));
    const QFont callout = kit.font(kit::DesignTokens::calloutFont);
    const QRectF area = stage.adjusted(kit.scaled(20), kit.scaled(20), -kit.scaled(20), -kit.scaled(20));
    const double symbol = kit.scaled(32);
    // The wrapped text is measured first, as its height decides where the symbol goes. With a text
    // 40 high at a scale of 1, the block is 32 + 8 + 40 = 80 and starts 40 above the centre.
    const QRectF text = QFontMetricsF(callout).boundingRect(area, Qt::AlignHCenter | Qt::TextWordWrap, message);
    const double top = area.center().y() - (symbol + kit.scaled(8) + text.height()) / 2;
    kit::drawSymbol(painter, QStringLiteral("video.slash"), QRectF(area.center().x() - symbol / 2, top, symbol, symbol), ink);
    painter.setPen(ink);
    painter.setFont(callout);
    // Drawn at the width it was measured with, so the lines break at the same words and fit the
    // height.
    painter.drawText(QRectF(area.left(), top + symbol + kit.scaled(8), area.width(), text.height()),
                     Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, message);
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

double CameraPanel::stageBottom() const { return m_kit.scaled(stageHeight); }

void CameraPanel::layoutButtons()
{
    // Take Photo is named first and so sits at the right edge, with Close to its left. Without
    // Switch Camera, Mirror stands alone on the left.
    layoutCameraRow(this, m_kit, stageBottom(), {m_mirror, m_switch}, {m_photo, m_close});
}

void CameraPanel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    paintCameraBackdrop(painter, *this, m_kit);
    const QRectF stage(0, 0, width(), stageBottom());
    // Kept in a local for the whole paint, as the stage is handed a pointer into it.
    const auto frame = m_coordinator.frame();
    paintCameraStage(painter, m_kit, stage, frame ? &*frame : nullptr, frame ? QString() : message());
}

void CameraPanel::keyPressEvent(QKeyEvent* event)
{
    // Key_Return is the main key and Key_Enter the one on the keypad.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        m_coordinator.takePhoto();
        return;
    }
    if (event->key() == Qt::Key_Escape) {
        m_coordinator.close();
        return;
    }
    // Other keys get QWidget's handling, which ignores the event so that it can go on to a parent.
    QWidget::keyPressEvent(event);
}

} // namespace kv
