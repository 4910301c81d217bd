#pragma once
// The calculator history's painted list: the live answer as the calculator card under
// "Calculator", then the stored calculations under their age sections. Clicks select, double
// clicks copy, right clicks open the row's actions; the selected row is kept in view.

#include "calculator/calc_types.h"

#include "palette/kit/ui/painted_list_accessibility.h"
#include "palette/kit/ui/stacked_rows.h"

#include <QAbstractScrollArea>
#include <QTimer>
#include <QUuid>

#include <functional>
#include <optional>
#include <vector>

namespace kv {
struct ScrollIntent;
}
namespace kv::kit {
class KitEnvironment;
}
namespace kv::launcher_ui {
class LeadCardViews;
}

namespace kv::calc {

class CalculatorHistoryListView final : public QAbstractScrollArea, public kit::PaintedListRows {
    Q_OBJECT
public:
    struct Entry {
        QUuid id;
        QString section;
        QString expression; // in the user's number style
        QString answer;
    };
    struct Input {
        std::optional<QString> emptyText;
        std::optional<CalcResult> live;
        bool liveSelected = false;
        std::optional<QUuid> selectedID;
        std::vector<Entry> entries;
    };
    struct Callbacks {
        std::function<void(int entryIndex)> select;
        std::function<void()> activate;
        std::function<void()> actions;
        std::function<void()> activateLive;
        std::function<void()> liveActions;
        // Rows highlight under the pointer only while the palette has armed it.
        std::function<bool()> hoverArmed;
    };
    struct Row {
        enum class Kind { header, live, entry };
        Kind kind = Kind::header;
        QString title; // headers
        int entry = -1;
        bool isFirst = false;
    };

    CalculatorHistoryListView(kit::KitEnvironment& environment, launcher_ui::LeadCardViews* cards, QWidget* parent = nullptr);

    void show(Input input, const ScrollIntent& scroll, Callbacks callbacks);
    const std::vector<Row>& rows() const { return m_rows; }
    // Rows with headers for every change of section, the live card first.
    static std::vector<Row> rowsFor(const Input& input);

    // The rows as assistive technology reads them: each header as a heading, the live card by
    // its expression with the answer (or the message), each calculation by its expression with
    // its answer; the selected one selected. Without rows, the empty state's sentence.
    int accessibleRowCount() const override { return m_input.emptyText ? 0 : int(m_rows.size()); }
    QStringList accessibleRowActions(int index) const override;
    void performAccessibleRowAction(int index, const QString& action) override;
    kit::PaintedListRow accessibleRow(int index) const override;
    QString accessibleEmptyText() const override { return m_input.emptyText.value_or(QString()); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    double rowHeight(const Row& row) const;
    int rowAt(double y) const;
    void relayout();
    void followSelection();

    kit::KitEnvironment& m_environment;
    launcher_ui::LeadCardViews* m_cards;
    Input m_input;
    Callbacks m_callbacks;
    std::vector<Row> m_rows;
    kit::StackedRows m_layout;
    bool m_toTop = false;
    int m_hovered = -1;
    // Draws the live card again while it moves (the rates' arrow during a refresh).
    QTimer m_motion;
    bool liveCardAnimates() const;
};

} // namespace kv::calc
