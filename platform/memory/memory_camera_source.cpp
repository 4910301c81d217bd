/*
 * Serves camera requests synchronously from a device list, with pictures computed from the
 * device's ID. start picks a device and sets the running state that switchTo, capture and
 * latestFrame check before they answer. unplug clears that state and removes the device from the
 * list.
 */
#include "platform/memory/memory_camera_source.h"

#include <algorithm>

namespace kv {

CameraFrame MemoryCameraSource::generatedFrame(const QString& deviceID, int width, int height)
{
    CameraFrame frame{width, height, QByteArray(qsizetype(width) * height * 4, '\0')};
    quint32 hue = 0;
    for (const QChar c : deviceID)
        hue = hue * 31 + c.unicode();
    // The low byte becomes the red channel: "ab" gives 97 * 31 + 98 = 3105, kept as 33.
    hue &= 0xff;
    auto* pixels = reinterpret_cast<quint32*>(frame.pixels.data());
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const bool mark = x < width / 4 && y < height / 4;
            pixels[y * width + x] = mark ? 0xffffffffu : 0xff000000u | (hue << 16) | (quint32(x * 255 / width) << 8) | quint32(y * 255 / height);
        }
    return frame;
}

void MemoryCameraSource::start(const std::optional<QString>& device, std::function<void(CameraFeed)> done)
{
    if (denied)
        return done(CameraFeed::denied);
    if (cameras.empty())
        return done(CameraFeed::noCamera);
    // An unknown or absent device falls back to the first camera.
    const bool known = device && std::ranges::any_of(cameras, [&](const CameraDevice& c) { return c.id == *device; });
    m_current = known ? *device : cameras.front().id;
    m_running = true;
    // A camera opened anew has a new capture, as the real one does: a photo the old one was
    // taking never answers.
    ++m_starts;
    // The state is set before the callbacks, so either may already ask for a frame.
    done(CameraFeed::live);
    if (onFrame)
        onFrame();
}

bool MemoryCameraSource::switchTo(const QString& deviceID)
{
    if (!m_running || std::ranges::none_of(cameras, [&](const CameraDevice& c) { return c.id == deviceID; }))
        return false;
    m_current = deviceID;
    if (onFrame)
        onFrame();
    return true;
}

void MemoryCameraSource::capture(std::function<void(std::optional<CameraFrame>)> done)
{
    ++captures;
    if (stallCaptures) {
        // switchTo, stop and unplug leave m_starts alone, so a stalled photo still answers after
        // them.
        stalledCapture = [this, starts = m_starts, done = std::move(done)](std::optional<CameraFrame> frame) {
            if (starts == m_starts)
                done(std::move(frame));
        };
        return;
    }
    done(m_running && m_current ? std::optional(generatedFrame(*m_current)) : std::nullopt);
}

std::optional<CameraFrame> MemoryCameraSource::latestFrame() const
{
    if (!m_running || !m_current)
        return std::nullopt;
    return generatedFrame(*m_current);
}

void MemoryCameraSource::unplug()
{
    // Erased before m_current is reset, because the predicate reads it.
    if (m_current)
        std::erase_if(cameras, [&](const CameraDevice& c) { return c.id == *m_current; });
    m_running = false;
    m_current.reset();
    if (onLost)
        onLost();
}

} // namespace kv
