#pragma once
// The intro over the whole screen before the onboarding window appears: the screen dims, an
// accent glow rises, contracts into the tray icon's silhouette, turns into the product mark and
// flies to where the welcome page draws its own. A full-screen translucent window above the
// others that never takes clicks or the keyboard; each frame is drawn from the time since the
// start (onboarding_motion.h) on a 60 Hz timer that stops once the window has taken over.

#include <QElapsedTimer>
#include <QImage>
#include <QPointF>
#include <QTimer>
#include <QWidget>

#include <functional>

class QScreen;

namespace kv {

class OnboardingIntroPanel : public QWidget {
public:
    // `landing`: the centre of the welcome page's mark in the screen's coordinates (y down,
    // relative to the screen's top left).
    OnboardingIntroPanel(QScreen* screen, QPointF landing);
    ~OnboardingIntroPanel() override;

    // The window has taken over: the picture holds its end, the dim layer fades from 0.6 s to
    // 1.2 s later and the frames stop.
    void fadeBackdrop();
    void setShowsMark(bool shows);
    bool fadesBackdrop() const { return m_fades; }
    // Seconds since the start (renders set it to draw a chosen moment).
    double elapsed() const;
    void setFixedElapsed(double seconds) { m_fixedElapsed = seconds; }
    // Told how long each painted frame took to draw, in milliseconds (the benchmark listens).
    std::function<void(double)> onFramePainted;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QPointF m_landing;
    QElapsedTimer m_clock;
    QTimer m_frames;
    bool m_fades = false;
    bool m_showsMark = true;
    QElapsedTimer m_fadeClock;
    double m_fixedElapsed = -1;
    QImage m_mark;       // the product mark, drawn once at a large size
    QImage m_silhouette; // the tray icon's shape, drawn once at a large size
    QImage m_glow;       // the glow with its grain, drawn once at the panel's size
    QImage m_layer;      // reused for the glow cut to the silhouette
    void prepareGlow();
};

} // namespace kv
