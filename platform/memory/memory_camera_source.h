#pragma once
// Cameras held in memory: the test sets the devices, whether access is refused, and whether a
// photo stalls; every device gives a generated picture of its own (a gradient with a mark in
// its left half, so mirroring shows).

#include "platform/camera_source.h"

namespace kv {

class MemoryCameraSource final : public CameraSource {
public:
    std::vector<CameraDevice> cameras;
    bool denied = false;
    bool stallCaptures = false;
    int captures = 0;
    // The answer of the last stalled photo, for a test to give late; given after the camera
    // was started again it reaches no one.
    std::function<void(std::optional<CameraFrame>)> stalledCapture;

    std::vector<CameraDevice> devices() override { return cameras; }
    void start(const std::optional<QString>& device, std::function<void(CameraFeed)> done) override;
    void stop() override { m_running = false; }
    bool isRunning() const override { return m_running; }
    std::optional<QString> currentDevice() const override { return m_current; }
    bool switchTo(const QString& deviceID) override;
    void capture(std::function<void(std::optional<CameraFrame>)> done) override;
    std::optional<CameraFrame> latestFrame() const override;
    // The device goes away while in use.
    void unplug();

    static CameraFrame generatedFrame(const QString& deviceID, int width = 64, int height = 48);

private:
    bool m_running = false;
    std::optional<QString> m_current;
    int m_starts = 0;
};

} // namespace kv
