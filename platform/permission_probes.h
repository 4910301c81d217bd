#pragma once
// Whether the desktop lets the program do what some features need: post and observe keys
// (the "Accessibility" permission), read protected files, read calendars and record audio.
// The probes never prompt. Where the desktop has no such permission, the probe answers
// granted; where it has no settings page to send the user to, `canOpenPrivacySettings` is
// false and the openers do nothing.

#include "platform/subscription.h"

#include <QString>

#include <functional>

namespace kv {

enum class CalendarAccess { notDetermined, granted, denied };
enum class MicrophoneAccess { notDetermined, restricted, denied, authorized };

class PermissionProbes {
public:
    virtual ~PermissionProbes() = default;
    virtual bool accessibilityTrusted() const = 0;
    virtual bool hasFullDiskAccess() const = 0;
    virtual CalendarAccess calendarAccess() const = 0;
    virtual MicrophoneAccess microphoneAccess() const = 0;
    // Asks for microphone access (a prompt where the desktop has one); `done` gets the answer
    // on the main thread.
    virtual void requestMicrophoneAccess(std::function<void(bool granted)> done) = 0;
    // What a user can do about a permission shown as refused where there is no settings page
    // to send them to; empty when there is nothing to say.
    virtual QString accessibilityRefusalReason() const { return {}; }
    // Where the desktop itself asks the user the first time keys are posted, so that trusted
    // means "once the user allows it": the sentence that says so. Empty elsewhere.
    virtual QString accessibilityAskedAtFirstUse() const { return {}; }
    virtual QString microphoneRefusalReason() const { return {}; }
    // Where no permission stands between the program and the microphone, a refusal means the
    // sound system lists no microphone at all: true while that is so.
    virtual bool microphoneMissing() const { return false; }
    // `changed` runs on the main thread when a probe that learns the microphone's answer in the
    // background has a new one.
    virtual Subscription observeMicrophoneAccess(std::function<void()> changed)
    {
        (void)changed;
        return {};
    }
    virtual bool canOpenPrivacySettings() const = 0;
    virtual void openAccessibilityPrivacySettings() = 0;
    virtual void openFullDiskAccessSettings() = 0;
    virtual void openCalendarsPrivacySettings() = 0;
    virtual void openMicrophonePrivacySettings() = 0;
};

} // namespace kv
