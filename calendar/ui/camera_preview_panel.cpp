/*
 * Shows the live picture, or the reason there is none, above a row with the meeting and its Join
 * and Cancel buttons. The controller holds the state: refresh() reads it for the accessible
 * description and asks for a repaint, and paintEvent reads it again to draw. Join, Return and
 * Enter answer finish(true); Cancel, Escape, closing the window and the focus watch's loss of the
 * keyboard answer finish(false). Sizes run from fitToInterface through rowHeight to layoutButtons,
 * which leaves in m_textsRight the limit that painting keeps to.
 */
#include "calendar/ui/camera_preview_panel.h"

#include "calendar/ui/camera_panel.h"

#include "calendar/camera_coordinator.h"
#include "calendar/meeting_times.h"
#include "palette/kit/design_tokens.h"
#include "palette/kit/kit_environment.h"
#include "palette/kit/symbols.h"
#include "palette/kit/ui/kit_widget.h"
#include "palette/kit/ui/modal_action_button.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QFontMetricsF>
#include <QPainterPath>

#include <algorithm>

namespace kv {
namespace {

// Looks the text up in the "Camera" translation context; a text with no entry there comes back
// unchanged.
QString previewText(const char* text)
{
    return QCoreApplication::translate("Camera", text);
}

} // namespace

CameraPreviewPanel::CameraPreviewPanel(CameraPreviewController& preview, kit::KitEnvironment& kit, FloatingWindowState* floating,
                                       Scheduler* scheduler, QWidget* parent)
    : QWidget(parent), m_preview(preview), m_focus(*this, floating, [this] { m_preview.finish(false); }), m_kit(kit),
      m_cancel(makeCameraButton(previewText("Cancel"), kit::ModalButtonRole::cancel, {QStringLiteral("esc")}, kit, scheduler, this)),
      m_join(makeCameraButton(previewText("Join"), kit::ModalButtonRole::primary, {QStringLiteral("\u21b5")}, kit, scheduler, this))
{
    setObjectName(QStringLiteral("camera-preview"));
    setWindowTitle(previewText("Camera Preview"));
    // Set before the panel is first shown, because changing window flags hides a visible widget
    // until it is shown again.
    setWindowFlag(Qt::Tool);
    setWindowFlag(Qt::WindowStaysOnTopHint);
    setWindowFlag(Qt::FramelessWindowHint);
    // Lets the panel itself hold the keyboard focus, so that Return and Escape reach
    // keyPressEvent.
    setFocusPolicy(Qt::StrongFocus);
    m_cancel->setObjectName(QStringLiteral("previewCancel"));
    m_join->setObjectName(QStringLiteral("previewJoin"));
    connect(m_cancel, &QAbstractButton::clicked, this, [this] { m_preview.finish(false); });
    connect(m_join, &QAbstractButton::clicked, this, [this] { m_preview.finish(true); });
    moveCameraPanelByBackground(*this);
    fitToInterface();
    // Kept between previews: a new look or interface size reaches it while it is up and at the
    // next preview alike.
    kit::followEnvironment(this, m_kit, [this] { fitToInterface(); });
    refresh();
}

void CameraPreviewPanel::fitToInterface()
{
    setFixedSize(int(m_kit.scaled(panelWidth)), int(m_kit.scaled(stageHeight) + rowHeight()));
    // Called directly because setFixedSize sends no resize event when the size stays the same, and
    // holds it back while the panel is hidden.
    roundCameraPanel(*this, m_kit);
    layoutButtons();
}

void CameraPreviewPanel::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    m_focus.start();
}

void CameraPreviewPanel::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // A hidden panel must not be watched, or its missing keyboard could count as a loss and
    // decline the meeting.
    m_focus.stop();
}

QString CameraPreviewPanel::message() const
{
    switch (m_preview.feed()) {
    case CameraFeed::live: return {};
    case CameraFeed::denied: return CameraCoordinator::deniedText();
    case CameraFeed::noCamera: return CameraCoordinator::noCameraText();
    }
    // The switch has no default, so the compiler can warn about a feed without a case.
    return {};
}

QString CameraPreviewPanel::startText() const
{
    const auto& meeting = m_preview.meeting();
    // Counted from when the preview opened, not from now, so a repaint alone does not change the
    // text.
    return meeting ? meetingCountdownText(meeting->start, m_preview.openedAt(), QLocale()) : QString();
}

void CameraPreviewPanel::refresh()
{
    // The meeting, how soon it starts and why there is no picture are drawn, so assistive
    // technology hears them from the panel.
    QStringList said;
    if (const auto& meeting = m_preview.meeting()) {
        said << meeting->title;
        if (const QString start = startText(); !start.isEmpty())
            said << start;
    }
    if (const QString why = message(); !why.isEmpty())
        said << why;
    // Set even when nothing was gathered, which clears the description of an earlier meeting.
    setAccessibleDescription(said.join(QStringLiteral(", ")));
    layoutButtons();
    update();
}

double CameraPreviewPanel::rowHeight() const
{
    // The taller of the buttons and the two lines of the meeting (2 apart), 12 above and below.
    const double texts = QFontMetricsF(m_kit.font(kit::DesignTokens::bodyFont)).height() + m_kit.scaled(2)
                         + QFontMetricsF(m_kit.font(kit::DesignTokens::calloutFont)).height();
    // At scale 1 with text lines of 18 and 15 and a button 32 high, 18 + 2 + 15 = 35 wins and the
    // row is 24 + 35 = 59.
    return 2 * m_kit.scaled(12) + std::max(texts, double(m_join->sizeHint().height()));
}

void CameraPreviewPanel::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    roundCameraPanel(*this, m_kit);
    layoutButtons();
}

void CameraPreviewPanel::layoutButtons()
{
    // Trailing buttons are placed from the right edge leftwards, so Join is outermost and Cancel
    // borders the texts. Cancel's position is valid only after this call.
    layoutCameraRow(this, m_kit, m_kit.scaled(stageHeight), {}, {m_join, m_cancel});
    // The texts end at least 8 before the buttons.
    m_textsRight = m_cancel->geometry().left() - m_kit.scaled(8);
}

void CameraPreviewPanel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    paintCameraBackdrop(painter, *this, m_kit);
    const QRectF stage(0, 0, width(), m_kit.scaled(stageHeight));
    const auto frame = m_preview.frame();
    // The stage gets a pointer into `frame`, which must outlive the call. A live feed without a
    // frame yet passes neither picture nor message.
    paintCameraStage(painter, m_kit, stage, frame ? &*frame : nullptr, frame ? QString() : message());
    // The meeting at the row's start: its title on one line, how soon it starts below.
    if (const auto& meeting = m_preview.meeting()) {
        const QFont body = m_kit.font(kit::DesignTokens::bodyFont);
        const QFont callout = m_kit.font(kit::DesignTokens::calloutFont);
        const double margin = m_kit.scaled(12);
        const double bodyLine = QFontMetricsF(body).height();
        const double calloutLine = QFontMetricsF(callout).height();
        const double block = bodyLine + m_kit.scaled(2) + calloutLine;
        // Centres the block in the row: with the stage ending at 300, a height of 359 and a block
        // of 35, top is 300 + 24 / 2 = 312.
        const double top = stage.bottom() + (height() - stage.bottom() - block) / 2;
        // Wide buttons can leave less than nothing; the width then stays at zero.
        const double room = std::max(0.0, m_textsRight - margin);
        painter.setFont(body);
        painter.setPen(m_kit.color(kit::DesignTokens::textPrimary()));
        painter.drawText(QRectF(margin, top, room, bodyLine), Qt::AlignLeft | Qt::AlignVCenter,
                         QFontMetricsF(body).elidedText(meeting->title, Qt::ElideRight, room));
        painter.setFont(callout);
        painter.setPen(m_kit.color(kit::dynamicOverlayColor(0.6, 0.6)));
        painter.drawText(QRectF(margin, top + bodyLine + m_kit.scaled(2), room, calloutLine), Qt::AlignLeft | Qt::AlignVCenter,
                         QFontMetricsF(callout).elidedText(startText(), Qt::ElideRight, room));
    }
}

void CameraPreviewPanel::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        m_preview.finish(true);
        return;
    }
    if (event->key() == Qt::Key_Escape) {
        m_preview.finish(false);
        return;
    }
    QWidget::keyPressEvent(event);
}

void CameraPreviewPanel::closeEvent(QCloseEvent* event)
{
    // The window manager's close button declines, as Escape does.
    m_preview.finish(false);
    QWidget::closeEvent(event);
}

} // namespace kv
