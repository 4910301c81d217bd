/*
 * Drives HotKeyCenter over an in-memory registrar, in which a test can press and release
 * combinations or mark them as held by another program. The first test follows presses through
 * replacing, pausing and sharing registrations, with a log of handler calls as its evidence. The
 * second checks how refused combinations are reported, and the third counts the messages written
 * about them.
 */
#include "hotkeys/hot_key_center.h"

#include "platform/memory/memory_hot_key_registrar.h"

#include <QScopeGuard>
#include <QStringList>

#include <gmock/gmock.h>

namespace kv {
namespace {

TEST(HotKeyCenter, RegistrationsPauseAndSharing)
{
    MemoryHotKeyRegistrar registrar;
    HotKeyCenter center(registrar);
    std::vector<QString> log;
    const KeyShortcut k{40, 0x100};
    // Both handlers log, so a call to this first registration after its replacement would show up
    // in the final comparison.
    center.registerKey("a", k, [&](std::uint64_t) { log.push_back("a down"); }, [&] { log.push_back("a up"); });
    const auto firstID = center.registrationID("a");
    // Registering under the same key replaces the entry: it gets a new id, and the combination
    // still has one reference, not two. The new entry has no key-up handler, so its release logs
    // nothing.
    center.registerKey("a", k, [&](std::uint64_t) { log.push_back("a2 down"); });
    EXPECT_NE(center.registrationID("a"), firstID);
    EXPECT_EQ(registrar.references({40, 0x100}), 1);

    // Paused: nothing is grabbed; resuming keeps the registration's id.
    center.setPaused(true);
    // A registration made while paused gets its id at once, though it is grabbed only on resuming.
    center.registerKey("b", k, [&](std::uint64_t) { log.push_back("b down"); }, [&] { log.push_back("b up"); });
    EXPECT_EQ(registrar.grabCount(), 0u);
    const auto bID = center.registrationID("b");
    center.setPaused(false);
    EXPECT_EQ(center.registrationID("b"), bID);
    // Two entries now stand behind the one combination, "a" and "b".
    EXPECT_EQ(registrar.references({40, 0x100}), 2);

    // One grab, the first registration gets the press, and the release goes to the same one.
    registrar.press({40, 0x100});
    registrar.releaseKey({40, 0x100});
    center.unregister("a");
    registrar.press({40, 0x100});
    registrar.releaseKey({40, 0x100});
    // The first press went to "a", the older entry, and its release was silent. With "a" gone, the
    // second press and release both reached "b".
    EXPECT_THAT(log, ::testing::ElementsAre("a2 down", "b down", "b up"));
    // Unregistering an unknown key has to be harmless.
    center.unregister("nothing");
    center.unregister("b");
    EXPECT_EQ(registrar.grabCount(), 0u);
}

TEST(HotKeyCenter, TakenCombinationsAreReported)
{
    MemoryHotKeyRegistrar registrar;
    HotKeyCenter center(registrar);
    registrar.setTakenByOthers({12, 0x1000}, true);
    int changes = 0;
    auto sub = center.observeProblems([&] { ++changes; });
    center.registerKey("taken", {12, 0x1000}, [](std::uint64_t) {});
    EXPECT_EQ(center.registrationProblem("taken"), grabErrorMessage(GrabError::takenByOther));
    // Only that observers were told is checked, not how often.
    EXPECT_GT(changes, 0);
    EXPECT_TRUE(center.isSystemShortcut(12, 0x1000));
    center.registerKey("mine", {13, 0x1000}, [](std::uint64_t) {});
    // A combination this center holds itself does not count as taken by the system.
    EXPECT_FALSE(center.isSystemShortcut(13, 0x1000));
    EXPECT_EQ(center.registrationProblem("mine"), std::nullopt);

    // A registrar built with a reason refuses every grab, and that reason becomes the problem text
    // of the registration.
    MemoryHotKeyRegistrar wayland(QStringLiteral("Global shortcuts don't work here."));
    HotKeyCenter nowhere(wayland);
    nowhere.registerKey("x", {13, 0x1000}, [](std::uint64_t) {});
    EXPECT_EQ(nowhere.registrationProblem("x"), QStringLiteral("Global shortcuts don't work here."));
    // Where nothing can be grabbed, the combination is still not reported as belonging to someone
    // else.
    EXPECT_FALSE(nowhere.isSystemShortcut(13, 0x1000));
}

// A lasting failure is said once: the desktop without global shortcuts once for all keys, a key
// another program holds once for that key, however often it is registered again; a key that
// registered meanwhile is said again when it fails anew.
TEST(HotKeyCenter, ALastingRegistrationFailureIsLoggedOnce)
{
    // Static, because a message handler is a plain function pointer and its lambda can capture
    // nothing. It outlives the test, hence the clear.
    static QStringList said;
    said.clear();
    const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& text) {
        if (text.contains(u"hotkey"))
            said << text;
    });
    // The handler is process-wide, so it is put back however the test ends.
    const auto restore = qScopeGuard([&] { qInstallMessageHandler(previous); });

    MemoryHotKeyRegistrar wayland(QStringLiteral("Global shortcuts don't work here."));
    HotKeyCenter nowhere(wayland);
    for (int show = 0; show < 5; ++show) {
        nowhere.registerKey("palette.toggle", {13, 0x1000}, [](std::uint64_t) {});
        nowhere.registerKey("command.x", {14, 0x1000}, [](std::uint64_t) {});
        nowhere.setPaused(true);
        nowhere.setPaused(false);
    }
    // Ten registrations and five resumes, over two keys, leave one message.
    EXPECT_EQ(said.size(), 1) << said.join(u'\n').toStdString();

    said.clear();
    MemoryHotKeyRegistrar registrar;
    HotKeyCenter center(registrar);
    registrar.setTakenByOthers({12, 0x1000}, true);
    for (int show = 0; show < 5; ++show)
        center.registerKey("palette.toggle", {12, 0x1000}, [](std::uint64_t) {});
    center.registerKey("command.y", {12, 0x1000}, [](std::uint64_t) {});
    // One message for each of the two keys, although the first was registered five times.
    EXPECT_EQ(said.size(), 2) << said.join(u'\n').toStdString();
    registrar.setTakenByOthers({12, 0x1000}, false);
    center.registerKey("palette.toggle", {12, 0x1000}, [](std::uint64_t) {});
    registrar.setTakenByOthers({12, 0x1000}, true);
    center.registerKey("palette.toggle", {12, 0x1000}, [](std::uint64_t) {});
    // The successful registration in between makes the next refusal news again, so a third message
    // follows.
    EXPECT_EQ(said.size(), 3) << said.join(u'\n').toStdString();
}

} // namespace
} // namespace kv
