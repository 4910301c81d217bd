#pragma once
// The control every settings row uses to show and record the shortcut of one action: key-cap
// chips (or "Record Hotkey"), a click to start or stop recording, a clear button on hover, and
// a warning when the binding does not work (a modifier gesture that cannot be observed, or a
// combination the desktop refused). While it records, the window's keys go to the capture
// session instead of the widgets. From the keyboard it is reached with Tab; Space or Return
// records, Backspace or Delete clears.

#include "hotkeys/hot_key_action.h"
#include "hotkeys/ui/qt_key_translation.h"
#include "platform/subscription.h"

#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>

#include <functional>
#include <optional>

namespace kv {

class HotKeyManager;
class ShortcutRecorderPopover;

// What the recorder shows, decided without a window.
struct ShortcutRecorderView {
    enum class State { unbound, waiting, bound, reRecording };
    State state = State::unbound;
    std::vector<QString> caps;          // chips beside the side badge
    std::optional<QString> sideLetter;
    QString prompt;                     // when unbound or waiting
    bool promptIsSecondary = true;      // else the fainter tertiary colour
    double fillOpacity = 1.0;
    std::optional<QString> warning;     // the tooltip of the warning button
    QString accessibleName;             // the full caps
    bool clearButtonVisible = false;
};

ShortcutRecorderView shortcutRecorderView(HotKeyManager& manager, const HotKeyAction& action, bool quiet,
                                          bool hovered);

class ShortcutRecorder : public QWidget {
    Q_OBJECT
public:
    ShortcutRecorder(HotKeyManager& manager, const HotKeyAction& action, bool quiet = false,
                     QWidget* parent = nullptr);
    ~ShortcutRecorder() override;

    void setAction(const HotKeyAction& action);
    const HotKeyAction& action() const { return m_action; }
    bool isRecording() const;
    // What a click on the field does: starts recording, or stops a recording under way. A
    // screen reader's press comes here too.
    void toggleRecording();
    ShortcutRecorderView view() const;
    // The pane's hint bubble that points at this recorder while it records. Without one given,
    // the recorder takes the bubble an enclosing widget carries (the settings detail view's).
    void setPopover(ShortcutRecorderPopover* popover);
    // The "Copy Deeplink" item of the context menu.
    std::function<std::optional<QString>(const HotKeyAction&)> deepLinkURL;
    std::function<void(const QString&)> copyDeepLink;
    QRect clearButtonRect() const;
    // The keys bound, or the prompt while none is: its screen-reader name unless something
    // (its settings row) names it, then its description.
    QString spokenKeys() const;

    // The 120 × 24 frame holds the content inset by 7 at each side.
    QSize sizeHint() const override { return fieldSize(); }
    static constexpr QSize fieldSize() { return {120, 24}; }

    // How far the hovered look has come, 0 (resting) to 1 (hovered): the fill, the prompt's
    // colour and the clear button follow the pointer over a short ease-out.
    double hoverAmount() const { return m_hoverAmount; }
    static constexpr int hoverMilliseconds = 120;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QString m_spoken;
    void changed();
    void setHovered(bool hovered);
    ShortcutRecorderPopover* hostPopover();
    void primeCapture();
    void startFiltering();
    void stopFiltering();

    HotKeyManager& m_manager;
    HotKeyAction m_action;
    bool m_quiet;
    bool m_hovered = false;
    double m_hoverAmount = 0;
    QVariantAnimation m_hover;
    bool m_filtering = false;
    ModifierSideTracker m_sides;
    QPointer<ShortcutRecorderPopover> m_popover;
    Subscription m_changes;
};

} // namespace kv
