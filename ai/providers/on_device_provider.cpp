/*
 * Turns a chat request into a transcript and a prompt for the on-device model, and the model's
 * snapshots back into text events. The stream method checks availability first, then that there is
 * a prompt, and only then starts the model; a failure at any of these steps arrives as the end of
 * the returned stream. The two callbacks share that stream and post nothing once it is cancelled.
 */
#include "ai/providers/on_device_model.h"
#include "ai/providers/provider_errors.h"

#include "core/localized_text.h"

#include <QTimer>

namespace kv {

std::optional<QString> onDeviceUnavailableMessage(OnDeviceModel::Availability availability)
{
    switch (availability) {
    case OnDeviceModel::Availability::available: return std::nullopt;
    case OnDeviceModel::Availability::deviceNotEligible:
    case OnDeviceModel::Availability::notEnabled:
        return tr("No local model server is running on this computer. Start one that offers the OpenAI interface on "
                  "localhost, such as Ollama, llama.cpp's server or LM Studio, to chat on device.");
    case OnDeviceModel::Availability::unavailable:
        return tr("The local model server is not ready. Check that it is running and has a model loaded.");
    }
    // Reached only by a value outside the enumerators, since each case above returns.
    return std::nullopt;
}

// Splits the conversation at the last user message: what comes before it becomes history, its
// trimmed text becomes the prompt, and what follows is left out. System and tool messages have no
// entry kind and are skipped. For user "first", assistant "reply", user " last ", assistant
// "after", the entries are "first" and "reply" and the prompt is "last". The prompt stays empty
// when there is no user message or the last one is blank, and stream() relies on that to refuse.
AppleIntelligenceProvider::Transcript AppleIntelligenceProvider::makeTranscript(const AIRequest& request)
{
    Transcript transcript;
    if (request.instructions && !request.instructions->isEmpty())
        transcript.entries.push_back({OnDeviceTranscriptEntry::Kind::instructions, *request.instructions});
    auto last = std::find_if(request.messages.rbegin(), request.messages.rend(),
                             [](const AIMessage& m) { return m.role == AIMessage::Role::user; });
    if (last == request.messages.rend())
        return transcript;
    // A reverse iterator's base() points one past its element, so one step back gives the message
    // itself. With the last user message at index 5, base() is index 6 and the loop stops before
    // 5.
    const auto end = last.base() - 1;
    for (auto it = request.messages.begin(); it != end; ++it) {
        if (it->text.isEmpty())
            continue;
        if (it->role == AIMessage::Role::user)
            transcript.entries.push_back({OnDeviceTranscriptEntry::Kind::prompt, it->text});
        else if (it->role == AIMessage::Role::assistant)
            transcript.entries.push_back({OnDeviceTranscriptEntry::Kind::response, it->text});
    }
    const QString prompt = end->text.trimmed();
    if (!prompt.isEmpty())
        transcript.prompt = prompt;
    return transcript;
}

// Several errors share a sentence or a kind; "other" leaves the switch for the general sentence at
// the end.
AIProviderError AppleIntelligenceProvider::mapGenerationError(OnDeviceGenerationError error)
{
    switch (error) {
    case OnDeviceGenerationError::contextWindowExceeded:
        return AIProviderError::responseFailed(tr("This conversation is longer than the on-device model can hold. Start a new chat."));
    case OnDeviceGenerationError::assetsUnavailable:
        // value() would throw on an empty optional, so the unavailable case must keep returning a
        // sentence.
        return AIProviderError::unavailable(onDeviceUnavailableMessage(OnDeviceModel::Availability::unavailable).value());
    case OnDeviceGenerationError::guardrailViolation:
    case OnDeviceGenerationError::refusal: return AIProviderError::responseFailed(tr("The local model declined to answer that."));
    case OnDeviceGenerationError::unsupportedLanguage:
        return AIProviderError::responseFailed(tr("The local model does not support this language yet."));
    case OnDeviceGenerationError::rateLimited: return AIProviderError::responseFailed(tr("The local model is busy. Try again shortly."));
    case OnDeviceGenerationError::concurrentRequests:
        return AIProviderError::responseFailed(tr("The local model is already answering. Try again shortly."));
    case OnDeviceGenerationError::unsupportedGuide:
    case OnDeviceGenerationError::decodingFailure: return AIProviderError::malformed();
    case OnDeviceGenerationError::answerTooLarge: return AIProviderError::responseFailed(providerAnswerTooLargeMessage());
    case OnDeviceGenerationError::other: break;
    }
    return AIProviderError::responseFailed(tr("The local model could not complete the response."));
}

std::shared_ptr<AIEventStream> AppleIntelligenceProvider::stream(const AIRequest& request)
{
    auto stream = AIEventStream::create();
    if (auto message = onDeviceUnavailableMessage(m_model.availability())) {
        stream->postEnd(AIProviderError::unavailable(*message));
        return stream;
    }
    const Transcript transcript = makeTranscript(request);
    if (!transcript.prompt) {
        stream->postEnd(AIProviderError::responseFailed(tr("There was nothing to send.")));
        return stream;
    }
    // Holds the last snapshot seen. It is shared because the callback can run after this method
    // has returned, and copies of the callback must see the same text.
    auto received = std::make_shared<QString>();
    // The smaller value is taken in 64 bits before narrowing, so a very large request becomes 1024
    // and cannot wrap.
    const int limit = int(std::min<qint64>(request.maxOutputTokens, 1024));
    auto stop = m_model.respond(
        transcript.entries, *transcript.prompt, limit,
        [stream, received](const QString& snapshot) {
            if (stream->isCancelled())
                return;
            // A snapshot that does not extend the text so far (the model rewrote it) comes whole.
            const QString added = snapshot.startsWith(*received) ? snapshot.mid(received->size()) : snapshot;
            // A snapshot equal to the last one adds nothing, so no empty event is posted. After
            // "Hel", the snapshot "Hello" posts only "lo".
            if (!added.isEmpty())
                stream->post(AIStreamEvent::makeText(added));
            *received = snapshot;
        },
        [stream](std::optional<OnDeviceGenerationError> error) {
            if (stream->isCancelled())
                return;
            // A failed answer ends without the finished event, so that event marks a complete
            // answer only.
            if (error) {
                stream->postEnd(mapGenerationError(*error));
                return;
            }
            stream->post(AIStreamEvent::makeFinished());
            stream->postEnd();
        });
    // A model may call onEnd before respond() returns, as UnavailableOnDeviceModel does, so the
    // stream can already have ended when the handler is set.
    stream->setCancelHandler(stop);
    return stream;
}

} // namespace kv
