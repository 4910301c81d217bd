#include "settings/settings_file_repository.h"

#include "settings/settings_file_bindings.h"
#include "settings/settings_file_fake_stores.h"

#include "testing/event_loop.h"
#include "testing/manual_clock.h"
#include "testing/temp_home.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdio>

#include <sys/stat.h>

#include <gtest/gtest.h>

namespace kv {
namespace {

using namespace std::chrono_literals;
using testing::FakeSettingsStores;

QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

TEST(SettingsFileLocation, FolderFollowsTheBundleIdentifier)
{
    const Paths paths = Paths::forHome(QStringLiteral("/home/u"));
    EXPECT_EQ(settingsFileURL(paths, std::nullopt), "/home/u/.config/kestrova/settings.json");
    EXPECT_EQ(settingsFileURL(paths, QStringLiteral("com.lornquist.kestrova.beta")), "/home/u/.config/kestrova-beta/settings.json");
    EXPECT_EQ(settingsFileURL(paths, QStringLiteral("com.lornquist.kestrovax")), "/home/u/.config/com.lornquist.kestrovax/settings.json");
    EXPECT_EQ(settingsFileURL(paths, QStringLiteral("org.other")), "/home/u/.config/org.other/settings.json");
}

// Delays run on a manual clock; the file system is real.
class SettingsFileRepositoryTest : public ::testing::Test {
protected:
    kv::testing::TemporaryHome home;
    kv::testing::ManualClock clock;
    kv::testing::ManualScheduler scheduler{clock};
    FakeSettingsStores stores{home.path()};
    QString file = settingsFileURL(home.paths(), std::nullopt);
    std::vector<SettingsFileIssues> reported;
    std::unique_ptr<SettingsFileRepository> repository;

    void start(bool importing)
    {
        repository = std::make_unique<SettingsFileRepository>(file, *stores.bindings, scheduler);
        repository->onIssues = [this](const SettingsFileIssues& issues) { reported.push_back(issues); };
        repository->start(importing);
    }
};

TEST_F(SettingsFileRepositoryTest, SwitchingOnWritesEveryKeyBySection)
{
    start(false);
    const QByteArray written = readFile(file);
    const auto parsed = parseDocument(written);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->values.size(), 123u);
    EXPECT_TRUE(written.startsWith("{\n  \"general\": {\n    \"launcherShortcut\": null,\n"));
    EXPECT_EQ(QFileInfo(file).permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup), 0);
    EXPECT_TRUE(reported.empty());
}

TEST_F(SettingsFileRepositoryTest, ImportAppliesAnExistingFileAndWritesNothing)
{
    const QByteArray text = R"({"general": {"showInMenuBar": false, "popToRootSeconds": 45}, "junk": {}})";
    writeFile(file, text);
    start(true);
    EXPECT_FALSE(stores.settings.showInMenuBar.value());
    EXPECT_EQ(readFile(file), text);
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_EQ(*SettingsFileIssue::summary(reported[0]), "settings.json: unknown setting “junk” (+1 more)");
    scheduler.advance(1s);
    EXPECT_EQ(readFile(file), text); // applying did not rewrite the user's text
}

TEST_F(SettingsFileRepositoryTest, MembersThisVersionDoesNotKnowOutliveItsSaves)
{
    // As a newer version leaves the file: a section and a key of a known section we lack.
    writeFile(file, R"({"general": {"showInMenuBar": false, "tabTarget": {"mode": 2}}, "zebra": [1, "two"]})");
    start(true);
    stores.settings.windowGap.set(4);
    scheduler.advance(1s);
    const QByteArray saved = readFile(file);
    const auto parsed = parseDocument(saved);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->values.size(), 123u);
    EXPECT_EQ(parsed->values.at(SettingsFileKey::windowGap), SettingsFileJSON(4));
    EXPECT_EQ(parsed->values.at(SettingsFileKey::showInMenuBar), SettingsFileJSON(false));
    EXPECT_EQ(parsed->unknown.topLevel, (SettingsFileJSON::Object{{"zebra", SettingsFileJSON::Array{1, "two"}}}));
    EXPECT_EQ(parsed->unknown.inSections.at("general"),
              (SettingsFileJSON::Object{{"tabTarget", SettingsFileJSON::makeObject({{"mode", 2}})}}));
    EXPECT_TRUE(saved.endsWith("  },\n  \"zebra\": [\n    1,\n    \"two\"\n  ]\n}\n"));

    // An edit that removes them is the user's word: the next save leaves them out.
    QByteArray edited = saved;
    edited.replace(",\n  \"zebra\": [\n    1,\n    \"two\"\n  ]", "");
    writeFile(file, edited);
    repository->reloadFromDisk();
    stores.settings.windowGap.set(5);
    scheduler.advance(1s);
    EXPECT_TRUE(parseDocument(readFile(file))->unknown.topLevel.empty());
    EXPECT_FALSE(parseDocument(readFile(file))->unknown.inSections.empty());
}

TEST_F(SettingsFileRepositoryTest, ImportWithoutAFileCreatesIt)
{
    start(true);
    EXPECT_TRUE(QFileInfo::exists(file));
}

TEST_F(SettingsFileRepositoryTest, ABurstOfChangesMakesOneWriteAfterTheSaveDelay)
{
    start(false);
    QFile::remove(file);
    stores.settings.windowGap.set(1);
    scheduler.advance(100ms);
    stores.settings.windowGap.set(2);
    scheduler.advance(100ms);
    stores.settings.windowGap.set(3);
    scheduler.advance(99ms);
    EXPECT_FALSE(QFileInfo::exists(file));
    scheduler.advance(1ms); // 0.3 s after the first change
    ASSERT_TRUE(QFileInfo::exists(file));
    EXPECT_EQ(parseDocument(readFile(file))->values.at(SettingsFileKey::windowGap), SettingsFileJSON(3));

    // A change set back before the save runs writes nothing.
    QFile::remove(file);
    stores.settings.windowGap.set(4);
    stores.settings.windowGap.set(3);
    scheduler.advance(1s);
    EXPECT_FALSE(QFileInfo::exists(file));
}

TEST_F(SettingsFileRepositoryTest, AFileThatDoesNotParseIsKeptAsideBeforeItIsRewritten)
{
    std::vector<QString> kept;
    const QByteArray broken = "{\"general\": {\"showInMenuBar\": false,}}";
    writeFile(file, broken);
    writeFile(file + ".unreadable-1", "an older kept copy");
    start(true);
    repository->onKeptCopy = [&](const QString& path) { kept.push_back(path); };
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_TRUE(SettingsFileIssue::summary(reported[0])->startsWith("settings.json: not valid JSON — "));
    EXPECT_TRUE(repository->isHoldingUnparsedFile());
    scheduler.advance(1s);
    EXPECT_EQ(readFile(file), broken); // nothing changed: the user's text stays in place

    // The next change rewrites the file once the text has stayed as it was for a while (an
    // editor may still be writing it), and the user's text is beside it, byte for byte.
    stores.settings.clipboardEnabled.set(false);
    scheduler.advance(1s);
    EXPECT_EQ(readFile(file), broken);
    scheduler.advance(SettingsFileRepository::kUnparsedWait);
    ASSERT_EQ(kept, std::vector<QString>{file + ".unreadable-2"});
    EXPECT_EQ(readFile(kept[0]), broken);
    EXPECT_EQ(readFile(file + ".unreadable-1"), "an older kept copy");
    EXPECT_EQ(parseDocument(readFile(file))->values.size(), 123u);
    EXPECT_FALSE(repository->isHoldingUnparsedFile());

    // A broken edit that a pending save meets stays as it is (an editor may still be writing);
    // the fix that follows applies what it changed beside the change made here.
    writeFile(file, broken);
    stores.settings.clipboardEnabled.set(true);
    scheduler.advance(1s);
    EXPECT_EQ(readFile(file), broken);
    writeFile(file, R"({"general": {"showInMenuBar": false}})");
    repository->reloadFromDisk(); // as the monitor does
    scheduler.advance(1s);
    EXPECT_FALSE(stores.settings.showInMenuBar.value());
    EXPECT_TRUE(stores.settings.clipboardEnabled.value());
    EXPECT_EQ(kept.size(), 1u);
    const auto values = parseDocument(readFile(file))->values;
    EXPECT_EQ(values.size(), 123u);
    EXPECT_EQ(values.at(SettingsFileKey::clipboardEnabled), SettingsFileJSON(true));

    // The save that applying an edit sets off is no change of a setting: a broken text saved
    // right after the edit is left alone.
    QByteArray text = readFile(file);
    ASSERT_TRUE(text.contains("\"gap\": 0"));
    writeFile(file, text.replace("\"gap\": 0", "\"gap\": 5"));
    repository->reloadFromDisk();
    EXPECT_EQ(stores.settings.windowGap.value(), 5);
    writeFile(file, broken);
    scheduler.advance(1s);
    repository->save(); // as at quit
    EXPECT_EQ(readFile(file), broken);
    EXPECT_EQ(kept.size(), 1u);
}

TEST_F(SettingsFileRepositoryTest, AFileTooLargeToReadIsReportedAndKeptAside)
{
    start(false);
    QString kept;
    repository->onKeptCopy = [&](const QString& path) { kept = path; };
    QByteArray huge = readFile(file);
    huge.append(QByteArray(9 * 1024 * 1024, ' '));
    writeFile(file, huge);
    repository->reloadFromDisk();
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_EQ(*SettingsFileIssue::summary(reported[0]), "settings.json: " + SettingsFileIssue::unreadable().message());
    EXPECT_TRUE(repository->isHoldingUnparsedFile());

    stores.settings.clipboardEnabled.set(false);
    scheduler.advance(1s + SettingsFileRepository::kUnparsedWait);
    EXPECT_EQ(QFileInfo(kept).size(), huge.size());
    EXPECT_EQ(parseDocument(readFile(file))->values.size(), 123u);
}

// An editor that saves in place empties the file and then fills it (in one write or in parts);
// on a busy machine the file is read in between. A value arriving meanwhile (from another
// computer) starts a save, which must not move the half-written file aside: the rest of the
// editor's write would land in the copy and the edit would never apply.
TEST_F(SettingsFileRepositoryTest, AFileReadWhileAnEditorWritesItInPlaceTakesTheEditNotACopy)
{
    // How much of the edit is written before the file is read, and the value it sets.
    for (const auto& [firstPart, edited] : {std::pair<qsizetype, std::int64_t>{0, 30}, std::pair<qsizetype, std::int64_t>{40, 60}}) {
        SCOPED_TRACE(firstPart);
        start(false);
        reported.clear();
        std::vector<QString> kept;
        repository->onKeptCopy = [&](const QString& path) { kept.push_back(path); };
        const SettingsFileBinding& seconds = stores.bindings->binding(SettingsFileKey::popToRootTimeout);
        auto values = parseDocument(readFile(file))->values;
        values[SettingsFileKey::popToRootTimeout] = SettingsFileJSON(edited);
        const QByteArray edit = renderDocument(values);

        QFile inPlace(file);
        ASSERT_TRUE(inPlace.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered));
        ASSERT_EQ(inPlace.write(edit.left(firstPart)), firstPart);
        repository->reloadFromDisk(); // as the monitor does, the editor not done
        EXPECT_TRUE(repository->isHoldingUnparsedFile());
        EXPECT_TRUE(seconds.write(SettingsFileJSON(15)).empty());
        ASSERT_TRUE(stores.bindings->commit().empty());
        scheduler.advance(1s);
        ASSERT_EQ(inPlace.write(edit.mid(firstPart)), edit.size() - firstPart);
        inPlace.close();
        repository->reloadFromDisk();
        scheduler.advance(5s);

        EXPECT_EQ(seconds.read(), SettingsFileJSON(edited));
        EXPECT_EQ(parseDocument(readFile(file))->values.at(SettingsFileKey::popToRootTimeout), SettingsFileJSON(edited));
        EXPECT_TRUE(kept.empty());
        EXPECT_FALSE(QFileInfo::exists(file + ".unreadable-1"));
        EXPECT_TRUE(reported.empty()) << "the half-written text was told as an error: " << SettingsFileIssue::summary(reported[0])->toStdString();
    }
}

// An edit read back that does not parse is told once it has stayed as it is for as long as a
// save waits before taking it for broken; a text that changes meanwhile (an editor still
// writing) starts the wait again, and one fixed meanwhile is never told.
TEST_F(SettingsFileRepositoryTest, ATextThatDoesNotParseIsToldOnlyOnceItStaysSo)
{
    start(false);
    const QByteArray whole = readFile(file);
    writeFile(file, whole.left(whole.size() / 3));
    repository->reloadFromDisk(); // as the monitor does
    scheduler.advance(SettingsFileRepository::kUnparsedWait - 1ms);
    writeFile(file, whole.left(whole.size() / 2));
    repository->reloadFromDisk();
    scheduler.advance(SettingsFileRepository::kUnparsedWait - 1ms);
    EXPECT_TRUE(reported.empty());
    scheduler.advance(1ms);
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_TRUE(SettingsFileIssue::summary(reported[0])->startsWith("settings.json: not valid JSON — "));

    reported.clear();
    writeFile(file, "{");
    repository->reloadFromDisk();
    scheduler.advance(1s);
    writeFile(file, whole);
    repository->reloadFromDisk();
    scheduler.advance(SettingsFileRepository::kUnparsedWait * 2);
    EXPECT_TRUE(reported.empty());
    EXPECT_FALSE(repository->isHoldingUnparsedFile());
}

TEST_F(SettingsFileRepositoryTest, ANamedPipeInPlaceOfTheFileIsUnreadableNotAWaitForAWriter)
{
    QDir().mkpath(QFileInfo(file).absolutePath());
    ASSERT_EQ(::mkfifo(QFile::encodeName(file).constData(), 0600), 0);
    start(true); // opening the pipe to read would wait for a writer that never comes
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_EQ(*SettingsFileIssue::summary(reported[0]), "settings.json: " + SettingsFileIssue::unreadable().message());
    EXPECT_TRUE(repository->isHoldingUnparsedFile());
}

TEST_F(SettingsFileRepositoryTest, ASaveReadsAnEditTheMonitorHasNotDeliveredYet)
{
    start(false);
    // A change in the window, then an outside edit of another key before the save runs and
    // before the monitor has settled: the save carries both, never the older file.
    stores.settings.windowGap.set(9);
    QByteArray edited = readFile(file);
    ASSERT_TRUE(edited.contains("\"cycle\": \"off\""));
    edited.replace("\"cycle\": \"off\"", "\"cycle\": \"displays\"");
    writeFile(file, edited);
    scheduler.advance(1s);
    EXPECT_EQ(stores.settings.windowCycle.value(), WindowCycle::displays);
    const auto values = parseDocument(readFile(file))->values;
    EXPECT_EQ(values.at(SettingsFileKey::windowCycle), SettingsFileJSON("displays"));
    EXPECT_EQ(values.at(SettingsFileKey::windowGap), SettingsFileJSON(9));
    EXPECT_TRUE(reported.empty());

    // Switching on with Replace writes the live settings over a file it never read.
    writeFile(file, R"({"windowManagement": {"gap": 30}})");
    start(false);
    EXPECT_EQ(stores.settings.windowGap.value(), 9);
    EXPECT_EQ(parseDocument(readFile(file))->values.size(), 123u);
}

// A value that arrives from another computer (or the window) starts a save; an outside edit
// of the same file that lands while that save is being written is read in, not replaced, so
// the file and the live settings never disagree and the later value is the one kept.
TEST_F(SettingsFileRepositoryTest, AnEditLandingWhileASaveIsWrittenIsReadInNotReplaced)
{
    start(false);
    const SettingsFileBinding& seconds = stores.bindings->binding(SettingsFileKey::popToRootTimeout);
    int landed = 0;
    repository->beforeReplace = [&] {
        if (landed++ > 0)
            return;
        auto mid = parseDocument(readFile(file))->values;
        mid[SettingsFileKey::popToRootTimeout] = SettingsFileJSON(15);
        mid[SettingsFileKey::windowCycle] = SettingsFileJSON("displays");
        writeFile(file, renderDocument(mid));
    };
    EXPECT_TRUE(seconds.write(SettingsFileJSON(30)).empty());
    ASSERT_TRUE(stores.bindings->commit().empty());
    scheduler.advance(1s);
    scheduler.advance(1s);
    // The edit's values, which are later than the arrival, hold in the file and live alike.
    const auto values = parseDocument(readFile(file))->values;
    EXPECT_EQ(values.at(SettingsFileKey::popToRootTimeout), SettingsFileJSON(15));
    EXPECT_EQ(values.at(SettingsFileKey::windowCycle), SettingsFileJSON("displays"));
    EXPECT_EQ(seconds.read(), SettingsFileJSON(15));
    EXPECT_EQ(stores.settings.windowCycle.value(), WindowCycle::displays);

    // An edit of another key keeps the arrived value beside it.
    landed = 0;
    repository->beforeReplace = [&] {
        if (landed++ > 0)
            return;
        auto mid = parseDocument(readFile(file))->values;
        mid[SettingsFileKey::windowCycle] = SettingsFileJSON("sizes");
        writeFile(file, renderDocument(mid));
    };
    EXPECT_TRUE(seconds.write(SettingsFileJSON(60)).empty());
    scheduler.advance(1s);
    scheduler.advance(1s);
    const auto kept = parseDocument(readFile(file))->values;
    EXPECT_EQ(kept.at(SettingsFileKey::popToRootTimeout), SettingsFileJSON(60));
    EXPECT_EQ(kept.at(SettingsFileKey::windowCycle), SettingsFileJSON("sizes"));
    EXPECT_EQ(seconds.read(), SettingsFileJSON(60));
    EXPECT_EQ(stores.settings.windowCycle.value(), WindowCycle::sizes);
    EXPECT_TRUE(reported.empty());
}

// An outside edit that lands after the save's last look, right before its new file takes the
// old one's place, written in place or renamed over the file as editors do, is read in too:
// the save's rename went over it, and the edit was gone from the disk and never applied.
TEST_F(SettingsFileRepositoryTest, AnEditLandingRightBeforeASaveTakesThePlaceIsReadInNotReplaced)
{
    for (const bool inPlace : {true, false}) {
        SCOPED_TRACE(inPlace ? "written in place" : "renamed over the file");
        start(false);
        reported.clear();
        const SettingsFileBinding& seconds = stores.bindings->binding(SettingsFileKey::popToRootTimeout);
        const SettingsFileJSON original = seconds.read();
        int landed = 0;
        repository->afterLastLook = [&] {
            if (landed++ > 0)
                return;
            auto mid = parseDocument(readFile(file))->values;
            mid[SettingsFileKey::popToRootTimeout] = SettingsFileJSON(15);
            mid[SettingsFileKey::windowCycle] = SettingsFileJSON("displays");
            if (inPlace) {
                writeFile(file, renderDocument(mid));
            } else {
                writeFile(file + ".editor", renderDocument(mid));
                ASSERT_EQ(::rename(QFile::encodeName(file + ".editor").constData(), QFile::encodeName(file).constData()), 0);
            }
        };
        EXPECT_TRUE(seconds.write(SettingsFileJSON(30)).empty());
        EXPECT_TRUE(stores.bindings->binding(SettingsFileKey::windowGap).write(SettingsFileJSON(7)).empty());
        ASSERT_TRUE(stores.bindings->commit().empty());
        scheduler.advance(1s);
        scheduler.advance(1s);
        // The edit, later than the live change, holds its values; the live change it left
        // alone is kept beside it.
        const auto values = parseDocument(readFile(file))->values;
        EXPECT_EQ(values.at(SettingsFileKey::popToRootTimeout), SettingsFileJSON(15));
        EXPECT_EQ(values.at(SettingsFileKey::windowCycle), SettingsFileJSON("displays"));
        EXPECT_EQ(values.at(SettingsFileKey::windowGap), SettingsFileJSON(7));
        EXPECT_EQ(seconds.read(), SettingsFileJSON(15));
        EXPECT_EQ(stores.settings.windowCycle.value(), WindowCycle::displays);
        EXPECT_EQ(stores.settings.windowGap.value(), 7);
        EXPECT_TRUE(reported.empty());
        EXPECT_TRUE(QDir(QFileInfo(file).absolutePath()).entryList({QStringLiteral("settings.json.*")}, QDir::Files).isEmpty())
            << "a temporary file was left beside";
        stores.settings.windowCycle.set(WindowCycle::off);
        stores.settings.windowGap.set(0);
        EXPECT_TRUE(seconds.write(original).empty());
        ASSERT_TRUE(stores.bindings->commit().empty());
        scheduler.advance(1s);
    }
}

// The same through a settings.json that is a link into a dotfiles folder, the edit written to
// the file the link names: it is read in, the link stays a link, and nothing is left beside.
TEST_F(SettingsFileRepositoryTest, AnEditLandingRightBeforeASaveThroughALinkIsReadInAndTheLinkKept)
{
    const QString target = home.path() + "/dotfiles/settings.json";
    QDir().mkpath(QFileInfo(target).absolutePath());
    QDir().mkpath(QFileInfo(file).absolutePath());
    ASSERT_TRUE(QFile::link(target, file));
    start(false);
    const SettingsFileBinding& seconds = stores.bindings->binding(SettingsFileKey::popToRootTimeout);
    for (const bool inPlace : {true, false}) {
        SCOPED_TRACE(inPlace ? "written in place" : "renamed over the file");
        reported.clear();
        const std::int64_t edited = inPlace ? 15 : 60;
        int landed = 0;
        repository->afterLastLook = [&] {
            if (landed++ > 0)
                return;
            auto mid = parseDocument(readFile(target))->values;
            mid[SettingsFileKey::popToRootTimeout] = SettingsFileJSON(edited);
            if (inPlace) {
                writeFile(target, renderDocument(mid));
            } else {
                writeFile(target + ".editor", renderDocument(mid));
                ASSERT_EQ(::rename(QFile::encodeName(target + ".editor").constData(), QFile::encodeName(target).constData()), 0);
            }
        };
        EXPECT_TRUE(stores.bindings->binding(SettingsFileKey::windowGap).write(SettingsFileJSON(inPlace ? 7 : 8)).empty());
        ASSERT_TRUE(stores.bindings->commit().empty());
        scheduler.advance(1s);
        scheduler.advance(1s);
        EXPECT_TRUE(QFileInfo(file).isSymLink());
        const auto values = parseDocument(readFile(target))->values;
        EXPECT_EQ(values.at(SettingsFileKey::popToRootTimeout), SettingsFileJSON(edited));
        EXPECT_EQ(values.at(SettingsFileKey::windowGap), SettingsFileJSON(inPlace ? 7 : 8));
        EXPECT_EQ(seconds.read(), SettingsFileJSON(edited));
        EXPECT_TRUE(reported.empty());
        EXPECT_TRUE(QDir(QFileInfo(target).absolutePath()).entryList({QStringLiteral("settings.json.*")}, QDir::Files).isEmpty())
            << "a temporary file was left beside";
    }
}

TEST_F(SettingsFileRepositoryTest, OneBadValueDoesNotStopTheGoodOne)
{
    start(false);
    writeFile(file, R"({"windowManagement": {"gap": 99, "cycle": "sizes"}})");
    repository->reloadFromDisk();
    EXPECT_EQ(stores.settings.windowCycle.value(), WindowCycle::sizes);
    EXPECT_EQ(stores.settings.windowGap.value(), 0);
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_EQ(*SettingsFileIssue::summary(reported[0]), "settings.json: “windowManagement.gap” has a value Kestrova can't use");
}

TEST_F(SettingsFileRepositoryTest, AFailedWriteIsReportedAndRetried)
{
    // A plain file where the folder should be: the folder cannot be made.
    const QString folder = QFileInfo(file).absolutePath();
    writeFile(folder, "not a folder");
    start(false);
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_EQ(reported[0].front(), SettingsFileIssue::unwritable());
    QFile::remove(folder);
    stores.settings.windowGap.set(5);
    scheduler.advance(1s);
    EXPECT_TRUE(QFileInfo::exists(file));
}

// A settings.json its owner made read-only keeps its text: a change says the file couldn't be
// saved, and once the file is writable again the next change writes it.
TEST_F(SettingsFileRepositoryTest, AReadOnlyFileIsLeftAsItIsAndTheSaveSaysSo)
{
    start(false);
    const QByteArray before = readFile(file);
    ASSERT_TRUE(QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther));
    stores.settings.windowGap.set(5);
    scheduler.advance(1s);
    EXPECT_EQ(readFile(file), before);
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_EQ(reported[0].front(), SettingsFileIssue::unwritable());
    EXPECT_EQ(QFileInfo(file).permissions() & QFileDevice::WriteOwner, 0);

    ASSERT_TRUE(QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    stores.settings.windowGap.set(6);
    scheduler.advance(1s);
    EXPECT_EQ(parseDocument(readFile(file))->values.at(SettingsFileKey::windowGap), SettingsFileJSON(6));
}

TEST_F(SettingsFileRepositoryTest, SymbolicLinksAreFollowedAndKept)
{
    const QString target = home.path() + "/dotfiles/settings.json";
    QDir().mkpath(QFileInfo(target).absolutePath());
    QDir().mkpath(QFileInfo(file).absolutePath());
    ASSERT_TRUE(QFile::link(target, file));
    start(false);
    EXPECT_TRUE(QFileInfo(file).isSymLink());
    EXPECT_EQ(parseDocument(readFile(target))->values.size(), 123u);
}

// The monitor with real time, a real temporary home and the real file watches.
class SettingsFileMonitorTest : public ::testing::Test {
protected:
    kv::testing::TemporaryHome home;
    QtScheduler scheduler;
    FakeSettingsStores stores{home.path()};
    QString file = settingsFileURL(home.paths(), std::nullopt);
    int handled = 0;
    std::unique_ptr<SettingsFileRepository> repository;

    void SetUp() override
    {
        repository = std::make_unique<SettingsFileRepository>(file, *stores.bindings, scheduler);
        repository->onMonitorEventHandled = [this] { ++handled; };
        repository->start(false);
        kv::testing::spinFor(50ms);
        handled = 0;
    }
};

TEST_F(SettingsFileMonitorTest, AnExternalEditAppliesAfterTheSettleDelay)
{
    QByteArray text = readFile(file);
    text.replace("\"gap\": 0", "\"gap\": 16");
    writeFile(file, text);
    ASSERT_TRUE(kv::testing::waitUntil([&] { return stores.settings.windowGap.value() == 16; }, 3000ms));
    EXPECT_EQ(readFile(file), text);
}

TEST_F(SettingsFileMonitorTest, ARenameOverTheFileIsSeenOnce)
{
    QByteArray text = readFile(file);
    text.replace("\"cycle\": \"off\"", "\"cycle\": \"displays\"");
    const QString temporary = QFileInfo(file).absolutePath() + "/.settings.json.swp";
    writeFile(temporary, text);
    ASSERT_EQ(::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(file).constData()), 0);
    ASSERT_TRUE(kv::testing::waitUntil([&] { return stores.settings.windowCycle.value() == WindowCycle::displays; }, 3000ms));
    kv::testing::spinFor(400ms);
    EXPECT_EQ(handled, 1);
    // A second edit of the new file is seen too: the watch moved to it.
    text.replace("\"cycle\": \"displays\"", "\"cycle\": \"sizes\"");
    writeFile(file, text);
    ASSERT_TRUE(kv::testing::waitUntil([&] { return stores.settings.windowCycle.value() == WindowCycle::sizes; }, 3000ms));
}

TEST_F(SettingsFileMonitorTest, OurOwnWriteIsNotReadBackAsAnEdit)
{
    int reported = 0;
    repository->onIssues = [&](const SettingsFileIssues&) { ++reported; };
    stores.settings.windowGap.set(7);
    ASSERT_TRUE(kv::testing::waitUntil([&] { return handled > 0; }, 3000ms));
    const QByteArray written = readFile(file);
    EXPECT_TRUE(written.contains("\"gap\": 7"));
    kv::testing::spinFor(400ms);
    EXPECT_EQ(readFile(file), written);
    EXPECT_EQ(reported, 0);
}

TEST_F(SettingsFileMonitorTest, DeletedFileIsSilentAndWrittenAgainByTheNextChange)
{
    int reported = 0;
    repository->onIssues = [&](const SettingsFileIssues&) { ++reported; };
    QFile::remove(file);
    ASSERT_TRUE(kv::testing::waitUntil([&] { return handled > 0; }, 3000ms));
    EXPECT_EQ(reported, 0);
    stores.settings.windowGap.set(9);
    ASSERT_TRUE(kv::testing::waitUntil([&] { return QFileInfo::exists(file); }, 3000ms));
}

TEST_F(SettingsFileMonitorTest, AFolderThatComesBackIsWatchedAgain)
{
    const QString folder = QFileInfo(file).absolutePath();
    ASSERT_TRUE(QDir(folder).removeRecursively());
    kv::testing::spinFor(300ms);
    QByteArray text = R"({"windowManagement": {"gap": 24}})";
    writeFile(file, text);
    ASSERT_TRUE(kv::testing::waitUntil([&] { return stores.settings.windowGap.value() == 24; }, 4000ms));
}

TEST_F(SettingsFileMonitorTest, AFolderReplacedByAnotherIsWatchedAnew)
{
    // As a dotfiles tool or a sync client swaps the folder: another one stands at its path by
    // the time the event is handled, and the file is written into it afterwards.
    const QString folder = QFileInfo(file).absolutePath();
    ASSERT_TRUE(QDir().rename(folder, folder + ".old"));
    ASSERT_TRUE(QDir().mkpath(folder));
    kv::testing::spinFor(300ms);
    writeFile(file, R"({"windowManagement": {"gap": 24}})");
    ASSERT_TRUE(kv::testing::waitUntil([&] { return stores.settings.windowGap.value() == 24; }, 4000ms));
}

} // namespace
} // namespace kv

#include "settings/settings_file_switch.h"

namespace kv {
namespace {

TEST_F(SettingsFileRepositoryTest, TheSwitchStartsFlushesAndStops)
{
    std::vector<QString> shown;
    SettingsFileSwitch fileSwitch(stores.settings, *stores.bindings, scheduler, file, [&](const QString& s) { shown.push_back(s); });
    stores.settings.settingsFileEnabled.set(true); // left on by an earlier run
    writeFile(file, R"({"general": {"showInMenuBar": false, "nope": 1}})");
    fileSwitch.afterApplicationScan(); // launch: the file is imported once apps are known
    ASSERT_NE(fileSwitch.repository(), nullptr);
    EXPECT_FALSE(stores.settings.showInMenuBar.value());
    EXPECT_EQ(shown, std::vector<QString>{"settings.json: unknown setting “general.nope”"});
    fileSwitch.apply(false); // already on: nothing
    EXPECT_EQ(readFile(file), R"({"general": {"showInMenuBar": false, "nope": 1}})");

    stores.settings.windowGap.set(3);
    scheduler.runDue();
    ASSERT_TRUE(fileSwitch.repository()->hasPendingSave());
    fileSwitch.stop(); // the pending save is written before the switch turns off
    EXPECT_EQ(fileSwitch.repository(), nullptr);
    EXPECT_FALSE(stores.settings.settingsFileEnabled.value());
    EXPECT_TRUE(readFile(file).contains("\"gap\": 3"));
    stores.settings.windowGap.set(4);
    scheduler.advance(1s);
    EXPECT_TRUE(readFile(file).contains("\"gap\": 3")); // off: the file is left alone
}

} // namespace
} // namespace kv
