#pragma once
// Microphone capture for one dictation: 16 kHz mono float samples kept in memory up to 300 s,
// 21 smoothed band levels for the panel at most every 50 ms, and one signal when the limit is
// reached. The sound itself comes from a `MicrophoneSource`; Linux asks no permission to record,
// so a start never waits for the user.

#include "dictation/dictation_spectrum.h"

#include <QCoroTask>
#include <QFuture>
#include <QObject>
#include <QString>

#include <array>
#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

namespace kv {

struct MicrophoneDevice {
    QString id; // the sound server's source name
    QString name;
    bool isBluetooth = false;
    bool operator==(const MicrophoneDevice&) const = default;
};

// The machine's microphones, delivering 16 kHz mono float buffers on a thread of the source's
// own (never the main thread). After `stop()` returns no buffer arrives any more. The devices
// are listed on the main thread; `start` and `stop` may run on any thread, and `start` takes a
// device the last listing gave.
class MicrophoneSource {
public:
    virtual ~MicrophoneSource() = default;
    virtual std::vector<MicrophoneDevice> devices() = 0;
    virtual std::optional<MicrophoneDevice> defaultDevice() = 0;
    virtual bool start(const MicrophoneDevice& device, std::function<void(std::span<const float>)> onBuffer) = 0;
    virtual void stop() = 0;
};

// Receives the buffers of one recording on the source's thread; the main thread reads the
// samples through the same lock, so a copy always holds every buffer delivered before it.
class AudioCollector {
public:
    static constexpr std::size_t kLimit = 4'800'000;
    using Levels = std::array<float, DictationSpectrum::kBands>;

    AudioCollector(std::function<void(const Levels&)> onLevels, std::function<void()> onLimit,
                   std::function<double()> uptime);

    // One delivered buffer, at the source's thread.
    void append(std::span<const float> buffer);
    std::vector<float> samples() const;

private:
    void updateLevels(double now);

    mutable std::mutex m_mutex;
    std::vector<float> m_samples;
    Levels m_displayedLevels{};
    DictationSpectrum m_spectrum;
    std::size_t m_waveformStartIndex = 0;
    std::optional<double> m_lastLevelUpdate;
    bool m_reachedLimit = false;
    std::function<void(const Levels&)> m_onLevels;
    std::function<void()> m_onLimit;
    std::function<double()> m_uptime;
};

// The backend in the module at `modulePath`; without the module, a source with no microphone.
std::unique_ptr<MicrophoneSource> loadMicrophoneSource(const QString& modulePath);
// A sound the module plays from `file`, as an opaque pointer the cue runner owns; null without
// the module or the file.
void* loadModuleSound(const QString& modulePath, const QString& file);

class DictationCapture : public QObject {
public:
    enum class Failure { microphoneUnavailable, microphoneDenied, captureUnavailable };
    static QString description(Failure failure);

    // `uptime` in seconds; the steady clock when none is given.
    explicit DictationCapture(MicrophoneSource& source, std::function<double()> uptime = {}, QObject* parent = nullptr);
    ~DictationCapture() override;

    // Called on the main thread.
    std::function<void(const AudioCollector::Levels&)> onLevels;
    std::function<void()> onLimit;
    bool isBluetooth() const { return m_isBluetooth; }

    std::vector<MicrophoneDevice> availableMicrophones() { return m_source.devices(); }
    // `microphoneID` as the setting stores it; none: the default input. A stored device that is
    // not connected does not fall back to the default. The sound server opens the stream off the
    // main thread, which goes on meanwhile; call only while nothing records.
    QCoro::Task<std::expected<void, Failure>> start(std::optional<QString> microphoneID);
    // Ends the recording and hands over every sample; empty when nothing was recording. The
    // stream closes off the main thread.
    QCoro::Task<std::vector<float>> stop();
    std::vector<float> currentSamples() const;
    bool isRecording() const { return m_collector != nullptr; }

private:
    // For the end of the program: the stream closes before the capture goes.
    void stopNow();

    MicrophoneSource& m_source;
    std::function<double()> m_uptime;
    bool m_isBluetooth = false;
    std::shared_ptr<AudioCollector> m_collector;
    // The stream opening or closing on the pool: the capture waits for it before it goes, since
    // that work uses the source.
    QFuture<void> m_streamWork;
};

} // namespace kv
