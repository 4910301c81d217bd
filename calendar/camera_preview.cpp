/*
 * Carries one join question from present() to finish(): present() hooks the camera source's
 * callbacks, starts it and shows the panel once the source reports its feed, and finish() unhooks
 * and stops it before passing on the answer. m_presenting gates the callbacks and frame(), so news
 * arriving after the answer changes nothing. The destructor stops the source if a question is
 * still open, without calling its answer.
 */
#include "calendar/camera_preview.h"

#include "calendar/camera_coordinator.h"

namespace kv {

CameraPreviewController::CameraPreviewController(Services services) : m_services(std::move(services)) {}

CameraPreviewController::~CameraPreviewController()
{
    if (m_presenting) {
        CameraSource& source = m_services.source();
        source.onFrame = nullptr;
        source.onLost = nullptr;
        source.stop();
    }
}

void CameraPreviewController::present(const MeetingEvent& meeting, const QDateTime& now, std::function<void(bool)> answer)
{
    if (m_presenting) {
        answer(false);
        return;
    }
    m_presenting = true;
    m_meeting = meeting;
    m_now = now;
    m_answer = std::move(answer);
    CameraSource& source = m_services.source();
    // Expires with this object, so a start() reply arriving later returns before touching its
    // members.
    std::weak_ptr<bool> alive = m_alive;
    source.onFrame = [this, alive] {
        if (!alive.expired() && m_presenting && m_services.changed)
            m_services.changed();
    };
    source.onLost = [this, alive] {
        if (alive.expired() || !m_presenting)
            return;
        // The question stays: the user can still join without the picture.
        m_feed = CameraFeed::noCamera;
        if (m_services.changed)
            m_services.changed();
    };
    // A camera already running is asked for again by its id; otherwise nullopt leaves the choice
    // to the source.
    source.start(source.currentDevice(), [this, alive](CameraFeed feed) {
        if (alive.expired() || !m_presenting)
            return;
        m_feed = feed;
        m_services.showPanel();
        if (m_services.changed)
            m_services.changed();
    });
}

void CameraPreviewController::finish(bool join)
{
    if (!m_answer)
        return;
    // State is cleared before the answer runs, so the callback can call present() again.
    auto answer = std::move(m_answer);
    m_answer = nullptr;
    m_presenting = false;
    CameraSource& source = m_services.source();
    source.onFrame = nullptr;
    source.onLost = nullptr;
    source.stop();
    m_services.dismissPanel();
    answer(join);
}

std::optional<QImage> CameraPreviewController::frame() const
{
    if (!m_presenting || m_feed != CameraFeed::live)
        return std::nullopt;
    const auto latest = const_cast<Services&>(m_services).source().latestFrame();
    if (!latest || !latest->isValid())
        return std::nullopt;
    return CameraCoordinator::toImage(*latest, true);
}

} // namespace kv
