/*
 * Tests both emoji stores against real files in a temporary directory, with a clock moved by hand
 * so that recency is exact. The cases cover ordering, cleaning on load, the limits, canonical
 * equality and failed writes. Several open a second store or parse the file to show that what is
 * in memory also reached the disk.
 */
#include "emoji/emoji_stores.h"

#include "testing/event_loop.h"
#include "testing/manual_clock.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <atomic>
#include <memory>
#include <thread>

#include <sys/stat.h>

using namespace std::chrono_literals;

namespace kv {
namespace {

// A file that can't be opened reads as empty bytes, so a comparison with expected content fails
// instead of crashing.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Returns void because ASSERT_TRUE needs it. A failed assertion leaves only this helper, and the
// calling test runs on. The QFile destructor flushes and closes.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// GoogleTest builds a new fixture for each test, so files and clock time don't carry over; the
// directory goes with the fixture.
class EmojiStoresTest : public ::testing::Test {
protected:
    QString path(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }
    QTemporaryDir dir;
    testing::ManualClock clock;
};

// records() is ordered by latest pick and topGlyphs() by count, so the same picks come out in
// opposite orders here.
TEST_F(EmojiStoresTest, UsesCountByCountThenRecency)
{
    FrequentEmojiStore store(path("emoji-frequency.json"), clock);
    for (int i = 0; i < 3; ++i) {
        store.recordUse(QStringLiteral("😂"));
        clock.advanceBy(1s);
    }
    store.recordUse(QStringLiteral("👍"));
    ASSERT_EQ(store.records().size(), 2u);
    EXPECT_EQ(store.records()[0].glyph, QStringLiteral("👍"));
    EXPECT_EQ(store.records()[1].count, 3);
    EXPECT_EQ(store.topGlyphs(10), (QStringList{QStringLiteral("😂"), QStringLiteral("👍")}));
    clock.advanceBy(1s);
    store.recordUse(QStringLiteral("🎉"));
    EXPECT_EQ(store.topGlyphs(10), (QStringList{QStringLiteral("😂"), QStringLiteral("🎉"), QStringLiteral("👍")}))
        << "equal counts: the latest first";
    // Three picks of one glyph and one each of two others raise the revision once apiece: 3 + 1 +
    // 1.
    EXPECT_EQ(store.revision(), 5);

    // The file reads back the same, with the stored dates in seconds since 2001.
    FrequentEmojiStore reread(path("emoji-frequency.json"), clock);
    EXPECT_EQ(reread.records(), store.records());
    const QJsonArray array = QJsonDocument::fromJson(readFile(path("emoji-frequency.json"))).array();
    // Element 0 is the last glyph picked, and the clock has not moved since, so its time is the
    // clock's present one.
    EXPECT_DOUBLE_EQ(array[0].toObject().value(QStringLiteral("lastUsed")).toDouble(), toReferenceSeconds(clock.now()));
}

// The 301 glyphs g0 to g300 are one over the limit, and a higher number means a later use.
// Cleaning keeps g300 down to g1, and g0 falls off.
TEST_F(EmojiStoresTest, FrequencyFilesAreCleanedAndCapped)
{
    QJsonArray array;
    for (int i = 0; i < 301; ++i)
        array.append(QJsonObject{{QStringLiteral("glyph"), QStringLiteral("g%1").arg(i)},
                                 {QStringLiteral("count"), 1},
                                 {QStringLiteral("lastUsed"), double(i)}});
    // A second g300, older but with a larger count, shows that recency decides between duplicates
    // and that counts are not merged.
    array.append(QJsonObject{{QStringLiteral("glyph"), QStringLiteral("g300")}, {QStringLiteral("count"), 9}, {QStringLiteral("lastUsed"), 1.0}});
    // This one and the next carry the latest time, so they would lead the list if the empty glyph
    // or the zero count got through.
    array.append(QJsonObject{{QStringLiteral("glyph"), QString()}, {QStringLiteral("count"), 4}, {QStringLiteral("lastUsed"), 500.0}});
    array.append(QJsonObject{{QStringLiteral("glyph"), QStringLiteral("zero")}, {QStringLiteral("count"), 0}, {QStringLiteral("lastUsed"), 500.0}});
    array.append(QStringLiteral("not a record"));
    writeFile(path("emoji-frequency.json"), QJsonDocument(array).toJson());
    FrequentEmojiStore store(path("emoji-frequency.json"), clock);
    ASSERT_EQ(store.records().size(), 300u);
    EXPECT_EQ(store.records().front().glyph, QStringLiteral("g300"));
    EXPECT_EQ(store.records().front().count, 1) << "the more recent record of a glyph wins, with its own count";
    EXPECT_EQ(store.records().back().glyph, QStringLiteral("g1"));

    // The new glyph makes 301 again, so g1 goes from the back and g2 becomes the last.
    store.recordUse(QStringLiteral("new"));
    EXPECT_EQ(store.records().size(), 300u);
    EXPECT_EQ(store.records().back().glyph, QStringLiteral("g2")) << "the least recently used went";

    writeFile(path("damaged.json"), "{ nope");
    EXPECT_TRUE(FrequentEmojiStore(path("damaged.json"), clock).records().empty());
}

// A FIFO in a store's file's place starts the store empty rather than holding the start for good
// (nothing writes to it); the next use puts a real file there.
TEST_F(EmojiStoresTest, AFifoInAStoresPlaceStartsItEmptyAndIsReplaced)
{
    const QString frequency = path("emoji-frequency.json"), pinned = path("emoji-pinned.json");
    for (const QString& fifo : {frequency, pinned})
        ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // The flag and the clock are shared pointers, captured by value, since the detached thread can
    // outlive the test body and the fixture if a store blocks.
    auto opened = std::make_shared<std::atomic<bool>>(false);
    auto clockCopy = std::make_shared<testing::ManualClock>();
    // On a thread of its own: a store held by the FIFO would otherwise hold the test for good.
    std::thread([opened, frequency, pinned, clockCopy] {
        FrequentEmojiStore uses(frequency, *clockCopy);
        PinnedEmojiStore pins(pinned);
        if (uses.records().empty() && pins.glyphs().isEmpty())
            uses.recordUse(QStringLiteral("x"));
        // Set whether or not the stores were empty; the file checks after the wait tell the two
        // apart, as only an empty start leads to a write.
        opened->store(true);
    }).detach();
    ASSERT_TRUE(testing::waitUntil([&] { return opened->load(); }, 30s)) << "a store waits on the FIFO";
    // The write put a regular file where the FIFO stood.
    EXPECT_TRUE(QFileInfo(frequency).isFile());
    EXPECT_TRUE(readFile(frequency).contains("\"x\""));
}

TEST_F(EmojiStoresTest, PinsToggleSwapAndKeepCanonicalIdentity)
{
    // The repeated glyph, the empty string and the number are dropped on load, leaving two pins.
    writeFile(path("emoji-pinned.json"), R"(["😀","","😀","👍",5])");
    PinnedEmojiStore store(path("emoji-pinned.json"));
    EXPECT_EQ(store.glyphs(), (QStringList{QStringLiteral("😀"), QStringLiteral("👍")}));

    EXPECT_EQ(store.toggle(QString()), PinnedEmojiStore::Toggle::ignored);
    // Neither loading nor an ignored toggle raises the revision.
    EXPECT_EQ(store.revision(), 0);
    EXPECT_EQ(store.toggle(QStringLiteral("é")), PinnedEmojiStore::Toggle::pinned);
    EXPECT_EQ(store.toggle(QStringLiteral("e\u0301")), PinnedEmojiStore::Toggle::unpinned) << "decomposed is the same glyph";
    EXPECT_EQ(store.toggle(QStringLiteral("☝")), PinnedEmojiStore::Toggle::pinned);
    EXPECT_EQ(store.toggle(QStringLiteral("☝\uFE0F")), PinnedEmojiStore::Toggle::pinned) << "a variation selector makes another glyph";
    // One for each of the four toggles that changed the list.
    EXPECT_EQ(store.revision(), 4);

    // The list is 😀 👍 ☝ ☝️ at this point, so positions 0 and 3 change places and the middle stays.
    store.swap(QStringLiteral("😀"), QStringLiteral("☝\uFE0F"));
    EXPECT_EQ(store.glyphs(), (QStringList{QStringLiteral("☝\uFE0F"), QStringLiteral("👍"), QStringLiteral("☝"), QStringLiteral("😀")}));
    store.swap(QStringLiteral("😀"), QStringLiteral("🐱"));
    EXPECT_EQ(store.revision(), 5) << "a swap with an unpinned glyph changes nothing";
    EXPECT_EQ(readFile(path("emoji-pinned.json")), QJsonDocument(QJsonArray::fromStringList(store.glyphs())).toJson(QJsonDocument::Compact));
}

TEST_F(EmojiStoresTest, PinsBeyondTheLimitAreRefusedNotDroppedLater)
{
    QStringList many;
    for (int i = 0; i < 3005; ++i)
        many.append(QStringLiteral("p%1").arg(i));
    // Of p0 to p3004 the load keeps the first 3,000, so the store starts exactly full.
    writeFile(path("emoji-pinned.json"), QJsonDocument(QJsonArray::fromStringList(many)).toJson());
    PinnedEmojiStore store(path("emoji-pinned.json"));
    ASSERT_EQ(store.glyphs().size(), 3000);
    EXPECT_EQ(store.toggle(QStringLiteral("one more")), PinnedEmojiStore::Toggle::refusedAtLimit);
    EXPECT_EQ(store.glyphs().size(), 3000);
    // Removing p0 makes room for one, so the glyph refused before is now accepted and appended.
    EXPECT_EQ(store.toggle(QStringLiteral("p0")), PinnedEmojiStore::Toggle::unpinned);
    EXPECT_EQ(store.toggle(QStringLiteral("one more")), PinnedEmojiStore::Toggle::pinned);
    // A store opened afresh finds the new pin last, so a full list survives the next start whole.
    EXPECT_EQ(PinnedEmojiStore(path("emoji-pinned.json")).glyphs().last(), QStringLiteral("one more"));
}

TEST_F(EmojiStoresTest, AFailedPinSaveKeepsTheChangeAndReportsIt)
{
    PinnedEmojiStore store(path("blocked/emoji-pinned.json"));
    // A plain file now takes the name of the parent directory, so the directory can't be made and
    // each save fails. The store was created before this and began empty.
    writeFile(path("blocked"), "a file where the folder should be");
    int failures = 0;
    store.onPersistenceFailure = [&] { ++failures; };
    // The pin and the raised revision stay although nothing was written, and the callback fires
    // once.
    store.toggle(QStringLiteral("😀"));
    EXPECT_EQ(failures, 1);
    EXPECT_EQ(store.glyphs(), QStringList{QStringLiteral("😀")});
    EXPECT_EQ(store.revision(), 1);
}

} // namespace
} // namespace kv
