// A snippet keyword to its text in another program's window: the real kestrova in a fresh home
// against AutoKey (autokey-gtk with an abbreviation phrase that expands at once) on the same
// Xvfb, the same text window and the same keyword and text, one program after the other. Both
// clocks start when xdotool sends the keyword's last key and stop when the window's text is the
// expansion (the window writes its whole text to a file on every change). Not run by CI.
#include "bench/bench_home.h"
#include "platform/linux/file_user_defaults.h"
#include "platform/scheduler.h"
#include "snippets/injection/text_injector.h"
#include "testing/bench_support.h"
#include "testing/temp_home.h"
#include "testing/x_server.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

using namespace kv;
using SteadyClock = std::chrono::steady_clock;

namespace {

const QString kKeyword = QStringLiteral("zqbsig");
const QString kExpansion = QStringLiteral("Best regards, the Kestrova team");

// The pauses the text injector takes by design before the expansion is whole in the window: one
// gap between each two Delete presses for the keyword, the pause after them, and one gap between
// each two groups of typed characters (a text this short is typed, not pasted).
double pacedMilliseconds()
{
    using Injector = TextInjector;
    const auto ms = [](auto d) { return std::chrono::duration<double, std::milli>(d).count(); };
    const qsizetype groups = (kExpansion.size() + Injector::kTypingChunk - 1) / Injector::kTypingChunk;
    return ms(Injector::kGroupGap) * double(kKeyword.size() - 1) + ms(Injector::kPauseAfterDeletion) +
           ms(Injector::kGroupGap) * double(groups - 1);
}
constexpr int kRounds = 30;

QString readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

bool xdotool(const QStringList& arguments)
{
    QProcess tool;
    tool.start(QStringLiteral("xdotool"), arguments);
    return tool.waitForFinished(10000) && tool.exitCode() == 0;
}

template <typename Done>
bool waitFor(Done done, std::chrono::milliseconds limit, std::chrono::microseconds step = std::chrono::microseconds(500))
{
    const auto end = SteadyClock::now() + limit;
    while (SteadyClock::now() < end) {
        if (done())
            return true;
        std::this_thread::sleep_for(step);
    }
    return done();
}

// The text window the keys go to.
class TargetWindow {
public:
    explicit TargetWindow(const QString& marker) : m_marker(marker)
    {
        m_process.start(QStringLiteral(SNIPPET_TARGET_BINARY), {marker});
        m_process.waitForStarted(5000);
    }
    ~TargetWindow()
    {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
    QString text() const { return readFile(m_marker); }
    bool focus()
    {
        return xdotool({QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--name"), QStringLiteral("Snippet Target"),
                        QStringLiteral("windowactivate"), QStringLiteral("--sync")});
    }
    bool clear()
    {
        return waitFor(
            [&] {
                if (text().isEmpty())
                    return true;
                // Delete, not BackSpace: AutoKey takes a BackSpace after an expansion as "undo it".
                xdotool({QStringLiteral("key"), QStringLiteral("ctrl+a"), QStringLiteral("Delete")});
                return waitFor([&] { return text().isEmpty(); }, std::chrono::milliseconds(500));
            },
            std::chrono::seconds(10), std::chrono::milliseconds(1));
    }

private:
    QString m_marker;
    QProcess m_process;
};

// One expansion: the keyword but its last key typed, then the clock runs from the last key to
// the expansion on screen. None when it did not expand within 5 s.
std::optional<double> expandOnce(TargetWindow& window)
{
    if (!window.clear())
        return std::nullopt;
    xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("30"), kKeyword.chopped(1)});
    if (!waitFor([&] { return window.text() == kKeyword.chopped(1); }, std::chrono::seconds(5)))
        return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const auto start = SteadyClock::now();
    xdotool({QStringLiteral("key"), kKeyword.right(1)});
    if (!waitFor([&] { return window.text() == kExpansion; }, std::chrono::seconds(5)))
        return std::nullopt;
    return std::chrono::duration<double, std::milli>(SteadyClock::now() - start).count();
}

// Rounds of expansion once the program expands at all (it may still be loading its library).
std::optional<std::vector<double>> measure(const char* name, TargetWindow& window)
{
    const bool ready = waitFor(
        [&] {
            window.focus();
            return expandOnce(window).has_value();
        },
        std::chrono::seconds(60), std::chrono::milliseconds(200));
    if (!ready) {
        std::fprintf(stderr, "%s never expanded the keyword; the window shows \"%s\"\n", name, qPrintable(window.text()));
        return std::nullopt;
    }
    std::vector<double> times;
    for (int round = 0; round < kRounds; ++round) {
        if (auto ms = expandOnce(window))
            times.push_back(*ms);
    }
    if (times.size() < kRounds / 2) {
        std::fprintf(stderr, "%s expanded only %zu of %d times; the window shows \"%s\"\n", name, times.size(), kRounds,
                     qPrintable(window.text()));
        return std::nullopt;
    }
    return times;
}

void stop(QProcess& process)
{
    process.terminate();
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished(5000);
    }
}

std::optional<std::vector<double>> measureKestrova(TargetWindow& window)
{
    testing::TemporaryHome home;
    bench::writeProgramHome(home);
    {
        QtScheduler scheduler;
        FileUserDefaults defaults(FileUserDefaults::pathForDomain(home.paths(), QStringLiteral("com.lornquist.kestrova")), scheduler);
        defaults.setValue(QStringLiteral("snippetsEnabled"), DefaultsValue::boolean(true));
        if (!defaults.flush())
            return std::nullopt;
    }
    home.writeFile(QStringLiteral(".local/share/com.lornquist.kestrova/Snippets/sig.md"),
                   "---\nname: \"Signature\"\nkeyword: \"" + kKeyword.toUtf8() + "\"\n---\n" + kExpansion.toUtf8());
    QProcess kestrova;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.remove(QStringLiteral("DESKTOP_AUTOSTART_ID"));
    kestrova.setProcessEnvironment(environment);
    const QString log = home.path() + QStringLiteral("/kestrova.log");
    kestrova.setStandardOutputFile(log);
    kestrova.setStandardErrorFile(log, QIODevice::Append);
    kestrova.start(QStringLiteral(KESTROVA_BINARY), {});
    if (!waitFor([&] { return readFile(log).contains(QStringLiteral("ready")); }, std::chrono::seconds(30),
                 std::chrono::milliseconds(100))) {
        std::fprintf(stderr, "kestrova did not get ready\n");
        stop(kestrova);
        return std::nullopt;
    }
    // The first start shows the palette; it goes when the text window takes the keyboard.
    xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
    auto times = measure("kestrova", window);
    stop(kestrova);
    return times;
}

std::optional<std::vector<double>> measureAutoKey(TargetWindow& window)
{
    const QString program = QStandardPaths::findExecutable(QStringLiteral("autokey-gtk"));
    if (program.isEmpty()) {
        std::fprintf(stderr, "autokey-gtk is not installed\n");
        return std::nullopt;
    }
    testing::TemporaryHome home;
    const QString folder = QStringLiteral(".config/autokey/data/Bench/");
    home.writeFile(folder + QStringLiteral(".folder.json"),
                   R"({"type": "folder", "title": "Bench", "modes": [], "usageCount": 0, "showInTrayMenu": false,
                       "abbreviation": {"abbreviations": [], "backspace": true, "ignoreCase": false, "immediate": false,
                                        "triggerInside": false, "wordChars": "[\\w]"},
                       "hotkey": {"modifiers": [], "hotKey": null}, "filter": {"regex": null, "isRecursive": false}})");
    home.writeFile(folder + QStringLiteral(".Signature.json"),
                   R"({"type": "phrase", "description": "Signature", "modes": [1], "usageCount": 0, "prompt": false,
                       "omitTrigger": false, "matchCase": false, "showInTrayMenu": false,
                       "abbreviation": {"abbreviations": [")" + kKeyword.toUtf8() + R"("], "backspace": true, "ignoreCase": false,
                                        "immediate": true, "triggerInside": false, "wordChars": "[\\w]"},
                       "hotkey": {"modifiers": [], "hotKey": null}, "filter": {"regex": null, "isRecursive": false},
                       "sendMode": "kb"})");
    home.writeFile(folder + QStringLiteral("Signature.txt"), kExpansion.toUtf8());
    QProcess autokey;
    // GTK and its schemas live in the system's data folders, which the fresh home hides.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_DATA_DIRS"), QStringLiteral("/usr/local/share:/usr/share"));
    autokey.setProcessEnvironment(environment);
    autokey.setStandardOutputFile(home.path() + QStringLiteral("/autokey.log"));
    autokey.setStandardErrorFile(home.path() + QStringLiteral("/autokey.log"), QIODevice::Append);
    // Its first start only writes its settings and sample phrases; the second reads the folder.
    autokey.start(program, {});
    const QString settings = home.path() + QStringLiteral("/.config/autokey/autokey.json");
    waitFor([&] { return QFile::exists(settings); }, std::chrono::seconds(30), std::chrono::milliseconds(100));
    std::this_thread::sleep_for(std::chrono::seconds(2));
    stop(autokey);
    autokey.start(program, {});
    auto times = measure("AutoKey", window);
    stop(autokey);
    return times;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty()) {
        bench::reportFailure("snippet expansion", "needs xdotool");
        return 1;
    }
    testing::XServer server;
    if (!server.isRunning()) {
        bench::reportFailure("snippet expansion", "no X server: " + server.error().toStdString());
        return 1;
    }
    QTemporaryDir scratch;
    TargetWindow window(scratch.filePath(QStringLiteral("target.txt")));
    if (!window.focus()) {
        bench::reportFailure("snippet expansion", "the text window did not appear");
        return 1;
    }
    const auto ours = measureKestrova(window);
    const auto peer = measureAutoKey(window);
    if (!ours) {
        bench::reportFailure("snippet expansion", "kestrova did not expand the keyword");
        return 1;
    }
    const double ours95 = bench::percentile(*ours, 0.95), ours50 = bench::percentile(*ours, 0.5);
    std::fprintf(stderr, "kestrova: p50 %.1f ms, p95 %.1f ms over %zu rounds\n", ours50, ours95, ours->size());
    if (peer) {
        const double peer95 = bench::percentile(*peer, 0.95), peer50 = bench::percentile(*peer, 0.5);
        std::fprintf(stderr, "AutoKey: p50 %.1f ms, p95 %.1f ms over %zu rounds\n", peer50, peer95, peer->size());
        // The injector paces its keys on purpose (a pause between the deletes, after them and
        // between groups of typed characters, so slow programs keep up); AutoKey types at once.
        // That pacing is the target's allowance, and the rest is held against AutoKey.
        const double paced = pacedMilliseconds();
        const std::string target = "paced: " + std::to_string(static_cast<int>(paced + 0.5)) +
                                   " ms of the injector's key pauses, then <= 1.0x";
        bench::reportRow("snippet keyword → text in the window, median (AutoKey)", bench::Figure{ours50, "ms"},
                         bench::Figure{peer50, "ms"}, target, ours50 - paced <= peer50);
        bench::reportRow("snippet keyword → text in the window, p95 (AutoKey)", bench::Figure{ours95, "ms"},
                         bench::Figure{peer95, "ms"}, target, ours95 - paced <= peer95);
    } else {
        bench::reportRow("snippet keyword → text in the window, median", bench::Figure{ours50, "ms"}, std::nullopt);
    }
    return 0;
}
