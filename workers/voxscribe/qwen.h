#pragma once
// The Qwen speech recognizer: an audio encoder turns each second of log-mel frames into 13
// embeddings, which sit inside a fixed chat prompt; a Qwen3 decoder (grouped-query attention
// with rotary positions and a key-value cache) then generates the transcript greedily, one
// position per step, until a stop id.

#include "workers/voxscribe/dictation_mel.h"
#include "workers/voxscribe/dictation_tokenizer.h"
#include "workers/voxscribe/model_folder.h"
#include "workers/voxscribe/tensor.h"

namespace kv::voxscribe {

// The prompt's fixed ids of the Qwen vocabulary.
namespace QwenIds {
inline constexpr int turnStart = 151644;
inline constexpr int turnEnd = 151645; // also a stop id
inline constexpr int lineFeed = 198;
inline constexpr int audioStart = 151669;
inline constexpr int audioEnd = 151670;
inline constexpr int transcriptMarker = 151704;
inline constexpr int endOfText = 151643; // stop id
} // namespace QwenIds

// The 30 spoken languages the prompt can name, in order.
const QStringList& qwenLanguages();

class QwenRecognizer final : public DictationRecognizer {
public:
    static RecognizerResult create(const QwenConfig& config, SafetensorsFile weights, const QByteArray& vocabulary, const QString& merges);

    std::expected<QString, DictationInferenceError> transcribe(std::span<const float> samples,
                                                               const std::optional<QString>& language) override;
    // One chunk: the ids generated after the prompt (up to, not including, the stop id).
    std::expected<std::vector<int>, DictationInferenceError> generate(std::span<const float> chunk, const std::optional<QString>& language);
    // The chunk's transcript: the generated ids after the first transcript marker, decoded.
    std::expected<QString, DictationInferenceError> transcribeChunk(std::span<const float> chunk, const std::optional<QString>& language);

    // 13 embeddings of one block of 100 mel frames ([128 × 100], band-major): [13 × hidden].
    Tensor encodeBlock(const std::vector<float>& block) const;

private:
    struct DecoderLayer {
        Weight inputNorm, postNorm, gate, up, down;
        GroupedAttentionWeights attention;
    };
    struct AudioLayer {
        Weight attentionNormG, attentionNormB, q, k, v, out, finalNormG, finalNormB, fc1, fc2;
        std::optional<Weight> qB, kB, vB, outB, fc1B, fc2B;
    };
    struct Step;

    QwenRecognizer(const QwenConfig& config, SafetensorsFile weights, DictationTokenizer tokenizer)
        : m_config(config), m_weights(std::move(weights)), m_tokenizer(std::move(tokenizer))
    {
    }
    std::expected<void, LoadFailure> bind();
    // One decoder position: the input row at the next position of `caches`; the logits.
    std::expected<std::vector<float>, DictationInferenceError> step(const float* input, std::vector<KeyValueCache>& caches) const;
    // The embedding of `id` fed as the next position.
    std::expected<std::vector<float>, DictationInferenceError> stepToken(int id, std::vector<KeyValueCache>& caches) const;

    QwenConfig m_config;
    WeightSet m_weights;
    DictationTokenizer m_tokenizer;
    DictationMel m_mel;
    Weight m_embedding, m_finalNorm, m_head;
    std::vector<DecoderLayer> m_layers;
    Weight m_conv1, m_conv2, m_conv3, m_convOut, m_postNormG, m_postNormB, m_proj1, m_proj2;
    std::optional<Weight> m_conv1B, m_conv2B, m_conv3B, m_convOutB, m_proj1B, m_proj2B;
    std::vector<AudioLayer> m_audioLayers;
};

} // namespace kv::voxscribe
