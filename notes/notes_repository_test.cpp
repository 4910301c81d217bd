// Note files in temporary folders: names from titles and their clashes, what a listing
// ignores, the folder boundary, the Trash, and two processes creating under the lock.
#include "notes/notes_repository.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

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

} // namespace
} // namespace kv
