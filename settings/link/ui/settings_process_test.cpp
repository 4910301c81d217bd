// The real program in the settings role, driven from this test as its main application would
// drive it: over two pipes, on a private X server.
#include "settings/link/main_app_link.h"
#include "settings/link/scripted_settings_process.h"

#include "platform/memory/memory_user_defaults.h"
#include "platform/process.h"
#include "platform/scheduler.h"
#include "testing/event_loop.h"
#include "testing/temp_home.h"
#include "testing/x_server.h"
#include "platform/linux/file_user_defaults.h"
#include "platform/linux/x11_session.h"
#include "platform/process_windows.h"

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <bit>
#include <chrono>
#include <cmath>
#include <csignal>
#include <optional>

namespace kv {
namespace {

using MainEnd = link::ProcessLink<ToSettings, ToMainApp, MainAppSideCodec>;

std::string programPath()
{
    const char* dir = std::getenv("KESTROVA_BINARY_DIR");
    return std::string(dir ? dir : ".") + "/app/kestrova";
}

QByteArray runTool(const QString& tool, const QStringList& arguments)
{
    QProcess process;
    process.start(tool, arguments);
    if (!process.waitForFinished(5000))
        return {};
    return process.readAllStandardOutput();
}

QString windowId(std::uint32_t window)
{
    return QStringLiteral("0x") + QString::number(window, 16);
}

// The mean luminance (0 to 255) of what a window shows, read with xwd from the X server; none
// when it cannot be read or the pixel format is not a true-colour one of 24 or 32 bits.
std::optional<double> meanLuminance(std::uint32_t window)
{
    const QByteArray image = runTool(QStringLiteral("xwd"), {QStringLiteral("-silent"), QStringLiteral("-id"), windowId(window)});
    constexpr int kHeaderFields = 25;
    if (image.size() < kHeaderFields * 4)
        return std::nullopt;
    auto field = [&](int index) {
        const auto* bytes = reinterpret_cast<const unsigned char*>(image.constData()) + index * 4;
        return (std::uint32_t(bytes[0]) << 24) | (std::uint32_t(bytes[1]) << 16) | (std::uint32_t(bytes[2]) << 8) | bytes[3];
    };
    const std::uint32_t headerSize = field(0), format = field(2), width = field(4), height = field(5),
                        byteOrder = field(7), bitsPerPixel = field(11), bytesPerLine = field(12), redMask = field(14),
                        greenMask = field(15), blueMask = field(16), colours = field(19);
    constexpr std::uint32_t kZPixmap = 2;
    const int bytesPerPixel = int(bitsPerPixel / 8);
    if (format != kZPixmap || (bitsPerPixel != 24 && bitsPerPixel != 32) || width == 0 || height == 0 || !redMask
        || !greenMask || !blueMask)
        return std::nullopt;
    const qsizetype pixelsAt = qsizetype(headerSize) + qsizetype(colours) * 12;
    if (image.size() < pixelsAt + qsizetype(bytesPerLine) * height || bytesPerLine < width * std::uint32_t(bytesPerPixel))
        return std::nullopt;
    auto channel = [](std::uint32_t pixel, std::uint32_t mask) {
        const std::uint32_t value = (pixel & mask) >> std::countr_zero(mask);
        return double(value) * 255.0 / double(mask >> std::countr_zero(mask));
    };
    double sum = 0;
    const auto* pixels = reinterpret_cast<const unsigned char*>(image.constData()) + pixelsAt;
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            const unsigned char* at = pixels + y * bytesPerLine + x * std::uint32_t(bytesPerPixel);
            std::uint32_t pixel = 0;
            for (int i = 0; i < bytesPerPixel; ++i) {
                const int shift = byteOrder == 0 ? 8 * i : 8 * (bytesPerPixel - 1 - i); // 0: least significant first
                pixel |= std::uint32_t(at[i]) << shift;
            }
            sum += 0.299 * channel(pixel, redMask) + 0.587 * channel(pixel, greenMask) + 0.114 * channel(pixel, blueMask);
        }
    }
    return sum / (double(width) * height);
}

// The settings role's program and the main application's end of its link.
struct SettingsProcessUnderTest {
    std::unique_ptr<ChildProcess> process;
    std::unique_ptr<MainEnd> link;
    std::vector<ToMainApp> received;

    bool start()
    {
        ProcessSpec spec;
        spec.executable = programPath();
        spec.arguments = {"--role=settings"};
        spec.standardInput = ProcessSpec::Stream::pipe;
        spec.standardOutput = ProcessSpec::Stream::pipe;
        spec.standardError = ProcessSpec::Stream::inherit;
        // The settings window is a real X11 window even when the tests draw offscreen.
        std::vector<std::string> environment;
        for (const QString& entry : QProcessEnvironment::systemEnvironment().toStringList())
            if (!entry.startsWith(QLatin1String("QT_QPA_PLATFORM=")))
                environment.push_back(entry.toStdString());
        environment.emplace_back("QT_QPA_PLATFORM=xcb");
        spec.environment = std::move(environment);
        auto child = ChildProcess::spawn(spec);
        if (!child)
            return false;
        process = std::move(*child);
        const int toSettings = process->takeStandardInputFd();
        const int fromSettings = process->takeStandardOutputFd();
        link = std::make_unique<MainEnd>(fromSettings, toSettings);
        return true;
    }
    template <typename M>
    std::vector<M> all() const
    {
        return testing::messagesOfKind<M>(received);
    }
    ~SettingsProcessUnderTest()
    {
        link.reset();
        if (process && !process->waitFor(std::chrono::seconds(2)))
            process->stop(std::chrono::seconds(1));
    }
};

TEST(SettingsProcess, ShowsItsWindowMirrorsSettingsAndEndsWithTheMainApplication)
{
    testing::XServer x;
    if (!x.isRunning())
        GTEST_SKIP() << x.error().toStdString();
    if (!QFile::exists(QString::fromStdString(programPath())))
        GTEST_SKIP() << "the kestrova program is not built";
    testing::TemporaryHome home;

    SettingsProcessUnderTest under;
    ASSERT_TRUE(under.start());
    ChildProcess& settings = *under.process;
    auto& link = under.link;
    auto& received = under.received;

    QtScheduler scheduler;
    MemoryUserDefaults defaults;
    SharedStateMirror mirror(ProcessRole::main, defaults, scheduler, [] {},
                             [&link](const SharedChange& change) { link->send(wire_msg::Changed{change}); }, {});
    link->onReceive = [&](ToMainApp message) {
        if (auto* changed = std::get_if<wire_msg::Changed>(&message))
            mirror.receive(changed->change);
        received.push_back(std::move(message));
    };
    link->startReading();
    mirror.start();

    auto has = [&](auto predicate) {
        return std::any_of(received.begin(), received.end(), [&](const ToMainApp& m) { return predicate(m); });
    };
    // The link starts by telling whether a shortcut is being recorded.
    ASSERT_TRUE(testing::waitUntil([&] { return has([](const ToMainApp& m) { return std::holds_alternative<wire_msg::RecordingShortcut>(m); }); }, std::chrono::seconds(15)));

    // show → the window maps and the process answers with the same identifier.
    const QUuid showId = QUuid::createUuid();
    link->send(wire_msg::Show{showId, SettingsRequest{QStringLiteral("general"), {}, {}}});
    link->send(wire_msg::TypedAhead{}); // nothing was typed before the window came
    ASSERT_TRUE(testing::waitUntil([&] {
        return has([&](const ToMainApp& m) { return std::holds_alternative<wire_msg::Activate>(m) && std::get<wire_msg::Activate>(m).id == showId; });
    }));

    // The main application finds the settings process's window by its process id, mapped and
    // titled, and hands it the focus.
    auto session = X11Session::open();
    ASSERT_TRUE(session) << session.error().toStdString();
    std::optional<std::uint32_t> window;
    ASSERT_TRUE(testing::waitUntil([&] { return (window = mappedWindowOfProcess(**session, settings.pid())).has_value(); }));
    EXPECT_TRUE(testing::waitUntil([&] { return runTool(QStringLiteral("xwininfo"), {QStringLiteral("-id"), windowId(*window)}).contains("IsViewable"); }));
    EXPECT_TRUE(runTool(QStringLiteral("xprop"), {QStringLiteral("-id"), windowId(*window), QStringLiteral("_NET_WM_NAME")}).contains("Settings"));
    EXPECT_TRUE(activateProcessWindow(**session, settings.pid()));
    EXPECT_TRUE(testing::waitUntil([&] {
        return runTool(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_ACTIVE_WINDOW")}).contains(windowId(*window).toLatin1());
    }));
    EXPECT_FALSE(mappedWindowOfProcess(**session, 1));

    // A setting changed here reaches the settings process, which applies it: the appearance
    // repaints its window light, then dark, then light again.
    auto switchAppearanceTo = [&](const char* raw) {
        defaults.setValue(QStringLiteral("appearance"), DefaultsValue::string(QString::fromLatin1(raw)));
    };
    std::optional<double> luminance;
    auto waitForLuminance = [&](auto accept) {
        return testing::waitUntil([&] { return (luminance = meanLuminance(*window)) && accept(*luminance); },
                                  std::chrono::seconds(5));
    };
    ASSERT_FALSE(QStandardPaths::findExecutable(QStringLiteral("xwd")).isEmpty()) << "xwd (x11-apps) is needed to read the window";
    switchAppearanceTo("light");
    ASSERT_TRUE(waitForLuminance([](double l) { return l > 160; })) << "light window, mean luminance " << luminance.value_or(-1);
    const double light = *luminance;
    switchAppearanceTo("dark");
    ASSERT_TRUE(waitForLuminance([&](double l) { return l < light - 80; }))
        << "dark window, mean luminance " << luminance.value_or(-1) << " against " << light << " when light";
    switchAppearanceTo("light");
    EXPECT_TRUE(waitForLuminance([&](double l) { return std::abs(l - light) < 10; }))
        << "light again, mean luminance " << luminance.value_or(-1) << " against " << light;

    // An edit made in a pane reaches the main application's defaults: Ctrl+F, "animations",
    // Return shows the row, Tab reaches its switch, Space turns it off.
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty()) {
        ADD_FAILURE() << "xdotool (package xdotool) is needed to type into the settings window";
    } else {
        for (QStringList keys : {QStringList{QStringLiteral("key"), QStringLiteral("ctrl+f")},
                                 QStringList{QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("40"), QStringLiteral("animations")},
                                 QStringList{QStringLiteral("key"), QStringLiteral("Return")},
                                 QStringList{QStringLiteral("key"), QStringLiteral("Tab")},
                                 QStringList{QStringLiteral("key"), QStringLiteral("space")}}) {
            runTool(QStringLiteral("xdotool"), keys);
            testing::spinFor(std::chrono::milliseconds(250));
        }
        EXPECT_TRUE(testing::waitUntil([&] {
            const auto value = defaults.value(QStringLiteral("animationsEnabled"));
            return value && value->asBool() == false;
        })) << "the edit made in the settings window did not arrive";

        // Recording a shortcut: the main side hears that recording started (to pause its
        // grabs), then gets the new binding as setShortcut, then hears that recording ended.
        // The search scrolls the pane back to the "Show Launcher" row, its first; its recorder
        // sits at the row's right end.
        const std::size_t before = received.size();
        for (QStringList keys : {QStringList{QStringLiteral("key"), QStringLiteral("ctrl+f")},
                                 QStringList{QStringLiteral("key"), QStringLiteral("ctrl+a")},
                                 QStringList{QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("40"), QStringLiteral("show launcher")},
                                 QStringList{QStringLiteral("key"), QStringLiteral("Return")}}) {
            runTool(QStringLiteral("xdotool"), keys);
            testing::spinFor(std::chrono::milliseconds(250));
        }
        testing::spinFor(std::chrono::milliseconds(400)); // the scroll's animation
        xcb_connection_t* c = (*session)->connection();
        xcb_get_geometry_reply_t* geometry = xcb_get_geometry_reply(c, xcb_get_geometry(c, *window), nullptr);
        ASSERT_TRUE(geometry);
        const int width = geometry->width;
        std::free(geometry);
        runTool(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QStringLiteral("--window"), windowId(*window),
                                            QString::number(width - 80), QStringLiteral("120"), QStringLiteral("click"),
                                            QStringLiteral("1")});
        auto recordingSince = [&](bool recording) {
            for (std::size_t i = before; i < received.size(); ++i)
                if (const auto* r = std::get_if<wire_msg::RecordingShortcut>(&received[i]); r && r->recording == recording)
                    return true;
            return false;
        };
        ASSERT_TRUE(testing::waitUntil([&] { return recordingSince(true); })) << "the recorder did not start recording";
        constexpr std::uint8_t kCtrlL = 37, kAltL = 64, kKeyK = 45;
        for (std::uint8_t key : {kCtrlL, kAltL, kKeyK})
            (*session)->postKey(key, true);
        for (std::uint8_t key : {kKeyK, kAltL, kCtrlL})
            (*session)->postKey(key, false);
        (*session)->flush();
        EXPECT_TRUE(testing::waitUntil([&] {
            for (std::size_t i = before; i < received.size(); ++i)
                if (const auto* p = std::get_if<wire_msg::Perform>(&received[i]);
                    p && p->action.kind() == SettingsActionKind::setShortcut)
                    return true;
            return false;
        })) << "the recorded shortcut was not sent as setShortcut";
        EXPECT_TRUE(testing::waitUntil([&] { return recordingSince(false); })) << "recording did not end";
    }

    // Settings reach the settings process in memory only: the main application is the one
    // writer of the shared file (checked once the process has ended).
    defaults.setValue(QStringLiteral("e2eProbe"), DefaultsValue::string(QStringLiteral("from the main side")));
    const QString file = FileUserDefaults::pathForDomain(home.paths(), QStringLiteral("com.lornquist.kestrova"));
    testing::spinFor(std::chrono::milliseconds(100));

    // The main application goes away: the settings process ends on its own (nothing here
    // would stop it), and cleanly.
    link.reset();
    auto status = settings.waitFor(std::chrono::seconds(60));
    ASSERT_TRUE(status) << "the settings process outlived its main application";
    EXPECT_TRUE(status->succeeded()) << "signaled " << status->signaled << ", code " << status->code;
    QFile written(file);
    EXPECT_FALSE(written.open(QIODevice::ReadOnly) && written.readAll().contains("from the main side"))
        << "the settings process wrote the shared defaults file";
}

TEST(SettingsProcess, TerminationGoesThroughTheCloseHandshake)
{
    testing::XServer x;
    if (!x.isRunning())
        GTEST_SKIP() << x.error().toStdString();
    if (!QFile::exists(QString::fromStdString(programPath())))
        GTEST_SKIP() << "the kestrova program is not built";
    testing::TemporaryHome home;

    SettingsProcessUnderTest under;
    ASSERT_TRUE(under.start());
    under.link->onReceive = [&](ToMainApp message) { under.received.push_back(std::move(message)); };
    under.link->startReading();
    const QUuid showId = QUuid::createUuid();
    under.link->send(wire_msg::Show{showId, SettingsRequest{}});
    ASSERT_TRUE(testing::waitUntil([&] { return !under.all<wire_msg::Activate>().empty(); }, std::chrono::seconds(15)));

    // Asked to end (as by the session manager): it announces closing and waits for the answer.
    under.process->signalGroup(SIGTERM);
    ASSERT_TRUE(testing::waitUntil([&] { return !under.all<wire_msg::Closing>().empty(); }));
    EXPECT_FALSE(under.process->waitFor(std::chrono::milliseconds(100))) << "ended before the main application answered";
    // Once closing, it asks for nothing more: a show now is not answered.
    under.link->send(wire_msg::Show{QUuid::createUuid(), SettingsRequest{}});
    under.link->send(wire_msg::ReadyToClose{});
    auto status = under.process->waitFor(std::chrono::seconds(2));
    ASSERT_TRUE(status) << "the settings process did not end after readyToClose";
    EXPECT_TRUE(status->succeeded());
    EXPECT_EQ(under.all<wire_msg::Activate>().size(), 1u);
    EXPECT_EQ(under.all<wire_msg::Closing>().size(), 1u);
}

} // namespace
} // namespace kv
