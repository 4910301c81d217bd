#pragma once
// The permissions on an X11 desktop. X11 grants no permissions: keys can be posted and
// observed while the X server offers XTest and XInput 2 (never under a Wayland session);
// files and calendars need nothing; the microphone counts as granted when the sound server
// lists a source that records (a Bluetooth headset's among them), or, where no sound server
// answers, when the kernel lists an audio capture device. There are no privacy pages to open.

#include "platform/audio_backend.h"
#include "platform/observable.h"
#include "platform/permission_probes.h"

#include <QObject>
#include <QString>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace kv {

class LinuxPermissionProbes final : public PermissionProbes {
public:
    // `keysAvailable`: the session's X server offers XTest and XInput 2 (and this is no
    // Wayland session). `keysUnavailableReason`: why keys do not reach other apps, shown while
    // they do not. `soundServer`: asked for its sources; `soundDevices`: the kernel's list of
    // audio devices, read only when no sound server answers.
    explicit LinuxPermissionProbes(bool keysAvailable, QString keysUnavailableReason = {},
                                   std::shared_ptr<AudioBackend> soundServer = AudioBackend::pulse(),
                                   QString soundDevices = QStringLiteral("/proc/asound/pcm"));

    bool accessibilityTrusted() const override { return m_keysAvailable; }
    bool hasFullDiskAccess() const override { return true; }
    CalendarAccess calendarAccess() const override { return CalendarAccess::granted; }
    // The answer of the last look at the devices (not determined before the first one has
    // answered); every call starts a new look off the main thread, since the sound server may
    // take its time, and a changed answer is told to `observeMicrophoneAccess`.
    MicrophoneAccess microphoneAccess() const override;
    // `done` gets the answer of a fresh look.
    void requestMicrophoneAccess(std::function<void(bool)> done) override;
    QString accessibilityRefusalReason() const override { return m_keysAvailable ? QString() : m_keysUnavailableReason; }
    // `note`: what keysAskedAtFirstUseNote says, where keys wait for the desktop's question.
    void setAccessibilityAskedAtFirstUse(QString note) { m_askedAtFirstUse = std::move(note); }
    QString accessibilityAskedAtFirstUse() const override { return m_keysAvailable ? m_askedAtFirstUse : QString(); }
    QString microphoneRefusalReason() const override;
    Subscription observeMicrophoneAccess(std::function<void()> changed) override { return m_microphoneChanged.add(std::move(changed)); }
    // Linux has no microphone permission: refused is "no microphone listed".
    bool microphoneMissing() const override { return microphoneAccess() == MicrophoneAccess::denied; }
    bool canOpenPrivacySettings() const override { return false; }
    void openAccessibilityPrivacySettings() override {}
    void openFullDiskAccessSettings() override {}
    void openCalendarsPrivacySettings() override {}
    void openMicrophonePrivacySettings() override {}

private:
    void lookForMicrophone() const;

    bool m_keysAvailable;
    QString m_keysUnavailableReason;
    QString m_askedAtFirstUse;
    std::shared_ptr<AudioBackend> m_soundServer;
    QString m_soundDevices;
    // What the looks' answers come back to; gone with the probes, so a late answer is dropped.
    std::unique_ptr<QObject> m_answers = std::make_unique<QObject>();
    mutable std::optional<MicrophoneAccess> m_microphone;
    mutable bool m_looking = false;
    mutable std::vector<std::function<void(bool)>> m_requests;
    ObserverList<> m_microphoneChanged;
};

} // namespace kv
