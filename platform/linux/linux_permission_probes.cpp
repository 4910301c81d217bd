#include "platform/linux/linux_permission_probes.h"

#include "platform/async.h"

#include <QCoreApplication>
#include <QFile>

namespace kv {
namespace {

// Off the main thread: the sound server's answer may take up to its reply deadline.
MicrophoneAccess microphoneListed(AudioBackend& soundServer, const QString& soundDevices)
{
    if (const auto sources = soundServer.inputNames())
        return sources->empty() ? MicrophoneAccess::denied : MicrophoneAccess::authorized;
    // No sound server: what the kernel offers is what a recording could open. Lines such as
    // "00-00: ALC3246 Analog : ALC3246 Analog : playback 1 : capture 1".
    QFile devices(soundDevices);
    if (!devices.open(QIODevice::ReadOnly))
        return MicrophoneAccess::denied;
    const QByteArray list = devices.read(64 * 1024);
    return list.contains(": capture ") ? MicrophoneAccess::authorized : MicrophoneAccess::denied;
}

} // namespace

LinuxPermissionProbes::LinuxPermissionProbes(bool keysAvailable, QString keysUnavailableReason, std::shared_ptr<AudioBackend> soundServer,
                                             QString soundDevices)
    : m_keysAvailable(keysAvailable), m_keysUnavailableReason(std::move(keysUnavailableReason)), m_soundServer(std::move(soundServer)),
      m_soundDevices(std::move(soundDevices))
{
}

MicrophoneAccess LinuxPermissionProbes::microphoneAccess() const
{
    lookForMicrophone();
    return m_microphone.value_or(MicrophoneAccess::notDetermined);
}

QString LinuxPermissionProbes::microphoneRefusalReason() const
{
    if (microphoneAccess() != MicrophoneAccess::denied)
        return {};
    return QCoreApplication::translate("kv", "The sound system lists no microphone. Connect one; this row follows within a second.");
}

void LinuxPermissionProbes::requestMicrophoneAccess(std::function<void(bool)> done)
{
    // Nothing to ask: the answer is what the devices say.
    if (done)
        m_requests.push_back(std::move(done));
    lookForMicrophone();
}

void LinuxPermissionProbes::lookForMicrophone() const
{
    // One look at a time; callers in between get the last answer, and a request made while a
    // look runs is answered by the look after it.
    if (m_looking)
        return;
    m_looking = true;
    runOffMain(
        m_answers.get(), [server = m_soundServer, devices = m_soundDevices] { return microphoneListed(*server, devices); },
        [this, requests = std::exchange(m_requests, {})](MicrophoneAccess access) {
            m_looking = false;
            const bool changed = m_microphone != access;
            m_microphone = access;
            for (const auto& done : requests)
                done(access == MicrophoneAccess::authorized);
            if (!m_requests.empty())
                lookForMicrophone();
            if (changed)
                m_microphoneChanged.notify();
        });
}

} // namespace kv
