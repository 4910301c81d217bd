#pragma once
// The start and stop sounds of a dictation; an absent sound stays silent. Header only, so the
// multimedia module can make the sounds without the rest of dictation.

#include <memory>

namespace kv {

class DictationCueRunner {
public:
    class Sound {
    public:
        virtual ~Sound() = default;
        virtual bool play() = 0;
        virtual bool stop() = 0;
    };
    std::unique_ptr<Sound> startSound;
    std::unique_ptr<Sound> stopSound;

    // Stops both sounds, then plays the stop sound or the start sound.
    void play(bool stop)
    {
        if (startSound)
            startSound->stop();
        if (stopSound)
            stopSound->stop();
        if (Sound* sound = stop ? stopSound.get() : startSound.get())
            sound->play();
    }
};

} // namespace kv
