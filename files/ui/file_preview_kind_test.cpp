#include "files/ui/file_preview_kind.h"

#include "testing/temp_home.h"

#include <QDeadlineTimer>
#include <QDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace kv::files {
namespace {

using K = FileSearchPreviewKind;

TEST(FilePreviewKind, ExtensionSettlesKnownTypesOnly)
{
    const std::vector<std::pair<QString, std::optional<K>>> rows {
        {"pdf", K::pdf},      {"mov", K::media},       {"mp3", K::media}, {"txt", K::quickLook}, {"png", K::quickLook},
        {"ts", std::nullopt}, {"", std::nullopt},      {"qqzzunknown", std::nullopt},
    };
    for (const auto& [extension, kind] : rows)
        EXPECT_EQ(previewKindForExtension(extension), kind) << extension.toStdString();
}

TEST(FilePreviewKind, IncompleteUTF8Tail)
{
    const std::vector<std::pair<QByteArray, std::size_t>> rows {
        {"", 0},
        {"abc", 0},
        {"ab\xE2", 1},          // first byte of three
        {"a\xE2\x82", 2},       // two of three
        {"\xE2\x82\xAC", 0},    // complete euro sign
        {"a\xF0\x9F\x98", 3},   // three of four
        {"\x80\x80\x80", 0},    // only continuation bytes
        {"a\xC3", 1},
    };
    for (const auto& [bytes, tail] : rows)
        EXPECT_EQ(incompleteUTF8TailLength(bytes), tail) << bytes.toHex().constData();
}

TEST(FilePreviewKind, SniffsTextAtTheReadLimit)
{
    testing::TemporaryHome home;
    // The type registry of the system, seen from inside the test home.
    QDir().mkpath(home.path() + "/usr/share");
    QFile::link("/usr/share/mime", home.path() + "/usr/share/mime");
    // A character cut at the 256 KiB edge is still text and shows as one replacement character.
    QByteArray cut(kSniffLimit - 1, 'a');
    cut += "\xE2\x82\xAC";
    cut += QByteArray(300 * 1000 - cut.size(), 'b');
    const SniffedFile big = sniffFile(home.writeFile("big.ts", cut));
    EXPECT_EQ(big.kind, K::text);
    ASSERT_TRUE(big.text);
    EXPECT_TRUE(big.text->endsWith(QChar(0xFFFD)));
    EXPECT_EQ(big.text->count(QChar(0xFFFD)), 1);

    // Exactly the limit counts as cut off: the incomplete end is trimmed before the test.
    QByteArray exact(kSniffLimit - 2, 'a');
    exact += "\xE2\x82";
    EXPECT_EQ(sniffFile(home.writeFile("exact", exact)).kind, K::text);
    // The same two bytes in a short file are invalid UTF-8.
    EXPECT_EQ(sniffFile(home.writeFile("short", "a\xE2\x82")).kind, K::quickLook);

    EXPECT_EQ(sniffFile(home.writeFile("zero", QByteArray("ab\0cd", 5))).kind, K::quickLook);
    const SniffedFile empty = sniffFile(home.writeFile("empty.qqzz", ""));
    EXPECT_EQ(empty.kind, K::text);
    EXPECT_EQ(empty.text, QString());
    // A transport stream: binary under ".ts" is classified by the extension's type.
    EXPECT_EQ(sniffFile(home.writeFile("clip.ts", QByteArray("\x47\x00\x11\xff", 4))).kind, K::media);
    EXPECT_EQ(sniffFile(home.path() + "/missing").kind, K::quickLook);
}

TEST(FilePreviewKind, FifoAndFolderAreNotRead)
{
    testing::TemporaryHome home;
    const QString fifo = home.path() + "/pipe.txt";
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // A read of the FIFO, which has no writer, would hold this test for good.
    EXPECT_EQ(sniffFile(fifo), SniffedFile {});
    EXPECT_EQ(sniffFile(home.path()), SniffedFile {});
}

TEST(FilePreviewKind, QuickLookEligibility)
{
    const std::vector<std::pair<QString, bool>> rows {
        {"/d/report.docx", true}, {"/d/notes.txt", true},  {"/d/data.json", true}, {"/d/photo.png", true},
        {"/d/paper.pdf", true},   {"/d/page.html", true},  {"/d/clip.ts", false},  {"/d/song.mp3", false},
        {"/d/noext", false},      {"/d/x.qqzzunknown", false},
        // Office documents with macros and iWork documents are documents like their plain kin.
        {"/d/budget.xlsm", true}, {"/d/letter.docm", true}, {"/d/deck.pptm", true}, {"/d/show.ppsm", true},
        {"/d/essay.pages", true}, {"/d/sums.numbers", true},
    };
    for (const auto& [path, can] : rows)
        EXPECT_EQ(canQuickLook(path, false), can) << path.toStdString();
    EXPECT_FALSE(canQuickLook("/d/Photos", true));
}

TEST(FilePreviewKind, FileKinds)
{
    EXPECT_EQ(classifyFile("/a/b.jpg", false), FileKind::image);
    EXPECT_EQ(classifyFile("/a/b.mkv", false), FileKind::movie);
    EXPECT_EQ(classifyFile("/a/b.flac", false), FileKind::audio);
    EXPECT_EQ(classifyFile("/a/b.pdf", false), FileKind::pdf);
    EXPECT_EQ(classifyFile("/a/b.pdf", true), FileKind::folder);
    EXPECT_EQ(classifyFile("/a/README", false), FileKind::file);
}

} // namespace
} // namespace kv::files
