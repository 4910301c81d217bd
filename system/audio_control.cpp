/*
 * Turns volume and mute requests into reads and writes on the audio backend, and turns its
 * failures into translated sentences for the user. A mute request first reads the output. If the
 * device reports a mute state, the backend's mute is written; if not, the volume stands in for it,
 * so the level is remembered, zero is written, and a later toggle writes the remembered level
 * back. Output volume is written through setOutputVolume, which clamps the level and unmutes above
 * zero. The remembered level is the state kept between calls, and a mutex guards it.
 */
#include "system/audio_control.h"

#include <QCoreApplication>

#include <cmath>
#include <thread>

namespace kv {
namespace {

// Translations are looked up by this context together with the English text, so changing either
// one loses the existing translation.
QString audioText(const char* text) { return QCoreApplication::translate("SystemActionRunner", text); }

QString outputSentence(const AudioFailure& failure, const char* failedText)
{
    switch (failure.kind) {
    case AudioFailure::Kind::noOutputDevice:
    case AudioFailure::Kind::noInputDevice:
        return audioText("No audio output device is available.") + u' '
            + audioText("Connect speakers or headphones, or choose an output in your desktop's Sound settings. If none "
                        "is listed, check that the sound server runs: systemctl --user status pipewire-pulse "
                        "(or pulseaudio).");
    case AudioFailure::Kind::noSoftwareVolume:
        return audioText("The current audio output does not support software volume.");
    case AudioFailure::Kind::failed:
        break;
    }
    // The status is filled in after translation, so a translated text has to keep its %1.
    return audioText(failedText).arg(failure.status);
}

QString inputSentence(const AudioFailure& failure, const char* failedText)
{
    if (failure.kind == AudioFailure::Kind::noInputDevice || failure.kind == AudioFailure::Kind::noOutputDevice)
        return audioText("No audio input device is available.") + u' '
            + audioText("Connect a microphone, or choose an input in your desktop's Sound settings.");
    return audioText(failedText).arg(failure.status);
}

double clampLevel(double level)
{
    // Written as a negated comparison so that NaN, which compares false with everything, ends at 0
    // as negative levels do.
    if (!(level > 0))
        return 0;
    return level > 1 ? 1 : level;
}

} // namespace

AudioControl::AudioControl(AudioBackend& backend, Sleep sleep) : m_backend(backend), m_sleep(std::move(sleep))
{
    if (!m_sleep)
        m_sleep = [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); };
}

float AudioControl::lastAudibleVolume() const
{
    std::lock_guard guard(m_lastAudibleLock);
    return m_lastAudibleVolume;
}

std::expected<double, QString> AudioControl::meanVolume(const OutputLevels& levels) const
{
    // Without channels there is no mean to take, and the division below would be by zero.
    if (levels.channels.empty())
        return std::unexpected(audioText("The current audio output does not support software volume."));
    double sum = 0;
    for (double channel : levels.channels)
        sum += channel;
    // The server can amplify past full volume; the actions work from 0 to full.
    return std::min(sum / double(levels.channels.size()), 1.0);
}

std::expected<double, QString> AudioControl::outputVolume()
{
    auto levels = m_backend.readOutput();
    if (!levels)
        return std::unexpected(outputSentence(levels.error(), "The sound server could not read the output volume (error %1)."));
    return meanVolume(*levels);
}

// Only a level above zero goes on to setOutputMute. That matters for silence, which writes 0 from
// within setOutputMute: the two do not call each other in a circle.
std::expected<void, QString> AudioControl::setOutputVolume(double level)
{
    const double clamped = clampLevel(level);
    if (auto written = m_backend.setOutputVolume(clamped); !written)
        return std::unexpected(outputSentence(written.error(), "The sound server could not change the output volume (error %1)."));
    // Any audible level unmutes; its failure does not undo the volume.
    if (clamped > 0)
        (void)setOutputMute(false);
    return {};
}

std::expected<void, QString> AudioControl::setOutputMute(bool muted)
{
    auto levels = m_backend.readOutput();
    if (!levels)
        return std::unexpected(outputSentence(levels.error(), "The sound server could not change mute state (error %1)."));
    if (levels->muted.has_value()) {
        if (auto written = m_backend.setOutputMute(muted); !written)
            return std::unexpected(outputSentence(written.error(), "The sound server could not change mute state (error %1)."));
        return {};
    }
    // Without a mute control there is nothing to unmute here. This also lets setOutputVolume call
    // in after any audible write without the level being changed again.
    if (!muted)
        return {};
    auto current = meanVolume(*levels);
    if (!current)
        return std::unexpected(current.error());
    return silence(*current);
}

std::expected<void, QString> AudioControl::silence(double current)
{
    // A device already at zero keeps the level remembered earlier; otherwise muting twice would
    // leave nothing to come back to.
    if (current > 0) {
        std::lock_guard guard(m_lastAudibleLock);
        m_lastAudibleVolume = float(current);
    }
    return setOutputVolume(0);
}

std::expected<void, QString> AudioControl::toggleOutputMute()
{
    auto levels = m_backend.readOutput();
    if (!levels)
        return std::unexpected(outputSentence(levels.error(), "The sound server could not change mute state (error %1)."));
    if (levels->muted.has_value())
        return setOutputMute(!*levels->muted);
    auto current = meanVolume(*levels);
    if (!current)
        return std::unexpected(current.error());
    if (*current > 0)
        return silence(*current);
    // The volume is zero, so it counts as muted. Silenced at 0.3 it returns to about 0.3; if
    // nothing was silenced before, it goes to the initial 0.5.
    return setOutputVolume(lastAudibleVolume());
}

std::expected<AudioVolumeState, QString> AudioControl::volumeState()
{
    auto levels = m_backend.readOutput();
    if (!levels)
        return std::unexpected(outputSentence(levels.error(), "The sound server could not read the output volume (error %1)."));
    auto volume = meanVolume(*levels);
    if (!volume)
        return std::unexpected(volume.error());
    // Without a mute control, a volume of exactly zero is what reads as muted.
    return AudioVolumeState{levels->muted.value_or(*volume == 0), *volume};
}

double AudioControl::steppedLevel(double current, bool up)
{
    double target;
    if (!(current > 0)) {
        target = up ? 0.05 : -0.05;
    } else {
        // Rounds to the nearest twentieth before stepping: 0.512 gives 10.24, so n is 10, and the
        // result is 0.55 up or 0.45 down. A full volume stepped up gives 21/20, which the clamp
        // brings back to 1.
        const double n = std::round(std::min(current, 1.0) * 20);
        target = (up ? n + 1 : n - 1) / 20;
    }
    return clampLevel(target);
}

std::expected<void, QString> AudioControl::stepVolume(bool up)
{
    auto current = outputVolume();
    if (!current)
        return std::unexpected(current.error());
    return setOutputVolume(steppedLevel(*current, up));
}

std::expected<bool, QString> AudioControl::toggleMicrophoneMute()
{
    // Three outcomes: an error sentence, an empty optional for a microphone without software mute,
    // or the mute state.
    auto read = [this]() -> std::expected<std::optional<bool>, QString> {
        auto value = m_backend.readInputMute();
        if (!value)
            return std::unexpected(inputSentence(value.error(), "The sound server could not read microphone mute (error %1)."));
        return *value;
    };
    auto first = read();
    if (!first)
        return std::unexpected(first.error());
    if (!first->has_value())
        return std::unexpected(audioText("The current microphone does not support software mute."));
    const bool current = **first;
    const bool target = !current;
    if (auto written = m_backend.setInputMute(target); !written)
        return std::unexpected(inputSentence(written.error(), "The sound server could not change microphone mute (error %1)."));
    // The server applies the change on its own time: read until it shows, half a second at most.
    for (int attempt = 0; attempt <= 10; ++attempt) {
        // The first check comes right after the write, without a sleep; ten sleeps of 50 ms then
        // separate the eleven reads.
        if (attempt > 0)
            m_sleep(std::chrono::milliseconds(50));
        auto now = read();
        if (!now)
            return std::unexpected(now.error());
        // A state that is missing in this read counts as unchanged, so it does not pass for a
        // confirmation.
        if (now->value_or(current) != current)
            return target;
    }
    return std::unexpected(audioText("The microphone did not confirm the mute change. Try again."));
}

} // namespace kv
