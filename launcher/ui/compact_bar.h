#pragma once
// The compact bar: in compact mode with an empty query, a glass capsule behind the search field
// with one round button per chosen built-in command at its trailing end. When the palette shows,
// the capsule shrinks and the buttons slide out of its end one after another; when it hides
// they go back out of sight at once, 0.3 s later. The geometry and the reveal schedule are plain
// logic; the widget paints them and runs a command on a click.

#include "settings/values/launcher_settings_types.h"
#include "palette/kit/design_tokens.h"
#include "platform/scheduler.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QVariantAnimation;

namespace kv::kit {
class KitEnvironment;
}

namespace kv::launcher_ui {

struct CompactBarGeometry {
    double gap = 10;       // G
    double height = 56;    // H
    double diameter = 54;  // D
    double width = 750;    // W
    double step = 64;      // P = D + G

    static CompactBarGeometry at(double scale);
    double slotCenterX(int index, int count) const;
    double tuckedCenterX(int count) const;
    double capsuleWidth(int count, bool revealed) const;
    // The command under a point, among `count` revealed buttons.
    std::optional<int> buttonAt(double x, double y, int count) const;
};

inline constexpr double kCompactHiddenScale = 0.36;

// Seconds from showing to settled (the palette then recomputes its shadow), and from hiding
// to the reset out of sight; both are 0 while animations are off.
double compactBarSettleDelay(int count, bool motionEnabled);
double compactBarHideDelay(bool motionEnabled);

// Whether buttons are out, driven by the palette's visibility. A new visibility cancels the
// pending step of the previous one, so showing again within 0.3 s keeps the buttons out.
class CompactBarReveal {
public:
    CompactBarReveal(Scheduler& scheduler, std::function<bool()> motionEnabled, int count);

    void paletteVisibilityChanged(bool visible);
    bool isRevealed() const { return m_revealed; }

    std::function<void()> onSettled;
    // `animated` is false for the reset out of sight.
    std::function<void(bool revealed, bool animated)> onRevealChanged;

private:
    Scheduler& m_scheduler;
    std::function<bool()> m_motionEnabled;
    int m_count;
    bool m_revealed = false;
    ScheduledTask m_task;
};

class CompactBar final : public QWidget {
    Q_OBJECT
public:
    CompactBar(std::vector<CommandID> commands, kit::KitEnvironment& environment, Scheduler& scheduler,
               std::function<bool()> motionEnabled, QWidget* parent = nullptr);
    ~CompactBar() override;

    void setSelection(std::optional<CommandID> selection);
    void paletteVisibilityChanged(bool visible) { m_reveal.paletteVisibilityChanged(visible); }
    bool isRevealed() const { return m_reveal.isRevealed(); }
    // 0 hidden … 1 revealed, per button (the reveal animation's progress).
    double progress(int index) const;
    void setReduceMotion(bool on) { m_reduceMotion = on; }

    std::function<void(CommandID)> onRun;
    std::function<void()> onSettled;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    void revealChanged(bool revealed, bool animated);

    std::vector<CommandID> m_commands;
    std::optional<CommandID> m_selection;
    kit::KitEnvironment& m_environment;
    CompactBarReveal m_reveal;
    bool m_reduceMotion = false;
    QVariantAnimation* m_animation = nullptr;
    double m_elapsed = 0; // seconds into the reveal (negative: hiding finished)
    bool m_target = false;
};

} // namespace kv::launcher_ui
