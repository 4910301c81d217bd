#pragma once
// The floating camera panel: the live picture (or why there is none) with Take Photo, Mirror,
// Switch Camera and Close. Return takes the photo and Escape closes, as the panel's two actions.

#include "calendar/camera_coordinator.h"

#include <QTimer>
#include <QWidget>

#include <functional>
#include <initializer_list>
#include <optional>

class QPainter;
class QPushButton;

namespace kv {
class FloatingWindowState;
namespace kit {
class KitEnvironment;
}

// Closes a camera panel that loses the keyboard, as a click into another window or switching
// applications does. Losing it to a dock or panel (the user clicked the taskbar, a status item
// or its menu) keeps the panel up until the keyboard moves on to another window, or comes back.
// Asks the server, not the toolkit, whose activation news can arrive late. The keyboard the
// panel gets right after it opens is not settled yet: the palette hiding under it can make the
// window manager hand focus back to the window before, which must not close the panel it just
// opened; such an early loss takes the keyboard back instead. Once the panel has the keyboard it
// is asked to stay on every workspace.
class CameraFocusWatch final : public QObject {
public:
    CameraFocusWatch(QWidget& panel, FloatingWindowState* floating, std::function<void()> cancel);
    // While the panel is up.
    void start();
    void stop();
    // One look at the keyboard and the pointer; the timer calls it, tests may too.
    void poll();
    bool isParked() const { return m_parkedFocus.has_value(); }

private:
    bool panelHasKeyboard() const;

    QWidget& m_panel;
    FloatingWindowState* m_floating;
    std::function<void()> m_cancel;
    QTimer m_timer;
    int m_held = 0;    // polls in a row the panel had the keyboard
    int m_retakes = 0; // early losses answered by taking the keyboard back
    std::optional<quintptr> m_parkedFocus;
};

// Shared by the camera panel and the preview before a join: the stage, a black rounded
// rectangle with the picture fitted in it or, without one, `message` under a crossed camera;
// and the footer buttons laid out from the right edge leftwards, hidden ones skipped.
void paintCameraStage(QPainter& painter, kit::KitEnvironment& kit, const QRectF& stage, const QImage* frame, const QString& message);
void layoutCameraButtons(QWidget* panel, kit::KitEnvironment& kit, std::initializer_list<QPushButton*> fromTheRight);
// Where a camera panel of `size` opens in a screen's free area: centred across, and standing
// 8 % of the area's height above its middle, where the eye looks first.
QPoint cameraPanelOrigin(const QRect& available, const QSize& size);
// Puts the panel on the screen under the pointer (the primary one when none holds it).
void placeCameraPanel(QWidget& panel);

class CameraPanel final : public QWidget {
public:
    CameraPanel(CameraCoordinator& coordinator, kit::KitEnvironment& kit, FloatingWindowState* floating = nullptr,
                QWidget* parent = nullptr);

    // Reads the coordinator again (feed, buttons, picture).
    void refresh();
    // The sentence shown instead of a picture; empty while live.
    QString message() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void layoutButtons();

    CameraCoordinator& m_coordinator;
    CameraFocusWatch m_focus;
    kit::KitEnvironment& m_kit;
    QPushButton* m_photo;
    QPushButton* m_mirror;
    QPushButton* m_switch;
    QPushButton* m_close;
};

} // namespace kv
