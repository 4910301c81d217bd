#pragma once
// What the dictation panel shows: the bars of the microphone's levels while listening, a sweeping
// wave while transcribing. Main thread only.

#include "dictation/dictation_spectrum.h"
#include "platform/observable.h"

#include <vector>

namespace kv {

class DictationDisplayState {
public:
    enum class Phase { listening, transcribing };
    static constexpr std::size_t kBars = DictationSpectrum::kBands;

    Observable<Phase> phase{Phase::listening};
    // One level per bar, first bar first; a list equal to the current one notifies nobody (a NaN
    // never compares equal, so it always notifies).
    Observable<std::vector<float>> levels{std::vector<float>(kBars, 0.0f)};
};

} // namespace kv
