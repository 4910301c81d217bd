#pragma once
// A sound server in memory for the audio tests: channel volumes, an optional mute control and
// a microphone that confirms its mute after a number of reads.

#include "platform/audio_backend.h"

namespace kv::testing {

class FakeAudioBackend final : public AudioBackend {
public:
    bool hasOutput = true;
    std::vector<double> channels{0.5, 0.5};
    std::optional<bool> muted = false; // none: no mute control
    std::optional<AudioFailure> writeFailure;
    bool hasInput = true;
    std::optional<bool> microphoneMuted = false;
    int microphoneReadsBeforeChange = 0; // reads after a write that still show the old state
    int writes = 0;

    std::expected<OutputLevels, AudioFailure> readOutput() override
    {
        if (!hasOutput)
            return std::unexpected(AudioFailure{AudioFailure::Kind::noOutputDevice, 0});
        return OutputLevels{channels, muted};
    }
    std::expected<void, AudioFailure> setOutputVolume(double level) override
    {
        if (writeFailure)
            return std::unexpected(*writeFailure);
        ++writes;
        for (double& channel : channels)
            channel = level;
        return {};
    }
    std::expected<void, AudioFailure> setOutputMute(bool value) override
    {
        if (!muted)
            return std::unexpected(AudioFailure{AudioFailure::Kind::failed, 1});
        muted = value;
        return {};
    }
    std::expected<std::optional<bool>, AudioFailure> readInputMute() override
    {
        if (!hasInput)
            return std::unexpected(AudioFailure{AudioFailure::Kind::noInputDevice, 0});
        if (m_pending && m_readsLeft-- <= 0) {
            microphoneMuted = *m_pending;
            m_pending.reset();
        }
        return microphoneMuted;
    }
    std::expected<void, AudioFailure> setInputMute(bool value) override
    {
        m_pending = value;
        m_readsLeft = microphoneReadsBeforeChange;
        return {};
    }

private:
    std::optional<bool> m_pending;
    int m_readsLeft = 0;
};

} // namespace kv::testing
