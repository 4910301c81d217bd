// The microphone answer on Linux: the sound server's sources where a server answers (a
// Bluetooth headset offered only there counts), the kernel's capture devices where none does;
// always looked up off the main thread. Last, against a private PulseAudio server.
#include "platform/linux/linux_permission_probes.h"

#include "testing/event_loop.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

using namespace std::chrono_literals;

namespace kv {
namespace {

// A sound server that lists what the test says, or does not answer; it notes the thread asked.
class FakeSoundServer final : public AudioBackend {
public:
    // The probes ask a sound server for inputNames() and nothing else, so the other calls simply
    // fail.
    std::expected<OutputLevels, AudioFailure> readOutput() override { return std::unexpected(AudioFailure{}); }
    std::expected<void, AudioFailure> setOutputVolume(double) override { return std::unexpected(AudioFailure{}); }
    std::expected<void, AudioFailure> setOutputMute(bool) override { return std::unexpected(AudioFailure{}); }
    std::expected<std::optional<bool>, AudioFailure> readInputMute() override { return std::unexpected(AudioFailure{}); }
    std::expected<void, AudioFailure> setInputMute(bool) override { return std::unexpected(AudioFailure{}); }
    std::expected<std::vector<std::string>, AudioFailure> inputNames() override
    {
        std::lock_guard lock(m_mutex);
        // Once set this stays set, so a single question from the main thread shows however many
        // follow from workers.
        m_askedOnMain = m_askedOnMain || QThread::currentThread() == QCoreApplication::instance()->thread();
        ++m_asked;
        if (!m_sources)
            return std::unexpected(AudioFailure{});
        return *m_sources;
    }

    void answer(std::optional<std::vector<std::string>> sources)
    {
        std::lock_guard lock(m_mutex);
        m_sources = std::move(sources);
    }
    int asked() const
    {
        std::lock_guard lock(m_mutex);
        return m_asked;
    }
    bool askedOnMain() const
    {
        std::lock_guard lock(m_mutex);
        return m_askedOnMain;
    }

private:
    // Guards the three fields below: a look calls inputNames() on a worker while the test calls
    // answer(), asked() and askedOnMain().
    mutable std::mutex m_mutex;
    // No value means that no server answers, which sends the look to the kernel's list; an empty
    // vector is a server without sources, which is denied at once.
    std::optional<std::vector<std::string>> m_sources;
    int m_asked = 0;
    bool m_askedOnMain = false;
};

// The look searches the list for ": capture ". This line has it in "playback 1 : capture 1"; the
// one below ends after "playback 1" and so counts as no microphone.
constexpr const char* kCaptureCard = "00-00: ALC3246 Analog : ALC3246 Analog : playback 1 : capture 1\n";
constexpr const char* kPlaybackOnly = "00-03: HDMI 0 : HDMI 0 : playback 1\n";

// Waits for the first answer, as a pane does through its observation.
MicrophoneAccess firstAnswer(LinuxPermissionProbes& probes)
{
    bool answered = false;
    // Observed before the first look starts, so its answer cannot be missed. That answer always
    // counts as a change, even when it is denied, because the probes hold no value before it.
    const Subscription told = probes.observeMicrophoneAccess([&answered] { answered = true; });
    if (probes.microphoneAccess() != MicrophoneAccess::notDetermined)
        return probes.microphoneAccess();
    EXPECT_TRUE(testing::waitUntil([&] { return answered; }));
    return probes.microphoneAccess();
}

TEST(LinuxPermissionProbes, TheSoundServersSourcesDecideAndTheKernelsCardsOnlyWithoutOne)
{
    QTemporaryDir dir;
    const struct Case {
        const char* what;
        std::optional<std::vector<std::string>> sources; // none: no server answers
        const char* cards;                                // nullptr: no list at all
        MicrophoneAccess expected;
    } cases[]{
        {"a Bluetooth headset only the server offers", std::vector<std::string>{"bluez_input.00_1B_66_AA_BB_CC.0"}, kPlaybackOnly,
         MicrophoneAccess::authorized},
        {"a server with no source that records", std::vector<std::string>{}, kCaptureCard, MicrophoneAccess::denied},
        {"a server with a built-in microphone", std::vector<std::string>{"alsa_input.pci-0000_00_1f.3.analog-stereo"}, nullptr,
         MicrophoneAccess::authorized},
        {"no server, a capture card", std::nullopt, kCaptureCard, MicrophoneAccess::authorized},
        {"no server, playback only", std::nullopt, kPlaybackOnly, MicrophoneAccess::denied},
        {"no server, no sound cards", std::nullopt, nullptr, MicrophoneAccess::denied},
    };
    // Each case gets its own server and probes; kept probes would start with the previous case's
    // answer, and firstAnswer would return that without waiting.
    for (const Case& c : cases) {
        const QString cards = QDir(dir.path()).filePath(QStringLiteral("pcm"));
        // The list of the case before must go: a case with nullptr stands for a missing file,
        // which the look takes as denied.
        QFile::remove(cards);
        if (c.cards) {
            QFile file(cards);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(c.cards);
        }
        auto server = std::make_shared<FakeSoundServer>();
        server->answer(c.sources);
        LinuxPermissionProbes probes(true, {}, server, cards);
        EXPECT_EQ(firstAnswer(probes), c.expected) << c.what;
        // A reason is given for denied alone. Asking for it starts another look, but the answer
        // already stored is the one used.
        EXPECT_EQ(probes.microphoneRefusalReason().isEmpty(), c.expected == MicrophoneAccess::authorized) << c.what;
        EXPECT_FALSE(server->askedOnMain()) << c.what;
    }
}

TEST(LinuxPermissionProbes, AnswersLaterLooksAndRequestsFromAFreshLook)
{
    auto server = std::make_shared<FakeSoundServer>();
    server->answer(std::vector<std::string>{});
    LinuxPermissionProbes probes(true, {}, server, QStringLiteral("/nonexistent/pcm"));
    // Nothing is known before the server has answered, and the caller does not wait for it.
    EXPECT_EQ(probes.microphoneAccess(), MicrophoneAccess::notDetermined);
    // Not determined is not a refusal, so no reason is shown while the first look still runs.
    EXPECT_TRUE(probes.microphoneRefusalReason().isEmpty());
    ASSERT_EQ(firstAnswer(probes), MicrophoneAccess::denied);

    // The headset is switched on: the next look finds it and says so.
    server->answer(std::vector<std::string>{"bluez_input.00_1B_66_AA_BB_CC.0"});
    int changes = 0;
    // The last call in firstAnswer started a look that may still be running. The request then
    // waits for the look after it, which surely sees the headset. Whichever of the two finds it
    // first makes the one change; the other brings the same answer.
    const Subscription told = probes.observeMicrophoneAccess([&changes] { ++changes; });
    std::optional<bool> granted;
    probes.requestMicrophoneAccess([&granted](bool answer) { granted = answer; });
    ASSERT_TRUE(testing::waitUntil([&] { return granted.has_value(); }));
    EXPECT_TRUE(*granted);
    // The request is answered before the observers are told, but within one callback, so the count
    // is complete once the wait has seen the answer.
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(probes.microphoneAccess(), MicrophoneAccess::authorized);

    // An unchanged answer tells nobody.
    const int asked = server->asked();
    // Looks never overlap, so a second new question means that the answer to the one before has
    // been handled. With 5 questions so far the wait ends at 7. The call inside keeps new looks
    // coming, as the probes start none by themselves.
    ASSERT_TRUE(testing::waitUntil([&] {
        probes.microphoneAccess();
        return server->asked() > asked + 1;
    }));
    EXPECT_EQ(changes, 1);
}

// A real PulseAudio with a null sink: its monitor is no microphone; a source made from it is.
TEST(LinuxPermissionProbes, AskAPrivatePulseAudioServerForItsSources)
{
    if (QStandardPaths::findExecutable(QStringLiteral("pulseaudio")).isEmpty() || QStandardPaths::findExecutable(QStringLiteral("pactl")).isEmpty())
        GTEST_SKIP() << "pulseaudio and pactl are needed";
    QTemporaryDir dir;
    const QString pulseDir = dir.path() + QStringLiteral("/pulse");
    QDir().mkpath(pulseDir);
    const QString socket = pulseDir + QStringLiteral("/native");
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Runtime directory and home both lie in the temporary directory, and the session bus is
    // removed, so the server keeps apart from the desktop's own.
    environment.insert(QStringLiteral("PULSE_RUNTIME_PATH"), pulseDir);
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), pulseDir);
    environment.insert(QStringLiteral("HOME"), dir.path());
    environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    QProcess server;
    server.setProcessEnvironment(environment);
    server.setProcessChannelMode(QProcess::MergedChannels);
    // With -n the default script is not loaded, so the server has just the two modules named here
    // and no real sound card. The idle time of -1 keeps it running while no client is connected.
    server.start(QStringLiteral("pulseaudio"),
                 {QStringLiteral("-n"), QStringLiteral("--daemonize=no"), QStringLiteral("--system=false"), QStringLiteral("--exit-idle-time=-1"),
                  QStringLiteral("--use-pid-file=no"), QStringLiteral("--disable-shm=yes"),
                  QStringLiteral("--load=module-native-protocol-unix socket=") + socket + QStringLiteral(" auth-anonymous=1"),
                  QStringLiteral("--load=module-null-sink sink_name=speakers")});
    ASSERT_TRUE(server.waitForStarted(5000));
    const auto pactl = [&socket](const QStringList& arguments) {
        QProcess process;
        QProcessEnvironment clientEnvironment = QProcessEnvironment::systemEnvironment();
        clientEnvironment.insert(QStringLiteral("PULSE_SERVER"), QStringLiteral("unix:") + socket);
        process.setProcessEnvironment(clientEnvironment);
        process.start(QStringLiteral("pactl"), arguments);
        // The exit status and code mean something only after the process has finished, so the wait
        // comes first; a timeout counts as failure.
        return process.waitForFinished(10000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    };
    const auto stopServer = [&server] {
        server.terminate();
        if (!server.waitForFinished(5000)) {
            server.kill();
            server.waitForFinished(2000);
        }
    };
    // A started process is not yet a listening server, so pactl is repeated until it gets through.
    // FAIL leaves the test, hence the server is stopped before it.
    if (!testing::waitUntil([&] { return pactl({QStringLiteral("info")}); }, 20s)) {
        stopServer();
        FAIL() << server.readAll().toStdString();
    }
    // The environment belongs to the whole process, so the old value is kept for the tests that
    // run afterwards.
    const QByteArray savedServer = qgetenv("PULSE_SERVER");
    qputenv("PULSE_SERVER", (QStringLiteral("unix:") + socket).toUtf8());

    QTemporaryDir cards;
    const QString captureCard = cards.path() + QStringLiteral("/pcm");
    {
        // The inner block closes the file, which flushes the line to disk before a look reads it.
        QFile file(captureCard);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(kCaptureCard);
    }
    {
        // The kernel's capture card does not count while the server answers without one.
        LinuxPermissionProbes probes(true, {}, AudioBackend::pulse(), captureCard);
        EXPECT_EQ(firstAnswer(probes), MicrophoneAccess::denied);
        EXPECT_TRUE(probes.microphoneMissing()) << "refused here is no microphone, not a permission";
        // A failed check from here on must not leave the test, or the server would not be stopped
        // here nor PULSE_SERVER put back.
        EXPECT_TRUE(pactl({QStringLiteral("load-module"), QStringLiteral("module-remap-source"), QStringLiteral("master=speakers.monitor"),
                           QStringLiteral("source_name=headset"), QStringLiteral("channels=1")}));
        std::optional<bool> granted;
        // The look started by microphoneMissing() may have asked before the new source existed. If
        // it still runs, the request is held for the next look, which lists the source.
        probes.requestMicrophoneAccess([&granted](bool answer) { granted = answer; });
        EXPECT_TRUE(testing::waitUntil([&] { return granted.has_value(); }));
        EXPECT_EQ(granted, std::optional<bool>(true));
        // The answer is stored before the request's callback runs, so this needs no further wait.
        EXPECT_FALSE(probes.microphoneMissing());
    }
    // This waits for the process to end, so the probes made next find no server at the socket.
    stopServer();
    {
        // The server is gone: the kernel's list answers.
        LinuxPermissionProbes probes(true, {}, AudioBackend::pulse(), captureCard);
        EXPECT_EQ(firstAnswer(probes), MicrophoneAccess::authorized);
    }
    // An empty saved value also stands for a variable that was not set, so it is removed rather
    // than set to nothing.
    if (savedServer.isEmpty())
        qunsetenv("PULSE_SERVER");
    else
        qputenv("PULSE_SERVER", savedServer);
}

} // namespace
} // namespace kv
