#pragma once
// The Parakeet token-and-duration transducer on the tensor layer: a log-mel preprocessor, a
// FastConformer encoder (striding depthwise subsampling, relative-position attention,
// convolution modules), an LSTM prediction network and a joint network that scores the next
// token and how many encoder frames to advance. Weights carry their checkpoint names.

#include "workers/voxscribe/dictation_mel.h"
#include "workers/voxscribe/model_folder.h"
#include "workers/voxscribe/tensor.h"

#include <map>

namespace kv::voxscribe {

class ParakeetNetwork {
public:
    static std::expected<std::unique_ptr<ParakeetNetwork>, LoadFailure> load(const ParakeetConfig& config, SafetensorsFile weights);

    // Normalised log-mel features of one chunk: [frames × bands].
    Tensor features(std::span<const float> samples) const;
    // Encoder frames: [frames / subsampling × width].
    Tensor encode(const Tensor& features) const;
    // The prediction network after `token`; h and c are [layers × hidden], updated.
    std::vector<float> runDecoder(int token, Tensor& h, Tensor& c) const;
    // Token and duration logits of one encoder frame and one prediction output.
    std::vector<float> joint(const float* frame, const std::vector<float>& prediction) const;
    // The greedy token-and-duration walk over one chunk's encoder frames: the emitted ids.
    std::expected<std::vector<int>, DictationInferenceError> decode(const Tensor& encoded) const;

    const ParakeetConfig& config() const { return m_config; }

private:
    struct Layer {
        Weight ff1NormG, ff1NormB, ff1In, ff1Out, attNormG, attNormB, convNormG, convNormB, ff2NormG, ff2NormB, ff2In, ff2Out,
            outNormG, outNormB;
        std::optional<Weight> ff1InB, ff1OutB, ff2InB, ff2OutB;
        RelativeAttentionWeights attention;
        Weight pointwise1, depthwise, bnGamma, bnBeta, bnMean, bnVariance, pointwise2;
        std::optional<Weight> pointwise1B, depthwiseB, pointwise2B;
    };
    struct Stride {
        Weight depthwise, pointwise;
        std::optional<Weight> depthwiseB, pointwiseB;
    };

    explicit ParakeetNetwork(ParakeetConfig config, SafetensorsFile weights) : m_config(config), m_weights(std::move(weights)) {}
    std::expected<void, LoadFailure> bind();

    ParakeetConfig m_config;
    WeightSet m_weights;
    Weight m_filterBank, m_window;
    PowerSpectrum m_spectrum{512};
    Weight m_conv0;
    std::optional<Weight> m_conv0B;
    std::vector<Stride> m_strides;
    Weight m_subsampleOut;
    std::optional<Weight> m_subsampleOutB;
    std::vector<Layer> m_layers;
    Weight m_embedding;
    std::vector<LstmLayer> m_lstm;
    Weight m_jointEncoder, m_jointPrediction, m_jointOut;
    std::optional<Weight> m_jointEncoderB, m_jointPredictionB, m_jointOutB;
};

class ParakeetRecognizer final : public DictationRecognizer {
public:
    ParakeetRecognizer(std::unique_ptr<ParakeetNetwork> network, std::map<int, QString> vocabulary)
        : m_network(std::move(network)), m_vocabulary(std::move(vocabulary))
    {
    }
    std::expected<QString, DictationInferenceError> transcribe(std::span<const float> samples,
                                                               const std::optional<QString>& language) override;
    // The text pieces of one chunk, in emission order.
    std::expected<QStringList, DictationInferenceError> decodeChunk(std::span<const float> chunk) const;

private:
    std::unique_ptr<ParakeetNetwork> m_network;
    std::map<int, QString> m_vocabulary;
};

} // namespace kv::voxscribe
