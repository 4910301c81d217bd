/*
 * Checks AudioControl against a fake backend whose channels, mute state and failures are set
 * directly, so no sound server is needed. Each test arranges the fake, calls the control and then
 * looks at the returned value and at what reached the fake. The microphone test also passes in its
 * own sleep, which records the pauses instead of waiting.
 */
#include "system/audio_control.h"
#include "system/fake_audio_backend.h"

#include <gtest/gtest.h>

namespace kv {
namespace {

using testing::FakeAudioBackend;

TEST(AudioControl, VolumeStepsSnapToTwentieths)
{
    // Current level, direction and expected level. The cases cover both ends, levels between two
    // twentieths, and readings outside the range: 1.5 counts as full and -0.2 as silent.
    const std::vector<std::tuple<double, bool, double>> cases{
        {0, true, 0.05},    {0.97, true, 1.0},  {1.0, true, 1.0},   {0.05, false, 0},
        {0, false, 0},      {0.512, true, 0.55}, {0.512, false, 0.45}, {1.5, true, 1.0},
        {-0.2, true, 0.05},
    };
    for (const auto& [current, up, expected] : cases)
        EXPECT_NEAR(AudioControl::steppedLevel(current, up), expected, 1e-9) << current << (up ? " up" : " down");
}

TEST(AudioControl, ReadsTheMeanAndWritesEveryChannelUnmutingAboveZero)
{
    FakeAudioBackend backend;
    backend.channels = {0.2, 0.4};
    backend.muted = true;
    AudioControl audio(backend);
    EXPECT_NEAR(*audio.outputVolume(), 0.3, 1e-9);
    // The mean 0.3 is six twentieths, so one step up is 7/20, and both channels receive 0.35
    // although they differed before.
    ASSERT_TRUE(audio.stepVolume(true).has_value());
    EXPECT_EQ(backend.channels, (std::vector<double>{0.35, 0.35}));
    EXPECT_EQ(backend.muted, false);
    // Zero leaves the mute state alone.
    backend.muted = true;
    ASSERT_TRUE(audio.setOutputVolume(0).has_value());
    EXPECT_EQ(backend.muted, true);
    // An amplified device counts as full.
    backend.channels = {1.5, 1.5};
    EXPECT_DOUBLE_EQ(*audio.outputVolume(), 1.0);
}

TEST(AudioControl, MuteWithoutAMuteControlGoesThroughTheVolume)
{
    FakeAudioBackend backend;
    // An empty optional is how the backend says that the device has no mute control.
    backend.muted.reset();
    backend.channels = {0.3};
    AudioControl audio(backend);
    ASSERT_TRUE(audio.toggleOutputMute().has_value());
    EXPECT_EQ(backend.channels, std::vector<double>{0});
    EXPECT_TRUE(audio.volumeState()->muted);
    ASSERT_TRUE(audio.toggleOutputMute().has_value());
    // The tolerance is needed because the remembered level is stored as a float, which does not
    // hold 0.3 as exactly as the double does.
    EXPECT_NEAR(backend.channels[0], 0.3, 1e-6);
    EXPECT_FALSE(audio.volumeState()->muted);

    FakeAudioBackend silent;
    silent.muted.reset();
    silent.channels = {0};
    AudioControl fresh(silent);
    ASSERT_TRUE(fresh.toggleOutputMute().has_value());
    // Nothing audible was silenced on this control before, so the toggle falls back to the initial
    // level.
    EXPECT_NEAR(silent.channels[0], 0.5, 1e-6);
}

TEST(AudioControl, FailuresAreSentences)
{
    FakeAudioBackend backend;
    backend.hasOutput = false;
    AudioControl audio(backend);
    // The plain fact first, then how to go on: a device to connect, where to choose one, and the
    // sound server to check when the desktop lists none.
    const QString noOutput = audio.stepVolume(true).error();
    EXPECT_TRUE(noOutput.startsWith(QStringLiteral("No audio output device is available. "))) << noOutput.toStdString();
    EXPECT_TRUE(noOutput.contains(QStringLiteral("Sound settings")) && noOutput.contains(QStringLiteral("systemctl --user")))
        << noOutput.toStdString();
    backend.hasOutput = true;
    // A device that is present but has no channels gets a sentence of its own, different from the
    // one for no device.
    backend.channels.clear();
    EXPECT_EQ(audio.outputVolume().error(), QStringLiteral("The current audio output does not support software volume."));
    backend.channels = {0.5};
    backend.writeFailure = AudioFailure{AudioFailure::Kind::failed, 17};
    EXPECT_EQ(audio.setOutputVolume(0.7).error(), QStringLiteral("The sound server could not change the output volume (error 17)."));
    // The refused write must leave the old level in place.
    EXPECT_EQ(backend.channels, std::vector<double>{0.5});
}

TEST(AudioControl, MicrophoneToggleWaitsForTheDevice)
{
    std::vector<std::chrono::milliseconds> sleeps;
    auto sleep = [&sleeps](std::chrono::milliseconds d) { sleeps.push_back(d); };
    {
        FakeAudioBackend backend;
        backend.microphoneReadsBeforeChange = 6; // confirms after the sixth sleep
        AudioControl audio(backend, sleep);
        // The result is the new state, so this expects the fake to start unmuted.
        EXPECT_EQ(audio.toggleMicrophoneMute(), true);
        EXPECT_EQ(sleeps.size(), 6u);
    }
    // The recorder is shared by the blocks, so the count has to start again from zero.
    sleeps.clear();
    {
        FakeAudioBackend backend;
        backend.microphoneReadsBeforeChange = 1000;
        AudioControl audio(backend, sleep);
        EXPECT_EQ(audio.toggleMicrophoneMute().error(), QStringLiteral("The microphone did not confirm the mute change. Try again."));
        // Eleven reads have ten pauses between them, so the control gives up after half a second
        // of recorded sleep.
        EXPECT_EQ(sleeps.size(), 10u);
    }
    {
        FakeAudioBackend backend;
        backend.microphoneMuted.reset();
        AudioControl audio(backend, sleep);
        EXPECT_EQ(audio.toggleMicrophoneMute().error(), QStringLiteral("The current microphone does not support software mute."));
        // The mute state is still missing too, so this shows that the absent device is what gets
        // reported.
        backend.hasInput = false;
        EXPECT_EQ(audio.toggleMicrophoneMute().error(),
                  QStringLiteral("No audio input device is available. Connect a microphone, or choose an input in your "
                                 "desktop's Sound settings."));
    }
}

} // namespace
} // namespace kv
