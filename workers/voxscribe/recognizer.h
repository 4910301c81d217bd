#pragma once
// What a loaded speech model offers the worker's request loop, and the worker's own errors.

#include "settings/values/dictation_types.h"

#include <QString>

#include <expected>
#include <memory>
#include <optional>
#include <span>

namespace kv::voxscribe {

// Never leaves the process: the loop answers "failed" without a reason.
enum class DictationInferenceError {
    incompatibleModel,
    invalidAudio,
    outputLimit,
    parentExited,
};

// Why a model folder did not load. File errors (missing, unreadable) are kept apart from models
// that are there but not what the recognizer expects, so tests can tell them apart.
struct LoadFailure {
    enum class Kind { fileError, incompatibleModel };
    Kind kind = Kind::incompatibleModel;
    QString detail;
    bool operator==(const LoadFailure&) const = default;
};

inline LoadFailure incompatible(QString detail)
{
    return {LoadFailure::Kind::incompatibleModel, std::move(detail)};
}
inline LoadFailure fileError(QString detail)
{
    return {LoadFailure::Kind::fileError, std::move(detail)};
}

class DictationRecognizer {
public:
    virtual ~DictationRecognizer() = default;
    // 16 kHz mono samples; the language is used only by recognizers that take one.
    virtual std::expected<QString, DictationInferenceError> transcribe(std::span<const float> samples,
                                                                       const std::optional<QString>& language) = 0;
};

using RecognizerResult = std::expected<std::unique_ptr<DictationRecognizer>, LoadFailure>;

} // namespace kv::voxscribe
