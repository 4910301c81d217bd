#pragma once
// The floating camera panel: the live picture (or why there is none) with Take Photo, Mirror,
// Switch Camera and Close. Return takes the photo and Escape closes, as the panel's two actions.

#include "calendar/camera_coordinator.h"

#include <QWidget>

class QPushButton;

namespace kv {
namespace kit {
class KitEnvironment;
}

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
