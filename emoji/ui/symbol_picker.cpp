/*
 * Lays out, paints and hit-tests an icon grid as one widget with no child widgets. Painting,
 * clicks and accessibility take their rectangles from automaticRect() and tileRect(), so what is
 * drawn, what reacts and what is announced stay in step. The current choice is not stored here: it
 * is read through the `selection` callback whenever it is needed and written through
 * `setSelection`. Symbol indexes are zero-based in tileRect(), while accessible rows are shifted
 * by one to make room for "Automatic".
 */
#include "emoji/ui/symbol_picker.h"

#include "palette/kit/design_tokens.h"
#include "palette/kit/kit_environment.h"
#include "palette/kit/symbols.h"
#include "palette/kit/ui/kit_widget.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace kv {
namespace {

constexpr double kPickerWidth = 244, kPickerPadding = 8, kPickerSpacing = 8, kPickerRowHeight = 20, kPickerColumn = 30, kPickerGap = 6, kPickerTileHeight = 26;
constexpr int kPickerColumns = 6;

} // namespace

// The three callbacks start empty and are assigned later by the owner, so each use checks them
// first. The kit is held by reference and has to outlive the picker.
SymbolPicker::SymbolPicker(kit::KitEnvironment& kit, QString fallback, QStringList symbols, QWidget* parent)
    : QWidget(parent), m_kit(kit), m_fallback(std::move(fallback)), m_symbols(std::move(symbols))
{
    setObjectName(QStringLiteral("symbol-picker"));
    kit::preparePaintedListAccessibility(this);
}

kit::PaintedListRow SymbolPicker::accessibleRow(int index) const
{
    kit::PaintedListRow row;
    const auto inWidget = [](const QRectF& rect) { return rect.toAlignedRect(); };
    if (index == 0) {
        row.label = QCoreApplication::translate("Symbols", "Automatic");
        row.rect = inWidget(automaticRect());
        return row;
    }
    // With seven symbols the valid rows here are 1 to 7; an index outside the range gets a default
    // row with no label.
    if (index < 1 || index > m_symbols.size())
        return row;
    const QString& name = m_symbols[index - 1];
    // Icon names are words joined by full stops ("star.fill"); read as words.
    row.label = QString(name).replace(QLatin1Char('.'), QLatin1Char(' '));
    // Asked afresh on each call, so a row reports the choice as it stands now; choose() relies on
    // this for its before and after states.
    const std::optional<QString> chosen = selection ? selection() : std::nullopt;
    row.selected = chosen && *chosen == name;
    row.rect = inWidget(tileRect(index - 1));
    return row;
}

QRectF SymbolPicker::automaticRect() const
{
    return {kPickerPadding, kPickerPadding, kPickerWidth - 2 * kPickerPadding, kPickerRowHeight};
}

QRectF SymbolPicker::tileRect(int index) const
{
    // 6 * 30 + 5 * 6 = 210, which leaves a margin of (244 - 210) / 2 = 17 on each side.
    const double gridWidth = kPickerColumns * kPickerColumn + (kPickerColumns - 1) * kPickerGap;
    const double left = (kPickerWidth - gridWidth) / 2;
    // 8 + 20 + 8 + 1 + 8 = 45; the 1 is the divider's thickness. Index 6 falls in row 1, column 0,
    // at (17, 77).
    const double top = kPickerPadding + kPickerRowHeight + kPickerSpacing + 1 + kPickerSpacing;
    const int row = index / kPickerColumns, column = index % kPickerColumns;
    return {left + column * (kPickerColumn + kPickerGap), top + row * (kPickerTileHeight + kPickerGap), kPickerColumn, kPickerTileHeight};
}

QSize SymbolPicker::sizeHint() const
{
    // Integer division rounded up: 6 symbols give 1 row, 7 give 2, none gives 0.
    const int rows = (int(m_symbols.size()) + kPickerColumns - 1) / kPickerColumns;
    // Without rows the space below the divider goes too, so an empty picker is 45 high; seven
    // symbols make it 111.
    const double height = kPickerPadding + kPickerRowHeight + kPickerSpacing + 1 + (rows > 0 ? kPickerSpacing + rows * kPickerTileHeight + (rows - 1) * kPickerGap : 0) + kPickerPadding;
    return QSize(int(kPickerWidth), int(std::ceil(height)));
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
    // Tiles lie 6 apart, so a point matches one at most; a click in a gap or margin changes
    // nothing and does not call onPick.
    for (int i = 0; i < m_symbols.size(); ++i)
        if (tileRect(i).contains(point)) {
            // Has to be taken before setSelection, because the rows read the live choice;
            // afterwards the old state could no longer be compared.
            const kit::PaintedListSnapshot before = kit::paintedListSnapshot(this);
            if (setSelection)
                setSelection(m_symbols[i]);
            kit::notifyPaintedListChanged(this, before);
            update();
            if (onPick)
                onPick();
            return;
        }
}

void SymbolPicker::mouseReleaseEvent(QMouseEvent* event)
{
    choose(event->position());
}

void SymbolPicker::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool dark = m_kit.isDark();
    const QColor foreground = m_kit.color(kit::DesignTokens::textPrimary());

    const QRectF automatic = automaticRect();
    kit::drawSymbol(painter, kit::effectiveSymbolName(m_fallback, dark), QRectF(automatic.left(), automatic.center().y() - 7, 14, 14),
                    foreground);
    // The picker keeps its sizes at every interface size, its text too.
    painter.setFont(kit::InterfaceMetrics::scaledFont(kit::TextStyle::body, 1.0));
    painter.setPen(foreground);
    painter.drawText(automatic.adjusted(14 + 6, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter,
                     QCoreApplication::translate("Symbols", "Automatic"));
    // The half point centres the 1-point line on 36.5, so it fills 36 to 37, the strip tileRect()
    // leaves for it.
    const double dividerY = automatic.bottom() + kPickerSpacing + 0.5;
    painter.setPen(QPen(m_kit.color(kit::DesignTokens::separator()), 1));
    painter.drawLine(QPointF(kPickerPadding, dividerY), QPointF(kPickerWidth - kPickerPadding, dividerY));

    const std::optional<QString> chosen = selection ? selection() : std::nullopt;
    // Built once and shared; the kit turns it into a concrete colour on each paint, so a changed
    // appearance is picked up.
    static const auto fill = kit::dynamicOverlayColor(0.10, 0.09);
    for (int i = 0; i < m_symbols.size(); ++i) {
        const QRectF tile = tileRect(i);
        // The fill goes down before the symbol so the icon stays on top. With no choice, or a name
        // not in the list, no tile is filled.
        if (chosen && *chosen == m_symbols[i])
            painter.fillPath(kit::roundedRectPath(tile, 6), m_kit.color(fill));
        kit::drawSymbol(painter, kit::effectiveSymbolName(m_symbols[i], dark),
                        QRectF(tile.center().x() - 7.5, tile.center().y() - 7.5, 15, 15), foreground);
    }
}

} // namespace kv
