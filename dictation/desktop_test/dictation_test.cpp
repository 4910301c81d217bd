// Dictation: the shortcut, speech typed into the window and the volume put back.
#include "testing/desktop/desktop_fixture.h"
#include "testing/desktop/idle_figures.h"
#include "testing/desktop/quit_rounds.h"

namespace kv::desktop_test {
namespace {

// --- Dictation: with the model in place but no speech worker installed, the shortcut says why
// dictation cannot start instead of recording into nothing.

TEST_F(KestrovaCommandsDesktopTest, TheDictationShortcutSaysWhyDictationCannotStart)
{
    writePreferences({{QStringLiteral("dictationEnabled"), DefaultsValue::boolean(true)}});
    home.writeFile(QStringLiteral(".config/kestrova/settings.json"),
                   R"({"dictation": {"mode": "toggle", "shortcut": "cmd+alt+j"}})"); // Ctrl+Alt+J
    const QString folder = QDir(DictationModelStore::defaultRoot(home.paths())).filePath(folderName(DictationModel::redux));
    for (const QString& entry : installedEntries(DictationModel::redux)) {
        QDir().mkpath(QFileInfo(QDir(folder).filePath(entry)).absolutePath());
        QFile file(QDir(folder).filePath(entry));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    // The program alone in a folder of its own, with no speech worker installed beside it (the
    // build's worker sits beside the built program).
    const QString alone = home.path() + QStringLiteral("/installed/bin/kestrova");
    QDir().mkpath(QFileInfo(alone).absolutePath());
    if (::link(KESTROVA_BINARY, alone.toLocal8Bit().constData()) != 0) {
        ASSERT_TRUE(QFile::copy(QStringLiteral(KESTROVA_BINARY), alone));
    }
    QProcess kestrova;
    kestrova.setProcessEnvironment(childEnvironment());
    kestrova.setProcessChannelMode(QProcess::MergedChannels);
    kestrova.start(alone, {});
    ASSERT_TRUE(kestrova.waitForStarted(5000));
    ASSERT_TRUE(waitForReady(kestrova)) << m_output.toStdString();
    ASSERT_TRUE(testing::waitUntil([&] {
        press({kXCtrlL, kXAltL, kXKeyJ});
        return testing::waitUntil([&] {
            m_output += kestrova.readAll();
            return m_output.contains("Dictation: ");
        }, 1s);
    }, 15s)) << "the dictation shortcut said nothing\n" << m_output.toStdString();
    EXPECT_TRUE(m_output.contains("Dictation: Dictation needs the speech worker, which is not installed")) << m_output.toStdString();
    EXPECT_TRUE(testing::waitUntil([&] { return !managedWindowsOf(kestrova).empty(); }, 10s)) << "no message HUD";
    EXPECT_FALSE(showsWindowTitled(kestrova, QStringLiteral("Kestrova Dictation")));
    saveShot(screenshot(), QStringLiteral("dictation-worker-missing"));
    stop(kestrova);
}
// --- Dictation end to end: a private PulseAudio whose default source is the monitor of the null
// sink "mic" (espeak-ng speech is played into it, remapped into a source of its own) and whose default sink "speakers" is the one
// the ducker lowers; the speech worker with a tiny Parakeet model whose text does not depend on
// the exact samples the microphone delivers.
class DictationDesktopTest : public KestrovaCommandsDesktopTest {
protected:
    static constexpr std::uint8_t kXEscapeKey = 9;

    void SetUp() override
    {
        KestrovaCommandsDesktopTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        for (const char* program : {"pulseaudio", "pactl", "paplay", "espeak-ng", "xdotool"})
            if (QStandardPaths::findExecutable(QString::fromLatin1(program)).isEmpty())
                GTEST_SKIP() << program << " is not installed (pulseaudio, pulseaudio-utils, espeak-ng, xdotool are needed)";
        if (!QFileInfo(QStringLiteral("/usr/bin/python3")).isExecutable())
            GTEST_SKIP() << "python3 with numpy is needed to write the model";
        const QString pulseDir = home.path() + QStringLiteral("/pulse");
        QDir().mkpath(pulseDir);
        m_socket = pulseDir + QStringLiteral("/native");
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("PULSE_RUNTIME_PATH"), pulseDir);
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), pulseDir);
        environment.insert(QStringLiteral("HOME"), home.path());
        environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        m_pulse.setProcessEnvironment(environment);
        m_pulse.setProcessChannelMode(QProcess::MergedChannels);
        // As root (CI), --system=false keeps it a per-user server in our runtime folder.
        m_pulse.start(QStringLiteral("pulseaudio"),
                      {QStringLiteral("-n"), QStringLiteral("--daemonize=no"), QStringLiteral("--system=false"),
                       QStringLiteral("--exit-idle-time=-1"), QStringLiteral("--use-pid-file=no"), QStringLiteral("--disable-shm=yes"),
                       QStringLiteral("--load=module-native-protocol-unix socket=") + m_socket + QStringLiteral(" auth-anonymous=1"),
                       QStringLiteral("--load=module-null-sink sink_name=speakers"),
                       QStringLiteral("--load=module-null-sink sink_name=mic"),
                       // Qt Multimedia lists no monitor sources, so the microphone is the monitor
                       // remapped into a source of its own, as a real microphone is.
                       QStringLiteral("--load=module-remap-source master=mic.monitor source_name=microphone channels=1")});
        ASSERT_TRUE(m_pulse.waitForStarted(5000));
        ASSERT_TRUE(testing::waitUntil([&] { return pactl({QStringLiteral("info")}).has_value(); }, 20s))
            << m_pulse.readAll().toStdString();
        ASSERT_TRUE(pactl({QStringLiteral("set-default-sink"), QStringLiteral("speakers")}));
        ASSERT_TRUE(pactl({QStringLiteral("set-default-source"), QStringLiteral("microphone")}));
        ASSERT_TRUE(pactl({QStringLiteral("set-sink-volume"), QStringLiteral("speakers"), QStringLiteral("80%")}));

        // The speech, and the model written where the program looks for it.
        m_speech = home.path() + QStringLiteral("/speech.wav");
        QProcess speak;
        speak.start(QStringLiteral("espeak-ng"),
                    {QStringLiteral("-w"), m_speech, QStringLiteral("hello world, this is a dictation into another window")});
        ASSERT_TRUE(speak.waitForFinished(30000) && speak.exitCode() == 0) << speak.readAllStandardError().toStdString();
        const QString folder = QDir(DictationModelStore::defaultRoot(home.paths())).filePath(folderName(DictationModel::redux));
        QProcess writer;
        writer.setProcessChannelMode(QProcess::MergedChannels);
        writer.start(QStringLiteral("/usr/bin/python3"),
                     {QStringLiteral(KESTROVA_SOURCE_DIR "/workers/voxscribe/testdata/tiny_parakeet.py"), folder,
                      home.path() + QStringLiteral("/reference"), QStringLiteral("1"), QStringLiteral("steady")});
        ASSERT_TRUE(writer.waitForFinished(120000) && writer.exitCode() == 0) << writer.readAll().toStdString();
        QFile reference(home.path() + QStringLiteral("/reference/reference.json"));
        ASSERT_TRUE(reference.open(QIODevice::ReadOnly));
        m_modelText = QJsonDocument::fromJson(reference.readAll()).object().value(QStringLiteral("text")).toString();
        ASSERT_FALSE(m_modelText.isEmpty());

        writePreferences({{QStringLiteral("dictationEnabled"), DefaultsValue::boolean(true)}});
        home.writeFile(QStringLiteral(".config/kestrova/settings.json"),
                       R"({"dictation": {"mode": "toggle", "shortcut": "cmd+alt+j"}})"); // Ctrl+Alt+J
    }

    void TearDown() override
    {
        if (m_pulse.state() != QProcess::NotRunning) {
            m_pulse.terminate();
            if (!m_pulse.waitForFinished(5000)) {
                m_pulse.kill();
                m_pulse.waitForFinished(2000);
            }
        }
    }

    QProcessEnvironment pulseClientEnvironment() const
    {
        QProcessEnvironment environment = childEnvironment();
        environment.insert(QStringLiteral("PULSE_SERVER"), QStringLiteral("unix:") + m_socket);
        // The model is of the test profile.
        environment.insert(QStringLiteral("KESTROVA_VOXSCRIBE_TEST_MODELS"), QStringLiteral("1"));
        return environment;
    }

    std::optional<QString> pactl(const QStringList& arguments) const
    {
        QProcess process;
        process.setProcessEnvironment(pulseClientEnvironment());
        process.start(QStringLiteral("pactl"), arguments);
        if (!process.waitForFinished(10000) || process.exitCode() != 0)
            return std::nullopt;
        return QString::fromUtf8(process.readAllStandardOutput());
    }

    // The first channel's per cent of the speakers.
    int speakersPercent() const
    {
        const auto text = pactl({QStringLiteral("get-sink-volume"), QStringLiteral("speakers")});
        if (!text)
            return -1;
        const qsizetype percent = text->indexOf(u'%');
        const qsizetype slash = text->lastIndexOf(u'/', percent);
        if (percent < 0 || slash < 0)
            return -1;
        return text->mid(slash + 1, percent - slash - 1).trimmed().toInt();
    }

    void startSpeech(QProcess& play) const
    {
        play.setProcessEnvironment(pulseClientEnvironment());
        play.start(QStringLiteral("paplay"), {QStringLiteral("--device=mic"), m_speech});
    }
    bool playSpeech() const
    {
        QProcess play;
        startSpeech(play);
        return play.waitForFinished(30000) && play.exitCode() == 0;
    }

    // The dictation panel's pixels, or none while it is not shown.
    std::optional<QImage> panelImage(const QProcess& kestrova) const
    {
        for (quintptr window : managedWindowsOf(kestrova))
            if (titleOf(window) == QStringLiteral("Kestrova Dictation"))
                return screenshot().copy(frameOf(window));
        return std::nullopt;
    }

    static int differingPixels(const QImage& a, const QImage& b)
    {
        if (a.size() != b.size())
            return a.width() * a.height();
        int count = 0;
        for (int y = 0; y < a.height(); ++y)
            for (int x = 0; x < a.width(); ++x)
                count += a.pixel(x, y) != b.pixel(x, y);
        return count;
    }

    bool pressShortcut() const { return xdotool({QStringLiteral("key"), QStringLiteral("ctrl+alt+j")}); }

    static QString fileText(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    QProcess m_pulse;
    QString m_socket;
    QString m_speech;
    QString m_modelText;
};
TEST_F(DictationDesktopTest, SpeechIntoTheMicrophoneIsTypedIntoTheWindowAndEscapeTypesNothing)
{
    // The field's text is read over the accessibility bus, so the model's text is formatted for it.
    const bool accessible = startAccessibilityBus();
    QProcess kestrova;
    kestrova.setProcessEnvironment(pulseClientEnvironment());
    kestrova.setProcessChannelMode(QProcess::MergedChannels);
    kestrova.start(QStringLiteral(KESTROVA_BINARY), {});
    ASSERT_TRUE(kestrova.waitForStarted(5000));
    ASSERT_TRUE(waitForReady(kestrova)) << m_output.toStdString();

    const QString marker = home.path() + QStringLiteral("/dictated.txt");
    QProcess target;
    QProcessEnvironment targetEnvironment = childEnvironment();
    if (accessible)
        targetEnvironment.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
    target.setProcessEnvironment(targetEnvironment);
    target.start(QStringLiteral(PASTE_TARGET_FIXTURE), {marker});
    ASSERT_TRUE(target.waitForStarted(5000));
    ASSERT_TRUE(testing::waitUntil([&] { return hasKeyboard(target); }, 10s)) << "the text window did not come forward";
    const auto kept = [&] { return m_output += kestrova.readAll(), m_output.toStdString(); };

    // Recording: the speakers go down while the speech plays into the microphone.
    ASSERT_TRUE(pressShortcut());
    ASSERT_TRUE(testing::waitUntil([&] { return speakersPercent() >= 0 && speakersPercent() < 20; }, 20s))
        << "the speakers were not lowered: " << speakersPercent() << "%\n" << kept();
    // The panel shows the silence, then the speech moves its bars: the sound reaches the capture.
    std::optional<QImage> quiet;
    ASSERT_TRUE(testing::waitUntil([&] {
        const std::optional<QImage> before = panelImage(kestrova);
        testing::spinFor(200ms);
        quiet = panelImage(kestrova);
        return before && quiet && differingPixels(*before, *quiet) == 0;
    }, 15s)) << "no steady dictation panel\n" << kept();
    QProcess speech;
    startSpeech(speech);
    EXPECT_TRUE(testing::waitUntil([&] {
        const std::optional<QImage> now = panelImage(kestrova);
        return now && differingPixels(*now, *quiet) > 20;
    }, 20s)) << "the panel's levels did not move with the speech";
    saveShot(screenshot(), QStringLiteral("dictation-recording"));
    ASSERT_TRUE(speech.waitForFinished(30000) && speech.exitCode() == 0);
    ASSERT_TRUE(pressShortcut());
    const QString expected = DictationTextFormatter::format(
        m_modelText, accessible ? std::optional(DictationTextFormatter::Context(QString(), QString())) : std::nullopt, true);
    EXPECT_TRUE(testing::waitUntil([&] { return fileText(marker) == expected; }, 60s))
        << "the window shows \"" << fileText(marker).toStdString() << "\", not \"" << expected.toStdString() << "\"\n" << kept();
    EXPECT_TRUE(testing::waitUntil([&] { return speakersPercent() == 80; }, 15s)) << "the speakers stayed at " << speakersPercent() << "%";

    // A second recording ended with Escape types nothing and puts the volume back.
    ASSERT_TRUE(testing::waitUntil([&] { return hasKeyboard(target); }, 10s));
    ASSERT_TRUE(pressShortcut());
    ASSERT_TRUE(testing::waitUntil([&] { return speakersPercent() >= 0 && speakersPercent() < 20; }, 20s))
        << "the second recording did not start\n" << kept();
    ASSERT_TRUE(playSpeech());
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("Escape")}));
    EXPECT_TRUE(testing::waitUntil([&] { return speakersPercent() == 80; }, 15s)) << "the speakers stayed at " << speakersPercent() << "%";
    testing::spinFor(3s); // time for text that should not come
    EXPECT_EQ(fileText(marker), expected) << kept();
    EXPECT_EQ(kestrova.state(), QProcess::Running) << kept();

    target.terminate();
    target.waitForFinished(3000);
    // The speech worker keeps its model between dictations and ends with the program.
    QProcess children;
    children.start(QStringLiteral("pgrep"), {QStringLiteral("-P"), QString::number(kestrova.processId()), QStringLiteral("voxscribe")});
    ASSERT_TRUE(children.waitForFinished(5000));
    const QStringList workers = QString::fromLatin1(children.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    EXPECT_EQ(workers.size(), 1) << "speech workers: " << workers.join(u' ').toStdString();
    stop(kestrova);
    for (const QString& worker : workers)
        EXPECT_TRUE(testing::waitUntil([&] { return !QFileInfo::exists(QStringLiteral("/proc/") + worker); }, 15s))
            << "the speech worker outlived the program";
}
// A dictation started and put away with Escape leaves the panel closed and the speech worker
// waiting with its model: neither the program nor the worker may keep the capture, the panel's
// levels or a poll running while nobody dictates.
TEST_F(DictationDesktopTest, AfterADictationPutAwayTheProgramAndItsWorkerSleep)
{
    QProcess kestrova;
    kestrova.setProcessEnvironment(pulseClientEnvironment());
    kestrova.setProcessChannelMode(QProcess::MergedChannels);
    kestrova.start(QStringLiteral(KESTROVA_BINARY), {});
    ASSERT_TRUE(kestrova.waitForStarted(5000));
    ASSERT_TRUE(waitForReady(kestrova)) << m_output.toStdString();
    const auto kept = [&] { return m_output += kestrova.readAll(), m_output.toStdString(); };
    ASSERT_TRUE(pressShortcut());
    ASSERT_TRUE(testing::waitUntil([&] { return panelImage(kestrova).has_value(); }, 20s)) << "no dictation panel\n" << kept();
    ASSERT_TRUE(testing::waitUntil([&] { return speakersPercent() >= 0 && speakersPercent() < 20; }, 20s))
        << "the recording did not start\n" << kept();
    ASSERT_TRUE(playSpeech());
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("Escape")}));
    ASSERT_TRUE(testing::waitUntil([&] { return speakersPercent() == 80 && !panelImage(kestrova); }, 20s))
        << "the panel stayed or the speakers stayed at " << speakersPercent() << "%\n" << kept();
    QProcess children;
    children.start(QStringLiteral("pgrep"), {QStringLiteral("-P"), QString::number(kestrova.processId()), QStringLiteral("voxscribe")});
    ASSERT_TRUE(children.waitForFinished(5000));
    const qint64 worker = QString::fromLatin1(children.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts).value(0).toLongLong();

    testing::spinFor(10s); // the capture's and the panel's last frames are not counted
    const IdleReading programBefore = readIdleFigures(kestrova.processId());
    const IdleReading workerBefore = readIdleFigures(worker);
    testing::spinFor(60s); // a span to count over, not a wait for something to happen
    const IdleReading programAfter = readIdleFigures(kestrova.processId());
    const IdleReading workerAfter = readIdleFigures(worker);
    ASSERT_EQ(kestrova.state(), QProcess::Running) << kept();
    const auto [programSwitches, programThreads] = switchesBetween(programBefore, programAfter);
    const double programMs = programAfter.cpuMs - programBefore.cpuMs;
    std::printf("after a dictation, 60 s alone: the program %.0f ms and %.0f wakeups:%s\n", programMs, programSwitches,
                programThreads.c_str());
    EXPECT_LT(programMs, 3000) << "the program used the processor:" << programThreads;
    EXPECT_LT(programSwitches, 3000) << "the program woke " << programSwitches << " times in a minute:" << programThreads;
    if (worker > 0 && QFileInfo::exists(QStringLiteral("/proc/%1").arg(worker))) {
        const auto [workerSwitches, workerThreads] = switchesBetween(workerBefore, workerAfter);
        const double workerMs = workerAfter.cpuMs - workerBefore.cpuMs;
        std::printf("the speech worker %.0f ms and %.0f wakeups:%s\n", workerMs, workerSwitches, workerThreads.c_str());
        EXPECT_LT(workerMs, 3000) << "the waiting speech worker used the processor:" << workerThreads;
        EXPECT_LT(workerSwitches, 3000) << "the waiting speech worker woke " << workerSwitches << " times:" << workerThreads;
    }
    stop(kestrova);
}
TEST_F(DictationDesktopTest, WhatWasSaidWhileTheShortcutWasHeldIsTypedAtTheRelease)
{
    home.writeFile(QStringLiteral(".config/kestrova/settings.json"),
                   R"({"dictation": {"mode": "pushToTalk", "shortcut": "cmd+alt+j", "liveInsertion": true, "microphone": "microphone"}})");
    // The microphone chosen by its source name, not the default one.
    ASSERT_TRUE(pactl({QStringLiteral("set-default-source"), QStringLiteral("speakers.monitor")}));
    const bool accessible = startAccessibilityBus();
    QProcess kestrova;
    kestrova.setProcessEnvironment(pulseClientEnvironment());
    kestrova.setProcessChannelMode(QProcess::MergedChannels);
    kestrova.start(QStringLiteral(KESTROVA_BINARY), {});
    ASSERT_TRUE(kestrova.waitForStarted(5000));
    ASSERT_TRUE(waitForReady(kestrova)) << m_output.toStdString();
    const QString marker = home.path() + QStringLiteral("/dictated.txt");
    QProcess target;
    QProcessEnvironment targetEnvironment = childEnvironment();
    if (accessible)
        targetEnvironment.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
    target.setProcessEnvironment(targetEnvironment);
    target.start(QStringLiteral(PASTE_TARGET_FIXTURE), {marker});
    ASSERT_TRUE(target.waitForStarted(5000));
    ASSERT_TRUE(testing::waitUntil([&] { return hasKeyboard(target); }, 10s)) << "the text window did not come forward";
    const auto kept = [&] { return m_output += kestrova.readAll(), m_output.toStdString(); };

    // Held down (the X server repeats the key meanwhile): recording; the pieces transcribed
    // meanwhile cannot be typed (the shortcut's grab takes every key until the release).
    ASSERT_TRUE(xdotool({QStringLiteral("keydown"), QStringLiteral("ctrl+alt+j")}));
    const bool recording = testing::waitUntil([&] { return speakersPercent() >= 0 && speakersPercent() < 20; }, 20s);
    if (recording) {
        // A live piece is transcribed after 2 s of sound ending in a pause; the speech worker
        // starts for it. The release waits for a piece under way.
        ASSERT_TRUE(playSpeech());
        QProcess worker;
        EXPECT_TRUE(testing::waitUntil([&] {
            worker.start(QStringLiteral("pgrep"), {QStringLiteral("-P"), QString::number(kestrova.processId()), QStringLiteral("voxscribe")});
            return worker.waitForFinished(5000) && worker.exitCode() == 0;
        }, 30s)) << "no live transcription while the shortcut was held";
    }
    ASSERT_TRUE(xdotool({QStringLiteral("keyup"), QStringLiteral("ctrl+alt+j")}));
    ASSERT_TRUE(recording) << "holding the shortcut did not record\n" << kept();
    // The held pieces go in at the release, formatted for the field, then the rest after them
    // (every live piece repeats the last one and is dropped).
    const QString first = DictationTextFormatter::format(
        m_modelText, accessible ? std::optional(DictationTextFormatter::Context(QString(), QString())) : std::nullopt, true);
    const QString both = first + DictationTextFormatter::format(m_modelText, DictationTextFormatter::Context(first, QString()), true);
    EXPECT_TRUE(testing::waitUntil([&] { return fileText(marker) == both; }, 60s))
        << "the window shows \"" << fileText(marker).toStdString() << "\", not \"" << both.toStdString() << "\"\n" << kept();
    EXPECT_TRUE(testing::waitUntil([&] { return speakersPercent() == 80; }, 15s)) << "the speakers stayed at " << speakersPercent() << "%";
    target.terminate();
    target.waitForFinished(3000);
    stop(kestrova);
}
// Dictating into the program's own notes window: while the note has the keyboard the panel takes
// neither Return nor Escape from it, so Return breaks the note's line and the recording goes on;
// the panel's grab took the Return, ended the recording and the note lost its line. The keys are
// the panel's again once the keyboard is in another program.
TEST_F(DictationDesktopTest, ReturnTypedIntoTheNotesWindowWhileDictatingStaysWithTheNote)
{
    writePreferences({{QStringLiteral("dictationEnabled"), DefaultsValue::boolean(true)},
                      {QStringLiteral("notesEnabled"), DefaultsValue::boolean(true)}});
    QProcess kestrova;
    kestrova.setProcessEnvironment(pulseClientEnvironment());
    kestrova.setProcessChannelMode(QProcess::MergedChannels);
    kestrova.start(QStringLiteral(KESTROVA_BINARY), {});
    ASSERT_TRUE(kestrova.waitForStarted(5000) && waitForReady(kestrova)) << m_output.toStdString();
    const auto kept = [&] { return m_output += kestrova.readAll(), m_output.toStdString(); };
    const auto lowered = [&] { return speakersPercent() >= 0 && speakersPercent() < 20; };
    const QString note = home.path() + QStringLiteral("/.local/share/com.lornquist.kestrova/Notes/Untitled.md");

    ASSERT_TRUE(showPalette(kestrova)) << "the palette did not appear\n" << kept();
    ASSERT_TRUE(paletteAfter(kestrova, [&] {
        xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("40"), QStringLiteral("Create Note")});
    })) << kept();
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("Return")}));
    ASSERT_TRUE(testing::waitUntil([&] { return !paletteShown(kestrova) && hasKeyboard(kestrova); }, 30s))
        << "the note window did not take the keyboard\n" << kept();
    ASSERT_TRUE(xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("40"), QStringLiteral("one")}));
    ASSERT_TRUE(testing::waitUntil([&] { return fileText(note) == QStringLiteral("one"); }, 15s)) << fileText(note).toStdString();

    ASSERT_TRUE(pressShortcut());
    ASSERT_TRUE(testing::waitUntil([&] { return lowered() && panelImage(kestrova).has_value(); }, 30s))
        << "the panel did not open recording\n" << kept();
    ASSERT_TRUE(hasKeyboard(kestrova)) << "the panel took the keyboard from the note";
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("Return")}));
    ASSERT_TRUE(xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("40"), QStringLiteral("two")}));
    EXPECT_TRUE(testing::waitUntil([&] { return fileText(note) == QStringLiteral("one\ntwo"); }, 15s))
        << "the note holds \"" << fileText(note).toStdString() << "\"\n" << kept();
    EXPECT_TRUE(lowered() && panelImage(kestrova).has_value()) << "the Return went to the panel, which ended the recording";

    // The keyboard gone to another program, Escape is the panel's again: the recording ends
    // without typing anything.
    QProcess target;
    target.setProcessEnvironment(childEnvironment());
    target.start(QStringLiteral(PASTE_TARGET_FIXTURE), {home.path() + QStringLiteral("/target.txt")});
    ASSERT_TRUE(target.waitForStarted(5000));
    ASSERT_TRUE(testing::waitUntil([&] { return hasKeyboard(target); }, 15s)) << "the other program's window did not come forward";
    // The program hears of the keyboard's going a moment after the window manager has moved it:
    // Escape is pressed until the recording ends.
    EXPECT_TRUE(testing::waitUntil([&] {
        xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
        return testing::waitUntil([&] { return speakersPercent() == 80; }, 1s);
    }, 30s)) << "Escape in another program did not end the recording: the speakers stayed at " << speakersPercent() << "%\n" << kept();
    testing::spinFor(2s); // time for text that should not come
    EXPECT_EQ(fileText(note), QStringLiteral("one\ntwo"));
    EXPECT_EQ(fileText(home.path() + QStringLiteral("/target.txt")), QString());
    target.terminate();
    target.waitForFinished(3000);
    stop(kestrova);
}

TEST_F(DictationDesktopTest, TheLoweredVolumeComesBackAtQuitAndAtTheStartAfterACrash)
{
    const auto start = [&](QProcess& kestrova) {
        kestrova.setProcessEnvironment(pulseClientEnvironment());
        kestrova.setProcessChannelMode(QProcess::MergedChannels);
        kestrova.start(QStringLiteral(KESTROVA_BINARY), {});
        return kestrova.waitForStarted(5000) && waitForReady(kestrova);
    };
    const auto lowered = [&] { return speakersPercent() >= 0 && speakersPercent() < 20; };

    // Quit while recording: the volume is back before the program ends.
    QProcess first;
    ASSERT_TRUE(start(first)) << m_output.toStdString();
    ASSERT_TRUE(pressShortcut());
    ASSERT_TRUE(testing::waitUntil(lowered, 20s)) << "the recording did not start\n" << (m_output += first.readAll()).toStdString();
    first.terminate();
    ASSERT_TRUE(first.waitForFinished(20000));
    EXPECT_EQ(first.exitCode(), 0);
    EXPECT_EQ(speakersPercent(), 80);

    // Killed while recording: the next start puts the volume back.
    QProcess second;
    ASSERT_TRUE(start(second)) << m_output.toStdString();
    ASSERT_TRUE(pressShortcut());
    ASSERT_TRUE(testing::waitUntil(lowered, 20s)) << "the recording did not start\n" << (m_output += second.readAll()).toStdString();
    ASSERT_TRUE(testing::waitUntil([&] { return speakersPercent() <= 10; }, 10s)) << speakersPercent();
    second.kill();
    second.waitForFinished(5000);
    EXPECT_LE(speakersPercent(), 10);
    QProcess third;
    ASSERT_TRUE(start(third)) << m_output.toStdString();
    EXPECT_TRUE(testing::waitUntil([&] { return speakersPercent() == 80; }, 15s)) << "the speakers stayed at " << speakersPercent() << "%";
    stop(third);
}


// The panel open and recording at each quit, by SIGTERM and by "Quit Kestrova": the quit ends
// as any other, and the volume lowered for the recording is back by the time the program has
// ended.
class DictationQuitTest : public QuitEdges<DictationDesktopTest> {};
TEST_F(DictationQuitTest, AQuitWithThePanelOpenEndsAndGivesTheVolumeBack)
{
    const auto lowered = [&] { return speakersPercent() >= 0 && speakersPercent() < 20; };
    std::vector<Round> bySignal, byCommand;
    for (int round = 0; round < rounds() * 2; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const bool signal = round % 2 == 0;
        QProcess kestrova;
        kestrova.setProcessEnvironment(pulseClientEnvironment());
        kestrova.setProcessChannelMode(QProcess::MergedChannels);
        kestrova.start(QStringLiteral(KESTROVA_BINARY), {});
        ASSERT_TRUE(kestrova.waitForStarted(5000) && waitForReady(kestrova)) << m_output.toStdString();
        ASSERT_TRUE(pressShortcut());
        ASSERT_TRUE(testing::waitUntil([&] { return lowered() && panelImage(kestrova).has_value(); }, 30s))
            << "the panel did not open recording\n" << (m_output += kestrova.readAll()).toStdString();
        (signal ? bySignal : byCommand).push_back(quit(kestrova, signal));
        EXPECT_EQ(speakersPercent(), 80) << "the volume was not given back";
        if (HasFailure())
            break;
    }
    report("dictation panel open, SIGTERM", bySignal);
    report("dictation panel open, Quit Kestrova", byCommand);
}

} // namespace
} // namespace kv::desktop_test
