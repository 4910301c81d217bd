#pragma once
// The painted schedule: day headers and meeting rows (icon, calendar bar, title, time range and
// badge), the selected row highlighted and kept in view. The list scrolls with the wheel under
// the kit's thin bar and fades at its edges; the palette gives the list it shows new content
// rather than a new list, so the place scrolled to stays across renders. Clicks activate, right
// clicks open the menu of the row.

#include "calendar/meeting_times.h"
#include "palette/core/palette_screen.h"
#include "palette/kit/ui/painted_list_accessibility.h"
#include "palette/kit/ui/stacked_rows.h"

#include <QAbstractScrollArea>

#include <QFontMetricsF>
#include <QWidget>

#include <functional>

namespace kv {
namespace kit {
class KitEnvironment;
}

class ScheduleListView final : public QAbstractScrollArea, public kit::PaintedListRows {
    Q_OBJECT
public:
    struct Row {
        std::optional<QString> header;
        std::optional<MeetingEvent> meeting;
        int meetingIndex = -1;
        // A sentence about calendar files that could not be used whole, above the meetings.
        bool notice = false;
    };

    ScheduleListView(kit::KitEnvironment& kit, QWidget* parent = nullptr);

    // The list moves only for a new scroll intent or a new selection: a render for the clock's
    // tick leaves it where the user scrolled it.
    void setContent(const std::vector<MeetingEvent>& meetings, std::optional<QString> selectedID, const QDateTime& now,
                    const ScrollIntent& scroll = ScrollIntent{});
    // No meetings: a magnifying glass, the sentence and a smaller detail line.
    void setEmpty(const QString& text, const QString& detail);
    // Sentences shown above the meetings (set before the content).
    void setNotices(std::vector<QString> notices) { m_notices = std::move(notices); }
    const std::vector<Row>& rows() const { return m_rows; }
    std::function<void(int meetingIndex)> onActivate;
    std::function<void(int meetingIndex)> onActions;
    // Whether the palette lights rows under the pointer now (off after keyboard navigation).
    std::function<bool()> hoverArmed;
    // The meeting row lit under the pointer, -1 for none.
    int hoveredMeeting() const { return m_hovered; }
    // The badge's width: the widest countdown and a day label are reserved, so rows line up
    // and a badge keeps its width while its countdown changes or after the meeting ended.
    static double badgeWidth(const QFontMetricsF& metrics, const QString& text, const QDateTime& now, const QLocale& locale,
                             double insets);

    static std::vector<Row> makeRows(const std::vector<MeetingEvent>& meetings, const QDateTime& now, const QLocale& locale);
    // What a reader says for a meeting: its title, time range, status ("Now", the countdown
    // within the hour or the same day, else the day; nothing once over) and calendar.
    static QString accessibleLabel(const MeetingEvent& meeting, const QDateTime& now, const QLocale& locale);

    int accessibleRowCount() const override { return int(m_rows.size()); }
    kit::PaintedListRow accessibleRow(int index) const override;
    QString accessibleEmptyText() const override { return m_emptyText; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    double rowHeight(std::size_t index) const;
    void relayout();
    int rowAt(double y) const;
    int meetingAt(double y) const;
    void followSelection();

    kit::KitEnvironment& m_kit;
    std::vector<Row> m_rows;
    std::optional<QString> m_selectedID;
    QDateTime m_now;
    kit::StackedRows m_layout;
    bool m_toTop = false;
    std::optional<QUuid> m_scrollNonce;
    int m_hovered = -1;
    QString m_emptyText;
    QString m_emptyDetail;
    std::vector<QString> m_notices;
};

} // namespace kv
