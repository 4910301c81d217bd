/*
 * Records one dictation at a time: a source delivers buffers on its own thread, a collector stores
 * them under a lock and derives the panel's levels, and the capture opens and closes the stream
 * and hands the samples over. Opening and closing run on the shared pool while the coroutines
 * wait, and level and limit signals return to the main thread as queued calls. A capture can be
 * destroyed during such a wait, so its destructor first waits for the pool work, and `start`
 * checks that the capture still exists before it touches a member.
 */
#include "dictation/dictation_capture.h"

#include "platform/async.h"

#include <QCoreApplication>
#include <QCoroFuture>
#include <QLibrary>
#include <QPointer>

#include <algorithm>
#include <chrono>

namespace kv {
namespace {

// What the program has when its microphone module is missing: nothing to record from.
class NoMicrophoneSource final : public MicrophoneSource {
public:
    std::vector<MicrophoneDevice> devices() override { return {}; }
    std::optional<MicrophoneDevice> defaultDevice() override { return std::nullopt; }
    bool start(const MicrophoneDevice&, std::function<void(std::span<const float>)>) override { return false; }
    void stop() override {}
};

} // namespace

// A module that doesn't load, lacks the entry point or returns null ends in the same fallback, so
// callers never get a null source. `QLibrary` does not unload when it goes out of scope, which
// matters here: the source's code lives in the module.
std::unique_ptr<MicrophoneSource> loadMicrophoneSource(const QString& modulePath)
{
    using Entry = MicrophoneSource* (*)();
    QLibrary library(modulePath);
    if (library.load()) // kept loaded for the life of the process
        if (const auto entry = reinterpret_cast<Entry>(library.resolve("kestrovaMakeMicrophoneSource")))
            if (MicrophoneSource* source = entry())
                return std::unique_ptr<MicrophoneSource>(source);
    return std::make_unique<NoMicrophoneSource>();
}

// The path's UTF-8 bytes live only until `entry` returns, so the module must not keep the pointer.
void* loadModuleSound(const QString& modulePath, const QString& file)
{
    using Entry = void* (*)(const char*);
    QLibrary library(modulePath);
    if (library.load())
        if (const auto entry = reinterpret_cast<Entry>(library.resolve("kestrovaMakeSound")))
            return entry(file.toUtf8().constData());
    return nullptr;
}

// `onLevels` and `onLimit` may be empty, but `uptime` must be callable: `append` calls it without
// a check.
AudioCollector::AudioCollector(std::function<void(const Levels&)> onLevels, std::function<void()> onLimit,
                               std::function<double()> uptime)
    : m_onLevels(std::move(onLevels)), m_onLimit(std::move(onLimit)), m_uptime(std::move(uptime))
{
}

void AudioCollector::append(std::span<const float> buffer)
{
    std::function<void()> limitReached;
    std::optional<Levels> levels;
    {
        std::lock_guard lock(m_mutex);
        if (buffer.empty() || m_samples.size() >= kLimit)
            return;
        // The buffer that crosses the limit is cut, not refused: with 4,799,900 samples held and
        // 320 delivered, 100 are taken. Every later buffer returns above, so the levels stop there
        // as well.
        const std::size_t taken = std::min(kLimit - m_samples.size(), buffer.size());
        // Room for 30 s, taken with the first buffer, so that a short dictation never has to move
        // its samples while the source's thread waits.
        if (m_samples.capacity() == 0)
            m_samples.reserve(16'000 * 30);
        m_samples.insert(m_samples.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(taken));
        if (m_samples.size() == kLimit && !m_reachedLimit) {
            m_reachedLimit = true;
            limitReached = m_onLimit;
        }
        const double now = m_uptime();
        // The first buffer always passes. After that 50 ms is a minimum, not a rhythm: with
        // buffers 20 ms apart, an update comes with every third one, after 60 ms.
        if (!m_lastLevelUpdate || now - *m_lastLevelUpdate >= 0.05) {
            updateLevels(now);
            levels = m_displayedLevels;
        }
    }
    // The callbacks run outside the lock: they may read the samples.
    if (limitReached)
        limitReached();
    if (levels && m_onLevels)
        m_onLevels(*levels);
}

// Called with the mutex held. Only the samples since the last update are measured, so each one
// counts towards the levels once.
void AudioCollector::updateLevels(double now)
{
    m_lastLevelUpdate = now;
    const auto fresh = std::span<const float>(m_samples).subspan(m_waveformStartIndex);
    const auto levels = m_spectrum.levels(fresh);
    m_waveformStartIndex = m_samples.size();
    for (std::size_t i = 0; i < levels.size(); ++i) {
        // Rises fast and falls slowly: a band at 0 with a steady level of 1 shows 0.6, then 0.84;
        // when the level drops to 0, it shows 0.63 next.
        const float k = levels[i] > m_displayedLevels[i] ? 0.6f : 0.25f;
        m_displayedLevels[i] += (levels[i] - m_displayedLevels[i]) * k;
    }
}

// At the limit this copies 19.2 MB, and `append` waits on the source's thread until it is done.
std::vector<float> AudioCollector::samples() const
{
    std::lock_guard lock(m_mutex);
    return m_samples;
}

QString DictationCapture::description(Failure failure)
{
    switch (failure) {
    case Failure::microphoneUnavailable: return QCoreApplication::translate("Dictation", "No microphone is available.");
    case Failure::microphoneDenied: return QCoreApplication::translate("Dictation", "Allow Kestrova to use the microphone in Settings.");
    case Failure::captureUnavailable: return QCoreApplication::translate("Dictation", "Couldn't start recording from this microphone.");
    }
    return {};
}

DictationCapture::DictationCapture(MicrophoneSource& source, std::function<double()> uptime, QObject* parent)
    : QObject(parent), m_source(source), m_uptime(std::move(uptime))
{
    if (!m_uptime) {
        // The steady clock never jumps when the system time is set, so the spacing of level
        // updates holds.
        m_uptime = [] {
            return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
        };
    }
}

DictationCapture::~DictationCapture()
{
    // Must come before `stopNow`: a stream still opening on the pool could otherwise open after it
    // was stopped, and the pool work would use the source without anyone waiting for it.
    m_streamWork.waitForFinished();
    stopNow();
}

namespace {

// Opening and closing a stream wait for the sound server; they run on the shared pool.
QFuture<bool> startOffMain(MicrophoneSource& source, MicrophoneDevice device, std::function<void(std::span<const float>)> onBuffer)
{
    // The source is held by reference, so it must outlive this work; the device and the callback
    // are moved in, as the caller's coroutine may not last.
    return futureOffMain([&source, device = std::move(device), onBuffer = std::move(onBuffer)]() mutable {
        return source.start(device, std::move(onBuffer));
    });
}

QFuture<void> stopOffMain(MicrophoneSource& source)
{
    return futureOffMain([&source] { source.stop(); });
}

} // namespace

QCoro::Task<std::expected<void, DictationCapture::Failure>> DictationCapture::start(std::optional<QString> microphoneID)
{
    std::optional<MicrophoneDevice> device;
    if (microphoneID) {
        const auto devices = m_source.devices();
        const auto found = std::ranges::find(devices, *microphoneID, &MicrophoneDevice::id);
        if (found != devices.end())
            device = *found;
    } else {
        device = m_source.defaultDevice();
    }
    if (!device)
        co_return std::unexpected(Failure::microphoneUnavailable);
    m_isBluetooth = device->isBluetooth;

    // The collector's callbacks come on the source's thread; they reach this capture on the
    // main thread, and not at all once it is gone.
    QPointer<DictationCapture> self(this);
    auto collector = std::make_shared<AudioCollector>(
        [self](const AudioCollector::Levels& levels) {
            // Posted to the application and not to the capture, since the capture may go at any
            // moment. `self` is checked when the call runs, on the main thread. An update queued
            // before a stop can still arrive after it.
            QMetaObject::invokeMethod(QCoreApplication::instance(), [self, levels] {
                if (self && self->onLevels)
                    self->onLevels(levels);
            }, Qt::QueuedConnection);
        },
        [self] {
            QMetaObject::invokeMethod(QCoreApplication::instance(), [self] {
                if (self && self->onLimit)
                    self->onLimit();
            }, Qt::QueuedConnection);
        },
        m_uptime);
    std::weak_ptr<AudioCollector> weak = collector;
    // Set before the stream opens: `isRecording()` is true from here on, and buffers that arrive
    // before the opening is reported done are kept.
    m_collector = collector;
    QFuture<bool> opening = startOffMain(m_source, *device, [weak](std::span<const float> buffer) {
        if (auto target = weak.lock())
            target->append(buffer);
    });
    m_streamWork = QFuture<void>(opening);
    const bool started = co_await opening;
    // The capture may have gone during the wait; nothing below may use a member unless this check
    // has passed.
    if (!self)
        co_return std::unexpected(Failure::captureUnavailable);
    if (!started) {
        // A `stop()` during the opening has already taken the collector. Comparing makes a failed
        // start clean up its own recording only, never one that replaced it.
        if (m_collector == collector) {
            QCoro::Task<std::vector<float>> stopping = stop();
            std::vector<float> dropped = co_await std::move(stopping);
        }
        co_return std::unexpected(Failure::captureUnavailable);
    }
    co_return std::expected<void, Failure>();
}

QCoro::Task<std::vector<float>> DictationCapture::stop()
{
    if (!m_collector)
        co_return std::vector<float>();
    // Taken before the wait, so a second `stop()` meanwhile returns empty and doesn't close the
    // stream twice. The local reference keeps the collector alive for buffers that arrive while
    // the stream closes, and lets the rest do without the capture's members.
    std::shared_ptr<AudioCollector> collector = std::move(m_collector);
    m_collector.reset();
    QFuture<void> closing = stopOffMain(m_source);
    m_streamWork = closing;
    co_await closing;
    // After the source's stop no buffer arrives any more: these are all of them.
    co_return collector->samples();
}

// Unlike `stop()`, this blocks the calling thread until the source has stopped, and hands no
// samples over.
void DictationCapture::stopNow()
{
    if (!m_collector)
        return;
    m_collector.reset();
    m_source.stop();
}

// A copy of what has arrived so far; empty as soon as `stop()` has begun, even while the stream is
// still closing.
std::vector<float> DictationCapture::currentSamples() const
{
    return m_collector ? m_collector->samples() : std::vector<float>();
}

} // namespace kv
