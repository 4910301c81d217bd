// The hyper key's keymap change on a private Xvfb: Caps Lock holds the four modifiers on the
// core keyboard and the keyboards behind it, and the record puts the keymap back byte for byte
// as xkbcomp dumps it, also from a record read back after a crash.
#include "platform/hyper_keymap.h"
#include "platform/linux/x11_keyword_key_source.h"
#include "platform/linux/x11_session.h"
#include "platform/subscription.h"
#include "testing/event_loop.h"
#include "testing/x_server.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>

#include <xcb/xinput.h>
#include <xcb/xtest.h>

#include <poll.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <chrono>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace kv {
namespace {

using namespace std::chrono_literals;

QByteArray dumpKeymap(const QString& display)
{
    QProcess xkbcomp;
    xkbcomp.start(QStringLiteral("xkbcomp"), {QStringLiteral("-xkb"), display, QStringLiteral("-")});
    if (!xkbcomp.waitForFinished(10000))
        return {};
    return xkbcomp.readAllStandardOutput();
}

constexpr std::uint32_t kCapsLock = 66;

struct X11HyperKeymap : ::testing::Test {
    void SetUp() override
    {
        if (!server.isRunning())
            GTEST_SKIP() << server.error().toStdString();
        auto opened = X11Session::open(server.display());
        ASSERT_TRUE(opened.has_value()) << opened.error().toStdString();
        session = std::move(*opened);
        keymap = HyperKeymap::x11(*session);
    }
    testing::XServer server;
    std::unique_ptr<X11Session> session;
    std::unique_ptr<HyperKeymap> keymap;
};

TEST_F(X11HyperKeymap, InstallsOnCapsLockAndRestoresTheKeymapExactly)
{

    const QByteArray before = dumpKeymap(server.display());
    ASSERT_FALSE(before.isEmpty());
    EXPECT_FALSE(keymap->isInstalled(kCapsLock));
    QByteArray kept;
    auto record = keymap->install(kCapsLock, true, [&kept](const QByteArray& r) {
        kept = r;
        return true;
    });
    ASSERT_TRUE(record.has_value()) << record.error().toStdString();
    EXPECT_TRUE(keymap->isInstalled(kCapsLock));
    EXPECT_EQ(kept, *record);
    const QByteArray changed = dumpKeymap(server.display());
    EXPECT_NE(changed, before);
    EXPECT_TRUE(changed.contains("SetMods(modifiers=Shift+Control+Mod1+Mod4")) << changed.toStdString();

    // A second install while installed records the first one's originals again, which the
    // server keeps: a start whose own record is gone (its preferences reset) still gives the
    // keyboard back as it was.
    auto again = HyperKeymap::x11(*session)->install(kCapsLock, true, {});
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(*again, *record);

    ASSERT_TRUE(keymap->restore(*again).has_value());
    EXPECT_FALSE(keymap->isInstalled(kCapsLock));
    EXPECT_EQ(dumpKeymap(server.display()), before);
    // Given back, the server keeps none of it.
    xcb_connection_t* c = session->connection();
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, 29, "_KESTROVA_HYPER_KEY_ORIGINALS"), nullptr);
    ASSERT_TRUE(atom);
    xcb_get_property_reply_t* onServer =
        xcb_get_property_reply(c, xcb_get_property(c, 0, session->root(), atom->atom, XCB_ATOM_STRING, 0, 1024), nullptr);
    EXPECT_TRUE(atom->atom == XCB_ATOM_NONE || !onServer || xcb_get_property_value_length(onServer) == 0);
    std::free(onServer);
    std::free(atom);

    // An undecodable record changes nothing and says so.
    EXPECT_FALSE(keymap->restore("not json").has_value());
    EXPECT_FALSE(keymap->restore(R"([{"device":256,"keycode":3}])").has_value());
    EXPECT_EQ(dumpKeymap(server.display()), before);
}

// A keymap loaded while the hyper key held Caps Lock (here one where Caps Lock is another
// Control) is the user's: giving the keyboard back leaves it as it is.
TEST_F(X11HyperKeymap, GivingBackLeavesAKeyTheUserChangedMeanwhile)
{
    const QByteArray before = dumpKeymap(server.display());
    ASSERT_TRUE(before.contains("key <CAPS>")) << before.toStdString();
    auto record = keymap->install(kCapsLock, true, {});
    ASSERT_TRUE(record.has_value()) << record.error().toStdString();

    QByteArray users = before;
    const qsizetype caps = users.indexOf("key <CAPS>");
    const qsizetype end = users.indexOf("};", caps);
    ASSERT_GT(end, caps);
    users.replace(caps, end + 2 - caps, "key <CAPS> { [ Control_L ] };");
    ASSERT_TRUE(users.contains("modifier_map Lock { <CAPS> };"));
    users.replace("modifier_map Lock { <CAPS> };", "modifier_map Control { <CAPS> };");
    QProcess load;
    load.start(QStringLiteral("xkbcomp"), {QStringLiteral("-"), server.display()});
    ASSERT_TRUE(load.waitForStarted(10000));
    load.write(users);
    load.closeWriteChannel();
    ASSERT_TRUE(load.waitForFinished(30000));
    ASSERT_EQ(load.exitCode(), 0) << load.readAllStandardError().toStdString();
    ASSERT_FALSE(keymap->isInstalled(kCapsLock));
    const QByteArray loaded = dumpKeymap(server.display());
    ASSERT_NE(loaded, before);

    ASSERT_TRUE(keymap->restore(*record).has_value());
    EXPECT_EQ(dumpKeymap(server.display()), loaded);
}

// Another client of the server: types through XTest and watches the raw presses of every
// master keyboard, with the device each came from.
struct TypingClient {
    xcb_connection_t* c = nullptr;
    xcb_window_t root = 0;
    std::uint8_t opcode = 0;

    explicit TypingClient(const QString& display)
    {
        c = xcb_connect(display.toLocal8Bit().constData(), nullptr);
        if (xcb_connection_has_error(c))
            return;
        root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
        const auto* xi = xcb_get_extension_data(c, &xcb_input_id);
        if (!xi || !xi->present)
            return;
        std::free(xcb_input_xi_query_version_reply(c, xcb_input_xi_query_version(c, 2, 2), nullptr));
        opcode = xi->major_opcode;
        std::free(xcb_request_check(c, selectXIEvents(c, root, XCB_INPUT_DEVICE_ALL_MASTER, XCB_INPUT_XI_EVENT_MASK_RAW_KEY_PRESS)));
    }
    ~TypingClient() { xcb_disconnect(c); }
    bool ok() const { return !xcb_connection_has_error(c) && opcode; }

    void tap(std::uint8_t keycode)
    {
        xcb_test_fake_input(c, XCB_KEY_PRESS, keycode, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_test_fake_input(c, XCB_KEY_RELEASE, keycode, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_flush(c);
    }
    // The master keyboard of the first raw press of `keycode` that arrives within `timeout`.
    std::optional<std::uint16_t> waitForPress(std::uint8_t keycode, std::chrono::milliseconds timeout = std::chrono::seconds(30))
    {
        QDeadlineTimer deadline(timeout);
        while (!deadline.hasExpired()) {
            while (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
                const auto* ge = reinterpret_cast<const xcb_ge_generic_event_t*>(event);
                std::optional<std::uint16_t> device;
                if ((event->response_type & 0x7f) == XCB_GE_GENERIC && ge->extension == opcode
                    && ge->event_type == XCB_INPUT_RAW_KEY_PRESS
                    && reinterpret_cast<const xcb_input_raw_key_press_event_t*>(event)->detail == keycode)
                    device = reinterpret_cast<const xcb_input_raw_key_press_event_t*>(event)->deviceid;
                std::free(event);
                if (device)
                    return device;
            }
            pollfd descriptor{xcb_get_file_descriptor(c), POLLIN, 0};
            ::poll(&descriptor, 1, 50);
        }
        return std::nullopt;
    }
};

// What the key thread handed over, read from the test's thread.
struct SeenKeys {
    std::mutex mutex;
    std::vector<std::pair<std::uint32_t, bool>> keys;
    std::vector<std::thread::id> threads;
    bool sawRelease(std::uint32_t keycode)
    {
        const std::lock_guard lock(mutex);
        return std::find(keys.begin(), keys.end(), std::pair{keycode, false}) != keys.end();
    }
    // Waits without turning the main loop: the keys must come while it does nothing.
    bool waitForRelease(std::uint32_t keycode)
    {
        QDeadlineTimer deadline(std::chrono::seconds(30));
        while (!sawRelease(keycode))
            if (deadline.hasExpired())
                return false;
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return true;
    }
};

int keyThreads()
{
    int count = 0;
    for (const QString& task : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(QStringLiteral("/proc/self/task/%1/comm").arg(task));
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == "kv-hyper-key")
            ++count;
    }
    return count;
}

qsizetype openDescriptors() { return QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot).size(); }

// A tap is answered on the key thread while the main thread never turns its loop; the Escape
// reaches the server and counts as the program's own key. Ending the subscription ends the
// thread and its connection.
TEST_F(X11HyperKeymap, TapsAreAnsweredOnTheKeyThreadWhichEndsWithTheSubscription)
{
    TypingClient typist(server.display());
    ASSERT_TRUE(typist.ok());
    const qsizetype descriptors = openDescriptors();
    ASSERT_EQ(keyThreads(), 0);
    SeenKeys seen;
    std::atomic<std::uint32_t> tapTime = 0;
    Subscription keys = keymap->observeKeys([&seen, &tapTime](std::uint32_t keycode, bool down, double seconds,
                                                              HyperKeymap::TapActions& actions) {
        {
            const std::lock_guard lock(seen.mutex);
            seen.keys.emplace_back(keycode, down);
            seen.threads.push_back(std::this_thread::get_id());
        }
        if (keycode == kCapsLock && !down) {
            tapTime = std::uint32_t(std::llround(seconds * 1000));
            actions.postEscape();
        }
    });
    EXPECT_EQ(keyThreads(), 1);

    typist.tap(std::uint8_t(kCapsLock));
    ASSERT_TRUE(seen.waitForRelease(kCapsLock));
    EXPECT_TRUE(typist.waitForPress(9).has_value()) << "the Escape did not reach the server";
    EXPECT_TRUE(seen.waitForRelease(9)); // its echo comes back to the thread as any key does
    {
        const std::lock_guard lock(seen.mutex);
        for (const std::thread::id id : seen.threads)
            EXPECT_NE(id, std::this_thread::get_id());
    }
    // Posted over the thread's own connection: an echo read on the session's, whatever its
    // number there, is the program's.
    EXPECT_TRUE(session->claimOwnKeyEvent(9, true, 1, tapTime));
    EXPECT_TRUE(session->claimOwnKeyEvent(9, false, 1, tapTime));

    keys.reset();
    EXPECT_EQ(keyThreads(), 0);
    EXPECT_EQ(openDescriptors(), descriptors) << "the key thread's connection was left open";
}

// An Escape the user typed that the server handled before a tap's Escape, but that the main
// connection reads only after the tap was answered (its thread busy), stays the user's, and the
// tap's Escape is the program's. The answer goes out over the key thread's connection, whose
// request numbers say nothing of the main connection's stream: its echo is told by the server
// time of the tap it answers. Taken the other way round, the program's Escape would pass for a
// key the user typed.
TEST_F(X11HyperKeymap, AUsersEscapeReadAfterATapWasAnsweredStaysTheUsers)
{
    TypingClient typist(server.display());
    ASSERT_TRUE(typist.ok());
    X11KeywordKeySource source(*session);
    std::vector<std::pair<std::optional<int>, bool>> presses; // mac key code, own
    source.onEvent = [&](const KeywordKeyEvent& e) {
        if (e.kind == KeywordKeyEvent::Kind::keyDown)
            presses.emplace_back(e.macKeyCode, e.isOwn);
    };
    ASSERT_TRUE(source.start());
    SeenKeys seen;
    Subscription keys = keymap->observeKeys([&seen](std::uint32_t keycode, bool down, double, HyperKeymap::TapActions& actions) {
        {
            const std::lock_guard lock(seen.mutex);
            seen.keys.emplace_back(keycode, down);
        }
        if (keycode == kCapsLock && !down)
            actions.postEscape();
    });
    // A fresh server drops the first faked keys while it moves the core keyboard over.
    constexpr std::uint8_t kA = 38;
    ASSERT_TRUE(testing::waitUntil([&] {
        typist.tap(kA);
        return testing::waitUntil([&] { return !presses.empty(); }, 250ms);
    }, 15s));
    ASSERT_TRUE(testing::waitUntil([&] { return seen.sawRelease(kA); }));
    presses.clear();

    // From here the main thread reads nothing until both Escapes are out.
    typist.tap(9);
    std::free(xcb_get_input_focus_reply(typist.c, xcb_get_input_focus(typist.c), nullptr)); // the server has it
    std::this_thread::sleep_for(5ms); // the tap comes a moment later, as a key typed after
    typist.tap(std::uint8_t(kCapsLock));
    const auto escapeReleases = [&] {
        const std::lock_guard lock(seen.mutex);
        return std::count(seen.keys.begin(), seen.keys.end(), std::pair<std::uint32_t, bool>{9, false});
    };
    QDeadlineTimer deadline(30s);
    while (escapeReleases() < 2 && !deadline.hasExpired())
        std::this_thread::sleep_for(1ms);
    ASSERT_EQ(escapeReleases(), 2) << "the tap's Escape did not come back to the key thread";

    ASSERT_TRUE(testing::waitUntil([&] { return presses.size() >= 2; }));
    const std::optional<int> escape = 53;
    EXPECT_EQ(presses[0], std::pair(escape, false)) << "the user's Escape was taken for the program's";
    EXPECT_EQ(presses[1], std::pair(escape, true)) << "the program's Escape was taken for the user's";
    source.stop();
}

// Keys typed on a keyboard that appeared after the observation began still arrive: here a new
// master device, whose XTest keyboard the typist's keys go through.
TEST_F(X11HyperKeymap, KeysOfAKeyboardAddedLaterStillArrive)
{
    TypingClient typist(server.display());
    ASSERT_TRUE(typist.ok());
    SeenKeys seen;
    Subscription keys = keymap->observeKeys([&seen](std::uint32_t keycode, bool down, double, HyperKeymap::TapActions&) {
        const std::lock_guard lock(seen.mutex);
        seen.keys.emplace_back(keycode, down);
    });

    std::vector<std::uint8_t> change(8 + 8, 0);
    const char name[] = "kvlater";
    const std::uint16_t type = XCB_INPUT_HIERARCHY_CHANGE_TYPE_ADD_MASTER, length = std::uint16_t(change.size() / 4),
                        nameLength = std::uint16_t(std::strlen(name));
    std::memcpy(change.data(), &type, 2);
    std::memcpy(change.data() + 2, &length, 2);
    std::memcpy(change.data() + 4, &nameLength, 2);
    change[6] = 1; // send core events
    change[7] = 1; // enabled
    std::memcpy(change.data() + 8, name, nameLength);
    xcb_connection_t* c = typist.c;
    ASSERT_EQ(xcb_request_check(c, xcb_input_xi_change_hierarchy_checked(
                                       c, 1, reinterpret_cast<const xcb_input_hierarchy_change_t*>(change.data()))),
              nullptr);
    std::optional<std::uint16_t> pointer, keyboard;
    xcb_input_xi_query_device_reply_t* devices =
        xcb_input_xi_query_device_reply(c, xcb_input_xi_query_device(c, XCB_INPUT_DEVICE_ALL), nullptr);
    ASSERT_NE(devices, nullptr);
    for (auto it = xcb_input_xi_query_device_infos_iterator(devices); it.rem; xcb_input_xi_device_info_next(&it)) {
        const QString device = QString::fromUtf8(xcb_input_xi_device_info_name(it.data), xcb_input_xi_device_info_name_length(it.data));
        if (device == QStringLiteral("kvlater pointer") && it.data->type == XCB_INPUT_DEVICE_TYPE_MASTER_POINTER)
            pointer = it.data->deviceid;
        if (device == QStringLiteral("kvlater keyboard") && it.data->type == XCB_INPUT_DEVICE_TYPE_MASTER_KEYBOARD)
            keyboard = it.data->deviceid;
    }
    std::free(devices);
    ASSERT_TRUE(pointer && keyboard);
    // The typist's core keys now go through the new master.
    ASSERT_EQ(xcb_request_check(c, xcb_input_xi_set_client_pointer_checked(c, XCB_NONE, *pointer)), nullptr);

    typist.tap(std::uint8_t(kCapsLock));
    EXPECT_EQ(typist.waitForPress(std::uint8_t(kCapsLock)), keyboard) << "the key did not come through the new keyboard";
    EXPECT_TRUE(seen.waitForRelease(kCapsLock));
}

TEST_F(X11HyperKeymap, AKeyboardPluggedInLaterIsChangedToo)
{
    const QByteArray before = dumpKeymap(server.display());
    auto first = keymap->install(kCapsLock, true, {});
    ASSERT_TRUE(first.has_value());
    int plugged = 0;
    Subscription devices = keymap->observeDevices([&plugged] { ++plugged; });

    // A new master device brings a new XTEST keyboard, as a keyboard plugged in would.
    std::vector<std::uint8_t> change(8 + 8, 0);
    const char name[] = "kvtest";
    const std::uint16_t type = XCB_INPUT_HIERARCHY_CHANGE_TYPE_ADD_MASTER, length = std::uint16_t(change.size() / 4),
                        nameLength = std::uint16_t(std::strlen(name));
    std::memcpy(change.data(), &type, 2);
    std::memcpy(change.data() + 2, &length, 2);
    std::memcpy(change.data() + 4, &nameLength, 2);
    change[6] = 1; // send core events
    change[7] = 1; // enabled
    std::memcpy(change.data() + 8, name, nameLength);
    xcb_connection_t* c = session->connection();
    xcb_generic_error_t* error = xcb_request_check(
        c, xcb_input_xi_change_hierarchy_checked(c, 1, reinterpret_cast<const xcb_input_hierarchy_change_t*>(change.data())));
    ASSERT_EQ(error, nullptr);
    for (int i = 0; i < 100 && plugged == 0; ++i) {
        session->waitForInput(std::chrono::milliseconds(50));
        session->dispatchPending();
    }
    EXPECT_GT(plugged, 0);
    // Only keyboards whose key really holds the change count as remapped.
    const QString kvtest = QStringLiteral("kvtest XTEST keyboard");
    EXPECT_TRUE(keymap->remappedKeyboards(kCapsLock).contains(QStringLiteral("Virtual core XTEST keyboard")));
    EXPECT_FALSE(keymap->remappedKeyboards(kCapsLock).contains(kvtest));
    auto added = keymap->install(kCapsLock, true, {});
    ASSERT_TRUE(added.has_value());
    EXPECT_NE(*added, QByteArray("[]")); // the new keyboard's original definition
    EXPECT_TRUE(keymap->remappedKeyboards(kCapsLock).contains(kvtest));

    ASSERT_TRUE(keymap->restore(*added).has_value());
    ASSERT_TRUE(keymap->restore(*first).has_value());
    EXPECT_EQ(dumpKeymap(server.display()), before);
    EXPECT_TRUE(keymap->remappedKeyboards(kCapsLock).isEmpty());
}

} // namespace
} // namespace kv
