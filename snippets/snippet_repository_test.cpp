// The repository on a real folder: what it lists, names of new files, revision checks, the
// whole-file operations for sync, and the lock shared with another process.
#include "snippets/snippet_markdown_serializer.h"
#include "snippets/snippet_repository.h"

#include "testing/file_size_limit.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>
#include <QTranslator>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kv {
namespace {

// GoogleTest builds a new fixture for each test, so each test starts from its own empty temporary
// folder, which QTemporaryDir deletes when the fixture is destroyed. The snippets folder and the
// lock folder are siblings inside it, and neither exists until `write` or the repository makes it.
class SnippetRepositoryTest : public ::testing::Test {
protected:
    QString folder() const { return m_dir.path() + QStringLiteral("/Snippets"); }
    QString lockFolder() const { return m_dir.path() + QStringLiteral("/run"); }
    // Each call gives a separate repository object on the same two folders. What one call did
    // reaches the next only through the files on disk and the records a test passes on.
    SnippetRepository repository(SnippetRepository::MutationHooks hooks = {}) const
    {
        return SnippetRepository(folder(), lockFolder(), std::move(hooks));
    }
    // Puts bytes on disk without the repository, so without its lock, its naming or its
    // permissions, as another program would. The parent folder is made first, so "sub/inner.md"
    // works. A failed ASSERT here leaves only this helper; the calling test runs on.
    void write(const QString& relative, const QByteArray& bytes) const
    {
        const QString path = folder() + u'/' + relative;
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    // The fields are filled by position, so a change in the order of Snippet's fields must be
    // followed here.
    static Snippet named(const QString& name, const QString& text = QStringLiteral("body"))
    {
        return Snippet{name, text, std::nullopt, true, false, false};
    }
    QTemporaryDir m_dir;
};

TEST_F(SnippetRepositoryTest, ListsVisibleMarkdownFilesAndLinksToThem)
{
    write(QStringLiteral("a.md"), "---\nname: \"beta\"\n---\nb");
    // The extension counts in any letter case. The mixed case also separates the two orders
    // checked below: "Notes.MD" sorts before "a.md" as a file name, while "Alpha" sorts before
    // "beta" as a snippet name.
    write(QStringLiteral("Notes.MD"), "---\nname: \"Alpha\"\n---\na");
    write(QStringLiteral(".hidden.md"), "x");
    write(QStringLiteral("notes.txt"), "x");
    write(QStringLiteral("sub/inner.md"), "x");
    // A folder, although its name ends in ".md"; only regular files and links to them may be
    // listed.
    QDir().mkpath(folder() + QStringLiteral("/old.md"));
    write(QStringLiteral("bad.md"), "---\nname: \"unterminated\n---\n");
    // The byte E9 opens a multi-byte sequence in UTF-8 and nothing follows it, so this text cannot
    // be decoded. The file must still be listed and then become an issue, not a snippet with
    // damaged text.
    write(QStringLiteral("latin1.md"), "caf\xe9");
    QFile target(m_dir.path() + QStringLiteral("/elsewhere.txt"));
    ASSERT_TRUE(target.open(QIODevice::WriteOnly));
    target.write("linked body");
    target.close();
    // The link's own name decides: the target ends in ".txt" and lies outside the folder, yet
    // link.md is listed. The dangling link beside it has the right extension but no regular file
    // behind it, so it is left out.
    ASSERT_TRUE(QFile::link(target.fileName(), folder() + QStringLiteral("/link.md")));
    ASSERT_TRUE(QFile::link(m_dir.path() + QStringLiteral("/missing"), folder() + QStringLiteral("/dangling.md")));

    auto files = SnippetRepository::listSnippetFiles(folder());
    ASSERT_TRUE(files.has_value());
    QStringList names;
    for (const QString& path : *files)
        names << QFileInfo(path).fileName();
    EXPECT_EQ(names, (QStringList{"Notes.MD", "a.md", "bad.md", "latin1.md", "link.md"}));

    auto snapshot = repository().load();
    ASSERT_TRUE(snapshot.has_value());
    QStringList order;
    for (const StoredSnippet& r : snapshot->records)
        order << r.snippet.name;
    // Letter case is ignored, or "beta" would come after "Link". The linked file has no front
    // matter, so its name is derived from the file name: link.md gives "Link".
    EXPECT_EQ(order, (QStringList{"Alpha", "beta", "Link"}));
    EXPECT_EQ(snapshot->records[2].snippet.text, QStringLiteral("linked body"));
    ASSERT_EQ(snapshot->issues.size(), 2u);
    EXPECT_TRUE(snapshot->issues[0].message.startsWith(folder() + QStringLiteral("/bad.md:2: Unterminated quoted value")))
        << snapshot->issues[0].message.toStdString();
    EXPECT_TRUE(snapshot->issues[1].message.startsWith(QStringLiteral("Could not access ") + folder() + QStringLiteral("/latin1.md")));
    // Three loaded records and two issues make five. A file that fails to load must stay known, so
    // that callers can tell it from a deleted one.
    EXPECT_EQ(snapshot->knownIDs().size(), 5u);

    // Saving the linked snippet writes its target and keeps the link.
    StoredSnippet linked = snapshot->records[2];
    linked.snippet.text = QStringLiteral("edited through the link");
    ASSERT_TRUE(repository().save(linked).has_value());
    EXPECT_TRUE(QFileInfo(folder() + QStringLiteral("/link.md")).isSymLink());
    // Read through the target's own path. Had the save put a new file in place of the link, the
    // target would still hold "linked body".
    ASSERT_TRUE(target.open(QIODevice::ReadOnly));
    EXPECT_TRUE(target.readAll().endsWith("edited through the link"));
}

// A file the repository cannot read is told in the interface language, its reason included.
TEST_F(SnippetRepositoryTest, AnUnreadableFileIsToldInTheInterfaceLanguage)
{
    // Marks each text that passes through translation with « and », so the test can see which
    // parts of a message were looked up and which were inserted as they are.
    class Catalogue : public QTranslator {
    public:
        // No translation file is loaded, so the base class would report this translator as empty.
        bool isEmpty() const override { return false; }
        QString translate(const char* context, const char* source, const char*, int) const override
        {
            // A null string tells Qt that this translator has no entry; the lookup then goes on
            // and ends with the source text. Texts of other contexts therefore stay unmarked.
            if (QLatin1String(context) != QLatin1String("SnippetRepository"))
                return {};
            return QStringLiteral("«") + QString::fromUtf8(source) + QStringLiteral("»");
        }
    } catalogue;
    write(QStringLiteral("latin1.md"), "caf\xe9");
    QCoreApplication::installTranslator(&catalogue);
    auto snapshot = repository().load();
    // Removed before the first ASSERT, which may leave the test early, so the marks cannot reach
    // later lookups.
    QCoreApplication::removeTranslator(&catalogue);
    ASSERT_TRUE(snapshot.has_value());
    ASSERT_EQ(snapshot->issues.size(), 1u);
    // Two nested pairs of marks are expected: the sentence and the reason are translated
    // separately, and the reason is then put in for %2. The path carries no marks of its own.
    EXPECT_EQ(snapshot->issues[0].message,
              QStringLiteral("«Could not access %1: %2»").arg(folder() + QStringLiteral("/latin1.md"),
                                                              QStringLiteral("«The file isn't in the correct format (UTF-8 text).»")));
}

// A file far larger than a snippet (another program's log put in the folder) is a problem of
// its own, not read; the other snippets load.
TEST_F(SnippetRepositoryTest, AFileLargerThanASnippetIsListedAsAProblemUnread)
{
    write(QStringLiteral("a.md"), "---\nname: \"A\"\n---\nshort");
    // The file starts with valid front matter, so its size alone keeps it from loading. It grows
    // to 50 << 20 = 52,428,800 bytes, against a limit of 4 << 20 = 4,194,304.
    write(QStringLiteral("huge.md"), "---\nname: \"Huge\"\n---\n");
    QFile huge(folder() + QStringLiteral("/huge.md"));
    ASSERT_TRUE(huge.resize(qint64(50) << 20)); // sparse: no 50 MB written
    auto snapshot = repository().load();
    ASSERT_TRUE(snapshot.has_value());
    ASSERT_EQ(snapshot->records.size(), 1u);
    EXPECT_EQ(snapshot->records[0].snippet.name, QStringLiteral("A"));
    ASSERT_EQ(snapshot->issues.size(), 1u);
    // Said as the Cloud Sync pane says the same limit.
    const QString limit = QLocale().formattedDataSize(SnippetRepository::kMaxSnippetFileBytes);
    EXPECT_TRUE(snapshot->issues[0].message.contains(QStringLiteral("larger than %1,").arg(limit))) << snapshot->issues[0].message.toStdString();
}

TEST_F(SnippetRepositoryTest, NewFilesTakeFreeNamesAndNeverOverwrite)
{
    const SnippetRepository repo = repository();
    QStringList names;
    // "Notes" and "notes!" both reduce to "notes", so the three files become notes.md, notes-2.md
    // and notes-3.md: numbering starts at 2 and takes the next free number. "!?" leaves nothing
    // usable and falls back to "snippet". Accented letters are kept, and a space becomes a hyphen.
    for (const QString& name : {QStringLiteral("Notes"), QStringLiteral("Notes"), QStringLiteral("notes!"), QStringLiteral("!?"),
                                QStringLiteral("Morning Stand-up!"), QStringLiteral("Café 2")}) {
        auto created = repo.create(named(name));
        ASSERT_TRUE(created.has_value()) << created.error().description().toStdString();
        names << QFileInfo(created->filePath).fileName();
    }
    EXPECT_EQ(names, (QStringList{"notes.md", "notes-2.md", "notes-3.md", "snippet.md", "morning-stand-up.md", "café-2.md"}));
    // Hidden files are included, since a temporary file left over from a write may have a name
    // that starts with a dot.
    EXPECT_TRUE(QDir(folder()).entryList(QDir::Hidden | QDir::Files).filter(QStringLiteral(".tmp")).isEmpty());
}

// On a full disk neither a new snippet nor an edit may be reported saved: a new one left no
// empty file behind, an edited one keeps its old text.
TEST_F(SnippetRepositoryTest, AFullDiskFailsTheWriteAndKeepsWhatWasThere)
{
    const SnippetRepository repo = repository();
    auto kept = repo.create(named(QStringLiteral("Kept"), QStringLiteral("old text")));
    ASSERT_TRUE(kept.has_value());
    QFile keptFile(kept->filePath);
    ASSERT_TRUE(keptFile.open(QIODevice::ReadOnly));
    const QByteArray before = keptFile.readAll();
    keptFile.close();

    StoredSnippet edited = *kept;
    edited.snippet.text = QStringLiteral("new text that must not half land");
    // Both results start as errors with an empty message, so a call that never assigned its result
    // would fail the text checks below.
    SnippetResult<StoredSnippet> created = std::unexpected(SnippetRepositoryError{});
    SnippetResult<StoredSnippet> saved = std::unexpected(SnippetRepositoryError{});
    {
        // The limit stands in for the full disk: a write past it fails with the system's "File too
        // large". It lasts only for this block, so the checks afterwards run without it.
        const testing::FileSizeLimit full(16);
        created = repo.create(named(QStringLiteral("Second"), QStringLiteral("second body")));
        saved = repo.save(edited);
    }
    ASSERT_FALSE(created.has_value());
    EXPECT_TRUE(created.error().description().contains(QStringLiteral("File too large"))) << created.error().description().toStdString();
    ASSERT_FALSE(saved.has_value());
    EXPECT_TRUE(saved.error().description().contains(QStringLiteral("File too large"))) << saved.error().description().toStdString();
    // The exact list proves two things: the failed create left no file under its final name, and
    // neither write left a temporary file, hidden or not.
    EXPECT_EQ(QDir(folder()).entryList(QDir::Files | QDir::Hidden), QStringList {QStringLiteral("kept.md")});
    ASSERT_TRUE(keptFile.open(QIODevice::ReadOnly));
    EXPECT_EQ(keptFile.readAll(), before);
}

TEST_F(SnippetRepositoryTest, LongNamesAreCutToFitAFileNameAtACharacterBoundary)
{
    // The cut counts UTF-8 bytes, not characters: 300 letters take 600 bytes, and the limit of 200
    // bytes keeps 100 of them. With "-2.md" added, the name has 205 bytes, within the usual limit
    // of 255 for a file name.
    const QString longName = QString(300, QChar(0x00E9)); // two bytes each
    const QString base = SnippetRepository::fileBaseName(longName);
    EXPECT_LE(base.toUtf8().size(), 200);
    EXPECT_EQ(base, QString(100, QChar(0x00E9)));
    auto created = repository().create(named(longName));
    ASSERT_TRUE(created.has_value()) << created.error().description().toStdString();
    auto again = repository().create(named(longName));
    ASSERT_TRUE(again.has_value());
    EXPECT_TRUE(again->filePath.endsWith(QStringLiteral("-2.md")));
    // Emoji are not cut in half.
    const QString emoji = SnippetRepository::fileBaseName(QString::fromUtf8("a😀").repeated(60));
    // QString holds an emoji as two units, a high and a low surrogate. A base ending in the high
    // one would have no valid UTF-8 form.
    EXPECT_FALSE(emoji.back().isHighSurrogate());
}

TEST_F(SnippetRepositoryTest, SaveAndDeleteRefuseAFileChangedOnDisk)
{
    const SnippetRepository plain = repository();
    auto record = plain.create(named(QStringLiteral("Greeting")));
    ASSERT_TRUE(record.has_value());
    // Another program writes the file between the check and the write.
    const SnippetRepository racing = repository({[](SnippetRepository::Mutation, const QString& path) {
        QFile file(path);
        if (file.open(QIODevice::Append))
            file.write("edited elsewhere");
    }});
    StoredSnippet edited = *record;
    edited.snippet.text = QStringLiteral("mine");
    auto saved = racing.save(edited);
    ASSERT_FALSE(saved.has_value());
    EXPECT_EQ(saved.error().kind, SnippetRepositoryError::Kind::conflict);
    EXPECT_EQ(saved.error().description(), QStringLiteral("The snippet changed on disk. Reload it before saving or deleting. (greeting.md)"));
    // No hook is needed here: the record still carries the revision from its creation, and the
    // file has since gained the appended text.
    EXPECT_EQ(plain.remove(*record).error().kind, SnippetRepositoryError::Kind::conflict);

    auto reloaded = plain.load();
    ASSERT_TRUE(reloaded.has_value());
    StoredSnippet fresh = reloaded->records.front();
    fresh.snippet.text = QStringLiteral("mine");
    auto ok = plain.save(fresh);
    // The record that `save` returns carries the new revision, so the delete below works without
    // another load. Using `fresh` again would be a conflict.
    ASSERT_TRUE(ok.has_value());
    EXPECT_EQ(ok->filePath, fresh.filePath);
    ASSERT_TRUE(plain.remove(*ok).has_value());
    EXPECT_EQ(plain.remove(*ok).error().kind, SnippetRepositoryError::Kind::fileNotFound);

    // This path begins with the folder's path as text, so comparing prefixes would accept it. The
    // location is also judged before existence: the answer is not fileNotFound, although the
    // snippet itself was just deleted.
    StoredSnippet outside = *ok;
    outside.filePath = folder() + QStringLiteral("/../escape.md");
    EXPECT_EQ(plain.save(outside).error().kind, SnippetRepositoryError::Kind::invalidFileLocation);
    outside.filePath = folder() + QStringLiteral("/notes.txt");
    EXPECT_EQ(plain.remove(outside).error().kind, SnippetRepositoryError::Kind::invalidFileLocation);
}

TEST_F(SnippetRepositoryTest, WholeFilesBySyncName)
{
    const SnippetRepository repo = repository();
    write(QStringLiteral("a.md"), "A");
    write(QStringLiteral("b.MD"), "B");
    write(QStringLiteral(".hidden.md"), "H");
    write(QStringLiteral("notes.txt"), "T");
    auto all = repo.readAllFiles();
    ASSERT_TRUE(all.has_value());
    // Bytes are returned unparsed, keyed by the file name in its own letter case. Hidden files and
    // other extensions are passed over, as in the load.
    EXPECT_EQ(all->size(), 2u);
    EXPECT_EQ(all->at(QStringLiteral("b.MD")), QByteArray("B"));

    write(QStringLiteral("notes-2.md"), "n2");
    ASSERT_TRUE(repo.writeFile(QStringLiteral("notes.md"), "n").has_value());
    // Setting aside renames the file to the next free number: notes-2.md is taken, so notes.md
    // becomes notes-3.md. The name notes.md is then free, which is why a second call fails.
    ASSERT_TRUE(repo.setAsideFile(QStringLiteral("notes.md")).has_value());
    EXPECT_TRUE(QFile::exists(folder() + QStringLiteral("/notes-3.md")));
    EXPECT_FALSE(repo.setAsideFile(QStringLiteral("notes.md")).has_value());
    EXPECT_EQ(repo.writeFile(QStringLiteral("../escape.md"), "x").error().kind, SnippetRepositoryError::Kind::invalidFileLocation);
    EXPECT_EQ(repo.writeFile(QStringLiteral("x.txt"), "x").error().kind, SnippetRepositoryError::Kind::invalidFileLocation);
    // A file that is already gone counts as trashed, so a sync pass can repeat a removal. `remove`
    // differs: it answers fileNotFound, as its caller holds a record of a file it has read.
    EXPECT_TRUE(repo.trashFile(QStringLiteral("gone.md")).has_value());

    // A pipe under a snippet's name is passed by and never opened, which would wait for a writer:
    // an arrival weighed against it is left for the next pass.
    ASSERT_EQ(::mkfifo(QFile::encodeName(folder() + QStringLiteral("/pipe.md")).constData(), 0600), 0);
    EXPECT_FALSE(repo.readAllFiles()->contains(QStringLiteral("pipe.md")));
    // Naming a held version makes the write depend on the file's present bytes. A pipe has none to
    // compare, so the write is skipped and its name returned, while the call as a whole succeeds.
    const auto left = repo.applyFileChanges({{QStringLiteral("pipe.md"), "arrived"}}, {}, {{QStringLiteral("pipe.md"), QStringLiteral("0123")}});
    ASSERT_TRUE(left.has_value());
    EXPECT_EQ(*left, std::set<QString>{QStringLiteral("pipe.md")});
}

TEST_F(SnippetRepositoryTest, TheFolderSettingNamesAnAbsoluteOrHomeFolder)
{
    const QString home = m_dir.path() + QStringLiteral("/home");
    const QString support = home + QStringLiteral("/.local/share/app");
    QDir().mkpath(home + QStringLiteral("/real"));
    ASSERT_TRUE(QFile::link(home + QStringLiteral("/real"), home + QStringLiteral("/linked")));
    // A relative name, and "~" followed directly by a word, fall back to the default folder. A
    // trailing slash and ".." are cleaned away, and a link is resolved, so that one folder reached
    // by two paths gets one lock.
    const struct {
        std::optional<QString> chosen;
        QString folder;
    } cases[] = {
        {std::nullopt, support + QStringLiteral("/Snippets")},
        {QStringLiteral("Snippets"), support + QStringLiteral("/Snippets")},
        {QStringLiteral("~snippets"), support + QStringLiteral("/Snippets")},
        {QStringLiteral("~/Notes/Snips/"), home + QStringLiteral("/Notes/Snips")},
        {QStringLiteral("~"), home}, // the home folder chosen in the settings
        {QStringLiteral("/srv/shared/../snips"), QStringLiteral("/srv/snips")},
        {QStringLiteral("~/linked"), home + QStringLiteral("/real")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SnippetRepository::forSetting(c.chosen, home, support, lockFolder()).snippetsDirectory(), c.folder)
            << c.chosen.value_or(QStringLiteral("(none)")).toStdString();
}

TEST_F(SnippetRepositoryTest, AnotherProcessWaitsForTheFolderLock)
{
    // Created before the fork, so both processes hold the same record with the same revision, and
    // whichever saves second must be refused.
    auto record = repository().create(named(QStringLiteral("Shared")));
    ASSERT_TRUE(record.has_value());
    const QString marker = m_dir.path() + QStringLiteral("/child-released");
    // The child writes one byte from inside its hook, when it already holds the lock. The parent
    // blocks on the read until then, so its save is sure to meet a lock that is taken.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The other process: holds the lock inside a save for a while.
        ::close(ready[0]);
        SnippetRepository theirs(folder(), lockFolder(), {[&](SnippetRepository::Mutation, const QString&) {
            (void)::write(ready[1], "x", 1);
            ::usleep(400 * 1000);
            // Made as the hook's last step, while the lock is still held. If the parent's save
            // returns and this file is missing, that save did not wait.
            QFile(marker).open(QIODevice::WriteOnly);
        }});
        StoredSnippet edited = *record;
        edited.snippet.text = QStringLiteral("theirs");
        ::_exit(theirs.save(edited).has_value() ? 0 : 1);
    }
    ::close(ready[1]);
    char byte = 0;
    // The parent has closed its own write end, so if the child ends before its hook runs, the read
    // returns 0 and the test fails instead of hanging.
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ::close(ready[0]);
    // A lock of another process cannot be seen through this process's own mutex table: only
    // the lock file keeps this save out until the other one ended.
    StoredSnippet mine = *record;
    mine.snippet.text = QStringLiteral("mine");
    auto saved = repository().save(mine);
    EXPECT_TRUE(QFile::exists(marker)) << "the save did not wait for the other process";
    ASSERT_FALSE(saved.has_value());
    // Waiting is not enough: once the lock is free, the file holds the other process's text, and
    // the parent's older revision must not overwrite it.
    EXPECT_EQ(saved.error().kind, SnippetRepositoryError::Kind::conflict);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// Whatever the umask and whatever an older version or the user left, the snippets are the
// owner's alone: the folder 0700 and every file written or loaded 0600, also elsewhere.
TEST_F(SnippetRepositoryTest, TheFolderAndEverySnippetFileAreTheOwnersAlone)
{
    // With this umask, new files would normally get 0644 and new folders 0755, so the modes
    // expected below can come only from the repository. The old mask is put back at the end, since
    // it belongs to the whole process.
    const mode_t before = ::umask(022);
    // Gives -1 for a path that does not exist, so a missing file shows up as a wrong mode. The
    // mask 07777 also keeps the set-ID and sticky bits in the comparison.
    const auto modeOf = [](const QString& path) {
        struct stat info {};
        return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 07777) : -1;
    };
    const QString elsewhere = m_dir.path() + QStringLiteral("/Documents/My Snippets");
    QDir().mkpath(elsewhere);
    ::chmod(QFile::encodeName(elsewhere).constData(), 0755);
    {
        QFile old(elsewhere + QStringLiteral("/old.md"));
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write(SnippetMarkdownSerializer::serialize(named(QStringLiteral("Old"))).toUtf8());
    }
    ::chmod(QFile::encodeName(elsewhere + QStringLiteral("/old.md")).constData(), 0644);
    // Only a load touches this folder, so loading alone must narrow the folder from 0755 to 0700
    // and the file from 0644 to 0600.
    ASSERT_TRUE(SnippetRepository(elsewhere, lockFolder()).load().has_value());

    const SnippetRepository repo = repository();
    auto created = repo.create(named(QStringLiteral("Greeting")));
    ASSERT_TRUE(created.has_value());
    ::chmod(QFile::encodeName(created->filePath).constData(), 0644);
    StoredSnippet edited = *created;
    edited.snippet.text = QStringLiteral("changed");
    // The file was widened to 0644 just before, so the save has to set the mode again. It must
    // also succeed: a change of mode alone is not a conflict.
    ASSERT_TRUE(repo.save(edited).has_value());
    ASSERT_TRUE(repo.createAll({named(QStringLiteral("Batch"))}).has_value());
    ASSERT_TRUE(repo.writeFile(QStringLiteral("synced.md"), "S").has_value());

    const struct {
        QString path;
        int mode;
    } cases[] = {
        {folder(), 0700},
        {folder() + QStringLiteral("/greeting.md"), 0600},
        {folder() + QStringLiteral("/batch.md"), 0600},
        {folder() + QStringLiteral("/synced.md"), 0600},
        {elsewhere, 0700},
        {elsewhere + QStringLiteral("/old.md"), 0600},
    };
    for (const auto& c : cases)
        EXPECT_EQ(modeOf(c.path), c.mode) << c.path.toStdString();
    ::umask(before);
}

} // namespace
} // namespace kv
