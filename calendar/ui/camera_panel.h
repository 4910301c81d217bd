#pragma once
// The floating camera panel: the live picture (or why there is none) with Take Photo, Mirror,
// Switch Camera and Close. Return takes the photo and Escape closes, as the panel's two actions.

#include "calendar/camera_coordinator.h"

#include <QWidget>

#include <initializer_list>

class QPainter;
class QPushButton;

namespace kv {
namespace kit {
class KitEnvironment;
}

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
    CameraPanel(CameraCoordinator& coordinator, kit::KitEnvironment& kit, QWidget* parent = nullptr);

    // Reads the coordinator again (feed, buttons, picture).
    void refresh();
    // The sentence shown instead of a picture; empty while live.
    QString message() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void layoutButtons();

    CameraCoordinator& m_coordinator;
    kit::KitEnvironment& m_kit;
    QPushButton* m_photo;
    QPushButton* m_mirror;
    QPushButton* m_switch;
    QPushButton* m_close;
};

} // namespace kv
