#pragma once
// The permissions on an X11 desktop. X11 grants no permissions: keys can be posted and
// observed while the X server offers XTest and XInput 2 (never under a Wayland session);
// files and calendars need nothing; the microphone counts as granted when the kernel lists an
// audio capture device. There are no privacy pages to open.

#include "platform/permission_probes.h"

#include <QString>

namespace kv {

class LinuxPermissionProbes final : public PermissionProbes {
public:
    // `keysAvailable`: the session's X server offers XTest and XInput 2 (and this is no
    // Wayland session). `soundDevices`: the kernel's list of audio devices, read per probe.
    // `keysUnavailableReason`: why keys do not reach other apps, shown while they do not.
    explicit LinuxPermissionProbes(bool keysAvailable, QString keysUnavailableReason = {},
                                   QString soundDevices = QStringLiteral("/proc/asound/pcm"))
        : m_keysAvailable(keysAvailable), m_keysUnavailableReason(std::move(keysUnavailableReason)),
          m_soundDevices(std::move(soundDevices)) {}

    bool accessibilityTrusted() const override { return m_keysAvailable; }
    bool hasFullDiskAccess() const override { return true; }
    CalendarAccess calendarAccess() const override { return CalendarAccess::granted; }
    MicrophoneAccess microphoneAccess() const override;
    void requestMicrophoneAccess(std::function<void(bool)> done) override;
    QString accessibilityRefusalReason() const override { return m_keysAvailable ? QString() : m_keysUnavailableReason; }
    QString microphoneRefusalReason() const override;
    bool canOpenPrivacySettings() const override { return false; }
    void openAccessibilityPrivacySettings() override {}
    void openFullDiskAccessSettings() override {}
    void openCalendarsPrivacySettings() override {}
    void openMicrophonePrivacySettings() override {}

private:
    bool m_keysAvailable;
    QString m_keysUnavailableReason;
    QString m_soundDevices;
};

} // namespace kv
