#include "platform/linux/linux_permission_probes.h"

#include <QCoreApplication>
#include <QFile>

namespace kv {

MicrophoneAccess LinuxPermissionProbes::microphoneAccess() const
{
    // Lines such as "00-00: ALC3246 Analog : ALC3246 Analog : playback 1 : capture 1".
    QFile devices(m_soundDevices);
    if (!devices.open(QIODevice::ReadOnly))
        return MicrophoneAccess::denied;
    const QByteArray list = devices.read(64 * 1024);
    return list.contains(": capture ") ? MicrophoneAccess::authorized : MicrophoneAccess::denied;
}

QString LinuxPermissionProbes::microphoneRefusalReason() const
{
    if (microphoneAccess() == MicrophoneAccess::authorized)
        return {};
    return QCoreApplication::translate("kv", "The sound system lists no microphone. Connect one; this row follows within a second.");
}

void LinuxPermissionProbes::requestMicrophoneAccess(std::function<void(bool)> done)
{
    // Nothing to ask: the answer is what the device list says.
    if (done)
        done(microphoneAccess() == MicrophoneAccess::authorized);
}

} // namespace kv
