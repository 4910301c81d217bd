#pragma once
// The frame every input of the window layout editor sits in: 28 points high, the content 8
// points in from either end, a faint rounded fill with a hairline that turns to the accent
// colour while the field it watches has the keyboard. A click anywhere inside the frame reaches
// the control. Main thread only.

#include <QPainterPath>
#include <QPointer>
#include <QWidget>

class QPainter;

namespace kv {

// The frame's outline in a widget of `size`: continuous corners of radius 8. It is also the
// shape that takes presses.
QPainterPath layoutFieldShape(const QSizeF& size);
// The frame's fill and hairline (accent while `focused`) in the appearance `widget` is drawn in.
void paintLayoutFieldChrome(QPainter& painter, const QWidget& widget, bool focused);

class LayoutFieldChrome : public QWidget {
public:
    // `content` goes inside (the chrome takes it over); `focus`, when given, lights the stroke
    // while it has the keyboard; without one the stroke never lights.
    explicit LayoutFieldChrome(QWidget* content, QWidget* focus = nullptr, QWidget* parent = nullptr);

    QWidget* content() const { return m_content; }
    bool showsFocus() const;
    // Text fields and buttons drawn inside the frame lose their own box.
    static void makeBare(QWidget* control);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QWidget* m_content;
    QPointer<QWidget> m_focus;
};

} // namespace kv
