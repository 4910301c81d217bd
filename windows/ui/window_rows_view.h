#pragma once
// The painted list of the window screens (the switcher, rooms): one row per item with its
// application icon (or a symbol), a title and a subtitle, dimmed items at half strength, the
// selected row filled, the empty state's sentence under a magnifying glass. A click activates.

#include "launcher/entry_icon.h"
#include "palette/kit/ui/painted_list_accessibility.h"
#include "palette/kit/ui/stacked_rows.h"

#include <QAbstractScrollArea>
#include <QIcon>

#include <functional>
#include <optional>
#include <vector>

namespace kv {

struct ScrollIntent;
namespace kit {
class KitEnvironment;
}

// A window's application icon: a file when the name is a path, else the icon theme's; none for
// no name or a missing file.
QIcon windowApplicationIcon(const QString& name);

class WindowRowsView final : public QAbstractScrollArea, public kit::PaintedListRows {
    Q_OBJECT
public:
    struct Row {
        QString id;
        QString title;
        QString subtitle;
        QString iconName; // a theme name or a file; the symbol when empty or not found
        QString symbol = QStringLiteral("macwindow");
        bool dimmed = false;
        // What assistive technology reads after the title; the subtitle when empty.
        QString accessibilityValue;
        // A text at the row's end (callout style), and whether a "⇥" key cap follows it while
        // the row is selected.
        QString trailing;
        bool trailingTabKey = false;
        // A symbol row's tile: the symbol in white on this tint's rounded square, as the
        // launcher draws its tiles; none draws the bare symbol.
        std::optional<IconTint> tile;
    };
    struct Input {
        std::optional<QString> emptyText;
        std::vector<Row> rows;
        std::optional<QString> selectedID;
    };
    struct Callbacks {
        std::function<void(const QString& id)> activate;
        std::function<bool()> hoverArmed;
    };

    explicit WindowRowsView(kit::KitEnvironment& environment, QWidget* parent = nullptr);
    void show(Input input, const ScrollIntent& scroll, Callbacks callbacks);
    const Input& input() const { return m_input; }
    // The list shown in `parent` now, if any, so a screen re-rendered gives it new input.
    static WindowRowsView* shownIn(QWidget* parent) { return kit::shownPaintedList<WindowRowsView>(parent); }

    int accessibleRowCount() const override;
    kit::PaintedListRow accessibleRow(int index) const override;
    QString accessibleEmptyText() const override { return m_input.emptyText.value_or(QString()); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void relayout();
    void followSelection();
    int rowAt(QPointF point) const;
    QRectF rowRect(std::size_t index) const;

    kit::KitEnvironment& m_environment;
    Input m_input;
    Callbacks m_callbacks;
    kit::StackedRows m_layout;
    kit::ArmedHover m_hover;
    bool m_toTop = false;
};

} // namespace kv
