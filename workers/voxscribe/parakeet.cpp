/*
 * Turns audio samples into text in chunks. transcribe splits the samples, and decodeChunk takes
 * each chunk through features, encode and decode, then maps the resulting token ids to text
 * pieces. The weights are bound once in load, before a network is handed out, and the inference
 * methods are const and only read them. The recurrent state lives inside decode, so nothing
 * carries over from one chunk to the next. Failures travel back as std::expected errors, and one
 * failed chunk ends the whole transcription.
 */
#include "workers/voxscribe/parakeet.h"

#include "dictation/dictation_wire.h"
#include "workers/voxscribe/dictation_mel.h"
#include "workers/voxscribe/parent_watch.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kv::voxscribe {
namespace {

// Must agree with the size given to m_spectrum in the header and with the filter bank's last
// dimension: 512 / 2 + 1 = 257 bins.
constexpr int kFft = 512;
constexpr int kBinsFft = kFft / 2 + 1;
constexpr int kHop = 160;
constexpr int kWindowLength = 400;
constexpr float kPreemphasis = 0.97f;
// Chunk size handed to splitAtQuietPoints. A chunk of 240,000 samples gives 240,000 / 160 + 1 =
// 1501 feature frames.
constexpr std::size_t kChunkSamples = 240'000;
constexpr int kMaxSymbolsPerFrame = 10;

// Builds numbered tensor names: index 2 with the suffix ".weight" gives
// "encoder.pre_encode.conv.2.weight".
std::string at(const char* prefix, std::size_t index, const char* suffix)
{
    return std::string(prefix) + std::to_string(index) + suffix;
}

} // namespace

// Construction only stores the configuration and the weights; bind can fail, so it runs here and a
// caller never receives a half-bound network. On failure the unique_ptr destroys the partly filled
// object.
std::expected<std::unique_ptr<ParakeetNetwork>, LoadFailure> ParakeetNetwork::load(const ParakeetConfig& config, SafetensorsFile weights)
{
    std::unique_ptr<ParakeetNetwork> network(new ParakeetNetwork(config, std::move(weights)));
    if (auto bound = network->bind(); !bound)
        return std::unexpected(bound.error());
    return network;
}

// Looks up each tensor by checkpoint name and the shape the configuration implies. A failed lookup
// does not stop the walk; the first error is kept and returned at the end, and load then drops the
// network, so the empty placeholder weights are never computed with.
std::expected<void, LoadFailure> ParakeetNetwork::bind()
{
    const ParakeetConfig& c = m_config;
    const std::int64_t d = c.modelWidth, ff = c.feedForwardWidth, ch = c.subsamplingChannels, k = c.convKernel;
    const std::int64_t heads = c.attentionHeads, headWidth = d / heads;
    std::optional<LoadFailure> failure;
    auto need = [&](const std::string& name, std::vector<std::int64_t> shape) {
        auto w = m_weights.get(name, shape);
        if (!w) {
            if (!failure)
                failure = w.error();
            return Weight{};
        }
        return *w;
    };
    // Two levels of result: an error is recorded as a failure, while a tensor that is merely
    // absent comes back as an empty optional and counts as success.
    auto maybe = [&](const std::string& name, std::vector<std::int64_t> shape) {
        auto w = m_weights.optional(name, shape);
        if (!w) {
            if (!failure)
                failure = w.error();
            return std::optional<Weight>();
        }
        return *w;
    };

    m_filterBank = need("preprocessor.featurizer.fb", {1, c.melBands, kBinsFft});
    m_window = need("preprocessor.featurizer.window", {kWindowLength});
    m_conv0 = need("encoder.pre_encode.conv.0.weight", {ch, 1, 3, 3});
    m_conv0B = maybe("encoder.pre_encode.conv.0.bias", {ch});
    // Counts the halvings in the subsampling factor: 8 → 4 → 2 → 1 gives three strides.
    int strides = 0;
    for (int f = c.subsamplingFactor; f > 1; f /= 2)
        ++strides;
    // Follows the band count through the same kernel 3, stride 2, padding 1 convolutions that
    // encode runs, for example 80 → 40 → 20 → 10. The result fixes the input width of the
    // projection below, so the two must change together.
    std::int64_t bands = c.melBands;
    for (int s = 0; s < strides; ++s)
        bands = (bands + 2 - 3) / 2 + 1;
    // Starts at 1 because m_conv0 is the first stride. The depthwise and pointwise pairs sit at
    // indices 2 and 3, then 5 and 6; the index between two pairs has no weights to bind.
    for (int s = 1; s < strides; ++s) {
        const std::size_t base = std::size_t(2 + 3 * (s - 1));
        Stride stride;
        stride.depthwise = need(at("encoder.pre_encode.conv.", base, ".weight"), {ch, 1, 3, 3});
        stride.depthwiseB = maybe(at("encoder.pre_encode.conv.", base, ".bias"), {ch});
        stride.pointwise = need(at("encoder.pre_encode.conv.", base + 1, ".weight"), {ch, ch, 1, 1});
        stride.pointwiseB = maybe(at("encoder.pre_encode.conv.", base + 1, ".bias"), {ch});
        m_strides.push_back(stride);
    }
    m_subsampleOut = need("encoder.pre_encode.out.weight", {d, ch * bands});
    m_subsampleOutB = maybe("encoder.pre_encode.out.bias", {d});

    for (int i = 0; i < c.encoderLayers; ++i) {
        const std::string p = "encoder.layers." + std::to_string(i) + ".";
        Layer l;
        l.ff1NormG = need(p + "norm_feed_forward1.weight", {d});
        l.ff1NormB = need(p + "norm_feed_forward1.bias", {d});
        l.ff1In = need(p + "feed_forward1.linear1.weight", {ff, d});
        l.ff1InB = maybe(p + "feed_forward1.linear1.bias", {ff});
        l.ff1Out = need(p + "feed_forward1.linear2.weight", {d, ff});
        l.ff1OutB = maybe(p + "feed_forward1.linear2.bias", {d});
        l.attNormG = need(p + "norm_self_att.weight", {d});
        l.attNormB = need(p + "norm_self_att.bias", {d});
        RelativeAttentionWeights& a = l.attention;
        a.q = need(p + "self_attn.linear_q.weight", {d, d});
        a.k = need(p + "self_attn.linear_k.weight", {d, d});
        a.v = need(p + "self_attn.linear_v.weight", {d, d});
        a.out = need(p + "self_attn.linear_out.weight", {d, d});
        a.pos = need(p + "self_attn.linear_pos.weight", {d, d});
        a.qBias = maybe(p + "self_attn.linear_q.bias", {d});
        a.kBias = maybe(p + "self_attn.linear_k.bias", {d});
        a.vBias = maybe(p + "self_attn.linear_v.bias", {d});
        a.outBias = maybe(p + "self_attn.linear_out.bias", {d});
        // The two position biases are stored per head, unlike the projections, which cover all
        // heads in one matrix.
        a.biasU = need(p + "self_attn.pos_bias_u", {heads, headWidth});
        a.biasV = need(p + "self_attn.pos_bias_v", {heads, headWidth});
        l.convNormG = need(p + "norm_conv.weight", {d});
        l.convNormB = need(p + "norm_conv.bias", {d});
        // Twice the model width comes out because encode uses the second half as a gate for the
        // first.
        l.pointwise1 = need(p + "conv.pointwise_conv1.weight", {2 * d, d, 1});
        l.pointwise1B = maybe(p + "conv.pointwise_conv1.bias", {2 * d});
        l.depthwise = need(p + "conv.depthwise_conv.weight", {d, 1, k});
        l.depthwiseB = maybe(p + "conv.depthwise_conv.bias", {d});
        l.bnGamma = need(p + "conv.batch_norm.weight", {d});
        l.bnBeta = need(p + "conv.batch_norm.bias", {d});
        l.bnMean = need(p + "conv.batch_norm.running_mean", {d});
        l.bnVariance = need(p + "conv.batch_norm.running_var", {d});
        l.pointwise2 = need(p + "conv.pointwise_conv2.weight", {d, d, 1});
        l.pointwise2B = maybe(p + "conv.pointwise_conv2.bias", {d});
        l.ff2NormG = need(p + "norm_feed_forward2.weight", {d});
        l.ff2NormB = need(p + "norm_feed_forward2.bias", {d});
        l.ff2In = need(p + "feed_forward2.linear1.weight", {ff, d});
        l.ff2InB = maybe(p + "feed_forward2.linear1.bias", {ff});
        l.ff2Out = need(p + "feed_forward2.linear2.weight", {d, ff});
        l.ff2OutB = maybe(p + "feed_forward2.linear2.bias", {d});
        l.outNormG = need(p + "norm_out.weight", {d});
        l.outNormB = need(p + "norm_out.bias", {d});
        m_layers.push_back(l);
    }

    // One id more than the vocabulary: the blank, whose id is vocabularySize. It has an embedding
    // row too, since decode feeds it as the start token.
    const std::int64_t hidden = c.predictionWidth, vocabulary = c.vocabularySize + 1;
    m_embedding = need("decoder.prediction.embed.weight", {vocabulary, hidden});
    for (int l = 0; l < c.predictionLayers; ++l) {
        const std::string p = "decoder.prediction.dec_rnn.lstm.";
        const std::string suffix = "_l" + std::to_string(l);
        LstmLayer layer;
        // Four blocks of hidden rows serve the LSTM's three gates and its candidate cell. The
        // input width is hidden for each layer, as the embedding has that width as well.
        layer.inputWeights = need(p + "weight_ih" + suffix, {4 * hidden, hidden});
        layer.hiddenWeights = need(p + "weight_hh" + suffix, {4 * hidden, hidden});
        layer.inputBias = maybe(p + "bias_ih" + suffix, {4 * hidden});
        layer.hiddenBias = maybe(p + "bias_hh" + suffix, {4 * hidden});
        m_lstm.push_back(layer);
    }
    const std::int64_t jointWidth = c.jointWidth;
    m_jointEncoder = need("joint.enc.weight", {jointWidth, d});
    m_jointEncoderB = maybe("joint.enc.bias", {jointWidth});
    m_jointPrediction = need("joint.pred.weight", {jointWidth, hidden});
    m_jointPredictionB = maybe("joint.pred.bias", {jointWidth});
    // Token and duration scores share one output row: the tokens and the blank first, then
    // durationCount entries. decode splits the row at that boundary.
    m_jointOut = need("joint.joint_net.2.weight", {vocabulary + c.durationCount, jointWidth});
    m_jointOutB = maybe("joint.joint_net.2.bias", {vocabulary + c.durationCount});
    if (failure)
        return std::unexpected(*failure);
    return {};
}

// Computes pre-emphasis, windowed frames, power spectrum, mel bands, logarithm and per-band
// normalisation, in that order. The output has one row per hop, so n samples give n / 160 + 1
// rows: 400 samples give 3.
Tensor ParakeetNetwork::features(std::span<const float> samples) const
{
    const std::int64_t n = std::int64_t(samples.size());
    const std::int64_t frames = n / kHop + 1;
    const int bands = m_config.melBands;
    // Pre-emphasis, then frames centred on every hop with zero padding of half a transform.
    std::vector<float> emphasised(samples.size());
    // The first sample has no predecessor and passes unchanged.
    for (std::int64_t i = 0; i < n; ++i)
        emphasised[std::size_t(i)] = samples[std::size_t(i)] - (i ? kPreemphasis * samples[std::size_t(i - 1)] : 0.f);
    // The 400-point window sits in the middle of the 512-point transform, with (512 - 400) / 2 =
    // 56 zeros on either side.
    constexpr int windowOffset = (kFft - kWindowLength) / 2;
    std::vector<float> framed(std::size_t(frames) * kFft, 0.f);
    for (std::int64_t t = 0; t < frames; ++t) {
        for (int i = 0; i < kWindowLength; ++i) {
            // Centres frame t on sample t * 160. For t = 0 and i = 0 this is 56 - 256 = -200, so
            // the first 200 window points fall before the audio and keep the zeros from the
            // buffer's initialisation.
            const std::int64_t p = t * kHop + windowOffset + i - kFft / 2;
            if (p >= 0 && p < n)
                framed[std::size_t(t * kFft + windowOffset + i)] = emphasised[std::size_t(p)] * m_window.data[i];
        }
    }
    std::vector<float> power(static_cast<std::size_t>(frames * kBinsFft));
    for (std::int64_t t = 0; t < frames; ++t)
        m_spectrum.compute(framed.data() + t * kFft, power.data() + t * kBinsFft);
    Tensor mel({frames, bands});
    // Power is frames by bins and the bank is bands by bins, so the bank is taken transposed to
    // give frames by bands.
    gemm(power.data(), m_filterBank.data, mel.data.data(), frames, bands, kBinsFft, true);
    // 2^-24 keeps the logarithm finite where a band has no energy; such a band becomes about
    // -16.6.
    const float guard = std::ldexp(1.f, -24);
    for (float& v : mel.data)
        v = std::log(v + guard);
    // Each band normalised over the chunk's frames (unbiased deviation).
    for (int b = 0; b < bands; ++b) {
        double mean = 0;
        for (std::int64_t t = 0; t < frames; ++t)
            mean += mel.row(t)[b];
        mean /= double(frames);
        double variance = 0;
        for (std::int64_t t = 0; t < frames; ++t)
            variance += (mel.row(t)[b] - mean) * (mel.row(t)[b] - mean);
        // The divisor is at least 1, so a single frame does not divide by zero. The added 1e-5
        // does the same for a band that is constant over the chunk, whose values then come out as
        // 0.
        const double deviation = std::sqrt(variance / double(std::max<std::int64_t>(frames - 1, 1))) + 1e-5;
        // Needs its own pass: overwriting values any earlier would disturb the mean and variance
        // sums.
        for (std::int64_t t = 0; t < frames; ++t)
            mel.row(t)[b] = float((mel.row(t)[b] - mean) / deviation);
    }
    return mel;
}

// Takes the rows that features returns, shortens them in time by the strided convolutions, then
// refines them through the layers. With three strides 1501 frames become 751, 376 and then 188.
Tensor ParakeetNetwork::encode(const Tensor& features) const
{
    const ParakeetConfig& c = m_config;
    // Time by bands as a one-channel image.
    Tensor image({1, features.shape[0], features.shape[1]});
    // The features are already stored frame by frame, so the flat data fits the image layout
    // without reordering.
    image.data = features.data;
    Tensor x = conv2d(image, m_conv0, m_conv0B, 2, 1);
    relu(x.data.data(), x.count());
    // The depthwise step halves time and bands within each channel; the 1 by 1 pointwise step then
    // mixes the channels. The activation follows only the pair.
    for (const Stride& s : m_strides) {
        x = depthwiseConv2d(x, s.depthwise, s.depthwiseB, 2, 1);
        x = conv2d(x, s.pointwise, s.pointwiseB, 1, 0);
        relu(x.data.data(), x.count());
    }
    // [channels × time × bands] → [time × (channels · bands)].
    const std::int64_t channels = x.shape[0], time = x.shape[1], bands = x.shape[2];
    // Each time row holds channel 0's bands, then channel 1's, and so on; with 10 bands, channel 3
    // fills columns 30 to 39. The projection's columns expect exactly this order.
    Tensor flat({time, channels * bands});
    for (std::int64_t ch = 0; ch < channels; ++ch)
        for (std::int64_t t = 0; t < time; ++t)
            std::memcpy(flat.row(t) + ch * bands, x.data.data() + (ch * time + t) * bands, std::size_t(bands) * sizeof(float));
    Tensor h = linear(flat, m_subsampleOut, m_subsampleOutB);
    // Done before the layers, so it changes the size of the residual stream relative to what they
    // add. A width of 1024 would scale by 32.
    if (c.xscaling) {
        const float scale = std::sqrt(float(c.modelWidth));
        for (float& v : h.data)
            v *= scale;
    }
    // Computed once and shared by the layers. It goes only into the attention and is not added to
    // h.
    const Tensor positions = relativePositionEncoding(time, c.modelWidth);
    auto addScaled = [](Tensor& residual, const Tensor& y, float factor) {
        for (std::size_t i = 0; i < residual.count(); ++i)
            residual.data[i] += factor * y.data[i];
    };
    // Half a feed-forward step, attention, convolution and another half feed-forward step, each
    // added back to h. Each one works on a normalised copy y, so h itself stays unnormalised until
    // the end of the layer.
    for (const Layer& l : m_layers) {
        Tensor y = h;
        layerNorm(y, l.ff1NormG, l.ff1NormB);
        y = linear(y, l.ff1In, l.ff1InB);
        silu(y.data.data(), y.count());
        y = linear(y, l.ff1Out, l.ff1OutB);
        addScaled(h, y, 0.5f);

        y = h;
        layerNorm(y, l.attNormG, l.attNormB);
        addScaled(h, relativePositionAttention(y, positions, l.attention, c.attentionHeads), 1.f);

        y = h;
        layerNorm(y, l.convNormG, l.convNormB);
        // A convolution with kernel 1 is a linear map applied to each frame, so dropping the
        // trailing 1 from the shape lets linear do the work. Only the local copies change shape;
        // the layer is const.
        Weight pw1 = l.pointwise1, pw2 = l.pointwise2;
        pw1.shape = {pw1.shape[0], pw1.shape[1]};
        pw2.shape = {pw2.shape[0], pw2.shape[1]};
        Tensor doubled = linear(y, pw1, l.pointwise1B);
        const std::int64_t d = c.modelWidth;
        // Gated linear unit: the first d columns are values, and the sigmoid of the matching
        // column in the second half decides how much of each passes.
        Tensor gated({time, d});
        for (std::int64_t t = 0; t < time; ++t)
            for (std::int64_t i = 0; i < d; ++i)
                gated.row(t)[i] = doubled.row(t)[i] * sigmoid(doubled.row(t)[d + i]);
        y = depthwiseConv1d(gated, l.depthwise, l.depthwiseB);
        // Uses the stored running mean and variance, so the result does not depend on statistics
        // of this chunk.
        batchNorm(y, l.bnGamma, l.bnBeta, l.bnMean, l.bnVariance);
        silu(y.data.data(), y.count());
        addScaled(h, linear(y, pw2, l.pointwise2B), 1.f);

        y = h;
        layerNorm(y, l.ff2NormG, l.ff2NormB);
        y = linear(y, l.ff2In, l.ff2InB);
        silu(y.data.data(), y.count());
        y = linear(y, l.ff2Out, l.ff2OutB);
        addScaled(h, y, 0.5f);

        // Normalises h in place, so the next layer, or decode after the last one, receives a
        // normalised stream.
        layerNorm(h, l.outNormG, l.outNormB);
    }
    return h;
}

// The token indexes the embedding directly and must lie in 0 to vocabularySize, which holds for
// both values decode passes: the blank and the best token.
std::vector<float> ParakeetNetwork::runDecoder(int token, Tensor& h, Tensor& c) const
{
    const std::int64_t hidden = m_config.predictionWidth;
    lstmStep(m_lstm, m_embedding.data + std::int64_t(token) * hidden, hidden, h, c);
    // Only the last layer's hidden state is the prediction. It is copied out because the next step
    // changes h.
    const float* top = h.row(h.shape[0] - 1);
    return std::vector<float>(top, top + hidden);
}

// Projects the encoder frame and the prediction to a common width, adds them, applies a ReLU and
// scores the sum. It changes no state, so decode may call it again for the same frame with a new
// prediction.
std::vector<float> ParakeetNetwork::joint(const float* frame, const std::vector<float>& prediction) const
{
    const std::int64_t width = m_config.jointWidth;
    std::vector<float> hidden(static_cast<std::size_t>(width)), fromPrediction(static_cast<std::size_t>(width));
    linear(frame, 1, m_config.modelWidth, m_jointEncoder, m_jointEncoderB, hidden.data());
    linear(prediction.data(), 1, m_config.predictionWidth, m_jointPrediction, m_jointPredictionB, fromPrediction.data());
    for (std::int64_t i = 0; i < width; ++i)
        hidden[std::size_t(i)] = std::max(hidden[std::size_t(i)] + fromPrediction[std::size_t(i)], 0.f);
    std::vector<float> logits(static_cast<std::size_t>(m_jointOut.shape[0]));
    linear(hidden.data(), 1, width, m_jointOut, m_jointOutB, logits.data());
    return logits;
}

// At each step the best token and the best duration are chosen independently from one row of
// logits. A token with duration 0 keeps the walk on the same frame, while a duration of 3 skips to
// t + 3.
std::expected<std::vector<int>, DictationInferenceError> ParakeetNetwork::decode(const Tensor& encoded) const
{
    const int blank = m_config.vocabularySize;
    const std::int64_t frames = encoded.shape[0];
    if (frames <= 0)
        return std::unexpected(DictationInferenceError::incompatibleModel);
    Tensor h({m_config.predictionLayers, m_config.predictionWidth}), c({m_config.predictionLayers, m_config.predictionWidth});
    // The blank primes the prediction network, as no token exists yet.
    std::vector<float> prediction = runDecoder(blank, h, c);
    std::vector<int> tokens;
    std::int64_t t = 0;
    int emitted = 0;
    while (t < frames) {
        if (parentGone())
            return std::unexpected(DictationInferenceError::parentExited);
        const std::vector<float> logits = joint(encoded.row(t), prediction);
        // With vocabularySize 1024, entries 0 to 1024 are tokens with the blank last, and the
        // durations start at 1025. The position within the duration part is itself the number of
        // frames to advance.
        const auto tokenEnd = logits.begin() + blank + 1;
        const int token = int(std::max_element(logits.begin(), tokenEnd) - logits.begin());
        const int duration = int(std::max_element(tokenEnd, logits.end()) - tokenEnd);
        // A blank leaves the tokens, the recurrent state and the prediction untouched; only
        // emitted tokens advance them.
        if (token != blank) {
            tokens.push_back(token);
            prediction = runDecoder(token, h, c);
            ++emitted;
        }
        // At most ten symbols on one frame: the tenth at duration 0 moves on anyway.
        if (duration == 0 && token != blank && emitted < kMaxSymbolsPerFrame)
            continue;
        // A blank with duration 0 still advances one frame; otherwise the same inputs would give
        // the same blank forever.
        t += std::max(duration, 1);
        emitted = 0;
    }
    return tokens;
}

std::expected<QStringList, DictationInferenceError> ParakeetRecognizer::decodeChunk(std::span<const float> chunk) const
{
    // Checked before the features and the encoder, which do not look at the parent themselves.
    if (parentGone())
        return std::unexpected(DictationInferenceError::parentExited);
    const Tensor encoded = m_network->encode(m_network->features(chunk));
    auto tokens = m_network->decode(encoded);
    if (!tokens)
        return std::unexpected(tokens.error());
    QStringList pieces;
    for (int token : *tokens) {
        // Ids without a vocabulary entry and pieces starting with "<|" are dropped without an
        // error.
        const auto piece = m_vocabulary.find(token);
        if (piece != m_vocabulary.end() && !piece->second.startsWith(QLatin1String("<|")))
            pieces.append(piece->second);
    }
    return pieces;
}

// The language argument is unnamed because it has no effect here. Chunks are decoded in order, and
// an error in one discards the text gathered so far.
std::expected<QString, DictationInferenceError> ParakeetRecognizer::transcribe(std::span<const float> samples, const std::optional<QString>&)
{
    if (samples.empty() || std::int64_t(samples.size()) > DictationWire::kMaxSampleCount)
        return std::unexpected(DictationInferenceError::invalidAudio);
    QStringList texts;
    for (const auto& [start, end] : splitAtQuietPoints(samples, kChunkSamples)) {
        auto pieces = decodeChunk(samples.subspan(start, end - start));
        if (!pieces)
            return std::unexpected(pieces.error());
        // U+2581 marks the start of a word in the pieces. They are joined first and trimmed last:
        // "▁he", "llo", "▁you" becomes "hello you", whereas trimming each piece would lose the
        // spaces between words.
        texts.append(pieces->join(QString()).replace(QChar(0x2581), QLatin1Char(' ')).trimmed());
    }
    return texts.join(QLatin1Char(' '));
}

} // namespace kv::voxscribe
