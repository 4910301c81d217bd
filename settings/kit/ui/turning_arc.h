#pragma once
// The small turning arc a settings row shows in front of work under way ("Syncing…",
// "Indexing…"). It turns only while shown, so a hidden one costs no wake-ups.

#include <QTimer>
#include <QWidget>

namespace kv {

class TurningArc final : public QWidget {
public:
    // `side`: the arc's square, in pixels; `objectName`: how tests find it.
    TurningArc(int side, const QString& objectName, QWidget* parent = nullptr);

protected:
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;
    void paintEvent(QPaintEvent*) override;

private:
    QTimer m_timer;
    int m_angle = 0;
};

} // namespace kv
