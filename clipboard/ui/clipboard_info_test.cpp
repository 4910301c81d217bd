/*
 * Checks the facts, row symbols and drag contents of clipboard entries against written-out
 * expectations. Two helpers keep the cases short: entryOf fills in the fields a case does not
 * vary, and rowsOf runs an entry through computeClipboardInfoDetails and clipboardInfoRows and
 * flattens the rows to label=value strings. Files that must exist are made in temporary folders,
 * which go away with the test; the other paths are merely names. The test that changes the default
 * locale and installs a translator puts both back, as they hold for the whole process.
 */
#include "clipboard/ui/clipboard_info.h"

#include "clipboard/ui/clipboard_screen.h"
#include "clipboard/ui/clipboard_view.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <QCoreApplication>
#include <QTranslator>

#include <gtest/gtest.h>

namespace kv {
namespace {

// The creation time is fixed and falls on a full hour, 500,000 hours after the epoch, which rowsOf
// relies on; the id is new at each call.
ClipboardItem entryOf(ClipboardItem::Kind kind, std::optional<QString> text, std::optional<QString> image = std::nullopt)
{
    return {QUuid::createUuid(), kind, std::move(text), std::move(image), 1'800'000'000, std::nullopt, std::nullopt};
}

// Knows a single colour, so that the cases do not depend on how colours are recognised elsewhere.
bool isHexColor(const QString& text)
{
    return text.trimmed() == u"#00ff00";
}

QStringList rowsOf(const ClipboardItem& entry, const std::optional<QString>& source = std::nullopt)
{
    // One minute after the copy. As the copy falls on a full hour, the added minute cannot pass
    // midnight, and the day reads Today in time zones set off by whole quarter hours.
    const QDateTime now = QDateTime::fromSecsSinceEpoch(qint64(entry.createdAt) + 60);
    QStringList out;
    const auto app = source ? std::optional(ClipboardSourceApp{*source, {}}) : std::nullopt;
    // The Copied row keeps just its day: the part before " at " does not change with the zone or
    // the clock format.
    for (const ClipboardInfoRow& row : clipboardInfoRows(entry, computeClipboardInfoDetails(entry), app, isHexColor,
                                                         QStringLiteral("/home/ada"), now))
        out << row.label + u'=' + (row.label == u"Copied" ? row.value.section(QStringLiteral(" at "), 0, 0) : row.value);
    return out;
}

TEST(ClipboardInfoTest, WordsAreRunsOfNonBlankCharacters)
{
    // The last case is an e with a combining accent: two code points without a blank between them,
    // so one word.
    const struct {
        const char* text;
        qint64 words;
    } cases[] = {{"", 0}, {" \n\t ", 0}, {"one", 1}, {"two\t\nwords", 2}, {"  lead and trail  ", 3}, {"e\u0301", 1}};
    for (const auto& c : cases)
        EXPECT_EQ(clipboardWordCount(QString::fromUtf8(c.text)), c.words) << c.text;
}

TEST(ClipboardInfoTest, TheFactsFollowTheKindOfEntry)
{
    QTemporaryDir dir;
    const QString picture = dir.filePath(QStringLiteral("shot.png"));
    QImage(192, 108, QImage::Format_RGB32).save(picture, "PNG");
    const QString movie = dir.filePath(QStringLiteral("gone.mov"));
    const QString home = QStringLiteral("/home/ada/notes.txt");

    // A colour says so and is not counted; a text counts characters (grapheme clusters) and words.
    EXPECT_EQ(rowsOf(entryOf(ClipboardItem::Kind::text, QStringLiteral("#00ff00")), QStringLiteral("Paint")),
              (QStringList{"Source=Paint", "Type=Color", "Copied=Today"}));
    // The accent joins its e: four clusters for the first word, then 1 + 2 + 1 + 4 for the rest
    // make 12, although the string holds 13 code points.
    EXPECT_EQ(rowsOf(entryOf(ClipboardItem::Kind::text, QString::fromUtf8("cafe\u0301 au lait"))),
              (QStringList{"Type=Text", "Characters=12", "Words=3", "Copied=Today"}));
    // An empty text and an absent one differ: the first is counted and gives zeros, the second,
    // just below, has no count rows at all.
    EXPECT_EQ(rowsOf(entryOf(ClipboardItem::Kind::text, QString())),
              (QStringList{"Type=Text", "Characters=0", "Words=0", "Copied=Today"}));
    EXPECT_EQ(rowsOf(entryOf(ClipboardItem::Kind::text, std::nullopt)), (QStringList{"Type=Text", "Copied=Today"}));

    const QStringList image = rowsOf(entryOf(ClipboardItem::Kind::image, std::nullopt, picture));
    ASSERT_EQ(image.size(), 4);
    EXPECT_EQ(image.mid(0, 2), (QStringList{"Type=Image", QString::fromUtf8("Dimensions=192×108")}));
    // The encoder decides how many bytes the picture takes, so the label alone is checked.
    EXPECT_TRUE(image[2].startsWith(QStringLiteral("Size="))) << image[2].toStdString();
    EXPECT_EQ(rowsOf(entryOf(ClipboardItem::Kind::image, std::nullopt, dir.filePath(QStringLiteral("none.png")))),
              (QStringList{"Type=Image", "Copied=Today"}));

    // A file that is gone is typed by its extension and has no size; the home folder reads "~".
    EXPECT_EQ(rowsOf(entryOf(ClipboardItem::Kind::file, movie)),
              (QStringList{"Type=Movie", "Path=" + movie, "Copied=Today"}));
    EXPECT_EQ(rowsOf(entryOf(ClipboardItem::Kind::file, home)), (QStringList{"Type=File", "Path=~/notes.txt", "Copied=Today"}));
    // A folder has a type from the system and no size.
    const QStringList folder = rowsOf(entryOf(ClipboardItem::Kind::file, dir.path()));
    ASSERT_EQ(folder.size(), 3);
    EXPECT_NE(folder[0], QStringLiteral("Type=File"));
    EXPECT_EQ(folder[1], "Path=" + dir.path());
}

TEST(ClipboardInfoTest, CopiedReadsTodayAndYesterdayByTheirNames)
{
    const QDateTime now(QDate(2026, 3, 10), QTime(9, 0));
    EXPECT_TRUE(clipboardCopiedText(QDateTime(QDate(2026, 3, 10), QTime(0, 1, 5)), now).startsWith(QStringLiteral("Today at ")));
    EXPECT_TRUE(clipboardCopiedText(QDateTime(QDate(2026, 3, 9), QTime(23, 59)), now).startsWith(QStringLiteral("Yesterday at ")));
    // An older day is the locale's medium date, not its numeric short one.
    const QLocale before;
    // clipboardCopiedText takes the default locale, so the test fixes it to get a known date and
    // restores it before checking.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    const QString older = clipboardCopiedText(QDateTime(QDate(2026, 3, 8), QTime(12, 0, 9)), now);
    QLocale::setDefault(before);
    EXPECT_TRUE(older.startsWith(QStringLiteral("Mar 8, 2026 at 12:00:09"))) << older.toStdString();
    EXPECT_EQ(clipboardByteCount(0), QStringLiteral("Zero bytes"));
    // The day and the time stand in one sentence of the catalogue, which a language may reorder.
    class Reordering final : public QTranslator {
    public:
        // Answers for one sentence and gives a null string for the others, which leaves them to
        // the untranslated text.
        QString translate(const char* context, const char* source, const char*, int) const override
        {
            return QLatin1String(context) == QLatin1String("ClipboardInfo") && QLatin1String(source) == QLatin1String("%1 at %2")
                       ? QStringLiteral("%2 (%1)")
                       : QString();
        }
        bool isEmpty() const override { return false; }
    } reordering;
    QCoreApplication::installTranslator(&reordering);
    const QString reordered = clipboardCopiedText(QDateTime(QDate(2026, 3, 8), QTime(12, 0, 9)), now);
    QCoreApplication::removeTranslator(&reordering);
    // With the order turned round the time leads and the day ends in brackets. Noon starts with 12
    // on both a 12-hour and a 24-hour clock, so the check holds for either.
    EXPECT_TRUE(reordered.endsWith(QStringLiteral(")")) && reordered.startsWith(QStringLiteral("12"))) << reordered.toStdString();
}

TEST(ClipboardInfoTest, RowsShowTheSymbolOfTheirKind)
{
    // rowSymbol passes on just the path, so these files need not exist. A file without a symbol of
    // its own, and a file entry without a path, get the plain document.
    const struct {
        ClipboardItem::Kind kind;
        std::optional<QString> text;
        const char* symbol;
    } cases[] = {
        {ClipboardItem::Kind::text, QStringLiteral("hello"), "doc.text"},
        {ClipboardItem::Kind::image, std::nullopt, "photo"},
        {ClipboardItem::Kind::file, QStringLiteral("/tmp/clip.mov"), "film"},
        {ClipboardItem::Kind::file, QStringLiteral("/tmp/song.mp3"), "waveform"},
        {ClipboardItem::Kind::file, QStringLiteral("/tmp/paper.pdf"), "doc.richtext"},
        {ClipboardItem::Kind::file, QStringLiteral("/tmp/picture.jpg"), "photo"},
        {ClipboardItem::Kind::file, QStringLiteral("/tmp/archive.tar.xz"), "doc"},
        {ClipboardItem::Kind::file, std::nullopt, "doc"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ClipboardScreen::rowSymbol(entryOf(c.kind, c.text)), QString::fromLatin1(c.symbol)) << c.symbol;
}

TEST(ClipboardDragTest, ARowDragsItsFileItsLinkOrItsText)
{
    // The resolver decides what counts as a link: here just texts that start with the https
    // scheme.
    const ClipDragPayload::LinkResolver links = [](const QString& text) -> std::optional<QUrl> {
        if (text.startsWith(QStringLiteral("https://")))
            return QUrl(text);
        return std::nullopt;
    };
    const auto make = [&](ClipboardItem::Kind kind, std::optional<QString> text, std::optional<QString> image = std::nullopt) {
        return ClipDragPayload::make(entryOf(kind, std::move(text), std::move(image)), links);
    };
    using K = ClipDragPayload::Kind;
    EXPECT_EQ(make(ClipboardItem::Kind::image, std::nullopt, QStringLiteral("/data/images/A.png")),
              (ClipDragPayload{K::file, QUrl::fromLocalFile(QStringLiteral("/data/images/A.png")), {}}));
    EXPECT_EQ(make(ClipboardItem::Kind::file, QStringLiteral("/home/ada/a b.txt")),
              (ClipDragPayload{K::file, QUrl::fromLocalFile(QStringLiteral("/home/ada/a b.txt")), {}}));
    // A link carries both the URL and the text it came from.
    EXPECT_EQ(make(ClipboardItem::Kind::text, QStringLiteral("https://example.com/x")),
              (ClipDragPayload{K::link, QUrl(QStringLiteral("https://example.com/x")), QStringLiteral("https://example.com/x")}));
    // A link the resolver does not open (a path-like link) and plain words drag as text.
    EXPECT_EQ(make(ClipboardItem::Kind::text, QStringLiteral("example.com")), (ClipDragPayload{K::text, {}, QStringLiteral("example.com")}));
    EXPECT_EQ(make(ClipboardItem::Kind::text, QStringLiteral("two words")), (ClipDragPayload{K::text, {}, QStringLiteral("two words")}));
    EXPECT_EQ(make(ClipboardItem::Kind::text, std::nullopt), (ClipDragPayload{K::text, {}, {}}));
}

TEST(ClipboardDragTest, TheTextDragImageIsOneLineAtMost340PointsWide)
{
    // 500 wide letters would run far past the limit, so the width must be exactly the cap.
    const QImage longLine = ClipboardContentView::textDragImage(QString(500, u'W'), Qt::black, Qt::white, 1.0);
    EXPECT_EQ(longLine.width(), 340);
    const QImage shortText = ClipboardContentView::textDragImage(QStringLiteral("a\nb"), Qt::black, Qt::white, 1.0);
    EXPECT_LT(shortText.width(), 100);
    EXPECT_EQ(shortText.height(), longLine.height()) << "line breaks read as spaces";
}


TEST(ClipboardDragTest, AFileWithoutAThumbnailDragsWithItsIcon)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.filePath(QStringLiteral("notes.txt"));
    QFile written(file);
    ASSERT_TRUE(written.open(QIODevice::WriteOnly));
    written.write("words");
    written.close();
    // Counts the pixels that show at all, as an image of the right size could still be fully
    // transparent.
    const auto opaquePixels = [](const QImage& image) {
        int count = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                count += qAlpha(image.pixel(x, y)) > 0;
        return count;
    };
    const int side = ClipboardContentView::kFileDragIconSide;
    for (const QString& path : {file, dir.path()}) {
        SCOPED_TRACE(path.toStdString());
        const QImage icon = ClipboardContentView::fileDragImage(path, std::nullopt, 1.0);
        EXPECT_EQ(icon.size(), QSize(side, side)) << "an icon, not the file's name on a plate";
        // An eighth of the square is a low bar: enough to prove that something was drawn, whatever
        // the icon theme.
        EXPECT_GT(opaquePixels(icon), side * side / 8);
        EXPECT_EQ(ClipboardContentView::fileDragImage(path, std::nullopt, 2.0).size(), QSize(2 * side, 2 * side));
    }
    EXPECT_NE(ClipboardContentView::fileDragImage(file, std::nullopt, 1.0), ClipboardContentView::fileDragImage(dir.path(), std::nullopt, 1.0))
        << "a folder drags with a folder's icon";

    // At 64 by 48 it must come back as it is, neither scaled nor made square.
    QImage thumbnail(64, 48, QImage::Format_ARGB32_Premultiplied);
    thumbnail.fill(Qt::red);
    EXPECT_EQ(ClipboardContentView::fileDragImage(file, thumbnail, 1.0), thumbnail) << "a row thumbnail, once made, is the image";
}

} // namespace
} // namespace kv
