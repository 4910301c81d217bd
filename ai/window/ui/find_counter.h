#pragma once
// The counter that floats over the transcript while the open chat is searched: "n of m" or "No
// matches", and buttons for the previous and the next match, in a translucent capsule. Digits
// keep one width, so the counter does not jitter as the current match moves. Main thread.

#include <QWidget>

class QToolButton;

namespace kv {

class FindCounter : public QWidget {
    Q_OBJECT
public:
    explicit FindCounter(QWidget* parent = nullptr);

    // The 1-based current match (0 for none) and how many there are.
    void setState(int position, int count);
    // Follows the appearance: the text and symbol colour, and the capsule's fill and edge.
    void setColors(const QColor& text, const QColor& fill, const QColor& edge);
    void setTextFont(const QFont& font);

    QString text() const { return m_text; }
    QToolButton* previousButton() const { return m_previous; }
    QToolButton* nextButton() const { return m_next; }

    QSize sizeHint() const override;

Q_SIGNALS:
    // -1 for the previous match, +1 for the next.
    void step(int direction);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    class DigitsLabel;
    void refreshIcons();

    DigitsLabel* m_label = nullptr;
    QToolButton* m_previous = nullptr;
    QToolButton* m_next = nullptr;
    QString m_text;
    QColor m_textColor;
    QColor m_fill;
    QColor m_edge;
};

} // namespace kv
