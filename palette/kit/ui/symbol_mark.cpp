/*
 * Draws one symbol in a square of fixed side. The setters only store what they are given and ask
 * for a repaint, and the colour rule is called with the widget at each paint.
 */
#include "palette/kit/ui/symbol_mark.h"

#include "palette/kit/symbols.h"

#include <QPainter>

namespace kv::kit {

SymbolMark::SymbolMark(QString symbol, int side, Ink ink, QWidget* parent) : QWidget(parent), m_ink(std::move(ink))
{
    setFixedSize(side, side);
    setSymbol(symbol);
}

void SymbolMark::setSymbol(const QString& symbol)
{
    m_symbol = symbol;
    setProperty("symbol", m_symbol);
    update();
}

void SymbolMark::setInk(Ink ink)
{
    m_ink = std::move(ink);
    update();
}

SymbolMark::Ink SymbolMark::role(QPalette::ColorRole role)
{
    return [role](const QWidget& widget) { return widget.palette().color(role); };
}

SymbolMark::Ink SymbolMark::fixed(QColor colour)
{
    return [colour](const QWidget&) { return colour; };
}

void SymbolMark::paintEvent(QPaintEvent*)
{
    // Calling an empty std::function throws, so a mark without a colour rule draws nothing.
    if (m_symbol.isEmpty() || !m_ink)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    drawSymbol(painter, m_symbol, QRectF(rect()), m_ink(*this));
}

} // namespace kv::kit
