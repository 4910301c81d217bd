/*
 * Checks the synchronous host modules by sending them JSON text and unpacking the JSON envelope
 * that comes back, so that the wire format is tested along with the behaviour. Most tests share a
 * fixture that pairs a temporary folder with one shims object under lowered limits; binary data
 * crosses as base64 in both directions. Started children are followed through the asynchronous
 * read and wait calls, whose replies arrive while the test polls. The end of a session has an
 * order of its own: `interrupt` frees a blocked run and refuses new ones, and `closeAllFiles` then
 * clears up and opens the next session. The last tests hand made-up system readings to the static
 * functions and compare the records.
 */
#include "extensions/runtime/extension_node_shims.h"

#include "platform/async.h"
#include "testing/event_loop.h"

#include <gmock/gmock.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QThreadPool>

#include <arpa/inet.h>
#include <dirent.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <atomic>
#include <csignal>
#include <thread>

namespace kv::extensions {
namespace {

// One reply envelope, unpacked. Keys that the envelope lacks read as false or as empty text, so a
// successful call leaves `error` and `code` empty, which the table tests use to mean "accepted".
struct Answer {
    bool ok = false;
    QJsonValue value;
    QString error, code;
};

// GoogleTest builds a new fixture for each test, so files and descriptors do not carry over from
// one to the next. `shims` is declared after `dir` and is therefore destroyed first, while the
// folder still exists.
class ShimsTest : public ::testing::Test {
protected:
    // Makes one call the way a script's request arrives: the arguments become JSON text and the
    // answer is parsed from text again. A value that does not survive JSON would fail here too.
    Answer call(const QString& module, const QString& function, const QJsonArray& args)
    {
        // A reply that is not a JSON object parses to an empty one and so shows up as a failed
        // call with no message and no code.
        const auto envelope = QJsonDocument::fromJson(shims.call(module, function, QString::fromUtf8(QJsonDocument(args).toJson())).toUtf8()).object();
        // The envelope is const, so a missing key reads as undefined, for which `isNull()` is
        // false. Tests that expect null therefore also prove that the key was sent.
        return {envelope[QStringLiteral("ok")].toBool(), envelope[QStringLiteral("value")], envelope[QStringLiteral("error")].toString(), envelope[QStringLiteral("code")].toString()};
    }
    QString b64(const QByteArray& data) { return QString::fromLatin1(data.toBase64()); }
    // A value that is not text gives empty bytes. A failed call thus looks like empty output here,
    // so where empty output is expected, check `ok` or the code as well.
    QByteArray unb64(const QJsonValue& value) { return QByteArray::fromBase64(value.toString().toLatin1()); }
    QString path(const char* name) { return dir.filePath(QString::fromLatin1(name)); }

    // Lowers two limits to 1 MiB (1048576 bytes), so that tests can go past them with small data.
    // The other limits keep their defaults. It runs while `shims` is being initialized and must
    // not use members declared after it.
    ShimLimits limits()
    {
        ShimLimits l;
        l.maxFileRead = 1 << 20;
        l.maxInflate = 1 << 20;
        return l;
    }
    // Listing the folder needs a descriptor of its own, which may be counted as well. Compare two
    // results of this function with each other; the number by itself says little.
    static int openDescriptorCount() { return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).size()); }
    QTemporaryDir dir;
    ExtensionNodeShims shims{limits()};
};

// A refusal comes at one of two levels, unknown module or unknown function, and both carry ENOSYS.
// Bad arguments to a known function have codes of their own.
TEST_F(ShimsTest, DispatchAndEnvelopeErrors)
{
    auto net = call("net", "connect", {});
    EXPECT_FALSE(net.ok);
    EXPECT_EQ(net.error, "Unknown host module 'net'.");
    EXPECT_EQ(net.code, "ENOSYS");
    // "atomics" is known just for `wait`: another function name is answered as if the module did
    // not exist.
    EXPECT_EQ(call("atomics", "notify", {}).error, "Unknown host module 'atomics'.");
    auto wait = call("atomics", "wait", {0});
    EXPECT_TRUE(wait.ok);
    EXPECT_TRUE(wait.value.isNull());
    // A negative time, no time at all and a number written as text are all refused; "5" is not
    // converted to 5.
    for (const QJsonArray& bad : {QJsonArray{-1}, QJsonArray{}, QJsonArray{"5"}})
        EXPECT_EQ(call("atomics", "wait", bad).code, "EINVAL");
    // Arguments that are not an array read as none.
    const auto envelope = QJsonDocument::fromJson(shims.call("fs", "exists", R"({"a":1})").toUtf8()).object();
    EXPECT_EQ(envelope[QStringLiteral("error")].toString(), "fs.exists needs a path.");
    // The module is known and the function is not, so the answer is ENOSYS and the file "a", which
    // does not exist, plays no part.
    EXPECT_EQ(call("fs", "watch", {path("a")}).code, "ENOSYS");
}

// The steps build on each other: later ones read the size, times and permissions of a.txt and
// remove the folders made in between, so moving one can change what another finds.
TEST_F(ShimsTest, FileSystemOnATemporaryFolder)
{
    ASSERT_TRUE(call("fs", "writeFile", {path("a.txt"), b64("hello")}).ok);
    // The third argument asks for an append. After it the file holds 5 + 6 = 11 bytes, the size
    // that `stat` is expected to report below.
    ASSERT_TRUE(call("fs", "writeFile", {path("a.txt"), b64(" world"), true}).ok);
    EXPECT_EQ(unb64(call("fs", "readFile", {path("a.txt")}).value), "hello world");
    // A negative start is taken as 0, not counted from the end: from the end, -5 would have given
    // "world".
    EXPECT_EQ(unb64(call("fs", "readRange", {path("a.txt"), -5, 5}).value), "hello");
    // Without a length the range is empty; it does not run to the end of the file.
    EXPECT_EQ(call("fs", "readRange", {path("a.txt"), 3}).value.toString(), "");
    ASSERT_TRUE(call("fs", "writeFile", {path("created-by-append"), b64("x"), true}).ok);
    // "***" holds no base64 character and decodes to nothing. The write still succeeds and leaves
    // an empty file.
    ASSERT_TRUE(call("fs", "writeFile", {path("invalid"), "***"}).ok);
    EXPECT_EQ(QFileInfo(path("invalid")).size(), 0);

    const auto stat = call("fs", "stat", {path("a.txt")}).value.toObject();
    EXPECT_EQ(stat[QStringLiteral("size")].toDouble(), 11);
    EXPECT_TRUE(stat[QStringLiteral("_isFile")].toBool());

    auto missing = call("fs", "readFile", {path("missing")});
    EXPECT_EQ(missing.code, "ENOENT");
    // The whole text is compared because scripts see it as the error's message: code, reason,
    // system call and quoted path, in Node's form.
    EXPECT_EQ(missing.error, "ENOENT: no such file or directory, open '" + path("missing") + "'");
    EXPECT_EQ(call("fs", "readFile", {dir.path()}).code, "EISDIR");
    // The call that the message names is "scandir", as in Node, not the name of the function that
    // the script called.
    auto notDir = call("fs", "readdir", {path("a.txt")});
    EXPECT_EQ(notDir.code, "ENOTDIR");
    EXPECT_THAT(notDir.error.toStdString(), ::testing::HasSubstr("scandir"));

    EXPECT_EQ(call("fs", "mkdir", {path("d/e"), true}).value.toString(), path("d/e"));
    // With the recursive flag a folder that exists already is a success and gives the same path
    // again; without it, as in the next check, it is EEXIST.
    EXPECT_EQ(call("fs", "mkdir", {path("d/e"), true}).value.toString(), path("d/e"));
    EXPECT_EQ(call("fs", "mkdir", {path("d")}).code, "EEXIST");
    // The parent "x" does not exist and the flag is missing. The reason begins with a capital
    // letter here, unlike the one from `readFile` above, so the two texts cannot be compared with
    // one constant.
    EXPECT_EQ(call("fs", "mkdir", {path("x/y")}).error, "ENOENT: No such file or directory, mkdir '" + path("x/y") + "'");

    // Times are in seconds and come back from `stat` in milliseconds. 1.9999999 s is 1999.9999 ms
    // and must read as 2000; cutting the fraction off would give 1999.
    ASSERT_TRUE(call("fs", "utimes", {path("a.txt"), 1.9999999, 1.9999999}).ok);
    EXPECT_EQ(call("fs", "stat", {path("a.txt")}).value.toObject()[QStringLiteral("mtimeMs")].toDouble(), 2000);
    EXPECT_EQ(call("fs", "utimes", {path("a.txt"), "1", 1}).code, "EINVAL");

    // 420 is the decimal form of octal 0644 (6·64 + 4·8 + 4), since JSON has no octal numbers.
    ASSERT_TRUE(call("fs", "chmod", {path("a.txt"), 420}).ok);
    // Qt reports the owner's rights a second time as those of the current user. The test owns the
    // file, so both sets must be in the expected value.
    EXPECT_EQ(QFileInfo(path("a.txt")).permissions() & 0x7777, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser
              | QFileDevice::WriteUser | QFileDevice::ReadGroup | QFileDevice::ReadOther);

    // The prefix is kept and six random characters are added to it. The pattern has to match the
    // whole path, so a longer or lower-case ending fails.
    auto temp = call("fs", "mkdtemp", {path("x-")}).value.toString();
    EXPECT_THAT(temp.toStdString(), ::testing::MatchesRegex(".*/x-[0-9A-F]{6}"));
    EXPECT_TRUE(QFileInfo(temp).isDir());

    EXPECT_EQ(call("fs", "remove", {path("nothing")}).error, "ENOENT: no such file or directory, unlink '" + path("nothing") + "'");
    // The third argument is the force flag, which turns a missing path into a success; the null
    // merely holds the place of the second.
    EXPECT_TRUE(call("fs", "remove", {path("nothing"), QJsonValue(), true}).ok);
    // "d" still contains "e", so this shows that a folder is removed with its contents without a
    // flag.
    ASSERT_TRUE(call("fs", "remove", {path("d")}).ok);
    EXPECT_FALSE(QFile::exists(path("d")));

    // The link's target does not exist. `exists` and a plain `stat` follow the link and find
    // nothing, while `stat` with true describes the link itself.
    QFile::link(path("gone"), path("dangling"));
    EXPECT_FALSE(call("fs", "exists", {path("dangling")}).value.toBool());
    EXPECT_TRUE(call("fs", "stat", {path("dangling"), true}).value.toObject()[QStringLiteral("_isSymbolicLink")].toBool());
    EXPECT_EQ(call("fs", "stat", {path("dangling")}).code, "ENOENT");
    const auto entries = call("fs", "readdir", {dir.path()}).value.toArray();
    // What is left by now is a.txt, created-by-append, invalid, the folder from `mkdtemp` and the
    // dangling link. The lower bound of four holds whether or not the link is listed.
    EXPECT_GE(entries.size(), 4);
}

// A NUL would cut a path or a launch text short and make the call act on something else.
TEST_F(ShimsTest, TextsWithANulAreRefused)
{
    // A QString keeps the NUL, but a C call stops at it: the system would see "file" and not the
    // rest.
    const QString cut = path("file") + QChar(u'\0') + QStringLiteral("/../other");
    for (const char* function : {"writeFile", "readFile", "exists", "stat", "mkdir", "remove", "open"}) {
        // The second argument is the content for `writeFile` and mere filler for the other
        // functions. The refusal has to name the path in each case.
        const auto refused = call("fs", function, {cut, b64("x")});
        EXPECT_EQ(refused.code, "ERR_INVALID_ARG_VALUE") << function;
        EXPECT_EQ(refused.error, "The argument 'path' must be a string without null bytes.") << function;
    }
    // Neither `writeFile`, `mkdir` nor `open` may have created anything under the shortened name.
    EXPECT_FALSE(QFileInfo::exists(path("file")));
    // One NUL in turn in the command, an argument, the working folder and the value of an
    // environment variable. Each of these becomes a C string when a program is started.
    for (const QJsonObject& options : {QJsonObject{{"command", QStringLiteral("true") + QChar(u'\0') + "x"}},
                                       QJsonObject{{"command", "printf"}, {"args", QJsonArray{QStringLiteral("a") + QChar(u'\0') + "b"}}},
                                       QJsonObject{{"command", "true"}, {"cwd", dir.path() + QChar(u'\0')}},
                                       QJsonObject{{"command", "true"}, {"env", QJsonObject{{"A", QStringLiteral("1") + QChar(u'\0')}}}}})
        EXPECT_EQ(call("proc", "run", {options}).code, "ERR_INVALID_ARG_VALUE");
}

// A folder that cannot be made says why, as the system said it, from the step that failed.
TEST_F(ShimsTest, RecursiveFolderCreationReportsTheFailingStep)
{
    // A plain file stands where the path needs a folder, so nothing can be made below it.
    ASSERT_TRUE(call("fs", "writeFile", {path("file"), b64("x")}).ok);
    for (const char* function : {"mkdir", "mkdtemp"}) {
        const auto failed = call("fs", function, {path("file/sub/deeper"), true});
        EXPECT_EQ(failed.code, "ENOTDIR") << function;
        EXPECT_THAT(failed.error.toStdString(), ::testing::StartsWith("ENOTDIR: ")) << function;
    }
    // Accepting what already exists is limited to folders: a plain file at the path is an error
    // even with the recursive flag.
    EXPECT_EQ(call("fs", "mkdir", {path("file"), true}).code, "EEXIST");
    // The answer repeats the path as it was passed, with its doubled and trailing slashes,
    // although the folder made is a/b/c.
    EXPECT_EQ(call("fs", "mkdir", {path("a//b/c/"), true}).value.toString(), path("a//b/c/"));
    EXPECT_TRUE(QFileInfo(path("a/b/c")).isDir());
    // A reason outside the table of codes is "EIO", with the system's own words for it.
    const auto tooLong = call("fs", "mkdir", {path("") + QString(300, u'n')});
    // A name of 300 characters is past the 255 bytes that common Linux file systems allow for one
    // path component.
    EXPECT_EQ(tooLong.code, "EIO");
    EXPECT_THAT(tooLong.error.toStdString(), ::testing::StartsWith("EIO: File name too long, mkdir '"));
}

// The QFile objects stand in blocks of their own because the data written may still be buffered
// until the destructor closes the file. Without the braces the next call could read a file that is
// still empty.
TEST_F(ShimsTest, RenameAndCopyReplaceTheDestinationOnlyWhenTheyWork)
{
    { QFile f(path("keep")); f.open(QIODevice::WriteOnly); f.write("precious"); }
    // A failed rename leaves the destination alone.
    EXPECT_FALSE(call("fs", "rename", {path("missing"), path("keep")}).ok);
    EXPECT_FALSE(call("fs", "copyFile", {path("missing"), path("keep")}).ok);
    { QFile f(path("keep")); f.open(QIODevice::ReadOnly); EXPECT_EQ(f.readAll(), "precious"); }

    { QFile f(path("src")); f.open(QIODevice::WriteOnly); f.write("new"); }
    // The destination exists and has to be replaced. `QFile::copy` by itself refuses in that case,
    // so a plain call to it would fail this check.
    ASSERT_TRUE(call("fs", "copyFile", {path("src"), path("keep")}).ok);
    { QFile f(path("keep")); f.open(QIODevice::ReadOnly); EXPECT_EQ(f.readAll(), "new"); }
    ASSERT_TRUE(call("fs", "rename", {path("src"), path("moved")}).ok);
    EXPECT_FALSE(QFile::exists(path("src")));
    // With src gone, keep and moved are the two files that the count below expects. Hidden files
    // are included there so that a temporary file whose name starts with a dot would be noticed.
    EXPECT_TRUE(QFile::exists(path("moved")));
    // Nothing is left behind beside the destination.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 2);
}

// A folder at the destination is never deleted to make room: a file is refused, a copied folder
// is merged in, a moved one replaces only an empty folder.
TEST_F(ShimsTest, AFolderInTheWayIsKept)
{
    // An ASSERT inside a lambda leaves just the lambda. If a write fails, the test is marked as
    // failed but runs on, and later checks may then fail because of it.
    const auto write = [&](const char* name, const char* text) { ASSERT_TRUE(call("fs", "writeFile", {path(name), b64(text)}).ok); };
    const auto read = [&](const char* name) { return unb64(call("fs", "readFile", {path(name)}).value); };
    ASSERT_TRUE(call("fs", "mkdir", {path("dest/sub"), true}).ok);
    write("dest/own", "mine");
    write("dest/shared", "old");
    write("file", "f");
    // A plain file cannot take the place of a folder by copy or by move, and the folder's contents
    // are checked after each attempt.
    for (const char* function : {"copyFile", "rename"}) {
        const auto refused = call("fs", function, {path("file"), path("dest")});
        EXPECT_EQ(refused.code, "EISDIR") << function;
        EXPECT_EQ(read("dest/own"), "mine") << function;
    }
    ASSERT_TRUE(call("fs", "mkdir", {path("src/sub"), true}).ok);
    write("src/shared", "new");
    write("src/sub/inner", "in");
    // Merging shows three cases: "own" exists just in the destination and stays, "shared" exists
    // on both sides and is overwritten, and "sub/inner" goes into a folder that was there already.
    ASSERT_TRUE(call("fs", "copyFile", {path("src"), path("dest")}).ok);
    EXPECT_EQ(read("dest/own"), "mine");
    EXPECT_EQ(read("dest/shared"), "new");
    EXPECT_EQ(read("dest/sub/inner"), "in");
    // Unlike the copy, a move does not merge. The destination has contents, so it is refused and
    // both trees stay as they are.
    EXPECT_FALSE(call("fs", "rename", {path("src"), path("dest")}).ok);
    EXPECT_EQ(read("dest/own"), "mine");
    ASSERT_TRUE(call("fs", "mkdir", {path("empty")}).ok);
    // An empty folder loses nothing by being replaced, so here the move works and takes the whole
    // tree along.
    ASSERT_TRUE(call("fs", "rename", {path("src"), path("empty")}).ok);
    EXPECT_EQ(read("empty/sub/inner"), "in");
    EXPECT_FALSE(QFileInfo::exists(path("src")));
}

TEST_F(ShimsTest, DescriptorsUseTheWireNumberingAndAreClosedWithTheSession)
{
    // Scripts send BSD numbers: 0x1 writes, 0x200 creates, 0x400 truncates. On common Linux
    // platforms 0x200 means truncate and 0x400 append, so the bits would do something else if they
    // were passed on untranslated.
    const int wireCreateWrite = 0x1 | 0x200 | 0x400;
    // O_CLOEXEC is masked out because it is no part of the translation under test and may be set
    // in the result.
    EXPECT_EQ(ExtensionNodeShims::openFlags(wireCreateWrite) & ~O_CLOEXEC, O_WRONLY | O_CREAT | O_TRUNC);
    EXPECT_EQ(ExtensionNodeShims::openFlags(0x2 | 0x8 | 0x800) & ~O_CLOEXEC, O_RDWR | O_APPEND | O_EXCL);
    auto fd = call("fs", "open", {path("fd.txt"), wireCreateWrite, 420});
    ASSERT_TRUE(fd.ok) << fd.error.toStdString();
    EXPECT_EQ(call("fs", "write", {fd.value, b64("abc")}).value.toDouble(), 3);
    ASSERT_TRUE(call("fs", "close", {fd.value}).ok);
    // A number that has been closed must be refused: the process may since have given it to
    // something else.
    EXPECT_EQ(call("fs", "close", {fd.value}).code, "EBADF");
    auto reader = call("fs", "open", {path("fd.txt"), 0});
    // Two bytes from position 1 of "abc".
    EXPECT_EQ(unb64(call("fs", "read", {reader.value, 2, 1}).value), "bc");
    // 1e30 does not fit a 64-bit file offset. It has to be refused before it is converted, because
    // that conversion is undefined in C++.
    EXPECT_EQ(call("fs", "read", {reader.value, 2, 1e30}).code, "EINVAL");
    // The writing descriptor left the table when it was closed, so just the reader is counted.
    EXPECT_EQ(shims.openFileCount(), 1u);
    shims.closeAllFiles();
    EXPECT_EQ(shims.openFileCount(), 0u);
}

// A script holds at most 256 descriptors of the program's own; the open past them opens
// nothing, and a close makes room again. Bits outside the plain-file set are dropped.
TEST_F(ShimsTest, DescriptorsAreLimitedAndOpenPlainBlockingFiles)
{
    EXPECT_EQ(ExtensionNodeShims::openFlags(0x4) & ~O_CLOEXEC, O_RDONLY);
    EXPECT_EQ(ExtensionNodeShims::openFlags(0x1 | 0x100000 | 0x400000) & ~O_CLOEXEC, O_WRONLY);
    ASSERT_TRUE(call("fs", "writeFile", {path("f.txt"), b64("0123456789")}).ok);
    const auto nonBlocking = call("fs", "open", {path("f.txt"), 0x4});
    ASSERT_TRUE(nonBlocking.ok);
    // The number handed to the script is the process's own descriptor, which is why the test can
    // ask the system about it directly.
    EXPECT_EQ(::fcntl(nonBlocking.value.toInt(), F_GETFL) & O_NONBLOCK, 0);
    // No length reads nothing; position null reads on from where the last read stopped.
    EXPECT_EQ(call("fs", "read", {nonBlocking.value}).value.toString(), "");
    EXPECT_EQ(unb64(call("fs", "read", {nonBlocking.value, 4, QJsonValue()}).value), "0123");
    EXPECT_EQ(unb64(call("fs", "read", {nonBlocking.value, 2, 0}).value), "01");
    // The read at position 0 just above must not move the file's own position. The first read
    // stopped after "0123", so this one gives "45"; had the position moved, it would give "23".
    EXPECT_EQ(unb64(call("fs", "read", {nonBlocking.value, 2, QJsonValue()}).value), "45");
    ASSERT_TRUE(call("fs", "close", {nonBlocking.value}).ok);

    std::vector<QJsonValue> open;
    // Taken while the table is empty, so that the full table must add exactly 256 and closing
    // everything must return to this number.
    const int before = openDescriptorCount();
    for (int i = 0; i < 256; ++i) {
        const auto fd = call("fs", "open", {path("f.txt")});
        ASSERT_TRUE(fd.ok) << i << " " << fd.error.toStdString();
        open.push_back(fd.value);
    }
    const auto refused = call("fs", "open", {path("f.txt")});
    EXPECT_EQ(refused.code, "EMFILE");
    EXPECT_EQ(refused.error, QStringLiteral("EMFILE: too many open files, open '") + path("f.txt") + u'\'');
    // The refused open must not leave a descriptor behind: one opened first and refused afterwards
    // would make this 257.
    EXPECT_EQ(openDescriptorCount(), before + 256);
    // One close makes room for exactly one more open, which brings the table back to its limit.
    ASSERT_TRUE(call("fs", "close", {open.back()}).ok);
    EXPECT_TRUE(call("fs", "open", {path("f.txt")}).ok);
    shims.closeAllFiles();
    EXPECT_EQ(openDescriptorCount(), before);
}

TEST_F(ShimsTest, CryptoAgainstPublishedVectors)
{
    auto hex = [&](const QJsonValue& v) { return unb64(v).toHex(); };
    EXPECT_EQ(hex(call("crypto", "hash", {"sha256", b64("abc")}).value), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(hex(call("crypto", "hash", {"sha1", b64("abc")}).value), "a9993e364706816aba3e25717850c26c9cd0d89d");
    EXPECT_EQ(hex(call("crypto", "hash", {"md5", b64("")}).value), "d41d8cd98f00b204e9800998ecf8427e");
    // Eight bytes of the digest, 16 hex digits, are enough to tell that the right algorithm ran.
    EXPECT_EQ(hex(call("crypto", "hash", {"sha512", b64("abc")}).value).left(16), "ddaf35a193617aba");
    EXPECT_EQ(call("crypto", "hash", {"SHA3", b64("abc")}).error, "Unsupported hash algorithm 'SHA3'.");
    // RFC 4231 case 2.
    EXPECT_EQ(hex(call("crypto", "hmac", {"sha256", b64("what do ya want for nothing?"), b64("Jefe")}).value),
              "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
    // RFC 6070.
    EXPECT_EQ(hex(call("crypto", "pbkdf2", {"sha1", b64("password"), b64("salt"), 2, 20}).value), "ea600e44311f192490414fa62d3027f05da0c066");
    // SHA-1 gives 20 bytes and 25 are asked for, so the key needs a second block that is cut after
    // 5 bytes. The case above fits into one block and would not test the joining.
    EXPECT_EQ(hex(call("crypto", "pbkdf2", {"sha1", b64("passwordPASSWORDpassword"), b64("saltSALTsaltSALTsaltSALTsaltSALTsalt"), 4096, 25}).value),
              "3d2eec4fe41c849b80c8d83662c0e44a8b291a964cf2f07038");
    // 1e12 bytes is far beyond the key limit of 1 MiB and must be refused before memory is
    // reserved for it. The next line refuses zero iterations with the same code.
    EXPECT_EQ(call("crypto", "pbkdf2", {"sha1", b64("p"), b64("s"), 1, 1e12}).code, "ERR_OUT_OF_RANGE");
    EXPECT_EQ(call("crypto", "pbkdf2", {"sha1", b64("p"), b64("s"), 0, 10}).code, "ERR_OUT_OF_RANGE");
    EXPECT_EQ(call("crypto", "pbkdf2", {"whirlpool", b64("p"), b64("s"), 1, 10}).error, "Invalid digest: whirlpool");
    // RFC 7914, section 12; a memory limit below 128 * N * r is Node's parameter error.
    EXPECT_EQ(hex(call("crypto", "scrypt", {b64("password"), b64("NaCl"), 64, 1024, 8, 16, 32 << 20}).value).left(32),
              "fdbabe1c9d3472007856e7190d01e9fe");
    // The memory limit, the seventh argument, may be left out.
    EXPECT_EQ(hex(call("crypto", "scrypt", {b64(""), b64(""), 64, 16, 1, 1}).value).left(32), "77d6576238657b203b19ca42c18a0497");
    // N = 1024 and r = 8 need 128 · 1024 · 8 = 1048576 bytes, so a limit of 1024 is too small,
    // while the 32 MiB passed above were enough. The next line fails for another reason: N = 1000
    // is not a power of two.
    EXPECT_EQ(call("crypto", "scrypt", {b64("p"), b64("s"), 16, 1024, 8, 1, 1024}).code, "ERR_CRYPTO_INVALID_SCRYPT_PARAMS");
    EXPECT_EQ(call("crypto", "scrypt", {b64("p"), b64("s"), 16, 1000, 8, 1}).code, "ERR_CRYPTO_INVALID_SCRYPT_PARAMS");
    EXPECT_EQ(call("crypto", "random", {1e12}).code, "ERR_OUT_OF_RANGE");
    // Whole-file reads are capped too.
    { QFile big(path("big")); big.open(QIODevice::WriteOnly); big.write(QByteArray((1 << 20) + 1, 'x')); }
    // The file is one byte longer than the lowered limit, so this also fixes that the limit is not
    // rounded.
    EXPECT_EQ(call("fs", "readFile", {path("big")}).code, "EFBIG");
    EXPECT_EQ(unb64(call("crypto", "random", {16}).value).size(), 16);
    EXPECT_THAT(call("crypto", "uuid", {}).value.toString().toStdString(), ::testing::MatchesRegex("[0-9a-f-]{36}"));

    // FIPS-197 appendix C.1 (AES-128, one block, no padding) and a CBC round trip with padding.
    const QByteArray key = QByteArray::fromHex("000102030405060708090a0b0c0d0e0f");
    const QByteArray plain = QByteArray::fromHex("00112233445566778899aabbccddeeff");
    // The arguments are the mode, whether to decrypt, the key, the IV, the input and whether to
    // pad. Padding is off because it would add a second block to the single one in the published
    // vector.
    EXPECT_EQ(hex(call("crypto", "cipher", {"ecb", false, b64(key), "", b64(plain), false}).value), "69c4e0d86a7b0430d8cdb78070b4c55a");
    const QByteArray iv(16, '\x07');
    auto sealed = call("crypto", "cipher", {"cbc", false, b64(key), b64(iv), b64("secret text"), true});
    ASSERT_TRUE(sealed.ok);
    EXPECT_EQ(unb64(call("crypto", "cipher", {"cbc", true, b64(key), b64(iv), sealed.value, true}).value), "secret text");
    // Five bytes are not a whole number of 16-byte blocks, so they cannot be the output of this
    // cipher. The next line passes the same five bytes as the IV, which has to be 16 long.
    EXPECT_EQ(call("crypto", "cipher", {"cbc", true, b64(key), b64(iv), b64("short"), true}).code, "ERR_OSSL_WRONG_FINAL_BLOCK_LENGTH");
    EXPECT_EQ(call("crypto", "cipher", {"cbc", false, b64(key), b64("short"), b64("x"), true}).code, "ERR_CRYPTO_INVALID_IV");
    // GCM needs a tag, which this function has no place for; it goes through `gcmSeal` and
    // `gcmOpen` instead.
    EXPECT_EQ(call("crypto", "cipher", {"gcm", false, b64(key), b64(iv), b64("x"), true}).code, "ERR_CRYPTO_UNKNOWN_CIPHER");

    // NIST GCM test case 2 (AES-128, zero key and nonce, one zero block).
    const QByteArray zeroKey(16, '\0'), zeroNonce(12, '\0'), zeroBlock(16, '\0');
    // The arguments are the key, the nonce, the text and the additional data. The tag comes back
    // as a field of its own and is not attached to the ciphertext.
    const auto sealedGcm = call("crypto", "gcmSeal", {b64(zeroKey), b64(zeroNonce), b64(zeroBlock), ""}).value.toObject();
    EXPECT_EQ(hex(sealedGcm[QStringLiteral("ciphertext")]), "0388dace60b6a392f328c2b971b2fe78");
    EXPECT_EQ(hex(sealedGcm[QStringLiteral("tag")]), "ab6e47d42cec13bdf53a67b21257bddf");
    EXPECT_EQ(unb64(call("crypto", "gcmOpen", {b64(zeroKey), b64(zeroNonce), sealedGcm[QStringLiteral("ciphertext")], "", sealedGcm[QStringLiteral("tag")]}).value), zeroBlock);
    const auto forged = call("crypto", "gcmOpen", {b64(zeroKey), b64(zeroNonce), sealedGcm[QStringLiteral("ciphertext")], "", b64(QByteArray(16, '\1'))});
    // A failed authentication is a successful call with the value null. A caller has to look at
    // the value, because the flag does not tell.
    EXPECT_TRUE(forged.ok);
    EXPECT_TRUE(forged.value.isNull());
    // Any change to what was sealed is a failed authentication, answered with null.
    const auto sealedWithData = call("crypto", "gcmSeal", {b64(zeroKey), b64(zeroNonce), b64("text"), b64("aad")}).value.toObject();
    const QJsonValue text = sealedWithData[QStringLiteral("ciphertext")], tag = sealedWithData[QStringLiteral("tag")];
    EXPECT_EQ(unb64(call("crypto", "gcmOpen", {b64(zeroKey), b64(zeroNonce), text, b64("aad"), tag}).value), "text");
    // GCM encrypts as a stream, so one changed bit of ciphertext would change one bit of the text
    // without any other sign. The tag is what catches it.
    QByteArray flipped = unb64(text);
    flipped[0] = char(flipped[0] ^ 1);
    EXPECT_TRUE(call("crypto", "gcmOpen", {b64(zeroKey), b64(zeroNonce), b64(flipped), b64("aad"), tag}).value.isNull());
    // "aaD" differs from "aad" in one letter. The additional data is not encrypted but is covered
    // by the tag.
    EXPECT_TRUE(call("crypto", "gcmOpen", {b64(zeroKey), b64(zeroNonce), text, b64("aaD"), tag}).value.isNull());
    const auto empty = call("crypto", "gcmSeal", {b64(zeroKey), b64(zeroNonce), "", ""}).value.toObject();
    EXPECT_EQ(empty[QStringLiteral("ciphertext")].toString(), "");
    // An empty text still gets a full tag of 16 bytes, which then vouches for the additional data
    // alone.
    EXPECT_EQ(unb64(empty[QStringLiteral("tag")]).size(), 16);
    EXPECT_EQ(call("crypto", "gcmSeal", {"", b64(zeroNonce), b64("text"), ""}).code, "EUNKNOWN");
}

// Names are read as scripts write them: digests and HMACs by lower-cased name from one table,
// key derivation also without hyphens; a refusal repeats the name as it was passed.
TEST_F(ShimsTest, CryptoAlgorithmNames)
{
    auto hex = [&](const Answer& a) { return unb64(a.value).toHex(); };
    struct Case {
        const char* function;
        const char* name;
        const char* code; // empty: accepted
    };
    // The two name tables differ in both directions: "sha-256" and "sha224" work for key
    // derivation but not for digests, and "md5" is the reverse. Hyphens are dropped wherever they
    // stand, which is why "sha-2-56" is accepted.
    for (const Case& c : std::initializer_list<Case>{
             {"hash", "MD5", ""}, {"hash", "Sha1", ""}, {"hash", "SHA512", ""}, {"hash", "sha-256", "ENOSYS"},
             {"hash", "sha224", "ENOSYS"}, {"hash", "", "ENOSYS"}, {"hmac", "md5", ""}, {"hmac", "SHA384", ""},
             {"hmac", "sha224", "ENOSYS"}, {"hmac", "Sha-1", "ENOSYS"}, {"pbkdf2", "SHA-256", ""}, {"pbkdf2", "sha-2-56", ""},
             {"pbkdf2", "Sha224", ""}, {"pbkdf2", "md5", "ERR_CRYPTO_INVALID_DIGEST"}, {"pbkdf2", "", "ERR_CRYPTO_INVALID_DIGEST"}}) {
        // One argument list serves three functions. `hash` uses the name and the data, `hmac` also
        // the key, and `pbkdf2` reads the same values as password and salt, followed by one
        // iteration and 16 bytes.
        const auto answer = call("crypto", c.function, {c.name, b64("data"), b64("key"), 1, 16});
        EXPECT_EQ(answer.code.toStdString(), c.code) << c.function << " " << c.name;
        if (*c.code == 0)
            continue;
        const QString name = QString::fromLatin1(c.name);
        const QString expected = QLatin1String(c.function) == QLatin1String("pbkdf2") ? "Invalid digest: " + name
            : QLatin1String(c.function) == QLatin1String("hmac")                     ? "Unsupported HMAC algorithm '" + name + "'."
                                                                                      : "Unsupported hash algorithm '" + name + "'.";
        EXPECT_EQ(answer.error, expected);
    }
    // RFC 2202, HMAC-MD5 case 2; the message comes before the key.
    EXPECT_EQ(hex(call("crypto", "hmac", {"md5", b64("what do ya want for nothing?"), b64("Jefe")})), "750c783e6ab0b503eaa86e310a5db738");
    // The same two texts in swapped places must give another result, which proves that the order
    // is not lost on the way.
    EXPECT_NE(hex(call("crypto", "hmac", {"md5", b64("Jefe"), b64("what do ya want for nothing?")})), "750c783e6ab0b503eaa86e310a5db738");

    // RFC 6070, one iteration; the spelling of the digest does not change the key.
    const auto derive = [&](const QJsonValue& digest, const QJsonValue& iterations, const QJsonValue& keylen) {
        return call("crypto", "pbkdf2", {digest, b64("password"), b64("salt"), iterations, keylen});
    };
    EXPECT_EQ(hex(derive("SHA-1", 1, 20)), "0c60c80f961f0e71f3a9b524af6012062fe037a6");
    // Fractions are cut off, not rounded: 1.9 iterations count as 1 and 20.5 bytes as 20, which
    // gives the key of the line above. Rounding 1.9 to 2 would give another key.
    EXPECT_EQ(hex(derive("sha1", 1.9, 20.5)), "0c60c80f961f0e71f3a9b524af6012062fe037a6");
    EXPECT_EQ(derive("SHA-256", 3, 32).value, derive("sha256", 3, 32).value);
    // A length of zero is allowed and gives an empty key; that is why 0 is missing from the
    // refused lengths below.
    EXPECT_EQ(derive("sha256", 1, 0).value.toString(), "");
    EXPECT_TRUE(call("crypto", "pbkdf2", {"sha256", "", "", 1, 0}).ok);
    // 2147483648 is 2^31, one more than a signed 32-bit number holds. Text and null are refused as
    // well, with the message for a number out of range.
    for (const QJsonValue& iterations : {QJsonValue(0), QJsonValue(-1), QJsonValue(2147483648.0), QJsonValue("5"), QJsonValue()})
        EXPECT_EQ(derive("sha256", iterations, 8).error, "The value of \"iterations\" is out of range.");
    for (const QJsonValue& keylen : {QJsonValue(-1), QJsonValue(2147483648.0), QJsonValue()})
        EXPECT_EQ(derive("sha256", 1, keylen).error, "The value of \"keylen\" is out of range.");
    // The digest is checked first.
    EXPECT_EQ(derive("whirlpool", 0, -1).code, "ERR_CRYPTO_INVALID_DIGEST");
}

// Output lengths follow PKCS#7 padding; refusals come in a fixed order: the mode, the CBC
// IV, the length of a padded ciphertext, the key, then the block alignment.
TEST_F(ShimsTest, BlockCipherLengthsAndRefusals)
{
    const QByteArray key(16, '\x2a'), iv(16, '\x01');
    const auto cipher = [&](const QJsonValue& mode, bool decrypt, const QByteArray& k, const QByteArray& v, const QByteArray& input, bool padding) {
        return call("crypto", "cipher", {mode, decrypt, b64(k), b64(v), b64(input), padding});
    };
    // One row of the table. An empty `code` means that the input is accepted, and `outputLength`
    // is looked at just in that case.
    struct Case {
        const char* mode;
        bool decrypt;
        int keyLength, ivLength, inputLength;
        bool padding;
        const char* code;
        int outputLength;
    };
    // Padding adds 1 to 16 bytes, so 0 bytes become 16 and 16 become 32. Rows with two mistakes
    // fix the order of the checks: an IV of 17 with 3 bytes of input reports the IV, and a key of
    // 20 with 17 bytes to decrypt reports the length. Keys of 16, 24 and 32 bytes are accepted.
    for (const Case& c : std::initializer_list<Case>{
             {"cbc", false, 16, 16, 0, true, "", 16},
             {"cbc", false, 16, 16, 16, true, "", 32},
             {"ecb", false, 24, 5, 32, false, "", 32},
             {"ecb", false, 32, 0, 1, true, "", 16},
             {"CBC", false, 16, 16, 16, true, "ERR_CRYPTO_UNKNOWN_CIPHER", 0},
             {"aes-128-cbc", false, 16, 16, 16, true, "ERR_CRYPTO_UNKNOWN_CIPHER", 0},
             {"", false, 0, 0, 0, true, "ERR_CRYPTO_UNKNOWN_CIPHER", 0},
             {"cbc", false, 16, 15, 16, true, "ERR_CRYPTO_INVALID_IV", 0},
             {"cbc", true, 16, 17, 3, true, "ERR_CRYPTO_INVALID_IV", 0},
             {"cbc", true, 16, 16, 0, true, "ERR_OSSL_WRONG_FINAL_BLOCK_LENGTH", 0},
             {"ecb", true, 20, 0, 17, true, "ERR_OSSL_WRONG_FINAL_BLOCK_LENGTH", 0},
             {"ecb", false, 20, 0, 16, true, "EIO", 0},
             {"cbc", true, 0, 16, 16, false, "EIO", 0},
             {"ecb", false, 16, 0, 15, false, "ERR_OSSL_WRONG_FINAL_BLOCK_LENGTH", 0},
             {"cbc", true, 16, 16, 15, false, "ERR_OSSL_WRONG_FINAL_BLOCK_LENGTH", 0}}) {
        // The letters are arbitrary, because the outcome of these cases depends on the lengths
        // alone.
        const auto answer = cipher(c.mode, c.decrypt, QByteArray(c.keyLength, 'k'), QByteArray(c.ivLength, 'v'), QByteArray(c.inputLength, 'i'), c.padding);
        EXPECT_EQ(answer.code.toStdString(), c.code) << c.mode << " " << c.decrypt << " " << c.keyLength << " " << c.ivLength << " " << c.inputLength;
        if (*c.code == 0) {
            EXPECT_EQ(unb64(answer.value).size(), c.outputLength) << c.mode << " " << c.inputLength;
        }
    }
    // ECB does not look at the IV.
    EXPECT_EQ(cipher("ecb", false, key, "", "sixteen bytes!!!", true).value, cipher("ecb", false, key, "12345", "sixteen bytes!!!", true).value);
    // Without padding a decryption keeps the padding bytes; with it, bad padding is refused.
    const QByteArray padded = unb64(cipher("cbc", false, key, iv, "msg", true).value);
    // "msg" has 3 bytes, so PKCS#7 adds 13 bytes of value 13 (0x0d) to fill the block of 16.
    EXPECT_EQ(unb64(cipher("cbc", true, key, iv, padded, false).value), QByteArray("msg") + QByteArray(13, '\x0d'));
    // Three faulty endings: a count of 0, a count of 17 that is more than a block, and a count of
    // 2 after a byte that is 1 instead of 2.
    for (const QByteArray& plain : {QByteArray(15, 'p') + '\0', QByteArray(15, 'p') + '\x11', QByteArray(14, 'p') + "\x01\x02"}) {
        // Sealed without padding, so that the faulty ending is the last thing in the block and no
        // valid padding follows it.
        const QByteArray sealed = unb64(cipher("cbc", false, key, iv, plain, false).value);
        const auto refused = cipher("cbc", true, key, iv, sealed, true);
        EXPECT_EQ(refused.code, "ERR_OSSL_BAD_DECRYPT");
        EXPECT_EQ(refused.error, "error:1C800064:Provider routines::bad decrypt");
    }
    // Nothing, part of a block, exactly one block, and one byte more than two blocks.
    for (int length : {0, 1, 16, 33})
        EXPECT_EQ(unb64(cipher("cbc", true, key, iv, unb64(cipher("cbc", false, key, iv, QByteArray(length, 'm'), true).value), true).value),
                  QByteArray(length, 'm'));
}

TEST_F(ShimsTest, CompressionRoundTripsAndLimits)
{
    // 45 bytes repeated 100 times give 4500, repetitive enough that the packed form has to be
    // smaller.
    const QByteArray text = QByteArray("The quick brown fox jumps over the lazy dog. ").repeated(100);
    // The three pairs share one compression method and differ in what surrounds the data: a gzip
    // header, a zlib header or nothing. Each must therefore be opened by its own partner.
    for (auto [encode, decode] : {std::pair{"gzip", "gunzip"}, {"deflate", "inflate"}, {"deflateRaw", "inflateRaw"}}) {
        auto packed = call("zlib", encode, {b64(text)});
        ASSERT_TRUE(packed.ok) << encode;
        EXPECT_LT(unb64(packed.value).size(), text.size());
        EXPECT_EQ(unb64(call("zlib", decode, {packed.value}).value), text) << decode;
    }
    // These two bytes are the zlib header for the default compression level, as Node writes it.
    EXPECT_EQ(unb64(call("zlib", "deflate", {b64("")}).value).left(2), QByteArray("\x78\x9c", 2));
    EXPECT_EQ(call("zlib", "gunzip", {b64("not gzip at all, really")}).code, "EUNKNOWN");
    // A bomb: 4 MB of zeros stops at the limit (1 MiB here).
    const QByteArray zeros(4 << 20, '\0');
    // The limit is on what decompression produces. Packing 4 MiB is allowed, and the packed result
    // is small.
    auto bomb = call("zlib", "gzip", {b64(zeros)});
    auto opened = call("zlib", "gunzip", {bomb.value});
    EXPECT_FALSE(opened.ok);
    EXPECT_THAT(opened.error.toStdString(), ::testing::HasSubstr("limit of 1048576 bytes"));
}

TEST_F(ShimsTest, ChildProcessesRunCaptureAndTimeOut)
{
    // With `shell` the command is a shell line; without it, as in the `sleep` call below, it names
    // a program whose arguments come in a list.
    auto run = call("proc", "run", {QJsonObject{{"command", "printf out; printf err >&2; exit 3"}, {"shell", true}}});
    ASSERT_TRUE(run.ok) << run.error.toStdString();
    auto record = run.value.toObject();
    EXPECT_EQ(unb64(record[QStringLiteral("stdout")]), "out");
    EXPECT_EQ(unb64(record[QStringLiteral("stderr")]), "err");
    EXPECT_EQ(record[QStringLiteral("status")].toInt(), 3);
    EXPECT_TRUE(record[QStringLiteral("signal")].isNull());

    auto timed = call("proc", "run", {QJsonObject{{"command", "sleep"}, {"args", QJsonArray{"5"}}, {"timeout", 100}}});
    EXPECT_EQ(timed.value.toObject()[QStringLiteral("signal")].toString(), "SIGTERM");
    // For a child ended by a signal the status is the signal's number, 15 for SIGTERM, and not an
    // exit code. `signal` has to be read first to tell the two apart.
    EXPECT_EQ(timed.value.toObject()[QStringLiteral("status")].toInt(), 15);
    EXPECT_TRUE(timed.value.toObject()[QStringLiteral("timedOut")].toBool());
    // The key is absent, not false, when the time did not run out.
    EXPECT_FALSE(run.value.toObject().contains(QStringLiteral("timedOut")));

    // A megabyte on both pipes at once does not stall.
    auto big = call("proc", "run", {QJsonObject{{"command", "head -c 1048576 /dev/zero; head -c 1048576 /dev/zero >&2"}, {"shell", true}}});
    // A Linux pipe holds 64 KiB by default, far less than this. The child can finish only if both
    // pipes are emptied while it runs; reading one to its end first could leave it blocked on the
    // other.
    EXPECT_EQ(unb64(big.value.toObject()[QStringLiteral("stdout")]).size(), 1 << 20);
    EXPECT_EQ(unb64(big.value.toObject()[QStringLiteral("stderr")]).size(), 1 << 20);

    // A child that writes past the caller's maxBuffer keeps what fits and is ended, as Node
    // ends it, where the read went on for as long as the child wrote.
    auto runaway = call("proc", "run", {QJsonObject{{"command", "yes"}, {"maxBuffer", 1000}}});
    ASSERT_TRUE(runaway.ok) << runaway.error.toStdString();
    // "y" and a line break are two bytes, so 500 of them fill the limit of 1000 exactly.
    EXPECT_EQ(unb64(runaway.value.toObject()[QStringLiteral("stdout")]), QByteArray("y\n").repeated(500));
    EXPECT_TRUE(runaway.value.toObject()[QStringLiteral("maxBufferExceeded")].toBool());
    EXPECT_EQ(runaway.value.toObject()[QStringLiteral("signal")].toString(), "SIGTERM");
    EXPECT_FALSE(big.value.toObject().contains(QStringLiteral("maxBufferExceeded")));

    // `cat` ends when its input ends, so the run returns only because the pipe is closed after the
    // three bytes.
    auto input = call("proc", "run", {QJsonObject{{"command", "cat"}, {"input", b64("fed")}}});
    EXPECT_EQ(unb64(input.value.toObject()[QStringLiteral("stdout")]), "fed");

    // A program that cannot be started is a failed call and not a record with a status. The next
    // line gives a text where the options object belongs, which counts as no command.
    EXPECT_EQ(call("proc", "run", {QJsonObject{{"command", "no-such-program-kv"}}}).error, "ENOENT: no such file or directory, spawn 'no-such-program-kv'");
    EXPECT_EQ(call("proc", "run", {"ls"}).error, "No command given.");
    EXPECT_EQ(call("proc", "exec", {QJsonObject{{"command", "ls"}}}).error, "child_process.exec is not supported.");
    // For kill(2), process 0 means the caller's whole process group, this program included, so the
    // request is refused.
    EXPECT_EQ(call("proc", "kill", {0, 15}).error, "kill EPERM");
    EXPECT_EQ(call("proc", "kill", {1.5, 15}).error, "kill EINVAL");
    // Signal 0 asks whether a process exists without sending it anything. The test takes the
    // number 999999 to be unused.
    EXPECT_EQ(call("proc", "kill", {999999, 0}).error, "kill ESRCH");
}

// A child that a signal other than SIGTERM ends says which signal it was, as Node names it.
TEST_F(ShimsTest, ChildProcessSignalsAreNamed)
{
    for (auto [signal, name] : {std::pair{2, "SIGINT"}, {9, "SIGKILL"}, {1, "SIGHUP"}}) {
        // `$$` is the shell's own process id, so the shell sends the signal to itself and is the
        // child that ends.
        const auto run = call("proc", "run", {QJsonObject{{"command", QStringLiteral("kill -%1 $$").arg(signal)}, {"shell", true}}});
        ASSERT_TRUE(run.ok) << run.error.toStdString();
        EXPECT_EQ(run.value.toObject()[QStringLiteral("status")].toInt(), signal);
        EXPECT_EQ(run.value.toObject()[QStringLiteral("signal")].toString().toStdString(), name);
    }
}

// Open descriptors of the extension stand in for a child's standard streams; the rest stay
// captured, and the descriptors stay open afterwards.
TEST_F(ShimsTest, ChildStreamsFromOpenDescriptors)
{
    ASSERT_TRUE(call("fs", "writeFile", {path("in.txt"), b64("from the file")}).ok);
    const auto input = call("fs", "open", {path("in.txt"), 0});
    const auto output = call("fs", "open", {path("out.txt"), 0x1 | 0x200 | 0x400});
    ASSERT_TRUE(input.ok && output.ok);
    // Standard input from a descriptor wins over "input"; 12345 names no descriptor.
    const auto run = call("proc", "run", {QJsonObject{{"command", "cat; printf oops >&2"}, {"shell", true}, {"input", b64("fed")},
                                                     {"stdio", QJsonArray{input.value, output.value, 12345}}}});
    ASSERT_TRUE(run.ok) << run.error.toStdString();
    const auto record = run.value.toObject();
    // The output went into the file, so there is nothing to return. Standard error was given a
    // number that names no descriptor and was captured as usual.
    EXPECT_EQ(record[QStringLiteral("stdout")].toString(), "");
    EXPECT_EQ(unb64(record[QStringLiteral("stderr")]), "oops");
    EXPECT_EQ(record[QStringLiteral("status")].toInt(), 0);
    EXPECT_EQ(unb64(call("fs", "readFile", {path("out.txt")}).value), "from the file");
    EXPECT_EQ(shims.openFileCount(), 2u);
    // A child started in the background writes there too.
    const auto started = call("proc", "start", {QJsonObject{{"command", "printf more"}, {"shell", true}, {"detached", true},
                                                           {"stdio", QJsonArray{"pipe", output.value}}}});
    ASSERT_TRUE(started.ok);
    // The child shares the position of the open file, so "more" lands after the 13 bytes written
    // by the first run and does not replace them. `start` returns before the child is done, hence
    // the polling.
    EXPECT_TRUE(testing::waitUntil([&] { return unb64(call("fs", "readFile", {path("out.txt")}).value) == "from the filemore"; },
                                   std::chrono::seconds(30)));
    // A "stdio" that is not a list leaves the defaults.
    const auto plain = call("proc", "run", {QJsonObject{{"command", "printf hi"}, {"shell", true}, {"stdio", "inherit"}}});
    EXPECT_EQ(unb64(plain.value.toObject()[QStringLiteral("stdout")]), "hi");
}

// Counts the raw entries, which include ".", ".." and the descriptor that reads the folder. Use it
// for differences, with the same extra entries on both sides.
int openDescriptors()
{
    int count = 0;
    if (DIR* d = opendir("/proc/self/fd")) {
        while (readdir(d))
            ++count;
        closedir(d);
    }
    return count;
}

// Follows one child from start to its last wait, then starts many and checks that no descriptor
// stays behind.
TEST_F(ShimsTest, StartedChildrenAreReadWaitedAndNeverLeakDescriptors)
{
    QObject context;
    auto started = call("proc", "start", {QJsonObject{{"command", "printf hello; exit 4"}, {"shell", true}}});
    ASSERT_TRUE(started.ok);
    const double pid = started.value.toDouble();
    // Empty until the reply arrives. The callbacks hold references to these, so each reply has to
    // be in before the test ends.
    std::optional<HostCallResult> chunk, result, again;
    ExtensionAsyncProcess::read({RenderValue::number(pid)}, &context, [&](HostCallResult r) { chunk = r; });
    ASSERT_TRUE(testing::waitUntil([&] { return chunk.has_value(); }));
    // The first star opens the optional and the second the successful result. Output arrives as
    // base64, as in the synchronous calls.
    EXPECT_EQ(QByteArray::fromBase64((**chunk)->toString().toLatin1()), "hello");
    // The process id may be sent as decimal text as well as a number.
    ExtensionAsyncProcess::wait({RenderValue::string(QString::number(qint64(pid)))}, &context, [&](HostCallResult r) { result = r; });
    ASSERT_TRUE(testing::waitUntil([&] { return result.has_value(); }));
    EXPECT_EQ((**result)->toObject()[QStringLiteral("status")].toInt(), 4);
    ExtensionAsyncProcess::wait({RenderValue::number(pid)}, &context, [&](HostCallResult r) { again = r; });
    // Checked without polling: for an id that is no longer in the table the reply comes before
    // `wait` returns. The first wait has taken the child out.
    ASSERT_TRUE(again.has_value());
    ASSERT_FALSE(*again);
    EXPECT_EQ(again->error(), QStringLiteral("No running child process with that pid."));

    // Un-waited and detached children are reaped and their pipes closed.
    const int before = openDescriptors();
    // Even numbers are detached. Of the 100 others, every second one is followed by a synchronous
    // run, so 50 such runs wait for a child of their own while earlier ones are still to be
    // reaped.
    for (int i = 0; i < 200; ++i) {
        const bool detached = i % 2 == 0;
        ASSERT_TRUE(call("proc", "start", {QJsonObject{{"command", "true"}, {"detached", detached}}}).ok);
        if (!detached && i % 4 == 1) {
            auto run = call("proc", "run", {QJsonObject{{"command", "true"}}});
            ASSERT_TRUE(run.ok);
        }
    }
    shims.closeAllFiles();
    // The table is empty as soon as `closeAllFiles` returns. The pipes are closed in the
    // background, so their count is polled in the next line, with room for two unrelated
    // descriptors.
    EXPECT_EQ(ExtensionAsyncProcess::trackedCount(), 0u);
    ASSERT_TRUE(testing::waitUntil([&] { return openDescriptors() <= before + 2; }, std::chrono::seconds(10)));
}

// Reads and waits last as long as their child, which may be for ever. On a computer with one
// processor the shared pool has one thread: children that write nothing must not keep the
// read of another child, which has written, from answering.
TEST_F(ShimsTest, ChildrenThatWriteNothingDoNotHoldUpTheReadsOfOthers)
{
    QThreadPool* pool = QThreadPool::globalInstance();
    const int threads = pool->maxThreadCount();
    // The pool belongs to the whole process. One thread makes the fault certain: a single blocked
    // read in the pool would hold up the rest.
    pool->setMaxThreadCount(1);
    QObject context;
    int answers = 0;
    for (int i = 0; i < 2; ++i) {
        const auto silent = call("proc", "start", {QJsonObject{{"command", "sleep"}, {"args", QJsonArray{"600"}}}});
        ASSERT_TRUE(silent.ok);
        const double pid = silent.value.toDouble();
        ExtensionAsyncProcess::read({RenderValue::number(pid)}, &context, [&](HostCallResult) { ++answers; });
        ExtensionAsyncProcess::read({RenderValue::number(pid), RenderValue::number(2)}, &context, [&](HostCallResult) { ++answers; });
    }
    const auto silent = call("proc", "start", {QJsonObject{{"command", "sleep"}, {"args", QJsonArray{"600"}}}});
    ASSERT_TRUE(silent.ok);
    ExtensionAsyncProcess::wait({RenderValue::number(silent.value.toDouble())}, &context, [&](HostCallResult) { ++answers; });

    const auto talking = call("proc", "start", {QJsonObject{{"command", "printf hello"}, {"shell", true}}});
    ASSERT_TRUE(talking.ok);
    std::optional<HostCallResult> chunk;
    ExtensionAsyncProcess::read({RenderValue::number(talking.value.toDouble())}, &context, [&](HostCallResult r) { chunk = r; });
    const bool answered = testing::waitUntil([&] { return chunk.has_value(); }, std::chrono::seconds(30));
    // None of the silent children may have answered so far; otherwise they would not have been in
    // the way and the test would prove nothing.
    EXPECT_EQ(answers, 0);
    // Ends the silent children, so that their reads and the wait return and free what they hold.
    shims.closeAllFiles();
    // Five replies are due: two reads for each of two children, and one wait. They write to
    // variables of this function through references, so the test must not go on until they are in,
    // even if the main check has failed.
    ASSERT_TRUE(testing::waitUntil([&] { return answers == 5 && (answered || chunk.has_value()); }, std::chrono::seconds(60)));
    // Restored before the assertions that follow can leave the function, so that their failure
    // does not slow down other tests.
    pool->setMaxThreadCount(threads);
    ASSERT_TRUE(answered) << "the read of a child that wrote waited behind those of children that wrote nothing";
    ASSERT_TRUE(*chunk);
    EXPECT_EQ(QByteArray::fromBase64((**chunk)->toString().toLatin1()), "hello");
}

// The end of a session frees a synchronous run from a program that would not end, refuses new
// runs and long sleeps until the session's files are closed, and ends the programs it started
// in the background unless they were started detached or ended by themselves.
TEST_F(ShimsTest, TheEndOfASessionEndsItsPrograms)
{
    const QString marker = path("pid");
    // Written by the runner and polled here, so it is atomic. `blocked` is a plain value and may
    // be read only after the join.
    std::atomic<bool> returned{false};
    Answer blocked;
    // A synchronous run blocks its thread, so it needs one of its own for `interrupt` to be called
    // from outside.
    std::thread runner([&] {
        // The shell writes its process id and then turns into `sleep` through exec, keeping that
        // id. The signal thus reaches the sleeping program itself.
        blocked = call("proc", "run", {QJsonObject{{"command", QStringLiteral("echo $$ > '%1'; exec sleep 600").arg(marker)}, {"shell", true}}});
        returned = true;
    });
    // The redirection creates the file before anything is written to it, so the size is polled and
    // not whether the file exists.
    ASSERT_TRUE(testing::waitUntil([&] { return QFileInfo(marker).size() > 0; }, std::chrono::seconds(30)));
    shims.interrupt();
    // Kept in a variable and asserted after the join: leaving the function with the thread still
    // running would end the whole test program.
    const bool freed = testing::waitUntil([&] { return returned.load(); }, std::chrono::seconds(30));
    if (!freed)
        shims.closeAllFiles(); // lets nothing hang; the failure below says what went wrong
    runner.join();
    ASSERT_TRUE(freed);
    EXPECT_EQ(blocked.value.toObject()[QStringLiteral("signal")].toString(), "SIGTERM");
    // The interruption lasts. It holds for later calls too, until `closeAllFiles` ends the
    // session.
    EXPECT_EQ(call("proc", "run", {QJsonObject{{"command", "true"}}}).error, "The command has ended.");
    EXPECT_TRUE(call("atomics", "wait", {600000}).ok) << "a synchronous sleep of an ending session returns at once";

    const auto tracked = call("proc", "start", {QJsonObject{{"command", "sleep"}, {"args", QJsonArray{"600"}}}});
    const auto detached = call("proc", "start", {QJsonObject{{"command", "sleep"}, {"args", QJsonArray{"600"}}, {"detached", true}}});
    // A launcher that hands over to a program of its own and ends: what it started stays.
    const QString handedOver = path("handed-over");
    // The inner `sleep` writes to /dev/null, so it does not hold the launcher's pipes open. `$!`
    // is its process id, and the launcher itself ends right after writing it.
    const auto launcher = call("proc", "start", {QJsonObject{{"command", QStringLiteral("sleep 600 >/dev/null 2>&1 & echo $! > '%1'").arg(handedOver)},
                                                            {"shell", true}}});
    ASSERT_TRUE(tracked.ok && detached.ok && launcher.ok);
    ASSERT_TRUE(testing::waitUntil([&] { return QFileInfo(handedOver).size() > 0; }, std::chrono::seconds(30)));
    QFile pidFile(handedOver);
    ASSERT_TRUE(pidFile.open(QIODevice::ReadOnly));
    const pid_t handedOverPid = pid_t(pidFile.readAll().trimmed().toInt());
    const pid_t trackedPid = pid_t(tracked.value.toDouble()), detachedPid = pid_t(detached.value.toDouble());
    const pid_t launcherPid = pid_t(launcher.value.toDouble());
    shims.closeAllFiles();
    // Signal 0 still finds a process that has ended but has not been reaped. This therefore shows
    // that both children were ended and also collected.
    EXPECT_TRUE(testing::waitUntil([&] { return ::kill(trackedPid, 0) != 0 && ::kill(launcherPid, 0) != 0; }, std::chrono::seconds(30)));
    EXPECT_EQ(::kill(detachedPid, 0), 0) << "a detached program outlives its command";
    EXPECT_EQ(::kill(handedOverPid, 0), 0) << "what a launcher that ended by itself started stays";
    ::kill(detachedPid, SIGKILL);
    ::kill(handedOverPid, SIGKILL);
    EXPECT_TRUE(call("proc", "run", {QJsonObject{{"command", "true"}}}).ok) << "the next session runs programs again";
}

// A program handed input that it never reads (a detached one may outlive the program) leaves
// the write of that input blocked: the quit, which counts the writing thread, still ends at once
// and leaves no thread behind. The quit's signal holds for good, so this runs in a process of
// its own.
TEST_F(ShimsTest, InputAProgramNeverReadsDoesNotHoldTheQuit)
{
    // The "threadsafe" style runs the test program anew for the death test instead of going on in
    // a plain fork, which would copy just one of the threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The exit code tells the outcome: 0 for success, 1 if the quit did not end in time, 2 if the
    // program did not start, and 3 if the write was not blocked to begin with.
    const auto quitWithUnreadInput = [this](bool detached) {
        const QByteArray input(4 << 20, 'x'); // far more than a pipe holds
        const auto started = call("proc", "start", {QJsonObject{{"command", "sleep"}, {"args", QJsonArray{"600"}},
                                                                {"detached", detached}, {"input", b64(input)}}});
        if (!started.ok)
            ::_exit(2);
        const pid_t pid = pid_t(started.value.toDouble());
        // Makes sure of the precondition. If the threads finish within 200 ms, nothing is blocked,
        // and a quick quit afterwards would prove nothing.
        const bool blockedBefore = !waitForOwnThreads(QDeadlineTimer(200));
        // Far longer than any quit's bound: the old write waited for as long as the program lived.
        const bool ended = waitForBackgroundWork(QDeadlineTimer(std::chrono::seconds(60)));
        ::kill(pid, SIGKILL);
        ::_exit(!blockedBefore ? 3 : ended ? 0 : 1);
    };
    for (const bool detached : {false, true}) {
        SCOPED_TRACE(detached ? "detached" : "tracked");
        // The lambda runs in the separate process and leaves through `_exit`; this process just
        // compares the code.
        EXPECT_EXIT(quitWithUnreadInput(detached), ::testing::ExitedWithCode(0), "");
    }
}

TEST(ExtensionNodeShimsDnsTest, LooksUpIPv4AddressesEachOnce)
{
    EXPECT_EQ(ExtensionNodeShims::lookupHost(QStringLiteral("localhost")), QStringList{QStringLiteral("127.0.0.1")});
    // A name that has an IPv6 address at most, a name under the reserved domain "invalid", and no
    // name. The empty list does not tell these cases apart.
    for (const char* name : {"ip6-localhost", "no-such-host.invalid", ""})
        EXPECT_TRUE(ExtensionNodeShims::lookupHost(QString::fromLatin1(name)).isEmpty()) << name;
}

// Interfaces as getifaddrs lists them: only those up and running count, and a mask whose one
// bits are not all in front has no prefix.
TEST(ExtensionNodeShimsOsTest, InterfaceRecordsFromAList)
{
    // One entry of the list in readable form, from which the system's structures are built below.
    struct Address {
        const char* name;
        unsigned flags;
        int family;
        const char* address;
        const char* mask; // nullptr: no mask
        std::uint32_t scope = 0;
    };
    const std::vector<Address> table{
        {"lo", IFF_UP | IFF_RUNNING | IFF_LOOPBACK, AF_INET, "127.0.0.1", "255.0.0.0"},
        {"lo", IFF_UP | IFF_RUNNING | IFF_LOOPBACK, AF_INET6, "::1", "ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff"},
        {"eth0", IFF_UP, AF_INET, "10.0.0.2", "255.255.255.0"},          // up, not running
        {"eth1", IFF_RUNNING, AF_INET, "10.0.1.2", "255.255.255.0"},     // down
        {"eth2", IFF_UP | IFF_RUNNING, AF_PACKET, nullptr, nullptr},     // link layer
        {"eth3", IFF_UP | IFF_RUNNING, AF_INET, "10.1.2.3", "255.0.255.0"},
        {"eth3", IFF_UP | IFF_RUNNING, AF_INET6, "fe80::1", "ffff:ffff:ffff:ffff::", 7},
        {"tun0", IFF_UP | IFF_RUNNING, AF_INET, "192.168.9.9", nullptr},
    };
    // Sized in full before any pointer is taken. The entries point to each other and into the two
    // address vectors, and a vector that grew would move its elements and break those pointers.
    std::vector<ifaddrs> entries(table.size());
    std::vector<sockaddr_storage> addresses(table.size()), masks(table.size());
    for (std::size_t i = 0; i < table.size(); ++i) {
        const Address& row = table[i];
        ifaddrs& entry = entries[i];
        entry = {};
        entry.ifa_next = i + 1 < table.size() ? &entries[i + 1] : nullptr;
        entry.ifa_name = const_cast<char*>(row.name);
        entry.ifa_flags = row.flags;
        // Writes the address into storage owned by the vectors and returns a pointer to it. For a
        // family other than IPv4 and IPv6 just the family is set, which is enough for the
        // link-layer entry to be recognized.
        const auto fill = [&](sockaddr_storage& storage, const char* text) {
            storage = {};
            storage.ss_family = sa_family_t(row.family);
            if (row.family == AF_INET)
                ::inet_pton(AF_INET, text, &reinterpret_cast<sockaddr_in&>(storage).sin_addr);
            else if (row.family == AF_INET6) {
                ::inet_pton(AF_INET6, text, &reinterpret_cast<sockaddr_in6&>(storage).sin6_addr);
                reinterpret_cast<sockaddr_in6&>(storage).sin6_scope_id = row.scope;
            }
            return reinterpret_cast<sockaddr*>(&storage);
        };
        entry.ifa_addr = fill(addresses[i], row.address ? row.address : "");
        // A missing mask stays a null pointer, as on tun0, and must not be followed.
        entry.ifa_netmask = row.mask ? fill(masks[i], row.mask) : nullptr;
    }
    const auto records = ExtensionNodeShims::interfaceRecords(entries.data());
    ASSERT_TRUE(records.has_value()) << records.error().message.toStdString();
    struct Expected {
        const char* name;
        const char* address;
        const char* netmask;
        const char* family;
        bool internal;
        const char* cidr; // nullptr: null
    };
    const std::vector<Expected> expected{
        {"lo", "127.0.0.1", "255.0.0.0", "IPv4", true, "127.0.0.1/8"},
        {"lo", "::1", "ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff", "IPv6", true, "::1/128"},
        {"eth3", "10.1.2.3", "255.0.255.0", "IPv4", false, nullptr},
        {"eth3", "fe80::1", "ffff:ffff:ffff:ffff::", "IPv6", false, "fe80::1/64"},
        {"tun0", "192.168.9.9", "0.0.0.0", "IPv4", false, "192.168.9.9/0"},
    };
    ASSERT_EQ(records->size(), qsizetype(expected.size())) << QJsonDocument(*records).toJson().toStdString();
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const QJsonObject record = records->at(qsizetype(i)).toObject();
        const Expected& e = expected[i];
        SCOPED_TRACE(e.address);
        EXPECT_EQ(record["name"].toString(), e.name);
        EXPECT_EQ(record["address"].toString(), e.address);
        EXPECT_EQ(record["netmask"].toString(), e.netmask);
        EXPECT_EQ(record["family"].toString(), e.family);
        EXPECT_EQ(record["internal"].toBool(), e.internal);
        EXPECT_EQ(record["mac"].toString(), "00:00:00:00:00:00");
        if (e.cidr)
            EXPECT_EQ(record["cidr"].toString(), e.cidr);
        else
            EXPECT_TRUE(record["cidr"].isNull());
        EXPECT_EQ(record.contains("scopeid"), std::string_view(e.family) == "IPv6");
    }
    // Record 3 is fe80::1, whose entry carries scope 7. The other IPv6 record has the key too, as
    // the loop checks.
    EXPECT_EQ(records->at(3).toObject()["scopeid"].toDouble(), 7);

    const unsigned char holes[] = {0xFF, 0xFE, 0x01, 0x00}, partial[] = {0xFF, 0xF0, 0x00, 0x00};
    // The lone one bit in the third byte comes after zeros, so there is no prefix. In `partial`
    // the count is 8 + 4 = 12.
    EXPECT_EQ(ExtensionNodeShims::prefixLength(holes, 4), std::nullopt);
    EXPECT_EQ(ExtensionNodeShims::prefixLength(partial, 4), 12);
}

TEST(ExtensionNodeShimsOsTest, ProcessorTimesAreTheKernelsTicksInMilliseconds)
{
    // The first line, without a number after "cpu", is the sum over the processors and must not
    // become a record. The lines that do not start with "cpu" are passed over.
    const QByteArray stat = "cpu  300 20 50 9000 5 7 0 0 0 0\n"
                            "cpu0 100 10 20 4000 2 3 0 0 0 0\n"
                            "cpu1 200 10 30 5000 3 4 0 0 0 0\n"
                            "intr 12345\nctxt 999\n";
    const auto records = ExtensionNodeShims::cpuRecords(stat, 100, QStringLiteral("Test CPU"));
    ASSERT_TRUE(records.has_value());
    ASSERT_EQ(records->size(), 2);
    const QJsonObject first = records->at(0).toObject();
    EXPECT_EQ(first["model"].toString(), "Test CPU");
    EXPECT_EQ(first["speed"].toDouble(), 0);
    const QJsonObject times = first["times"].toObject();
    // At 100 ticks per second one tick is 10 ms, so 100 ticks of user time are 1000 ms.
    EXPECT_EQ(times["user"].toDouble(), 1000);
    EXPECT_EQ(times["nice"].toDouble(), 100);
    EXPECT_EQ(times["sys"].toDouble(), 200);
    // 4000 ticks from the fourth column alone. The fifth, time spent waiting for input and output,
    // is not added, or the result would be 40020.
    EXPECT_EQ(times["idle"].toDouble(), 40000);
    // The sixth column, 3 ticks. Reading the fifth by mistake would give 20.
    EXPECT_EQ(times["irq"].toDouble(), 30);
    // At 250 ticks per second one tick is 4 ms, so the 200 ticks of the second processor are 800
    // ms.
    EXPECT_EQ(ExtensionNodeShims::cpuRecords(stat, 250, {})->at(1).toObject()["times"].toObject()["user"].toDouble(), 800);
    // A text without a processor line is an error, not an empty list.
    EXPECT_EQ(ExtensionNodeShims::cpuRecords("intr 1\n", 100, {}).error().code, "EIO");

    // This machine: one record per processor, and it has spent time somewhere.
    ExtensionNodeShims shims;
    const QJsonObject live = QJsonDocument::fromJson(shims.call("os", "cpus", "[]").toUtf8()).object();
    ASSERT_TRUE(live["ok"].toBool()) << live["error"].toString().toStdString();
    const QJsonArray cpus = live["value"].toArray();
    ASSERT_FALSE(cpus.isEmpty());
    // Single counters may well be zero on a real machine, so the sum over all of them is checked.
    double spent = 0;
    for (const QJsonValue& cpu : cpus)
        for (const QJsonValue& value : cpu.toObject()["times"].toObject())
            spent += value.toDouble();
    EXPECT_GT(spent, 0);
    const QJsonObject unknown = QJsonDocument::fromJson(shims.call("os", "hostname", "[]").toUtf8()).object();
    EXPECT_EQ(unknown["error"].toString(), "os.hostname is not supported.");
    EXPECT_EQ(unknown["code"].toString(), "ENOSYS");
    const QJsonObject interfaces = QJsonDocument::fromJson(shims.call("os", "networkInterfaces", "[]").toUtf8()).object();
    ASSERT_TRUE(interfaces["ok"].toBool());
    // The loopback address with its prefix is the one record expected on whatever machine runs the
    // test; the others depend on its network.
    bool loopback = false;
    for (const QJsonValue& record : interfaces["value"].toArray())
        loopback |= record.toObject()["cidr"].toString() == QStringLiteral("127.0.0.1/8");
    EXPECT_TRUE(loopback) << QJsonDocument(interfaces).toJson().toStdString();
}

} // namespace
} // namespace kv::extensions
