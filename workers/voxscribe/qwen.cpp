/*
 * Transcribes audio by letting a language model continue a prompt that contains the encoded sound.
 * transcribe splits the samples into chunks; for each one generate computes a spectrogram, feeds
 * the prompt and the audio embeddings through the decoder one position at a time, then picks
 * tokens greedily until an end token. transcribeChunk cuts the transcript out of those ids and
 * decodes it to text. The key-value caches are the state that links the steps; they are created
 * per chunk and must be fed in position order. create has to bind the weights and encode the
 * prompts before any of this runs.
 */
#include "workers/voxscribe/qwen.h"

#include "dictation/dictation_wire.h"
#include "workers/voxscribe/parent_watch.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kv::voxscribe {
namespace {

constexpr std::size_t kQwenChunkSamples = 480'000;
// A block of 100 frames passes three stride 2 convolutions, 100 → 50 → 25 → 13, which gives the 13
// embeddings below. encodeBlock's output is checked against that number.
constexpr int kQwenBlockFrames = 100;
constexpr int kQwenBlockEmbeddings = 13;
constexpr float kQwenSilence = -1.5f; // the front end's value for digital silence
// Positions kept free for the answer: generate refuses a prompt that would leave 32 or fewer.
constexpr int kQwenReservedForOutput = 32;

// The exact form with the error function rather than the tanh approximation, applied in place.
void gelu(float* x, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i)
        x[i] = 0.5f * x[i] * (1.f + std::erf(x[i] / std::sqrt(2.f)));
}

// Used both when the tokenizer is created and when a prompt is built, so the two strings cannot
// drift apart.
QString languagePrompt(const QString& language)
{
    return QStringLiteral("language ") + language;
}

// generate asks the tokenizer for these same three strings, so a change here must be made there
// too.
QStringList rolePrompts()
{
    return {QStringLiteral("system\n"), QStringLiteral("user\n"), QStringLiteral("assistant\n")};
}

} // namespace

// Serves twice: as the set of language prompts encoded at creation and as the list generate
// accepts names from. The match is exact, including case. The list is built on the first call and
// then shared.
const QStringList& qwenLanguages()
{
    static const QStringList languages{"Arabic",    "Cantonese", "Chinese",    "Czech",      "Danish",  "Dutch",   "English", "Filipino",
                                       "Finnish",   "French",    "German",     "Greek",      "Hindi",   "Hungarian", "Indonesian", "Italian",
                                       "Japanese",  "Korean",    "Macedonian", "Malay",      "Persian", "Polish",  "Portuguese", "Romanian",
                                       "Russian",   "Spanish",   "Swedish",    "Thai",       "Turkish", "Vietnamese"};
    return languages;
}

// Prepares the tokenizer first, since it can fail without touching the weights, then binds. The
// recognizer is returned only once both have succeeded.
RecognizerResult QwenRecognizer::create(const QwenConfig& config, SafetensorsFile weights, const QByteArray& vocabulary,
                                        const QString& merges)
{
    QStringList prompts;
    for (const QString& language : qwenLanguages())
        prompts.append(languagePrompt(language));
    prompts.append(rolePrompts());
    auto tokenizer = DictationTokenizer::create(vocabulary, merges, prompts);
    if (!tokenizer)
        return std::unexpected(incompatible(QStringLiteral("the vocabulary or merges do not build a tokenizer")));
    std::unique_ptr<QwenRecognizer> recognizer(new QwenRecognizer(config, std::move(weights), std::move(*tokenizer)));
    if (auto bound = recognizer->bind(); !bound)
        return std::unexpected(bound.error());
    return recognizer;
}

// Resolves tensors by name and expected shape. Lookups go on after a failure with empty weights,
// and the first error is returned at the end, so create discards the object before those weights
// can be used.
std::expected<void, LoadFailure> QwenRecognizer::bind()
{
    const QwenConfig& c = m_config;
    const std::int64_t hidden = c.hiddenSize, heads = c.attentionHeads, kv = c.keyValueHeads, hd = c.headDim;
    const std::int64_t a = c.audioWidth, ch = c.audioChannels;
    std::optional<LoadFailure> failure;
    auto need = [&](const std::string& name, std::vector<std::int64_t> shape) {
        auto w = m_weights.get(name, shape);
        if (!w && !failure)
            failure = w.error();
        return w ? *w : Weight{};
    };
    // An absent tensor is an empty optional and no failure; only an error from the lookup itself
    // is recorded.
    auto maybe = [&](const std::string& name, std::vector<std::int64_t> shape) {
        auto w = m_weights.optional(name, shape);
        if (!w && !failure)
            failure = w.error();
        return w ? *w : std::optional<Weight>();
    };
    m_embedding = need("model.embed_tokens.weight", {c.vocabSize, hidden});
    m_finalNorm = need("model.norm.weight", {hidden});
    // With tied embeddings the output layer reuses the embedding matrix, which has the same
    // vocabulary by hidden shape, and the checkpoint's lm_head.weight is not looked up.
    m_head = c.tieWordEmbeddings ? m_embedding : need("lm_head.weight", {c.vocabSize, hidden});
    for (int i = 0; i < c.layers; ++i) {
        const std::string p = "model.layers." + std::to_string(i) + ".";
        DecoderLayer l;
        l.inputNorm = need(p + "input_layernorm.weight", {hidden});
        l.postNorm = need(p + "post_attention_layernorm.weight", {hidden});
        // The projected width is heads times headDim, which need not equal the hidden size; the
        // output projection maps it back.
        l.attention.q = need(p + "self_attn.q_proj.weight", {heads * hd, hidden});
        // Keys and values have their own head count. With 16 query heads and 8 key-value heads,
        // two query heads would share each key and value.
        l.attention.k = need(p + "self_attn.k_proj.weight", {kv * hd, hidden});
        l.attention.v = need(p + "self_attn.v_proj.weight", {kv * hd, hidden});
        l.attention.out = need(p + "self_attn.o_proj.weight", {hidden, heads * hd});
        // These normalise the width of one head, not the whole projection.
        l.attention.qNorm = maybe(p + "self_attn.q_norm.weight", {hd});
        l.attention.kNorm = maybe(p + "self_attn.k_norm.weight", {hd});
        l.gate = need(p + "mlp.gate_proj.weight", {c.intermediateSize, hidden});
        l.up = need(p + "mlp.up_proj.weight", {c.intermediateSize, hidden});
        l.down = need(p + "mlp.down_proj.weight", {hidden, c.intermediateSize});
        m_layers.push_back(l);
    }
    m_conv1 = need("audio.conv1.weight", {ch, 1, 3, 3});
    m_conv1B = maybe("audio.conv1.bias", {ch});
    m_conv2 = need("audio.conv2.weight", {ch, ch, 3, 3});
    m_conv2B = maybe("audio.conv2.bias", {ch});
    m_conv3 = need("audio.conv3.weight", {ch, ch, 3, 3});
    m_conv3B = maybe("audio.conv3.bias", {ch});
    m_convOut = need("audio.conv_out.weight", {a, ch * 16}); // 128 bands → 64 → 32 → 16
    m_convOutB = maybe("audio.conv_out.bias", {a});
    for (int i = 0; i < c.audioLayers; ++i) {
        const std::string p = "audio.layers." + std::to_string(i) + ".";
        AudioLayer l;
        l.attentionNormG = need(p + "self_attn_layer_norm.weight", {a});
        l.attentionNormB = need(p + "self_attn_layer_norm.bias", {a});
        l.q = need(p + "self_attn.q_proj.weight", {a, a});
        l.k = need(p + "self_attn.k_proj.weight", {a, a});
        l.v = need(p + "self_attn.v_proj.weight", {a, a});
        l.out = need(p + "self_attn.out_proj.weight", {a, a});
        l.qB = maybe(p + "self_attn.q_proj.bias", {a});
        l.kB = maybe(p + "self_attn.k_proj.bias", {a});
        l.vB = maybe(p + "self_attn.v_proj.bias", {a});
        l.outB = maybe(p + "self_attn.out_proj.bias", {a});
        l.finalNormG = need(p + "final_layer_norm.weight", {a});
        l.finalNormB = need(p + "final_layer_norm.bias", {a});
        l.fc1 = need(p + "fc1.weight", {c.audioFeedForward, a});
        l.fc1B = maybe(p + "fc1.bias", {c.audioFeedForward});
        l.fc2 = need(p + "fc2.weight", {a, c.audioFeedForward});
        l.fc2B = maybe(p + "fc2.bias", {a});
        m_audioLayers.push_back(l);
    }
    m_postNormG = need("audio.ln_post.weight", {a});
    m_postNormB = need("audio.ln_post.bias", {a});
    m_proj1 = need("audio.proj1.weight", {a, a});
    m_proj1B = maybe("audio.proj1.bias", {a});
    // Ends at the decoder's hidden size, so that an audio embedding can take the place of a token
    // embedding in step.
    m_proj2 = need("audio.proj2.weight", {hidden, a});
    m_proj2B = maybe("audio.proj2.bias", {hidden});
    if (failure)
        return std::unexpected(*failure);
    return {};
}

// Turns one block of 100 frames, stored band by band, into 13 rows of the decoder's hidden size.
// Each block is encoded on its own: neither attention nor positions reach into its neighbours.
Tensor QwenRecognizer::encodeBlock(const std::vector<float>& block) const
{
    // Frames by bands as a one-channel image.
    Tensor image({1, kQwenBlockFrames, DictationMel::kBands});
    // Transposes from band-major to frame-major. With 128 bands, band 2 of frame 5 moves from
    // index 2 * 100 + 5 = 205 to 5 * 128 + 2 = 642.
    for (int b = 0; b < DictationMel::kBands; ++b)
        for (int t = 0; t < kQwenBlockFrames; ++t)
            image.data[std::size_t(t * DictationMel::kBands + b)] = block[std::size_t(b * kQwenBlockFrames + t)];
    Tensor x = conv2d(image, m_conv1, m_conv1B, 2, 1);
    gelu(x.data.data(), x.count());
    x = conv2d(x, m_conv2, m_conv2B, 2, 1);
    gelu(x.data.data(), x.count());
    x = conv2d(x, m_conv3, m_conv3B, 2, 1);
    gelu(x.data.data(), x.count());
    const std::int64_t channels = x.shape[0], time = x.shape[1], bands = x.shape[2];
    // Each time row lists the bands of channel 0, then of channel 1, and so on. m_convOut was
    // trained on that column order, so it must not change.
    Tensor flat({time, channels * bands});
    for (std::int64_t c = 0; c < channels; ++c)
        for (std::int64_t t = 0; t < time; ++t)
            std::memcpy(flat.row(t) + c * bands, x.data.data() + (c * time + t) * bands, std::size_t(bands) * sizeof(float));
    Tensor h = linear(flat, m_convOut, m_convOutB);
    // Sinusoidal positions within the block: sines in the first half, cosines in the second.
    const std::int64_t width = m_config.audioWidth, half = width / 2;
    for (std::int64_t t = 0; t < time; ++t) {
        for (std::int64_t i = 0; i < half; ++i) {
            // Column 0 turns by t itself and the last column of the half by t / 10000, with
            // geometric steps between. The max avoids a division by zero when the half is a single
            // column.
            const double angle = double(t) * std::exp(-std::log(10000.0) * double(i) / double(std::max<std::int64_t>(half - 1, 1)));
            h.row(t)[i] += float(std::sin(angle));
            h.row(t)[half + i] += float(std::cos(angle));
        }
    }
    const int heads = m_config.audioHeads;
    const std::int64_t headWidth = width / heads;
    for (const AudioLayer& l : m_audioLayers) {
        // The normalised copy feeds the attention while h keeps the plain residual that the result
        // is added to.
        Tensor y = h;
        layerNorm(y, l.attentionNormG, l.attentionNormB);
        const Tensor q = linear(y, l.q, l.qB), k = linear(y, l.k, l.kB), v = linear(y, l.v, l.vB);
        Tensor context({time, width});
        // One row of scores, overwritten for each pair of head and frame.
        std::vector<float> scores(static_cast<std::size_t>(time));
        // Full (not causal) attention within the block.
        for (int head = 0; head < heads; ++head) {
            // Frame i scores each frame j by the dot product of its query with that frame's key,
            // within the columns of this head only. Softmax makes the scores sum to 1, and they
            // then weight the values summed into the same columns of row i.
            for (std::int64_t i = 0; i < time; ++i) {
                for (std::int64_t j = 0; j < time; ++j) {
                    float dot = 0;
                    for (std::int64_t d = 0; d < headWidth; ++d)
                        dot += q.row(i)[head * headWidth + d] * k.row(j)[head * headWidth + d];
                    // Keeps the scores from growing with the head width, which would push the
                    // softmax towards a single frame; a head width of 64 divides by 8.
                    scores[std::size_t(j)] = dot / std::sqrt(float(headWidth));
                }
                softmaxRows(scores.data(), 1, time);
                for (std::int64_t j = 0; j < time; ++j)
                    for (std::int64_t d = 0; d < headWidth; ++d)
                        context.row(i)[head * headWidth + d] += scores[std::size_t(j)] * v.row(j)[head * headWidth + d];
            }
        }
        // The heads wrote to separate columns of context; this projection is where they mix.
        const Tensor attended = linear(context, l.out, l.outB);
        for (std::size_t i = 0; i < h.count(); ++i)
            h.data[i] += attended.data[i];
        y = h;
        layerNorm(y, l.finalNormG, l.finalNormB);
        y = linear(y, l.fc1, l.fc1B);
        gelu(y.data.data(), y.count());
        y = linear(y, l.fc2, l.fc2B);
        for (std::size_t i = 0; i < h.count(); ++i)
            h.data[i] += y.data[i];
    }
    layerNorm(h, m_postNormG, m_postNormB);
    h = linear(h, m_proj1, m_proj1B);
    gelu(h.data.data(), h.count());
    return linear(h, m_proj2, m_proj2B);
}

// Runs one position through the decoder and returns the scores for the token after it. Only this
// position's vector comes in, so what earlier positions contribute comes from the caches, one per
// layer. After an error some layers may already have taken in the position, so the caches must not
// be used further; generate drops them.
std::expected<std::vector<float>, DictationInferenceError> QwenRecognizer::step(const float* input, std::vector<KeyValueCache>& caches) const
{
    // Each position of prompt, audio and output comes through here, so a long generation notices
    // the parent's end between tokens.
    if (parentGone())
        return std::unexpected(DictationInferenceError::parentExited);
    const QwenConfig& c = m_config;
    const std::int64_t hidden = c.hiddenSize;
    Tensor x({1, hidden});
    // The residual additions below change x, while input may point straight into the embedding
    // weights.
    std::memcpy(x.data.data(), input, std::size_t(hidden) * sizeof(float));
    const float eps = float(c.rmsNormEps);
    for (std::size_t i = 0; i < m_layers.size(); ++i) {
        const DecoderLayer& l = m_layers[i];
        Tensor y = x;
        rmsNorm(y.data.data(), 1, hidden, l.inputNorm, eps);
        auto attended = groupedQueryAttention(y, l.attention, c.attentionHeads, c.keyValueHeads, float(c.ropeTheta), caches[i], eps);
        if (!attended)
            return std::unexpected(attended.error());
        for (std::int64_t d = 0; d < hidden; ++d)
            x.data[std::size_t(d)] += attended->data[std::size_t(d)];
        y = x;
        rmsNorm(y.data.data(), 1, hidden, l.postNorm, eps);
        // Gated feed-forward: the SiLU of one projection scales the other element by element, and
        // the product is projected back to the hidden size.
        Tensor gate = linear(y, l.gate, std::nullopt);
        const Tensor up = linear(y, l.up, std::nullopt);
        silu(gate.data.data(), gate.count());
        for (std::size_t d = 0; d < gate.count(); ++d)
            gate.data[d] *= up.data[d];
        const Tensor down = linear(gate, l.down, std::nullopt);
        for (std::int64_t d = 0; d < hidden; ++d)
            x.data[std::size_t(d)] += down.data[std::size_t(d)];
    }
    rmsNorm(x.data.data(), 1, hidden, m_finalNorm, eps);
    std::vector<float> logits(static_cast<std::size_t>(c.vocabSize));
    linear(x.data.data(), 1, hidden, m_head, std::nullopt, logits.data());
    return logits;
}

// Checks the id because it becomes an offset into the embedding matrix. Ids picked from the logits
// are in range by construction, since there is one logit per vocabulary entry; prompt ids come
// from the tokenizer and constants and could disagree with the model.
std::expected<std::vector<float>, DictationInferenceError> QwenRecognizer::stepToken(int id, std::vector<KeyValueCache>& caches) const
{
    if (id < 0 || id >= m_config.vocabSize)
        return std::unexpected(DictationInferenceError::incompatibleModel);
    return step(m_embedding.data + std::int64_t(id) * m_config.hiddenSize, caches);
}

// Feeds the part before the audio, the audio, then the part after it, and generates from there.
// The result holds only newly generated ids, without the prompt or the end token.
std::expected<std::vector<int>, DictationInferenceError> QwenRecognizer::generate(std::span<const float> chunk,
                                                                                 const std::optional<QString>& language)
{
    auto spectrogram = m_mel.spectrogram(chunk);
    if (!spectrogram)
        return std::unexpected(spectrogram.error());
    // audioFrames is how many frames to read, while capacity is the distance between the rows of
    // two bands in the values.
    const int frames = spectrogram->audioFrames, capacity = spectrogram->capacity;

    // The prompt around the audio.
    auto tokens = [&](const QString& prompt) { return m_tokenizer.promptTokens(prompt); };
    const auto system = tokens(QStringLiteral("system\n")), user = tokens(QStringLiteral("user\n"));
    const auto assistant = tokens(QStringLiteral("assistant\n"));
    if (!system || !user || !assistant)
        return std::unexpected(DictationInferenceError::incompatibleModel);
    // The sequence is an empty system turn, a user turn holding the audio, and an opened assistant
    // turn that the model continues.
    std::vector<int> prefix{QwenIds::turnStart};
    prefix.insert(prefix.end(), system->begin(), system->end());
    prefix.insert(prefix.end(), {QwenIds::turnEnd, QwenIds::lineFeed, QwenIds::turnStart});
    prefix.insert(prefix.end(), user->begin(), user->end());
    prefix.push_back(QwenIds::audioStart);
    std::vector<int> suffix{QwenIds::audioEnd, QwenIds::turnEnd, QwenIds::lineFeed, QwenIds::turnStart};
    suffix.insert(suffix.end(), assistant->begin(), assistant->end());
    // A known language is written into the assistant's turn together with the marker, so the model
    // goes on with the transcript itself. Without one the model may write that preamble on its
    // own, and transcribeChunk removes it.
    if (language) {
        // Only the listed names were encoded at creation; anything else (the empty string too)
        // is not a prompt.
        const auto named = tokens(languagePrompt(*language));
        if (!named || !qwenLanguages().contains(*language))
            return std::unexpected(DictationInferenceError::incompatibleModel);
        suffix.insert(suffix.end(), named->begin(), named->end());
        suffix.push_back(QwenIds::transcriptMarker);
    }

    const std::int64_t positions = m_config.maxSeqLength;
    // Has to equal the number of embeddings the loop below feeds. For 250 frames that is 13 * 2 +
    // (50 + 7) / 8 = 33, where the last 50 frames round up to 7.
    const int audioPositions = kQwenBlockEmbeddings * (frames / kQwenBlockFrames) + ((frames % kQwenBlockFrames) + 7) / 8;
    // Refuses before the costly work starts. With 2048 positions the prompt and audio together may
    // take at most 2015.
    if (audioPositions + std::int64_t(prefix.size() + suffix.size()) >= positions - kQwenReservedForOutput)
        return std::unexpected(DictationInferenceError::outputLimit);

    // New caches for each chunk, so text from an earlier chunk does not influence this one.
    std::vector<KeyValueCache> caches;
    for (std::size_t i = 0; i < m_layers.size(); ++i)
        caches.emplace_back(positions, m_config.keyValueHeads, m_config.headDim);
    auto feedToken = [&](int id) { return stepToken(id, caches); };
    // The logits are ignored here and for the audio; these steps matter only for what they leave
    // in the caches.
    for (int id : prefix) {
        if (auto logits = feedToken(id); !logits)
            return std::unexpected(logits.error());
    }
    std::vector<float> block(static_cast<std::size_t>(DictationMel::kBands * kQwenBlockFrames));
    for (int start = 0; start < frames; start += kQwenBlockFrames) {
        const int count = std::min(frames - start, kQwenBlockFrames);
        // Refilled each time because the buffer is reused: a short last block would otherwise keep
        // frames of the block before it.
        std::fill(block.begin(), block.end(), kQwenSilence);
        for (int b = 0; b < DictationMel::kBands; ++b)
            for (int j = 0; j < count; ++j)
                block[std::size_t(b * kQwenBlockFrames + j)] = spectrogram->values[std::size_t(b * capacity + start + j)];
        if (parentGone())
            return std::unexpected(DictationInferenceError::parentExited);
        const Tensor embeddings = encodeBlock(block);
        // The loop below reads up to 13 rows, so a different count must stop here.
        if (embeddings.shape[0] != kQwenBlockEmbeddings)
            return std::unexpected(DictationInferenceError::incompatibleModel);
        // Feeds only the embeddings that cover real frames. A full block gives 107 / 8 = 13; one
        // with 50 frames gives 7, and the 6 that stand for padding are left out.
        for (int k = 0; k < (count + 7) / 8; ++k) {
            if (auto logits = step(embeddings.row(k), caches); !logits)
                return std::unexpected(logits.error());
        }
    }
    // Ends up with the scores after the last suffix token, which choose the first generated token.
    // The suffix is never empty, so they are always set.
    std::vector<float> logits;
    for (int id : suffix) {
        auto next = feedToken(id);
        if (!next)
            return std::unexpected(next.error());
        logits = std::move(*next);
    }
    std::vector<int> generated;
    // Leaves at an end token or when a step fails. Each chosen id is stored and then fed back, as
    // the next choice depends on it.
    for (;;) {
        // The lowest index among equal maxima.
        const int id = int(std::max_element(logits.begin(), logits.end()) - logits.begin());
        if (id == QwenIds::endOfText || id == QwenIds::turnEnd)
            return generated;
        generated.push_back(id);
        auto next = feedToken(id);
        if (!next)
            return std::unexpected(next.error());
        logits = std::move(*next);
    }
}

std::expected<QString, DictationInferenceError> QwenRecognizer::transcribeChunk(std::span<const float> chunk,
                                                                               const std::optional<QString>& language)
{
    auto generated = generate(chunk, language);
    if (!generated)
        return std::unexpected(generated.error());
    // What precedes the first marker is preamble: ids 5, 9, marker, 7 leave just 7. Without a
    // marker all ids are kept as text.
    auto marker = std::find(generated->begin(), generated->end(), QwenIds::transcriptMarker);
    const std::vector<int> ids(marker == generated->end() ? generated->begin() : marker + 1, generated->end());
    auto text = m_tokenizer.decode(ids);
    if (!text)
        return std::unexpected(DictationInferenceError::incompatibleModel);
    return *text;
}

// The same language applies to each chunk, and an error in one of them ends the call without
// partial text.
std::expected<QString, DictationInferenceError> QwenRecognizer::transcribe(std::span<const float> samples,
                                                                          const std::optional<QString>& language)
{
    if (samples.empty() || std::int64_t(samples.size()) > DictationWire::kMaxSampleCount)
        return std::unexpected(DictationInferenceError::invalidAudio);
    QStringList texts;
    for (const auto& [start, end] : splitAtQuietPoints(samples, kQwenChunkSamples)) {
        auto text = transcribeChunk(samples.subspan(start, end - start), language);
        if (!text)
            return std::unexpected(text.error());
        // Trimmed so that the join below alone decides the space between two chunks.
        texts.append(text->trimmed());
    }
    return texts.join(QLatin1Char(' '));
}

} // namespace kv::voxscribe
