/*
 * Exercises RecordSyncSource over an in-memory list of presets, first alone and then between two
 * engines that share one in-memory cloud. PresetList supplies the callbacks and two switches, so a
 * test can make the store unreadable or have it refuse writes, then check both the reported keys
 * and the list itself. Computer joins such a list to its own state and engine, and the last test
 * runs the passes by hand in the order changes should travel.
 */
#include "sync/record_sync_source.h"

#include "platform/memory/memory_cloud_database.h"
#include "platform/observable.h"
#include "sync/sync_engine.h"
#include "testing/manual_clock.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

namespace kv {
namespace {

using testing::ManualClock;
using testing::ManualScheduler;

// RecordSyncSource reads the key from a member called id, so that name is required; the defaulted
// comparison lets the tests compare whole lists, order included.
struct Preset {
    QUuid id;
    QString name;
    QString text;
    bool operator==(const Preset&) const = default;
};

QByteArray encodePreset(const Preset& p)
{
    return QJsonDocument(QJsonObject{{"id", p.id.toString(QUuid::WithoutBraces)}, {"name", p.name}, {"text", p.text}})
        .toJson(QJsonDocument::Compact);
}

std::optional<Preset> decodePreset(const QByteArray& bytes)
{
    // Bytes that are no JSON give an empty object, hence a null id and no preset; a missing text
    // alone is accepted and read as empty.
    const QJsonObject o = QJsonDocument::fromJson(bytes).object();
    const QUuid id = QUuid::fromString(o.value("id").toString());
    if (id.isNull() || !o.value("name").isString())
        return std::nullopt;
    return Preset{id, o.value("name").toString(), o.value("text").toString()};
}

// A list store with the knobs of a real one: unavailable, refusing writes.
struct PresetList {
    std::vector<Preset> presets;
    bool available = true;
    bool refuseWrites = false;
    ObserverList<> changed;

    // The callbacks capture this, so the list must outlive a source built from them and stay at
    // the same address.
    RecordSyncSource<Preset>::Functions functions()
    {
        RecordSyncSource<Preset>::Functions f;
        f.records = [this]() -> std::optional<std::vector<Preset>> {
            return available ? std::optional(presets) : std::nullopt;
        };
        f.save = [this](const Preset& p) {
            if (refuseWrites)
                return false;
            // Replacing moves the preset to the end: saving a changed A into [A, B] leaves [B, A],
            // which matters where lists are compared in order.
            std::erase_if(presets, [&](const Preset& q) { return q.id == p.id; });
            presets.push_back(p);
            return true;
        };
        f.remove = [this](const QUuid& id) {
            if (refuseWrites)
                return false;
            std::erase_if(presets, [&](const Preset& q) { return q.id == id; });
            return true;
        };
        f.isDuplicate = [](const Preset& a, const Preset& b) { return a.name == b.name && a.text == b.text; };
        f.encode = encodePreset;
        f.decode = decodePreset;
        f.observe = [this](std::function<void()> callback) { return changed.add([callback] { callback(); }); };
        return f;
    }
};

Preset make(const QString& name, const QString& text = QStringLiteral("Be brief."))
{
    return Preset{QUuid::createUuid(), name, text};
}

QString keyOf(const Preset& p)
{
    return RecordSyncSource<Preset>::recordKey(p.id);
}

// Members are built in declaration order and destroyed in reverse: state needs the folder and
// scheduler, source needs the list, and the engine, which keeps a pointer to source, must go
// first.
struct Computer {
    Computer(std::shared_ptr<MemoryCloud> cloud, ManualClock& clock)
        : scheduler(clock), state(dir.path(), scheduler, nullptr),
          engine(std::make_shared<MemoryCloudDatabase>(std::move(cloud)), "pass phrase", state, clock, [](SyncCategory) { return true; })
    {
        engine.addSource(source);
    }
    CloudSyncEngine::Outcome sync() { return QCoro::waitFor(engine.syncOnce()); }

    QTemporaryDir dir;
    ManualScheduler scheduler;
    CloudSyncStateStore state;
    PresetList list;
    RecordSyncSource<Preset> source{SyncSourceID::chatPresets, list.functions()};
    CloudSyncEngine engine;
};

TEST(RecordSyncSource, KeysDigestsAndPayloadsFollowTheList)
{
    PresetList list;
    RecordSyncSource<Preset> source(SyncSourceID::quickActions, list.functions());
    const Preset p = make(QStringLiteral("Short"));
    list.presets = {p};
    const QString key = p.id.toString(QUuid::WithoutBraces).toLower();
    EXPECT_EQ(source.versions(), (std::map<QString, QString>{{key, sha256Hex(encodePreset(p))}}));
    EXPECT_EQ(source.payload(key), encodePreset(p));
    EXPECT_FALSE(source.payload(key.toUpper())) << "keys are the lower-case form only";
    EXPECT_EQ(QCoro::waitFor(source.digests())->size(), 1u);

    list.available = false;
    EXPECT_FALSE(QCoro::waitFor(source.digests())) << "an unavailable store lists nothing, not an empty map";
    EXPECT_FALSE(source.payload(key));

    list.available = true;
    int calls = 0;
    Subscription watching = source.observeChanges([&] { ++calls; });
    list.changed.notify();
    EXPECT_EQ(calls, 1);
}

TEST(RecordSyncSource, ApplyReportsOnlyWhatIsWorthRetrying)
{
    PresetList list;
    RecordSyncSource<Preset> source(SyncSourceID::chatPresets, list.functions());
    const Preset here = make(QStringLiteral("Here"));
    list.presets = {here};
    const Preset arriving = make(QStringLiteral("Arriving"));

    SyncChanges changes;
    // Bytes that fail to decode and a key that is no UUID would fail again at each retry, so apply
    // skips them without reporting. A well-formed key absent from the list stops in heldLocally,
    // before remove is called.
    changes.upserts = {{keyOf(arriving), encodePreset(arriving)}, {QStringLiteral("bad"), "not json"}};
    changes.deletions = {QStringLiteral("not-a-uuid"), keyOf(make(QStringLiteral("gone")))};
    EXPECT_TRUE(source.apply(changes).empty()) << "undecodable arrivals and deletions of nothing are dropped for good";
    EXPECT_EQ(list.presets, (std::vector<Preset>{here, arriving}));

    list.refuseWrites = true;
    Preset edited = arriving;
    edited.text = QStringLiteral("Edited");
    // Both keys reach the store this time: the save is refused, and the deletion names a preset
    // the list holds, so remove is called and refused too.
    EXPECT_EQ(source.apply({{{keyOf(arriving), encodePreset(edited)}}, {keyOf(here)}}), (std::set<QString>{keyOf(arriving), keyOf(here)}));
    EXPECT_EQ(list.presets, (std::vector<Preset>{here, arriving}));
}

// A store that writes off the main thread answers each change on a later turn; the source waits
// for each answer, so a write refused then is kept for another try and makes no conflict copy.
TEST(RecordSyncSource, AStoreThatAnswersLaterIsWaitedFor)
{
    PresetList list;
    RecordSyncSource<Preset>::Functions f = list.functions();
    const auto later = [](std::function<void(bool)> done, bool stored) {
        // The zero timer delivers the answer on a later event loop turn, although the list was
        // already changed, or the write refused, when the arguments were evaluated.
        QTimer::singleShot(0, qApp, [done = std::move(done), stored] { done(stored); });
    };
    // Capturing copies of save and remove keeps them usable after both members are cleared below.
    // Calling a cleared one would throw, so the test also shows that the source takes the later
    // path.
    f.saveLater = [save = f.save, later](const Preset& p, std::function<void(bool)> done) { later(std::move(done), save(p)); };
    f.removeLater = [remove = f.remove, later](const QUuid& id, std::function<void(bool)> done) {
        later(std::move(done), remove(id));
    };
    f.save = nullptr;
    f.remove = nullptr;
    f.name = [](Preset& p) -> QString& { return p.name; };
    RecordSyncSource<Preset> source(SyncSourceID::chatPresets, std::move(f));
    const Preset here = make(QStringLiteral("Here"));
    list.presets = {here};
    const Preset arriving = make(QStringLiteral("Arriving"));

    list.refuseWrites = true;
    EXPECT_EQ(QCoro::waitFor(source.applyArrivals({{{keyOf(arriving), encodePreset(arriving)}}, {keyOf(here)}})),
              (std::set<QString>{keyOf(arriving), keyOf(here)}));
    EXPECT_FALSE(QCoro::waitFor(source.keepConflictCopyOf(keyOf(here), encodePreset(here))));
    EXPECT_EQ(list.presets, std::vector<Preset>{here});

    list.refuseWrites = false;
    // Arrivals go before deletions, so the list passes from [here] through [here, arriving] to
    // [arriving].
    EXPECT_TRUE(QCoro::waitFor(source.applyArrivals({{{keyOf(arriving), encodePreset(arriving)}}, {keyOf(here)}})).empty());
    EXPECT_EQ(list.presets, std::vector<Preset>{arriving});
    const auto copy = QCoro::waitFor(source.keepConflictCopyOf(keyOf(arriving), encodePreset(arriving)));
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->name, QStringLiteral("Arriving (Conflicted Copy)"));
    EXPECT_EQ(list.presets.size(), 2u);
}

TEST(RecordSyncSource, DuplicatesAreLocalRecordsOfTheGivenKeysWithTheSameContent)
{
    PresetList list;
    RecordSyncSource<Preset> source(SyncSourceID::chatPresets, list.functions());
    // Only this preset meets both conditions: the second has equal content but its key is not
    // asked for, and the third is asked for but its text differs. The junk arrival fails to decode
    // and is compared with nothing.
    const Preset same = make(QStringLiteral("Tidy"));
    const Preset sameButNotAsked = make(QStringLiteral("Tidy"));
    const Preset otherText = make(QStringLiteral("Tidy"), QStringLiteral("Other"));
    list.presets = {same, sameButNotAsked, otherText};
    const Preset incoming = make(QStringLiteral("Tidy"));
    const auto found = source.duplicates({{keyOf(incoming), encodePreset(incoming)}, {QStringLiteral("x"), "junk"}},
                                         {keyOf(same), keyOf(otherText)});
    EXPECT_EQ(found, std::set<QString>{keyOf(same)});
}

TEST(RecordSyncSource, RecordsTravelBetweenComputersAndAnUnavailableStoreDeletesNothing)
{
    auto cloud = std::make_shared<MemoryCloud>();
    ManualClock clock;
    Computer a(cloud, clock);
    Computer b(cloud, clock);
    const Preset one = make(QStringLiteral("One"));
    const Preset two = make(QStringLiteral("Two"));
    a.list.presets = {one, two};
    // A goes first: its pass finds no zone, makes one and uploads both presets, which B's pass
    // then fetches.
    EXPECT_EQ(a.sync().status.kind, CloudSyncStatus::Kind::upToDate);
    EXPECT_EQ(b.sync().status.kind, CloudSyncStatus::Kind::upToDate);
    ASSERT_EQ(b.list.presets.size(), 2u);

    // B cannot read its list for a while: its records stay on the server and on A.
    b.list.available = false;
    clock.advanceBy(std::chrono::seconds(5));
    // B's digests are absent rather than empty, so its marking skips the source; an empty map
    // would have made both presets look deleted on B, and A would have lost them.
    b.sync();
    a.sync();
    EXPECT_EQ(a.list.presets.size(), 2u);

    b.list.available = true;
    clock.advanceBy(std::chrono::seconds(5));
    // The list changes without a notification: A's marking finds the missing key by comparing
    // digests with its ledger. A must run before B, so that the deletion is on the server when B
    // fetches.
    std::erase_if(a.list.presets, [&](const Preset& p) { return p.id == one.id; });
    a.sync();
    b.sync();
    EXPECT_EQ(b.list.presets, std::vector<Preset>{two});
}

} // namespace
} // namespace kv
