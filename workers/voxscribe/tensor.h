#pragma once
// The worker's tensor layer: row-major float32 arrays and the few operations the speech networks
// are made of, with the matrix products on OpenBLAS. Weights are read from the memory-mapped
// model file; half-precision and bfloat16 weights are widened once, at load.

#include "workers/voxscribe/recognizer.h"
#include "workers/voxscribe/safetensors.h"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace kv::voxscribe {

// A row-major array: shape {rows, columns} for a matrix, any rank otherwise.
struct Tensor {
    std::vector<std::int64_t> shape;
    std::vector<float> data;

    Tensor() = default;
    explicit Tensor(std::vector<std::int64_t> dimensions, float fill = 0.f);
    std::int64_t size(std::size_t axis) const { return shape[axis]; }
    std::size_t count() const { return data.size(); }
    float* row(std::int64_t r) { return data.data() + r * shape.back(); }
    const float* row(std::int64_t r) const { return data.data() + r * shape.back(); }
};

// A weight in float32: pointing into the mapped file when stored as float32, widened otherwise.
struct Weight {
    std::vector<std::int64_t> shape;
    const float* data = nullptr;
    std::int64_t count() const;
};

class WeightSet {
public:
    explicit WeightSet(SafetensorsFile file) : m_file(std::move(file)) {}
    // The tensor `name` with exactly `shape`; `incompatibleModel` when it is missing, of
    // another shape, or not floating point.
    std::expected<Weight, LoadFailure> get(const std::string& name, const std::vector<std::int64_t>& shape);
    // Like get, but a missing tensor is no error (optional biases).
    std::expected<std::optional<Weight>, LoadFailure> optional(const std::string& name, const std::vector<std::int64_t>& shape);
    bool contains(const std::string& name) const { return m_file.find(name) != nullptr; }

private:
    SafetensorsFile m_file;
    std::map<std::string, std::vector<float>> m_widened;
};

// y[rows × out] = x[rows × in] · wᵀ (+ bias), w stored as [out × in] (the usual linear layer).
void linear(const float* x, std::int64_t rows, std::int64_t in, const Weight& w, const std::optional<Weight>& bias, float* y);
Tensor linear(const Tensor& x, const Weight& w, const std::optional<Weight>& bias);
// c[m × n] = a[m × k] · b[k × n] (+ c when accumulate).
void gemm(const float* a, const float* b, float* c, std::int64_t m, std::int64_t n, std::int64_t k, bool transposeB = false,
          bool accumulate = false);

void layerNorm(Tensor& x, const Weight& gamma, const Weight& beta, float epsilon = 1e-5f);
void relu(float* x, std::size_t n);
void silu(float* x, std::size_t n);
float sigmoid(float x);
void softmaxRows(float* x, std::int64_t rows, std::int64_t columns);

// 2-D convolution of [channelsIn × height × width] by a kernel [channelsOut × channelsIn × k × k]
// with the given stride and zero padding, through im2col and one matrix product.
Tensor conv2d(const Tensor& x, const Weight& kernel, const std::optional<Weight>& bias, int stride, int padding);
// Depthwise: one k × k kernel per channel ([channels × 1 × k × k]).
Tensor depthwiseConv2d(const Tensor& x, const Weight& kernel, const std::optional<Weight>& bias, int stride, int padding);
// Depthwise 1-D over time of [time × channels], kernel [channels × 1 × k], "same" zero padding.
Tensor depthwiseConv1d(const Tensor& x, const Weight& kernel, const std::optional<Weight>& bias);
// Inference batch norm over the last axis of [time × channels].
void batchNorm(Tensor& x, const Weight& gamma, const Weight& beta, const Weight& mean, const Weight& variance, float epsilon = 1e-5f);

// Multi-head self-attention with relative positions (Transformer-XL style, as in Conformer
// encoders): scores(i, j) = ((q_i + u)·k_j + (q_i + v)·p_{i−j}) / √d_k.
struct RelativeAttentionWeights {
    Weight q, k, v, out, pos, biasU, biasV;
    std::optional<Weight> qBias, kBias, vBias, outBias;
};
Tensor relativePositionAttention(const Tensor& x, const Tensor& positions, const RelativeAttentionWeights& w, int heads);
// Sinusoidal encodings of the relative positions T−1 … −(T−1): [(2T−1) × width].
Tensor relativePositionEncoding(std::int64_t length, std::int64_t width);

// Root-mean-square norm over the last axis of each of `rows` rows.
void rmsNorm(float* x, std::int64_t rows, std::int64_t width, const Weight& gamma, float epsilon = 1e-6f);
// Rotary position embedding of one head vector at `position` (halves rotated against each other).
void applyRotary(float* head, std::int64_t headWidth, std::int64_t position, float theta);

// The projections of grouped-query attention; the norms are per head (RMS), when present.
struct GroupedAttentionWeights {
    Weight q, k, v, out;
    std::optional<Weight> qBias, kBias, vBias, qNorm, kNorm;
};

// Keys and values of the positions seen so far, for decoding one position at a time.
class KeyValueCache {
public:
    KeyValueCache(std::int64_t capacity, std::int64_t kvHeads, std::int64_t headWidth);
    std::int64_t length() const { return m_length; }
    std::int64_t capacity() const { return m_capacity; }
    void clear() { m_length = 0; }

private:
    friend std::expected<Tensor, DictationInferenceError> groupedQueryAttention(const Tensor&, const GroupedAttentionWeights&, int,
                                                                               int, float, KeyValueCache&, float);
    std::int64_t m_capacity, m_kvHeads, m_headWidth, m_length = 0;
    std::vector<float> m_keys, m_values; // [capacity × kvHeads × headWidth]
};

// Causal grouped-query attention (several query heads share each key/value head) with rotary
// positions, optional per-head query and key norms, over the cache and the new rows of `x`,
// which take the next positions. `outputLimit` when the cache has no room for them.
std::expected<Tensor, DictationInferenceError> groupedQueryAttention(const Tensor& x, const GroupedAttentionWeights& w, int heads,
                                                                    int kvHeads, float ropeTheta, KeyValueCache& cache,
                                                                    float normEpsilon = 1e-6f);

// One step of a stack of LSTM layers (gates i, f, g, o); h and c are [layers × hidden].
struct LstmLayer {
    Weight inputWeights, hiddenWeights; // [4H × in], [4H × H]
    std::optional<Weight> inputBias, hiddenBias;
};
void lstmStep(const std::vector<LstmLayer>& layers, const float* input, std::int64_t inputWidth, Tensor& h, Tensor& c);

} // namespace kv::voxscribe
