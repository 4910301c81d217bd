#pragma once
// A recognizer that plays back replies written in its model folder's configuration, so the
// program side and the tests can run the real worker without a speech model. Loads only in the
// test profile:
//
//   {"profile": "test", "recognizer": "scripted", "loadSeconds": 0,
//    "replies": ["heard {samples} samples", {"fail": true},
//                {"text": "ab", "times": 40000}, {"stallSeconds": 30, "text": "late"}]}
//
// The n-th transcription of a loaded recognizer plays reply n; after the last one the last
// repeats. In a text, "{samples}" becomes the number of samples received. "times" repeats the
// text; "stallSeconds" computes for that long first, checking the parent like a real model
// (the worker ends once its parent is gone); "fail" makes the transcription throw.

#include "workers/voxscribe/recognizer.h"

#include <QJsonObject>

#include <vector>

namespace kv::voxscribe {

struct ScriptedReply {
    QString text;
    int times = 1;
    double stallSeconds = 0;
    bool fail = false;
};

class ScriptedRecognizer final : public DictationRecognizer {
public:
    static RecognizerResult create(const QJsonObject& config);
    std::expected<QString, DictationInferenceError> transcribe(std::span<const float> samples,
                                                               const std::optional<QString>& language) override;

private:
    std::vector<ScriptedReply> m_replies;
    std::size_t m_next = 0;
};

} // namespace kv::voxscribe
