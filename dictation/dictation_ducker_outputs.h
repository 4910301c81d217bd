#pragma once
// The ducker's two ways to a device over the sound server: the default output, and an output
// found again by its sink name (the device id the saved volume keeps). Each read or write is one
// round trip to the local server, bounded by the backend's reply deadline.

#include "dictation/dictation_audio_ducker.h"
#include "platform/audio_backend.h"

#include <memory>

namespace kv {

struct DictationDuckerOutputs {
    DictationAudioDucker::DefaultOutput defaultOutput;
    DictationAudioDucker::ResolveOutput resolveOutput;
};

DictationDuckerOutputs duckerOutputs(std::shared_ptr<AudioBackend> backend);

// "dictation-volume.json" in the application-support folder.
class Paths;
QString dictationVolumeFile(const Paths& paths);

} // namespace kv
