#include "workers/voxscribe/dictation_mel.h"

#include <cblas.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace kv::voxscribe {
namespace {

constexpr int kBasisColumns = 2 * DictationMel::kBins;
constexpr float kTwoPi = 6.283185f;

} // namespace

DictationMel::DictationMel()
    : m_window(kWindow), m_filters(std::size_t(kBands) * kBins), m_basis(std::size_t(kWindow) * kBasisColumns)
{
    for (int i = 0; i < kWindow; ++i)
        m_window[std::size_t(i)] = 0.5f - 0.5f * std::cos(kTwoPi * float(i) / float(kWindow));
    // The 400-point DFT as one matrix: the frames of a recording times this basis give all bins
    // of all frames in one product. Angles are reduced modulo 400 exactly before the cosine.
    for (int i = 0; i < kWindow; ++i) {
        for (int j = 0; j < kBins; ++j) {
            const double angle = -2.0 * M_PI * double((i * j) % kWindow) / double(kWindow);
            m_basis[std::size_t(i) * kBasisColumns + std::size_t(2 * j)] = float(std::cos(angle));
            m_basis[std::size_t(i) * kBasisColumns + std::size_t(2 * j + 1)] = float(std::sin(angle));
        }
    }
    // Slaney mel scale: linear below 1 kHz, logarithmic above; 8 kHz is 45.245644 mel.
    float points[kBands + 2];
    for (int p = 0; p < kBands + 2; ++p) {
        const float mel = float(p) * 45.245644f / float(kBands + 1);
        points[p] = mel < 15.f ? 66.666664f * mel : 1000.f * std::exp((mel - 15.f) * 0.068751775f);
    }
    // Triangles normalised to equal area.
    for (int b = 0; b < kBands; ++b) {
        for (int j = 0; j < kBins; ++j) {
            const float f = 40.f * float(j);
            const float lower = (f - points[b]) / (points[b + 1] - points[b]);
            const float upper = (points[b + 2] - f) / (points[b + 2] - points[b + 1]);
            m_filters[std::size_t(b) * kBins + std::size_t(j)] =
                std::max(0.f, std::min(lower, upper)) * 2.f / (points[b + 2] - points[b]);
        }
    }
}

int DictationMel::capacityFor(std::size_t n)
{
    static constexpr int kCapacities[] = {100, 200, 400, 600, 800, 1000, 1500, 2000, 3000};
    if (n < std::size_t(kHop))
        return 0;
    for (int capacity : kCapacities) {
        if (n < std::size_t(kHop) * std::size_t(capacity) + std::size_t(kHop))
            return capacity;
    }
    return 0;
}

std::expected<DictationMel::Spectrogram, DictationInferenceError> DictationMel::spectrogram(std::span<const float> samples) const
{
    const std::size_t n = samples.size();
    const int capacity = capacityFor(n);
    if (capacity == 0)
        return std::unexpected(DictationInferenceError::invalidAudio);
    const int frames = std::min(int((200 + n - 1) / kHop) + 1, capacity);

    // Windowed frames, reflected at the first sample (which is not repeated), zero past the end.
    std::vector<float> input(std::size_t(frames) * kWindow);
    for (int t = 0; t < frames; ++t) {
        float* row = input.data() + std::size_t(t) * kWindow;
        for (int i = 0; i < kWindow; ++i) {
            long p = long(kHop) * t + i - 200;
            if (p < 0)
                p = -p;
            row[i] = std::size_t(p) < n ? samples[std::size_t(p)] * m_window[std::size_t(i)] : 0.f;
        }
    }
    std::vector<float> spectrum(std::size_t(frames) * kBasisColumns);
    cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasNoTrans, frames, kBasisColumns, kWindow, 1.f, input.data(), kWindow,
                m_basis.data(), kBasisColumns, 0.f, spectrum.data(), kBasisColumns);
    // Power, bin-major over all `capacity` frames; frames past the audio stay zero.
    std::vector<float> power(std::size_t(kBins) * std::size_t(capacity), 0.f);
    for (int t = 0; t < frames; ++t) {
        const float* row = spectrum.data() + std::size_t(t) * kBasisColumns;
        for (int j = 0; j < kBins; ++j)
            power[std::size_t(j) * std::size_t(capacity) + std::size_t(t)] = row[2 * j] * row[2 * j] + row[2 * j + 1] * row[2 * j + 1];
    }
    Spectrogram result;
    result.capacity = capacity;
    result.audioFrames = int(n / kHop);
    result.values.assign(std::size_t(kBands) * std::size_t(capacity), 0.f);
    cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasNoTrans, kBands, capacity, kBins, 1.f, m_filters.data(), kBins,
                power.data(), capacity, 0.f, result.values.data(), capacity);
    float largest = -10.f;
    for (float& v : result.values) {
        v = v >= 1e-10f ? std::log10(v) : -10.f;
        largest = std::max(largest, v);
    }
    for (float& v : result.values)
        v = (std::max(v, largest - 8.f) + 4.f) * 0.25f;
    return result;
}

PowerSpectrum::PowerSpectrum(int n)
    : m_n(n), m_reversed(static_cast<std::size_t>(std::max(n / 2, 1))), m_cos(static_cast<std::size_t>(n / 2)), m_sin(static_cast<std::size_t>(n / 2))
{
    // The n real values go in as n/2 complex ones, so the complex transform is of n/2.
    const int half = std::max(n / 2, 1);
    int bits = 0;
    while ((1 << bits) < half)
        ++bits;
    for (int i = 0; i < half; ++i) {
        int r = 0;
        for (int b = 0; b < bits; ++b)
            r |= ((i >> b) & 1) << (bits - 1 - b);
        m_reversed[std::size_t(i)] = r;
    }
    for (int k = 0; k < n / 2; ++k) {
        const double angle = -2.0 * M_PI * double(k) / double(n);
        m_cos[std::size_t(k)] = float(std::cos(angle));
        m_sin[std::size_t(k)] = float(std::sin(angle));
    }
    // Each stage's twiddles side by side (those of a transform of `length` from length / 2 − 1
    // on), so that a stage's butterflies read them in order.
    for (int length = 2; length <= half; length *= 2)
        for (int k = 0; k < length / 2; ++k) {
            m_stageCos.push_back(m_cos[std::size_t(k * (n / length))]);
            m_stageSin.push_back(m_sin[std::size_t(k * (n / length))]);
        }
}

namespace {
using Four = float __attribute__((vector_size(16)));
} // namespace

void PowerSpectrum::compute(const float* input, float* power) const
{
    // The even values as real parts and the odd ones as imaginary parts of n/2 complex values:
    // one transform of n/2 gives both halves' spectra, which one pass then parts and joins. Half
    // the butterflies of a complex transform of n.
    const int m = m_n / 2;
    std::vector<float> re(static_cast<std::size_t>(m)), im(static_cast<std::size_t>(m));
    for (int i = 0; i < m; ++i) {
        const std::size_t r = std::size_t(m_reversed[std::size_t(i)]);
        re[r] = input[2 * i];
        im[r] = input[2 * i + 1];
    }
    // The first two stages at once, four values at a time: their twiddles are 1 and −i, so they
    // need no multiplications.
    int first = 2;
    if (m >= 4) {
        for (int start = 0; start < m; start += 4) {
            float* r = re.data() + start;
            float* i = im.data() + start;
            const float r0 = r[0] + r[1], i0 = i[0] + i[1], r1 = r[0] - r[1], i1 = i[0] - i[1];
            const float r2 = r[2] + r[3], i2 = i[2] + i[3], r3 = r[2] - r[3], i3 = i[2] - i[3];
            r[0] = r0 + r2;
            i[0] = i0 + i2;
            r[2] = r0 - r2;
            i[2] = i0 - i2;
            // (r3 + i·i3)·(−i) = i3 − i·r3
            r[1] = r1 + i3;
            i[1] = i1 - r3;
            r[3] = r1 - i3;
            i[3] = i1 + r3;
        }
        first = 8;
    }
    for (int length = first; length <= m; length *= 2) {
        const int half = length / 2;
        const float* wr = m_stageCos.data() + (half - 1);
        const float* wi = m_stageSin.data() + (half - 1);
        for (int start = 0; start < m; start += length) {
            float* reA = re.data() + start;
            float* imA = im.data() + start;
            float* reB = reA + half;
            float* imB = imA + half;
            int k = 0;
            // Four butterflies at a time where a stage has that many in a row (every stage from
            // the third on: their counts are powers of two); the same arithmetic as one at a time.
            for (; k + 4 <= half; k += 4) {
                Four ar, ai, br, bi, c, si;
                std::memcpy(&ar, reA + k, sizeof ar);
                std::memcpy(&ai, imA + k, sizeof ai);
                std::memcpy(&br, reB + k, sizeof br);
                std::memcpy(&bi, imB + k, sizeof bi);
                std::memcpy(&c, wr + k, sizeof c);
                std::memcpy(&si, wi + k, sizeof si);
                const Four tr = br * c - bi * si, ti = br * si + bi * c;
                const Four nbr = ar - tr, nbi = ai - ti, nar = ar + tr, nai = ai + ti;
                std::memcpy(reB + k, &nbr, sizeof nbr);
                std::memcpy(imB + k, &nbi, sizeof nbi);
                std::memcpy(reA + k, &nar, sizeof nar);
                std::memcpy(imA + k, &nai, sizeof nai);
            }
            for (; k < half; ++k) {
                const float tr = reB[k] * wr[k] - imB[k] * wi[k], ti = reB[k] * wi[k] + imB[k] * wr[k];
                reB[k] = reA[k] - tr;
                imB[k] = imA[k] - ti;
                reA[k] += tr;
                imA[k] += ti;
            }
        }
    }
    // With Z the transform of the pairs, the even values' spectrum is E_k = (Z_k + conj Z_{m−k}) / 2,
    // the odd values' O_k = (Z_k − conj Z_{m−k}) / 2i, and X_k = E_k + e^{−2πik/n} O_k.
    const float sum = re[0] + im[0], difference = re[0] - im[0];
    power[0] = sum * sum;
    power[m] = difference * difference;
    for (int k = 1; k < m; ++k) {
        const std::size_t j = std::size_t(k), mirror = std::size_t(m - k);
        const float er = 0.5f * (re[j] + re[mirror]), ei = 0.5f * (im[j] - im[mirror]);
        const float orr = 0.5f * (im[j] + im[mirror]), oi = -0.5f * (re[j] - re[mirror]);
        const float c = m_cos[j], s = m_sin[j];
        const float xr = er + c * orr - s * oi, xi = ei + c * oi + s * orr;
        power[k] = xr * xr + xi * xi;
    }
}

std::vector<std::pair<std::size_t, std::size_t>> splitAtQuietPoints(std::span<const float> samples, std::size_t maxLength)
{
    constexpr std::size_t kQuietWindow = 3200; // 200 ms
    constexpr std::size_t kSearch = 48'000;    // the last 3 s before the limit
    constexpr std::size_t kStep = 160;
    std::vector<std::pair<std::size_t, std::size_t>> ranges;
    const std::size_t n = samples.size();
    if (n == 0 || maxLength == 0)
        return ranges;
    std::size_t start = 0;
    for (;;) {
        std::size_t end = start + maxLength;
        if (end >= n) {
            ranges.emplace_back(start, n);
            return ranges;
        }
        if (maxLength >= kQuietWindow) {
            const std::size_t first = end >= kSearch ? std::max(end - kSearch, start) : start;
            std::size_t best = first;
            float bestEnergy = INFINITY;
            for (std::size_t l = first; l + kQuietWindow <= end; l += kStep) {
                float energy = 0.f;
                for (std::size_t i = l; i < l + kQuietWindow; ++i)
                    energy += samples[i] * samples[i];
                // The later window wins a tie.
                if (energy <= bestEnergy) {
                    bestEnergy = energy;
                    best = l;
                }
            }
            end = best + kQuietWindow / 2;
        }
        ranges.emplace_back(start, end);
        start = end;
    }
}

float halfToFloat(std::uint16_t half)
{
    const std::uint32_t sign = std::uint32_t(half & 0x8000) << 16;
    const std::uint32_t exponent = (half >> 10) & 0x1F;
    std::uint32_t mantissa = half & 0x3FF;
    std::uint32_t bits;
    if (exponent == 0) {
        if (mantissa == 0) {
            bits = sign;
        } else {
            // Subnormal: normalise into a single-precision normal.
            int shift = 0;
            while (!(mantissa & 0x400)) {
                mantissa <<= 1;
                ++shift;
            }
            mantissa &= 0x3FF;
            bits = sign | std::uint32_t(127 - 15 - shift + 1) << 23 | mantissa << 13;
        }
    } else if (exponent == 0x1F) {
        bits = sign | 0x7F800000u | mantissa << 13;
    } else {
        bits = sign | (exponent + 127 - 15) << 23 | mantissa << 13;
    }
    return std::bit_cast<float>(bits);
}

std::uint16_t floatToHalf(float value)
{
    // Round to nearest even, through the hardware-independent bit route.
    const std::uint32_t bits = std::bit_cast<std::uint32_t>(value);
    const std::uint32_t sign = (bits >> 16) & 0x8000;
    const std::uint32_t magnitude = bits & 0x7FFFFFFF;
    if (magnitude >= 0x7F800000)
        return std::uint16_t(sign | 0x7C00 | (magnitude > 0x7F800000 ? 0x200 : 0));
    if (magnitude >= 0x477FF000) // rounds to beyond 65504
        return std::uint16_t(sign | 0x7C00);
    if (magnitude < 0x38800000) { // below the smallest normal half
        const float scaled = std::bit_cast<float>(magnitude) * 16777216.f; // × 2^24
        return std::uint16_t(sign | std::uint32_t(std::nearbyint(scaled)));
    }
    const std::uint32_t rounded = magnitude + 0xFFF + ((magnitude >> 13) & 1);
    return std::uint16_t(sign | ((rounded - (112u << 23)) >> 13));
}

float bfloat16ToFloat(std::uint16_t value)
{
    return std::bit_cast<float>(std::uint32_t(value) << 16);
}

std::expected<std::size_t, DictationInferenceError> argmaxLogits(std::span<const std::uint16_t> logits)
{
    if (logits.empty())
        return std::unexpected(DictationInferenceError::incompatibleModel);
    std::size_t best = 0;
    float bestValue = halfToFloat(logits[0]);
    for (std::size_t i = 1; i < logits.size(); ++i) {
        const float value = halfToFloat(logits[i]);
        if (value > bestValue) {
            bestValue = value;
            best = i;
        }
    }
    return best;
}

} // namespace kv::voxscribe
