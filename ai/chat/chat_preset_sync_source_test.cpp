/*
 * Checks the presets as a sync source, both alone and through two sync engines that share one
 * cloud in memory. Each Computer has its own presets file, store and AI switch, and its source
 * reads and changes that store directly. The tests follow a preset and its deletion between
 * computers, the effect of the AI switch, and the matching of duplicates by text.
 */
#include "ai/chat/chat_preset_sync_source.h"

#include "sync/testing/memory_sync_computer.h"

#include <QCoroTask>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace kv {
namespace {

// The 750 ms matter: the payload carries whole seconds, so the tests can show that the lost
// fraction does not make two computers differ.
ChatPreset preset(const QString& name, const QString& instructions = QStringLiteral("Do things."))
{
    return {QUuid::createUuid(), name, std::nullopt, instructions, std::nullopt, {},
            QDateTime::fromMSecsSinceEpoch(1'700'000'000'750, Qt::UTC)};
}

// The order of the members counts: the store takes its path from `dir`, and the source keeps a
// reference to the store and calls lambdas that use `this`. Members are destroyed in reverse, so
// the source goes first and the folder last.
struct Computer {
    Computer() : store(dir.filePath(QStringLiteral("chat-presets.json"))) { store.reload(); }
    QTemporaryDir dir;
    ChatPresetStore store;
    bool aiEnabled = true;
    // Holds the source's callback while someone observes the source and is empty otherwise.
    std::function<void()> aiSwitched;
    std::unique_ptr<ChatPresetSyncSource> source = makeChatPresetSyncSource(
        store, [this] { return aiEnabled; },
        [this](std::function<void()> changed) {
            aiSwitched = std::move(changed);
            // Ending the subscription empties the callback, which lets a test see whether the
            // switch is still watched.
            return Subscription([this] { aiSwitched = {}; });
        });
    void switchAI(bool on)
    {
        // The flag changes before the call, so a listener that asks the source at once gets the
        // new answer.
        aiEnabled = on;
        if (aiSwitched)
            aiSwitched();
    }
};

TEST(ChatPresetSyncSource, PresetsTravelAndArriveWithTheSameDigest)
{
    Computer a, b;
    const ChatPreset writer = *a.store.add(preset(QStringLiteral("Writer")));
    // Sync keys are the id in lower case, while the presets file writes it in upper case.
    const QString key = writer.id.toString(QUuid::WithoutBraces).toLower();
    const auto payload = a.source->payload(key);
    ASSERT_TRUE(payload);
    // 1700000000 seconds after 1970 is 22:13:20 on that day; the 750 ms are gone.
    EXPECT_TRUE(payload->contains("\"createdAt\":\"2023-11-14T22:13:20Z\"")) << payload->constData();

    auto cloud = std::make_shared<MemoryCloud>();
    testing::ManualClock clock;
    testing::MemorySyncComputer first(cloud, clock), second(cloud, clock);
    first.engine.addSource(*a.source);
    second.engine.addSource(*b.source);
    // The first computer has to sync before the second, or there would be nothing in the cloud to
    // fetch.
    EXPECT_EQ(first.sync().status.kind, CloudSyncStatus::Kind::upToDate);
    EXPECT_EQ(second.sync().status.kind, CloudSyncStatus::Kind::upToDate);
    ASSERT_EQ(b.store.presets().size(), 1u);
    EXPECT_EQ(b.store.presets()[0].id, writer.id);
    EXPECT_EQ(b.store.presets()[0].name, QStringLiteral("Writer"));
    // A's store still holds the 750 ms that B never received, yet the versions agree because they
    // follow the whole-second payload.
    EXPECT_EQ(b.source->versions(), a.source->versions());
    // Whole seconds on both sides: what B now holds is what it would send, so nothing moves again.
    const int calls = cloud->calls();
    second.sync();
    EXPECT_EQ(cloud->calls() - calls, 1) << "an idle pass only asks for the head";

    // A deletion travels back.
    clock.advanceBy(std::chrono::seconds(5));
    ASSERT_TRUE(b.store.remove(writer.id));
    // The order is reversed here: B has to send the deletion before A can fetch it.
    second.sync();
    first.sync();
    EXPECT_TRUE(a.store.presets().empty());
}

TEST(ChatPresetSyncSource, WithAIOffNothingIsOfferedButArrivalsAreKept)
{
    Computer a;
    ASSERT_TRUE(a.store.add(preset(QStringLiteral("Kept"))));
    a.aiEnabled = false;
    // The answer is no value at all, which differs from an empty set: that would say that there
    // are no presets any more.
    EXPECT_FALSE(QCoro::waitFor(a.source->digests())) << "no preset is taken for deleted";
    const ChatPreset arriving = preset(QStringLiteral("Arriving"));
    const QString key = arriving.id.toString(QUuid::WithoutBraces).toLower();
    // An empty answer means that no key is left to try again; the preset was stored although AI is
    // off.
    EXPECT_TRUE(a.source->apply({{{key, chatPresetSyncPayload(arriving)}}, {}}).empty());
    EXPECT_EQ(a.store.presets().size(), 2u);

    // Switching AI back on is a change the engine hears at once, so the presets go out then.
    int changes = 0;
    {
        // Lives only to the end of the block, so that the check after it can see the watching end.
        const Subscription watching = a.source->observeChanges([&] { ++changes; });
        a.switchAI(true);
        EXPECT_EQ(changes, 1);
        EXPECT_TRUE(QCoro::waitFor(a.source->digests()));
    }
    // Dropping the outer subscription also reset the inner one on the AI switch, and that emptied
    // the callback.
    EXPECT_FALSE(a.aiSwitched) << "the switch is still watched after the engine let go";
    a.aiEnabled = false;

    // A preset the store refuses (no name) is dropped for good, not retried.
    const ChatPreset nameless = preset(QStringLiteral("  "));
    // The store answers emptyName, which the source reports as settled; only storageUnavailable
    // would leave the key for another try.
    EXPECT_TRUE(a.source->apply({{{nameless.id.toString(QUuid::WithoutBraces).toLower(), chatPresetSyncPayload(nameless)}}, {}}).empty());
    EXPECT_EQ(a.store.presets().size(), 2u);
}

TEST(ChatPresetSyncSource, DuplicatesHaveTheSameNameAndInstructions)
{
    Computer a;
    const ChatPreset same = *a.store.add(preset(QStringLiteral("Tidy")));
    const ChatPreset other = *a.store.add(preset(QStringLiteral("Tidy"), QStringLiteral("Other")));
    // Has a fresh id, so only the text can match it to a stored preset.
    const ChatPreset incoming = preset(QStringLiteral("Tidy"));
    const auto keyOf = [](const ChatPreset& p) { return p.id.toString(QUuid::WithoutBraces).toLower(); };
    // The stored preset named "Tidy" with other instructions is left out: name and instructions
    // both have to match.
    EXPECT_EQ(a.source->duplicates({{keyOf(incoming), chatPresetSyncPayload(incoming)}}, {keyOf(same), keyOf(other)}),
              std::set<QString>{keyOf(same)});
    // The same name typed with a combining accent on the other computer.
    const ChatPreset composed = *a.store.add(preset(QStringLiteral("Caf\u00e9")));
    // Here the accent is a character of its own after the "e", so the two names differ as strings
    // and are equal only once both are brought to the composed form.
    const ChatPreset decomposed = preset(QStringLiteral("Cafe\u0301"));
    EXPECT_EQ(a.source->duplicates({{keyOf(decomposed), chatPresetSyncPayload(decomposed)}}, {keyOf(composed)}),
              std::set<QString>{keyOf(composed)});
}

} // namespace
} // namespace kv
