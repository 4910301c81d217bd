#include "workers/voxscribe/voxscribe.h"

#include "dictation/dictation_wire.h"
#include "workers/voxscribe/model_folder.h"
#include "workers/voxscribe/parent_watch.h"

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>

namespace kv::voxscribe {
namespace {

constexpr int kExitEndOfInput = 0;
constexpr int kExitFailure = 1;

using DictationWire::Request;
using DictationWire::Response;

bool writeReply(int output, const QUuid& id, Response::Status status, const QString& text = {})
{
    return DictationWire::writeResponse(output, Response{id, status, text}).has_value();
}

} // namespace

bool testModelsAllowed()
{
    const char* value = std::getenv("KESTROVA_VOXSCRIBE_TEST_MODELS");
    return value && std::strcmp(value, "1") == 0;
}

int runWorkerLoop(int input, int output, const RecognizerFactory& factory)
{
    std::unique_ptr<DictationRecognizer> recognizer;
    // Meaningful only while a recognizer is loaded.
    DictationModel loadedModel = DictationModel::redux;

    auto next = DictationWire::readRequest(input);
    for (;;) {
        if (!next)
            return kExitFailure;
        if (!*next)
            return kExitEndOfInput;
        const Request request = **next;

        if (parentGone())
            return kExitFailure;
        if (!DictationWire::isValidSampleCount(request.sampleCount))
            return kExitFailure;
        if (!request.directory.isLocalFile())
            return kExitFailure;

        // Looked up by model only: the same model from another folder reuses what is loaded.
        if (!recognizer || loadedModel != request.model) {
            // Never two models in memory at once.
            recognizer.reset();
            RecognizerResult created = factory(request.model, request.directory.toLocalFile());
            if (!created) {
                if (!writeReply(output, request.id, Response::Status::failed))
                    return kExitFailure;
                next = DictationWire::readRequest(input);
                continue;
            }
            recognizer = std::move(*created);
            loadedModel = request.model;
        }

        if (!writeReply(output, request.id, Response::Status::ready))
            return kExitFailure;

        {
            // Cut off, unreadable or not finite: the stream cannot be trusted any more.
            auto samples = DictationWire::readSamples(input, request.sampleCount);
            if (!samples)
                return kExitFailure;
            auto text = recognizer->transcribe(*samples, request.language);
            // Nobody is left to read a reply.
            if (!text && text.error() == DictationInferenceError::parentExited)
                return kExitFailure;
            // A result that cannot go out (its frame too long, most likely) becomes "failed"; a
            // failed transcription keeps the model loaded.
            const bool delivered = text && writeReply(output, request.id, Response::Status::result, *text);
            if (!delivered && !writeReply(output, request.id, Response::Status::failed))
                return kExitFailure;
        }

        next = DictationWire::readRequest(input);
    }
}

int run()
{
    // Pipes have no per-descriptor no-SIGPIPE option here: ignoring the signal makes a reply
    // written after the program has gone fail with EPIPE instead of killing the worker.
    if (std::signal(SIGPIPE, SIG_IGN) == SIG_ERR)
        return kExitFailure;
    if (!armParentWatch())
        return kExitFailure;
    return runWorkerLoop(0, 1, [](DictationModel model, const QString& directory) {
        return loadRecognizer(model, directory, testModelsAllowed());
    });
}

} // namespace kv::voxscribe
