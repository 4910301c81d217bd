#pragma once
// Borderless windows' drag handle, and the segmented picker whose segments keep fixed widths.

#include "palette/kit/interaction.h"
#include "palette/kit/kit_environment.h"

#include <QVariant>
#include <QWidget>

#include <functional>

namespace kv::kit {

// Dragging it moves its window by hand; a press without movement is a click.
class DragView : public QWidget {
    Q_OBJECT
public:
    explicit DragView(QWidget* parent = nullptr);
    std::function<void()> onBegan, onEnded, onClick;

protected:
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;

private:
    DragTracker m_tracker;
};

// Segments whose widths are fixed from their titles (title width + 26, rounded up) so the
// control never jitters when the selection changes.
class SteadySegmentedPicker : public QWidget {
    Q_OBJECT
public:
    SteadySegmentedPicker(const QString& title, const QStringList& options, KitEnvironment& environment,
                          QWidget* parent = nullptr);
    // -1 selects nothing.
    void setSelectedIndex(int index);
    // The values the segments stand for, in order; selecting a value picks the first segment
    // whose value equals it, or none.
    void setOptionValues(const QVariantList& values) { m_values = values; }
    void selectValue(const QVariant& value);
    QVariant selectedValue() const { return m_values.value(m_selected); }
    int selectedIndex() const { return m_selected; }
    const std::vector<int>& segmentWidths() const { return m_widths; }
    QSize sizeHint() const override;

Q_SIGNALS:
    void selectionChanged(int index);
    void valueSelected(const QVariant& value);

protected:
    void paintEvent(QPaintEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;

private:
    QStringList m_options;
    QVariantList m_values;
    std::vector<int> m_widths;
    int m_selected = -1;
    KitEnvironment& m_environment;
};

} // namespace kv::kit
