/*
 * Stands in for a speech model by answering each transcription with the next entry of a configured
 * list. create checks the whole list and waits out the configured load time before handing out a
 * recognizer, so transcribe can rely on at least one reply with values in range. The position in
 * the list is the one piece of state that changes between calls.
 */
#include "workers/voxscribe/scripted_recognizer.h"

#include "workers/voxscribe/parent_watch.h"

#include <QJsonArray>

#include <chrono>
#include <thread>

namespace kv::voxscribe {
namespace {

// Waits like a long prediction would, but ends as soon as the parent is gone.
bool stall(double seconds)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    // Sleeps in 20 ms slices so that a vanished parent is noticed quickly even in an hour-long
    // stall. The steady clock keeps changes of the system time from moving the deadline.
    while (std::chrono::steady_clock::now() < deadline) {
        if (parentGone())
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return !parentGone();
}

} // namespace

RecognizerResult ScriptedRecognizer::create(const QJsonObject& config)
{
    auto recognizer = std::make_unique<ScriptedRecognizer>();
    const QJsonValue replies = config.value(QLatin1String("replies"));
    // transcribe subtracts one from the list size, so an empty list must be refused here.
    if (!replies.isArray() || replies.toArray().isEmpty())
        return std::unexpected(incompatible(QStringLiteral("scripted recognizer without replies")));
    for (const QJsonValue& value : replies.toArray()) {
        ScriptedReply reply;
        if (value.isString()) {
            reply.text = value.toString();
        } else if (value.isObject()) {
            const QJsonObject object = value.toObject();
            reply.text = object.value(QLatin1String("text")).toString();
            // Missing fields fall back to one repetition, no stall and no failure; a missing text
            // becomes an empty one.
            reply.times = object.value(QLatin1String("times")).toInt(1);
            reply.stallSeconds = object.value(QLatin1String("stallSeconds")).toDouble(0);
            reply.fail = object.value(QLatin1String("fail")).toBool(false);
            if (reply.times < 0 || reply.times > 10'000'000 || reply.stallSeconds < 0 || reply.stallSeconds > 3600)
                return std::unexpected(incompatible(QStringLiteral("scripted reply out of range")));
        } else {
            return std::unexpected(incompatible(QStringLiteral("scripted reply neither text nor object")));
        }
        recognizer->m_replies.push_back(reply);
    }
    const double loadSeconds = config.value(QLatin1String("loadSeconds")).toDouble(0);
    if (loadSeconds < 0 || loadSeconds > 3600)
        return std::unexpected(incompatible(QStringLiteral("load time out of range")));
    if (loadSeconds > 0 && !stall(loadSeconds))
        return std::unexpected(incompatible(QStringLiteral("parent gone while loading")));
    return recognizer;
}

std::expected<QString, DictationInferenceError> ScriptedRecognizer::transcribe(std::span<const float> samples,
                                                                               const std::optional<QString>&)
{
    // With three replies, calls one to four use indices 0, 1, 2 and 2.
    const ScriptedReply& reply = m_replies[std::min(m_next, m_replies.size() - 1)];
    // Advances before the checks below, so a call with empty audio or a failing reply also uses up
    // its entry.
    ++m_next;
    if (samples.empty())
        return std::unexpected(DictationInferenceError::invalidAudio);
    if (reply.stallSeconds > 0 && !stall(reply.stallSeconds))
        return std::unexpected(DictationInferenceError::parentExited);
    if (reply.fail)
        return std::unexpected(DictationInferenceError::incompatibleModel);
    QString text = reply.text;
    text.replace(QLatin1String("{samples}"), QString::number(samples.size()));
    // The placeholder is filled in before repeating, so each copy carries the number. Zero times
    // gives an empty text.
    return text.repeated(reply.times);
}

} // namespace kv::voxscribe
