#pragma once
// The volume HUD: a speaker, a level bar and the level in per cent (or "Muted") near the
// bottom of the screen under the pointer, kept on screen 1.6 s after the last change. Its own
// presenter, apart from the message HUD's. Main thread.

#include "palette/kit/hud_presenter.h"
#include "palette/kit/kit_environment.h"
#include "palette/kit/panel_transition.h"
#include "platform/clock.h"
#include "platform/observable.h"
#include "platform/scheduler.h"

#include <QWidget>

#include <functional>

namespace kv {

struct VolumeHUDState {
    double level = 0;
    bool muted = false;
    friend bool operator==(const VolumeHUDState&, const VolumeHUDState&) = default;
};

// The speaker symbol of a level: slashed at 0 or muted, one wave below half, two from half.
QString volumeHUDSymbol(double level, bool muted);

class VolumeHUDView : public QWidget {
    Q_OBJECT
public:
    static constexpr double levelChangeSeconds = 0.12;

    // With a scheduler and a clock, a change of the level or of the mute flag eases out over
    // 0.12 s; without them (or while motion is off) the bar jumps.
    VolumeHUDView(Observable<VolumeHUDState>& state, kit::KitEnvironment& environment, QWidget* parent = nullptr,
                  Scheduler* scheduler = nullptr, const Clock* clock = nullptr);
    QSize sizeHint() const override { return {200, 100}; }
    QString levelText() const;
    // What the HUD says in words, where a desktop's notification stands in for it: "Volume 40%",
    // "Volume Muted".
    static QString noticeText(const VolumeHUDState& state);
    // The bar's filled fraction and the fill's opacity as drawn now.
    double shownFraction() const { return m_shown.fraction; }
    double shownOpacity() const { return m_shown.opacity; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    struct Fill {
        double fraction = 0;
        double opacity = 0.85;
    };
    static Fill fillOf(const VolumeHUDState& state);
    void follow(const VolumeHUDState& state);
    void tick();

    Observable<VolumeHUDState>& m_state;
    kit::KitEnvironment& m_environment;
    Scheduler* m_scheduler;
    const Clock* m_clock;
    Fill m_shown;
    Fill m_from;
    Fill m_to;
    MonotonicTime m_start{};
    double m_seconds = 0;
    ScheduledTask m_frame;
    Subscription m_subscription;
};

class VolumeHUDController {
public:
    static constexpr double dwellSeconds = 1.6;
    static constexpr double heightFraction = 0.12;
    VolumeHUDController(kit::KitEnvironment& environment, Scheduler& scheduler, const Clock& clock,
                        kit::HUDPresenter::ScreenProvider screen, std::function<double()> interfaceScale);

    void show(double level, bool muted);
    const VolumeHUDState& state() const { return m_state.value(); }
    kit::HUDPresenter& presenter() { return m_presenter; }

private:
    kit::KitEnvironment& m_environment;
    std::function<double()> m_scale;
    Scheduler& m_scheduler;
    const Clock& m_clock;
    Observable<VolumeHUDState> m_state;
    kit::PanelTransition m_transition;
    kit::HUDPresenter m_presenter;
};

} // namespace kv
