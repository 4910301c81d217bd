/*
 * Checks the composer's chips as a user meets them: which characters of a long name survive, which
 * symbol or picture an attachment gets, how the cross reacts, and what sizes follow from the
 * interface scale. Widgets are built directly with a local kit environment, and events are sent to
 * them by hand, so hover needs no real pointer. Picture loading is the one part that has to be
 * waited for. The cross's weight is checked by comparing pixels with a reference drawing.
 */
#include "ai/transcript/ui/composer_chips.h"

#include "palette/kit/kit_environment.h"
#include "palette/kit/symbols.h"
#include "testing/event_loop.h"

#include <QBuffer>
#include <QEnterEvent>
#include <QPainter>
#include <QTest>

#include <gtest/gtest.h>

namespace kv {
namespace {

using namespace std::chrono_literals;

// Fills in the document and leaves the image unset, so the chip shows a symbol and not a
// thumbnail. One byte of content is enough, since these tests look only at the type and the name.
ChatAttachment documentAttachment(const QString& name, const QString& mime)
{
    ChatAttachment a;
    a.id = QUuid::createUuid();
    a.document = AIDocument{QByteArray("x"), mime, name};
    a.name = name;
    return a;
}

TEST(AttachmentChip, ShortensLongNamesByCharacter)
{
    const QString e = QStringLiteral("e\u0301"); // one character, two code units
    struct Case {
        QString name;
        QString shown;
    };
    // 16 characters is the longest name kept whole. At 17 the cut takes effect: 9 + "…" + 6 leaves
    // 16 shown, so "j" and "k" give way to the ellipsis. Sixteen accented letters are 32 code
    // units and must still stay whole, which a count by QChar would get wrong.
    const Case cases[] = {
        {QStringLiteral("abcdefghijklmnop"), QStringLiteral("abcdefghijklmnop")},
        {QStringLiteral("abcdefghijklmnopq"), QStringLiteral("abcdefghi…lmnopq")},
        {QStringLiteral("report-2026-final.pdf"), QStringLiteral("report-20…al.pdf")},
        {e.repeated(16), e.repeated(16)},
        {QStringLiteral("😀").repeated(17), QStringLiteral("😀").repeated(9) + QStringLiteral("…") + QStringLiteral("😀").repeated(6)},
        // A letter with a combining mark and an emoji with its skin tone count as one each.
        {QStringLiteral("e\u0301abcdefgh👍🏽ijklmno.txt"), QStringLiteral("e\u0301abcdefgh…no.txt")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AttachmentChip::shortenedName(c.name), c.shown) << c.name.toStdString();
}

TEST(AttachmentChip, DocumentsImagesTheCrossAndItsTooltip)
{
    const QString longName = QStringLiteral("quarterly-figures-2026.pdf");
    // Declared before the chips so that it is destroyed after them: each chip keeps a bare pointer
    // to it.
    kit::KitEnvironment kit;
    AttachmentChip pdf(documentAttachment(longName, QStringLiteral("application/pdf")), kit);
    EXPECT_EQ(pdf.documentSymbol(), QStringLiteral("doc.richtext"));
    EXPECT_EQ(pdf.shownName(), AttachmentChip::shortenedName(longName));
    EXPECT_EQ(pdf.removeButton()->toolTip(), QStringLiteral("Remove ") + longName) << "the full name";
    EXPECT_EQ(pdf.accessibleName(), QStringLiteral("Attached ") + longName);
    // The capitalised type on a .txt name must give the plain text symbol, not the PDF one.
    AttachmentChip text(documentAttachment(QStringLiteral("a.txt"), QStringLiteral("Application/PDF")), kit);
    EXPECT_EQ(text.documentSymbol(), QStringLiteral("doc.plaintext"));

    int removed = 0;
    QObject::connect(&pdf, &AttachmentChip::removeRequested, [&] { ++removed; });
    pdf.show();
    const QColor resting = pdf.crossColor();
    // The pointer anywhere over the chip, not only over the cross, brightens it.
    QEnterEvent enter(QPointF(4, 4), QPointF(4, 4), QPointF(4, 4));
    // sendEvent delivers before it returns, so the colour can be read on the next line without
    // running the event loop.
    QCoreApplication::sendEvent(&pdf, &enter);
    EXPECT_NE(pdf.crossColor(), resting);
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(&pdf, &leave);
    EXPECT_EQ(pdf.crossColor(), resting);
    QTest::mouseClick(pdf.removeButton(), Qt::LeftButton);
    EXPECT_EQ(removed, 1);

    QImage picture(10, 10, QImage::Format_RGB32);
    picture.fill(Qt::blue);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    // The full image is a valid PNG in both passes and only the preview differs. The second pass
    // therefore shows that a broken preview leaves the symbol in place and is not replaced by a
    // picture made from the full data.
    for (const QByteArray& preview : {png, QByteArray("not an image")}) {
        ChatAttachment image;
        image.id = QUuid::createUuid();
        image.image = AIImage{png, QStringLiteral("image/png")};
        image.name = QStringLiteral("shot.png");
        image.preview = preview;
        kit::KitEnvironment kit;
        AttachmentChip chip(image, kit);
        ASSERT_TRUE(chip.thumbnail());
        EXPECT_TRUE(chip.documentSymbol().isEmpty());
        EXPECT_FALSE(chip.thumbnail()->image()) << "the photo symbol first";
        chip.show();
        // Loaded means the attempt is over, not that it succeeded: the undecodable preview has to
        // get here too, or the second pass would time out.
        ASSERT_TRUE(testing::waitUntil([&] { return chip.thumbnail()->hasLoaded(); }, 30s));
        EXPECT_EQ(chip.thumbnail()->image().has_value(), preview == png);
    }
}

// The cross is the semibold "xmark": its pixels are those of a semibold drawing, not a regular one.
TEST(AttachmentChip, TheCrossIsDrawnSemibold)
{
    kit::KitEnvironment kit;
    AttachmentChip chip(documentAttachment(QStringLiteral("a.txt"), QStringLiteral("text/plain")), kit);
    QAbstractButton* cross = chip.removeButton();
    const auto face = [&](auto draw) {
        QImage image(cross->size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        draw(painter);
        return image;
    };
    // DrawChildren alone leaves out the window background, which render() would otherwise paint,
    // so pixels the cross doesn't touch stay transparent as in the reference image.
    const QImage drawn = face([&](QPainter& painter) { cross->render(&painter, {}, {}, QWidget::DrawChildren); });
    const double side = 9 * 0.8;
    const QRectF rect((cross->width() - side) / 2, (cross->height() - side) / 2, side, side);
    const auto symbol = [&](int weight) {
        return face([&](QPainter& painter) {
            painter.setRenderHint(QPainter::Antialiasing);
            kit::drawSymbol(painter, QStringLiteral("xmark"), rect, chip.crossColor(), weight);
        });
    };
    // Guards the check below: if the two weights gave the same pixels, a cross drawn too light
    // would pass as semibold.
    ASSERT_NE(symbol(QFont::DemiBold), symbol(QFont::Medium));
    EXPECT_EQ(drawn, symbol(QFont::DemiBold));
}

TEST(ComposerChip, AnIconOnlyCapsuleThatSaysWhatItAddresses)
{
    kit::KitEnvironment kit;
    ComposerChip chip(QStringLiteral("wrench.and.screwdriver"), QStringLiteral("@files"), kit);
    EXPECT_EQ(chip.width(), 28);
    EXPECT_EQ(chip.tooltipText(), QStringLiteral("Offers only @files's tools"));
    EXPECT_EQ(chip.accessibleName(), QStringLiteral("Addressed to @files"));
}

TEST(AttachmentChip, FramesFollowTheInterfaceScale)
{
    kit::KitEnvironment env;
    // Set before any chip is built, so this covers the size taken at construction and not a later
    // change of scale.
    env.setInterfaceSize(InterfaceSize::larger);
    AttachmentChip chip(documentAttachment(QStringLiteral("a.txt"), QStringLiteral("text/plain")), env);
    EXPECT_EQ(chip.removeButton()->size(), QSize(17, 17));
    ChatAttachment image;
    image.id = QUuid::createUuid();
    // An image with no bytes still counts as an image: the chip must create the thumbnail because
    // the member is set, whatever it holds.
    image.image = AIImage{};
    image.name = QStringLiteral("a.png");
    AttachmentChip pictured(image, env);
    EXPECT_EQ(pictured.thumbnail()->size(), QSize(22, 22));
    ComposerChip addressed(QStringLiteral("wrench.and.screwdriver"), QStringLiteral("@x"), env);
    // The symbol and the padding become whole pixels separately: 16 grows to 19 and each 6 to 7,
    // which makes 33.
    EXPECT_EQ(addressed.width(), 19 + 2 * 7);
}

} // namespace
} // namespace kv
