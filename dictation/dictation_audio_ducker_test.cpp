/*
 * Drives a real ducker against volumes held in memory and a state file in a temporary directory,
 * and checks the volumes, the recorded writes, the file and the held snapshot after each
 * transition. A test asks for a step, which only schedules it, then waits until no transition is
 * pending before it looks at the result. To catch a ramp midway it waits for a number of writes
 * instead. The ducker finds its devices through two lambdas that ask the fixture's outputs each
 * time, so a test can add a device or change the default between two steps.
 */
#include "dictation/dictation_audio_ducker.h"

#include "testing/event_loop.h"

#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <condition_variable>
#include <map>
#include <mutex>

namespace kv {
namespace {

// Sound devices in memory: a volume per device, every write recorded. The ducker calls them
// off the main thread, so each is locked; a device can hold its writes as a hung server does.
struct FakeOutputs {
    // Has its own mutex, apart from the one that guards the device map, so looking up an output
    // never waits for a write in progress.
    class Device {
    public:
        explicit Device(float volume) : m_volume(volume) {}
        float volume() const
        {
            std::lock_guard lock(m_mutex);
            return m_volume;
        }
        // Stands for a change from outside the ducker, so it is not recorded: `writes()` counts
        // what came through the output alone.
        void setVolume(float volume)
        {
            std::lock_guard lock(m_mutex);
            m_volume = volume;
        }
        std::vector<float> writes() const
        {
            std::lock_guard lock(m_mutex);
            return m_writes;
        }
        // Records the value only once the hold ends, so a held write shows in `waitingWrites()`
        // but not yet in `writes()`. The wait gives up the mutex meanwhile, which lets the test
        // thread read the device and release it. A write that isn't held keeps the mutex
        // throughout, so nobody ever sees it counted as waiting.
        void write(float value)
        {
            std::unique_lock lock(m_mutex);
            ++m_waiting;
            // Long enough for any test to let it go; a main thread stuck here fails the test.
            m_released.wait_for(lock, std::chrono::seconds(20), [this] { return !m_holds; });
            --m_waiting;
            m_volume = value;
            m_writes.push_back(value);
        }
        void holdWrites(bool holds)
        {
            {
                std::lock_guard lock(m_mutex);
                m_holds = holds;
            }
            m_released.notify_all();
        }
        int waitingWrites() const
        {
            std::lock_guard lock(m_mutex);
            return m_waiting;
        }

    private:
        mutable std::mutex m_mutex;
        std::condition_variable m_released;
        float m_volume;
        std::vector<float> m_writes;
        bool m_holds = false;
        int m_waiting = 0;
    };

    // Adding a uid again replaces its device: outputs handed out earlier do not move to the new
    // one, and report "gone" once nothing else holds the old one.
    std::shared_ptr<Device> add(const QString& uid, float volume)
    {
        auto device = std::make_shared<Device>(volume);
        std::lock_guard lock(m_mutex);
        m_present[uid] = device;
        return device;
    }
    void setDefault(const QString& uid)
    {
        std::lock_guard lock(m_mutex);
        m_defaultUID = uid;
    }
    // Copies the uid and lets go of the mutex before calling `output()`, which takes the same one;
    // holding it across the call would deadlock. A default that was never added gives no output,
    // not an error.
    std::optional<DictationAudioDucker::Output> defaultOutput()
    {
        QString uid;
        {
            std::lock_guard lock(m_mutex);
            uid = m_defaultUID;
        }
        return output(uid);
    }
    std::optional<DictationAudioDucker::Output> output(const QString& uid)
    {
        std::lock_guard lock(m_mutex);
        const auto it = m_present.find(uid);
        if (it == m_present.end())
            return std::nullopt;
        // Weak, so an output the ducker keeps does not keep a device alive. Each call takes a
        // strong reference for its own duration, so a device replaced during a held write lasts
        // until that write ends.
        std::weak_ptr<Device> device = it->second;
        DictationAudioDucker::Output out;
        out.deviceUID = uid;
        out.read = [device]() -> std::expected<float, QString> {
            if (auto d = device.lock())
                return d->volume();
            return std::unexpected(QStringLiteral("gone"));
        };
        out.write = [device](float value) -> std::expected<void, QString> {
            auto d = device.lock();
            if (!d)
                return std::unexpected(QStringLiteral("gone"));
            d->write(value);
            return {};
        };
        return out;
    }

private:
    std::mutex m_mutex;
    std::map<QString, std::shared_ptr<Device>> m_present;
    QString m_defaultUID;
};

class DictationAudioDuckerTest : public ::testing::Test {
protected:
    DictationAudioDuckerTest()
        : ducker(QDir(dir.path()).filePath("support/dictation-volume.json"),
                 [this]() -> std::expected<std::optional<DictationAudioDucker::Output>, QString> { return outputs.defaultOutput(); },
                 [this](const QString& uid) -> std::expected<std::optional<DictationAudioDucker::Output>, QString> { return outputs.output(uid); })
    {
    }

    // The fixture does not create "support"; a test that ducks without `writeFile` relies on the
    // ducker's save to make the directory.
    QString filePath() const { return QDir(dir.path()).filePath("support/dictation-volume.json"); }
    bool fileExists() const { return QFile::exists(filePath()); }
    // A failed ASSERT leaves only this helper, not the test that called it; the same holds for
    // `settle`.
    void writeFile(const QByteArray& json)
    {
        QDir().mkpath(QDir(dir.path()).filePath("support"));
        QFile file(filePath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(json);
    }
    void settle() { ASSERT_TRUE(kv::testing::waitUntil([&] { return !ducker.hasTransition(); }, std::chrono::seconds(20))); }

    // The order matters: the ducker's path is built from `dir`, and its lambdas use `outputs`.
    // Declared last, it is built after both and destroyed before them.
    QTemporaryDir dir;
    FakeOutputs outputs;
    DictationAudioDucker ducker;
};

TEST_F(DictationAudioDuckerTest, DucksToATenthInSixteenStepsAndComesBack)
{
    outputs.setDefault("alsa_output.speakers");
    auto speakers = outputs.add("alsa_output.speakers", 0.8f);
    ducker.duck();
    ASSERT_TRUE(kv::testing::waitUntil([&] { return fileExists(); }));
    settle();
    ASSERT_EQ(speakers->writes().size(), 16u);
    // From 0.8 down to 0.08 is 0.72, in 16 equal steps of 0.045: the first write is 0.755 and the
    // last 0.08.
    EXPECT_NEAR(speakers->writes().front(), 0.755f, 1e-6f);
    EXPECT_NEAR(speakers->volume(), 0.08f, 1e-6f);
    EXPECT_TRUE(fileExists()) << "kept while ducked, for a crash";
    EXPECT_TRUE(ducker.holdsSnapshot());

    ducker.restore();
    settle();
    EXPECT_NEAR(speakers->volume(), 0.8f, 1e-6f);
    EXPECT_FALSE(fileExists());
    EXPECT_FALSE(ducker.holdsSnapshot());
}

TEST_F(DictationAudioDuckerTest, LeavesSilenceAndTheUsersVolumeAlone)
{
    // A tenth of silence is silence, so there is nothing to lower: no write, and no file that a
    // later start would have to deal with.
    outputs.setDefault("muted");
    auto muted = outputs.add("muted", 0.0f);
    ducker.duck();
    settle();
    EXPECT_TRUE(muted->writes().empty());
    EXPECT_FALSE(fileExists());

    outputs.setDefault("speakers");
    auto speakers = outputs.add("speakers", 0.5f);
    ducker.duck();
    settle();
    speakers->setVolume(0.3f); // the user turns it up while dictating
    // Counted after the change to 0.3. The duck left 0.05, so the restore finds a volume it never
    // set; the count must stay as it is and the 0.3 must stay exact. The file goes too, or the
    // next start would still have a state to judge.
    const std::size_t writes = speakers->writes().size();
    ducker.restore();
    settle();
    EXPECT_EQ(speakers->volume(), 0.3f);
    EXPECT_EQ(speakers->writes().size(), writes);
    EXPECT_FALSE(fileExists());
    EXPECT_FALSE(ducker.holdsSnapshot());

    ducker.restore(); // nothing held, nothing pending: nothing happens
    EXPECT_FALSE(ducker.hasTransition());
}

TEST_F(DictationAudioDuckerTest, RestoreNowInterruptsARamp)
{
    outputs.setDefault("speakers");
    auto speakers = outputs.add("speakers", 0.6f);
    ducker.duck();
    // Three of the 16 steps are enough to be inside the ramp. Fewer than 16 writes in total, the
    // restoring one included, proves that the ramp was cut short and not run to its end first.
    ASSERT_TRUE(kv::testing::waitUntil([&] { return speakers->writes().size() >= 3; }));
    ducker.restoreNow();
    settle();
    EXPECT_LT(speakers->writes().size(), 16u);
    EXPECT_EQ(speakers->volume(), 0.6f);
    EXPECT_FALSE(fileExists());
}

TEST_F(DictationAudioDuckerTest, ASoundServerThatHangsHoldsNeitherTheProgramNorTheOrderOfDuckAndRestore)
{
    outputs.setDefault("speakers");
    auto speakers = outputs.add("speakers", 0.8f);
    speakers->holdWrites(true);
    ducker.duck();
    // The first step's write hangs in the server while this thread goes on.
    ASSERT_TRUE(kv::testing::waitUntil([&] { return speakers->waitingWrites() == 1; }));
    ducker.restoreNow(); // as the program does when it quits
    // The restore is pending behind the hung write; asking for it neither blocked this thread nor
    // reached the device.
    EXPECT_TRUE(ducker.hasTransition());
    EXPECT_TRUE(speakers->writes().empty());
    speakers->holdWrites(false);
    QCoro::waitFor(ducker.waitForTransitions());
    // The hung write landed first and the restore after it, never before.
    const std::vector<float> writes = speakers->writes();
    // Exactly two: the duck was cancelled before its second step, and the restore went back in a
    // single write.
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_NEAR(writes[0], 0.755f, 1e-6f);
    EXPECT_NEAR(writes[1], 0.8f, 1e-6f);
    EXPECT_FALSE(fileExists());
    EXPECT_FALSE(ducker.holdsSnapshot());

    // A duck asked for right after a restore at once waits for it, and starts from the full volume.
    ducker.duck();
    // Two writes are left from before, so four means that two steps of this duck have landed and
    // the volume is near 0.71.
    ASSERT_TRUE(kv::testing::waitUntil([&] { return speakers->writes().size() >= 4; }));
    ducker.restoreNow();
    ducker.duck();
    settle();
    // Had the second duck taken 0.71 for the full volume, it would have ended at 0.071 and a later
    // restore at 0.71. Ending at 0.08 and then 0.8 shows that the restore between the two ducks
    // finished first.
    EXPECT_NEAR(speakers->volume(), 0.08f, 1e-6f);
    ducker.restoreNow();
    settle();
    EXPECT_NEAR(speakers->volume(), 0.8f, 1e-6f);
    EXPECT_FALSE(fileExists());
}

TEST_F(DictationAudioDuckerTest, ASavedVolumeIsPutBackAtStartOnlyWhileTheDeviceCarriesIt)
{
    struct Case {
        QByteArray file;
        float deviceVolume;
        float expected;
        bool fileStays;
    };
    // The first device carries 0.1, which matches "previous" and not "lastSet": steps are
    // announced before they are written, so a program may die with the device still one step
    // behind. The second is 0.005 off "lastSet" and still counts as carrying it, while 0.5 does
    // not. An original of 1.5 is no usable volume, so that file is deleted without a write.
    const Case cases[] = {
        {R"({"deviceUID":"speakers","original":0.8,"lastSet":0.08,"previous":0.1})", 0.1f, 0.8f, false},
        {R"({"deviceUID":"speakers","original":0.8,"lastSet":0.08})", 0.085f, 0.8f, false},
        {R"({"deviceUID":"speakers","original":0.8,"lastSet":0.08})", 0.5f, 0.5f, false}, // the user's own volume
        {R"({"deviceUID":"","original":0.8,"lastSet":0.08})", 0.08f, 0.08f, false},       // invalid: only deleted
        {R"({"deviceUID":"speakers","original":1.5,"lastSet":0.08})", 0.08f, 0.08f, false},
        {R"({"deviceUID":"headphones","original":0.8,"lastSet":0.08})", 0.08f, 0.08f, true}, // away: kept
        {R"({"deviceUID":"speakers")", 0.08f, 0.08f, true},                                 // unreadable: kept
    };
    for (const Case& c : cases) {
        auto speakers = outputs.add("speakers", c.deviceVolume);
        writeFile(c.file);
        ducker.restoreSavedVolume();
        settle();
        EXPECT_NEAR(speakers->volume(), c.expected, 1e-6f) << c.file.constData();
        EXPECT_EQ(fileExists(), c.fileStays) << c.file.constData();
        QFile::remove(filePath());
    }
}

TEST_F(DictationAudioDuckerTest, UnpluggedHeadphonesHoldDuckingBackUntilTheyReturn)
{
    writeFile(R"({"deviceUID":"headphones","original":0.7,"lastSet":0.07})");
    outputs.setDefault("speakers");
    auto speakers = outputs.add("speakers", 0.9f);
    ducker.duck();
    settle();
    // The saved state of the absent headphones is still pending. Ducking the speakers would need
    // the same file and would lose the 0.7 that the headphones have yet to get back.
    EXPECT_TRUE(speakers->writes().empty());
    EXPECT_TRUE(fileExists());

    auto headphones = outputs.add("headphones", 0.07f);
    ducker.duck();
    settle();
    // One duck did both jobs in order: it put the headphones back from 0.07 to 0.7, then lowered
    // the speakers from 0.9 to 0.09.
    EXPECT_NEAR(headphones->volume(), 0.7f, 1e-6f);
    EXPECT_NEAR(speakers->volume(), 0.09f, 1e-6f);
    ducker.restoreNow();
    settle();
    EXPECT_NEAR(speakers->volume(), 0.9f, 1e-6f);
    EXPECT_FALSE(fileExists());
}

TEST_F(DictationAudioDuckerTest, DuckAfterRestoreStartsWhereTheVolumeIs)
{
    outputs.setDefault("speakers");
    auto speakers = outputs.add("speakers", 1.0f);
    ducker.duck();
    settle();
    ducker.restore();
    // The duck made 16 writes, so 20 means at least four steps of the restore. At 0.05625 a step
    // the volume is then about 0.325; the next duck must still aim for 0.1, a tenth of the
    // original, and not for 0.0325.
    ASSERT_TRUE(kv::testing::waitUntil([&] { return speakers->writes().size() >= 20; }));
    ducker.duck(); // the same snapshot: down again from where the restore got to
    settle();
    EXPECT_NEAR(speakers->volume(), 0.1f, 1e-6f);
    ducker.restore();
    settle();
    EXPECT_NEAR(speakers->volume(), 1.0f, 1e-6f);
    // Nothing is pending by now, so this also checks that the wait returns when there is nothing
    // to wait for.
    QCoro::waitFor(ducker.waitForTransitions());
    EXPECT_FALSE(fileExists());
}

} // namespace
} // namespace kv
