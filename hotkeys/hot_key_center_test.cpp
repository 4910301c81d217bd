#include "hotkeys/hot_key_center.h"

#include "platform/memory/memory_hot_key_registrar.h"

#include <gmock/gmock.h>

namespace kv {
namespace {

TEST(HotKeyCenter, RegistrationsPauseAndSharing)
{
    MemoryHotKeyRegistrar registrar;
    HotKeyCenter center(registrar);
    std::vector<QString> log;
    const KeyShortcut k{40, 0x100};
    center.registerKey("a", k, [&](std::uint64_t) { log.push_back("a down"); }, [&] { log.push_back("a up"); });
    const auto firstID = center.registrationID("a");
    center.registerKey("a", k, [&](std::uint64_t) { log.push_back("a2 down"); });
    EXPECT_NE(center.registrationID("a"), firstID);
    EXPECT_EQ(registrar.references({40, 0x100}), 1);

    // Paused: nothing is grabbed; resuming keeps the registration's id.
    center.setPaused(true);
    center.registerKey("b", k, [&](std::uint64_t) { log.push_back("b down"); }, [&] { log.push_back("b up"); });
    EXPECT_EQ(registrar.grabCount(), 0u);
    const auto bID = center.registrationID("b");
    center.setPaused(false);
    EXPECT_EQ(center.registrationID("b"), bID);
    EXPECT_EQ(registrar.references({40, 0x100}), 2);

    // One grab, the first registration gets the press, and the release goes to the same one.
    registrar.press({40, 0x100});
    registrar.releaseKey({40, 0x100});
    center.unregister("a");
    registrar.press({40, 0x100});
    registrar.releaseKey({40, 0x100});
    EXPECT_THAT(log, ::testing::ElementsAre("a2 down", "b down", "b up"));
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
    EXPECT_GT(changes, 0);
    EXPECT_TRUE(center.isSystemShortcut(12, 0x1000));
    center.registerKey("mine", {13, 0x1000}, [](std::uint64_t) {});
    EXPECT_FALSE(center.isSystemShortcut(13, 0x1000));
    EXPECT_EQ(center.registrationProblem("mine"), std::nullopt);

    MemoryHotKeyRegistrar wayland(QStringLiteral("Global shortcuts don't work here."));
    HotKeyCenter nowhere(wayland);
    nowhere.registerKey("x", {13, 0x1000}, [](std::uint64_t) {});
    EXPECT_EQ(nowhere.registrationProblem("x"), QStringLiteral("Global shortcuts don't work here."));
    EXPECT_FALSE(nowhere.isSystemShortcut(13, 0x1000));
}

} // namespace
} // namespace kv
