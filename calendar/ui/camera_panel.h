#pragma once
// The floating camera panel: the live picture (or why there is none) with Take Photo, Mirror,
// Switch Camera and Close. Return takes the photo and Escape closes, as the panel's two actions.

#include "calendar/camera_coordinator.h"

#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <initializer_list>
#include <optional>

class QAbstractButton;
class QPainter;

namespace kv {
class FloatingWindowState;
class Scheduler;
namespace kit {
class KitEnvironment;
class ModalActionButton;
enum class ModalButtonRole;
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

// Shared by the camera panel and the preview before a join. The stage fills the panel's width
// above the button row: the picture fills it (cropped, not letter-boxed) or, without one,
// `message` under a crossed camera in the callout size, both at 60 % of the text colour.
void paintCameraStage(QPainter& painter, kit::KitEnvironment& kit, const QRectF& stage, const QImage* frame, const QString& message);
// A button of the row: the dialog capsule in `role`, with `keyCaps` shown on hover when given.
kit::ModalActionButton* makeCameraButton(const QString& title, kit::ModalButtonRole role, const QStringList& keyCaps,
                                         kit::KitEnvironment& kit, Scheduler* scheduler, QWidget* parent);
// The row under the stage, 12 in from every edge, 8 between buttons: `leading` from the left
// edge rightwards, `trailing` from the right edge leftwards; hidden buttons are skipped. Answers
// where the leading buttons end, for what else the row holds.
double layoutCameraRow(QWidget* panel, kit::KitEnvironment& kit, double top, std::initializer_list<QAbstractButton*> leading,
                       std::initializer_list<QAbstractButton*> trailing);
// The panel's outline, a rounded rectangle of radius 20: painted on a see-through window where a
// compositor runs, else the window is cut to it, so the corners are round without one too.
void roundCameraPanel(QWidget& panel, kit::KitEnvironment& kit);
// The panel's backdrop: the kit's panel tint over its glass, in the rounded shape of radius 20
// (square without a compositor, where the window's shape rounds it); the painter is left clipped
// to that shape for the stage.
void paintCameraBackdrop(QPainter& painter, QWidget& panel, kit::KitEnvironment& kit);

// Lets the user move a panel by pressing anywhere on its background and dragging (the panel has
// no title bar): the window manager moves it where it can, else the panel follows the pointer.
void moveCameraPanelByBackground(QWidget& panel);

// Where a camera panel of `size` opens in a screen's free area: centred across, and standing
// 8 % of the area's height above its middle, where the eye looks first.
QPoint cameraPanelOrigin(const QRect& available, const QSize& size);
// Puts the panel on the screen under the pointer (the primary one when none holds it).
void placeCameraPanel(QWidget& panel);

class CameraPanel final : public QWidget {
public:
    // `scheduler` drives the buttons' key-cap hints; none shows no hints.
    CameraPanel(CameraCoordinator& coordinator, kit::KitEnvironment& kit, FloatingWindowState* floating = nullptr,
                Scheduler* scheduler = nullptr, QWidget* parent = nullptr);

    // 560 wide: the stage is 560 × 315 over the row.
    static constexpr double panelWidth = 560;
    static constexpr double stageHeight = 315;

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
    void fitToInterface();
    void layoutButtons();
    double stageBottom() const;

    CameraCoordinator& m_coordinator;
    CameraFocusWatch m_focus;
    kit::KitEnvironment& m_kit;
    kit::ModalActionButton* m_photo;
    kit::ModalActionButton* m_mirror;
    kit::ModalActionButton* m_switch;
    kit::ModalActionButton* m_close;
};

} // namespace kv
