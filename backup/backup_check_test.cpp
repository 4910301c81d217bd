// Damaged copies of a backup's files (cut short, bytes flipped, padded out, gone) are refused
// when the backup is prepared, each named with its category, and leave no staging folder; a
// backup that is whole prepares. Bundles of builds that wrote no digests are held to what their
// files' own form allows.

#include "core/sqlite.h"
#include "backup/archive/backup_archive.h"
#include "backup/backup_actions.h"
#include "backup/backup_applier.h"
#include "backup/backup_check.h"
#include "backup/backup_composer.h"
#include "clipboard/clipboard_store.h"
#include "platform/clock.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace kv {
namespace {

// Returns nothing because ASSERT_TRUE needs a void function. A failed assertion leaves this helper
// alone; the calling test runs on and is marked failed.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// A file that is missing or can't be opened reads as empty, with no failure raised.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void copyTree(const QString& from, const QString& to)
{
    QDirIterator it(from, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        writeFile(to + u'/' + QDir(from).relativeFilePath(path), readFile(path));
    }
    // The iterator yields files only, so a folder with nothing in it would be lost from the copy.
    // These four are made outright, so that a case differs from the export by its own damage
    // alone.
    for (const char* folder : {"notes", "snippets", "clipboard/images", "learning"})
        QDir().mkpath(to + u'/' + QLatin1String(folder));
}

// A bundle of every category, composed the way an export composes one.
struct Exported {
    // Declared first because the initializer of the bundle path uses it. The folder is deleted
    // with this object, so an Exported must live as long as its paths are used.
    QTemporaryDir dir;
    QString bundle = dir.filePath(QStringLiteral("bundle"));
    QString imageName;

    Exported()
    {
        SystemClock clock;
        const QString history = dir.filePath(QStringLiteral("history"));
        { ClipboardStore store(history, clock, true); }
        const QString image = history + QStringLiteral("/images/shot.png");
        // Just 300 equal bytes, no real PNG: neither the export nor the check looks inside an
        // image, so name and bytes are enough.
        writeFile(image, QByteArray(300, 'p'));
        // Opened after the store above is gone. The store is built only to set up the database
        // that the inserts below rely on.
        auto db = sql::Database::open(history + QStringLiteral("/clipboard.sqlite3"), sql::Database::Mode::readWrite, 5000);
        // One row of each kind: the text row has no image path and the image row no text. They
        // become the two lines of "clipboard/items.jsonl".
        for (const auto& [kind, text, path] : {std::tuple<QString, std::optional<QString>, std::optional<QString>>{QStringLiteral("text"), QStringLiteral("hello"), std::nullopt},
                                              {QStringLiteral("image"), std::nullopt, image}}) {
            auto insert = db->prepare(QStringLiteral("INSERT INTO items(id, kind, text, image_path, created_at, source_app, pinned_at) VALUES(?,?,?,?,?,?,?)"));
            insert->bind(1, QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
            insert->bind(2, kind);
            insert->bind(3, text);
            insert->bind(4, path);
            insert->bind(5, 1.7e9);
            insert->bind(6, std::optional<QString>());
            insert->bind(7, std::optional<double>());
            insert->step();
        }
        writeFile(dir.filePath(QStringLiteral("Snippets/greeting.md")), "---\nname: Greeting\nkeyword: ;hi\n---\nHello there\n");
        writeFile(dir.filePath(QStringLiteral("Notes/Trip.md")), "# Trip\nPack the tent, the stove and the maps.\n");
        writeFile(dir.filePath(QStringLiteral("Notes/Ideas.md")), "Ideas for the garden\n");

        BackupComposer::Plan plan;
        // Six categories; customCommands and windowManagement are left out, so the manifest read
        // back in the first test must list exactly 6.
        plan.categories = {BackupCategory::configuration, BackupCategory::quicklinks, BackupCategory::clipboard,
                           BackupCategory::snippets,      BackupCategory::notes,      BackupCategory::learning};
        plan.appVersion = QStringLiteral("1.0");
        SettingsBackup settings;
        settings.settings = SettingsBackup::SettingsData{{QStringLiteral("compactMode"), true},
                                                         {QStringLiteral("windowGap"), 12},
                                                         {QStringLiteral("language"), QStringLiteral("de")},
                                                         {QStringLiteral("searchScopes"), QJsonArray{QStringLiteral("~/Documents")}}};
        settings.favoriteApps = QStringList{QStringLiteral("app:org.gnome.Nautilus"), QStringLiteral("command:search-files")};
        // The number beside each encoded entry is its item count for the manifest. It goes
        // unchecked for configuration, but the 2 for quicklinks below must equal the length of the
        // array.
        plan.files[BackupCategory::configuration] = {settings.encode(), 1};
        SettingsBackup quicklinks;
        quicklinks.quicklinks = QJsonArray{QJsonObject{{QStringLiteral("name"), QStringLiteral("Docs")}, {QStringLiteral("link"), QStringLiteral("https://example.org/{query}")}},
                                           QJsonObject{{QStringLiteral("name"), QStringLiteral("Maps")}, {QStringLiteral("link"), QStringLiteral("https://maps.example.org")}}};
        plan.files[BackupCategory::quicklinks] = {quicklinks.encode(), 2};
        plan.clipboardDatabase = history + QStringLiteral("/clipboard.sqlite3");
        plan.snippetsDirectory = dir.filePath(QStringLiteral("Snippets"));
        plan.notesDirectory = dir.filePath(QStringLiteral("Notes"));
        using P = BackupBundle::LearningPart;
        plan.learning[P::ranking] = "{}";
        plan.learning[P::emoji] = R"([{"count":3,"glyph":"🙂","lastUsed":"2025-03-04T05:06:07Z"}])";
        plan.learning[P::calculator] = R"([{"createdAt":"2025-03-04T05:06:07Z","expression":"2+2","id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","result":"4"}])";
        // Must equal what the parts decode to: one emoji record and one calculator record, with
        // nothing from the empty ranking object. Another number would have the whole backup
        // refused.
        plan.learningRecords = 2;
        const auto result = BackupComposer::compose(plan, BackupBundle(bundle));
        // EXPECT rather than ASSERT, since a constructor can't return early in the way ASSERT
        // needs.
        EXPECT_TRUE(result) << (result ? "" : result.error().message.toStdString());
        // Read back from the bundle, because the composer decides what the image is called there.
        // Empty if no image was exported.
        imageName = QDir(BackupBundle(bundle).clipboardImagesPath()).entryList(QDir::Files).value(0);
    }
};

// Follows a sound bundle from export through packing and preparing, and checks file modes at both
// ends: in the composed bundle and in the staging folder.
TEST(BackupCheck, AWholeBackupPreparesAndItsFilesArePrivate)
{
    Exported exported;
    EXPECT_TRUE(QFileInfo::exists(exported.bundle + QStringLiteral("/checksums.json")));
    QDirIterator it(exported.bundle, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        struct stat info {};
        ASSERT_EQ(::stat(QFile::encodeName(it.next()).constData(), &info), 0);
        // Masks the bits of group and others: 0600 and 0700 give 0, while 0644 would give 044 and
        // fail.
        EXPECT_EQ(info.st_mode & 077, 0u) << it.filePath().toStdString();
    }
    const QString archive = exported.dir.filePath(QStringLiteral("whole.kestrova"));
    ASSERT_TRUE(BackupArchive::pack(exported.bundle, archive));
    const QString work = exported.dir.filePath(QStringLiteral("work"));
    const QUuid id = QUuid::createUuid();
    const auto prepared = BackupActions::prepareBody(archive, id, work);
    ASSERT_TRUE(prepared) << prepared.error().toStdString();
    EXPECT_EQ(prepared->preview.id, id);
    EXPECT_EQ(prepared->preview.manifest.categories().size(), 6u);
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(work + QStringLiteral("/backup-staging")).constData(), &info), 0);
    // The staging folder's mode is compared in full, so the owner's rights have to be there as
    // well.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    // The prepared result leaves its unpacked files in place until discard() is called, so the
    // test calls it and then looks for leftovers.
    prepared->staging.discard();
    EXPECT_TRUE(QDir(work + QStringLiteral("/backup-staging")).isEmpty());
}

TEST(BackupCheck, EveryDamagedFileIsRefusedByNameAndLeavesNoStaging)
{
    Exported exported;
    // Small bounds let 5000 added bytes stand for an oversized file; with the defaults it would
    // take more than 64 MiB, or 4 GiB for the clipboard items.
    const BackupCheckLimits limits{4096, 4096};
    enum class Damage { truncate, flip, oversize, remove, extraLine };
    struct Case {
        QString file;
        Damage damage;
        QString category; // the label the sentence names; empty for the manifest's own sentence
    };
    const QString image = QStringLiteral("clipboard/images/") + exported.imageName;
    std::vector<Case> cases;
    const std::vector<std::pair<QString, QString>> files{
        {QStringLiteral("settings.json"), QStringLiteral("Settings & Shortcuts")},
        {QStringLiteral("quicklinks.json"), QStringLiteral("Quicklinks")},
        {QStringLiteral("clipboard/items.jsonl"), QStringLiteral("Clipboard History")},
        {image, QStringLiteral("Clipboard History")},
        {QStringLiteral("snippets/greeting.md"), QStringLiteral("Snippets")},
        {QStringLiteral("notes/Trip.md"), QStringLiteral("Notes")},
        {QStringLiteral("learning/emoji.json"), QStringLiteral("Launcher Learning")},
        {QStringLiteral("learning/calculator.json"), QStringLiteral("Launcher Learning")},
    };
    // 8 files with 4 damages each make 32 cases, and the 4 added below bring them to 36. The pass
    // without digests skips the one for "checksums.json" and runs 35.
    for (const auto& [file, category] : files)
        for (Damage damage : {Damage::truncate, Damage::flip, Damage::oversize, Damage::remove})
            cases.push_back({file, damage, category});
    cases.push_back({QStringLiteral("clipboard/items.jsonl"), Damage::extraLine, QStringLiteral("Clipboard History")});
    cases.push_back({QStringLiteral("checksums.json"), Damage::truncate, QString()});
    cases.push_back({QStringLiteral("manifest.json"), Damage::truncate, QString()});
    cases.push_back({QStringLiteral("manifest.json"), Damage::remove, QString()});

    // With the digests the exporter writes, every case is caught; without them (a backup of an
    // older build) only what breaks the file's own form can be, so those cases are marked.
    for (bool digests : {true, false}) {
        int refused = 0, missed = 0;
        for (const Case& c : cases) {
            if (!digests && c.file == QLatin1String("checksums.json"))
                continue;
            SCOPED_TRACE((c.file + (digests ? QStringLiteral(" with digests, damage ") : QStringLiteral(" without digests, damage "))
                          + QString::number(int(c.damage)))
                             .toStdString());
            QTemporaryDir scratch;
            const QString copy = scratch.filePath(QStringLiteral("bundle"));
            // Each case damages a fresh copy, so no damage carries over and the export is composed
            // only once.
            copyTree(exported.bundle, copy);
            // Removing the digest file gives the bundle the shape of one that never had digests;
            // the check then relies on the category reads alone.
            if (!digests)
                QFile::remove(copy + QStringLiteral("/checksums.json"));
            const QString path = copy + u'/' + c.file;
            QByteArray bytes = readFile(path);
            switch (c.damage) {
            // Cuts off a little more than half: 300 bytes lose 151 and keep 149. The extra byte
            // makes sure that even a one-byte file changes.
            case Damage::truncate: bytes.chop(bytes.size() / 2 + 1); break;
            case Damage::flip:
                // Two bytes change and the length stays the same, so size and file count give
                // nothing away. Both masks leave the top bit alone, so the ASCII text of the notes
                // and the snippet stays ASCII.
                bytes[bytes.size() / 2] = char(bytes[bytes.size() / 2] ^ 0x04);
                bytes[bytes.size() / 3] = char(bytes[bytes.size() / 3] ^ 0x10);
                break;
            // Trailing spaces are still valid JSON, so for the documents it is the size that must
            // give them away: 5000 is above the bound of 4096 whatever the file held before.
            case Damage::oversize: bytes.append(QByteArray(5000, ' ')); break;
            // The added line is well formed. Without digests it shows only in the count, 3 lines
            // against the 2 in the manifest.
            case Damage::extraLine: bytes.append(R"({"createdAt":"2025-03-04T05:06:07Z","kind":"text","text":"planted"})" "\n"); break;
            case Damage::remove: break;
            }
            if (c.damage == Damage::remove)
                QFile::remove(path);
            else
                writeFile(path, bytes);
            const QString archive = scratch.filePath(QStringLiteral("damaged.kestrova"));
            ASSERT_TRUE(BackupArchive::pack(copy, archive));
            const QString work = scratch.filePath(QStringLiteral("work"));
            const auto prepared = BackupActions::prepareBody(archive, QUuid::createUuid(), work, limits);
            // Cut short or flipped inside a note, a snippet or an image, or an image padded out, the
            // file keeps its form: only a digest tells.
            const bool formKept = !digests
                               && (((c.damage == Damage::truncate || c.damage == Damage::flip)
                                    && (c.file == image || c.file.endsWith(QLatin1String(".md"))))
                                   || (c.damage == Damage::oversize && c.file == image));
            if (prepared) {
                prepared->staging.discard();
                ++missed;
                // Only lets such a case through, it does not demand it: a check that refused these
                // too would still pass the test.
                EXPECT_TRUE(formKept) << "prepared although damaged";
                continue;
            }
            // isEmpty() also holds for a folder that does not exist, so it makes no difference
            // whether a refusal clears the staging folder or removes it.
            EXPECT_TRUE(QDir(work + QStringLiteral("/backup-staging")).isEmpty()) << "a refused backup leaves no staging";
            ++refused;
            if (c.category.isEmpty()) {
                // Damage to the manifest ends in the general sentence, damage to the digest file
                // in one that names it; either is accepted for these cases.
                EXPECT_TRUE(prepared.error() == QStringLiteral("This file isn't a Kestrova backup, or it's damaged.")
                            || prepared.error().contains(QStringLiteral("“checksums.json”")))
                    << prepared.error().toStdString();
            } else {
                EXPECT_TRUE(prepared.error().startsWith(QStringLiteral("This backup is damaged, so nothing was imported from it: ")))
                    << prepared.error().toStdString();
                EXPECT_TRUE(prepared.error().contains(c.category)) << prepared.error().toStdString();
                // With digests a removed file is named by its full path; without them the count is
                // off and the folder is named. The folder name is part of the path, so one
                // expectation fits both passes. The category labels begin with capitals and can't
                // satisfy it by accident.
                const QString named = c.damage == Damage::remove && c.file.startsWith(QLatin1String("learning/")) ? QStringLiteral("learning")
                                    : c.damage == Damage::remove && c.file.startsWith(QLatin1String("notes/"))    ? QStringLiteral("notes")
                                    : c.damage == Damage::remove && c.file.startsWith(QLatin1String("snippets/")) ? QStringLiteral("snippets")
                                                                                                                  : c.file;
                EXPECT_TRUE(prepared.error().contains(named)) << prepared.error().toStdString();
                // The padded image is left out: with no bound to exceed, it fails by its digest
                // and is reported as not readable whole.
                if (c.damage == Damage::oversize && c.file != image) {
                    EXPECT_TRUE(prepared.error().contains(QStringLiteral("larger than any backup"))) << prepared.error().toStdString();
                }
            }
        }
        // Printed for information only; nothing is asserted about the totals.
        std::cout << (digests ? "with digests: " : "without digests: ") << refused << " refused, " << missed << " not caught\n";
    }
}

TEST(BackupCheck, ALearningFileThatDoesNotDecodeWholeIsNamed)
{
    Exported exported;
    const BackupBundle bundle(exported.bundle);
    // Written after the export took its digests, so the digest pass names this file first. The
    // failed decoding in the learning check then adds no second entry.
    writeFile(bundle.learningPath(BackupBundle::LearningPart::emoji), "[{\"glyph\":");
    // No value is not the same as zero records: a file that can't be decoded must not pass as an
    // empty one.
    EXPECT_EQ(BackupApplier::learningRecordCount(BackupBundle::LearningPart::emoji, readFile(bundle.learningPath(BackupBundle::LearningPart::emoji))),
              std::nullopt);
    // The untouched neighbour still decodes to its one record, so the failure stays with the
    // damaged file.
    EXPECT_EQ(BackupApplier::learningRecordCount(BackupBundle::LearningPart::calculator,
                                                 readFile(bundle.learningPath(BackupBundle::LearningPart::calculator))),
              1);
    const auto damages = checkBackupBundle(bundle, *bundle.readManifest());
    ASSERT_FALSE(damages.empty());
    // The other files still match their digests, so the damaged one must come first in the list.
    EXPECT_EQ(damages.front().file, QStringLiteral("learning/emoji.json"));
    EXPECT_EQ(damages.front().category, BackupCategory::learning);
}

TEST(BackupCheck, ANoteAlreadyHeldIsNotImportedAgain)
{
    QTemporaryDir dir;
    writeFile(dir.filePath(QStringLiteral("Trip.md")), "other text");
    // The incoming "Trip.md" finds its text here under a numbered name, while the local file of
    // the same name holds other text. It must still count as held.
    writeFile(dir.filePath(QStringLiteral("Trip 2.md")), "the tent");
    writeFile(dir.filePath(QStringLiteral("Ideas.md")), "garden");
    // The upper-case ending is deliberate: the incoming "Plan.md" with the same text must be
    // recognised all the same.
    writeFile(dir.filePath(QStringLiteral("Plan.MD")), "the plan");
    const auto kept = BackupApplier::notesNotHeld({{QStringLiteral("Trip.md"), QStringLiteral("the tent")},
                                                   {QStringLiteral("Plan.md"), QStringLiteral("the plan")},
                                                   {QStringLiteral("Ideas.md"), QStringLiteral("garden, again")},
                                                   {QStringLiteral("New.md"), QStringLiteral("new")}},
                                                  dir.path());
    // "Ideas.md" stays because its text differs from the local one, and "New.md" because nothing
    // like it exists. The comparison also fixes the order, which is that of the input.
    EXPECT_EQ(kept, (std::vector<std::pair<QString, QString>>{{QStringLiteral("Ideas.md"), QStringLiteral("garden, again")},
                                                              {QStringLiteral("New.md"), QStringLiteral("new")}}));
}

} // namespace
} // namespace kv
