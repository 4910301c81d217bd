/*
 * Runs the backup archive code against real temporary folders and checks both what it returns and
 * what it leaves on disk. Archives come from two sources: pack() makes the well-formed ones, while
 * entryBytes() and streamOf() build others byte by byte, so that a test can state paths, types and
 * sizes no honest writer would. Each such stream goes through unpack(), after which the error and
 * the folder contents are compared with what was expected. The later tests make pack() fail
 * through permissions, a file-size limit or a stop signal, and age staging folders to see which
 * ones a sweep takes. Some tests change the rights or limits they run under and put them back
 * before checking results.
 */
#include "backup/archive/backup_archive.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <linux/capability.h>
#include <sys/syscall.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <string>

namespace kv {
namespace {

// An archive written field by field, so that a test can say what a hostile writer would.
struct RawEntry {
    // The order of these fields matters, since the tests fill the struct by position: type, path,
    // data, mode, extra fields, announced size. 'F' is a file and 'D' a folder; the tests also use
    // 'L', 'C' and 'P' for kinds that must be refused.
    char type = 'F';
    QByteArray path;
    QByteArray data;
    // Deliberately unlike the 0600 an unpacked file must get, so a stored mode that leaked through
    // would show.
    std::uint16_t mode = 0644;
    // Extra header fields, already encoded ("LNKP" + length + target, ...).
    std::string extra;
    // A data size that differs from the bytes that follow (a bomb's announcement).
    std::optional<std::uint64_t> announcedSize;
};

// Lowest byte first, as the entry header wants its numbers: 5 in two bytes gives 05 00. Bits above
// the given width are dropped, so the caller picks a width that holds the value.
void little(std::string& out, std::uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(char((value >> (8 * i)) & 0xff));
}

// Highest byte first and eight bytes wide, as the outer stream wants its numbers: 1 << 20 gives 00
// 00 00 00 00 10 00 00.
void big(std::string& out, std::uint64_t value)
{
    for (int shift = 56; shift >= 0; shift -= 8)
        out.push_back(char((value >> shift) & 0xff));
}

// Writes one entry as header and then raw data. A file "a.txt" holding "hello" has 5 bytes of
// type, 11 of path, 8 of data size and 6 of mode, 30 in all, so its header length is 36 and the
// entry takes 41 bytes.
std::string entryBytes(const RawEntry& e)
{
    std::string fields = "TYP1";
    fields.push_back(e.type);
    fields += "PATP";
    little(fields, e.path.size(), 2);
    fields.append(e.path.constData(), e.path.size());
    // Extra fields go in before the data size and the mode, so a link target or hard-link field
    // sits in the middle of an otherwise ordinary header.
    fields += e.extra;
    // Only files announce data. For other types the field is left out, so their `data` must stay
    // empty or its bytes would be read as the next entry.
    if (e.type == 'F') {
        fields += "DATB";
        little(fields, e.announcedSize.value_or(e.data.size()), 4);
    }
    fields += "MOD2";
    little(fields, e.mode, 2);
    std::string out = "AA01";
    // The header length counts itself and the magic: 4 bytes of "AA01" plus 2 of length are the 6
    // added here.
    little(out, fields.size() + 6, 2);
    return out + fields + e.data.toStdString();
}

// One block holding everything, as an uncompressed LZFSE block; `lzfseMagic` other than
// "bvx-" makes it a compressed block this reader refuses.
QByteArray streamOf(const std::string& payload, const char* lzfseMagic = "bvx-")
{
    // The stream starts with 28 bytes: the magic, then block size, unpacked size and stored size
    // at eight bytes each. The block follows. Everything goes into a single block, so the payload
    // must not exceed 1 MiB.
    std::string out = "pbze";
    big(out, 1 << 20);
    big(out, payload.size());
    // The stored size is the payload plus the LZFSE framing around it: 4 bytes of block magic, 4
    // of length and 4 of end marker make 12.
    big(out, payload.size() + 12);
    out += lzfseMagic;
    little(out, payload.size(), 4);
    out += payload;
    out += "bvx$";
    return QByteArray::fromStdString(out);
}

// GoogleTest builds a new fixture for each test, so every test starts with an empty folder of its
// own, which goes with everything in it when the test ends.
class BackupArchiveTest : public ::testing::Test {
protected:
    QString write(const QString& name, const QByteArray& bytes)
    {
        const QString path = dir.filePath(name);
        // Makes missing parent folders first, so tests can name nested paths directly. The file is
        // flushed and closed when `file` goes out of scope, before the caller uses the returned
        // path.
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }
    // Every path below the temporary folder, so a test sees anything written outside staging.
    QStringList everything() const
    {
        QStringList all;
        QDirIterator it(dir.path(), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (it.hasNext())
            all << QDir(dir.path()).relativeFilePath(it.next());
        all.sort();
        return all;
    }
    QTemporaryDir dir;
};

TEST_F(BackupArchiveTest, PackedFolderUnpacksWithItsFilesAndPrivateModes)
{
    write(QStringLiteral("bundle/manifest.json"), "{}");
    write(QStringLiteral("bundle/notes/a.md"), "alpha");
    // An empty folder has no file whose path would bring it back, so it survives only if folders
    // are packed as entries of their own.
    QDir().mkpath(dir.filePath(QStringLiteral("bundle/learning")));
    // 17 bytes over three blocks: the file needs at least four blocks, so its data must be joined
    // across block boundaries, with a last block that isn't full.
    QByteArray big(3 * 1024 * 1024 + 17, '\0');
    for (int i = 0; i < big.size(); ++i)
        big[i] = char(i * 31);
    write(QStringLiteral("bundle/clipboard/images/x.png"), big);
    ::chmod(QFile::encodeName(dir.filePath(QStringLiteral("bundle/notes/a.md"))).constData(), 04755);

    const QString archive = dir.filePath(QStringLiteral("out.kestrova"));
    ASSERT_TRUE(BackupArchive::pack(dir.filePath(QStringLiteral("bundle")), archive));
    EXPECT_EQ(QFileInfo(archive).permissions() & 0x7777, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
    ASSERT_TRUE(BackupArchive::unpack(archive, dir.filePath(QStringLiteral("staging"))));

    QFile image(dir.filePath(QStringLiteral("staging/clipboard/images/x.png")));
    ASSERT_TRUE(image.open(QIODevice::ReadOnly));
    EXPECT_EQ(image.readAll(), big);
    QFile note(dir.filePath(QStringLiteral("staging/notes/a.md")));
    ASSERT_TRUE(note.open(QIODevice::ReadOnly));
    EXPECT_EQ(note.readAll(), "alpha");
    EXPECT_TRUE(QFileInfo(dir.filePath(QStringLiteral("staging/learning"))).isDir());
    // Read through stat() because the set-user-ID bit has to be checked too; the mask 07777 keeps
    // it along with the permission bits.
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(note.fileName()).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u) << "stored modes (setuid included) are ignored";
    ASSERT_EQ(::stat(QFile::encodeName(dir.filePath(QStringLiteral("staging/notes"))).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0700u);

    // Packing again to the same path rewrites the file.
    QFile::remove(dir.filePath(QStringLiteral("bundle/clipboard/images/x.png")));
    ASSERT_TRUE(BackupArchive::pack(dir.filePath(QStringLiteral("bundle")), archive));
    // Under 1 KiB is possible only if nothing of the earlier archive, with its image of over 3
    // MiB, remains in the file.
    EXPECT_LT(QFileInfo(archive).size(), 1024);
}

TEST_F(BackupArchiveTest, HostileEntriesWriteNothingOutsideStaging)
{
    using E = BackupArchiveError::Case;
    struct Case {
        const char* name;
        std::vector<RawEntry> entries;
        // For a failing case only the kind of error and the contents of staging are compared;
        // `skipped` isn't looked at.
        std::optional<E> error;      // none: the unpack succeeds
        QStringList expected;        // what staging holds afterwards, below "staging/"
        QStringList skipped = {};    // the paths reported as left out, for an unpack that succeeds
    };
    // A link target of five bytes, length first, in the same form as the path field.
    std::string link = "LNKP";
    little(link, 5, 2);
    link += "/etc/";
    std::string hardLink = "HLCB";
    little(hardLink, 0, 4);
    // Skipping and failing are told apart here. A bad path is left out and a good entry after it
    // still arrives, whereas a forbidden type fails the whole unpack with nothing written. The
    // repeated file shows the one partial result: the first "f" is written and stays, and the
    // second is refused instead of replacing it. The deep path has 11 components against the
    // default limit of 8.
    const std::vector<Case> cases{
        {"parent", {{'F', "../outside.txt", "x"}, {'F', "ok.txt", "y"}}, std::nullopt, {"ok.txt"}, {"../outside.txt"}},
        {"nested parent", {{'D', "a"}, {'F', "a/../../b", "x"}}, std::nullopt, {"a"}, {"a/../../b"}},
        {"absolute", {{'F', "/tmp/abs.txt", "x"}}, std::nullopt, {}, {"/tmp/abs.txt"}},
        {"empty path", {{'D', ""}, {'F', "ok.txt", "y"}}, std::nullopt, {"ok.txt"}, {""}},
        {"NUL in path", {{'F', QByteArray("a\0b", 3), "x"}}, std::nullopt, {}, {QString::fromUtf8("a\0b", 3)}},
        {"symbolic link", {{'L', "l", {}, 0777, link}}, E::cannotRead, {}},
        {"hard link", {{'F', "h", "x", 0644, hardLink}}, E::cannotRead, {}},
        {"device", {{'C', "dev"}}, E::cannotRead, {}},
        {"fifo", {{'P', "fifo"}}, E::cannotRead, {}},
        {"setuid", {{'F', "s", "x", 04755}}, std::nullopt, {"s"}},
        {"repeated file", {{'F', "f", "x"}, {'F', "f", "y"}}, E::cannotRead, {"f"}},
        {"bomb", {{'F', "bomb", "x", 0644, {}, std::uint64_t(1) << 31}}, E::tooLarge, {}},
        {"deeper than a bundle goes", {{'F', "a/b/c/d/e/f/g/h/i/j/k", "x"}, {'F', "ok.txt", "y"}}, std::nullopt, {"ok.txt"}, {"a/b/c/d/e/f/g/h/i/j/k"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir scratch;
        // Staging sits one level below "root", so "../outside.txt" and "a/../../b" would both land
        // in "root", where the listing at the end of the loop would find them.
        const QString staging = scratch.filePath(QStringLiteral("root/staging"));
        std::string payload;
        for (const RawEntry& e : c.entries)
            payload += entryBytes(e);
        const QString archive = scratch.filePath(QStringLiteral("root/in.kestrova"));
        QDir().mkpath(scratch.filePath(QStringLiteral("root")));
        QFile file(archive);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(streamOf(payload));
        // Closing flushes the bytes still buffered in the QFile; unpack() opens the file by its
        // path and would otherwise see it short.
        file.close();

        BackupArchiveLimits limits;
        // The bomb announces 1 << 31 bytes, 2 GiB, against this cap of 1 GiB. The default of 16
        // GiB couldn't be passed by one entry, as a four-byte size ends just below 4 GiB.
        limits.maxBytes = 1 << 30;
        QStringList skipped;
        const auto result = BackupArchive::unpack(archive, staging, limits, &skipped);
        if (c.error) {
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error().kind, *c.error);
        } else {
            EXPECT_TRUE(result);
            EXPECT_EQ(skipped, c.skipped);
        }
        QStringList inStaging;
        QDirIterator it(staging, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (it.hasNext())
            inStaging << QDir(staging).relativeFilePath(it.next());
        // Directory iteration promises no order, so the names are sorted, and the expected lists
        // must be written in sorted order.
        inStaging.sort();
        EXPECT_EQ(inStaging, c.expected);
        QStringList root = QDir(scratch.filePath(QStringLiteral("root"))).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
        root.sort();
        // The staging folder is expected for refused archives too, because the destination is made
        // even when nothing goes into it.
        EXPECT_EQ(root, (QStringList{QStringLiteral("in.kestrova"), QStringLiteral("staging")}));
        // The absolute path is the one case whose escape would not show up in the listing of
        // "root".
        EXPECT_FALSE(QFile::exists(QStringLiteral("/tmp/abs.txt")));
    }
}

TEST_F(BackupArchiveTest, DamagedOrForeignFilesCannotBeRead)
{
    // This entry takes 41 bytes and its stream 81: 28 of stream header, 8 of block header, the
    // entry, and 4 of end marker.
    RawEntry entry{'F', "a.txt", "hello"};
    const QByteArray good = streamOf(entryBytes(entry));
    // The cuts fall at different layers. Dropping 7 bytes loses the end marker and the last three
    // letters of "hello"; keeping 30 leaves the stream header and half the block magic. The entry
    // cut to 20 bytes sits in a stream whose sizes are right, so only the entry parser can notice
    // that its 36-byte header breaks off inside the path.
    const std::vector<std::pair<const char*, QByteArray>> cases{
        {"empty file", QByteArray()},
        {"text file", "This is not an archive.\n"},
        {"gzip", QByteArray::fromHex("1f8b0800000000000003")},
        {"compressed block", streamOf(entryBytes(entry), "bvx2")},
        {"truncated block", good.left(good.size() - 7)},
        {"truncated header", good.left(30)},
        {"entry cut short", streamOf(entryBytes(entry).substr(0, 20))},
    };
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        const QString archive = write(QStringLiteral("damaged.kestrova"), bytes);
        QTemporaryDir staging;
        const auto result = BackupArchive::unpack(archive, staging.path());
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().kind, BackupArchiveError::Case::cannotRead);
        // One sentence serves all these cases, so the user gets the same answer whichever layer
        // found the damage.
        EXPECT_EQ(result.error().message(), QStringLiteral("This file isn't a Kestrova backup, or it's damaged."));
    }
    // A pipe picked as the backup is refused at once, never waited on for a writer.
    const QString pipe = dir.filePath(QStringLiteral("pipe.kestrova"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    QTemporaryDir staging;
    const auto fromPipe = BackupArchive::unpack(pipe, staging.path());
    ASSERT_FALSE(fromPipe);
    EXPECT_EQ(fromPipe.error().kind, BackupArchiveError::Case::cannotRead);
}

TEST_F(BackupArchiveTest, CapsOnEntriesAndBytes)
{
    // Five files of 10 bytes each, 50 bytes of data in all; the caps below are set just under and
    // exactly at these numbers.
    std::string payload;
    for (int i = 0; i < 5; ++i)
        payload += entryBytes({'F', QByteArray("f") + QByteArray::number(i), "0123456789"});
    const QString archive = write(QStringLiteral("many.kestrova"), streamOf(payload));
    // Refused on what the file holds, before any of it is written, with a sentence that says why.
    BackupArchiveLimits fewEntries;
    fewEntries.maxEntries = 4;
    QTemporaryDir a;
    const auto overfull = BackupArchive::unpack(archive, a.path(), fewEntries);
    ASSERT_FALSE(overfull);
    EXPECT_EQ(overfull.error().kind, BackupArchiveError::Case::tooManyEntries);
    EXPECT_EQ(overfull.error().message(), QStringLiteral("This file holds more than 4 files, more than any Kestrova backup, so it wasn't opened."));
    // An empty folder shows that the entries were counted before writing: four of the five would
    // have fitted under the cap.
    EXPECT_TRUE(QDir(a.path()).isEmpty());
    BackupArchiveLimits fewBytes;
    // Four files make 40 bytes and the fifth brings the total to 50, so the cap is passed only at
    // the last entry, yet nothing may have been written by then.
    fewBytes.maxBytes = 45;
    QTemporaryDir b;
    const auto oversized = BackupArchive::unpack(archive, b.path(), fewBytes);
    ASSERT_FALSE(oversized);
    EXPECT_EQ(oversized.error().kind, BackupArchiveError::Case::tooLarge);
    EXPECT_TRUE(oversized.error().message().startsWith(QStringLiteral("This file would unpack to more than ")));
    EXPECT_TRUE(QDir(b.path()).isEmpty());
    QTemporaryDir c;
    // Exactly 50 bytes and 5 entries are accepted, so both caps are inclusive. Only file data
    // counts towards the bytes: with its headers, the payload is 215 bytes long.
    EXPECT_TRUE(BackupArchive::unpack(archive, c.path(), BackupArchiveLimits{50, 5, true}));
}

TEST_F(BackupArchiveTest, PackingIntoAMissingFolderCannotWrite)
{
    write(QStringLiteral("bundle/manifest.json"), "{}");
    const auto result = BackupArchive::pack(dir.filePath(QStringLiteral("bundle")), dir.filePath(QStringLiteral("missing/out.kestrova")));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(), QStringLiteral("Couldn't write the backup file."));

    // Unpacking where no folder can be made blames the folder, not the backup.
    const QString archive = dir.filePath(QStringLiteral("out.kestrova"));
    ASSERT_TRUE(BackupArchive::pack(dir.filePath(QStringLiteral("bundle")), archive));
    // The parent of the destination is a plain file, so mkdir fails there for root as well, which
    // a folder without write permission wouldn't ensure.
    const QString blocked = write(QStringLiteral("plain-file"), "x") + QStringLiteral("/staging");
    const auto unpacked = BackupArchive::unpack(archive, blocked);
    ASSERT_FALSE(unpacked);
    EXPECT_EQ(unpacked.error().kind, BackupArchiveError::Case::cannotMakeFolder);
    EXPECT_EQ(unpacked.error().message(), QStringLiteral("Couldn't create the folder “%1”.").arg(blocked));
}

// This thread without the right to pass over a file's permissions (root has it, and reads a
// file of mode 0 all the same), for as long as the object lives; other threads keep it.
class WithoutPermissionOverride {
public:
    WithoutPermissionOverride()
    {
        // The raw system calls act on the calling thread alone, as the zero in the header asks.
        // The present sets are saved first, since the destructor needs them.
        m_ok = ::syscall(SYS_capget, &m_header, m_saved) == 0;
        __user_cap_data_struct lowered[2] = {m_saved[0], m_saved[1]};
        // Only the effective set is lowered. The rights stay in the permitted set, which is what
        // lets the destructor raise them again.
        lowered[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        // If the read failed, m_saved is still all zeros, and setting it would drop every
        // capability; the short circuit prevents that.
        m_ok = m_ok && ::syscall(SYS_capset, &m_header, lowered) == 0;
    }
    ~WithoutPermissionOverride()
    {
        // Restores only what was really lowered; after a failed constructor there is nothing to
        // put back.
        if (m_ok)
            ::syscall(SYS_capset, &m_header, m_saved);
    }
    // Also true for a thread that never had these rights, since clearing bits that are already
    // clear succeeds.
    bool ok() const { return m_ok; }

private:
    __user_cap_header_struct m_header{_LINUX_CAPABILITY_VERSION_3, 0};
    // Version 3 of the interface splits the 64 capability bits over two 32-bit structs, so two are
    // needed; both rights lowered here are in the first.
    __user_cap_data_struct m_saved[2]{};
    bool m_ok = false;
};

// A pack that fails says what failed: a file of the folder that can't be read is named as a
// read, never as a write of the backup file with the read's reason ("this folder can't be
// written to"), and nothing is left beside the chosen file; a pack stopped as the program quits
// claims no cause an earlier call left behind.
TEST_F(BackupArchiveTest, AFailedPackNamesWhatFailed)
{
    write(QStringLiteral("bundle/manifest.json"), "{}");
    const QString locked = write(QStringLiteral("bundle/notes/locked.md"), "text");
    // The archive gets a folder of its own, so a listing of that folder shows anything a failed
    // pack left beside it.
    const QString archive = dir.filePath(QStringLiteral("out/backup.kestrova"));
    QDir().mkpath(QFileInfo(archive).path());
    ASSERT_EQ(::chmod(QFile::encodeName(locked).constData(), 0), 0);
    // A default-made expected<void> counts as success, so the check after the block fails unless
    // pack() really reported an error.
    std::expected<void, BackupArchiveError> unreadable;
    {
        // Must live only for this one pack; the rights come back at the closing brace, before any
        // check can leave the test.
        WithoutPermissionOverride reader;
        ASSERT_TRUE(reader.ok());
        unreadable = BackupArchive::pack(dir.filePath(QStringLiteral("bundle")), archive);
    }
    ASSERT_FALSE(unreadable);
    EXPECT_EQ(unreadable.error().kind, BackupArchiveError::Case::cannotReadStaged);
    EXPECT_EQ(unreadable.error().message(),
              QStringLiteral("Couldn't read \u201cnotes/locked.md\u201d from the copy gathered for the backup (%1). The backup file "
                             "wasn't written; export again.")
                  .arg(QString::fromLocal8Bit(std::strerror(EACCES))));
    // Hidden names are listed as well, since a temporary file with a leading dot would otherwise
    // go unnoticed.
    EXPECT_EQ(QDir(QFileInfo(archive).path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());

    // With the file readable again, the stop signal is the only reason left for the next pack to
    // fail.
    ASSERT_EQ(::chmod(QFile::encodeName(locked).constData(), 0600), 0);
    WakeSignal quitting;
    quitting.wake();
    // A planted leftover: if pack() took errno at face value on being stopped, the message would
    // blame a full disk. The plain sentence expected below has no cause in it.
    errno = ENOSPC;
    const auto stopped = BackupArchive::pack(dir.filePath(QStringLiteral("bundle")), archive, &quitting);
    ASSERT_FALSE(stopped);
    EXPECT_EQ(stopped.error().message(), QStringLiteral("Couldn't write the backup file."));
}

// Exporting over an earlier backup: a pack that fails part way (here the file-size limit stands
// in for a full disk) leaves the earlier file as it was and nothing half written beside it; one
// that succeeds replaces it and keeps its permissions.
TEST_F(BackupArchiveTest, AFailedPackLeavesTheEarlierBackupWhole)
{
    write(QStringLiteral("small/manifest.json"), "{}");
    const QString archive = dir.filePath(QStringLiteral("out/backup.kestrova"));
    QDir().mkpath(QFileInfo(archive).path());
    ASSERT_TRUE(BackupArchive::pack(dir.filePath(QStringLiteral("small")), archive));
    // Differs from the 0600 a new file gets, so the mode check at the end can tell kept
    // permissions from fresh ones.
    ASSERT_EQ(::chmod(QFile::encodeName(archive).constData(), 0640), 0);
    QFile earlierFile(archive);
    ASSERT_TRUE(earlierFile.open(QIODevice::ReadOnly));
    const QByteArray earlier = earlierFile.readAll();
    // Closed so that each later open() goes by the path again and reads whatever file is there by
    // then.
    earlierFile.close();

    write(QStringLiteral("large/manifest.json"), "{}");
    write(QStringLiteral("large/clipboard/images/x.png"), QByteArray(3 * 1024 * 1024, 'p'));
    rlimit before {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
    // Going over the file-size limit raises SIGXFSZ, which by default ends the process. Once
    // ignored, the write fails with EFBIG and pack() can report it.
    const auto previousHandler = ::signal(SIGXFSZ, SIG_IGN);
    rlimit capped = before;
    // Only the soft limit is lowered, to 1 MiB against an image of 3 MiB; an unprivileged process
    // may raise it back as long as the hard limit is untouched. The limit covers the whole
    // process, so it is restored before the first check that could leave the test.
    capped.rlim_cur = 1024 * 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &capped), 0);
    const auto failed = BackupArchive::pack(dir.filePath(QStringLiteral("large")), archive);
    ::setrlimit(RLIMIT_FSIZE, &before);
    ::signal(SIGXFSZ, previousHandler);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().kind, BackupArchiveError::Case::cannotWrite);
    // The user is told why, as for a full disk.
    EXPECT_EQ(failed.error().message(),
              QStringLiteral("Couldn't write the backup file: it's larger than this disk takes in one file. Choose another disk."));
    ASSERT_TRUE(earlierFile.open(QIODevice::ReadOnly));
    EXPECT_EQ(earlierFile.readAll(), earlier);
    earlierFile.close();
    EXPECT_EQ(QDir(QFileInfo(archive).path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList{"backup.kestrova"});
    // Stopped as the program quits: the same.
    WakeSignal quitting;
    // Woken before the pack begins, so the stop is already pending at the first look and no timing
    // is involved.
    quitting.wake();
    const auto stopped = BackupArchive::pack(dir.filePath(QStringLiteral("large")), archive, &quitting);
    ASSERT_FALSE(stopped);
    EXPECT_EQ(stopped.error().kind, BackupArchiveError::Case::cannotWrite);
    ASSERT_TRUE(earlierFile.open(QIODevice::ReadOnly));
    EXPECT_EQ(earlierFile.readAll(), earlier);
    earlierFile.close();
    EXPECT_EQ(QDir(QFileInfo(archive).path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList{"backup.kestrova"});

    ASSERT_TRUE(BackupArchive::pack(dir.filePath(QStringLiteral("large")), archive));
    EXPECT_GT(QFileInfo(archive).size(), 3 * 1024 * 1024);
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(archive).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    ASSERT_TRUE(BackupArchive::unpack(archive, dir.filePath(QStringLiteral("unpacked"))));
    EXPECT_EQ(QFileInfo(dir.filePath(QStringLiteral("unpacked/clipboard/images/x.png"))).size(), 3 * 1024 * 1024);
}

TEST_F(BackupArchiveTest, StagingSweepsFoldersUntouchedForADay)
{
    const QString parent = dir.filePath(QStringLiteral("backup-staging"));
    QDir().mkpath(parent + QStringLiteral("/OLD"));
    QDir().mkpath(parent + QStringLiteral("/RECENT"));
    // Sets both access and change time, in whole seconds. It must run after the folder's contents
    // are made, because adding an entry renews the folder's change time.
    const auto set = [](const QString& path, qint64 secondsAgo) {
        const qint64 when = QDateTime::currentSecsSinceEpoch() - secondsAgo;
        struct utimbuf times {when, when};
        ::utime(QFile::encodeName(path).constData(), &times);
    };
    set(parent + QStringLiteral("/OLD"), 25 * 3600);
    set(parent + QStringLiteral("/RECENT"), 3600);
    auto staging = BackupStaging::make(dir.path());
    ASSERT_TRUE(staging);
    // 25 hours is past the 24-hour line and goes, while the folder aged one hour stays; make()
    // alone does this, with no separate call to sweep.
    EXPECT_FALSE(QFileInfo::exists(parent + QStringLiteral("/OLD")));
    EXPECT_TRUE(QFileInfo::exists(parent + QStringLiteral("/RECENT")));
    EXPECT_TRUE(QFileInfo(staging->root()).isDir());
    // A UUID in text form has 32 digits and 4 hyphens; with braces it would be 38 characters.
    EXPECT_EQ(QFileInfo(staging->root()).fileName().size(), 36);
    staging->discard();
    // The second call finds no folder and must simply do nothing, so callers needn't track whether
    // they have discarded already.
    staging->discard();
    EXPECT_FALSE(QFileInfo::exists(staging->root()));
}

// A tree deeper than any path the system takes (3,000 levels, as a hostile archive of an older
// build could leave) goes with its staging folder, and a start sweeps what earlier runs left.
TEST_F(BackupArchiveTest, DeepStagingIsDiscardedAndAStartSweepsLeftovers)
{
    auto staging = BackupStaging::make(dir.path());
    ASSERT_TRUE(staging);
    // Goes down one level at a time through descriptors, because the full path can't be used:
    // 3,000 levels of "/dd" make 9,000 bytes, over the 4,096 Linux takes in one path. Each
    // descriptor is closed once the next is open, so the depth doesn't use up the descriptor
    // limit.
    const auto deepen = [](const QString& root) {
        int fd = ::open(QFile::encodeName(root).constData(), O_RDONLY | O_DIRECTORY);
        for (int i = 0; i < 3000 && fd >= 0; ++i) {
            ::mkdirat(fd, "dd", 0700);
            const int next = ::openat(fd, "dd", O_RDONLY | O_DIRECTORY);
            // The innermost folder gets a file, so the removal has to unlink something at the very
            // bottom before any folder above it can go.
            if (i == 2999) {
                const int file = ::openat(next, "leaf.txt", O_WRONLY | O_CREAT, 0600);
                ::close(file);
            }
            ::close(fd);
            fd = next;
        }
        ::close(fd);
    };
    deepen(staging->root());
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(dir.filePath(QStringLiteral("backup-staging"))).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    staging->discard();
    EXPECT_FALSE(QFileInfo::exists(staging->root()));

    // Left by an earlier run: gone at the next start, however deep; one made since is kept.
    const QString parent = dir.filePath(QStringLiteral("backup-staging"));
    QDir().mkpath(parent + QStringLiteral("/LEFT"));
    deepen(parent + QStringLiteral("/LEFT"));
    // One minute old: too recent for the 24-hour sweep inside make(), so only sweepAll() can
    // account for its removal.
    const qint64 earlier = QDateTime::currentSecsSinceEpoch() - 60;
    struct utimbuf times {earlier, earlier};
    ::utime(QFile::encodeName(parent + QStringLiteral("/LEFT")).constData(), &times);
    // Set one second back, so the folder made next is certain to be no older than the start time
    // and is kept.
    const QDateTime started = QDateTime::currentDateTimeUtc().addSecs(-1);
    auto fresh = BackupStaging::make(dir.path());
    ASSERT_TRUE(fresh);
    BackupStaging::sweepAll(dir.path(), started);
    EXPECT_FALSE(QFileInfo::exists(parent + QStringLiteral("/LEFT")));
    EXPECT_TRUE(QFileInfo(fresh->root()).isDir());
    // Called directly here because discard() ignores errors, while this returns whether everything
    // went.
    EXPECT_TRUE(removeFolderTree(fresh->root()));
    EXPECT_TRUE(QDir(parent).isEmpty());
}

} // namespace
} // namespace kv
