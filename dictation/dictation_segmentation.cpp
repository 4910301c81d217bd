/*
 * Decides where a recording is cut by comparing the energy of 3,200-sample windows. endsInPause
 * compares the stretch's end with its loudest window, splitPoint looks for the quietest window
 * near the end, and contextStart looks back from a position for a quiet start. All three return
 * early on short input, which keeps later unsigned subtractions from wrapping, and they share no
 * state.
 */
#include "dictation/dictation_segmentation.h"

#include <algorithm>
#include <cassert>

namespace kv::dictation_segmentation {

float windowEnergy(std::span<const float> samples, std::size_t start, std::size_t count)
{
    assert(start + count <= samples.size());
    float sum = 0;
    for (std::size_t i = start; i < start + count; ++i)
        sum += samples[i] * samples[i];
    return sum;
}

bool endsInPause(std::span<const float> samples, std::size_t s, std::size_t e)
{
    assert(s <= e && e <= samples.size());
    if (e - s < kMinimumStretch)
        return false;
    float loudest = 0;
    for (std::size_t w = s; w + kWindow <= e; w += kCoarseHop)
        loudest = std::max(loudest, windowEnergy(samples, w, kWindow));
    if (!(loudest > 0))
        return false;
    const std::size_t t = std::max(s, e - kTail);
    float total = 0;
    std::size_t windows = 0;
    for (std::size_t w = t; w + kWindow <= e; w += kCoarseHop) {
        total += windowEnergy(samples, w, kWindow);
        ++windows;
    }
    const float mean = windows ? total / static_cast<float>(windows) : 0;
    // Energies are sums of squares, so 0.05 here means roughly 22% of the loudest window's
    // amplitude.
    return kPauseRatio * loudest >= mean;
}

std::size_t splitPoint(std::span<const float> samples, std::size_t s, std::size_t e)
{
    assert(s <= e && e <= samples.size());
    if (e - s < kMinimumStretch)
        return s;
    // Compares before subtracting, because e - kLookBack would wrap when e is under 48,000.
    const std::size_t first = e >= s + kLookBack ? e - kLookBack : s;
    std::size_t best = first;
    float bestEnergy = windowEnergy(samples, first, kWindow);
    auto consider = [&](std::size_t w) {
        const float energy = windowEnergy(samples, w, kWindow);
        if (energy <= bestEnergy) { // ties: the later window wins
            bestEnergy = energy;
            best = w;
        }
    };
    std::size_t w = first + kFineHop;
    for (; w + kWindow <= e; w += kFineHop)
        consider(w);
    // The window ending exactly at e is always a candidate, on the hop grid or not.
    if (w - kFineHop != e - kWindow)
        consider(e - kWindow);
    // The cut falls in the middle of the window, so half of the quiet lies on each side.
    return best + kCoarseHop;
}

std::size_t contextStart(std::span<const float> samples, std::size_t o)
{
    assert(o <= samples.size());
    if (o <= kMinimumStretch)
        return 0;
    // Falls back to a start exactly 32,000 samples back; only a strictly quieter window replaces
    // it, and then by its middle.
    std::size_t candidate = o - kMinimumStretch;
    float bestEnergy = windowEnergy(samples, candidate, kWindow);
    auto consider = [&](std::size_t w) {
        const float energy = windowEnergy(samples, w, kWindow);
        if (energy < bestEnergy) { // ties: the earlier candidate stays
            bestEnergy = energy;
            candidate = w + kCoarseHop;
        }
    };
    const std::size_t first = std::max(o, kLookBack) - kLookBack;
    std::size_t w = first;
    for (; w + kWindow <= o; w += kFineHop)
        consider(w);
    if (w - kFineHop != o - kWindow)
        consider(o - kWindow);
    return candidate;
}

} // namespace kv::dictation_segmentation
