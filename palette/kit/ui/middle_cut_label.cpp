#include "palette/kit/ui/middle_cut_label.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QEvent>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>

#include <algorithm>
#include <cmath>

namespace kv::kit {

MiddleCutLabel::MiddleCutLabel(QString text, QWidget* parent) : QLabel(parent)
{
    // A path or a command that happens to start with a tag is still shown as typed.
    setTextFormat(Qt::PlainText);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setFullText(text);
}

void MiddleCutLabel::setFullText(const QString& text)
{
    m_full = text;
    setToolTip(m_full);
    setAccessibleName(m_full);
    updateGeometry();
    cut();
}

void MiddleCutLabel::setShortestText(QString sample)
{
    m_shortest = std::move(sample);
    updateGeometry();
    cut();
}

void MiddleCutLabel::copyFullText(QString copyTitle)
{
    m_copyTitle = std::move(copyTitle);
    setContextMenuPolicy(Qt::DefaultContextMenu);
}

int MiddleCutLabel::shortestWidth() const
{
    return m_shortest.isEmpty() ? 0 : int(std::ceil(QFontMetricsF(font()).horizontalAdvance(m_shortest)));
}

QSize MiddleCutLabel::sizeHint() const
{
    // Room for the whole text, with a pixel to spare so that being given exactly this never cuts it.
    const QMargins margins = contentsMargins();
    const int whole = int(std::ceil(QFontMetricsF(font()).horizontalAdvance(m_full))) + 2 + margins.left() + margins.right();
    return {whole, QLabel::sizeHint().height()};
}

QSize MiddleCutLabel::minimumSizeHint() const
{
    const QMargins margins = contentsMargins();
    return {shortestWidth() + (m_shortest.isEmpty() ? 0 : margins.left() + margins.right()), QLabel::sizeHint().height()};
}

void MiddleCutLabel::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    cut();
}

void MiddleCutLabel::changeEvent(QEvent* event)
{
    QLabel::changeEvent(event);
    // Another font (an interface size, a monospaced value) takes another share of the text.
    if (event->type() == QEvent::FontChange) {
        updateGeometry();
        cut();
    }
}

void MiddleCutLabel::cut()
{
    // Until a layout has given it a width, the whole text: the default size means nothing.
    if (!testAttribute(Qt::WA_Resized)) {
        if (text() != m_full)
            setText(m_full);
        return;
    }
    const int room = std::max(contentsRect().width(), shortestWidth());
    const QString shown = QFontMetricsF(font()).elidedText(m_full, Qt::ElideMiddle, room);
    if (shown != text())
        setText(shown);
}

void MiddleCutLabel::keyPressEvent(QKeyEvent* event)
{
    if (!m_copyTitle.isEmpty() && event->matches(QKeySequence::Copy) && hasSelectedText()) {
        QGuiApplication::clipboard()->setText(m_full);
        return;
    }
    QLabel::keyPressEvent(event);
}

void MiddleCutLabel::contextMenuEvent(QContextMenuEvent* event)
{
    if (m_copyTitle.isEmpty()) {
        QLabel::contextMenuEvent(event);
        return;
    }
    QMenu menu(this);
    menu.addAction(m_copyTitle, this, [this] { QGuiApplication::clipboard()->setText(m_full); });
    menu.exec(event->globalPos());
}

} // namespace kv::kit
