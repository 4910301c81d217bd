#pragma once
// The floating preview before a join: the camera (or why there is none), the meeting's title and
// how soon it starts, and Cancel (Escape) and Join (Return). Closing the window declines.

#include "calendar/camera_preview.h"
#include "calendar/ui/camera_panel.h"

#include <QWidget>


namespace kv {
class Scheduler;
namespace kit {
class KitEnvironment;
class ModalActionButton;
}

class CameraPreviewPanel final : public QWidget {
public:
    // `scheduler` drives the buttons' key-cap hints; none shows no hints.
    CameraPreviewPanel(CameraPreviewController& preview, kit::KitEnvironment& kit, FloatingWindowState* floating = nullptr,
                       Scheduler* scheduler = nullptr, QWidget* parent = nullptr);

    // 420 wide: the stage is 420 × 236 over the row of the meeting and the two buttons.
    static constexpr double panelWidth = 420;
    static constexpr double stageHeight = 236;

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
    void fitToInterface();
    void layoutButtons();
    double rowHeight() const;

    CameraPreviewController& m_preview;
    CameraFocusWatch m_focus;
    kit::KitEnvironment& m_kit;
    kit::ModalActionButton* m_cancel;
    kit::ModalActionButton* m_join;
    // Where the meeting's texts end, left of the buttons.
    double m_textsRight = 0;
};

} // namespace kv
