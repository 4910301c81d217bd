/*
 * Fetches named weights from a checkpoint as float arrays and runs neural-network arithmetic on
 * them: matrix products, norms, convolutions, attention and an LSTM step. Matrix products go to
 * BLAS through gemm and linear, and the rest is plain loops. Data lies row by row with the last
 * dimension contiguous; norms and activations change their input in place, while convolutions and
 * attention return a new tensor. State that lasts between calls belongs to the caller, as the
 * key-value cache or the LSTM's h and c. Weight shapes are checked when fetched, and the
 * arithmetic then takes them as given.
 */
#include "workers/voxscribe/tensor.h"

#include "workers/voxscribe/dictation_mel.h"

#include <cblas.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kv::voxscribe {
namespace {

QString shapeText(const std::vector<std::int64_t>& shape)
{
    QString text = QStringLiteral("[");
    for (std::size_t i = 0; i < shape.size(); ++i)
        text += (i ? QStringLiteral(", ") : QString()) + QString::number(shape[i]);
    return text + QLatin1Char(']');
}

} // namespace

// An empty shape makes one element, and a zero dimension makes a tensor without data.
Tensor::Tensor(std::vector<std::int64_t> dimensions, float fill) : shape(std::move(dimensions))
{
    std::int64_t n = 1;
    for (std::int64_t d : shape)
        n *= d;
    data.assign(std::size_t(n), fill);
}

std::int64_t Weight::count() const
{
    std::int64_t n = 1;
    for (std::int64_t d : shape)
        n *= d;
    return n;
}

// Separates three outcomes: an absent name is a success holding an empty optional, a present
// tensor of the wrong shape or type is a failure, and anything else is a weight. Shapes must match
// exactly, so [1, 8] is refused where [8] is expected.
std::expected<std::optional<Weight>, LoadFailure> WeightSet::optional(const std::string& name, const std::vector<std::int64_t>& shape)
{
    const TensorView* view = m_file.find(name);
    if (!view)
        return std::optional<Weight>();
    if (view->shape != shape)
        return std::unexpected(incompatible(QString::fromStdString(name) + QStringLiteral(" has shape ") + shapeText(view->shape) +
                                            QStringLiteral(", expected ") + shapeText(shape)));
    Weight weight;
    weight.shape = shape;
    const std::size_t n = std::size_t(view->elementCount());
    switch (view->type) {
    case TensorType::f32:
        // No copy is made: the weight points into the file's bytes, which must outlive it. The
        // cast relies on the alignment test in SafetensorsFile::parse.
        weight.data = reinterpret_cast<const float*>(view->bytes.data());
        return weight;
    case TensorType::f16:
    case TensorType::bf16: {
        // The widened copy stays in m_widened because weight.data points into it after this call
        // returns. Asking again for the same name rewrites the same values at the same size.
        std::vector<float>& widened = m_widened[name];
        widened.resize(n);
        const auto* halves = reinterpret_cast<const std::uint16_t*>(view->bytes.data());
        for (std::size_t i = 0; i < n; ++i)
            widened[i] = view->type == TensorType::f16 ? halfToFloat(halves[i]) : bfloat16ToFloat(halves[i]);
        weight.data = widened.data();
        return weight;
    }
    default:
        return std::unexpected(incompatible(QString::fromStdString(name) + QStringLiteral(" is not floating point")));
    }
}

// Unwraps two layers: the outer one holds a shape or type failure, the inner one is empty when the
// name is absent, which is an error only here.
std::expected<Weight, LoadFailure> WeightSet::get(const std::string& name, const std::vector<std::int64_t>& shape)
{
    auto weight = optional(name, shape);
    if (!weight)
        return std::unexpected(weight.error());
    if (!*weight)
        return std::unexpected(incompatible(QString::fromStdString(name) + QStringLiteral(" is missing")));
    return **weight;
}

// Computes c = a * b, where a is m x k and c is m x n. b is k x n, or n x k when transposeB is
// set. With accumulate the product is added to what c holds; without it the old contents of c are
// ignored.
void gemm(const float* a, const float* b, float* c, std::int64_t m, std::int64_t n, std::int64_t k, bool transposeB, bool accumulate)
{
    // BLAS demands leading dimensions of at least one, so an empty result returns before the call.
    if (m == 0 || n == 0)
        return;
    cblas_sgemm(CblasRowMajor, CblasNoTrans, transposeB ? CblasTrans : CblasNoTrans, blasint(m), blasint(n), blasint(k), 1.f, a,
                blasint(k), b, transposeB ? blasint(k) : blasint(n), accumulate ? 1.f : 0.f, c, blasint(n));
}

// Computes y = x * transposed(w) + bias, with w stored as out x in. Three rows of 4 values and a 2
// x 4 weight give 3 x 2 results. y needs rows * out floats and must not overlap x.
void linear(const float* x, std::int64_t rows, std::int64_t in, const Weight& w, const std::optional<Weight>& bias, float* y)
{
    const std::int64_t out = w.shape[0];
    if (bias) {
        // The bias is laid down first and the product added on top, which saves a second pass over
        // y. Without a bias the product overwrites y instead.
        for (std::int64_t r = 0; r < rows; ++r)
            std::memcpy(y + r * out, bias->data, std::size_t(out) * sizeof(float));
    }
    // One row (every decoding step) is a matrix-vector product: no packing of the weights.
    if (rows == 1) {
        cblas_sgemv(CblasRowMajor, CblasNoTrans, blasint(out), blasint(in), 1.f, w.data, blasint(in), x, 1, bias ? 1.f : 0.f, y, 1);
        return;
    }
    gemm(x, w.data, y, rows, out, in, true, bias.has_value());
}

// Applies the weight to the last dimension and treats the others as rows: [5, 7, 16] with a 32 x
// 16 weight runs 35 rows and gives [5, 7, 32]. The last dimension must not be zero, as it is a
// divisor.
Tensor linear(const Tensor& x, const Weight& w, const std::optional<Weight>& bias)
{
    const std::int64_t rows = std::int64_t(x.count()) / x.shape.back();
    std::vector<std::int64_t> shape = x.shape;
    shape.back() = w.shape[0];
    Tensor y(shape);
    linear(x.data.data(), rows, x.shape.back(), w, bias, y.data.data());
    return y;
}

// Normalizes each row by its own mean and variance, then applies gamma and beta per column. A row
// (1, 3) has mean 2 and variance 1, so it becomes about (-1, 1) before gamma and beta.
void layerNorm(Tensor& x, const Weight& gamma, const Weight& beta, float epsilon)
{
    const std::int64_t width = x.shape.back();
    const std::int64_t rows = std::int64_t(x.count()) / width;
    for (std::int64_t r = 0; r < rows; ++r) {
        float* v = x.data.data() + r * width;
        // Sums in double, so that rounding does not build up over wide rows.
        double mean = 0;
        for (std::int64_t i = 0; i < width; ++i)
            mean += v[i];
        mean /= double(width);
        double variance = 0;
        for (std::int64_t i = 0; i < width; ++i)
            variance += (v[i] - mean) * (v[i] - mean);
        variance /= double(width);
        // Epsilon sits inside the root, so a positive one keeps a constant row, whose variance is
        // zero, from dividing by zero.
        const float scale = float(1.0 / std::sqrt(variance + epsilon));
        for (std::int64_t i = 0; i < width; ++i)
            v[i] = (v[i] - float(mean)) * scale * gamma.data[i] + beta.data[i];
    }
}

void relu(float* x, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i)
        x[i] = std::max(x[i], 0.f);
}

float sigmoid(float x)
{
    // For a very negative x the exponential overflows to infinity and the result is 0, not NaN.
    return 1.f / (1.f + std::exp(-x));
}

void silu(float* x, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i)
        x[i] = x[i] * sigmoid(x[i]);
}

// Turns each row into weights that sum to one, in place. Needs at least one column, because the
// largest element is read without a test.
void softmaxRows(float* x, std::int64_t rows, std::int64_t columns)
{
    for (std::int64_t r = 0; r < rows; ++r) {
        float* v = x + r * columns;
        // Subtracting the largest value leaves the result unchanged but makes the biggest
        // exponential exactly 1. A row (1000, 1000) gives (0.5, 0.5), where exp(1000) would
        // overflow a float; the sum is also at least 1, so the division is sound.
        const float largest = *std::max_element(v, v + columns);
        float sum = 0;
        for (std::int64_t i = 0; i < columns; ++i) {
            v[i] = std::exp(v[i] - largest);
            sum += v[i];
        }
        for (std::int64_t i = 0; i < columns; ++i)
            v[i] /= sum;
    }
}

namespace {

// Output positions along one axis, with padding on both sides and a last partial step dropped.
// Length 80, kernel 3, stride 2 and padding 1 give 79 / 2 + 1 = 40.
std::int64_t convolvedLength(std::int64_t length, int kernel, int stride, int padding)
{
    return (length + 2 * padding - kernel) / stride + 1;
}

} // namespace

// Takes [channels, height, width] and a kernel of [out, in, k, k]; the kernel is taken as square,
// since only shape[2] is read. Unfolding the input patches first turns the whole convolution into
// one matrix product.
Tensor conv2d(const Tensor& x, const Weight& kernel, const std::optional<Weight>& bias, int stride, int padding)
{
    const std::int64_t inChannels = x.shape[0], height = x.shape[1], width = x.shape[2];
    const std::int64_t outChannels = kernel.shape[0];
    const int k = int(kernel.shape[2]);
    const std::int64_t outHeight = convolvedLength(height, k, stride, padding), outWidth = convolvedLength(width, k, stride, padding);
    // im2col: one column per output pixel, one row per (input channel, kernel row, kernel column).
    const std::int64_t patch = inChannels * k * k, pixels = outHeight * outWidth;
    std::vector<float> columns(std::size_t(patch * pixels), 0.f);
    for (std::int64_t c = 0; c < inChannels; ++c) {
        for (int ky = 0; ky < k; ++ky) {
            for (int kx = 0; kx < k; ++kx) {
                // This row order equals the order of the kernel's last three dimensions, so each
                // output channel's weights line up with the rows in gemm. With k = 3, channel 1,
                // ky 0 and kx 2 the row is (1 * 3 + 0) * 3 + 2 = 11.
                float* dst = columns.data() + ((c * k + ky) * k + kx) * pixels;
                for (std::int64_t oy = 0; oy < outHeight; ++oy) {
                    const std::int64_t iy = oy * stride + ky - padding;
                    // Positions outside the input keep the zero from the allocation, which is the
                    // zero padding. With padding 1, output row 0 and kernel row 0 point to input
                    // row -1.
                    if (iy < 0 || iy >= height)
                        continue;
                    for (std::int64_t ox = 0; ox < outWidth; ++ox) {
                        const std::int64_t ix = ox * stride + kx - padding;
                        if (ix >= 0 && ix < width)
                            dst[oy * outWidth + ox] = x.data[std::size_t((c * height + iy) * width + ix)];
                    }
                }
            }
        }
    }
    Tensor y({outChannels, outHeight, outWidth});
    if (bias) {
        // Each output channel's plane starts at its bias, and gemm then adds to it.
        for (std::int64_t o = 0; o < outChannels; ++o)
            std::fill_n(y.data.data() + o * pixels, pixels, bias->data[o]);
    }
    gemm(kernel.data, columns.data(), y.data.data(), outChannels, pixels, patch, false, bias.has_value());
    return y;
}

// Each output channel reads only the input channel of the same index, so the kernel holds k * k
// weights per channel and no sum across channels is needed. That makes direct loops enough,
// without the unfolded copy conv2d builds.
Tensor depthwiseConv2d(const Tensor& x, const Weight& kernel, const std::optional<Weight>& bias, int stride, int padding)
{
    const std::int64_t channels = x.shape[0], height = x.shape[1], width = x.shape[2];
    const int k = int(kernel.shape[2]);
    const std::int64_t outHeight = convolvedLength(height, k, stride, padding), outWidth = convolvedLength(width, k, stride, padding);
    Tensor y({channels, outHeight, outWidth});
    for (std::int64_t c = 0; c < channels; ++c) {
        const float* kc = kernel.data + c * k * k;
        const float* xc = x.data.data() + c * height * width;
        float* yc = y.data.data() + c * outHeight * outWidth;
        for (std::int64_t oy = 0; oy < outHeight; ++oy) {
            for (std::int64_t ox = 0; ox < outWidth; ++ox) {
                float sum = bias ? bias->data[c] : 0.f;
                for (int ky = 0; ky < k; ++ky) {
                    const std::int64_t iy = oy * stride + ky - padding;
                    // Skipping a position counts it as zero, so borders are padded without a
                    // padded copy.
                    if (iy < 0 || iy >= height)
                        continue;
                    for (int kx = 0; kx < k; ++kx) {
                        const std::int64_t ix = ox * stride + kx - padding;
                        if (ix >= 0 && ix < width)
                            sum += kc[ky * k + kx] * xc[iy * width + ix];
                    }
                }
                yc[oy * outWidth + ox] = sum;
            }
        }
    }
    return y;
}

// Convolves along time over [time, channels], unlike the 2-D versions, which put channels first.
// Stride is 1 and the output has as many rows as the input.
Tensor depthwiseConv1d(const Tensor& x, const Weight& kernel, const std::optional<Weight>& bias)
{
    const std::int64_t time = x.shape[0], channels = x.shape[1];
    const int k = int(kernel.shape[2]);
    // Centres an odd kernel on t: with k = 9, half is 4 and row t sees rows t - 4 to t + 4. Near
    // the ends the missing rows count as zero.
    const int half = (k - 1) / 2;
    Tensor y({time, channels});
    for (std::int64_t t = 0; t < time; ++t) {
        float* out = y.row(t);
        for (std::int64_t c = 0; c < channels; ++c)
            out[c] = bias ? bias->data[c] : 0.f;
        // Handles one kernel tap for all channels at a time, so the inner loop walks along rows of
        // x and y instead of jumping between time steps.
        for (int j = 0; j < k; ++j) {
            const std::int64_t source = t + j - half;
            if (source < 0 || source >= time)
                continue;
            const float* in = x.row(source);
            for (std::int64_t c = 0; c < channels; ++c)
                out[c] += kernel.data[c * k + j] * in[c];
        }
    }
    return y;
}

// Uses the stored mean and variance, not those of x, so a row's result does not depend on the
// other rows.
void batchNorm(Tensor& x, const Weight& gamma, const Weight& beta, const Weight& mean, const Weight& variance, float epsilon)
{
    const std::int64_t channels = x.shape.back();
    std::vector<float> scale(static_cast<std::size_t>(channels)), shift(static_cast<std::size_t>(channels));
    for (std::int64_t c = 0; c < channels; ++c) {
        // Folds normalization, gamma and beta into one multiply and add per value. With gamma 2,
        // variance 4, mean 3, beta 1 and a negligible epsilon, scale is 1 and shift -2; the input
        // 5 gives 3, the same as (5 - 3) / 2 * 2 + 1.
        scale[std::size_t(c)] = gamma.data[c] / std::sqrt(variance.data[c] + epsilon);
        shift[std::size_t(c)] = beta.data[c] - mean.data[c] * scale[std::size_t(c)];
    }
    const std::int64_t rows = std::int64_t(x.count()) / channels;
    for (std::int64_t r = 0; r < rows; ++r) {
        float* v = x.row(r);
        for (std::int64_t c = 0; c < channels; ++c)
            v[c] = v[c] * scale[std::size_t(c)] + shift[std::size_t(c)];
    }
}

// Builds one row for each distance between two of length positions, from the largest down: length
// 3 gives rows for 2, 1, 0, -1 and -2. relativePositionAttention depends on this descending order.
Tensor relativePositionEncoding(std::int64_t length, std::int64_t width)
{
    Tensor pe({2 * length - 1, width});
    for (std::int64_t r = 0; r < 2 * length - 1; ++r) {
        const double position = double(length - 1 - r);
        for (std::int64_t i = 0; i + 1 < width + 1; i += 2) {
            // Each sine and cosine pair shares a frequency that falls with the column: width 4
            // gives 1 and 0.01.
            const double frequency = std::exp(-double(i) * std::log(10000.0) / double(width));
            pe.row(r)[i] = float(std::sin(position * frequency));
            // An odd width ends with a sine that has no cosine partner.
            if (i + 1 < width)
                pe.row(r)[i + 1] = float(std::cos(position * frequency));
        }
    }
    return pe;
}

// Attention over all time steps without a mask, where a score adds a content match and a match on
// the distance between the two steps. positions needs 2 * time - 1 rows in the order of
// relativePositionEncoding, and width must be a multiple of heads.
Tensor relativePositionAttention(const Tensor& x, const Tensor& positions, const RelativeAttentionWeights& w, int heads)
{
    const std::int64_t time = x.shape[0], width = x.shape[1], headWidth = width / heads;
    const std::int64_t span = 2 * time - 1;
    const Tensor q = linear(x, w.q, w.qBias), k = linear(x, w.k, w.kBias), v = linear(x, w.v, w.vBias);
    const Tensor p = linear(positions, w.pos, std::nullopt);
    const float scale = 1.f / std::sqrt(float(headWidth));
    Tensor context({time, width});
    // These buffers hold one head at a time and are refilled for each head.
    std::vector<float> qu(static_cast<std::size_t>(time * headWidth)), qv(static_cast<std::size_t>(time * headWidth));
    std::vector<float> kh(static_cast<std::size_t>(time * headWidth)), vh(static_cast<std::size_t>(time * headWidth)), ph(static_cast<std::size_t>(span * headWidth));
    std::vector<float> content(static_cast<std::size_t>(time * time)), position(static_cast<std::size_t>(time * span)), out(static_cast<std::size_t>(time * headWidth));
    for (int h = 0; h < heads; ++h) {
        const std::int64_t offset = h * headWidth;
        for (std::int64_t t = 0; t < time; ++t) {
            for (std::int64_t d = 0; d < headWidth; ++d) {
                const float query = q.row(t)[offset + d];
                // The query is used twice with different learned offsets: qu is matched against
                // the keys, qv against the encoded distances. Both offsets are stored for all
                // heads in a row, hence the index offset + d.
                qu[std::size_t(t * headWidth + d)] = query + w.biasU.data[offset + d];
                qv[std::size_t(t * headWidth + d)] = query + w.biasV.data[offset + d];
                kh[std::size_t(t * headWidth + d)] = k.row(t)[offset + d];
                vh[std::size_t(t * headWidth + d)] = v.row(t)[offset + d];
            }
        }
        for (std::int64_t r = 0; r < span; ++r)
            std::memcpy(ph.data() + r * headWidth, p.row(r) + offset, std::size_t(headWidth) * sizeof(float));
        gemm(qu.data(), kh.data(), content.data(), time, time, headWidth, true);
        gemm(qv.data(), ph.data(), position.data(), time, span, headWidth, true);
        // Row r of the encodings is relative position T−1−r; the pair (i, j) needs i − j.
        for (std::int64_t i = 0; i < time; ++i) {
            for (std::int64_t j = 0; j < time; ++j) {
                // For time 3, i = 0 and j = 2 this gives 2 - (0 - 2) = 4, the row for distance -2.
                // Since i - j lies between -(time - 1) and time - 1, r stays within the span.
                const std::int64_t r = time - 1 - (i - j);
                // Both parts are summed before scaling, so one softmax weighs them together.
                // content is overwritten and holds the attention weights from here on.
                content[std::size_t(i * time + j)] = (content[std::size_t(i * time + j)] + position[std::size_t(i * span + r)]) * scale;
            }
        }
        softmaxRows(content.data(), time, time);
        gemm(content.data(), vh.data(), out.data(), time, headWidth, time);
        // Puts the head's result back into its own columns, so the output projection sees all
        // heads side by side.
        for (std::int64_t t = 0; t < time; ++t)
            std::memcpy(context.row(t) + offset, out.data() + t * headWidth, std::size_t(headWidth) * sizeof(float));
    }
    return linear(context, w.out, w.outBias);
}

// Divides each row by its root mean square without subtracting a mean. A row (3, 4) has mean
// square 12.5 and becomes about (0.85, 1.13) before gamma.
void rmsNorm(float* x, std::int64_t rows, std::int64_t width, const Weight& gamma, float epsilon)
{
    for (std::int64_t r = 0; r < rows; ++r) {
        float* v = x + r * width;
        double squares = 0;
        for (std::int64_t i = 0; i < width; ++i)
            squares += double(v[i]) * v[i];
        const float scale = float(1.0 / std::sqrt(squares / double(width) + epsilon));
        for (std::int64_t i = 0; i < width; ++i)
            v[i] = v[i] * scale * gamma.data[i];
    }
}

// Rotates pairs of values by an angle that grows with the position. Queries and keys turned this
// way have a dot product that depends on the distance between their positions. Position 0 leaves
// the head unchanged.
void applyRotary(float* head, std::int64_t headWidth, std::int64_t position, float theta)
{
    const std::int64_t half = headWidth / 2;
    for (std::int64_t i = 0; i < half; ++i) {
        // With headWidth 4, theta 10000 and position 3, the two pairs turn by 3 and 0.03 radians.
        const double angle = double(position) * std::pow(double(theta), -2.0 * double(i) / double(headWidth));
        const float cosine = float(std::cos(angle)), sine = float(std::sin(angle));
        // Pairs value i with i + half, not with its neighbour; weights trained for the other
        // pairing would give wrong results. Both are copied first because the next line overwrites
        // head[i].
        const float a = head[i], b = head[i + half];
        head[i] = a * cosine - b * sine;
        head[i + half] = b * cosine + a * sine;
    }
}

// Reserves room for the full capacity at once, laid out by position, then key-value head, then
// value, so appending a position later is a plain copy.
KeyValueCache::KeyValueCache(std::int64_t capacity, std::int64_t kvHeads, std::int64_t headWidth)
    : m_capacity(capacity), m_kvHeads(kvHeads), m_headWidth(headWidth),
      m_keys(static_cast<std::size_t>(capacity * kvHeads * headWidth)), m_values(static_cast<std::size_t>(capacity * kvHeads * headWidth))
{
}

// Appends the rows of x to the cache and lets each attend to all positions up to its own, so a
// prompt can be passed at once and later tokens one by one. heads must be a multiple of kvHeads,
// or the head mapping below would leave the cached heads.
std::expected<Tensor, DictationInferenceError> groupedQueryAttention(const Tensor& x, const GroupedAttentionWeights& w, int heads,
                                                                    int kvHeads, float ropeTheta, KeyValueCache& cache,
                                                                    float normEpsilon)
{
    // The head width comes from the cache, not from x, so heads * headWidth may differ from the
    // model width; w.out maps it back.
    const std::int64_t rows = x.shape[0], headWidth = cache.m_headWidth, group = heads / kvHeads;
    const std::int64_t start = cache.m_length, total = start + rows;
    // Checked before anything is written, so a refused call leaves the cache as it was.
    if (total > cache.m_capacity)
        return std::unexpected(DictationInferenceError::outputLimit);
    Tensor q = linear(x, w.q, w.qBias), k = linear(x, w.k, w.kBias), v = linear(x, w.v, w.vBias);
    for (std::int64_t r = 0; r < rows; ++r) {
        // Runs per head: the heads of one position are passed as rows, so they share the same
        // headWidth factors in gamma. It must come before the rotation, because scaling single
        // values afterwards would distort the rotated pairs.
        if (w.qNorm)
            rmsNorm(q.row(r), heads, headWidth, *w.qNorm, normEpsilon);
        if (w.kNorm)
            rmsNorm(k.row(r), kvHeads, headWidth, *w.kNorm, normEpsilon);
        for (int h = 0; h < heads; ++h)
            applyRotary(q.row(r) + h * headWidth, headWidth, start + r, ropeTheta);
        for (int h = 0; h < kvHeads; ++h)
            applyRotary(k.row(r) + h * headWidth, headWidth, start + r, ropeTheta);
        // Keys are stored normalized and rotated, so later calls use them as they are.
        std::memcpy(cache.m_keys.data() + (start + r) * kvHeads * headWidth, k.row(r), std::size_t(kvHeads * headWidth) * sizeof(float));
        std::memcpy(cache.m_values.data() + (start + r) * kvHeads * headWidth, v.row(r), std::size_t(kvHeads * headWidth) * sizeof(float));
    }
    cache.m_length = total;
    const float scale = 1.f / std::sqrt(float(headWidth));
    Tensor context({rows, std::int64_t(heads) * headWidth});
    std::vector<float> scores(static_cast<std::size_t>(total));
    for (std::int64_t r = 0; r < rows; ++r) {
        // All new rows are already in the cache, so this bound is what hides the later ones. With
        // start 5 and 3 rows, row 1 sees the 7 positions 0 to 6.
        const std::int64_t visible = start + r + 1; // causal: up to and including its own position
        for (int h = 0; h < heads; ++h) {
            // Neighbouring query heads share a key-value head: with 16 heads and 8 key-value
            // heads, group is 2 and heads 6 and 7 both read head 3.
            const std::int64_t kvHead = h / group;
            const float* query = q.row(r) + h * headWidth;
            for (std::int64_t p = 0; p < visible; ++p) {
                const float* key = cache.m_keys.data() + (p * kvHeads + kvHead) * headWidth;
                float dot = 0;
                for (std::int64_t d = 0; d < headWidth; ++d)
                    dot += query[d] * key[d];
                scores[std::size_t(p)] = dot * scale;
            }
            // Normalizes just the visible scores; the rest of the buffer may be unset or left from
            // another row.
            softmaxRows(scores.data(), 1, visible);
            float* out = context.row(r) + h * headWidth;
            for (std::int64_t p = 0; p < visible; ++p) {
                const float* value = cache.m_values.data() + (p * kvHeads + kvHead) * headWidth;
                for (std::int64_t d = 0; d < headWidth; ++d)
                    out[d] += scores[std::size_t(p)] * value[d];
            }
        }
    }
    return linear(context, w.out, std::nullopt);
}

// Advances a stack of LSTM layers by one input, updating h and c in place with one row per layer.
// The output of the step is the last layer's row of h. A caller that may need to go back must copy
// h and c first.
void lstmStep(const std::vector<LstmLayer>& layers, const float* input, std::int64_t inputWidth, Tensor& h, Tensor& c)
{
    const std::int64_t hidden = h.shape[1];
    std::vector<float> gates(static_cast<std::size_t>(4 * hidden)), recurrent(static_cast<std::size_t>(4 * hidden));
    std::vector<float> layerInput(input, input + inputWidth);
    for (std::size_t l = 0; l < layers.size(); ++l) {
        const LstmLayer& layer = layers[l];
        linear(layerInput.data(), 1, std::int64_t(layerInput.size()), layer.inputWeights, layer.inputBias, gates.data());
        // Reads this layer's h from the previous step, so it has to run before the loop below
        // overwrites that row.
        linear(h.row(std::int64_t(l)), 1, hidden, layer.hiddenWeights, layer.hiddenBias, recurrent.data());
        float* hl = h.row(std::int64_t(l));
        float* cl = c.row(std::int64_t(l));
        for (std::int64_t i = 0; i < hidden; ++i) {
            // The weights deliver four blocks of hidden values in the order input gate, forget
            // gate, cell candidate, output gate. With hidden 640, unit 0 reads indices 0, 640,
            // 1280 and 1920.
            const float in = sigmoid(gates[std::size_t(i)] + recurrent[std::size_t(i)]);
            const float forget = sigmoid(gates[std::size_t(hidden + i)] + recurrent[std::size_t(hidden + i)]);
            const float cell = std::tanh(gates[std::size_t(2 * hidden + i)] + recurrent[std::size_t(2 * hidden + i)]);
            const float out = sigmoid(gates[std::size_t(3 * hidden + i)] + recurrent[std::size_t(3 * hidden + i)]);
            // The cell is updated first because the new h is computed from the new cell value.
            cl[i] = forget * cl[i] + in * cell;
            hl[i] = out * std::tanh(cl[i]);
        }
        // The next layer takes this layer's new h as input, so its input width must equal hidden,
        // whatever inputWidth was.
        layerInput.assign(hl, hl + hidden);
    }
}

} // namespace kv::voxscribe
