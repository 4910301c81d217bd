#pragma once
// Model folders as installed on Linux: "config.json" (the network's sizes), "model.safetensors"
// (every weight, memory-mapped) and the vocabulary files as published ("parakeet_vocab.json";
// "vocab.json" and "merges.txt" for Qwen). Catalogue models must have the published sizes; a
// configuration with "profile": "test" (tiny networks, the scripted recognizer) loads only when
// the test profile is allowed.

#include "settings/values/dictation_types.h"
#include "workers/voxscribe/recognizer.h"
#include "workers/voxscribe/safetensors.h"

#include <QJsonObject>

#include <map>
#include <optional>

namespace kv::voxscribe {

inline constexpr int kParakeetBlank = 8192;

struct ParakeetConfig {
    bool testProfile = false;
    int melBands = 128;
    int modelWidth = 1024;      // encoder d_model
    int encoderLayers = 24;
    int attentionHeads = 8;
    int feedForwardWidth = 4096;
    int convKernel = 9;
    int subsamplingChannels = 256;
    int subsamplingFactor = 8;
    int predictionWidth = 640;
    int predictionLayers = 2;
    int jointWidth = 640;
    int vocabularySize = 8192;  // the blank is the id after the last piece
    int durationCount = 5;      // durations 0…4 frames
    bool xscaling = true;       // subsampled frames scaled by √d_model
};

struct QwenConfig {
    bool testProfile = false;
    int hiddenSize = 1024;
    int maxSeqLength = 1024;
    int vocabSize = 151936;
    // The decoder (a Qwen3 language model).
    int layers = 28;
    int attentionHeads = 16;
    int keyValueHeads = 8;
    int headDim = 128;
    int intermediateSize = 3072;
    double ropeTheta = 1'000'000;
    double rmsNormEps = 1e-6;
    bool tieWordEmbeddings = true;
    // The audio encoder: three striding convolutions (100 mel frames to 13), a transformer, a
    // projection to the decoder's width.
    int audioWidth = 896;
    int audioLayers = 18;
    int audioHeads = 14;
    int audioFeedForward = 3584;
    int audioChannels = 480;
};

// Reads "config.json": a missing or unreadable file is a file error, anything but a JSON object
// is incompatible.
std::expected<QJsonObject, LoadFailure> readConfig(const QString& directory);
bool isTestProfile(const QJsonObject& config);
std::expected<ParakeetConfig, LoadFailure> parakeetConfig(const QJsonObject& config, bool allowTest);
std::expected<QwenConfig, LoadFailure> qwenConfig(const QJsonObject& config, bool allowTest);
// "parakeet_vocab.json": canonical decimal ids ("7", never "07" or "+7") to pieces.
std::expected<std::map<int, QString>, LoadFailure> parakeetVocabulary(const QByteArray& json);

// The whole load of one model folder, as the request loop asks for it.
RecognizerResult loadRecognizer(DictationModel model, const QString& directory, bool allowTest);

} // namespace kv::voxscribe
