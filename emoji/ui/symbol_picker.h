#pragma once
// The small icon chooser that editors show next to an icon button: an "Automatic" row that
// clears the choice (the editor's own icon then applies) and a grid of six 30-point columns of
// icons; the chosen one sits on the selection fill. A click writes the choice, then `onPick`.

#include "palette/kit/ui/painted_list_accessibility.h"

#include <QWidget>

#include <functional>
#include <optional>

namespace kv {
namespace kit {
class KitEnvironment;
}

// Assistive technology reads "Automatic" and then each icon by its name's words, the chosen one
// selected.
class SymbolPicker final : public QWidget, public kit::PaintedListRows {
public:
    SymbolPicker(kit::KitEnvironment& kit, QString fallback, QStringList symbols, QWidget* parent = nullptr);

    // The chosen name (none: automatic), as the editor's binding holds it.
    std::function<std::optional<QString>()> selection;
    std::function<void(std::optional<QString>)> setSelection;
    std::function<void()> onPick;

    // Geometry in points at scale 1: the automatic row, then the tiles of `symbols` in order.
    QRectF automaticRect() const;
    QRectF tileRect(int index) const;
    QSize sizeHint() const override;
    // Runs the choice at a point, as a click does.
    void choose(const QPointF& point);

    int accessibleRowCount() const override { return int(m_symbols.size()) + 1; }
    kit::PaintedListRow accessibleRow(int index) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    kit::KitEnvironment& m_kit;
    QString m_fallback;
    QStringList m_symbols;
};

} // namespace kv
