/*
 * Answers permission queries from public fields that can be changed at any time, and counts the
 * probes, requests and settings openings it receives. Only a microphone request changes a
 * permission by itself. The reason texts depend on the current permission, so a text that is set
 * shows only in the state it belongs to.
 */
#pragma once
// Permissions that tests set and inspect. A request answers with `grantOnRequest`.

#include "platform/permission_probes.h"

namespace kv {

class MemoryPermissionProbes final : public PermissionProbes {
public:
    bool accessibility = true;
    bool fullDiskAccess = true;
    CalendarAccess calendar = CalendarAccess::granted;
    MicrophoneAccess microphone = MicrophoneAccess::authorized;
    bool grantOnRequest = true;
    QString accessibilityReason;
    // What accessibilityAskedAtFirstUse says while keys are trusted.
    QString accessibilityAsked;
    QString microphoneReason;
    // Whether a refused microphone is one the sound system does not list.
    bool noMicrophone = false;
    bool opensSettings = false;
    int fullDiskAccessProbes = 0;
    int microphoneRequests = 0;
    int settingsOpened = 0;

    bool accessibilityTrusted() const override { return accessibility; }
    bool hasFullDiskAccess() const override
    {
        // The interface makes this query const while the count must still grow, so the object
        // itself must not be declared const.
        ++const_cast<MemoryPermissionProbes*>(this)->fullDiskAccessProbes;
        return fullDiskAccess;
    }
    CalendarAccess calendarAccess() const override { return calendar; }
    MicrophoneAccess microphoneAccess() const override { return microphone; }
    void requestMicrophoneAccess(std::function<void(bool)> done) override
    {
        ++microphoneRequests;
        // The new state is stored before the callback runs, so a callback that asks
        // microphoneAccess() sees the answer it was given. A refusal also overwrites an earlier
        // authorization.
        microphone = grantOnRequest ? MicrophoneAccess::authorized : MicrophoneAccess::denied;
        if (done)
            done(grantOnRequest);
    }
    QString accessibilityRefusalReason() const override { return accessibility ? QString() : accessibilityReason; }
    // The reverse of the refusal reason above: this text shows only while access is trusted, so at
    // most one of the two is non-empty.
    QString accessibilityAskedAtFirstUse() const override { return accessibility ? accessibilityAsked : QString(); }
    QString microphoneRefusalReason() const override
    {
        return microphone == MicrophoneAccess::authorized ? QString() : microphoneReason;
    }
    // Setting noMicrophone alone is not enough: while the microphone is authorized this stays
    // false.
    bool microphoneMissing() const override { return noMicrophone && microphone == MicrophoneAccess::denied; }
    bool canOpenPrivacySettings() const override { return opensSettings; }
    void openAccessibilityPrivacySettings() override { ++settingsOpened; }
    void openFullDiskAccessSettings() override { ++settingsOpened; }
    void openCalendarsPrivacySettings() override { ++settingsOpened; }
    void openMicrophonePrivacySettings() override { ++settingsOpened; }
};

} // namespace kv
