#pragma once
// Output volume, output mute and microphone mute of the default devices, over the sound
// server's backend. Calls block for the server, so they run off the main thread; the backend
// serialises them. Failures are the user's sentence.

#include "platform/audio_backend.h"

#include <QString>

#include <chrono>
#include <expected>
#include <functional>
#include <mutex>

namespace kv {

struct AudioVolumeState {
    bool muted = false;
    double volume = 0;
};

class AudioControl {
public:
    using Sleep = std::function<void(std::chrono::milliseconds)>;
    explicit AudioControl(AudioBackend& backend, Sleep sleep = {});

    std::expected<double, QString> outputVolume();
    std::expected<void, QString> setOutputVolume(double level);
    std::expected<void, QString> setOutputMute(bool muted);
    std::expected<void, QString> toggleOutputMute();
    std::expected<AudioVolumeState, QString> volumeState();
    // One twentieth up or down, from the nearest twentieth.
    std::expected<void, QString> stepVolume(bool up);
    // The new muted state once the device confirmed it (within half a second).
    std::expected<bool, QString> toggleMicrophoneMute();

    static double steppedLevel(double current, bool up);
    float lastAudibleVolume() const;

private:
    std::expected<double, QString> meanVolume(const OutputLevels& levels) const;
    // Silences a device without a mute control through its volume, remembering the level.
    std::expected<void, QString> silence(double current);

    AudioBackend& m_backend;
    Sleep m_sleep;
    mutable std::mutex m_lastAudibleLock;
    float m_lastAudibleVolume = 0.5f; // before a device without mute control was silenced
};

} // namespace kv
