#pragma once
// The 21 bar levels of the dictation panel: the loudness of 21 logarithmic frequency bands
// (32 Hz to 5 kHz) of the newest 512 microphone samples, each in 0 (inclusive) to 1
// (exclusive). Reuses its buffers; one thread at a time (the capture's audio thread).

#include <array>
#include <complex>
#include <cstddef>
#include <span>
#include <utility>
#include <vector>

namespace kv {

class DictationSpectrum {
public:
    static constexpr std::size_t kPoints = 512;
    static constexpr std::size_t kBands = 21;

    DictationSpectrum();

    std::array<float, kBands> levels(std::span<const float> samples);

    // Half-open bin ranges of the bands, lowest first.
    const std::array<std::pair<std::size_t, std::size_t>, kBands>& bands() const { return m_bands; }
    const std::array<float, kPoints>& window() const { return m_window; }

private:
    void transform();

    std::array<float, kPoints> m_window{};
    std::array<std::pair<std::size_t, std::size_t>, kBands> m_bands{};
    std::array<std::complex<float>, kPoints> m_twiddles{};
    std::array<std::size_t, kPoints> m_bitReversed{};
    std::array<std::complex<float>, kPoints> m_work{};
};

} // namespace kv
