#include "files/desktop/qt_file_desktop.h"

#include "platform/memory/memory_pasteboard.h"
#include "platform/web_link.h"
#include "testing/event_loop.h"
#include "testing/fake_xdg_open.h"
#include "testing/temp_home.h"

#include <QClipboard>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMimeData>

#include <gtest/gtest.h>

#include <fstream>

#include <sys/stat.h>
#include <unistd.h>

namespace kv::files {
namespace {

TEST(QtFileDesktopTest, ClipboardTrashAndMissingFiles)
{
    testing::TemporaryHome home;
    int pastes = 0;
    QtFileDesktop desktop([&] { ++pastes; });

    desktop.setClipboardText("/h/a.txt");
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "/h/a.txt");
    EXPECT_FALSE(QGuiApplication::clipboard()->mimeData()->hasUrls()) << "plain text only";
    const QString file = home.writeFile("Documents/old.txt", "x");
    desktop.setClipboardFile(QUrl::fromLocalFile(file));
    EXPECT_EQ(QGuiApplication::clipboard()->mimeData()->urls(), QList<QUrl> {QUrl::fromLocalFile(file)});
    EXPECT_EQ(QGuiApplication::clipboard()->text(), file);
    desktop.paste();
    EXPECT_EQ(pastes, 1);

    // The freedesktop trash of the (temporary) home.
    ASSERT_TRUE(desktop.moveToTrash(QUrl::fromLocalFile(file)));
    EXPECT_FALSE(QFile::exists(file));
    // A folder's result carries the URL with the trailing slash.
    const QString folder = QFileInfo(home.writeFile("Old/inside.txt", "x")).absolutePath();
    ASSERT_TRUE(desktop.moveToTrash(FileSearchResult::derive(folder, true, home.paths().home()).url));
    EXPECT_FALSE(QFile::exists(folder));
    EXPECT_FALSE(QDir(home.paths().dataHome() + "/Trash/files").isEmpty());
    EXPECT_FALSE(desktop.moveToTrash(QUrl::fromLocalFile(file)));

    std::optional<QString> error;
    desktop.open(QUrl::fromLocalFile(file), [&](std::optional<QString> e) { error = e; });
    EXPECT_EQ(error, QString("The file doesn’t exist."));
}

// Opening waits for the desktop's answer: a file of a type no program is set for, or a folder
// with no file manager, says so and how to set one, where the toolkit's opener only saw xdg-open
// start. A name that is not UTF-8 reaches xdg-open as its own bytes.
TEST(QtFileDesktopTest, OpeningSaysWhenNoProgramTookTheFile)
{
    testing::TemporaryHome home;
    QtFileDesktop desktop([] {});
    const QString file = home.writeFile("Documents/plan.odt", "x");
    const QString folder = QFileInfo(file).absolutePath();
    const QByteArray raw = QFile::encodeName(folder) + "/report\xff.txt";
    std::ofstream(raw.toStdString()).put('x');
    const QUrl rawUrl = FileSearchResult::fromPathBytes(raw.toStdString(), false, home.paths().home()).url;
    // Status 4 is what GNOME's and Xfce's openers end with both where none is set and where the
    // program failed: the desktop's list of default programs tells which.
    const struct {
        int status;
        QUrl url;
        std::optional<QString> expected;
        std::optional<QByteArray> defaultProgram = std::nullopt;
        QString askedType = {};
    } cases[] = {
        {3, QUrl::fromLocalFile(file), noFileApplicationSentence()},
        {3, QUrl::fromLocalFile(folder), noFileManagerSentence()},
        {0, rawUrl, std::nullopt},
        {4, QUrl::fromLocalFile(file), noFileApplicationSentence(), "", QStringLiteral("application/x-kestrova-test")},
        {4, QUrl::fromLocalFile(folder), noFileManagerSentence(), "", QStringLiteral("inode/directory")},
        {4, QUrl::fromLocalFile(file), QStringLiteral("The program could not open the file (xdg-open ended with status 4)."),
         "libreoffice-writer.desktop", QStringLiteral("application/x-kestrova-test")},
    };
    for (const auto& c : cases) {
        testing::FakeXdgOpen opener(c.status, c.defaultProgram);
        bool answered = false;
        std::optional<QString> error;
        desktop.open(c.url, [&](std::optional<QString> e) {
            answered = true;
            error = e;
        });
        ASSERT_TRUE(testing::waitUntil([&] { return answered; }, std::chrono::seconds(60))) << c.url.toString().toStdString();
        EXPECT_EQ(error, c.expected) << c.url.toString().toStdString();
        if (c.defaultProgram) {
            EXPECT_EQ(opener.asked(), QStringList{c.askedType}) << c.url.toString().toStdString();
        }
        ASSERT_EQ(opener.opened().size(), 1);
        if (c.url == rawUrl) {
            EXPECT_TRUE(opener.opened().front().endsWith(QStringLiteral("/report%FF.txt"))) << opener.opened().front().toStdString();
        }
    }
    ::unlink(raw.constData()); // the temporary home cannot remove a name that is not UTF-8
}

// Without a file manager on the bus, Show in File Manager opens the file's folder; one whose name
// is not UTF-8 reaches xdg-open as its bytes, not as a text naming another folder or none.
TEST(QtFileDesktopTest, ShowingAFileWithoutAFileManagerOpensItsOwnFolder)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected() && bus.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.FileManager1")))
        GTEST_SKIP() << "a file manager on this session's bus answers";
    testing::TemporaryHome home;
    QtFileDesktop desktop([] {});
    const QString plain = home.writeFile("My Files/plan.odt", "x");
    const QByteArray rawFolder = QFile::encodeName(home.paths().home()) + "/caf\xe9";
    ASSERT_EQ(::mkdir(rawFolder.constData(), 0700), 0);
    const QByteArray rawFile = rawFolder + "/report.txt";
    std::ofstream(rawFile.toStdString()).put('x');
    const struct {
        QUrl url;
        QByteArray folder;
    } cases[] = {
        {QUrl::fromLocalFile(plain), QFile::encodeName(QFileInfo(plain).absolutePath())},
        {FileSearchResult::fromPathBytes(rawFile.toStdString(), false, home.paths().home()).url, rawFolder},
    };
    for (const auto& c : cases) {
        testing::FakeXdgOpen opener(0);
        bool answered = false;
        std::optional<QString> error;
        desktop.reveal(c.url, [&](std::optional<QString> e) {
            answered = true;
            error = e;
        });
        ASSERT_TRUE(testing::waitUntil([&] { return answered && !opener.opened().isEmpty(); }, std::chrono::seconds(60)))
            << c.url.toString().toStdString();
        EXPECT_EQ(error, std::nullopt);
        // A path or a file URL, as xdg-open reads either: the folder's own bytes.
        const QString opened = opener.opened().front();
        const QByteArray folder = opened.startsWith(QStringLiteral("file://")) ? localPathBytes(QUrl(opened)) : QFile::encodeName(opened);
        EXPECT_EQ(folder, c.folder) << opened.toStdString();
    }
    ::unlink(rawFile.constData());
    ::rmdir(rawFolder.constData());
}

// With the program's own clipboard, the copies go there and not to the toolkit's, which a Wayland
// compositor ignores once the palette has let the keyboard go; a file goes as its URL and its
// path, and what was copied last is offered as PRIMARY from there.
TEST(QtFileDesktopTest, CopiesGoThroughTheProgramsOwnClipboardWhereItHasOne)
{
    MemoryPasteboard board;
    QtFileDesktop desktop([] {}, &board);
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    EXPECT_TRUE(desktop.setClipboardText(QStringLiteral("/h/a b.txt")));
    EXPECT_EQ(board.dataFor(QStringLiteral("text/plain;charset=utf-8")), QByteArray("/h/a b.txt"));
    EXPECT_TRUE(desktop.setClipboardFile(QUrl::fromLocalFile(QStringLiteral("/h/a b.txt"))));
    EXPECT_EQ(board.dataFor(QStringLiteral("text/uri-list")), QByteArray("file:///h/a%20b.txt\r\n"));
    EXPECT_EQ(board.dataFor(QStringLiteral("text/plain")), QByteArray("/h/a b.txt"));
    EXPECT_FALSE(board.dataFor(QLatin1StringView(kOwnPasteboardType))) << "an ordinary copy, which the history records";
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("before"));
    EXPECT_TRUE(desktop.offerClipboardAsPrimary());
    ASSERT_EQ(board.primary.size(), board.content().size());
    EXPECT_EQ(board.primary.front().type, QStringLiteral("text/uri-list"));

    board.refusesWrites = true;
    EXPECT_FALSE(desktop.setClipboardText(QStringLiteral("refused")));
    EXPECT_FALSE(desktop.setClipboardFile(QUrl::fromLocalFile(QStringLiteral("/h/refused.txt"))));
}

// Linux names are bytes. A name that is not UTF-8 must never reach a file whose name is its
// text with U+FFFD in place of the bad byte.
TEST(QtFileDesktopTest, NamesThatAreNotUtf8AreNeverTakenForAnotherFile)
{
    testing::TemporaryHome home;
    QtFileDesktop desktop([] {});
    const QString folder = home.writeFile("Documents/keep.txt", "x").section(u'/', 0, -2);
    const QByteArray lookalike = QFile::encodeName(folder) + "/report\xef\xbf\xbd.txt";
    const QByteArray raw = QFile::encodeName(folder) + "/report\xff.txt";
    const QUrl rawUrl = FileSearchResult::fromPathBytes(raw.toStdString(), false, home.paths().home()).url;
    ASSERT_EQ(localPathBytes(rawUrl), raw);
    QFile(QFile::decodeName(lookalike)).open(QIODevice::WriteOnly);
    ASSERT_TRUE(QFile::exists(QFile::decodeName(lookalike)));

    // The raw name does not exist: opening it must not open the look-alike.
    std::optional<QString> error;
    desktop.open(rawUrl, [&](std::optional<QString> e) { error = e; });
    EXPECT_EQ(error, QString("The file doesn’t exist."));

    // It exists now; the trash cannot take it, and says so, leaving both files in place.
    std::ofstream(raw.toStdString()).put('x');
    const auto trashed = desktop.moveToTrash(rawUrl);
    EXPECT_FALSE(trashed);
    EXPECT_TRUE(QFile::exists(QFile::decodeName(lookalike)));
    EXPECT_EQ(::access(raw.constData(), F_OK), 0);

    // Copied as a file, its text is its URL, not a path that names the look-alike.
    if (desktop.setClipboardFile(rawUrl)) {
        const QMimeData* copied = QGuiApplication::clipboard()->mimeData();
        ASSERT_TRUE(copied);
        EXPECT_EQ(copied->text(), QString::fromLatin1(rawUrl.toEncoded()));
        ASSERT_EQ(copied->urls().size(), 1);
        EXPECT_EQ(localPathBytes(copied->urls()[0]), raw);
    }
    ::unlink(raw.constData()); // the temporary home cannot remove a name that is not UTF-8
}

} // namespace
} // namespace kv::files
