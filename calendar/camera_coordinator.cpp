#include "calendar/camera_coordinator.h"

#include "platform/async.h"

#include <QBuffer>
#include <QCoreApplication>

namespace kv {
namespace {

QString cameraText(const char* text)
{
    return QCoreApplication::translate("Camera", text);
}

} // namespace

CameraCoordinator::CameraCoordinator(Scheduler& scheduler, Services services)
    : m_services(std::move(services)), m_photoDeadline(scheduler)
{
}

QString CameraCoordinator::noCameraText()
{
    return cameraText("No camera on this computer.");
}

QString CameraCoordinator::deniedText()
{
    return cameraText("Kestrova can't open the camera. Another application may be using it, or your account may not be "
                      "allowed to use it.");
}

QImage CameraCoordinator::toImage(const CameraFrame& frame, bool mirrored)
{
    if (!frame.isValid())
        return {};
    QImage image(reinterpret_cast<const uchar*>(frame.pixels.constData()), frame.width, frame.height, frame.width * 4,
                 QImage::Format_ARGB32);
    QImage copy = image.copy();
    return mirrored ? copy.mirrored(true, false) : copy;
}

void CameraCoordinator::open()
{
    if (m_open) {
        m_services.showPanel();
        return;
    }
    if (m_opening)
        return;
    // The camera still runs for a photo taken just before the panel closed: the panel comes back
    // on it, since starting the camera again would drop that photo.
    if (isTakingPhoto() && m_services.source().isRunning()) {
        m_open = true;
        ++m_panelID;
        m_services.showPanel();
        if (m_services.changed)
            m_services.changed();
        return;
    }
    m_opening = true;
    CameraSource& source = m_services.source();
    std::weak_ptr<bool> alive = m_alive;
    source.onFrame = [this, alive] {
        if (!alive.expired() && m_open && m_services.changed)
            m_services.changed();
    };
    source.onLost = [this, alive] {
        if (alive.expired() || !m_open)
            return;
        m_feed = CameraFeed::noCamera;
        close();
        m_services.showMessage(cameraText("The camera went away."), kit::DialogTone::danger);
    };
    source.start(source.currentDevice(), [this, alive, &source](CameraFeed feed) {
        if (alive.expired())
            return;
        m_feed = feed;
        m_canSwitch = source.devices().size() >= 2;
        m_open = true;
        ++m_panelID;
        m_opening = false;
        m_services.showPanel();
        if (m_services.changed)
            m_services.changed();
    });
}

void CameraCoordinator::close()
{
    if (!m_open)
        return;
    m_open = false;
    m_services.dismissPanel();
    // A photo under way still arrives: the camera stops once it has answered.
    if (!m_opening && !isTakingPhoto())
        m_services.source().stop();
}

void CameraCoordinator::takePhoto()
{
    if (m_feed != CameraFeed::live || !m_open || isTakingPhoto())
        return;
    const std::uint64_t attempt = ++m_photoAttempt;
    // The photo is mirrored as the picture was when the user took it, whatever Mirror does while
    // the camera delivers.
    const bool mirrored = m_mirrored;
    // The panel the photo was taken from: closed with the answer only if it is still the one up.
    const std::uint64_t panel = m_panelID;
    std::weak_ptr<bool> alive = m_alive;
    m_photoDeadline.arm(kPhotoDeadline, [this, alive, attempt, mirrored, panel] {
        if (!alive.expired())
            finishPhoto(std::nullopt, attempt, mirrored, panel);
    });
    m_services.source().capture([this, alive, attempt, mirrored, panel](std::optional<CameraFrame> frame) {
        if (!alive.expired())
            finishPhoto(std::move(frame), attempt, mirrored, panel);
    });
}

void CameraCoordinator::finishPhoto(std::optional<CameraFrame> frame, std::uint64_t attempt, bool mirrored, std::uint64_t panel)
{
    if (attempt != m_photoAttempt)
        return; // answered after its deadline
    ++m_photoAttempt;
    const bool timedOut = !m_photoDeadline.isArmed() && !frame;
    m_photoDeadline.cancel();
    if (m_open && panel == m_panelID)
        close();
    else if (!m_open && !m_opening)
        m_services.source().stop(); // closed while the photo was under way
    if (!frame) {
        m_services.showMessage(timedOut ? cameraText("Couldn't take the photo: the camera did not answer.")
                                        : cameraText("Couldn't take the photo"),
                               kit::DialogTone::danger);
        return;
    }
    runOffMain(
        &m_answers,
        [frame = std::move(*frame), mirrored] {
            QByteArray png;
            const QImage image = toImage(frame, mirrored);
            QBuffer buffer(&png);
            buffer.open(QIODevice::WriteOnly);
            if (image.isNull() || !image.save(&buffer, "PNG"))
                png.clear();
            return png;
        },
        [this](const QByteArray& png) {
            if (png.isEmpty())
                return m_services.showMessage(cameraText("Couldn't take the photo"), kit::DialogTone::danger);
            // A clipboard that did not take it must not pass for a copied photo.
            if (!m_services.copyPNG(png))
                return m_services.showMessage(cameraText("Couldn't copy the photo to the clipboard."), kit::DialogTone::danger);
            m_services.showMessage(cameraText("Photo copied"), kit::DialogTone::success);
        });
}

void CameraCoordinator::switchCamera()
{
    CameraSource& source = m_services.source();
    const auto devices = source.devices();
    const auto current = source.currentDevice();
    if (devices.size() < 2 || !current || !source.isRunning())
        return;
    std::size_t index = devices.size() - 1;
    for (std::size_t i = 0; i < devices.size(); ++i)
        if (devices[i].id == *current)
            index = i;
    // A camera that fails to open leaves the stream on the one it had.
    (void)source.switchTo(devices[(index + 1) % devices.size()].id);
    if (m_services.changed)
        m_services.changed();
}

void CameraCoordinator::toggleMirrored()
{
    m_mirrored = !m_mirrored;
    if (m_services.changed)
        m_services.changed();
}

std::optional<QImage> CameraCoordinator::frame() const
{
    if (m_feed != CameraFeed::live)
        return std::nullopt;
    const auto latest = m_services.source().latestFrame();
    if (!latest)
        return std::nullopt;
    return toImage(*latest, m_mirrored);
}

} // namespace kv
