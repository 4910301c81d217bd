#include "emoji/ui/symbol_picker.h"

#include "palette/kit/design_tokens.h"
#include "palette/kit/kit_environment.h"
#include "palette/kit/symbols.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace kv {
namespace {

constexpr double kWidth = 244, kPadding = 8, kSpacing = 8, kRowHeight = 20, kColumn = 30, kGap = 6, kTileHeight = 26;
constexpr int kColumns = 6;

} // namespace

SymbolPicker::SymbolPicker(kit::KitEnvironment& kit, QString fallback, QStringList symbols, QWidget* parent)
    : QWidget(parent), m_kit(kit), m_fallback(std::move(fallback)), m_symbols(std::move(symbols))
{
    setObjectName(QStringLiteral("symbol-picker"));
}

QRectF SymbolPicker::automaticRect() const
{
    return {kPadding, kPadding, kWidth - 2 * kPadding, kRowHeight};
}

QRectF SymbolPicker::tileRect(int index) const
{
    const double gridWidth = kColumns * kColumn + (kColumns - 1) * kGap;
    const double left = (kWidth - gridWidth) / 2;
    const double top = kPadding + kRowHeight + kSpacing + 1 + kSpacing;
    const int row = index / kColumns, column = index % kColumns;
    return {left + column * (kColumn + kGap), top + row * (kTileHeight + kGap), kColumn, kTileHeight};
}

QSize SymbolPicker::sizeHint() const
{
    const int rows = (int(m_symbols.size()) + kColumns - 1) / kColumns;
    const double height = kPadding + kRowHeight + kSpacing + 1 + (rows > 0 ? kSpacing + rows * kTileHeight + (rows - 1) * kGap : 0) + kPadding;
    return QSize(int(m_kit.scaled(kWidth)), int(std::ceil(m_kit.scaled(height))));
}

void SymbolPicker::choose(const QPointF& point)
{
    if (automaticRect().contains(point)) {
        if (setSelection)
            setSelection(std::nullopt);
        if (onPick)
            onPick();
        return;
    }
    for (int i = 0; i < m_symbols.size(); ++i)
        if (tileRect(i).contains(point)) {
            if (setSelection)
                setSelection(m_symbols[i]);
            if (onPick)
                onPick();
            return;
        }
}

void SymbolPicker::mouseReleaseEvent(QMouseEvent* event)
{
    const double scale = m_kit.scaled(1);
    choose(event->position() / scale);
}

void SymbolPicker::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double scale = m_kit.scaled(1);
    painter.scale(scale, scale);
    const bool dark = m_kit.isDark();
    const QColor foreground = m_kit.color(kit::DesignTokens::textPrimary());

    const QRectF automatic = automaticRect();
    kit::drawSymbol(painter, kit::effectiveSymbolName(m_fallback, dark), QRectF(automatic.left(), automatic.center().y() - 7, 14, 14),
                    foreground);
    painter.setFont(m_kit.font(kit::DesignTokens::bodyFont));
    painter.setPen(foreground);
    painter.drawText(automatic.adjusted(14 + 6, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter,
                     QCoreApplication::translate("Symbols", "Automatic"));
    const double dividerY = automatic.bottom() + kSpacing + 0.5;
    painter.setPen(QPen(m_kit.color(kit::DesignTokens::separator()), 1));
    painter.drawLine(QPointF(kPadding, dividerY), QPointF(kWidth - kPadding, dividerY));

    const std::optional<QString> chosen = selection ? selection() : std::nullopt;
    static const auto fill = kit::dynamicOverlayColor(0.10, 0.09);
    for (int i = 0; i < m_symbols.size(); ++i) {
        const QRectF tile = tileRect(i);
        if (chosen && *chosen == m_symbols[i]) {
            QPainterPath path;
            path.addRoundedRect(tile, 6, 6);
            painter.fillPath(path, m_kit.color(fill));
        }
        kit::drawSymbol(painter, kit::effectiveSymbolName(m_symbols[i], dark),
                        QRectF(tile.center().x() - 7.5, tile.center().y() - 7.5, 15, 15), foreground);
    }
}

} // namespace kv
