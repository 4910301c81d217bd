#pragma once
// The floating capsule that shows the microphone is live: 21 bars that move with the voice, then
// a sweeping wave while the speech is transcribed. It never takes the keyboard focus away from
// the window being dictated into; Return, keypad Enter and Escape reach it through grabs held
// only while it shows. Main thread only.

#include "dictation/dictation_coordinator.h"
#include "dictation/dictation_display_state.h"
#include "platform/subscription.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>
#include <QVariantAnimation>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

namespace kv::kit {
class KitEnvironment;
}

namespace kv {

// The panel's keys, grabbed on the desktop while it shows.
class DictationPanelKeys {
public:
    virtual ~DictationPanelKeys() = default;
    virtual void grab(std::function<void()> onAccept, std::function<void()> onCancel) = 0;
    virtual void release() = 0;
};

class DictationPanel : public QWidget {
public:
    DictationPanel(DictationDisplayState& state, kit::KitEnvironment& environment, std::function<bool()> reduceMotion);
    ~DictationPanel() override;

    std::function<void()> onAccept;
    std::function<void()> onCancel;

    // The bars as drawn now, for tests.
    std::vector<float> drawnLevels() const;
    // Room around the capsule for the shadow it casts: some only where a compositor shows a
    // window's transparent parts (elsewhere they would reach the screen black).
    static QMargins shadowMargins();
    // Where the 144 × 44 capsule lies in the window.
    QRectF capsuleRect() const;
    // The short ease between one set of bar levels and the next; tests drive its time directly.
    QVariantAnimation& levelsEase() { return m_ease; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void phaseChanged();
    // Moves the bars towards `target`, easing from where they are drawn now unless `animate` is
    // false or motion is off.
    void retarget(std::vector<float> target, bool animate);
    std::vector<float> transcribingLevels() const;

    DictationDisplayState& m_state;
    kit::KitEnvironment& m_environment;
    std::function<bool()> m_reduceMotion;
    QElapsedTimer m_waveClock;
    QTimer m_frames;
    QVariantAnimation m_ease;
    std::vector<float> m_easeFrom;
    std::vector<float> m_easeTo;
    Subscription m_phaseSubscription;
    Subscription m_levelsSubscription;
};

class DictationPanelController final : public DictationPanelPresenting {
public:
    struct Services {
        // The visible frame of the screen the user works on; none without a screen.
        std::function<std::optional<QRect>()> screenFrame;
        std::function<bool()> reduceMotion;
        // Where a window of ours would take the keyboard from the app being dictated into (GNOME
        // on Wayland, which gives every new window the keyboard): what the panel shows is said in
        // the desktop's notification instead, up until `dismissNotice`, its Cancel button
        // running the handler given; `undelivered` runs where no notification was taken, and
        // the panel shows then. Unset: the panel shows.
        std::function<void(const QString& text, std::function<void()> onCancel, std::function<void()> undelivered)> showNotice;
        std::function<void()> dismissNotice;
    };

    DictationPanelController(Services services, DictationPanelKeys& keys, kit::KitEnvironment& environment);
    ~DictationPanelController() override;

    DictationDisplayState& state() override { return m_state; }
    void show() override;
    void hide() override;
    DictationPanel* panel() const { return m_panel.get(); }
    // What the notice says in each phase.
    static QString noticeText(DictationDisplayState::Phase phase);

private:
    void showPanel();
    void showNotice();
    Services m_services;
    DictationPanelKeys& m_keys;
    kit::KitEnvironment& m_environment;
    DictationDisplayState m_state;
    std::unique_ptr<DictationPanel> m_panel;
    bool m_keysGrabbed = false;
    // The notice that stands for the panel is up (or on its way), and follows the phase.
    bool m_noticeShown = false;
    Subscription m_noticePhase;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace kv
