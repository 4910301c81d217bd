// Note files in temporary folders: names from titles and their clashes, what a listing
// ignores, the folder boundary, the Trash, and two processes creating under the lock.
#include "notes/notes_repository.h"

#include "testing/file_size_limit.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <future>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kv {
namespace {

class NotesRepositoryTest : public ::testing::Test {
protected:
    QString folder() const { return m_dir.path() + QStringLiteral("/Notes"); }
    NotesRepository repository() const { return NotesRepository(folder(), m_dir.path() + QStringLiteral("/run")); }
    void write(const QString& name, const QByteArray& bytes) const
    {
        QDir().mkpath(folder());
        QFile file(folder() + u'/' + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    QByteArray read(const QString& name) const
    {
        QFile file(folder() + u'/' + name);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }
    QStringList names() const
    {
        QStringList result;
        const auto listed = repository().listNotes();
        for (const auto& s : *listed)
            result << s.id.rawValue;
        result.sort();
        return result;
    }
    QTemporaryDir m_dir;
};

TEST_F(NotesRepositoryTest, TitlesBecomeFileStems)
{
    EXPECT_EQ(NotesRepository::fileStem(QStringLiteral("  Plan.MD  ")), QStringLiteral("Plan"));
    for (const char* bad : {"  .md ", ".hidden", "a/b", "", "..", "."}) {
        const auto stem = NotesRepository::fileStem(QString::fromUtf8(bad));
        ASSERT_FALSE(stem) << bad;
        EXPECT_EQ(stem.error().kind, NotesFailure::Kind::invalidTitle);
        EXPECT_EQ(stem.error().message(), QStringLiteral("“%1” can't be used as a note title.").arg(QString::fromUtf8(bad)));
    }
}

TEST_F(NotesRepositoryTest, CreatingFoldsClashesAndWritesExactBytes)
{
    write(QStringLiteral("plan.md"), "x");
    write(QStringLiteral("cafe.md"), "x");
    const auto repo = repository();
    EXPECT_EQ(repo.createNote(QStringLiteral("Plan"), QStringLiteral("a\r\nb"))->id.rawValue, QStringLiteral("Plan 2.md"));
    EXPECT_EQ(repo.createNote(QStringLiteral("Plan"), QString())->id.rawValue, QStringLiteral("Plan 3.md"));
    EXPECT_EQ(repo.createNote(QStringLiteral("Café"), QString())->id.rawValue, QStringLiteral("Café 2.md"));
    EXPECT_EQ(read(QStringLiteral("Plan 2.md")), QByteArray("a\r\nb"));
    // No temporary sibling is left behind.
    EXPECT_EQ(QDir(folder()).entryList(QDir::Hidden | QDir::Files).filter(QStringLiteral(".tmp")).size(), 0);
}

TEST_F(NotesRepositoryTest, RenamingMovesInPlaceOrToTheNextFreeName)
{
    write(QStringLiteral("plan.md"), "p");
    write(QStringLiteral("Other.md"), "o");
    const auto repo = repository();
    EXPECT_EQ(repo.renameNote(NoteID{QStringLiteral("plan.md")}, QStringLiteral("Plan"))->rawValue, QStringLiteral("Plan.md"));
    EXPECT_EQ(repo.renameNote(NoteID{QStringLiteral("Plan.md")}, QStringLiteral("Plan"))->rawValue, QStringLiteral("Plan.md"));
    EXPECT_EQ(repo.renameNote(NoteID{QStringLiteral("Plan.md")}, QStringLiteral("other"))->rawValue, QStringLiteral("other 2.md"));
    EXPECT_EQ(names(), (QStringList{QStringLiteral("Other.md"), QStringLiteral("other 2.md")}));
    EXPECT_EQ(read(QStringLiteral("other 2.md")), QByteArray("p"));
}

TEST_F(NotesRepositoryTest, ListingKeepsOnlyNoteFilesInsideTheFolder)
{
    write(QStringLiteral("NOTES.MD"), "n");
    write(QStringLiteral("notes.txt"), "t");
    write(QStringLiteral(".notes.md"), "h");
    QDir().mkpath(folder() + QStringLiteral("/x.md"));
    QDir().mkpath(m_dir.path() + QStringLiteral("/elsewhere"));
    QFile outside(m_dir.path() + QStringLiteral("/elsewhere/secret.md"));
    ASSERT_TRUE(outside.open(QIODevice::WriteOnly));
    outside.write("secret");
    outside.close();
    ASSERT_TRUE(QFile::link(outside.fileName(), folder() + QStringLiteral("/y.md")));
    const auto list = repository().listNotes();
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), 1u);
    EXPECT_EQ(list->front().title, QStringLiteral("NOTES"));

    // Ids that leave the folder are refused before any file is touched.
    const auto repo = repository();
    for (const char* id : {"../elsewhere/secret.md", "y.md", "a/b.md", "notes.txt"}) {
        const auto read = repo.readNote(NoteID{QString::fromUtf8(id)});
        ASSERT_FALSE(read) << id;
        EXPECT_EQ(read.error().kind, NotesFailure::Kind::invalidLocation) << id;
        EXPECT_FALSE(repo.saveNote(NoteID{QString::fromUtf8(id)}, QStringLiteral("overwritten"))) << id;
    }
    EXPECT_EQ(outside.open(QIODevice::ReadOnly) ? outside.readAll() : QByteArray(), QByteArray("secret"));
}

TEST_F(NotesRepositoryTest, ListingCreatesTheFolderAndPreviewsUntitledNotes)
{
    EXPECT_EQ(repository().listNotes()->size(), 0u);
    EXPECT_TRUE(QFileInfo(folder()).isDir());
    // A preview whose 4096th byte ends inside a character.
    write(QStringLiteral("Untitled.md"), QByteArray(4095, '\n').replace(0, 7, "# Héllo") .left(4095) + "\xC3\xA9");
    write(QStringLiteral("Untitled 2.md"), "\xff\xfe");
    const auto list = *repository().listNotes();
    ASSERT_EQ(list.size(), 2u);
    for (const auto& s : list) {
        if (s.title == u"Untitled")
            EXPECT_EQ(s.firstLine, QStringLiteral("Héllo"));
        else
            EXPECT_FALSE(s.firstLine);
    }
    const auto unreadable = repository().readNote(NoteID{QStringLiteral("Untitled 2.md")});
    ASSERT_FALSE(unreadable);
    EXPECT_EQ(unreadable.error().kind, NotesFailure::Kind::unreadable);
    EXPECT_TRUE(unreadable.error().message().endsWith(QStringLiteral("(Untitled 2.md)")));
}

TEST_F(NotesRepositoryTest, LoadingAnUnreadableNewestNoteStillGivesTheList)
{
    write(QStringLiteral("Good.md"), "good");
    write(QStringLiteral("Bad.md"), "\xff");
    QFile(folder() + QStringLiteral("/Bad.md")).setFileTime(QDateTime::currentDateTime().addSecs(60), QFileDevice::FileModificationTime);
    const auto loaded = repository().loadNotes(std::nullopt);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->summaries.size(), 2u);
    EXPECT_FALSE(loaded->document);
    ASSERT_TRUE(loaded->unreadable);
    EXPECT_EQ(loaded->unreadable->kind, NotesFailure::Kind::unreadable);
    EXPECT_EQ(repository().loadNotes(NoteID{QStringLiteral("Good.md")})->document->source, QStringLiteral("good"));
}

TEST_F(NotesRepositoryTest, SavingRewritesAndDeletingGoesToTheTrash)
{
    // The home trash on the folder's own file system.
    const QString data = m_dir.path() + QStringLiteral("/data");
    const QByteArray home = qgetenv("HOME");
    qputenv("HOME", m_dir.path().toUtf8());
    qputenv("XDG_DATA_HOME", data.toUtf8());
    QDir().mkpath(data);
    write(QStringLiteral("Gone.md"), "old");
    const auto repo = NotesRepository(folder());
    ASSERT_TRUE(repo.saveNote(NoteID{QStringLiteral("Gone.md")}, QStringLiteral("new")));
    EXPECT_EQ(read(QStringLiteral("Gone.md")), QByteArray("new"));
    QFile::remove(folder() + QStringLiteral("/Gone.md"));
    ASSERT_TRUE(repo.saveNote(NoteID{QStringLiteral("Gone.md")}, QStringLiteral("again")));
    EXPECT_EQ(read(QStringLiteral("Gone.md")), QByteArray("again"));
    ASSERT_TRUE(repo.trashNote(NoteID{QStringLiteral("Gone.md")}));
    EXPECT_FALSE(QFileInfo::exists(folder() + QStringLiteral("/Gone.md")));
    EXPECT_TRUE(QFileInfo::exists(data + QStringLiteral("/Trash/files/Gone.md")));
    qunsetenv("XDG_DATA_HOME");
    qputenv("HOME", home);
}

TEST_F(NotesRepositoryTest, ImportNumbersTakenNamesAndSkipsBadTitles)
{
    write(QStringLiteral("Plan.md"), "p");
    const auto count = repository().importIncoming({{QStringLiteral("Plan"), QStringLiteral("1")},
                                                    {QStringLiteral("."), QStringLiteral("x")},
                                                    {QStringLiteral("Plan"), QStringLiteral("2")},
                                                    {QStringLiteral("Plan"), QStringLiteral("3")}});
    EXPECT_EQ(count, 3);
    EXPECT_EQ(names(), (QStringList{QStringLiteral("Plan 2.md"), QStringLiteral("Plan 3.md"), QStringLiteral("Plan 4.md"), QStringLiteral("Plan.md")}));
}

TEST_F(NotesRepositoryTest, TwoProcessesCreatingAtOnceNeverShareAName)
{
    const auto repo = repository();
    ASSERT_TRUE(repo.listNotes());
    constexpr int kEach = 15;
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // A second process with its own lock table: only the lock file stands between them.
        int made = 0;
        for (int i = 0; i < kEach; ++i)
            made += repo.createNote(QStringLiteral("Same"), QStringLiteral("child")) ? 1 : 0;
        ::_exit(made == kEach ? 0 : 1);
    }
    int made = 0;
    for (int i = 0; i < kEach; ++i)
        made += repo.createNote(QStringLiteral("Same"), QStringLiteral("parent")) ? 1 : 0;
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_EQ(made, kEach);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(names().size(), 2 * kEach);
}

TEST_F(NotesRepositoryTest, SearchReadsTextAndHonoursTheLimit)
{
    write(QStringLiteral("Milk.md"), "dairy");
    write(QStringLiteral("Shopping.md"), "- milk\n- eggs");
    write(QStringLiteral("Other.md"), "nothing");
    const auto repo = repository();
    const auto list = *repo.listNotes();
    const auto found = repo.searchNotes({QStringLiteral("milk")}, list, 200);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].summary.title, QStringLiteral("Milk"));
    EXPECT_EQ(found[1].summary.title, QStringLiteral("Shopping"));
    EXPECT_EQ(repo.searchNotes({QStringLiteral("milk")}, list, 1).size(), 1u);
    EXPECT_TRUE(repo.searchNotes({}, list, 200).empty());
}

// Whatever the umask and whatever an older version or the user left, what the notes hold is
// the owner's alone: the folder 0700 and every note 0600, also in a folder chosen elsewhere;
// a note the user made read-only stays so.
TEST_F(NotesRepositoryTest, TheFolderAndEveryNoteAreTheOwnersAlone)
{
    const mode_t before = ::umask(022);
    const auto modeOf = [](const QString& path) {
        struct stat info {};
        return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 07777) : -1;
    };
    // A folder elsewhere that an older version left readable to all, with a readable note.
    const QString elsewhere = m_dir.path() + QStringLiteral("/Documents/My Notes");
    QDir().mkpath(elsewhere);
    ::chmod(QFile::encodeName(elsewhere).constData(), 0755);
    {
        QFile old(elsewhere + QStringLiteral("/Old.md"));
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("old");
    }
    ::chmod(QFile::encodeName(elsewhere + QStringLiteral("/Old.md")).constData(), 0644);
    // A note the user made read-only loses only what others could do with it.
    {
        QFile locked(elsewhere + QStringLiteral("/Locked.md"));
        ASSERT_TRUE(locked.open(QIODevice::WriteOnly));
        locked.write("keep");
    }
    ::chmod(QFile::encodeName(elsewhere + QStringLiteral("/Locked.md")).constData(), 0444);
    const NotesRepository moved(elsewhere, m_dir.path() + QStringLiteral("/run"));
    ASSERT_TRUE(moved.listNotes());
    ASSERT_TRUE(moved.saveNote(NoteID{QStringLiteral("Saved.md")}, QStringLiteral("a")));

    const NotesRepository repo = repository();
    ASSERT_TRUE(repo.listNotes()); // makes the folder
    ASSERT_TRUE(repo.createNote(QStringLiteral("Made"), QStringLiteral("m")));
    write(QStringLiteral("Replaced.md"), "r");
    ::chmod(QFile::encodeName(folder() + QStringLiteral("/Replaced.md")).constData(), 0644);
    ASSERT_TRUE(repo.saveNote(NoteID{QStringLiteral("Replaced.md")}, QStringLiteral("r2")));
    ASSERT_TRUE(repo.importIncoming({{QStringLiteral("Imported"), QStringLiteral("i")}}));
    ASSERT_TRUE(repo.renameNote(NoteID{QStringLiteral("Made.md")}, QStringLiteral("Renamed")));

    const struct {
        QString path;
        int mode;
    } cases[] = {
        {folder(), 0700},
        {folder() + QStringLiteral("/Renamed.md"), 0600},
        {folder() + QStringLiteral("/Replaced.md"), 0600},
        {folder() + QStringLiteral("/Imported.md"), 0600},
        {elsewhere, 0700},
        {elsewhere + QStringLiteral("/Old.md"), 0600},
        {elsewhere + QStringLiteral("/Saved.md"), 0600},
        {elsewhere + QStringLiteral("/Locked.md"), 0400},
    };
    for (const auto& c : cases)
        EXPECT_EQ(modeOf(c.path), c.mode) << c.path.toStdString();
    ::umask(before);
}

// A save compares what the caller last read with what the file holds: another program's text
// is never replaced unseen, a missing file is written again, one that already holds the text
// is left as it is.
TEST_F(NotesRepositoryTest, ASaveLeavesAFileChangedSinceItWasReadAlone)
{
    const NotesRepository repo = repository();
    const NoteID id{QStringLiteral("Plan.md")};
    const struct {
        const char* onDisk; // nullptr: no file
        const char* expected;
        const char* saving;
        bool written;
    } cases[] = {
        {"base", "base", "mine", true},
        {"base\ntheirs", "base", "mine", false},
        {nullptr, "base", "mine", true},
        {"mine", "base", "mine", true},
    };
    for (const auto& c : cases) {
        QFile::remove(folder() + QStringLiteral("/Plan.md"));
        if (c.onDisk)
            write(id.rawValue, c.onDisk);
        else
            QDir().mkpath(folder());
        const auto saved = repo.saveNote(id, QString::fromUtf8(c.saving), QString::fromUtf8(c.expected));
        EXPECT_EQ(saved.has_value(), c.written) << (c.onDisk ? c.onDisk : "none");
        if (c.written) {
            EXPECT_EQ(read(id.rawValue), QByteArray(c.saving));
        } else {
            EXPECT_EQ(saved.error().kind, NotesFailure::Kind::changedOutside);
            EXPECT_EQ(read(id.rawValue), QByteArray(c.onDisk));
        }
    }
    // Without a text to compare with (sync writing a note), the file is replaced.
    ASSERT_TRUE(repo.saveNote(id, QStringLiteral("remote")));
    EXPECT_EQ(read(id.rawValue), QByteArray("remote"));
    // No temporary file is left by a refused save.
    EXPECT_EQ(QDir(folder()).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

// Editors on other systems often begin a UTF-8 file with a byte-order mark. The editor's text
// never holds it, yet a save keeps it and does not take the file for another program's version.
TEST_F(NotesRepositoryTest, AByteOrderMarkSurvivesASaveOfTheTextReadWithoutIt)
{
    const NotesRepository repo = repository();
    const NoteID id{QStringLiteral("Bom.md")};
    write(id.rawValue, "\xEF\xBB\xBF# Plan\r\nmilk");
    const auto document = repo.readNote(id);
    ASSERT_TRUE(document);
    EXPECT_EQ(document->source, QStringLiteral("# Plan\r\nmilk"));
    const auto saved = repo.saveNote(id, document->source + QStringLiteral("\r\neggs"), document->source);
    ASSERT_TRUE(saved) << saved.error().message().toStdString();
    EXPECT_EQ(read(id.rawValue), QByteArray("\xEF\xBB\xBF# Plan\r\nmilk\r\neggs"));
    // Sync's writes keep it too; a file without one gets none.
    ASSERT_TRUE(repo.saveNote(id, QStringLiteral("remote")));
    EXPECT_EQ(read(id.rawValue), QByteArray("\xEF\xBB\xBFremote"));
    write(QStringLiteral("Plain.md"), "plain");
    ASSERT_TRUE(repo.saveNote(NoteID{QStringLiteral("Plain.md")}, QStringLiteral("text"), QStringLiteral("plain")));
    EXPECT_EQ(read(QStringLiteral("Plain.md")), QByteArray("text"));
    // Another program's change is still told apart from the mark.
    write(id.rawValue, "\xEF\xBB\xBFtheirs");
    const auto refused = repo.saveNote(id, QStringLiteral("mine"), QStringLiteral("remote"));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, NotesFailure::Kind::changedOutside);
    EXPECT_EQ(read(id.rawValue), QByteArray("\xEF\xBB\xBFtheirs"));
}

// A file manager restores a trashed note to the place its info file names, read as an escaped
// URL path: a name with "%", "#" or letters beyond ASCII must come back under that same name.
TEST_F(NotesRepositoryTest, ATrashedNoteNamesItsOwnPlaceForRestoring)
{
    const QString data = m_dir.path() + QStringLiteral("/data");
    const QByteArray home = qgetenv("HOME");
    qputenv("HOME", m_dir.path().toUtf8());
    qputenv("XDG_DATA_HOME", data.toUtf8());
    QDir().mkpath(data);
    // A folder whose own name needs escaping as well.
    const QString notes = m_dir.path() + QStringLiteral("/My Notes #2");
    QDir().mkpath(notes);
    const auto repo = NotesRepository(notes);
    for (const QString& name : {QStringLiteral("Plan 50% #1.md"), QStringLiteral("A%41.md"), QStringLiteral("Café.md"),
                               QStringLiteral("Plain.md")}) {
        QFile file(notes + u'/' + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.close();
        ASSERT_TRUE(repo.trashNote(NoteID{name})) << name.toStdString();
        QFile info(data + QStringLiteral("/Trash/info/") + name + QStringLiteral(".trashinfo"));
        ASSERT_TRUE(info.open(QIODevice::ReadOnly)) << name.toStdString();
        QByteArray path;
        for (const QByteArray& line : info.readAll().split('\n'))
            if (line.startsWith("Path="))
                path = line.mid(5);
        const QString original = QFileInfo(notes + u'/' + name).absoluteFilePath();
        EXPECT_EQ(path.toStdString(), QUrl::toPercentEncoding(original, "/").toStdString());
        EXPECT_EQ(QUrl::fromPercentEncoding(path).toStdString(), original.toStdString());
    }
    qunsetenv("XDG_DATA_HOME");
    qputenv("HOME", home);
}

// A disk that fills up (here a file-size limit, which fails the same way) must fail the write
// that does not fit: the old text stays whole, no cut-off note appears, nothing is left behind.
TEST_F(NotesRepositoryTest, AWriteTheDiskCannotHoldFailsAndKeepsTheOldFile)
{
    const NotesRepository repo = repository();
    write(QStringLiteral("Plan.md"), "small");
    const QString big(5000, u'x');
    const auto failureOf = [](const auto& result) { return result ? std::nullopt : std::optional<NotesFailure>(result.error()); };
    const std::function<std::optional<NotesFailure>()> operations[] = {
        [&] { return failureOf(repo.saveNote(NoteID{QStringLiteral("Plan.md")}, big, QStringLiteral("small"))); },
        [&] { return failureOf(repo.saveNote(NoteID{QStringLiteral("Plan.md")}, big)); },
        [&] { return failureOf(repo.createNote(QStringLiteral("New"), big)); },
        [&] { return failureOf(repo.importIncoming({{QStringLiteral("Restored"), big}})); },
    };
    int index = 0;
    for (const auto& operation : operations) {
        std::optional<NotesFailure> failure;
        {
            testing::FileSizeLimit limit(1000);
            failure = operation();
        }
        ASSERT_TRUE(failure) << index;
        EXPECT_EQ(failure->kind, NotesFailure::Kind::io) << index;
        EXPECT_FALSE(failure->reason.isEmpty()) << index;
        EXPECT_EQ(read(QStringLiteral("Plan.md")), QByteArray("small")) << index;
        EXPECT_EQ(QDir(folder()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("Plan.md")}) << index;
        ++index;
    }
}

// A named pipe or other special file under a note's name is never a note: opening or saving it
// must not hang the notes on a read that waits for a writer that never comes.
TEST_F(NotesRepositoryTest, ASpecialFileUnderANoteNameNeverHoldsTheNotes)
{
    const NotesRepository repo = repository();
    QDir().mkpath(folder());
    const QByteArray pipe = QFile::encodeName(folder() + QStringLiteral("/Pipe.md"));
    ASSERT_EQ(::mkfifo(pipe.constData(), 0600), 0);
    const NoteID id{QStringLiteral("Pipe.md")};
    const auto finishes = [&](auto work) {
        auto running = std::async(std::launch::async, work);
        if (running.wait_for(std::chrono::seconds(30)) == std::future_status::ready)
            return true;
        // Lets each stuck open go (a writer came and went, so the read ends at once) so that the
        // test can end.
        while (running.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) {
            const int writer = ::open(pipe.constData(), O_RDWR | O_NONBLOCK);
            if (writer >= 0)
                ::close(writer);
        }
        return false;
    };
    EXPECT_TRUE(finishes([&] {
        const auto read = repo.readNote(id);
        EXPECT_FALSE(read);
        if (!read) {
            EXPECT_EQ(read.error().kind, NotesFailure::Kind::io);
        }
    }));
    EXPECT_TRUE(finishes([&] { (void)repo.saveNote(id, QStringLiteral("text"), QStringLiteral("")); }));
}

} // namespace
} // namespace kv
