/*
 * Builds the ducker's two callbacks over a shared audio backend: one opens the current default
 * output, the other looks an output up by a saved name. Both hand back an Output whose read and
 * write closures address the device by that name. Each closure holds its own shared_ptr, so the
 * backend lives as long as any of them does. During lookup a missing device is an empty optional;
 * once an Output is in use, it is an error with a readable sentence.
 */
#include "dictation/dictation_ducker_outputs.h"

#include "platform/paths.h"

#include <QDir>

namespace kv {
namespace {

QString sentence(const AudioFailure& failure)
{
    switch (failure.kind) {
    case AudioFailure::Kind::noOutputDevice: return QStringLiteral("The output device is gone.");
    case AudioFailure::Kind::noInputDevice: return QStringLiteral("The input device is gone.");
    case AudioFailure::Kind::noSoftwareVolume: return QStringLiteral("The output device has no volume control.");
    // Leaves the switch for the general text below, the one that carries the status number.
    case AudioFailure::Kind::failed: break;
    }
    return QStringLiteral("The sound server failed (%1).").arg(failure.status);
}

DictationAudioDucker::Output outputNamed(const std::shared_ptr<AudioBackend>& backend, const std::string& name)
{
    DictationAudioDucker::Output output;
    output.deviceUID = QString::fromStdString(name);
    output.read = [backend, name]() -> std::expected<float, QString> {
        const auto volume = backend->readNamedOutputVolume(name);
        if (!volume)
            return std::unexpected(sentence(volume.error()));
        // The call worked but there is no volume to report. The output was found earlier, so here
        // that is an error, whereas the lookups in duckerOutputs answer the same empty value with
        // nullopt.
        if (!*volume)
            return std::unexpected(sentence(AudioFailure{AudioFailure::Kind::noOutputDevice, 0}));
        return static_cast<float>(**volume);
    };
    output.write = [backend, name](float value) -> std::expected<void, QString> {
        const auto done = backend->setNamedOutputVolume(name, value);
        if (!done)
            return std::unexpected(sentence(done.error()));
        return {};
    };
    return output;
}

} // namespace

DictationDuckerOutputs duckerOutputs(std::shared_ptr<AudioBackend> backend)
{
    DictationDuckerOutputs outputs;
    outputs.defaultOutput = [backend]() -> std::expected<std::optional<DictationAudioDucker::Output>, QString> {
        const auto name = backend->defaultOutputName();
        if (!name) {
            // No server, no device: nothing to duck, and nothing to report.
            if (name.error().kind == AudioFailure::Kind::noOutputDevice)
                return std::nullopt;
            return std::unexpected(sentence(name.error()));
        }
        if (!*name)
            return std::nullopt;
        return outputNamed(backend, **name);
    };
    outputs.resolveOutput = [backend](const QString& uid) -> std::expected<std::optional<DictationAudioDucker::Output>, QString> {
        const std::string name = uid.toStdString();
        // The read only tests whether the output exists; its value is dropped, and the Output's
        // own read asks the server again.
        const auto volume = backend->readNamedOutputVolume(name);
        if (!volume) {
            if (volume.error().kind == AudioFailure::Kind::noOutputDevice)
                return std::nullopt;
            return std::unexpected(sentence(volume.error()));
        }
        if (!*volume)
            return std::nullopt;
        return outputNamed(backend, name);
    };
    return outputs;
}

QString dictationVolumeFile(const Paths& paths)
{
    return QDir(paths.applicationSupport()).filePath(QStringLiteral("dictation-volume.json"));
}

} // namespace kv
