#pragma once
// The hint bubble that points at the recorder that is recording and tells, live, what the
// capture session has seen and what it expects next. Placement and content are plain values
// computed from the anchor and the session; the widget only draws them and never takes clicks.

#include "hotkeys/shortcut_capture_session.h"

#include <QColor>
#include <QRectF>
#include <QVariantAnimation>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

namespace kv {

class HotKeyManager;

struct CalloutPlacement {
    QPointF center;
    enum class CaretEdge { top, bottom } caretEdge = CaretEdge::bottom;
    double caretX = 88;
    friend bool operator==(const CalloutPlacement&, const CalloutPlacement&) = default;
};

struct ShortcutRecorderPopoverState {
    std::vector<QString> caps;
    QString label;
    bool isExample = false;
    bool isConflict = false; // the label is drawn orange
    std::optional<QString> prefix;
    friend bool operator==(const ShortcutRecorderPopoverState&, const ShortcutRecorderPopoverState&) = default;
};

inline constexpr QSizeF kBubbleSize{176, 96};

// Where the bubble goes for a recorder at `anchor` inside a pane `width` wide.
CalloutPlacement bubblePlacement(const QRectF& anchor, double width);
// The y of the "esc" chip from the bubble's top.
inline double escapeChipTop(const CalloutPlacement& p) { return p.caretEdge == CalloutPlacement::CaretEdge::top ? 13 : 6; }
ShortcutRecorderPopoverState popoverState(const ShortcutCaptureSession& session,
                                          std::optional<std::uint64_t> hyperFlags);

class ShortcutRecorderPopover : public QWidget {
    Q_OBJECT
public:
    // Overlays `pane`; follows the manager's recording and its capture session.
    ShortcutRecorderPopover(HotKeyManager& manager, QWidget* pane);

    // The recorder that is recording tells where it is (in pane coordinates), or none.
    void setAnchor(std::optional<QRectF> anchor);
    const std::optional<CalloutPlacement>& presentedPlacement() const { return m_placement; }
    const ShortcutRecorderPopoverState& state() const { return m_state; }
    bool isShowingBubble() const { return m_placement.has_value(); }
    // 0 hidden … 1 fully shown; the bubble grows from its caret edge and fades as it moves.
    double visibility() const { return m_visibility; }
    // Reduce Motion: the bubble appears and disappears without animating.
    void setReduceMotion(bool reduce) { m_reduceMotion = reduce; }
    // What the recorders under this bubble offer as "Copy Deeplink" when not given their own.
    std::function<std::optional<QString>(const HotKeyAction&)> deepLinkURL;
    std::function<void(const QString&)> copyDeepLink;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refresh();
    void animateTo(double target);

    HotKeyManager& m_manager;
    std::optional<QRectF> m_anchor;
    std::optional<CalloutPlacement> m_placement;
    ShortcutRecorderPopoverState m_state;
    bool m_recording = false;
    bool m_reduceMotion = false;
    double m_visibility = 0;
    QVariantAnimation* m_animation = nullptr;
    Subscription m_managerChanges;
    Subscription m_captureChanges;
};

} // namespace kv
