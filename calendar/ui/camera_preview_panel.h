#pragma once
// The floating preview before a join: the camera (or why there is none), the meeting's title and
// how soon it starts, and Cancel (Escape) and Join (Return). Closing the window declines.

#include "calendar/camera_preview.h"
#include "calendar/ui/camera_panel.h"

#include <QWidget>

class QPushButton;

namespace kv {
namespace kit {
class KitEnvironment;
}

class CameraPreviewPanel final : public QWidget {
public:
    CameraPreviewPanel(CameraPreviewController& preview, kit::KitEnvironment& kit, FloatingWindowState* floating = nullptr,
                       QWidget* parent = nullptr);

    // Reads the controller again (meeting, feed, picture).
    void refresh();
    QString message() const;
    QString startText() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void layoutButtons();
    double footerHeight() const;

    CameraPreviewController& m_preview;
    CameraFocusWatch m_focus;
    kit::KitEnvironment& m_kit;
    QPushButton* m_cancel;
    QPushButton* m_join;
};

} // namespace kv
