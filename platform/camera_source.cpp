#include "platform/camera_source.h"

#include <QLibrary>

namespace kv {
namespace {

// What the program has when its camera module is missing: nothing to open.
class NoCameraSource final : public CameraSource {
public:
    std::vector<CameraDevice> devices() override { return {}; }
    void start(const std::optional<QString>&, std::function<void(CameraFeed)> done) override { done(CameraFeed::noCamera); }
    void stop() override {}
    bool isRunning() const override { return false; }
    std::optional<QString> currentDevice() const override { return std::nullopt; }
    bool switchTo(const QString&) override { return false; }
    void capture(std::function<void(std::optional<CameraFrame>)> done) override { done(std::nullopt); }
    std::optional<CameraFrame> latestFrame() const override { return std::nullopt; }
};

} // namespace

std::unique_ptr<CameraSource> loadCameraSource(const QString& modulePath)
{
    using Entry = CameraSource* (*)();
    QLibrary library(modulePath);
    if (library.load()) // kept loaded for the life of the process
        if (const auto entry = reinterpret_cast<Entry>(library.resolve("kestrovaMakeCameraSource")))
            if (CameraSource* source = entry())
                return std::unique_ptr<CameraSource>(source);
    return std::make_unique<NoCameraSource>();
}

} // namespace kv
