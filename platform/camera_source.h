#pragma once
// The computer's cameras: the devices, one capture stream, frames as they arrive and single
// photos. Answers come on the main thread. The program's backend is a module over Qt Multimedia
// loaded at the first use of the camera (the start never loads the multimedia libraries); the
// in-memory backend makes frames of its own for tests.

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace kv {

enum class CameraFeed { live, denied, noCamera };

struct CameraDevice {
    QString id;
    QString name;
    friend bool operator==(const CameraDevice&, const CameraDevice&) = default;
};

// One picture: `width` × `height` pixels of 32-bit 0xAARRGGBB, row after row.
struct CameraFrame {
    int width = 0;
    int height = 0;
    QByteArray pixels;
    bool isValid() const { return width > 0 && height > 0 && pixels.size() == qsizetype(width) * height * 4; }
};

class CameraSource {
public:
    virtual ~CameraSource() = default;

    virtual std::vector<CameraDevice> devices() = 0;
    // Opens `device` (none, or one that is gone: the default camera) and starts the stream.
    virtual void start(const std::optional<QString>& device, std::function<void(CameraFeed)> done) = 0;
    virtual void stop() = 0;
    virtual bool isRunning() const = 0;
    virtual std::optional<QString> currentDevice() const = 0;
    // Moves the running stream to another camera; false when it cannot be opened (nothing changes).
    virtual bool switchTo(const QString& deviceID) = 0;
    // One photo. A device that stalls may never answer: callers keep their own deadline.
    virtual void capture(std::function<void(std::optional<CameraFrame>)> done) = 0;
    virtual std::optional<CameraFrame> latestFrame() const = 0;

    std::function<void()> onFrame; // a new frame is in `latestFrame`
    std::function<void()> onLost;  // the camera in use went away
};

// The backend in the module at `modulePath`; without the module, a source with no camera.
std::unique_ptr<CameraSource> loadCameraSource(const QString& modulePath);

} // namespace kv
