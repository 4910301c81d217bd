// The Wayland backends against real headless compositors: sway, which offers wlroots' clipboard
// control and virtual keyboard, and weston, which offers neither.

#include "platform/async.h"
#include "platform/desktop_session.h"
#include "platform/linux/wayland_key_synthesizer.h"
#include "platform/linux/wayland_session.h"
#include "platform/linux/wlr_foreign_toplevels.h"
#include "platform/pasteboard.h"
#include "platform/startup_notification.h"
#include "platform/paste_keystroke.h"
#include "platform/text_input_backends.h"
#include "platform/wayland_facilities.h"
#include "testing/event_loop.h"
#include "testing/wayland_compositor.h"

#include "wlr-data-control-unstable-v1-client-protocol.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>

#include <csignal>
#include <unistd.h>
#include <vector>

namespace kv {
namespace {

using testing::WaylandCompositor;
using testing::spinFor;
using testing::waitUntil;
using namespace std::chrono_literals;

std::unique_ptr<WaylandCompositor> startCompositor(WaylandCompositor::Kind kind)
{
    auto compositor = std::make_unique<WaylandCompositor>(WaylandCompositor::Options{.kind = kind});
    return compositor;
}

#define START_OR_SKIP(compositor, kind)                                                      \
    auto compositor = startCompositor(kind);                                                 \
    if (!compositor->isRunning())                                                            \
        GTEST_SKIP() << compositor->error().toStdString();

QString textOf(Pasteboard& board)
{
    QString text;
    bool done = false;
    board.read(
        [&text](PasteboardReader& reader) {
            for (const QString& type : reader.types())
                if (type.startsWith(QLatin1String("text/plain")))
                    if (auto data = reader.data(type, 1 << 20)) {
                        text = QString::fromUtf8(*data);
                        return;
                    }
        },
        [&done] { done = true; });
    waitUntil([&done] { return done; }, 30s);
    return text;
}

TEST(WaylandSession, ProbeReadsWhatEachCompositorOffers)
{
    struct Case {
        WaylandCompositor::Kind kind;
        bool wlroots;
    };
    for (const Case& c : {Case{WaylandCompositor::Kind::sway, true}, Case{WaylandCompositor::Kind::weston, false}}) {
        START_OR_SKIP(compositor, c.kind);
        auto session = WaylandSession::open();
        ASSERT_TRUE(session.has_value()) << session.error().toStdString();
        EXPECT_TRUE((*session)->hasGlobal("wl_compositor"));
        EXPECT_TRUE((*session)->hasGlobal("xdg_wm_base"));
        for (const char* wlrootsOnly : {"zwlr_layer_shell_v1", "zwlr_data_control_manager_v1", "zwp_virtual_keyboard_manager_v1"})
            EXPECT_EQ((*session)->hasGlobal(wlrootsOnly), c.wlroots) << wlrootsOnly;
        // What the program does with it: where a facility is missing the backend says so and
        // nothing is reported as done.
        std::unique_ptr<Pasteboard> board = Pasteboard::wayland(**session);
        EXPECT_EQ(board != nullptr, c.wlroots);
        TextInputBackends input = makeTextInputBackends(nullptr, session->get());
        EXPECT_EQ(input.keywordKeys->unavailableReason(), waylandKeywordsUnavailableReason());
        // What the settings process's Permissions pane says, asked without making a keyboard.
        EXPECT_EQ(keysReachOtherApps(nullptr, session->get()), c.wlroots);
        EXPECT_EQ(keysReachOtherApps(nullptr, session->get()), !input.keys->unavailableReason().has_value());
        // The probe's choices are the backends' own: what it says is missing, they refuse.
        const WaylandFacilities facilities = waylandFacilitiesOf(session->get(), false, false);
        EXPECT_EQ(facilities.clipboard == WaylandFacilities::Clipboard::dataControl, board != nullptr);
        EXPECT_EQ(facilities.typingReason(), input.keys->unavailableReason());
        EXPECT_EQ(facilities.windows == WaylandFacilities::Windows::toplevelList,
                  ForeignToplevels::open(**session, QStringLiteral("kv-own")) != nullptr);
        if (c.wlroots) {
            EXPECT_FALSE(input.keys->unavailableReason());
        } else {
            EXPECT_EQ(input.keys->unavailableReason(), waylandTypingUnavailableReason());
            EXPECT_FALSE(input.keys->typeText(QStringLiteral("x")));
            EXPECT_FALSE(PasteKeystroke::through(*input.keys)->postPaste(PasteChord::controlV));
        }
    }
}

TEST(WaylandStartupNotification, ALaunchGetsAnActivationTokenWhereTheCompositorHandsThemOut)
{
    START_OR_SKIP(sway, WaylandCompositor::Kind::sway);
    auto session = WaylandSession::open();
    ASSERT_TRUE(session.has_value()) << session.error().toStdString();
    auto notification = StartupNotification::wayland(**session);
    ASSERT_TRUE(notification) << "sway offers xdg_activation_v1";
    const StartupSequence first = notification->begin({"Files", "folder", "files", "", "/usr/share/applications/org.example.Files.desktop"});
    const StartupSequence second = notification->begin({"Files", "folder", "files", "", "/usr/share/applications/org.example.Files.desktop"});
    EXPECT_FALSE(first.id.empty());
    EXPECT_EQ(first.environmentEntry, "XDG_ACTIVATION_TOKEN=" + first.id);
    EXPECT_NE(first.id, second.id) << "each launch has a token of its own";
    notification->cancel(first);
    EXPECT_FALSE((*session)->hasError());
}

TEST(WaylandSession, OpeningWithoutCompositorSaysWhy)
{
    auto session = WaylandSession::open(QStringLiteral("/nonexistent/wayland-none"));
    ASSERT_FALSE(session.has_value());
    EXPECT_TRUE(session.error().contains(QLatin1String("Wayland compositor")));
}

TEST(WaylandPasteboard, SeesOtherProgramsCopiesAndServesItsOwn)
{
    START_OR_SKIP(compositor, WaylandCompositor::Kind::sway);
    auto session = WaylandSession::open();
    ASSERT_TRUE(session.has_value()) << session.error().toStdString();
    std::unique_ptr<Pasteboard> board = Pasteboard::wayland(**session);
    ASSERT_TRUE(board && board->isAvailable());
    int changes = 0;
    int fetched = 0;
    Subscription watching = board->observeChanges([&changes] { ++changes; });
    Subscription fetching = board->observeFetched([&fetched] { ++fetched; });
    const std::int64_t start = board->changeCount();

    // Another program copies: wl-copy stays behind to serve its text.
    QProcess copier;
    copier.start(QStringLiteral("wl-copy"), {QStringLiteral("--foreground"), QStringLiteral("from wl-copy ✓")});
    ASSERT_TRUE(waitUntil([&] { return board->changeCount() == start + 1; }, 30s));
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(textOf(*board), QStringLiteral("from wl-copy ✓"));

    // Our own write counts once, its report by the compositor not again; other programs
    // read it under the common names of text.
    ASSERT_TRUE(board->write({{QStringLiteral("text/plain;charset=utf-8"), QByteArrayLiteral("ours")},
                              {QString::fromLatin1(kOwnPasteboardType), QByteArrayLiteral("1")}}));
    EXPECT_EQ(board->changeCount(), start + 2);
    ASSERT_TRUE(waitUntil([&] { return copier.state() == QProcess::NotRunning; }, 30s)); // wl-copy lost the clipboard
    for (const char* type : {"text/plain;charset=utf-8", "text/plain", "UTF8_STRING"}) {
        QProcess paster;
        paster.start(QStringLiteral("wl-paste"), {QStringLiteral("--no-newline"), QStringLiteral("--type"), QString::fromLatin1(type)});
        ASSERT_TRUE(waitUntil([&] { return paster.state() == QProcess::NotRunning; }, 30s));
        EXPECT_EQ(paster.readAllStandardOutput(), QByteArrayLiteral("ours")) << type;
    }
    spinFor(200ms);
    EXPECT_EQ(board->changeCount(), start + 2);
    EXPECT_GE(fetched, 3);
    EXPECT_TRUE(textOf(*board) == QStringLiteral("ours"));

    // The next copy elsewhere is counted again.
    QProcess second;
    second.start(QStringLiteral("wl-copy"), {QStringLiteral("--foreground"), QStringLiteral("again")});
    ASSERT_TRUE(waitUntil([&] { return board->changeCount() == start + 3; }, 30s));
    EXPECT_EQ(textOf(*board), QStringLiteral("again"));
    second.kill();
    second.waitForFinished(10000);

    // STRING, the name X programs ask for through XWayland, is Latin-1.
    ASSERT_TRUE(board->write({{QStringLiteral("text/plain;charset=utf-8"), QStringLiteral("café ☕").toUtf8()}}));
    QProcess latin;
    latin.start(QStringLiteral("wl-paste"), {QStringLiteral("--no-newline"), QStringLiteral("--type"), QStringLiteral("STRING")});
    ASSERT_TRUE(waitUntil([&] { return latin.state() == QProcess::NotRunning; }, 30s));
    EXPECT_EQ(latin.readAllStandardOutput(), QByteArray("caf\xe9 ?"));
}

// A program that asks for what we copied and never reads it (its own output blocked) leaves our
// write waiting on it: the quit, which counts the writing thread, still ends within its bound
// and leaves no thread behind. The quit's signal holds for good, so this runs in a process of
// its own.
TEST(WaylandPasteboard, AProgramThatAsksAndNeverReadsDoesNotHoldTheQuit)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto quitWhileServingAStalledReader = [] {
        auto compositor = startCompositor(WaylandCompositor::Kind::sway);
        if (!compositor->isRunning())
            ::_exit(0); // nothing to show without the compositor; the other tests say why
        int stalled[2];
        auto session = WaylandSession::open();
        if (!session || ::pipe(stalled) != 0)
            ::_exit(2);
        std::unique_ptr<Pasteboard> board = Pasteboard::wayland(**session);
        int fetched = 0;
        Subscription fetching = board->observeFetched([&fetched] { ++fetched; });
        // Far more than the pipes between us hold.
        if (!board->write({{QStringLiteral("text/plain;charset=utf-8"), QByteArray(8 << 20, 'x')}}))
            ::_exit(3);
        // wl-paste copies to its output, a pipe nobody reads: once that is full it reads no more.
        // In a group of its own, for the helper it copies through to go with it.
        QProcess paster;
        paster.setChildProcessModifier([out = stalled[1]] {
            ::setpgid(0, 0);
            ::dup2(out, STDOUT_FILENO);
        });
        paster.setStandardOutputFile(QProcess::nullDevice());
        paster.start(QStringLiteral("wl-paste"), {QStringLiteral("--type"), QStringLiteral("text/plain;charset=utf-8")});
        const bool asked = waitUntil([&] { return fetched > 0; }, 30s);
        const bool blockedBefore = !waitForOwnThreads(QDeadlineTimer(200));
        // The quit's own bound.
        const bool ended = waitForBackgroundWork(QDeadlineTimer(2000));
        ::kill(-pid_t(paster.processId()), SIGKILL);
        paster.waitForFinished(10000);
        ::close(stalled[0]);
        ::close(stalled[1]);
        board.reset();
        session->reset();
        compositor.reset();
        ::_exit(!asked ? 4 : !blockedBefore ? 5 : ended ? 0 : 1);
    };
    EXPECT_EXIT(quitWhileServingAStalledReader(), ::testing::ExitedWithCode(0), "");
}

// An owner that offers text and never writes it: the read runs into its deadline while the board
// is put away, which waits for it instead of leaving the worker on a dead connection.
TEST(WaylandPasteboard, GoesAwayWhileAReadWaitsOnASilentOwner)
{
    START_OR_SKIP(compositor, WaylandCompositor::Kind::sway);
    auto owner = WaylandSession::open();
    auto reading = WaylandSession::open();
    ASSERT_TRUE(owner.has_value() && reading.has_value());
    auto* manager = static_cast<zwlr_data_control_manager_v1*>((*owner)->bind(zwlr_data_control_manager_v1_interface, 1));
    ASSERT_TRUE(manager);
    zwlr_data_control_device_v1* device = zwlr_data_control_manager_v1_get_data_device(manager, (*owner)->seat());
    zwlr_data_control_source_v1* source = zwlr_data_control_manager_v1_create_data_source(manager);
    zwlr_data_control_source_v1_offer(source, "text/plain;charset=utf-8");
    // Each request to send is taken and its pipe held open without a byte written, as a hung
    // owner does. Without a listener the owner's connection would close the pipe as soon as it
    // dispatched the request, and the read would end at once, empty, whenever that came first.
    std::vector<int> held;
    static const zwlr_data_control_source_v1_listener silent{
        [](void* data, zwlr_data_control_source_v1*, const char*, int32_t fd) { static_cast<std::vector<int>*>(data)->push_back(fd); },
        [](void*, zwlr_data_control_source_v1*) {}};
    zwlr_data_control_source_v1_add_listener(source, &silent, &held);
    const auto closeHeld = qScopeGuard([&held] {
        for (const int fd : held)
            ::close(fd);
    });
    zwlr_data_control_device_v1_set_selection(device, source);
    ASSERT_TRUE((*owner)->roundtrip());

    std::unique_ptr<Pasteboard> board = Pasteboard::wayland(**reading);
    ASSERT_TRUE(board);
    std::atomic<bool> asked = false;
    bool done = false;
    board->read(
        [&asked](PasteboardReader& reader) {
            asked = true;
            EXPECT_FALSE(reader.data(QStringLiteral("text/plain;charset=utf-8"), 1024).has_value());
        },
        [&done] { done = true; });
    ASSERT_TRUE(waitUntil([&] { return asked.load(); }, 30s));
    board.reset();
    // Nothing of the read is left to run once the connection is gone too.
    reading->reset();
    QCoreApplication::sendPostedEvents();
    EXPECT_FALSE(done); // the board that asked is gone
    zwlr_data_control_source_v1_destroy(source);
    zwlr_data_control_device_v1_destroy(device);
    zwlr_data_control_manager_v1_destroy(manager);
}

// The application id of the window sway gives the keyboard, or nothing.
QString focusedAppId(const WaylandCompositor& sway)
{
    QString found;
    std::function<void(const QJsonObject&)> walk = [&](const QJsonObject& node) {
        if (node.value(QStringLiteral("focused")).toBool())
            found = node.value(QStringLiteral("app_id")).toString();
        for (const char* children : {"nodes", "floating_nodes"})
            for (const QJsonValue& child : node.value(QLatin1String(children)).toArray())
                walk(child.toObject());
    };
    walk(QJsonDocument::fromJson(sway.swayMessage(QStringLiteral("get_tree"))).object());
    return found;
}

// A terminal in the compositor that writes its first line of input to a file.
struct TerminalFixture {
    QTemporaryDir folder;
    QString output = folder.path() + QStringLiteral("/typed.txt");
    QProcess foot;

    bool start(const WaylandCompositor& compositor)
    {
        foot.setProcessEnvironment([&] {
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert(QStringLiteral("WAYLAND_DISPLAY"), compositor.socket());
            environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), folder.path());
            return environment;
        }());
        foot.start(QStringLiteral("foot"), {QStringLiteral("--app-id=kv-terminal"), QStringLiteral("sh"), QStringLiteral("-c"),
                                            QStringLiteral("head -n 1 > \"$0.part\" && mv \"$0.part\" \"$0\""), output});
        // Mapped and focused, so that the keyboard's keys reach it.
        return waitUntil([&] { return focusedAppId(compositor) == QStringLiteral("kv-terminal"); }, 30s);
    }
    QByteArray typed()
    {
        QFile file(output);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    ~TerminalFixture()
    {
        foot.kill();
        foot.waitForFinished(10000);
    }
};

TEST(WaylandKeySynthesizer, TypesAndPastesIntoAFocusedTerminal)
{
    if (QStandardPaths::findExecutable(QStringLiteral("foot")).isEmpty())
        GTEST_SKIP() << "foot is not installed";
    START_OR_SKIP(compositor, WaylandCompositor::Kind::sway);
    auto session = WaylandSession::open();
    ASSERT_TRUE(session.has_value()) << session.error().toStdString();
    std::unique_ptr<WaylandKeySynthesizer> keys = WaylandKeySynthesizer::create(**session);
    ASSERT_TRUE(keys);
    EXPECT_TRUE(keys->canType(QStringLiteral("Hello, World! 42 ~\n")));
    EXPECT_FALSE(keys->canType(QStringLiteral("ö"))); // not on the default layout's keys
    EXPECT_FALSE(keys->typeText(QStringLiteral("aö")));

    {
        TerminalFixture terminal;
        ASSERT_TRUE(terminal.start(*compositor));
        // The terminal reads its keys once its shell runs; what arrives before is kept by the
        // terminal's line discipline, so typing may start at once.
        ASSERT_TRUE(keys->typeText(QStringLiteral("Hello, World! 42 ~\n")));
        ASSERT_TRUE(waitUntil([&] { return !terminal.typed().isEmpty(); }, 30s));
        EXPECT_EQ(terminal.typed(), QByteArrayLiteral("Hello, World! 42 ~\n"));
    }
    {
        // A paste: the text on the clipboard, then the terminal's chord.
        std::unique_ptr<Pasteboard> board = Pasteboard::wayland(**session);
        ASSERT_TRUE(board);
        TerminalFixture terminal;
        ASSERT_TRUE(terminal.start(*compositor));
        ASSERT_TRUE(board->write({{QStringLiteral("text/plain;charset=utf-8"), QByteArrayLiteral("pasted snippet ✓")}}));
        std::unique_ptr<PasteKeystroke> keystroke = PasteKeystroke::through(*keys);
        ASSERT_TRUE(keystroke->postPaste(PasteChord::controlShiftV));
        ASSERT_TRUE(keys->typeText(QStringLiteral("\n")));
        ASSERT_TRUE(waitUntil([&] { return !terminal.typed().isEmpty(); }, 30s));
        EXPECT_EQ(terminal.typed(), QByteArrayLiteral("pasted snippet ✓\n"));
    }
}

// Windows on a wlroots compositor without sway's IPC: sway offers the foreign-toplevel protocol
// too, so its list, activation and close are checked here against sway's own tree.
TEST(ForeignToplevels, ListActivateAndCloseOtherProgramsWindowsButNotOurOwn)
{
    if (QStandardPaths::findExecutable(QStringLiteral("foot")).isEmpty())
        GTEST_SKIP() << "foot is not installed";
    {
        START_OR_SKIP(weston, WaylandCompositor::Kind::weston);
        auto session = WaylandSession::open();
        ASSERT_TRUE(session.has_value()) << session.error().toStdString();
        EXPECT_EQ(ForeignToplevels::open(**session, QStringLiteral("kv-own")), nullptr);
    }
    START_OR_SKIP(compositor, WaylandCompositor::Kind::sway);
    auto session = WaylandSession::open();
    ASSERT_TRUE(session.has_value()) << session.error().toStdString();
    std::shared_ptr<ForeignToplevels> toplevels = ForeignToplevels::open(**session, QStringLiteral("kv-own"));
    ASSERT_TRUE(toplevels);
    std::unique_ptr<ApplicationWindows> windows = makeForeignToplevelApplicationWindows(toplevels);
    std::unique_ptr<WindowSystem> system = makeForeignToplevelWindowSystem(toplevels, {});
    int changes = 0;
    Subscription watching = windows->observeClientList([&changes] { ++changes; });

    QTemporaryDir runtime;
    std::vector<std::unique_ptr<QProcess>> terminals;
    auto startTerminal = [&](const QString& appID) {
        auto foot = std::make_unique<QProcess>();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("WAYLAND_DISPLAY"), compositor->socket());
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        foot->setProcessEnvironment(environment);
        foot->start(QStringLiteral("foot"), {QStringLiteral("--app-id=") + appID, QStringLiteral("sleep"), QStringLiteral("600")});
        terminals.push_back(std::move(foot));
        return waitUntil([&] { return focusedAppId(*compositor) == appID; }, 30s);
    };
    auto idOf = [&](const QString& appID) -> quintptr {
        for (const ApplicationWindow& w : windows->clientWindows())
            if (w.className == appID)
                return w.id;
        return 0;
    };
    ASSERT_TRUE(startTerminal(QStringLiteral("kv-first")));
    ASSERT_TRUE(startTerminal(QStringLiteral("kv-second")));
    ASSERT_TRUE(startTerminal(QStringLiteral("kv-own")));
    ASSERT_TRUE(waitUntil([&] { return idOf(QStringLiteral("kv-first")) && idOf(QStringLiteral("kv-second")); }, 30s));
    EXPECT_GT(changes, 0);
    // Our own window is never another program's, even while it has the keyboard.
    EXPECT_EQ(windows->clientWindows().size(), 2u);
    EXPECT_EQ(idOf(QStringLiteral("kv-own")), 0u);
    const quintptr first = idOf(QStringLiteral("kv-first"));
    const quintptr second = idOf(QStringLiteral("kv-second"));
    EXPECT_NE(first, second);
    EXPECT_FALSE(system->hasKeyboardFocus(first));

    ASSERT_TRUE(system->activateWindow(first));
    EXPECT_TRUE(waitUntil([&] { return focusedAppId(*compositor) == QStringLiteral("kv-first"); }, 30s));
    EXPECT_TRUE(waitUntil([&] { return system->hasKeyboardFocus(first); }, 30s));
    EXPECT_FALSE(system->hasKeyboardFocus(second));
    ASSERT_TRUE(system->activeWindow().has_value());
    EXPECT_EQ(system->activeWindow()->id, first);
    EXPECT_EQ(system->activeWindow()->applicationName, QStringLiteral("kv-first"));
    EXPECT_EQ(windows->activeWindow(), first);

    // What the window switcher reads: the window last in front first, titles and app IDs, and
    // nothing it could move.
    std::unique_ptr<WindowFrames> frames = makeForeignToplevelWindowFrames(toplevels);
    ASSERT_EQ(frames->stackingOrder().size(), 2u);
    EXPECT_EQ(frames->stackingOrder().front(), first);
    EXPECT_EQ(frames->clientList(), (std::vector<quintptr>{first, second}));
    const auto described = frames->describe({second, 999999});
    ASSERT_EQ(described.size(), 2u);
    ASSERT_TRUE(described[0].has_value());
    EXPECT_EQ(described[0]->applicationID, QStringLiteral("kv-second"));
    EXPECT_TRUE(described[0]->standard);
    EXPECT_FALSE(described[0]->title.isEmpty()); // foot titles its window after the command
    EXPECT_FALSE(described[1].has_value());
    EXPECT_EQ(frames->canMove(first), false);
    EXPECT_FALSE(frames->setFrame(first, QRect(0, 0, 100, 100), 1s));
    std::vector<quintptr> destroyed;
    Subscription watchingDestroyed = frames->observeDestroyed([&destroyed](quintptr id) { destroyed.push_back(id); });

    ASSERT_TRUE(windows->close(second));
    EXPECT_TRUE(waitUntil([&] { return idOf(QStringLiteral("kv-second")) == 0; }, 30s));
    EXPECT_EQ(destroyed, (std::vector<quintptr>{second}));
    EXPECT_FALSE(system->isWindowMapped(second));
    EXPECT_FALSE(windows->activate(second)); // gone: nothing is asked of the compositor
    EXPECT_TRUE(system->isWindowMapped(first));
    for (auto& foot : terminals) {
        foot->kill();
        foot->waitForFinished(10000);
    }
}

} // namespace
} // namespace kv
