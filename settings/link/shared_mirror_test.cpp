/*
 * Exercises the property-list format, the merge rules and both mirrors on a hand-driven clock, so
 * delayed and zero-delay tasks run only when a test drives the scheduler. TwoProcesses joins two
 * defaults mirrors through queues of encoded messages, which lets a test choose when and in which
 * order they arrive. FakeStore gives two mirrors a store with a common file value; there the tests
 * carry messages across themselves. Values are seeded before start() when they must count as
 * already known.
 */
#include "platform/memory/memory_user_defaults.h"
#include "settings/link/property_list.h"
#include "settings/link/shared_state_mirror.h"
#include "testing/manual_clock.h"

#include <gtest/gtest.h>

#include <deque>
#include <random>

namespace kv {
namespace {

using namespace std::chrono_literals;
using Dict = DefaultsValue::Dictionary;

DefaultsValue s(const char* text) { return DefaultsValue::string(QString::fromUtf8(text)); }
DefaultsValue i(std::int64_t v) { return DefaultsValue::integer(v); }
DefaultsValue d(Dict entries) { return DefaultsValue::dictionary(std::move(entries)); }

TEST(PropertyList, RoundTripsEveryKindAndRejectsDamage)
{
    Dict nested{{QStringLiteral("x"), i(-5)}, {QStringLiteral("ü"), s("naïve ✓")}};
    // The numbers differ so that equal values cannot share one object; the largest, 299 * 1000003
    // = 299000897, still fits an int.
    DefaultsValue::Array many;
    for (int n = 0; n < 300; ++n) // more than 255 objects: two-byte references
        many.push_back(i(n * 1000003));
    // Forty bytes of data and the long text exceed the 14 that a length can take inside a binary
    // property list's marker byte, so their lengths are written as separate integers.
    const Dict dict{{QStringLiteral("bool"), DefaultsValue::boolean(true)},
                    {QStringLiteral("int"), i(std::numeric_limits<std::int64_t>::min())},
                    {QStringLiteral("real"), DefaultsValue::real(0.1)},
                    {QStringLiteral("date"), DefaultsValue::date({1.5})},
                    {QStringLiteral("data"), DefaultsValue::data(QByteArray(40, '\x7f'))},
                    {QStringLiteral("long text"), s("a text longer than fifteen characters")},
                    {QStringLiteral("dict"), d(nested)},
                    {QStringLiteral("array"), DefaultsValue::array(many)}};
    const QByteArray bytes = plist::writeDictionary(dict);
    EXPECT_TRUE(bytes.startsWith("bplist00"));
    auto back = plist::readDictionary(bytes);
    ASSERT_TRUE(back);
    EXPECT_TRUE(DefaultsValue::dictionary(*back) == DefaultsValue::dictionary(dict));

    EXPECT_FALSE(plist::readDictionary(plist::writeBinary(i(3)))); // not a dictionary
    EXPECT_FALSE(plist::read("bplist00"));
    // The cuts leave the header only, half the data, and all but the last byte, which falls in the
    // trailer.
    for (qsizetype cut : {qsizetype(8), bytes.size() / 2, bytes.size() - 1}) {
        QByteArray damaged = bytes;
        damaged.truncate(cut);
        plist::read(damaged); // must not crash or read outside the buffer
    }
    QByteArray flipped = bytes;
    // Starting at 8 keeps the header intact, so the reader gets past it to the damaged parts. XOR
    // with a nonzero value surely alters the byte; the result is ignored because altered data may
    // still be readable.
    for (qsizetype at = 8; at < flipped.size(); at += 7)
        flipped[at] = static_cast<char>(flipped[at] ^ 0x5a);
    plist::read(flipped);
}

TEST(SharedDefaults, MergeTable)
{
    const Dict ab{{QStringLiteral("a"), i(1)}, {QStringLiteral("b"), i(1)}};
    const Dict aChanged{{QStringLiteral("a"), i(2)}, {QStringLiteral("b"), i(1)}};
    const Dict bChanged{{QStringLiteral("a"), i(1)}, {QStringLiteral("b"), i(3)}};
    const Dict both{{QStringLiteral("a"), i(2)}, {QStringLiteral("b"), i(3)}};
    struct Row {
        const char* name;
        std::optional<DefaultsValue> before, after, current, result;
    };
    // In the row that removes an entry, only a differs between before and after; the local a is
    // still 1, so it is erased, and the local b of 3 stays. A scalar in after rules out the
    // entry-by-entry merge, so the last row returns it whole.
    const Row rows[] = {
        {"current equals before: after wins", s("x"), s("y"), s("x"), s("y")},
        {"after missing removes", s("x"), std::nullopt, s("x"), std::nullopt},
        {"differing scalar: after still wins", s("x"), s("y"), s("z"), s("y")},
        {"new key", std::nullopt, s("y"), std::nullopt, s("y")},
        {"dictionaries merge entry by entry", d(ab), d(aChanged), d(bChanged), d(both)},
        {"removing an entry keeps the others", d(ab), d({{QStringLiteral("b"), i(1)}}), d(bChanged), d({{QStringLiteral("b"), i(3)}})},
        {"dictionary replaced by scalar", d(ab), s("y"), d(bChanged), s("y")},
    };
    for (const Row& row : rows)
        EXPECT_TRUE(mergeSharedValue(row.before, row.after, row.current) == row.result) << row.name;
}

// The two processes, linked through a queue that carries each change as its wire JSON.
struct TwoProcesses {
    // Order matters: the mirrors refer to the scheduler and the defaults, so these are declared
    // first and destroyed last.
    testing::ManualClock clock;
    testing::ManualScheduler scheduler{clock};
    MemoryUserDefaults mainDefaults, settingsDefaults;
    std::deque<QByteArray> toMain, toSettings;
    int mainReloads = 0, settingsReloads = 0;
    // Messages are turned into bytes when sent, so the mirrors share no objects and the wire
    // format is tested along with them.
    SharedDefaultsMirror main{ProcessRole::main, mainDefaults, scheduler, [this] { ++mainReloads; },
                              [this](const SharedChange& c) { toSettings.push_back(*wire::write(encodeSharedChange(c))); }};
    SharedDefaultsMirror settings{ProcessRole::settings, settingsDefaults, scheduler, [this] { ++settingsReloads; },
                                  [this](const SharedChange& c) { toMain.push_back(*wire::write(encodeSharedChange(c))); }};

    static SharedChange decode(const QByteArray& text) { return *decodeSharedChange(*wire::parse(text)); }

    void start()
    {
        main.start();
        settings.start();
    }
    // Delivers one message in each direction (if any); returns whether something moved.
    bool deliverOne(bool toMainFirst = true)
    {
        bool moved = false;
        auto one = [&](std::deque<QByteArray>& q, SharedDefaultsMirror& m) {
            if (q.empty())
                return;
            const SharedChange c = decode(q.front());
            q.pop_front();
            if (auto* e = std::get_if<SharedDefaultsEdit>(&c))
                m.apply(*e);
            else if (auto* st = std::get_if<SharedDefaultsState>(&c))
                m.applyState(*st);
            moved = true;
        };
        // With toMain first, an edit can be answered and the answer delivered in the same call
        // when toSettings was empty; in the other order the answer waits for the next call.
        if (toMainFirst) {
            one(toMain, main);
            one(toSettings, settings);
        } else {
            one(toSettings, settings);
            one(toMain, main);
        }
        return moved;
    }
    void settle()
    {
        // Each round passes the 50 ms delay, so pending flushes run before delivery. Writes made
        // while delivering can arm new flushes, hence the test of pendingCount(). The limit of 100
        // ends a run in which messages keep bouncing and leaves the verdict to the caller's
        // checks.
        for (int n = 0; n < 100; ++n) {
            scheduler.advance(100ms);
            if (!deliverOne() && toMain.empty() && toSettings.empty() && scheduler.pendingCount() == 0)
                return;
        }
    }
};

TEST(SharedDefaults, EditsReachTheMainApplicationAndAreAcknowledged)
{
    TwoProcesses p;
    p.start();
    p.settingsDefaults.setValue(QStringLiteral("theme"), s("dark"));
    p.settingsDefaults.setValue(QStringLiteral("size"), i(2));
    // The delay counts from the first write: 49 ms are not enough, one more completes the 50.
    p.scheduler.advance(49ms);
    EXPECT_TRUE(p.toMain.empty()); // gathered for 50 ms
    p.scheduler.advance(1ms);
    ASSERT_EQ(p.toMain.size(), 1u); // one message for the burst
    // Only read, not taken off the queue, so settle() still delivers it.
    const auto edit = std::get<SharedDefaultsEdit>(TwoProcesses::decode(p.toMain.front()));
    EXPECT_EQ(edit.revision, 1u);
    p.settle();
    EXPECT_EQ(p.mainDefaults.value(QStringLiteral("theme")), s("dark"));
    EXPECT_EQ(p.main.editRevision(), 1u);
    // The main application's answer carries revision 1, which removes the matching entry.
    EXPECT_EQ(p.settings.unacknowledgedCount(), 0u);
    EXPECT_GE(p.mainReloads, 1);
    EXPECT_GE(p.settingsReloads, 1);
    EXPECT_TRUE(p.toMain.empty() && p.toSettings.empty()); // no echo back and forth
}

TEST(SharedDefaults, WriteAndRestoreWithinTheDelaySendsNothing)
{
    TwoProcesses p;
    // Set before start(), so old is in the snapshot the later flush compares with.
    p.settingsDefaults.setValue(QStringLiteral("k"), s("old"));
    p.start();
    p.settingsDefaults.setValue(QStringLiteral("k"), s("new"));
    p.settingsDefaults.setValue(QStringLiteral("k"), s("old"));
    // The flush does run at 50 ms, finds old on both sides and returns before sending.
    p.scheduler.advance(100ms);
    EXPECT_TRUE(p.toMain.empty());
    // flush() with nothing pending sends nothing, even if the domain differs from the snapshot.
    p.settings.flush();
    EXPECT_TRUE(p.toMain.empty());
}

TEST(SharedDefaults, FlushSendsAtOnceAfterAWrite)
{
    TwoProcesses p;
    p.start();
    p.mainDefaults.setValue(QStringLiteral("k"), s("v"));
    // The clock never moves in this test; flush() cancels the waiting task and sends by itself.
    p.main.flush();
    ASSERT_EQ(p.toSettings.size(), 1u);
    const auto state = std::get<SharedDefaultsState>(TwoProcesses::decode(p.toSettings.front()));
    EXPECT_EQ(state.acknowledgedEdit, 0u);
    p.mainDefaults.removeValue(QStringLiteral("k"));
    p.main.flush();
    const auto removal = std::get<SharedDefaultsState>(TwoProcesses::decode(p.toSettings.back()));
    EXPECT_TRUE(removal.removed.contains(QStringLiteral("k")));
}

TEST(SharedDefaults, ConcurrentChangesToOneDictionaryBothSurvive)
{
    TwoProcesses p;
    const Dict start{{QStringLiteral("a"), i(1)}, {QStringLiteral("b"), i(1)}};
    p.mainDefaults.setValue(QStringLiteral("d"), d(start));
    p.settingsDefaults.setValue(QStringLiteral("d"), d(start));
    p.start();
    p.settingsDefaults.setValue(QStringLiteral("d"), d({{QStringLiteral("a"), i(2)}, {QStringLiteral("b"), i(1)}}));
    p.mainDefaults.setValue(QStringLiteral("d"), d({{QStringLiteral("a"), i(1)}, {QStringLiteral("b"), i(3)}}));
    // Both flushes run in the first round. The main application merges the edit to {a:2, b:3},
    // while its own earlier state {a:1, b:3} acknowledges nothing; the settings process lays its
    // open edit over that state and gets {a:2, b:3} too.
    p.settle();
    const DefaultsValue both = d({{QStringLiteral("a"), i(2)}, {QStringLiteral("b"), i(3)}});
    EXPECT_EQ(p.mainDefaults.value(QStringLiteral("d")), both);
    EXPECT_EQ(p.settingsDefaults.value(QStringLiteral("d")), both);
}

TEST(SharedDefaults, StateDropsAcknowledgedEditsAndReplaysTheRest)
{
    testing::ManualClock clock;
    testing::ManualScheduler scheduler(clock);
    MemoryUserDefaults defaults;
    std::vector<SharedChange> sent;
    int reloads = 0;
    SharedDefaultsMirror settings(ProcessRole::settings, defaults, scheduler, [&] { ++reloads; },
                                  [&](const SharedChange& c) { sent.push_back(c); });
    settings.start();
    // Flushing after each write keeps the steps apart as edits 1 to 4; a single flush at the end
    // would send one edit.
    for (int n = 1; n <= 4; ++n) {
        defaults.setValue(QStringLiteral("k"), i(n));
        settings.flush();
    }
    ASSERT_EQ(settings.editRevision(), 4u);
    // The main application acknowledges edit 3 with its value 3: edit 4 is laid over it.
    SharedDefaultsState state;
    state.acknowledgedEdit = 3;
    state.values = plist::writeDictionary({{QStringLiteral("k"), i(3)}});
    settings.applyState(state);
    EXPECT_EQ(settings.unacknowledgedCount(), 1u);
    EXPECT_EQ(defaults.value(QStringLiteral("k")), i(4));
    // A state covering nothing still drops acknowledged edits and reloads.
    const int before = reloads;
    SharedDefaultsState empty;
    empty.acknowledgedEdit = 4;
    empty.values = plist::writeDictionary({});
    // applyState() first flushes what the previous write armed. The snapshot already holds k=4, so
    // no fifth edit arises and the list ends up empty.
    settings.applyState(empty);
    EXPECT_EQ(settings.unacknowledgedCount(), 0u);
    EXPECT_EQ(reloads, before + 1);
    // Wrong-side messages change nothing.
    settings.apply(SharedDefaultsEdit{9, plist::writeDictionary({}), plist::writeDictionary({{QStringLiteral("k"), i(0)}})});
    // The edit would set k to 0 if a settings mirror applied it.
    EXPECT_EQ(defaults.value(QStringLiteral("k")), i(4));
    // Unreadable payloads are ignored.
    settings.applyState(SharedDefaultsState{9, QByteArray("junk"), {}});
    EXPECT_EQ(defaults.value(QStringLiteral("k")), i(4));
}

TEST(SharedDefaults, RandomInterleavingsConverge)
{
    // The standard fixes the sequence of std::mt19937, so a failing seed replays the same steps
    // everywhere.
    for (unsigned seed = 1; seed <= 40; ++seed) {
        std::mt19937 rng(seed);
        TwoProcesses p;
        p.start();
        const QString keys[] = {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")};
        for (int step = 0; step < 60; ++step) {
            // Of six outcomes one removes, two write, one moves the clock by 0 to 79 ms, which may
            // or may not reach the 50 ms flush, and two deliver in either order.
            const int action = static_cast<int>(rng() % 6);
            MemoryUserDefaults& side = (rng() % 2) ? p.mainDefaults : p.settingsDefaults;
            const QString& key = keys[rng() % 3];
            if (action == 0)
                side.removeValue(key);
            else if (action <= 2)
                side.setValue(key, i(static_cast<std::int64_t>(rng() % 100)));
            else if (action == 3)
                p.scheduler.advance(std::chrono::milliseconds(rng() % 80));
            else
                p.deliverOne(rng() % 2);
        }
        // The two sides need to be equal only once no message or flush is outstanding.
        p.settle();
        EXPECT_TRUE(p.mainDefaults.dictionaryRepresentation() == p.settingsDefaults.dictionaryRepresentation()) << "seed " << seed;
    }
}

// A store with one value, a change notification and a "file" both processes share.
struct FakeStore {
    int value = 0;
    int* file;
    ObserverList<> changed;
    int reloads = 0;
    explicit FakeStore(int* f) : file(f) {}
    void set(int v)
    {
        value = v;
        *file = v;
        changed.notify();
    }
    void reload()
    {
        ++reloads;
        if (value != *file) {
            value = *file;
            changed.notify(); // a reload changes the store like any other change
        }
    }
    SharedStateDomain domain()
    {
        // The callbacks hold this, so the store must stay in place while a mirror uses them. With
        // no settle function, a change is announced as soon as the change task runs.
        return {[this](std::function<void()> cb) { return changed.add([cb] { cb(); }); }, [this] { reload(); }, nullptr};
    }
};

TEST(SharedState, StoreChangesAreAnnouncedOnceAndReloadsAreNotEchoed)
{
    testing::ManualClock clock;
    testing::ManualScheduler scheduler(clock);
    MemoryUserDefaults defaultsA, defaultsB;
    int file = 0;
    FakeStore a(&file), b(&file);
    std::vector<SharedChange> fromA, fromB;
    SharedStateMirror mirrorA(ProcessRole::main, defaultsA, scheduler, [] {}, [&](const SharedChange& c) { fromA.push_back(c); },
                              {{SharedDomain::customQuickActions, a.domain()}});
    SharedStateMirror mirrorB(ProcessRole::settings, defaultsB, scheduler, [] {}, [&](const SharedChange& c) { fromB.push_back(c); },
                              {{SharedDomain::customQuickActions, b.domain()}});
    mirrorA.start();
    mirrorB.start();

    a.set(1);
    a.set(2); // both before the change task runs: one message
    // Runs the zero-delay change task. The second set() found the watch already fired, so only one
    // task was scheduled.
    scheduler.runDue();
    ASSERT_EQ(fromA.size(), 1u);
    EXPECT_EQ(std::get<SharedDomain>(fromA[0]), SharedDomain::customQuickActions);

    // The reload moves b from 0 to 2 and notifies, but the mirror ignores that notification while
    // it reloads the same domain.
    mirrorB.receive(fromA[0]);
    scheduler.runDue();
    EXPECT_EQ(b.value, 2);
    EXPECT_EQ(mirrorB.generation(SharedDomain::customQuickActions), 1);
    EXPECT_TRUE(fromB.empty()); // the reload is not sent back

    // The task has armed the watch again, so each of these changes is announced by itself.
    a.set(3);
    scheduler.runDue();
    a.set(4);
    scheduler.runDue();
    EXPECT_EQ(fromA.size(), 3u); // separate turns: separate messages
}

TEST(SharedState, ALocalChangeIsNotLostToAReloadBeforeItsTurn)
{
    testing::ManualClock clock;
    testing::ManualScheduler scheduler(clock);
    MemoryUserDefaults defaults;
    int file = 0;
    FakeStore store(&file);
    std::vector<SharedChange> sent;
    SharedStateMirror mirror(ProcessRole::main, defaults, scheduler, [] {}, [&](const SharedChange& c) { sent.push_back(c); },
                             {{SharedDomain::launcherRanking, store.domain()}});
    mirror.start();
    store.set(5);                          // a local change; its task has not run yet
    // The file already holds 5, so the reload notifies nobody; the task scheduled by set(5) stays
    // queued and makes the announcement.
    mirror.receive(SharedDomain::launcherRanking); // a peer change arrives first
    scheduler.runDue();
    ASSERT_EQ(sent.size(), 1u); // the local change is still announced
}

TEST(SharedState, AnnouncementWaitsForTheStoreToSettle)
{
    testing::ManualClock clock;
    testing::ManualScheduler scheduler(clock);
    MemoryUserDefaults defaults;
    int file = 0;
    FakeStore store(&file);
    std::function<void()> pendingWrite;
    SharedStateDomain domain = store.domain();
    domain.settle = [&](std::function<void()> done) { pendingWrite = std::move(done); };
    std::vector<SharedChange> sent;
    SharedStateMirror mirror(ProcessRole::main, defaults, scheduler, [] {}, [&](const SharedChange& c) { sent.push_back(c); },
                             {{SharedDomain::launcherRanking, domain}});
    mirror.start();
    store.set(1);
    // The change task runs and calls settle, which only stores the callback.
    scheduler.runDue();
    EXPECT_TRUE(sent.empty());
    ASSERT_TRUE(pendingWrite);
    pendingWrite();
    EXPECT_EQ(sent.size(), 1u);
}

} // namespace
} // namespace kv
