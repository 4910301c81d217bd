#pragma once
// The camera panel's logic: opening (one at a time; an open panel is only raised), what the
// view shows (the live picture, "denied" or "no camera"), mirroring, switching to the next
// camera, and a photo copied to the clipboard as PNG. A photo has a deadline: a camera that does
// not deliver in time closes the panel with a message instead of waiting forever, and a camera
// that goes away while the panel is open closes it and says so. Main thread only; the photo is
// turned into PNG on the shared pool (a large frame takes a while to encode).

#include "palette/kit/dialog_request.h"
#include "platform/camera_source.h"
#include "platform/scheduler.h"

#include <QImage>
#include <QObject>

#include <functional>

namespace kv {

class CameraCoordinator {
public:
    static constexpr Duration kPhotoDeadline = std::chrono::seconds(10);

    struct Services {
        std::function<CameraSource&()> source; // loaded at the first opening
        std::function<void()> showPanel;       // shows the panel, or raises it
        std::function<void()> dismissPanel;
        // Puts the photo on the clipboard as its only content; false when the clipboard did not take it.
        std::function<bool(const QByteArray& png)> copyPNG;
        std::function<void(const QString&, kit::DialogTone)> showMessage;
        std::function<void()> changed; // what the view shows changed
    };

    CameraCoordinator(Scheduler& scheduler, Services services);

    CameraFeed feed() const { return m_feed; }
    bool canSwitchCamera() const { return m_canSwitch; }
    bool mirrored() const { return m_mirrored; }
    bool isOpen() const { return m_open; }
    bool isTakingPhoto() const { return m_photoDeadline.isArmed(); }

    void open();
    void close();
    void takePhoto();
    void switchCamera();
    void toggleMirrored();
    // The newest picture as the view shows it (mirrored when `mirrored`).
    std::optional<QImage> frame() const;

    static QImage toImage(const CameraFrame& frame, bool mirrored);
    static QString noCameraText();
    static QString deniedText();

private:
    void finishPhoto(std::optional<CameraFrame> frame, std::uint64_t attempt, bool mirrored, std::uint64_t panel);

    Services m_services;
    ScheduledTask m_photoDeadline;
    CameraFeed m_feed = CameraFeed::noCamera;
    bool m_canSwitch = false;
    bool m_mirrored = true;
    bool m_open = false;
    bool m_opening = false;
    std::uint64_t m_photoAttempt = 0;
    std::uint64_t m_panelID = 0; // one more at every opening
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    // Receives the encoded photos; an answer that comes after the coordinator went is dropped.
    QObject m_answers;
};

} // namespace kv
