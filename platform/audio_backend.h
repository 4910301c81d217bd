#pragma once
// The default output and input devices of the sound server: channel volumes, output mute and
// microphone mute. Calls block for the server's answer (with a deadline) and are serialised by
// the backend, so they run off the main thread. Levels are fractions, 1 = the device's full
// (unamplified) volume.

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kv {

struct AudioFailure {
    enum class Kind { noOutputDevice, noInputDevice, noSoftwareVolume, failed };
    Kind kind = Kind::failed;
    int status = 0; // the server's error number, for `failed`
    friend bool operator==(const AudioFailure&, const AudioFailure&) = default;
};

struct OutputLevels {
    std::vector<double> channels;
    std::optional<bool> muted; // none: the device has no mute control
};

class AudioBackend {
public:
    virtual ~AudioBackend() = default;
    virtual std::expected<OutputLevels, AudioFailure> readOutput() = 0;
    // Every channel of the default output to one level.
    virtual std::expected<void, AudioFailure> setOutputVolume(double level) = 0;
    virtual std::expected<void, AudioFailure> setOutputMute(bool muted) = 0;
    // none: the default input has no mute control.
    virtual std::expected<std::optional<bool>, AudioFailure> readInputMute() = 0;
    virtual std::expected<void, AudioFailure> setInputMute(bool muted) = 0;

    // One output found again by name (the sink name) for work that must come back to the same
    // device later. The volume of a device is its loudest channel; setting it keeps the balance.
    // Backends without names answer `failed`.
    virtual std::expected<std::optional<std::string>, AudioFailure> defaultOutputName()
    {
        return std::unexpected(AudioFailure{});
    }
    // none: no output of that name is present.
    virtual std::expected<std::optional<double>, AudioFailure> readNamedOutputVolume(const std::string& name)
    {
        (void)name;
        return std::unexpected(AudioFailure{});
    }
    virtual std::expected<void, AudioFailure> setNamedOutputVolume(const std::string& name, double level)
    {
        (void)name;
        (void)level;
        return std::unexpected(AudioFailure{});
    }

    // The names of the sound server's sources that record (an output's monitor is none of
    // them); `failed` when no sound server answers.
    virtual std::expected<std::vector<std::string>, AudioFailure> inputNames() { return std::unexpected(AudioFailure{}); }

    // PulseAudio (or PipeWire's PulseAudio server) through libpulse, connected on first use.
    static std::unique_ptr<AudioBackend> pulse();
};

} // namespace kv
