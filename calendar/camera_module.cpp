// The camera backend over Qt Multimedia, built as a module the program loads at the first use
// of the camera: QMediaDevices lists the cameras, a QCamera with a QVideoSink streams frames and
// QImageCapture takes photos. A camera that exists but fails to open (busy, or no permission on
// its device node) is reported as refused access.

#include "platform/camera_source.h"

#include <QCamera>
#include <QImage>
#include <QImageCapture>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QVideoFrame>
#include <QVideoSink>

#include <cstring>
#include <memory>

namespace {

// Rows are copied one by one because a QImage's stride may be wider than width * 4, while the
// frame's buffer has no gaps. A null image gives a 0 x 0 frame with an empty buffer.
kv::CameraFrame toFrame(QImage image)
{
    image = image.convertToFormat(QImage::Format_ARGB32);
    // Multiplying as qsizetype avoids int overflow: 640 x 480 gives 640 * 480 * 4 = 1228800 bytes,
    // with row 2 at byte 2 * 640 * 4 = 5120.
    kv::CameraFrame frame{image.width(), image.height(), QByteArray(qsizetype(image.width()) * image.height() * 4, '\0')};
    for (int y = 0; y < image.height(); ++y)
        std::memcpy(frame.pixels.data() + qsizetype(y) * image.width() * 4, image.constScanLine(y), size_t(image.width()) * 4);
    return frame;
}

// The Qt objects are created together in open() and dropped together in stop(), so a non-null
// m_camera means an open pipeline.
class QtCameraSource final : public kv::CameraSource {
public:
    std::vector<kv::CameraDevice> devices() override
    {
        std::vector<kv::CameraDevice> list;
        for (const QCameraDevice& device : QMediaDevices::videoInputs())
            list.push_back({QString::fromUtf8(device.id()), device.description()});
        return list;
    }

    void start(const std::optional<QString>& wanted, std::function<void(kv::CameraFeed)> done) override
    {
        const auto inputs = QMediaDevices::videoInputs();
        if (inputs.isEmpty())
            return done(kv::CameraFeed::noCamera);
        // The default stays chosen when no id was asked for or the wanted camera is gone.
        QCameraDevice chosen = QMediaDevices::defaultVideoInput();
        for (const QCameraDevice& device : inputs)
            if (wanted && QString::fromUtf8(device.id()) == *wanted)
                chosen = device;
        if (!open(chosen))
            return done(kv::CameraFeed::denied);
        done(kv::CameraFeed::live);
    }

    void stop() override
    {
        if (m_camera)
            m_camera->stop();
        m_capture.reset();
        m_camera.reset();
        m_session.reset();
        m_sink.reset();
    }

    bool isRunning() const override { return m_camera && m_camera->isActive(); }
    std::optional<QString> currentDevice() const override
    {
        if (!m_camera)
            return std::nullopt;
        return QString::fromUtf8(m_camera->cameraDevice().id());
    }

    // Finds the id before stopping anything, so an unknown one leaves the running camera alone.
    // After a match the old camera is closed first, so a failed open() leaves none open.
    bool switchTo(const QString& id) override
    {
        for (const QCameraDevice& device : QMediaDevices::videoInputs())
            if (QString::fromUtf8(device.id()) == id) {
                stop();
                return open(device);
            }
        return false;
    }

    void capture(std::function<void(std::optional<kv::CameraFrame>)> done) override
    {
        if (!m_capture || !m_capture->isReadyForCapture())
            return done(std::nullopt);
        // Both handlers and the failure path below share this callback, so whichever reports first
        // uses it up.
        auto once = std::make_shared<std::function<void(std::optional<kv::CameraFrame>)>>(std::move(done));
        auto connections = std::make_shared<std::vector<QMetaObject::Connection>>();
        // Disconnects first, or these handlers would also fire for the next photo. The callback is
        // cleared before it runs, so a second report finds nothing to call.
        const auto finish = [once, connections](std::optional<kv::CameraFrame> frame) {
            for (const auto& c : *connections)
                QObject::disconnect(c);
            if (*once) {
                auto callback = std::move(*once);
                *once = nullptr;
                callback(std::move(frame));
            }
        };
        connections->push_back(QObject::connect(m_capture.get(), &QImageCapture::imageCaptured, m_capture.get(),
                                                [finish](int, const QImage& image) { finish(toFrame(image)); }));
        connections->push_back(QObject::connect(m_capture.get(), &QImageCapture::errorOccurred, m_capture.get(),
                                                [finish](int, QImageCapture::Error, const QString&) { finish(std::nullopt); }));
        // A negative id means no photo was started; if errorOccurred has already answered, this
        // call does nothing.
        if (m_capture->capture() < 0)
            finish(std::nullopt);
    }

    std::optional<kv::CameraFrame> latestFrame() const override
    {
        if (m_latest.isNull())
            return std::nullopt;
        return toFrame(m_latest);
    }

private:
    bool open(const QCameraDevice& device)
    {
        m_camera = std::make_unique<QCamera>(device);
        m_session = std::make_unique<QMediaCaptureSession>();
        m_sink = std::make_unique<QVideoSink>();
        m_capture = std::make_unique<QImageCapture>();
        m_session->setCamera(m_camera.get());
        m_session->setVideoSink(m_sink.get());
        m_session->setImageCapture(m_capture.get());
        // The picture is stored before onFrame runs, so a listener can call latestFrame() from
        // inside it. With the sink as context, the connection ends when stop() destroys it.
        QObject::connect(m_sink.get(), &QVideoSink::videoFrameChanged, m_sink.get(), [this](const QVideoFrame& frame) {
            m_latest = frame.toImage();
            if (onFrame)
                onFrame();
        });
        QObject::connect(m_camera.get(), &QCamera::errorOccurred, m_camera.get(), [this](QCamera::Error error, const QString&) {
            if (error != QCamera::NoError && onLost)
                onLost();
        });
        m_camera->start();
        // Catches only errors known as soon as start() returns; a later one goes through the
        // handler above to onLost.
        if (m_camera->error() != QCamera::NoError) {
            stop();
            return false;
        }
        return true;
    }

    std::unique_ptr<QCamera> m_camera;
    std::unique_ptr<QMediaCaptureSession> m_session;
    std::unique_ptr<QVideoSink> m_sink;
    std::unique_ptr<QImageCapture> m_capture;
    QImage m_latest;
};

} // namespace

// C linkage keeps the name unmangled for lookup in the loaded module. The caller owns the returned
// object.
extern "C" Q_DECL_EXPORT kv::CameraSource* kestrovaMakeCameraSource()
{
    return new QtCameraSource;
}
