#include "calendar/ui/camera_preview_panel.h"

#include "calendar/ui/camera_panel.h"

#include "calendar/camera_coordinator.h"
#include "calendar/meeting_times.h"
#include "palette/kit/design_tokens.h"
#include "palette/kit/kit_environment.h"
#include "palette/kit/symbols.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>

namespace kv {
namespace {

QString previewText(const char* text)
{
    return QCoreApplication::translate("Camera", text);
}

} // namespace

CameraPreviewPanel::CameraPreviewPanel(CameraPreviewController& preview, kit::KitEnvironment& kit, FloatingWindowState* floating,
                                       QWidget* parent)
    : QWidget(parent), m_preview(preview), m_focus(*this, floating, [this] { m_preview.finish(false); }), m_kit(kit), m_cancel(new QPushButton(previewText("Cancel") + QStringLiteral("  esc"), this)),
      m_join(new QPushButton(previewText("Join") + QStringLiteral("  \u21b5"), this))
{
    setObjectName(QStringLiteral("camera-preview"));
    setWindowTitle(previewText("Camera Preview"));
    setWindowFlag(Qt::Tool);
    setWindowFlag(Qt::WindowStaysOnTopHint);
    setFocusPolicy(Qt::StrongFocus);
    m_cancel->setObjectName(QStringLiteral("previewCancel"));
    m_join->setObjectName(QStringLiteral("previewJoin"));
    m_join->setDefault(true);
    for (QPushButton* button : {m_cancel, m_join})
        button->setFocusPolicy(Qt::NoFocus);
    connect(m_cancel, &QPushButton::clicked, this, [this] { m_preview.finish(false); });
    connect(m_join, &QPushButton::clicked, this, [this] { m_preview.finish(true); });
    resize(int(m_kit.scaled(420)), int(m_kit.scaled(400)));
    refresh();
}

void CameraPreviewPanel::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    m_focus.start();
}

void CameraPreviewPanel::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    m_focus.stop();
}

QString CameraPreviewPanel::message() const
{
    switch (m_preview.feed()) {
    case CameraFeed::live: return {};
    case CameraFeed::denied: return CameraCoordinator::deniedText();
    case CameraFeed::noCamera: return CameraCoordinator::noCameraText();
    }
    return {};
}

QString CameraPreviewPanel::startText() const
{
    const auto& meeting = m_preview.meeting();
    return meeting ? meetingCountdownText(meeting->start, m_preview.openedAt(), QLocale()) : QString();
}

void CameraPreviewPanel::refresh()
{
    layoutButtons();
    update();
}

double CameraPreviewPanel::footerHeight() const
{
    return m_kit.scaled(56) + m_join->sizeHint().height();
}

void CameraPreviewPanel::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutButtons();
}

void CameraPreviewPanel::layoutButtons()
{
    layoutCameraButtons(this, m_kit, {m_join, m_cancel});
}

void CameraPreviewPanel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), m_kit.color(kit::DesignTokens::windowBackground()));
    const double margin = m_kit.scaled(12);
    const QRectF stage(margin, margin, width() - 2 * margin, height() - 2 * margin - footerHeight());
    const auto frame = m_preview.frame();
    paintCameraStage(painter, m_kit, stage, frame ? &*frame : nullptr, frame ? QString() : message());
    // The meeting under the picture: its title on one line, how soon it starts below.
    if (const auto& meeting = m_preview.meeting()) {
        const QFont body = m_kit.font(kit::DesignTokens::bodyFont);
        const QFont callout = m_kit.font(kit::DesignTokens::calloutFont);
        const double top = stage.bottom() + m_kit.scaled(10);
        const QRectF line(margin, top, width() - 2 * margin, QFontMetricsF(body).height());
        painter.setFont(body);
        painter.setPen(m_kit.color(kit::DesignTokens::textPrimary()));
        painter.drawText(line, Qt::AlignLeft | Qt::AlignVCenter, QFontMetrics(body).elidedText(meeting->title, Qt::ElideRight, int(line.width())));
        painter.setFont(callout);
        painter.setPen(m_kit.color(kit::DesignTokens::textSecondary()));
        painter.drawText(QRectF(margin, line.bottom() + m_kit.scaled(2), line.width(), QFontMetricsF(callout).height()),
                         Qt::AlignLeft | Qt::AlignVCenter, startText());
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
