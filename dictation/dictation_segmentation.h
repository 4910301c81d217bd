#pragma once
// Where live dictation cuts the recording into chunks: whether the newest stretch ends in a
// pause, where to cut it (its quietest moment in the last 3 s), and how far back a chunk starts
// so that it overlaps audio already transcribed. Pure functions over 16 kHz mono samples;
// indices must satisfy 0 <= s <= e <= samples.size() (and 0 <= o <= samples.size()).

#include <cstddef>
#include <span>

namespace kv::dictation_segmentation {

inline constexpr std::size_t kWindow = 3'200;
inline constexpr std::size_t kCoarseHop = 1'600;
inline constexpr std::size_t kFineHop = 160;
inline constexpr std::size_t kMinimumStretch = 32'000;
inline constexpr std::size_t kLookBack = 48'000;
inline constexpr std::size_t kTail = 8'000;
inline constexpr float kPauseRatio = 0.05f;
// Pending audio at which a chunk is cut even without a pause.
inline constexpr std::size_t kForcedChunk = 128'000;

float windowEnergy(std::span<const float> samples, std::size_t start, std::size_t count);
bool endsInPause(std::span<const float> samples, std::size_t s, std::size_t e);
std::size_t splitPoint(std::span<const float> samples, std::size_t s, std::size_t e);
std::size_t contextStart(std::span<const float> samples, std::size_t o);

} // namespace kv::dictation_segmentation
