#pragma once
// An on-device model for tests: a fixed availability, and an answer played from a script of
// snapshots and an optional error, one per turn of the event loop. Records what it was asked.

#include "ai/providers/on_device_model.h"

#include <QTimer>

#include <memory>

namespace kv {

class ScriptedOnDeviceModel final : public OnDeviceModel {
public:
    Availability availability() const override { return value; }
    std::function<void()> respond(const std::vector<OnDeviceTranscriptEntry>& transcript, const QString& prompt,
                                  int maxResponseTokens, std::function<void(const QString&)> onSnapshot,
                                  std::function<void(std::optional<OnDeviceGenerationError>)> onEnd) override
    {
        askedTranscript = transcript;
        askedPrompt = prompt;
        askedTokens = maxResponseTokens;
        auto stopped = std::make_shared<bool>(false);
        play(0, stopped, std::move(onSnapshot), std::move(onEnd));
        return [stopped] { *stopped = true; };
    }

    Availability value = Availability::available;
    QStringList snapshots;
    std::optional<OnDeviceGenerationError> error;
    std::vector<OnDeviceTranscriptEntry> askedTranscript;
    QString askedPrompt;
    int askedTokens = 0;

private:
    void play(qsizetype index, std::shared_ptr<bool> stopped, std::function<void(const QString&)> onSnapshot,
              std::function<void(std::optional<OnDeviceGenerationError>)> onEnd)
    {
        QTimer::singleShot(0, [this, index, stopped, onSnapshot, onEnd] {
            if (*stopped)
                return;
            if (index < snapshots.size()) {
                onSnapshot(snapshots[index]);
                play(index + 1, stopped, onSnapshot, onEnd);
                return;
            }
            onEnd(error);
        });
    }
};

} // namespace kv
