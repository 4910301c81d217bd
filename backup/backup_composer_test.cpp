// The composer and the clipboard half of the applier over fixture files: what a bundle holds
// for a hand-made plan, the clipboard records and images it writes, and what a restore of
// those records adds to another history.

#include "core/sqlite.h"
#include "backup/backup_actions.h"
#include "backup/backup_applier.h"
#include "backup/backup_check.h"
#include "backup/backup_composer.h"
#include "backup/backup_messages.h"
#include "clipboard/clipboard_store.h"
#include "platform/clock.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

#include <sqlite3.h>
#include <unistd.h>

namespace kv {
namespace {

// Makes the parent folders too, so a test can name a nested path directly. The bytes are on disk
// on return, because the QFile closes as it goes out of scope. A failed ASSERT here leaves only
// this helper, not the test that called it.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Puts a row straight into the table instead of going through ClipboardStore, so a test can name
// an image that does not exist. The items table must already be there, which is why the tests
// create a store on the folder first.
void insert(const QString& database, const QString& kind, const std::optional<QString>& text, const std::optional<QString>& image)
{
    auto db = sql::Database::open(database, sql::Database::Mode::readWrite, 5000);
    ASSERT_TRUE(db);
    auto statement = db->prepare(QStringLiteral("INSERT INTO items(id, kind, text, image_path, created_at, source_app, pinned_at) VALUES(?,?,?,?,?,?,?)"));
    ASSERT_TRUE(statement);
    statement->bind(1, QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
    statement->bind(2, kind);
    statement->bind(3, text);
    statement->bind(4, image);
    // The same time for each row, so the order of rows can come only from rowid, which both the
    // export and kindsIn sort by.
    statement->bind(5, 1.7e9);
    statement->bind(6, std::optional<QString>(QStringLiteral("org.example.Editor")));
    // An empty optional stands for NULL: the row is not pinned.
    statement->bind(7, std::optional<double>());
    statement->step();
}

// Lists the kinds in the order the rows were added. A database that cannot be opened gives an
// empty list, so a comparison with the expected kinds fails rather than crashes.
QStringList kindsIn(const QString& database)
{
    QStringList kinds;
    auto db = sql::Database::open(database, sql::Database::Mode::readOnly, 5000);
    if (!db)
        return kinds;
    auto rows = db->prepare(QStringLiteral("SELECT kind FROM items ORDER BY rowid"));
    while (rows && rows->step() == SQLITE_ROW)
        kinds << rows->text(0).value_or(QString());
    return kinds;
}

// Runs compose over a plan with four categories and follows the result into a second history. Of
// the five clipboard rows, one names an image that was never made, so 4 are written and 1 is
// missing.
TEST(BackupComposer, WritesEntriesRecordsImagesAndTheManifestLast)
{
    QTemporaryDir dir;
    SystemClock clock;
    const QString history = dir.filePath(QStringLiteral("history"));
    { ClipboardStore store(history, clock, true); }
    // The store above lives only long enough to set up the history folder and its database; it is
    // gone before the rows are added through a second connection.
    const QString database = history + QStringLiteral("/clipboard.sqlite3");
    const QString image = history + QStringLiteral("/images/a:b.png");
    writeFile(image, "PNG bytes");
    const QString existing = dir.filePath(QStringLiteral("kept.txt"));
    writeFile(existing, "x");
    insert(database, QStringLiteral("text"), QStringLiteral("hello"), std::nullopt);
    // Never created on disk, so exportItem returns an empty optional and the export goes on.
    insert(database, QStringLiteral("image"), std::nullopt, history + QStringLiteral("/images/gone.png"));
    insert(database, QStringLiteral("image"), std::nullopt, image);
    // The same path a second time: the first row keeps the name "a:b.png", and this one finds it
    // taken and gets a UUID name.
    insert(database, QStringLiteral("image"), std::nullopt, image);
    // For a file entry the path travels in the text field, and the file must exist for the row to
    // be kept.
    insert(database, QStringLiteral("file"), existing, std::nullopt);
    // Three of these count as Markdown. "A.MD" becomes "A.md" without a number, because names are
    // compared by case and "a.md" does not stand in its way; "x.txt" is left out.
    for (const char* name : {"b.md", "a.md", "x.txt", "A.MD"})
        writeFile(dir.filePath(QStringLiteral("Snippets/")) + QLatin1String(name), "snippet");
    writeFile(dir.filePath(QStringLiteral("Notes/Meeting: 10:00.md")), "# Meeting: 10:00\n");

    BackupComposer::Plan plan;
    plan.categories = {BackupCategory::clipboard, BackupCategory::snippets, BackupCategory::notes, BackupCategory::configuration};
    plan.appVersion = QStringLiteral("unknown");
    // The plan is made by hand, so this count goes into the manifest as given; nothing counts the
    // bytes.
    plan.files[BackupCategory::configuration] = {"{}", 1};
    plan.clipboardDatabase = database;
    plan.snippetsDirectory = dir.filePath(QStringLiteral("Snippets"));
    plan.notesDirectory = dir.filePath(QStringLiteral("Notes"));
    const BackupBundle bundle(dir.filePath(QStringLiteral("bundle")));
    const auto result = BackupComposer::compose(plan, bundle);
    // The streamed message is evaluated only when the check fails, so error() is not called on a
    // result that holds a value.
    ASSERT_TRUE(result) << result.error().message.toStdString();
    EXPECT_EQ(result->missingImages, 1);
    // Clipboard 4 is the text, the image twice and the file. The learning category was not
    // planned, so it has no entry at all rather than a 0.
    EXPECT_EQ(result->manifest.counts, (std::map<QString, std::int64_t>{{QStringLiteral("configuration"), 1},
                                                                        {QStringLiteral("clipboard"), 4},
                                                                        {QStringLiteral("snippets"), 3},
                                                                        {QStringLiteral("notes"), 1}}));
    // Compares the creation time as well, which holds because compose keeps it to whole seconds.
    EXPECT_EQ(*bundle.readManifest(), result->manifest);
    const QStringList images = QDir(bundle.clipboardImagesPath()).entryList(QDir::Files);
    ASSERT_EQ(images.size(), 2) << "the same file twice is stored twice, never under an unsafe name";
    for (const QString& name : images)
        EXPECT_TRUE(name.endsWith(QLatin1String(".png")) && isSafeBackupFileName(name)) << name.toStdString();
    EXPECT_EQ(QDir(bundle.entryPath(BackupCategory::snippets)).entryList(QDir::Files), (QStringList{"A.md", "a.md", "b.md"}));
    // A title's colon stays in the note's name on Linux: the note is backed up as it is named.
    EXPECT_EQ(QDir(bundle.entryPath(BackupCategory::notes)).entryList(QDir::Files), (QStringList{"Meeting: 10:00.md"}));
    EXPECT_EQ(BackupMessages::exportSummary(*result),
              QStringLiteral("Saved Settings & Shortcuts, Clipboard History, Snippets, and Notes. 1 image was unavailable and skipped."));

    // Restored into another history: the four records arrive, the images are copied in, and a
    // second restore adds nothing.
    const QString other = dir.filePath(QStringLiteral("other"));
    { ClipboardStore store(other, clock, true); }
    // Placed before the restore under a name the bundle also uses, so the restore has to find
    // another name for its own image.
    writeFile(other + QStringLiteral("/images/") + images.front(), "another entry's image");
    EXPECT_EQ(BackupApplier::restoreClipboard(bundle, other + QStringLiteral("/clipboard.sqlite3"), other + QStringLiteral("/images")), 4);
    // The kinds arrive in the order they were added to the first history, with the missing image
    // left out.
    EXPECT_EQ(kindsIn(other + QStringLiteral("/clipboard.sqlite3")), (QStringList{"text", "image", "image", "file"}));
    QFile kept(other + QStringLiteral("/images/") + images.front());
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), "another entry's image") << "an image of the same name is never replaced";
    // The image that was there already plus the two restored ones.
    EXPECT_EQ(QDir(other + QStringLiteral("/images")).entryList(QDir::Files).size(), 3);
    // Restoring the same bundle again must recognise its records; otherwise each repeat would
    // double the history.
    EXPECT_EQ(BackupApplier::restoreClipboard(bundle, other + QStringLiteral("/clipboard.sqlite3"), other + QStringLiteral("/images")), 0);

    // A database that cannot be read counts 0 and is no error.
    BackupComposer::Plan missing;
    missing.categories = {BackupCategory::clipboard};
    // No file has this name, so exportClipboard returns at its first look at the database, having
    // made an empty items file.
    missing.clipboardDatabase = dir.filePath(QStringLiteral("none.sqlite3"));
    const auto empty = BackupComposer::compose(missing, BackupBundle(dir.filePath(QStringLiteral("bundle2"))));
    ASSERT_TRUE(empty);
    // The entry has to be present with 0: at() throws if the key is missing, so a category left
    // out of the counts would fail here too.
    EXPECT_EQ(empty->manifest.counts.at(QStringLiteral("clipboard")), 0);
}

// The notes folder and the snippet library show "Plan.MD" like any note: the backup carries it
// under the ".md" a restore reads, numbered beside a "Plan.md" of its own, and passes its check.
TEST(BackupComposer, BacksUpMarkdownFilesWhateverTheCaseOfTheirExtension)
{
    QTemporaryDir dir;
    const QString notes = dir.filePath(QStringLiteral("Notes"));
    writeFile(notes + QStringLiteral("/Plan.md"), "lower");
    // Differs from the file above only in case, so this test needs a file system that tells the
    // two apart.
    writeFile(notes + QStringLiteral("/Plan.MD"), "upper");
    // Has no "Trip.md" beside it, so only its extension changes and it gets no number.
    writeFile(notes + QStringLiteral("/Trip.Md"), "trip");
    // The whole extension is compared, not its beginning, so "mdx" is not taken for "md".
    writeFile(notes + QStringLiteral("/Trip.mdx"), "not a note");

    BackupComposer::Plan plan;
    plan.categories = {BackupCategory::notes};
    plan.appVersion = QStringLiteral("unknown");
    plan.notesDirectory = notes;
    const BackupBundle bundle(dir.filePath(QStringLiteral("bundle")));
    const auto result = BackupComposer::compose(plan, bundle);
    ASSERT_TRUE(result) << result.error().message.toStdString();
    EXPECT_EQ(result->manifest.count(BackupCategory::notes), 3);
    const auto files = BackupBundle::textFiles(bundle.entryPath(BackupCategory::notes), QStringLiteral("md"));
    // The contents show which file got the number: "Plan.md" keeps its name although "Plan.MD"
    // sorts before it and is copied first.
    EXPECT_EQ(files, (std::vector<std::pair<QString, QString>>{
                         {"Plan 2.md", "upper"}, {"Plan.md", "lower"}, {"Trip.md", "trip"}}));
    // The renamed files must also satisfy the check a bundle goes through, with the count in the
    // manifest matching what the folder holds.
    EXPECT_TRUE(checkBackupBundle(bundle, result->manifest).empty());
}

// An image the history keeps as a link to a picture elsewhere is saved as a copy of the
// picture: a link in the bundle would be left out of the packed file, and every restore would
// then refuse the whole backup for the image it lists and lacks.
TEST(BackupComposer, AnImageKeptAsALinkTravelsAsThePicture)
{
    QTemporaryDir dir;
    SystemClock clock;
    const QString history = dir.filePath(QStringLiteral("history"));
    { ClipboardStore store(history, clock, true); }
    const QString picture = dir.filePath(QStringLiteral("Pictures/shot.png"));
    writeFile(picture, "PNG bytes");
    // The Owner and User flags are both listed because Qt reports both for a file of the current
    // user, and the comparison below is exact. Read access for group and others is what would be
    // lost if the bundle tightened a file it shared with the picture.
    const auto shared = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser
                      | QFileDevice::ReadGroup | QFileDevice::ReadOther;
    ASSERT_TRUE(QFile::setPermissions(picture, shared));
    const QString linked = history + QStringLiteral("/images/shot.png");
    // A symbolic link on Unix, with the picture as its target, so exportItem must take the copying
    // branch without trying a hard link.
    ASSERT_TRUE(QFile::link(picture, linked));
    insert(history + QStringLiteral("/clipboard.sqlite3"), QStringLiteral("image"), std::nullopt, linked);

    BackupComposer::Plan plan;
    plan.categories = {BackupCategory::clipboard};
    plan.appVersion = QStringLiteral("unknown");
    plan.clipboardDatabase = history + QStringLiteral("/clipboard.sqlite3");
    const QString archive = dir.filePath(QStringLiteral("home.kestrova"));
    // Goes through the packed archive and not just compose, since a link in the bundle would be
    // lost only on packing.
    const auto exported = BackupActions::exportBody(plan, archive, dir.filePath(QStringLiteral("work")));
    ASSERT_TRUE(exported) << exported.error().toStdString();
    EXPECT_EQ(exported->manifest.count(BackupCategory::clipboard), 1);
    // Would fail if bundle and picture shared one file, because permissions belong to the file and
    // not to its name.
    EXPECT_EQ(QFileInfo(picture).permissions(), shared) << "the picture's own file is left as it was";
    const auto prepared = BackupActions::prepareBody(archive, QUuid::createUuid(), dir.filePath(QStringLiteral("work")));
    ASSERT_TRUE(prepared) << prepared.error().toStdString();
    // The bundled image is named after the history's entry, here the link, so it is looked for as
    // "shot.png".
    QFile image(BackupBundle(prepared->staging.root()).clipboardImagesPath() + QStringLiteral("/shot.png"));
    ASSERT_TRUE(image.open(QIODevice::ReadOnly));
    EXPECT_EQ(image.readAll(), "PNG bytes");
    prepared->staging.discard();
}

// A history that is there but cannot be read whole must not become a backup that says it
// saved the clipboard: a file that is no database, and a history cut short, whose rows no
// longer read to their end.
TEST(BackupComposer, AClipboardHistoryThatCannotBeReadWholeFailsTheExport)
{
    QTemporaryDir dir;
    SystemClock clock;
    const QString garbage = dir.filePath(QStringLiteral("garbage.sqlite3"));
    // The file exists, so it does not pass for a history that was never made. SQLite may open such
    // a file without reading it and fail only at the first statement; both paths lead to the same
    // kind of message.
    writeFile(garbage, QByteArray(8192, 'x'));

    const QString history = dir.filePath(QStringLiteral("history"));
    { ClipboardStore store(history, clock, true); }
    const QString cut = history + QStringLiteral("/clipboard.sqlite3");
    {
        auto db = sql::Database::open(cut, sql::Database::Mode::readWrite, 5000);
        ASSERT_TRUE(db);
        // One transaction around the 400 inserts, so that they are committed together and not one
        // by one.
        ASSERT_EQ(db->exec(QStringLiteral("BEGIN")), SQLITE_OK);
        for (int i = 0; i < 400; ++i) {
            auto statement = db->prepare(QStringLiteral("INSERT INTO items(id, kind, text, created_at) VALUES(?, 'text', ?, 1.7e9)"));
            ASSERT_TRUE(statement);
            statement->bind(1, QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
            // 2000 characters a row make the table span many pages, so that cutting the file must
            // take rows with it. The letter changes from row to row: row 27 is all "b".
            statement->bind(2, QString(2000, QChar(u'a' + i % 26)));
            statement->step();
        }
        ASSERT_EQ(db->exec(QStringLiteral("COMMIT")), SQLITE_OK);
    }
    // The connection is closed by now. Removing any side files leaves the main file as the only
    // source, so that no lost page can be read back from a log.
    QFile::remove(cut + QStringLiteral("-wal"));
    QFile::remove(cut + QStringLiteral("-shm"));
    // Makes sure the rows really are in the main file, at least 800,000 bytes of them; otherwise
    // cutting it in half would prove nothing.
    ASSERT_GT(QFileInfo(cut).size(), 400 * 2000);
    ASSERT_TRUE(QFile::resize(cut, QFileInfo(cut).size() / 2));

    for (const QString& database : {garbage, cut}) {
        SCOPED_TRACE(database.toStdString());
        BackupComposer::Plan plan;
        plan.categories = {BackupCategory::clipboard};
        plan.clipboardDatabase = database;
        // A new folder for each database, so the check for a manifest cannot be misled by the
        // round before.
        const BackupBundle bundle(dir.filePath(QUuid::createUuid().toString(QUuid::WithoutBraces)));
        const auto result = BackupComposer::compose(plan, bundle);
        // The count is read only if the export wrongly succeeds, which is the one case where the
        // result holds a manifest.
        ASSERT_FALSE(result) << "counted " << result->manifest.counts.at(QStringLiteral("clipboard")) << " clips as the whole history";
        // The prefix tells a history that could not be read from a bundle that could not be
        // written.
        EXPECT_TRUE(result.error().message.startsWith(QStringLiteral("Couldn't read the clipboard history: "))) << result.error().message.toStdString();
        EXPECT_FALSE(QFile::exists(bundle.manifestPath()));
    }
}

// A notes or snippets folder that is there but cannot be listed fails the export, instead of
// a backup that says it saved the notes while holding none.
TEST(BackupComposer, AFolderThatCannotBeListedFailsTheExport)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("Notes"));
    // A plain file at the folder's path makes opendir fail with ENOTDIR. Only ENOENT counts as an
    // empty folder, so this must be an error.
    writeFile(file, "a file where the folder should be");
    const QString locked = dir.filePath(QStringLiteral("Locked"));
    writeFile(locked + QStringLiteral("/a.md"), "note");
    // With no read permission the folder exists but cannot be listed.
    QFile::setPermissions(locked, QFileDevice::WriteOwner);
    std::vector<QString> folders{file};
    if (::geteuid() != 0) // permissions do not bind the superuser
        folders.push_back(locked);
    for (const QString& folder : folders) {
        // Both categories go through copyMarkdownFiles, but from separate branches of compose, and
        // each branch has to pass the error on.
        for (BackupCategory category : {BackupCategory::notes, BackupCategory::snippets}) {
            SCOPED_TRACE(folder.toStdString() + " as " + backupCategoryRawValue(category).toStdString());
            BackupComposer::Plan plan;
            plan.categories = {category};
            (category == BackupCategory::notes ? plan.notesDirectory : plan.snippetsDirectory) = folder;
            const BackupBundle bundle(dir.filePath(QUuid::createUuid().toString(QUuid::WithoutBraces)));
            const auto result = BackupComposer::compose(plan, bundle);
            ASSERT_FALSE(result);
            EXPECT_TRUE(result.error().message.startsWith(QStringLiteral("Couldn't read the folder “%1”: ").arg(folder)))
                << result.error().message.toStdString();
            EXPECT_FALSE(QFile::exists(bundle.manifestPath()));
        }
    }
    // Gives the rights back so that the temporary folder can be emptied and removed when the test
    // ends.
    QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    // A folder never made holds nothing, and that is no error.
    BackupComposer::Plan plan;
    plan.categories = {BackupCategory::notes};
    // The ENOENT case: copyMarkdownFiles returns 0 and compose goes on to write a manifest.
    plan.notesDirectory = dir.filePath(QStringLiteral("Never made"));
    const auto empty = BackupComposer::compose(plan, BackupBundle(dir.filePath(QStringLiteral("bundle"))));
    ASSERT_TRUE(empty) << empty.error().message.toStdString();
    EXPECT_EQ(empty->manifest.count(BackupCategory::notes), 0);
}

// Blocks the target of a copy in advance and checks that compose stops there, before it reaches
// the manifest.
TEST(BackupComposer, AFailedWriteLeavesNoManifest)
{
    QTemporaryDir dir;
    writeFile(dir.filePath(QStringLiteral("Notes/a.md")), "note");
    BackupComposer::Plan plan;
    plan.categories = {BackupCategory::notes};
    plan.notesDirectory = dir.filePath(QStringLiteral("Notes"));
    const BackupBundle bundle(dir.filePath(QStringLiteral("bundle")));
    // Made ahead of compose so that the obstacle can be put in place; compose then has to cope
    // with folders that exist already.
    ASSERT_TRUE(bundle.createDirectories(plan.categories));
    // QFile::copy does not overwrite, so this file alone makes the copy fail, even for the
    // superuser, whom the permissions set below do not bind.
    writeFile(bundle.entryPath(BackupCategory::notes) + QStringLiteral("/a.md"), "in the way");
    QFile::setPermissions(bundle.entryPath(BackupCategory::notes), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    EXPECT_FALSE(BackupComposer::compose(plan, bundle));
    EXPECT_FALSE(QFile::exists(bundle.manifestPath()));
    // Write access is needed again for the temporary folder to be cleaned up.
    QFile::setPermissions(bundle.entryPath(BackupCategory::notes), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

// Walks one outcome object through several states and checks the whole sentence each time. Fields
// keep their values between the steps, so each step first resets what it no longer wants.
TEST(BackupMessages, RaycastOutcome)
{
    BackupMessages::RaycastOutcome outcome;
    EXPECT_EQ(BackupMessages::importSummary(outcome), QStringLiteral("Nothing to import from this file."));
    // Skipped images alone do not count as an import: the text still says there was nothing, and
    // does not ask for a restart.
    outcome.missingImages = 2;
    EXPECT_EQ(BackupMessages::importSummary(outcome),
              QStringLiteral("Nothing to import from this file. 2 images were unavailable and skipped."));
    outcome.missingImages = 0;
    // The error text goes into the message as it is given. The request to reopen follows even
    // though nothing was counted as imported.
    outcome.snippetsError = QStringLiteral("Disk full");
    EXPECT_EQ(BackupMessages::importSummary(outcome),
              QString::fromUtf8("Couldn\u2019t import snippets: Disk full Quit and reopen Kestrova to finish."));
    outcome.snippetsError.reset();
    outcome.clipboardImported = 12;
    outcome.snippetsImported = 3;
    // Adds the hint about turning snippets on, which comes right after the snippet count and
    // before the quicklinks.
    outcome.snippetsNeedEnabling = true;
    outcome.quicklinksImported = 5;
    EXPECT_EQ(BackupMessages::importSummary(outcome),
              QStringLiteral("Imported 12 clipboard entries. Imported 3 snippets. Turn on Snippets in Settings to use their keywords. "
                             "Imported 5 quicklinks. Quit and reopen Kestrova to finish."));
}

} // namespace
} // namespace kv
