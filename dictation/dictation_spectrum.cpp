/*
 * Turns the newest samples into 21 bar levels by windowing them, running a Fourier transform and
 * summing the power in each band. The constructor prepares the window, band ranges, twiddle
 * factors and bit-reversed indices once, and they stay fixed afterwards. levels fills m_work
 * completely, transform replaces it in place with the spectrum, and the band sums then read it, so
 * calls on one object must not overlap.
 */
#include "dictation/dictation_spectrum.h"

#include <algorithm>
#include <cmath>

namespace kv {

DictationSpectrum::DictationSpectrum()
{
    for (std::size_t i = 0; i < kPoints; ++i)
        m_window[i] = 0.5f - 0.5f * std::cos(6.283185f * static_cast<float>(i) / 511.0f);

    std::array<std::size_t, kBands + 1> edges{};
    for (std::size_t k = 0; k <= kBands; ++k)
        edges[k] = static_cast<std::size_t>(32.0 * std::pow(156.25, static_cast<double>(k) / 21.0) * 512.0 / 16000.0);
    // Low edges truncate to the same bin, so each band is given at least one: edges 1 and 1 become
    // [1, 2), and neighbouring bands may share a bin.
    for (std::size_t j = 0; j < kBands; ++j)
        m_bands[j] = {edges[j], std::max(edges[j] + 1, edges[j + 1])};

    // An iterative radix-2 transform: 512 points is small enough that a plan of our own beats
    // pulling in a transform library for one meter.
    for (std::size_t k = 0; k < kPoints / 2; ++k) {
        const double angle = -2.0 * M_PI * static_cast<double>(k) / static_cast<double>(kPoints);
        m_twiddles[k] = {static_cast<float>(std::cos(angle)), static_cast<float>(std::sin(angle))};
    }
    constexpr std::size_t bits = 9;
    for (std::size_t i = 0; i < kPoints; ++i) {
        std::size_t reversed = 0;
        for (std::size_t b = 0; b < bits; ++b)
            reversed |= ((i >> b) & 1u) << (bits - 1 - b);
        m_bitReversed[i] = reversed;
    }
}

void DictationSpectrum::transform()
{
    for (std::size_t i = 0; i < kPoints; ++i) {
        // Swapping only when i is the smaller index keeps each pair from being swapped back.
        if (i < m_bitReversed[i])
            std::swap(m_work[i], m_work[m_bitReversed[i]]);
    }
    for (std::size_t size = 2; size <= kPoints; size *= 2) {
        const std::size_t half = size / 2;
        const std::size_t step = kPoints / size;
        for (std::size_t start = 0; start < kPoints; start += size) {
            for (std::size_t k = 0; k < half; ++k) {
                // step strides through the one 512-point table: for size 8, k = 1 uses entry 64,
                // an eighth of a turn.
                const std::complex<float> t = m_twiddles[k * step] * m_work[start + k + half];
                m_work[start + k + half] = m_work[start + k] - t;
                m_work[start + k] += t;
            }
        }
    }
}

std::array<float, DictationSpectrum::kBands> DictationSpectrum::levels(std::span<const float> samples)
{
    const std::size_t taken = std::min(samples.size(), kPoints);
    const std::span<const float> last = samples.subspan(samples.size() - taken);
    for (std::size_t i = 0; i < kPoints; ++i)
        m_work[i] = {i < taken ? last[i] * m_window[i] : 0.0f, 0.0f};
    transform();

    std::array<float, kBands> result{};
    for (std::size_t j = 0; j < kBands; ++j) {
        float power = 0;
        for (std::size_t k = m_bands[j].first; k < m_bands[j].second; ++k)
            power += std::norm(m_work[k]);
        const float a = std::sqrt(power);
        const float b = std::sqrt(a * 0.001953125f);
        // Band magnitudes up to 0.32 read as zero, since sqrt(0.32 / 512) = 0.025.
        float m = std::max(0.0f, (b - 0.025f) * 15.0f);
        if (std::isnan(m))
            m = 0;
        // For huge m the quotient rounds to 1; keep the meter strictly below full.
        const float level = m / std::sqrt(m * m + 1.0f);
        // A power that overflows makes m infinite and the quotient NaN, so it is mapped to the
        // largest float below 1.
        result[j] = std::isfinite(level) ? std::min(level, std::nextafter(1.0f, 0.0f)) : (std::isinf(m) ? std::nextafter(1.0f, 0.0f) : 0.0f);
    }
    return result;
}

} // namespace kv
