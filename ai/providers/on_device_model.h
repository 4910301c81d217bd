#pragma once
// The on-device language model, as a port. On Linux it is a model server running on this
// computer (local_model_server.h); without one the provider factory refuses the on-device
// selection with the sentence below, and the settings never fall back to it. The provider's own
// logic (the transcript, the streamed snapshots, the error sentences) runs on any backend, and
// tests drive it with a scripted one.

#include "ai/providers/ai_provider.h"

#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace kv {

struct OnDeviceTranscriptEntry {
    enum class Kind { instructions, prompt, response };
    Kind kind = Kind::prompt;
    QString text;
    bool operator==(const OnDeviceTranscriptEntry&) const = default;
};

enum class OnDeviceGenerationError {
    contextWindowExceeded, assetsUnavailable, guardrailViolation, refusal, unsupportedLanguage, rateLimited,
    concurrentRequests, unsupportedGuide, decodingFailure, answerTooLarge, other
};

class OnDeviceModel {
public:
    enum class Availability { available, deviceNotEligible, notEnabled, unavailable };
    virtual ~OnDeviceModel() = default;
    virtual Availability availability() const = 0;
    // Streams the growing answer as whole snapshots (on the main thread, queued), then ends once
    // with or without an error. Returns the function that stops it.
    virtual std::function<void()> respond(const std::vector<OnDeviceTranscriptEntry>& transcript, const QString& prompt,
                                          int maxResponseTokens, std::function<void(const QString& snapshot)> onSnapshot,
                                          std::function<void(std::optional<OnDeviceGenerationError>)> onEnd) = 0;
};

class UnavailableOnDeviceModel final : public OnDeviceModel {
public:
    Availability availability() const override { return Availability::notEnabled; }
    std::function<void()> respond(const std::vector<OnDeviceTranscriptEntry>&, const QString&, int,
                                  std::function<void(const QString&)>,
                                  std::function<void(std::optional<OnDeviceGenerationError>)> onEnd) override
    {
        onEnd(OnDeviceGenerationError::assetsUnavailable);
        return [] {};
    }
};

// The sentence for an unavailable model; nothing when it is available.
std::optional<QString> onDeviceUnavailableMessage(OnDeviceModel::Availability availability);

// The on-device provider: text only, no tools, no search, at most 1,024 answer tokens.
class AppleIntelligenceProvider final : public AIProvider {
public:
    explicit AppleIntelligenceProvider(OnDeviceModel& model) : m_model(model) {}
    std::shared_ptr<AIEventStream> stream(const AIRequest& request) override;

    struct Transcript {
        std::optional<QString> prompt;
        std::vector<OnDeviceTranscriptEntry> entries;
    };
    static Transcript makeTranscript(const AIRequest& request);
    static AIProviderError mapGenerationError(OnDeviceGenerationError error);

private:
    OnDeviceModel& m_model;
};

} // namespace kv
