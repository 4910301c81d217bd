#pragma once
// The painted list of the room window picker: one row per candidate with its pick badge (the
// place of its pick, or an empty ring), the application's icon, the title and a detail; the
// selected row filled, the hovered one faintly; the empty state's sentence under a magnifying
// glass. A click hands the row back and leaves the selection alone.

#include "palette/kit/ui/painted_list_accessibility.h"
#include "palette/kit/ui/stacked_rows.h"
#include "windows/rooms/room_coordinator.h"

#include <QAbstractScrollArea>

#include <functional>
#include <optional>
#include <vector>

namespace kv {

struct ScrollIntent;
namespace kit {
class KitEnvironment;
}

namespace RoomPickerText {
QString title(const RoomPickerRow& row);
QString detail(const RoomPickerRow& row);
QString accessibilityValue(const RoomPickerRow& row, std::optional<int> place);
// 1-based place of the row's pick among the picks; none when it is not picked.
std::optional<int> place(const RoomPickerRow& row, const std::vector<RoomPick>& picked);
} // namespace RoomPickerText

class RoomPickerList final : public QAbstractScrollArea, public kit::PaintedListRows {
    Q_OBJECT
public:
    struct Input {
        std::optional<QString> emptyText;
        std::vector<RoomPickerRow> rows;
        std::vector<RoomPick> picked;
        std::optional<QString> selectedID;
    };
    struct Callbacks {
        std::function<void(const RoomPickerRow& row)> activate;
        std::function<bool()> hoverArmed;
        // An icon name (theme name or file) for an application; the window symbol when empty.
        std::function<QString(const QString& bundleID)> iconOf;
    };

    explicit RoomPickerList(kit::KitEnvironment& environment, QWidget* parent = nullptr);
    void show(Input input, const ScrollIntent& scroll, Callbacks callbacks);
    // True the first time the list is shown for a revision of the session's sweep (and the
    // first time it is shown at all): the desktop preview of the picks is made again then.
    bool takeRevision(std::int64_t revision)
    {
        if (m_shownRevision == revision)
            return false;
        m_shownRevision = revision;
        return true;
    }
    const Input& input() const { return m_input; }
    QRect rowRect(std::size_t index) const;

    int accessibleRowCount() const override { return m_input.emptyText ? 0 : int(m_input.rows.size()); }
    kit::PaintedListRow accessibleRow(int index) const override;
    QString accessibleEmptyText() const override { return m_input.emptyText.value_or(QString()); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    std::optional<std::int64_t> m_shownRevision;
    void relayout();
    void followSelection();
    int rowAt(QPointF point) const;

    kit::KitEnvironment& m_environment;
    Input m_input;
    Callbacks m_callbacks;
    kit::StackedRows m_layout;
    kit::ArmedHover m_hover;
    bool m_toTop = false;
};

} // namespace kv
