/*
 * Drives the copy button, the source chips, the document capsule and the image thumbnail as live
 * widgets and checks what a user would meet: texts, sizes, drawn pixels and the address handed to
 * the desktop. Tests make their own environment, so a size or appearance set in one does not reach
 * the next. Effects that come later, such as the end of a confirmation, an opened page or a
 * decoded image, are awaited with a generous limit instead of a fixed sleep. Focus rings are found
 * by counting pixels near the highlight colour, first without focus and then with it.
 */
#include "ai/transcript/ui/chat_copy_button.h"
#include "ai/transcript/ui/chat_sources_view.h"

#include "palette/kit/kit_environment.h"
#include "palette/kit/ui/corner_shape_check.h"
#include "palette/kit/ui/kit_widget.h"
#include "testing/event_loop.h"

#include <QBuffer>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QTest>

#include "testing/fake_xdg_open.h"
#include "testing/screenshots.h"

#include <gtest/gtest.h>

namespace kv {
namespace {

using namespace std::chrono_literals;

// Returns the environment it was given, so the size can be set inside a constructor's argument,
// before the widget reads it.
kit::KitEnvironment& environmentAt(kit::KitEnvironment& env, InterfaceSize size)
{
    env.setInterfaceSize(size);
    return env;
}

TEST(ChatCopyButton, ConfirmsForAMomentAndASecondClickEndsTheConfirmation)
{
    QStringList written;
    kit::KitEnvironment kit;
    ChatCopyButton button(QStringLiteral("the text"), QStringLiteral("Copy Message"), [&](const QString& text) {
        written << text;
        return true;
    }, kit);
    // The size holds before the button is ever shown.
    EXPECT_EQ(button.size(), QSize(16, 16));
    // The label is checked through the accessible name below, as there is no tooltip to carry it.
    EXPECT_TRUE(button.toolTip().isEmpty());
    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_EQ(written, QStringList{QStringLiteral("the text")});
    EXPECT_EQ(button.symbol(), QStringLiteral("checkmark"));
    EXPECT_EQ(button.accessibleName(), QStringLiteral("Copied"));
    // Copies again, and the face is normal at once rather than for another 1.2 s.
    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_EQ(written.size(), 2);
    EXPECT_FALSE(button.isCopied());
    EXPECT_EQ(button.accessibleName(), QStringLiteral("Copy Message"));

    // The second click ended the first confirmation early, so a third starts a new one that is
    // left to run out by itself.
    QTest::mouseClick(&button, Qt::LeftButton);
    ASSERT_TRUE(button.isCopied());
    // The limit is far above 1.2 s so that a slow machine passes; the check is that the checkmark
    // goes, not exactly when.
    EXPECT_TRUE(testing::waitUntil([&] { return !button.isCopied(); }, 30s)) << "the checkmark goes after 1.2 s";
    EXPECT_EQ(button.symbol(), QStringLiteral("square.on.square"));

    for (const auto& [size, side] : {std::pair{InterfaceSize::large, 18}, std::pair{InterfaceSize::larger, 19}}) {
        kit::KitEnvironment env;
        // No click follows, so an empty callback will do.
        ChatCopyButton scaled(QString(), QString(), {}, environmentAt(env, size));
        EXPECT_EQ(scaled.width(), side);
    }
}

// The copy button reached with Tab shows where the keyboard is and copies with Space; a click
// copies and leaves the keyboard where it was.
TEST(ChatCopyButton, TheKeyboardsButtonShowsARing)
{
    kit::KitEnvironment kit;
    QWidget window;
    // Something else has to hold the focus, or the click could not be seen to leave it alone.
    auto* field = new QLineEdit(&window);
    QStringList copied;
    auto* button = new ChatCopyButton(QStringLiteral("the reply"), QStringLiteral("Copy Reply"), [&](const QString& text) {
        copied << text;
        return true;
    }, kit, &window);
    button->move(10, 40);
    window.resize(200, 80);
    window.show();
    window.activateWindow();
    // hasFocus() is true only in the active window, so the checks below mean nothing before this.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    field->setFocus();
    const QColor accent = button->palette().color(QPalette::Highlight);
    // Grabs the button alone, so the field's own highlight is not counted.
    const auto accentPixels = [&] { return testing::pixelsNear(button->grab().toImage(), accent, 0, 40); };
    // The zero shows that the button has none of this colour without focus, so what is counted
    // later comes from the ring.
    EXPECT_EQ(accentPixels(), 0);
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_TRUE(field->hasFocus()) << "a click leaves the keyboard where it was";
    button->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(button->hasFocus());
    EXPECT_GT(accentPixels(), 10);
    QTest::keyClick(button, Qt::Key_Space);
    // One entry from the click and one from Space.
    EXPECT_EQ(copied, (QStringList{QStringLiteral("the reply"), QStringLiteral("the reply")}));
}

TEST(ChatSourcesView, NumberedChipsWithTheirHostsAndAddresses)
{
    kit::KitEnvironment kit;
    ChatSourcesView view(kit);
    // Three cases: a title that differs from its host, a title that is its host, and a title too
    // long for the chip's limit.
    view.setReferences({{QStringLiteral("Example Docs"), QUrl(QStringLiteral("https://www.example.com/docs/page"))},
                        {QStringLiteral("example.org"), QUrl(QStringLiteral("https://example.org/x"))},
                        {QString(80, u'T') + QStringLiteral(" end"), QUrl(QStringLiteral("https://long.example/a"))}});
    view.resize(900, 200);
    view.show();
    EXPECT_EQ(view.heading()->text(), QStringLiteral("Sources"));
    ChatSourceChip* first = view.chip(0);
    // Both chips are used through their pointers below, so the test stops here if one is missing.
    ASSERT_TRUE(first && view.chip(2));
    EXPECT_EQ(first->index(), 1);
    EXPECT_EQ(view.chip(2)->index(), 3);
    EXPECT_EQ(first->shownHost(), QStringLiteral("example.com"));
    EXPECT_EQ(first->toolTip(), QStringLiteral("https://www.example.com/docs/page"));
    EXPECT_EQ(first->accessibleName(), QStringLiteral("Source 1: Example Docs, example.com"));
    // A title that says the host already: no host text, still read out.
    EXPECT_TRUE(view.chip(1)->shownHost().isEmpty());
    EXPECT_EQ(view.chip(1)->accessibleName(), QStringLiteral("Source 2: example.org, example.org"));
    // A long title is cut in the middle, a short one keeps its width.
    const QString cut = view.chip(2)->shownTitle();
    // U+2026 is the ellipsis; with both ends still there, the cut must lie between them.
    EXPECT_TRUE(cut.startsWith(u'T') && cut.endsWith(QStringLiteral("end")) && cut.contains(QChar(0x2026))) << cut.toStdString();
    EXPECT_EQ(first->shownTitle(), QStringLiteral("Example Docs"));
    const QRect badge = first->badgeRect();
    // The badge's side at the default interface size; its width may be more, as it depends on the
    // font's digits.
    EXPECT_EQ(badge.height(), 18);
    EXPECT_GE(badge.width(), 18);
    // The padding before the badge is 6, after the host 12.
    EXPECT_EQ(badge.left(), 6);

    // Open across a light/dark switch, the heading takes the other shade.
    const int lightInk = view.heading()->palette().color(QPalette::WindowText).lightness();
    // Switches to whichever appearance is not in use, so the test does not depend on the one it
    // starts with.
    kit.setAppearance(kit.isDark() ? kit::Appearance::light : kit::Appearance::dark);
    // Lightness runs from 0 to 255, so over 100 is a change of shade that rounding cannot explain.
    // The view was built before the switch and has to follow it by itself.
    EXPECT_GT(std::abs(view.heading()->palette().color(QPalette::WindowText).lightness() - lightInk), 100);
    kit.setAppearance(kit::Appearance::light);

    // The click hands the whole address to the desktop's handler.
    testing::FakeXdgOpen opener;
    // Clicked at the centre, as the corners of the rectangle do not count as the chip.
    QTest::mouseClick(first, Qt::LeftButton, {}, first->rect().center());
    EXPECT_TRUE(testing::waitUntil([&] { return !opener.opened().isEmpty(); }, 20s));
    EXPECT_EQ(opener.opened(), QStringList{QStringLiteral("https://www.example.com/docs/page")});
}

// No browser takes the page: a message over the chat's window says so and gives the address,
// where the click did nothing before.
TEST(ChatSourcesView, APageNoBrowserOpensIsSaidWithItsAddress)
{
    kit::KitEnvironment kit;
    QWidget window;
    auto* view = new ChatSourcesView(kit, &window);
    view->setReferences({{QStringLiteral("Example Docs"), QUrl(QStringLiteral("https://example.com/docs"))}});
    view->resize(400, 80);
    window.resize(420, 100);
    window.show();
    // In place before the click, so that the click meets it.
    testing::FakeXdgOpen noBrowser(3);
    QTest::mouseClick(view->chip(0), Qt::LeftButton, {}, view->chip(0)->rect().center());
    QMessageBox* box = nullptr;
    // Looks through all the window's descendants by object name, so a box that belongs to no part
    // of this window would not be found. The condition also stores the box for the checks below.
    ASSERT_TRUE(testing::waitUntil([&] { return (box = window.findChild<QMessageBox*>(QStringLiteral("pageNotOpened"))) != nullptr; }, 30s));
    EXPECT_TRUE(box->text().contains(QStringLiteral("No web browser is set to open links.")));
    EXPECT_TRUE(box->text().contains(QStringLiteral("https://example.com/docs")));
    box->close();
}

// A source reached with Tab shows where the keyboard is and opens with Space; a click leaves
// the keyboard where it was.
TEST(ChatSourcesView, TheKeyboardsSourceShowsARing)
{
    kit::KitEnvironment kit;
    QWidget window;
    auto* field = new QLineEdit(&window);
    auto* view = new ChatSourcesView(kit, &window);
    view->setReferences({{QStringLiteral("Example Docs"), QUrl(QStringLiteral("https://example.com/docs"))}});
    view->move(0, 40);
    view->resize(400, 80);
    window.resize(420, 140);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    field->setFocus();
    ChatSourceChip* chip = view->chip(0);
    ASSERT_NE(chip, nullptr);
    const QColor accent = chip->palette().color(QPalette::Highlight);
    const auto accentPixels = [&] { return testing::pixelsNear(chip->grab().toImage(), accent, 0, 40); };
    // Counted before the chip has had the focus, as the measure for the count after Tab.
    EXPECT_EQ(accentPixels(), 0);
    testing::FakeXdgOpen opener;
    QTest::mouseClick(chip, Qt::LeftButton, {}, chip->rect().center());
    EXPECT_TRUE(field->hasFocus()) << "a click leaves the keyboard where it was";
    // The chip accepts focus by Tab but not by click, so the test gives it with the Tab reason.
    chip->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(chip->hasFocus());
    EXPECT_GT(accentPixels(), 20);
    QTest::keyClick(chip, Qt::Key_Space);
    // One page from the click and one from Space; the first is not awaited on its own, so both are
    // counted here.
    EXPECT_TRUE(testing::waitUntil([&] { return opener.opened().size() == 2; }, 20s));
}

TEST(ChatDocumentChip, SymbolByExactPdfType)
{
    struct Case {
        const char* mime;
        const char* symbol;
    };
    // The upper-case type gets the plain symbol: types are compared letter for letter.
    for (const Case& c : {Case{"application/pdf", "doc.richtext"}, Case{"text/plain", "doc.plaintext"},
                          Case{"APPLICATION/PDF", "doc.plaintext"}}) {
        kit::KitEnvironment kit;
        // The name ends in .pdf in all three cases, so a symbol chosen by the file's ending would
        // fail the second and third.
        ChatDocumentChip chip(AIDocument{{}, QString::fromLatin1(c.mime), QStringLiteral("notes.pdf")}, kit);
        EXPECT_EQ(chip.symbol(), QString::fromLatin1(c.symbol)) << c.mime;
        EXPECT_EQ(chip.accessibleName(), QStringLiteral("Attached file notes.pdf"));
    }
    kit::KitEnvironment kit;
    ChatDocumentChip chip(AIDocument{{}, QStringLiteral("text/plain"), QString(200, u'n') + QStringLiteral(".txt")}, kit);
    // Far narrower than 200 letters need, so the name has to be cut, and its ".txt" is lost with
    // the end.
    chip.resize(120, chip.sizeHint().height());
    EXPECT_TRUE(chip.shownName().endsWith(QChar(0x2026))) << "cut at its end";
}

TEST(ChatImageThumbnail, DecodesOnceShownAndStaysEmptyForDataThatIsNoImage)
{
    // Twice as high as wide, to tell filling from fitting: fitted whole into 96 it would be 48
    // wide and leave 24 bare on each side.
    QImage portrait(40, 80, QImage::Format_RGB32);
    portrait.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    // Encoded in memory, so the test needs no image file.
    portrait.save(&buffer, "PNG");
    kit::KitEnvironment kit;
    ChatImageThumbnail good(AIImage{png, QStringLiteral("image/png")}, 96, kit);
    ChatImageThumbnail bad(AIImage{QByteArray("not an image"), QStringLiteral("image/png")}, 96, kit);
    EXPECT_FALSE(good.hasDecoded()) << "nothing is decoded before it shows";
    good.show();
    bad.show();
    // The bad data must report the end of its attempt too, or this wait would run out.
    ASSERT_TRUE(testing::waitUntil([&] { return good.hasDecoded() && bad.hasDecoded(); }, 30s));
    EXPECT_TRUE(good.decoded().has_value());
    EXPECT_FALSE(bad.decoded().has_value());
    EXPECT_EQ(good.size(), QSize(96, 96));
    // The image fills the square: the red reaches both sides, and the corners stay clear.
    const QImage shot = good.grab().toImage();
    // Halfway down, clear of the rounded corners, one pixel in from each side.
    EXPECT_EQ(QColor(shot.pixel(1, 48)), QColor(Qt::red));
    EXPECT_EQ(QColor(shot.pixel(94, 48)), QColor(Qt::red));
    EXPECT_NE(QColor(shot.pixel(0, 0)), QColor(Qt::red));

    // The clip has the kit's continuous corners of radius 10, not circular ones.
    QImage shown(good.size(), QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, so it is cleared before drawing.
    shown.fill(Qt::transparent);
    // Without the flag for the window's background, whatever the clip cuts off stays transparent
    // and the corner's outline can be read from the picture.
    good.render(&shown, QPoint(), QRegion(), QWidget::DrawChildren);
    const kit::CornerMisses corner = kit::cornerMisses(shown, QRectF(good.rect()), 10, 10);
    EXPECT_EQ(corner.continuous, 0);
    // The circular count must not be zero as well, or the check could not tell the two shapes
    // apart.
    EXPECT_GT(corner.circular, 0);
}

} // namespace
} // namespace kv

