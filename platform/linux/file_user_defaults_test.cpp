/*
 * Runs the JSON-backed defaults store against a temporary home folder and a clock moved by hand,
 * so save delays pass without waiting. The constructor loads the file, so a test either plants
 * bytes and then builds an instance, or writes through one instance and builds a second on the
 * same path to see what reached the disk. A change stays in memory until flush() or until the
 * scheduler passes the save delay, so one of these comes before a look at the saved file.
 */
#include "platform/linux/file_user_defaults.h"

#include "testing/file_size_limit.h"
#include "testing/manual_clock.h"
#include "testing/temp_home.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include <sys/stat.h>

namespace kv {

// googletest finds this by argument-dependent lookup, so it has to sit in kv beside the type;
// inside the unnamed namespace it would be missed and a failed comparison would print raw bytes.
void PrintTo(const UnreadDefaultsValue& value, std::ostream* out)
{
    *out << '{' << value.key.toStdString() << ": " << value.held.toStdString() << '}';
}

namespace {

using namespace std::chrono_literals;
using V = DefaultsValue;

class FileUserDefaultsTest : public ::testing::Test {
protected:
    // Order matters: scheduler is built on clock and path on home, and members are initialised as
    // declared.
    kv::testing::TemporaryHome home;
    kv::testing::ManualClock clock;
    kv::testing::ManualScheduler scheduler{clock};
    QString path = FileUserDefaults::pathForDomain(home.paths(), QStringLiteral("com.lornquist.kestrova"));
};

TEST_F(FileUserDefaultsTest, EveryKindReadsBackAsStored)
{
    // Values that a plain JSON encoding would lose: the largest 64-bit integer is not exact as a
    // double, 5.0 could return as an integer, and infinity has no JSON number. The data needs its
    // explicit length of 2 because its first byte is zero.
    const std::map<QString, V> values{
        {"bool", V::boolean(false)},
        {"int", V::integer(std::numeric_limits<std::int64_t>::max())},
        {"negative", V::integer(std::numeric_limits<std::int64_t>::min())},
        {"real", V::real(0.1)},
        {"whole real", V::real(5.0)},
        {"infinite", V::real(-std::numeric_limits<double>::infinity())},
        {"text", V::string("é \"quoted\" \n")},
        {"data", V::data(QByteArray("\x00\xff", 2))},
        {"date", V::date({7.25})},
        {"list", V::array({V::integer(1), V::string("x"), V::array({})})},
        {"dict", V::dictionary({{"k/1:2", V::real(-0.5)}, {"nested", V::dictionary({})}})},
    };
    {
        FileUserDefaults defaults(path, scheduler);
        for (const auto& [k, v] : values)
            defaults.setValue(k, v);
        ASSERT_TRUE(defaults.flush());
    }
    EXPECT_EQ(QFileInfo(path).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), 0);
    EXPECT_EQ(QFileInfo(QFileInfo(path).absolutePath()).permissions() & QFileDevice::ExeOther, 0);
    FileUserDefaults reread(path, scheduler);
    EXPECT_FALSE(reread.loadError());
    EXPECT_EQ(reread.dictionaryRepresentation(), values);
    EXPECT_EQ(reread.value("whole real")->kind(), V::Kind::real);
}

TEST_F(FileUserDefaultsTest, WritesOnceAfterABurstAndAtFlush)
{
    FileUserDefaults defaults(path, scheduler);
    defaults.setValue("a", V::integer(1));
    scheduler.advance(200ms);
    defaults.setValue("a", V::integer(2));
    EXPECT_FALSE(QFileInfo::exists(path));
    // 200 + 300 ms reaches the 500 ms delay counted from the first change, although the second
    // change is only 300 ms old. A later change must not restart the delay, or a steady stream of
    // them would put off the save.
    scheduler.advance(300ms);
    ASSERT_TRUE(QFileInfo::exists(path));
    EXPECT_FALSE(defaults.hasPendingWrite());
    defaults.setValue("a", V::integer(3));
    EXPECT_TRUE(defaults.hasPendingWrite());
    ASSERT_TRUE(defaults.flush());
    EXPECT_EQ(FileUserDefaults(path, scheduler).value("a"), V::integer(3));
}

TEST_F(FileUserDefaultsTest, AFailedSaveIsToldOnceAndTriedAgainWithoutAnotherChange)
{
    // A plain file where the folder should be: nothing can be written until it goes.
    const QString folder = QFileInfo(path).absolutePath();
    {
        QFile blocker(folder);
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    }
    FileUserDefaults defaults(path, scheduler);
    std::vector<QString> told;
    defaults.onSaveFailed = [&](const QString& reason) { told.push_back(reason); };
    defaults.setValue("a", V::integer(1));
    scheduler.advance(1s);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_FALSE(told[0].isEmpty());
    defaults.setValue("a", V::integer(2));
    scheduler.advance(10s);
    EXPECT_EQ(told.size(), 1u); // one word for a run of failures, not one per attempt
    EXPECT_TRUE(defaults.hasPendingWrite());

    // Once the folder can be made, the values reach the disk with no further change.
    ASSERT_TRUE(QFile::remove(folder));
    // Nothing was set since the folder was cleared, so only a retry left over from the failures
    // can write. The value read back is 2, the latest in memory, not the 1 of the first failed
    // save.
    scheduler.advance(10s);
    EXPECT_FALSE(defaults.hasPendingWrite());
    EXPECT_EQ(FileUserDefaults(path, scheduler).value("a"), V::integer(2));

    // A later failure is told again.
    ASSERT_TRUE(QFile::remove(path));
    ASSERT_TRUE(QDir(folder).removeRecursively());
    QFile(folder).open(QIODevice::WriteOnly);
    defaults.setValue("a", V::integer(3));
    scheduler.advance(1s);
    EXPECT_EQ(told.size(), 2u);
}

// On a full disk the preferences already saved stay whole (never an empty file that the next
// start reads as no settings at all), the failure is told, and the change lands once there is room.
TEST_F(FileUserDefaultsTest, AFullDiskKeepsTheSavedPreferencesAndTellsTheFailure)
{
    FileUserDefaults defaults(path, scheduler);
    std::vector<QString> told;
    defaults.onSaveFailed = [&](const QString& reason) { told.push_back(reason); };
    defaults.setValue("kept", V::string(QString(200, u'k')));
    ASSERT_TRUE(defaults.flush());
    {
        // The size limit plays the full disk. The file is written whole, so saving the small "new"
        // also writes the 200 characters of "kept" again and passes 64 bytes. The reason is
        // therefore the system's text for EFBIG, and the limit has to end with this scope for the
        // later retry to succeed.
        const kv::testing::FileSizeLimit full(64);
        defaults.setValue("new", V::integer(7));
        scheduler.advance(1s);
    }
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0], QStringLiteral("File too large"));
    EXPECT_EQ(FileUserDefaults(path, scheduler).value("kept"), V::string(QString(200, u'k')));
    EXPECT_TRUE(defaults.hasPendingWrite());
    scheduler.advance(10s);
    EXPECT_EQ(FileUserDefaults(path, scheduler).value("new"), V::integer(7));
}

TEST_F(FileUserDefaultsTest, ReadOnlyDomainNeverWrites)
{
    FileUserDefaults defaults(path, scheduler, FileUserDefaults::Access::readOnly);
    defaults.setValue("a", V::integer(1));
    scheduler.advance(1s);
    // Success here means that there was nothing to write, not that the value is on disk; a
    // read-only domain holds changes in memory only.
    ASSERT_TRUE(defaults.flush());
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_EQ(defaults.value("a"), V::integer(1));
}

TEST_F(FileUserDefaultsTest, AnUnreadableFileIsKeptAndBadEntriesAreSkipped)
{
    const QByteArray broken = "{\"format\": 1, \"values\": {";
    // writeFile() takes a path relative to the home folder, so the home prefix and its slash are
    // cut off: for a home of "/tmp/h", mid(7) leaves the rest.
    home.writeFile(path.mid(home.path().size() + 1), broken);
    {
        FileUserDefaults defaults(path, scheduler);
        ASSERT_TRUE(defaults.loadError().has_value());
        EXPECT_TRUE(defaults.dictionaryRepresentation().empty());
        defaults.setValue("a", V::integer(1));
        // A timed save would hold back until the user has been told of the bad file; flush()
        // writes regardless, which is why the test uses it.
        ASSERT_TRUE(defaults.flush());
    }
    QFile aside(path + ".unreadable-1");
    ASSERT_TRUE(aside.open(QIODevice::ReadOnly));
    EXPECT_EQ(aside.readAll(), broken);

    home.writeFile(path.mid(home.path().size() + 1),
                   R"({"format": 1, "values": {"good": {"int": "5"}, "bad": {"int": "5.5"}, "odd": {"colour": 1},
                       "list": {"array": [{"bool": true}, {"int": "x"}, {"string": "s"}]}}})");
    FileUserDefaults mixed(path, scheduler);
    EXPECT_FALSE(mixed.loadError());
    // The three are "bad" (5.5 is not an integer), "odd" (an unknown tag) and the second item of
    // "list". They sit in well-formed JSON, so they are counted here and do not set loadError().
    EXPECT_EQ(mixed.skippedEntries(), 3);
    EXPECT_EQ(mixed.value("good"), V::integer(5));
    EXPECT_EQ(mixed.value("list"), V::array({V::boolean(true), V::string("s")}));

    // Saving keeps what this version did not understand, unless the program set the key since.
    mixed.setValue("good", V::integer(6));
    mixed.setValue("bad", V::string("replaced"));
    ASSERT_TRUE(mixed.flush());
    int skipped = 0;
    QFile saved(path);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    const QByteArray bytes = saved.readAll();
    const auto reread = FileUserDefaults::decode(bytes, skipped);
    ASSERT_TRUE(reread);
    EXPECT_EQ(skipped, 2); // "odd" and the element of "list", still there
    EXPECT_TRUE(bytes.contains("colour"));
    EXPECT_EQ(reread->at("good"), V::integer(6));
    EXPECT_EQ(reread->at("bad"), V::string("replaced"));
}

TEST_F(FileUserDefaultsTest, OneDamagedPlaceCostsOnlyWhatItTouchedAndNamesIt)
{
    {
        // The file lists its keys in sorted order, and the cases below rely on it: "switch" comes
        // right before "zlast", and "zlast" is the entry a cut at the end damages.
        FileUserDefaults writer(path, scheduler);
        writer.setValue("favoriteApps", V::stringArray({"org.gnome.Terminal", "firefox"}));
        writer.setValue("first", V::string("kept"));
        writer.setValue("middle", V::array({V::integer(1), V::integer(2)}));
        writer.setValue("switch", V::boolean(true));
        writer.setValue("zlast", V::boolean(true));
        ASSERT_TRUE(writer.flush());
    }
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray good = file.readAll();
    file.close();
    int skipped = 0;
    const std::map<QString, V> all = *FileUserDefaults::decode(good, skipped);
    // Builds an expected map from the undamaged one: keys in `gone` are dropped first, then those
    // in `changed` are overwritten.
    const auto allBut = [&](std::map<QString, V> changed, std::vector<QString> gone = {}) {
        std::map<QString, V> result = all;
        for (const QString& key : gone)
            result.erase(key);
        for (auto& [key, value] : changed)
            result.insert_or_assign(key, value);
        return result;
    };
    // Replacing text that is absent changes nothing, and the case would then test an undamaged
    // file, hence the check. Every match is replaced, so a pattern must be long enough to be
    // unique: "bool": true occurs under both "switch" and "zlast".
    const auto replaced = [&](const char* from, const char* to) {
        EXPECT_TRUE(good.contains(from)) << from;
        return QByteArray(good).replace(from, to);
    };
    using U = UnreadDefaultsValue;
    struct Case {
        const char* name;
        QByteArray bytes;
        std::map<QString, V> readable;
        std::vector<U> unread;
    };
    // Items are counted from 1, so the broken second element of "middle" is reported as "middle,
    // item 2". Line breaks and indentation in the held text shrink to one space, and the key is
    // empty when the damage hit the key itself. In the cut case, 12 bytes take in "zlast": {, the
    // newline and one space, which leaves "{" as held. The last case has a whole "first" entry but
    // not the indented layout, so nothing is recovered from it.
    const std::vector<Case> cases{
        {"a quote lost inside an item of a list", replaced("\"int\": \"2\"", "\"int\": \"2"),
         allBut({{"middle", V::array({V::integer(1)})}}), {{"middle, item 2", "{ \"int\": \"2 }"}}},
        {"a key's opening quote lost: the entry before it stays",
         replaced("        \"switch\": {", "        switch\": {"), allBut({}, {"switch"}),
         {{"", "switch\": { \"bool\": true }"}}},
        {"a mistyped value", replaced("\"bool\": true\n        },\n        \"zlast\"", "\"bool\": ture\n        },\n        \"zlast\""),
         allBut({}, {"switch"}), {{"switch", "{ \"bool\": ture }"}}},
        {"a comma left before a closing brace", replaced("\"string\": \"kept\"", "\"string\": \"kept\","), all, {}},
        {"a comma lost between two entries", replaced("        },\n        \"first\"", "        }\n        \"first\""), all, {}},
        {"a stray line in a list", replaced("\"org.gnome.Terminal\"\n                },", "\"org.gnome.Terminal\"\n                },\noops"),
         allBut({{"favoriteApps", V::stringArray({"org.gnome.Terminal"})}}),
         {{"", "oops { \"string\": \"firefox\" } ] }"}}},
        {"cut off in the last entry", good.left(good.indexOf("\"zlast\"") + 12), allBut({}, {"zlast"}), {{"zlast", "{"}}},
        {"the opening brace flipped", QByteArray(good).replace(0, 1, "["), all, {}},
        {"not our layout", R"({"format": 1, "values": {"first": {"string": "kept"}, )", {},
         {{"", R"({"format": 1, "values": {"first": {"string": "kept"})"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        home.writeFile(path.mid(home.path().size() + 1), c.bytes);
        FileUserDefaults defaults(path, scheduler, FileUserDefaults::Access::readOnly);
        // Set even where no value was lost, as with the extra comma: the file as a whole still did
        // not parse.
        EXPECT_TRUE(defaults.loadError().has_value());
        EXPECT_EQ(defaults.dictionaryRepresentation(), c.readable);
        EXPECT_EQ(defaults.unreadValues(), c.unread);
    }
}

TEST_F(FileUserDefaultsTest, AFileTooLargeToReadIsKeptAside)
{
    // Well-formed JSON whose string alone is as long as the limit, so the wrapper around it tips
    // the size over and only the size can be the reason for refusal.
    QByteArray huge = R"({"format": 1, "values": {"a": {"string": ")";
    huge.append(QByteArray(FileUserDefaults::kMaxFileSize, 'x'));
    huge.append(R"("}}})");
    home.writeFile(path.mid(home.path().size() + 1), huge);
    FileUserDefaults defaults(path, scheduler);
    ASSERT_TRUE(defaults.loadError().has_value());
    EXPECT_TRUE(defaults.dictionaryRepresentation().empty());
    defaults.setValue("b", V::boolean(true));
    ASSERT_TRUE(defaults.flush());
    EXPECT_EQ(QFileInfo(path + ".unreadable-1").size(), huge.size());
}

// A pipe in the file's place is refused at once (opening it would wait for a writer) and kept
// aside like any unreadable file, and the next save writes a file of its own.
TEST_F(FileUserDefaultsTest, APipeInPlaceOfTheFileIsUnreadableNotAWaitForAWriter)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    FileUserDefaults defaults(path, scheduler);
    EXPECT_EQ(defaults.loadError(), QStringLiteral("it isn't a regular file"));
    defaults.setValue("b", V::boolean(true));
    ASSERT_TRUE(defaults.flush());
    // The save has to put a new regular file at the path, not write into the pipe.
    EXPECT_TRUE(QFileInfo(path).isFile());
    EXPECT_FALSE(QFileInfo(path + ".unreadable-1").isFile()) << "the pipe is kept aside as it was";
    EXPECT_TRUE(QFileInfo::exists(path + ".unreadable-1"));
}

TEST_F(FileUserDefaultsTest, ReloadTellsWhichKeysChanged)
{
    FileUserDefaults writer(path, scheduler);
    writer.setValue("same", V::boolean(true));
    writer.setValue("changes", V::integer(1));
    ASSERT_TRUE(writer.flush());
    // Loads while "changes" is still 1. The observer is added after that load, so it hears only
    // what reload() finds different; "same" is equal in both and stays silent.
    FileUserDefaults reader(path, scheduler, FileUserDefaults::Access::readOnly);
    writer.setValue("changes", V::integer(2));
    writer.setValue("added", V::string("x"));
    ASSERT_TRUE(writer.flush());
    std::vector<QString> heard;
    auto sub = reader.observe([&](const QString& key) { heard.push_back(key); });
    reader.reload();
    std::sort(heard.begin(), heard.end());
    EXPECT_EQ(heard, (std::vector<QString>{"added", "changes"}));
}

} // namespace
} // namespace kv
