#include "ai/transcript/ui/chat_copy_button.h"

#include "palette/kit/design_tokens.h"
#include "palette/kit/kit_environment.h"
#include "palette/kit/symbols.h"

#include <QCoreApplication>
#include <QFontMetricsF>
#include <QPainter>

namespace kv {

ChatCopyButton::ChatCopyButton(QString text, QString label, ChatTextWriter writer, kit::KitEnvironment& environment,
                               QWidget* parent)
    : QAbstractButton(parent), m_text(std::move(text)), m_label(std::move(label)), m_writer(std::move(writer)),
      m_environment(&environment)
{
    const kit::KitEnvironment& env = *m_environment;
    const int side = env.metrics().scaledInt(16);
    setFixedSize(side, side);
    // Reached with Tab (a click copies and leaves the keyboard where it was).
    setFocusPolicy(Qt::TabFocus);
    setAccessibleName(m_label);
    m_reset.setSingleShot(true);
    m_reset.setInterval(kCopiedMs);
    connect(&m_reset, &QTimer::timeout, this, [this] { setCopied(false); });
    connect(this, &QAbstractButton::clicked, this, [this] { copy(); });
}

QSize ChatCopyButton::sizeHint() const
{
    return size();
}

QString ChatCopyButton::symbol() const
{
    return m_copied ? QStringLiteral("checkmark") : QStringLiteral("square.on.square");
}

bool ChatCopyButton::copy()
{
    if (!m_writer || !m_writer(m_text)) {
        Q_EMIT copyFailed();
        return false;
    }
    // A click while the checkmark shows ends the wait it had started, and with it the copied
    // face: the button is back to normal at once.
    if (m_copied) {
        m_reset.stop();
        setCopied(false);
        return true;
    }
    setCopied(true);
    m_reset.start();
    return true;
}

void ChatCopyButton::setCopied(bool copied)
{
    m_copied = copied;
    setAccessibleName(copied ? QCoreApplication::translate("ChatTranscript", "Copied") : m_label);
    update();
}

void ChatCopyButton::paintEvent(QPaintEvent*)
{
    const kit::KitEnvironment& env = *m_environment;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The symbol at the caption font's size, centred in the square.
    const double side = std::min<double>(QFontMetricsF(env.font(kit::FontToken{kit::TextStyle::caption})).height() * 0.85,
                                         width());
    const QRectF face((width() - side) / 2, (height() - side) / 2, side, side);
    const QColor color = m_copied ? env.color(kit::DesignTokens::systemGreen()) : env.color(kit::dynamicOverlayColor(0.6, 0.6));
    kit::drawSymbol(painter, symbol(), face, color);
    if (hasFocus()) {
        // The keyboard's place: a ring in the accent colour along the square's inside.
        painter.setPen(QPen(palette().color(QPalette::Highlight), 1.5));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75), 3, 3);
    }
}

} // namespace kv
