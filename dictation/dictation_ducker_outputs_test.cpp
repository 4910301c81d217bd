// Ducking against a private PulseAudio server with a null sink: the real volume goes down and
// back, and a volume left low is recovered by a new ducker.
#include "dictation/dictation_ducker_outputs.h"

#include "testing/event_loop.h"

#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace kv {
namespace {

// Runs a pulseaudio process of its own in a temporary folder and points PULSE_SERVER at its
// socket, so that a backend created in a test body reaches that server and not the user's.
class PrivatePulseAudio : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (QStandardPaths::findExecutable("pulseaudio").isEmpty() || QStandardPaths::findExecutable("pactl").isEmpty())
            GTEST_SKIP() << "pulseaudio and pactl are needed";
        const QString pulseDir = dir.path() + "/pulse";
        QDir().mkpath(pulseDir);
        socket = pulseDir + "/native";
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("PULSE_RUNTIME_PATH", pulseDir);
        environment.insert("XDG_RUNTIME_DIR", pulseDir);
        environment.insert("HOME", dir.path());
        // Keeps the server away from the session bus of the desktop the test runs on.
        environment.remove("DBUS_SESSION_BUS_ADDRESS");
        server.setProcessEnvironment(environment);
        server.setProcessChannelMode(QProcess::MergedChannels);
        // With -n the default startup script is not read, so just the two modules named here are
        // loaded; the idle time of -1 keeps the server up while no client is connected.
        server.start("pulseaudio", {"-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no", "--disable-shm=yes",
                                    "--load=module-native-protocol-unix socket=" + socket + " auth-anonymous=1",
                                    "--load=module-null-sink sink_name=speakers"});
        ASSERT_TRUE(server.waitForStarted(5000));
        // A started process may not have opened its socket yet; an answer to pactl shows that
        // clients can connect.
        ASSERT_TRUE(kv::testing::waitUntil([&] { return pactl({"info"}).has_value(); }, 15s)) << server.readAll().toStdString();
        m_savedServer = qgetenv("PULSE_SERVER");
        qputenv("PULSE_SERVER", ("unix:" + socket).toUtf8());
    }

    void TearDown() override
    {
        if (server.state() != QProcess::NotRunning) {
            server.terminate();
            if (!server.waitForFinished(5000)) {
                server.kill();
                server.waitForFinished(2000);
            }
        }
        // An unset variable reads as an empty array, so an empty saved value means unsetting it
        // again.
        if (m_savedServer.isEmpty())
            qunsetenv("PULSE_SERVER");
        else
            qputenv("PULSE_SERVER", m_savedServer);
    }

    // Names the server in the child's own environment, so it works in SetUp before PULSE_SERVER is
    // changed. Gives nullopt when the command cannot run, takes over ten seconds or exits with an
    // error.
    std::optional<QString> pactl(const QStringList& arguments) const
    {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("PULSE_SERVER", "unix:" + socket);
        process.setProcessEnvironment(environment);
        process.start("pactl", arguments);
        if (!process.waitForFinished(10000) || process.exitCode() != 0)
            return std::nullopt;
        return QString::fromUtf8(process.readAllStandardOutput());
    }

    // The sink's volume in percent, as pactl reports its first channel.
    int percent() const
    {
        const auto text = pactl({"get-sink-volume", "speakers"});
        if (!text)
            return -1;
        // Walks back from the first percent sign over its digits: "52429 / 80% / -5.81 dB" gives
        // 80. A failed pactl call has already returned -1, which no expected volume equals.
        const qsizetype sign = text->indexOf('%');
        qsizetype start = sign;
        while (start > 0 && text->at(start - 1).isDigit())
            --start;
        return text->mid(start, sign - start).toInt();
    }

    QTemporaryDir dir;
    QProcess server;
    QString socket;
    QByteArray m_savedServer;
};

TEST_F(PrivatePulseAudio, DucksTheDefaultSinkAndRecoversAVolumeLeftLow)
{
    // Ducking is expected to leave a tenth of this, 8.
    ASSERT_TRUE(pactl({"set-sink-volume", "speakers", "80%"}).has_value());
    const QString file = dir.path() + "/support/dictation-volume.json";
    auto backend = std::shared_ptr<AudioBackend>(AudioBackend::pulse());
    const DictationDuckerOutputs outputs = duckerOutputs(backend);
    {
        DictationAudioDucker ducker(file, outputs.defaultOutput, outputs.resolveOutput);
        ducker.duck();
        ASSERT_TRUE(kv::testing::waitUntil([&] { return !ducker.hasTransition(); }, 20s));
        EXPECT_EQ(percent(), 8);
        // The file is there while the volume is lowered and gone once restore has finished.
        EXPECT_TRUE(QFile::exists(file));
        ducker.restore();
        ASSERT_TRUE(kv::testing::waitUntil([&] { return !ducker.hasTransition(); }, 20s));
        EXPECT_EQ(percent(), 80);
        EXPECT_FALSE(QFile::exists(file));

        ducker.duck();
        ASSERT_TRUE(kv::testing::waitUntil([&] { return !ducker.hasTransition(); }, 20s));
        ASSERT_EQ(percent(), 8);
    } // gone while ducked, as after a crash: the file stays

    ASSERT_TRUE(QFile::exists(file));
    // Shares nothing with the destroyed ducker but the file and the outputs, so it has to find the
    // sink again by its saved name.
    DictationAudioDucker next(file, outputs.defaultOutput, outputs.resolveOutput);
    next.restoreSavedVolume();
    ASSERT_TRUE(kv::testing::waitUntil([&] { return !next.hasTransition(); }, 20s));
    EXPECT_EQ(percent(), 80);
    EXPECT_FALSE(QFile::exists(file));

    // Gone in the middle of a ramp: the file names both the value being set and the one before.
    {
        DictationAudioDucker ducker(file, outputs.defaultOutput, outputs.resolveOutput);
        ducker.duck();
        // Below 70 the ramp has clearly left 80; the block then ends and destroys the ducker on
        // its way. The check for more than 8 further down confirms that the ramp was not complete.
        ASSERT_TRUE(kv::testing::waitUntil([&] { return percent() < 70; }, 20s));
    }
    ASSERT_TRUE(QFile::exists(file));
    const int partial = percent();
    EXPECT_GT(partial, 8);
    next.restoreSavedVolume();
    ASSERT_TRUE(kv::testing::waitUntil([&] { return !next.hasTransition(); }, 20s));
    EXPECT_EQ(percent(), 80);
    EXPECT_FALSE(QFile::exists(file));

    // A sink that is not there is no device to restore: the file waits for it.
    QFile saved(file);
    // This server has no sink called headphones, so the lookup finds no output: the file must
    // survive, and speakers must stay at 80.
    ASSERT_TRUE(saved.open(QIODevice::WriteOnly));
    saved.write(R"({"deviceUID":"headphones","original":0.5,"lastSet":0.05})");
    saved.close();
    next.restoreSavedVolume();
    ASSERT_TRUE(kv::testing::waitUntil([&] { return !next.hasTransition(); }, 20s));
    EXPECT_TRUE(QFile::exists(file));
    EXPECT_EQ(percent(), 80);
}

} // namespace
} // namespace kv
