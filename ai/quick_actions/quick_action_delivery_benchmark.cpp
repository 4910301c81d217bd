// Fix Grammar on the real program, timed from outside on a private Xvfb with openbox, a private
// session bus with gnome-keyring and a stand-in AI service on loopback in this process:
//  - hot key to request: from posting Ctrl+Alt+G (XTest, this process's own connection) to the
//    whole request on the service's socket; p50 and p95 against the 50 ms budget;
//  - delivery: from the answer's one chunk leaving the service to the corrected text in the
//    window, against `xclip -i -selection clipboard` then `xdotool key ctrl+v` from the moment
//    they are spawned to the same text in the same kind of window; medians and their ratio.
// Each round starts a fresh window holding "teh cat sat", all of it selected, which writes its
// text to a file at every change. Not run by CI.

#include "hotkeys/hot_key_action.h"
#include "hotkeys/hot_key_binding.h"
#include "platform/linux/file_user_defaults.h"
#include "platform/linux/x11_session.h"
#include "platform/modifier_flags.h"
#include "platform/scheduler.h"
#include "testing/bench_support.h"
#include "testing/fake_provider.h"
#include "testing/secret_service.h"
#include "testing/temp_home.h"
#include "testing/x_server.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>

#include <chrono>
#include <cstdio>
#include <thread>

using namespace kv;
using SteadyClock = std::chrono::steady_clock;

namespace {

constexpr int kRounds = 20;
const QString kSelected = QStringLiteral("teh cat sat");
const QString kCorrected = QStringLiteral("The cat sat.");
// X keycodes: Control_L, Alt_L, g.
constexpr std::uint8_t kCtrl = 37, kAlt = 64, kG = 42;

double msBetween(SteadyClock::time_point from, SteadyClock::time_point to)
{
    return std::chrono::duration<double, std::milli>(to - from).count();
}

QString readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Spins this process's event loop (the stand-in service answers on it) until `done` holds.
template <typename Done>
bool spinUntil(Done done, std::chrono::milliseconds limit)
{
    const auto end = SteadyClock::now() + limit;
    while (!done()) {
        if (SteadyClock::now() > end)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

QString runTool(const QString& program, const QStringList& arguments)
{
    QProcess tool;
    tool.start(program, arguments);
    tool.waitForFinished(10000);
    return QString::fromUtf8(tool.readAllStandardOutput()).trimmed();
}

QByteArray answerChunk()
{
    const QJsonObject delta{{QStringLiteral("content"), kCorrected}};
    const QJsonObject choice{{QStringLiteral("index"), 0}, {QStringLiteral("delta"), delta}};
    const QJsonObject event{{QStringLiteral("choices"), QJsonArray{choice}}};
    return "data: " + QJsonDocument(event).toJson(QJsonDocument::Compact) + "\n\ndata: [DONE]\n\n";
}

// The window of one round, in front with its text selected.
class Target {
public:
    Target(const QString& marker, const QProcessEnvironment& environment) : m_marker(marker)
    {
        QFile::remove(marker);
        m_process.setProcessEnvironment(environment);
        m_process.start(QStringLiteral(QUICK_ACTION_TARGET), {marker, kSelected});
    }
    ~Target()
    {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
    bool inFront()
    {
        return m_process.waitForStarted(5000) && spinUntil(
            [] { return runTool(QStringLiteral("xdotool"), {QStringLiteral("getactivewindow"), QStringLiteral("getwindowname")}) ==
                        QStringLiteral("Quick Action Target"); },
            std::chrono::seconds(10));
    }
    bool shows(const QString& text) const { return readFile(m_marker) == text; }

private:
    QString m_marker;
    QProcess m_process;
};

struct Round {
    double toRequestMs = 0;
    double deliveryMs = 0;
};

std::optional<Round> kestrovaRound(X11Session& keys, testing::FakeProvider& service, const QString& marker,
                                   const QProcessEnvironment& environment)
{
    Target target(marker, environment);
    if (!target.inFront())
        return std::nullopt;
    // The window has settled before the key goes.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    testing::FakeResponse answer;
    answer.chunks.push_back({answerChunk(), std::chrono::milliseconds(0)});
    service.enqueue(answer);
    const std::size_t before = service.requests().size();
    const std::size_t sentBefore = service.firstChunksSent().size();
    const auto pressed = SteadyClock::now();
    for (std::uint8_t key : {kCtrl, kAlt, kG})
        keys.postKey(key, true);
    for (std::uint8_t key : {kG, kAlt, kCtrl})
        keys.postKey(key, false);
    keys.flush();
    if (!spinUntil([&] { return service.requests().size() > before; }, std::chrono::seconds(10)))
        return std::nullopt;
    Round round;
    round.toRequestMs = msBetween(pressed, service.requests().back().receivedAt);
    if (!spinUntil([&] { return service.firstChunksSent().size() > sentBefore && target.shows(kCorrected); }, std::chrono::seconds(10)))
        return std::nullopt;
    round.deliveryMs = msBetween(service.firstChunksSent().back(), SteadyClock::now());
    // The program's HUD and its clipboard restore settle before the next window comes.
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    return round;
}

std::optional<double> peerRound(const QString& marker, const QProcessEnvironment& environment)
{
    Target target(marker, environment);
    if (!target.inFront())
        return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    const auto start = SteadyClock::now();
    // xclip forks to own the clipboard and leaves after the one paste it serves.
    QProcess xclip;
    xclip.start(QStringLiteral("xclip"), {QStringLiteral("-i"), QStringLiteral("-selection"), QStringLiteral("clipboard"),
                                          QStringLiteral("-loops"), QStringLiteral("1")});
    xclip.write(kCorrected.toUtf8());
    xclip.closeWriteChannel();
    xclip.waitForFinished(5000);
    const bench::ChildRun paste = bench::runChild({"xdotool", "key", "ctrl+v"});
    if (!paste.started || !spinUntil([&] { return target.shows(kCorrected); }, std::chrono::seconds(10)))
        return std::nullopt;
    return msBetween(start, SteadyClock::now());
}

void stop(QProcess& process)
{
    process.terminate();
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished(5000);
    }
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const char* what = "quick action hot key and delivery";
    for (const char* tool : {"xdotool", "xclip"})
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()) {
            bench::reportFailure(what, std::string(tool) + " is not installed");
            return 0;
        }
    testing::XServer server;
    if (!server.isRunning()) {
        bench::reportFailure(what, server.error().toStdString());
        return 0;
    }
    testing::PrivateSecretService keyring;
    if (!keyring.isRunning()) {
        bench::reportFailure(what, keyring.problem().toStdString());
        return 0;
    }
    auto keys = X11Session::open();
    if (!keys) {
        bench::reportFailure(what, keys.error().toStdString());
        return 0;
    }
    testing::FakeProvider service;
    if (!service.listen()) {
        bench::reportFailure(what, "the stand-in service did not listen");
        return 0;
    }

    testing::TemporaryHome home;
    home.writeFile(QStringLiteral(".local/share/com.lornquist.kestrova/onboarded"), {});
    {
        QtScheduler scheduler;
        FileUserDefaults defaults(FileUserDefaults::pathForDomain(home.paths(), QStringLiteral("com.lornquist.kestrova")), scheduler);
        const QByteArray id = "0F8FAD5B-D9CB-469F-A165-70867728950E";
        defaults.setValue(QStringLiteral("aiConnections"),
                          DefaultsValue::data("[{\"id\":\"" + id + "\",\"name\":\"Local\",\"provider\":\"openAICompatible\","
                                              "\"baseURL\":\"" + service.url(QStringLiteral("/v1")).toUtf8() +
                                              "\",\"models\":[\"llama\"],\"visionModels\":[]}]"));
        defaults.setValue(QStringLiteral("aiDefaultModel"),
                          DefaultsValue::data("{\"api\":{\"connection\":\"" + id + "\",\"model\":\"llama\"}}"));
        defaults.setValue(QStringLiteral("quickActionsEnabled"), DefaultsValue::boolean(true));
        defaults.setValue(QStringLiteral("launcherShortcutSuggested"), DefaultsValue::boolean(true));
        // Fix Grammar on Ctrl+Alt+G (the Command and Option bits).
        defaults.setValue(HotKeyAction::command(QStringLiteral("command:fix-grammar")).identifier(),
                          DefaultsValue::string(QString::fromUtf8(
                              HotKeyBinding::combo({5, modflags::kCarbonCommand | modflags::kCarbonOption}).toJsonText())));
        if (!defaults.flush()) {
            bench::reportFailure(what, "the preferences could not be written");
            return 0;
        }
    }
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), keyring.busAddress());
    environment.insert(QStringLiteral("DESKTOP_AUTOSTART_ID"), QStringLiteral("bench"));
    environment.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), QStringLiteral("openbox"));

    QProcess kestrova;
    kestrova.setProcessEnvironment(environment);
    const QString log = home.path() + QStringLiteral("/kestrova.log");
    kestrova.setStandardOutputFile(log);
    kestrova.setStandardErrorFile(log, QIODevice::Append);
    kestrova.start(QStringLiteral(KESTROVA_BINARY), {});
    if (!spinUntil([&] { return readFile(log).contains(QStringLiteral("ready")); }, std::chrono::seconds(30))) {
        bench::reportFailure(what, "kestrova did not get ready");
        stop(kestrova);
        return 1;
    }

    const QString marker = home.path() + QStringLiteral("/target.txt");
    // One round first, not counted: the program's first request opens the connection and the keyring.
    if (!kestrovaRound(**keys, service, marker, environment)) {
        std::fprintf(stderr, "%s\n", qPrintable(readFile(log)));
        bench::reportFailure(what, "Fix Grammar did not correct the text");
        stop(kestrova);
        return 1;
    }
    bench::Samples samples;
    for (int i = 0; i < kRounds; ++i)
        if (auto round = kestrovaRound(**keys, service, marker, environment)) {
            samples.add("request", round->toRequestMs);
            samples.add("delivery", round->deliveryMs);
        }
    stop(kestrova);
    for (int i = 0; i < kRounds; ++i)
        if (auto ms = peerRound(marker, environment))
            samples.add("peer", *ms);
    if (samples["request"].size() < kRounds / 2 || samples["peer"].size() < kRounds / 2) {
        bench::reportFailure(what, "too few rounds completed");
        return 1;
    }
    const double request50 = samples.percentile("request", 0.5), request95 = samples.percentile("request", 0.95);
    const double delivery = samples.median("delivery"), peer = samples.median("peer");
    std::fprintf(stderr, "hot key to request: p50 %.1f ms, p95 %.1f ms over %zu rounds\n", request50, request95,
                 samples["request"].size());
    std::fprintf(stderr, "delivery: p50 %.1f ms, p95 %.1f ms; xclip + xdotool: p50 %.1f ms, p95 %.1f ms\n", delivery,
                 samples.percentile("delivery", 0.95), peer, samples.percentile("peer", 0.95));
    bench::reportRow("quick action hot key to request on the socket, p95 (budget 50 ms)", bench::Figure{request95, "ms"},
                     bench::Figure{50, "ms"}, "<= 1.0x", request95 <= 50);
    bench::reportRow("quick action answer to text in the window, median (peer: xclip -i, then xdotool key ctrl+v)",
                     bench::Figure{delivery, "ms"}, bench::Figure{peer, "ms"}, "<= 1.5x", delivery <= 1.5 * peer);
    return 0;
}
