#pragma once
// The recognizers' shared signal processing: the log-mel front end of the Qwen audio encoder
// (128 bands of 10 ms frames, scaled the way that encoder expects), the cutting of long
// recordings at quiet points, and the argmax over half-precision logits.

#include "workers/voxscribe/recognizer.h"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <utility>
#include <vector>

namespace kv::voxscribe {

class DictationMel {
public:
    static constexpr int kBands = 128;
    static constexpr int kBins = 201;
    static constexpr int kWindow = 400;
    static constexpr int kHop = 160;

    DictationMel();

    struct Spectrogram {
        std::vector<float> values; // kBands × capacity, band-major (b·capacity + t)
        int audioFrames = 0;       // ⌊n / 160⌋
        int capacity = 0;
    };
    // 160 to 480,159 samples; `invalidAudio` outside.
    std::expected<Spectrogram, DictationInferenceError> spectrogram(std::span<const float> samples) const;

    // The fixed capacity for n samples, or 0 when n is outside the accepted range.
    static int capacityFor(std::size_t n);
    const std::vector<float>& filters() const { return m_filters; }

private:
    std::vector<float> m_window;  // 400
    std::vector<float> m_filters; // 128 × 201
    std::vector<float> m_basis;   // 400 × 402: cos and −sin of bin j in columns 2j, 2j+1
};

// The power spectrum |X_j|², j = 0…n/2, of n real values, n a power of two (the real values as
// n/2 complex ones through an iterative radix-2 transform with precomputed twiddles).
class PowerSpectrum {
public:
    explicit PowerSpectrum(int n);
    int size() const { return m_n; }
    void compute(const float* input, float* power) const;

private:
    int m_n;
    std::vector<int> m_reversed;     // bit reversal over n/2
    std::vector<float> m_cos, m_sin; // n/2 twiddles e^{−2πik/n}
    std::vector<float> m_stageCos, m_stageSin; // the same, stage by stage
};

// Half-open ranges that cover [0, n) in order, none longer than maxLength, each but the last
// ending in the middle of the quietest 200 ms of the last 3 s before its limit.
std::vector<std::pair<std::size_t, std::size_t>> splitAtQuietPoints(std::span<const float> samples, std::size_t maxLength);

float halfToFloat(std::uint16_t half);
std::uint16_t floatToHalf(float value);
float bfloat16ToFloat(std::uint16_t value);

// The index of the largest of half-precision logits, the lowest index among equal maxima;
// `incompatibleModel` for an empty vector.
std::expected<std::size_t, DictationInferenceError> argmaxLogits(std::span<const std::uint16_t> logits);

} // namespace kv::voxscribe
