#pragma once
// The camera preview before a join: the camera and the meeting's title and start, and the
// answer join or not. One preview at a time: a second request while one is up answers "no" at
// once and the first keeps waiting for its own answer, which comes exactly once. Without a camera,
// or with one that cannot be opened, the preview still opens with the reason in place of the
// picture. The camera stops when the answer is given. Main thread only.

#include "calendar/meeting_event.h"
#include "platform/camera_source.h"

#include <QDateTime>
#include <QImage>

#include <functional>
#include <memory>
#include <optional>

namespace kv {

class CameraPreviewController {
public:
    struct Services {
        std::function<CameraSource&()> source;
        std::function<void()> showPanel;
        std::function<void()> dismissPanel;
        std::function<void()> changed; // a new picture, or the camera went away
    };

    explicit CameraPreviewController(Services services);
    ~CameraPreviewController();

    void present(const MeetingEvent& meeting, const QDateTime& now, std::function<void(bool join)> answer);
    // The panel's Join (true) and Cancel or close (false); nothing once answered.
    void finish(bool join);

    bool isPresenting() const { return m_presenting; }
    const std::optional<MeetingEvent>& meeting() const { return m_meeting; }
    const QDateTime& openedAt() const { return m_now; }
    CameraFeed feed() const { return m_feed; }
    // The newest picture, mirrored as a self view.
    std::optional<QImage> frame() const;

private:
    Services m_services;
    bool m_presenting = false;
    std::optional<MeetingEvent> m_meeting;
    QDateTime m_now;
    CameraFeed m_feed = CameraFeed::noCamera;
    std::function<void(bool)> m_answer;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace kv
