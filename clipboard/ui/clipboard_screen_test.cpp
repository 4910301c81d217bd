#include "clipboard/ui/clipboard_screen.h"

#include "clipboard/clipboard_coordinator.h"
#include "clipboard/clipboard_manager.h"
#include "clipboard/clipboard_store.h"
#include "clipboard/ui/clipboard_image_cache.h"
#include "clipboard/ui/clipboard_view.h"
#include "calculator/ui/color_card.h"
#include "hotkeys/ui/slot_chord_reveal.h"
#include "files/ui/file_preview_stage.h"
#include "palette/core/palette_menu.h"
#include "palette/core/palette_state.h"
#include "palette/core/root_palette_controller.h"
#include "palette/kit/symbols.h"
#include "palette/kit/ui/popover_menu_view.h"
#include "palette/kit/ui/scroll_masks.h"
#include "palette/kit/design_tokens.h"
#include "palette/kit/kit_environment.h"
#include "palette/kit/ui/corner_shape_check.h"
#include "platform/memory/memory_login_item.h"
#include "clipboard/clipboard_test_desktop.h"
#include "platform/memory/memory_user_defaults.h"
#include "settings/app_settings.h"
#include "testing/accessibility_events.h"
#include "testing/event_loop.h"
#include "testing/manual_clock.h"
#include "palette/kit/ui/thin_scrollbar.h"

#include <QLabel>
#include <QApplication>
#include <QAbstractScrollArea>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>

#include "calculator/colours.h"
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QTranslator>
#include <QWheelEvent>
#include <QGuiApplication>
#include <QTextBlock>
#include <QClipboard>

#include "palette/kit/ui/painted_list_accessibility.h"
#include <QScrollBar>
#include <QPlainTextEdit>
#include <QVariantAnimation>

#include <gtest/gtest.h>

#include <algorithm>

namespace kv {
namespace {

class ClipboardScreenTest : public ::testing::Test, public testing::ClipboardTestDesktop, public ClipboardPaletteAccess {
protected:
    ClipboardScreenTest()
        : settings(defaults, QStringLiteral("com.lornquist.kestrova"), loginItem),
          palette(scheduler),
          store(dir.path(), clock, true),
          manager(store, board, scheduler, {}),
          coordinator({store, manager, board, keys, windows, scheduler, clock, *this, {}, {}, {}, {}}),
          context{store, coordinator, palette, settings, kit, images, [] {}}
    {
        clock.setWallTime(WallTime(std::chrono::seconds(1'800'000'000)));
        palette.setMode(PaletteMode::clipboard);
    }

    std::optional<DesktopWindow> previousWindow() const override { return std::nullopt; }
    bool isPanelVisible() const override { return true; }
    void close(bool) override {}
    bool isShowingClipboard() const override { return true; }
    QString query() const override { return palette.query(); }
    ClipboardFilter filter() const override { return palette.clipboardFilter(); }
    std::int64_t selection() const override { return palette.selection(); }
    void setSelection(std::int64_t s) override { palette.setSelection(s); }
    void resetToLauncher() override {}
    void setFilter(ClipboardFilter f) override { palette.setClipboardFilter(f); }
    void setQuery(const QString& q) override { palette.setQuery(q); }
    void followSelection() override {}
    void toggleQuickLook(const QString& path, const QString& title) override { previewed << path + u'|' + title; }
    void closeQuickLook() override { ++previewClosed; }

    QStringList titles(const std::optional<PopoverMenuContent>& menu) const
    {
        QStringList out;
        for (const auto& item : menu->items)
            out << item.title + (item.startsSection ? QStringLiteral(" |") : QString()) + u' ' + item.shortcut.value_or(QString());
        return out;
    }

    // A small PNG stored as an image entry.
    void addStoredImage()
    {
        QImage image(320, 180, QImage::Format_RGB32);
        image.fill(QColor(40, 120, 200));
        QPainter painter(&image);
        painter.fillRect(40, 40, 120, 80, Qt::yellow);
        painter.end();
        const QString path = store.imagesDir() + QStringLiteral("/AAAAAAAA-0000-0000-0000-000000000001.png");
        ASSERT_TRUE(image.save(path));
        ASSERT_TRUE(store.insert({QUuid::createUuid(), ClipboardItem::Kind::image, std::nullopt, path, 1'800'000'000, {}, {}}));
    }

    QTemporaryDir dir;
    MemoryUserDefaults defaults;
    MemoryLoginItem loginItem;
    AppSettings settings;
    PaletteState palette;
    ClipboardStore store;
    ClipboardManager manager;
    ClipboardCoordinator coordinator;
    kit::KitEnvironment kit;
    ClipboardImageCache images;
    ClipboardScreenContext context;
    QStringList previewed;
    int previewClosed = 0;
};

// A text entry's menu header is its words joined by single spaces and cut at 40 characters as a
// reader counts them.
TEST_F(ClipboardScreenTest, ATextsMenuHeaderIsItsWordsCutAtFortyCharacters)
{
    const QString family = QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467"); // one character, eight units
    const struct {
        const char* name;
        QString text;
        QString header;
    } cases[] = {
        {"no-break, line and ideographic spaces", QStringLiteral("a\u00A0b\u2028c\u3000\u0085d"), QStringLiteral("a b c d")},
        {"an emoji across the 40th unit", QString(38, u'x') + family + QStringLiteral("yz"), QString(38, u'x') + family + u'y'},
        {"accents that combine", QString(39, u'e') + QStringLiteral("e\u0301\u0301f"), QString(39, u'e') + QStringLiteral("e\u0301\u0301")},
        {"only spaces", QStringLiteral(" \n\t "), QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ClipboardItem entry{QUuid::createUuid(), ClipboardItem::Kind::text, c.text, std::nullopt, 1'800'000'000, {}, {}};
        EXPECT_EQ(ClipboardScreen::menuHeader(entry), c.header);
    }
}

TEST_F(ClipboardScreenTest, TheActionMenuFollowsTheEntryAndTheDefaultAction)
{
    store.addText(QStringLiteral("  some   copied\n text that is rather longer than forty characters "), std::nullopt);
    addStoredImage();
    {
        ClipboardScreen screen(context);
        ASSERT_EQ(screen.rowCount(), 2);
        // The image is newest.
        const auto image = screen.actionMenuModel(0);
        EXPECT_EQ(image->header, QStringLiteral("Image"));
        EXPECT_EQ(titles(image), (QStringList{"Paste ↵", "Copy to Clipboard Ctrl ↵", "Paste and Keep Window Open Alt ↵",
                                              "Pin Entry | Ctrl .", "Copy Text Ctrl Shift T", "Show in File Manager Ctrl F",
                                              "Show Preview Ctrl Y", "Delete Entry | Super X",
                                              "Delete All Entries Super Shift X"}));
        const auto text = screen.actionMenuModel(1);
        EXPECT_EQ(text->header, QStringLiteral("some copied text that is rather longer t"));
        EXPECT_EQ(titles(text).mid(0, 6),
                  (QStringList{"Paste ↵", "Copy to Clipboard Ctrl ↵", "Paste as Plain Text Super Ctrl ↵",
                               "Paste and Keep Window Open Alt ↵", "Edit Entry | Ctrl E", "Pin Entry Ctrl ."}));
        EXPECT_FALSE(screen.actionMenuModel(2).has_value());
        EXPECT_FALSE(screen.commandControlActivate(0)) << "plain text asked of an image";
    }
    settings.clipboardDefaultAction.set(ClipboardDefaultAction::copy);
    palette.setSelection(1);
    ClipboardScreen screen(context);
    EXPECT_EQ(screen.primaryActionTitle(), QStringLiteral("Copy to Clipboard"));
    EXPECT_EQ(titles(screen.actionMenuModel(1)).mid(0, 2), (QStringList{"Copy to Clipboard ↵", "Paste Ctrl ↵"}));
}

// The window a paste goes to is named in the titles of the paste actions, never in the copy.
TEST_F(ClipboardScreenTest, APasteTargetIsNamedInThePasteTitles)
{
    store.addText(QStringLiteral("hello"), std::nullopt);
    palette.setSelection(0);
    palette.setPasteTarget(PasteTarget::from(QStringLiteral("Text Editor"), std::nullopt));
    const struct {
        ClipboardDefaultAction setting;
        const char* primary;
        QStringList chords;
    } cases[] = {
        {ClipboardDefaultAction::paste, "Paste to Text Editor",
         {"Paste to Text Editor ↵", "Copy to Clipboard Ctrl ↵", "Paste as Plain Text to Text Editor Super Ctrl ↵"}},
        {ClipboardDefaultAction::copy, "Copy to Clipboard",
         {"Copy to Clipboard ↵", "Paste to Text Editor Ctrl ↵", "Paste as Plain Text to Text Editor Super Ctrl ↵"}},
        {ClipboardDefaultAction::pastePlainText, "Paste as Plain Text to Text Editor",
         {"Paste as Plain Text to Text Editor ↵", "Copy to Clipboard Ctrl ↵", "Paste to Text Editor Super Ctrl ↵"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.primary);
        settings.clipboardDefaultAction.set(c.setting);
        ClipboardScreen screen(context);
        EXPECT_EQ(screen.primaryActionTitle(), QString::fromUtf8(c.primary));
        EXPECT_EQ(titles(screen.actionMenuModel(0)).mid(0, 3), c.chords);
    }
}

// Show Preview is offered and answered only for an entry with a file to show; deleting an entry
// closes the preview window, which may show it.
TEST_F(ClipboardScreenTest, QuickLookShowsTheStoredImageOrFileAndDeletingClosesIt)
{
    store.addText(QStringLiteral("words"), std::nullopt);
    const QString folder = dir.filePath(QStringLiteral("a folder/"));
    QDir().mkpath(folder);
    store.addFiles({folder}, std::nullopt);
    addStoredImage();
    ClipboardScreen screen(context);
    ASSERT_EQ(screen.rowCount(), 3);
    EXPECT_TRUE(screen.rowCommand(PaletteChordCommand::commandY, 0));
    EXPECT_EQ(previewed, QStringList{*store.items().front().imagePath + QStringLiteral("|Image")});
    EXPECT_FALSE(screen.rowCommand(PaletteChordCommand::commandY, 1)) << "a folder";
    EXPECT_FALSE(screen.rowCommand(PaletteChordCommand::commandY, 2)) << "a text";
    EXPECT_FALSE(titles(screen.actionMenuModel(2)).join(u',').contains(QStringLiteral("Show Preview")));
    EXPECT_TRUE(screen.rowCommand(PaletteChordCommand::controlX, 0));
    EXPECT_EQ(previewClosed, 1);
    EXPECT_EQ(ClipboardScreen(context).rowCount(), 2);
}

// The palette renders again after each click (the click selects); the body it shows is the same
// one, so a press that becomes a drag, and the hover, carry on. A right click opens the actions
// of the row under the pointer.
TEST_F(ClipboardScreenTest, TheBodyOutlivesARenderAndARightClickOpensTheRowsActions)
{
    for (const char* text : {"older", "newer"})
        store.addText(QString::fromLatin1(text), std::nullopt);
    int actionsOpened = 0;
    context.openActions = [&] { ++actionsOpened; };
    QWidget parent;
    parent.resize(750, 380);
    QWidget* first = ClipboardScreen(context).content(&parent, 0, ScrollIntent{});
    first->resize(750, 380);
    first->show();
    EXPECT_EQ(ClipboardScreen(context).content(&parent, 0, ScrollIntent{}), first);
    const int secondRow = 4 + static_cast<ClipboardContentView*>(first)->headerHeight(true) + ClipboardContentView::kRowHeight + 10;
    const QPointF at(60, secondRow);
    QMouseEvent press(QEvent::MouseButtonPress, at, first->mapToGlobal(at), Qt::RightButton, Qt::RightButton, Qt::NoModifier);
    QCoreApplication::sendEvent(first, &press);
    EXPECT_EQ(palette.selection(), 1);
    EXPECT_EQ(actionsOpened, 1);
    first->hide(); // what the palette does with a body it lets go of
    EXPECT_NE(ClipboardScreen(context).content(&parent, 0, ScrollIntent{}), first);
}

// The list's pointer callbacks name a row as it was drawn. A copy that lands before the next
// render moves the rows under the pointer: the click still reaches the entry the user saw, and
// one deleted meanwhile is not replaced by whatever took its place.
TEST_F(ClipboardScreenTest, AClickReachesTheEntryAsDrawnAfterTheHistoryMoved)
{
    const QString kText = QStringLiteral("text/plain;charset=utf-8");
    for (const char* text : {"older", "newer"})
        store.addText(QString::fromLatin1(text), std::nullopt);
    int actionsOpened = 0;
    context.openActions = [&] { ++actionsOpened; };
    QWidget parent;
    auto* view = static_cast<ClipboardContentView*>(ClipboardScreen(context).content(&parent, 0, ScrollIntent{}));
    // Drawn: "newer" at row 0, "older" at row 1. Then a copy arrives before the next render.
    store.addText(QStringLiteral("newest"), std::nullopt);
    ASSERT_EQ(ClipboardScreen(context).rows()[1].text, QStringLiteral("newer"));

    view->onSelect(1);
    EXPECT_EQ(palette.selection(), 2) << "the click selected the row that moved under the pointer";
    palette.setSelection(0);
    view->onActions(1);
    EXPECT_EQ(palette.selection(), 2);
    EXPECT_EQ(actionsOpened, 1);
    view->onActivate(1);
    EXPECT_EQ(board.dataFor(kText), QByteArray("older"));

    const std::int64_t writes = board.changeCount();
    const auto newer = std::find_if(store.items().begin(), store.items().end(),
                                    [](const ClipboardItem& item) { return item.text == QStringLiteral("newer"); });
    ASSERT_NE(newer, store.items().end());
    store.remove(*newer); // drawn at row 0
    view->onActivate(0);
    EXPECT_EQ(board.changeCount(), writes) << "another entry was pasted for the deleted one";
}

// The wheel scrolls the list; it stays scrolled while the selected row is in view and follows a
// selection moved out of view.
TEST_F(ClipboardScreenTest, TheWheelScrollsTheListUntilTheSelectionLeavesIt)
{
    for (int i = 0; i < 30; ++i)
        store.addText(QStringLiteral("entry %1").arg(i), std::nullopt);
    QWidget parent;
    auto* view = static_cast<ClipboardContentView*>(ClipboardScreen(context).content(&parent, 0, ScrollIntent{}));
    view->resize(750, 380);
    view->show();
    const auto render = [&] {
        ClipboardScreen(context).content(&parent, palette.selection(), ScrollIntent::make(ScrollIntent::Kind::follow));
    };
    render();
    ASSERT_EQ(view->scrollOffset(), 0);
    QWheelEvent wheel(QPointF(60, 100), view->mapToGlobal(QPointF(60, 100)), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(view, &wheel);
    const int scrolled = view->scrollOffset();
    EXPECT_GT(scrolled, 0);
    palette.setSelection(4); // a row still in view
    render();
    EXPECT_EQ(view->scrollOffset(), scrolled);
    palette.setSelection(29);
    render();
    EXPECT_GT(view->scrollOffset(), scrolled) << "the list follows a selection moved out of view";
}

// Moving the selection through a long list moves the highlight, not the list, while the row is
// in view; past an edge the list moves just enough to show it at that edge.
TEST_F(ClipboardScreenTest, TheListMovesOnlyWhenTheSelectionLeavesIt)
{
    for (int i = 0; i < 30; ++i)
        store.addText(QStringLiteral("entry %1").arg(i), std::nullopt);
    QWidget parent;
    auto* view = static_cast<ClipboardContentView*>(ClipboardScreen(context).content(&parent, 0, ScrollIntent{}));
    view->resize(750, 380);
    view->show();
    const auto select = [&](std::int64_t row) {
        palette.setSelection(row);
        ClipboardScreen(context).content(&parent, row, ScrollIntent::make(ScrollIntent::Kind::follow));
    };
    // One "Today" header, then the entries in order.
    const auto listRowOf = [](std::int64_t entry) { return std::size_t(entry + 1); };
    select(29);
    ASSERT_EQ(view->rowTop(1), int(kit.scaled(4)) + view->headerHeight(true));
    const int atEnd = view->scrollOffset();
    ASSERT_GT(atEnd, 0);
    EXPECT_EQ(view->rowTop(listRowOf(29)) + view->rowHeight() - atEnd, view->height()) << "the last row at the bottom edge";
    select(28);
    EXPECT_EQ(view->scrollOffset(), atEnd) << "a row in view moves the highlight only";
    select(25);
    EXPECT_EQ(view->scrollOffset(), atEnd);
    select(5);
    EXPECT_EQ(view->scrollOffset(), view->rowTop(listRowOf(5))) << "a row above the view comes in at the top edge";
    const int atFive = view->scrollOffset();
    select(6);
    EXPECT_EQ(view->scrollOffset(), atFive);
    select(0);
    EXPECT_EQ(view->scrollOffset(), 0) << "the first row rests at the top, its header above it";
}

// Each new request of the palette moves the list as it asks: the selected row to the middle,
// back to the top whatever the wheel did, or only as far as keeps the row in view.
TEST_F(ClipboardScreenTest, TheListMovesAsThePalettesScrollRequestsAsk)
{
    for (int i = 0; i < 30; ++i)
        store.addText(QStringLiteral("entry %1").arg(i), std::nullopt);
    QWidget parent;
    using Kind = ScrollIntent::Kind;
    const auto render = [&](std::int64_t row, Kind kind) {
        palette.setSelection(row);
        return static_cast<ClipboardContentView*>(ClipboardScreen(context).content(&parent, row, ScrollIntent::make(kind)));
    };
    // One "Today" header, then the entries in order.
    const auto middleOf = [](ClipboardContentView* view, std::int64_t entry) {
        return view->rowTop(std::size_t(entry + 1)) + view->rowHeight() / 2 - view->scrollOffset();
    };
    // The palette opens on a row further down and asks for it in the middle, before the list is
    // laid out.
    const ScrollIntent opened = ScrollIntent::make(Kind::center);
    palette.setSelection(20);
    auto* view = static_cast<ClipboardContentView*>(ClipboardScreen(context).content(&parent, 20, opened));
    view->resize(750, 380);
    view->show();
    EXPECT_NEAR(middleOf(view, 20), view->height() / 2, 1);
    const int centred = view->scrollOffset();
    // A click selects another row with no request of its own: the list stays.
    palette.setSelection(22);
    ClipboardScreen(context).content(&parent, 22, opened);
    EXPECT_EQ(view->scrollOffset(), centred) << "a clicked row is not centred";
    render(21, Kind::follow);
    EXPECT_EQ(view->scrollOffset(), centred) << "a row in view moves the highlight only";

    QWheelEvent wheel(QPointF(60, 100), view->mapToGlobal(QPointF(60, 100)), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(view, &wheel);
    ASSERT_NE(view->scrollOffset(), centred);
    render(15, Kind::center);
    EXPECT_NEAR(middleOf(view, 15), view->height() / 2, 1) << "a new request over the wheel's offset";
    render(3, Kind::top);
    EXPECT_EQ(view->scrollOffset(), 0) << "back to the top, its header above the first row";
    render(29, Kind::follow);
    EXPECT_EQ(view->rowTop(30) + view->rowHeight() - view->scrollOffset(), view->height()) << "the last row at the bottom edge";
}

TEST_F(ClipboardScreenTest, PinnedRowsLeadAndTheirSlotsRunTheirEntry)
{
    for (const char* text : {"first", "second", "third"})
        store.addText(QString::fromLatin1(text), std::nullopt);
    ClipboardScreen before(context);
    EXPECT_TRUE(before.rowCommand(PaletteChordCommand::commandPeriod, 2)); // pin "first"
    ClipboardScreen screen(context);
    EXPECT_EQ(screen.rows().front().text, QStringLiteral("first"));
    EXPECT_EQ(screen.initialSelection(), 1);
    EXPECT_TRUE(screen.rowCommand(FavoriteSlot{0}, 2));
    EXPECT_EQ(board.dataFor(QStringLiteral("text/plain;charset=utf-8")), QByteArray("first"));
    EXPECT_FALSE(screen.rowCommand(FavoriteSlot{1}, 2));
    EXPECT_TRUE(screen.rowCommand(PaletteChordCommand::controlX, 1));
    EXPECT_EQ(ClipboardScreen(context).rowCount(), 2);
}

// The selected row is a continuous rounded rectangle of radius 10 inset 8 from the list's sides,
// as tall as the 26-point icon box with 6 above and below, under the first section's header.
TEST_F(ClipboardScreenTest, TheSelectedRowIsAContinuousRoundedRectangleAroundTheIconBox)
{
    store.addText(QStringLiteral("only"), std::nullopt);
    QWidget parent;
    auto* view = static_cast<ClipboardContentView*>(ClipboardScreen(context).content(&parent, 0, ScrollIntent{}));
    view->resize(750, 380);
    QImage shown(view->size(), QImage::Format_ARGB32_Premultiplied);
    shown.fill(Qt::transparent);
    view->render(&shown, QPoint(), QRegion(), QWidget::RenderFlags());
    const int top = 4 + view->headerHeight(true);
    const QRectF row(8, top, view->listWidth() - 16, 38);
    const auto misses = kit::cornerMisses(shown, row, 10, 8);
    EXPECT_LT(misses.continuous, misses.circular);
    EXPECT_LE(misses.continuous, 2);
    const int middle = top + 19;
    EXPECT_GT(qAlpha(shown.pixel(8, middle)), 0);
    EXPECT_EQ(qAlpha(shown.pixel(7, middle)), 0);
    EXPECT_GT(qAlpha(shown.pixel(view->listWidth() - 9, middle)), 0);
    EXPECT_EQ(qAlpha(shown.pixel(view->listWidth() - 8, middle)), 0);
    EXPECT_GT(qAlpha(shown.pixel(100, top + 37)), 0);
    EXPECT_EQ(qAlpha(shown.pixel(100, top + 38)), 0);
    // The "doc.text" symbol fills the icon box, which starts 8 into the row.
    int left = shown.width(), right = -1;
    for (int x = 9; x < 16 + 26 + 6; ++x)
        for (int y = top + 6; y < top + 32; ++y)
            if (shown.pixelColor(x, y) != shown.pixelColor(12, middle)) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
    EXPECT_GE(left, 16);
    EXPECT_GE(right - left, 14) << "the symbol is drawn at the icon box's size";
}

// A copied text shows whole in the preview, scrolling when longer than the pane; a colour shows
// its swatch instead.
TEST_F(ClipboardScreenTest, ThePreviewShowsTheWholeTextAndScrollsIt)
{
    QStringList lines;
    for (int i = 1; i <= 300; ++i)
        lines << QStringLiteral("line %1 of a long log").arg(i);
    const QString text = lines.join(u'\n');
    store.addText(QStringLiteral("#00ff00"), std::nullopt);
    store.addText(text, std::nullopt);
    QWidget parent;
    auto* view = static_cast<ClipboardContentView*>(ClipboardScreen(context).content(&parent, 0, ScrollIntent{}));
    view->resize(750, 380);
    view->show();
    const QPlainTextEdit* stage = view->textStage();
    ASSERT_TRUE(stage);
    EXPECT_EQ(stage->toPlainText(), text) << "the whole text, not its first 4000 characters";
    EXPECT_GT(stage->verticalScrollBar()->maximum(), 0);
    EXPECT_TRUE(stage->textInteractionFlags() & Qt::TextSelectableByMouse);
    EXPECT_EQ(stage->focusPolicy(), Qt::NoFocus) << "the keyboard stays with the search field";
    ClipboardScreen(context).content(&parent, 1, ScrollIntent{});
    EXPECT_EQ(view->textStage(), nullptr) << "a colour shows its swatch";
}

// The "Information" section grows with the interface size as the list does: its title, its rows
// and their padding, so the stage above it gives up the height.
// The previewed text takes the new ink when light and dark switch while it shows.
TEST_F(ClipboardScreenTest, ThePreviewedTextFollowsALightDarkSwitch)
{
    kit.setAppearance(kit::Appearance::light);
    store.addText(QStringLiteral("words to read"), std::nullopt);
    QWidget parent;
    auto* view = static_cast<ClipboardContentView*>(ClipboardScreen(context).content(&parent, 0, ScrollIntent{}));
    ASSERT_TRUE(view->textStage());
    for (const auto appearance : {kit::Appearance::dark, kit::Appearance::light}) {
        kit.setAppearance(appearance);
        EXPECT_EQ(view->textStage()->palette().color(QPalette::Text), kit.color(kit::DesignTokens::textPrimary())) << int(appearance);
    }
}

TEST_F(ClipboardScreenTest, TheInformationSectionFollowsTheInterfaceSize)
{
    store.addText(QStringLiteral("two words"), std::nullopt);
    QWidget parent;
    const auto sectionHeight = [&](InterfaceSize size) {
        kit.setInterfaceSize(size);
        auto* view = static_cast<ClipboardContentView*>(ClipboardScreen(context).content(&parent, 0, ScrollIntent{}));
        view->resize(900, 520);
        view->show();
        // Once the counts worked out off the main thread have joined the type and the date.
        EXPECT_TRUE(testing::waitUntil([&] {
            QCoreApplication::processEvents();
            ClipboardScreen(context).content(&parent, 0, ScrollIntent{});
            return view->infoRows().size() == 4 && view->textStage() && view->textStage()->height() > 0;
        }));
        const QPlainTextEdit* stage = view->textStage();
        return stage ? view->height() - stage->geometry().bottom() : 0;
    };
    const int standard = sectionHeight(InterfaceSize::standard);
    const int larger = sectionHeight(InterfaceSize::larger);
    const double scale = kit::interfaceSizeScale(InterfaceSize::larger);
    EXPECT_GT(standard, 0);
    // Fonts round to whole pixels; the lengths scale exactly.
    EXPECT_GE(larger, standard * (1 + (scale - 1) * 0.5)) << standard << " and " << larger;
    kit.setInterfaceSize(InterfaceSize::standard);
}

// A stored picture in the preview is cut to continuous corners of radius 10 with a faint edge.
TEST_F(ClipboardScreenTest, ThePreviewedPictureHasRoundedCornersAndAnEdge)
{
    addStoredImage();
    QWidget parent;
    auto* view = static_cast<ClipboardContentView*>(ClipboardScreen(context).content(&parent, 0, ScrollIntent{}));
    view->resize(750, 380);
    const QString imagePath = *store.items().front().imagePath;
    ASSERT_TRUE(testing::waitUntil([&] { return images.state(imagePath, true) == ClipboardImageCache::State::ready; }));
    ClipboardScreen(context).content(&parent, 0, ScrollIntent{});
    QImage shown(view->size(), QImage::Format_ARGB32_Premultiplied);
    shown.fill(Qt::transparent);
    view->render(&shown, QPoint(), QRegion(), QWidget::RenderFlags());
    QRect picture;
    for (int y = 0; y < shown.height(); ++y)
        for (int x = view->listWidth() + 1; x < shown.width(); ++x)
            if (const QColor c = shown.pixelColor(x, y); c.alpha() == 255 && c.blue() > 150 && c.red() < 100)
                picture |= QRect(x, y, 1, 1);
    ASSERT_FALSE(picture.isEmpty()) << "no picture in the preview";
    ASSERT_GT(picture.width(), 100);
    EXPECT_GT(picture.width(), 320) << "fitted to the stage, enlarged beyond its own pixels";
    EXPECT_LE(picture.top(), 13) << "at the top of the stage";
    const QRectF frame(picture);
    EXPECT_LE(kit::cornerMisses(shown, frame, 10, 8, true).continuous, 2);
    EXPECT_EQ(qAlpha(shown.pixel(picture.topLeft())), 0) << "the corner is cut off";
    EXPECT_EQ(qAlpha(shown.pixel(picture.bottomRight())), 0);
    const QColor inner = shown.pixelColor(picture.center().x(), picture.top() + 20);
    const QColor edge = shown.pixelColor(picture.center().x(), int(frame.top()));
    EXPECT_GT(edge.alpha(), 0);
    EXPECT_NE(edge, inner) << "the edge is drawn over the picture";
}

// The bounding box of the pixels in `area` that differ from transparent.
QRect paintedIn(const QImage& image, const QRect& area)
{
    QRect painted;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (qAlpha(image.pixel(x, y)) > 0)
                painted |= QRect(x, y, 1, 1);
    return painted;
}

QImage renderedView(ClipboardContentView& view)
{
    QImage shown(view.size(), QImage::Format_ARGB32_Premultiplied);
    shown.fill(Qt::transparent);
    view.render(&shown, QPoint(), QRegion(), QWidget::RenderFlags());
    return shown;
}

// "Source" names the application a copy came from with its icon, 20 by 20, just before the name
// at the row's end; an application whose icon is not at hand shows its name alone.
TEST_F(ClipboardScreenTest, TheSourceRowShowsTheApplicationsIconBesideItsName)
{
    QImage icon(96, 96, QImage::Format_ARGB32_Premultiplied);
    icon.fill(QColor(255, 0, 255));
    context.sourceApp = [&](const QString& id) -> std::optional<ClipboardSourceApp> {
        if (id == u"org.example.Paint")
            return ClipboardSourceApp{QStringLiteral("Paint"), icon};
        if (id == u"org.example.Plain")
            return ClipboardSourceApp{QStringLiteral("Plain"), QImage()};
        return std::nullopt;
    };
    store.addText(QStringLiteral("from nowhere"), QStringLiteral("org.example.Gone"));
    store.addText(QStringLiteral("from plain"), QStringLiteral("org.example.Plain"));
    store.addText(QStringLiteral("from paint"), QStringLiteral("org.example.Paint"));
    QWidget parent;
    const auto render = [&](std::int64_t row) {
        auto* view = static_cast<ClipboardContentView*>(ClipboardScreen(context).content(&parent, row, ScrollIntent{}));
        view->resize(750, 380);
        return std::pair{view, renderedView(*view)};
    };
    const auto magenta = [](const QImage& image) {
        QRect found;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (image.pixelColor(x, y) == QColor(255, 0, 255))
                    found |= QRect(x, y, 1, 1);
        return found;
    };

    auto [view, shown] = render(0);
    ASSERT_FALSE(view->infoRows().empty());
    EXPECT_EQ(view->infoRows()[0].label, QStringLiteral("Source"));
    EXPECT_EQ(view->infoRows()[0].value, QStringLiteral("Paint"));
    const QRect drawn = magenta(shown);
    ASSERT_FALSE(drawn.isEmpty()) << "no icon in the Source row";
    EXPECT_NEAR(drawn.width(), 20, 1);
    EXPECT_NEAR(drawn.height(), 20, 1);
    EXPECT_GT(drawn.left(), view->listWidth() + 100) << "after the label, towards the end";
    // The name follows 6 further on, up to the row's end 12 before the pane's.
    const QRect name = paintedIn(shown, QRect(drawn.right() + 2, drawn.top(), view->width() - 12 - drawn.right() - 2, drawn.height()));
    ASSERT_FALSE(name.isEmpty());
    EXPECT_NEAR(name.left() - drawn.right() - 1, 6, 2);
    EXPECT_LE(name.right(), view->width() - 12);
    EXPECT_TRUE(paintedIn(shown, QRect(view->width() - 12, drawn.top(), 12, drawn.height())).isEmpty());

    auto [plain, plainShown] = render(1);
    EXPECT_EQ(plain->infoRows()[0].value, QStringLiteral("Plain"));
    EXPECT_TRUE(magenta(plainShown).isEmpty());
    auto [gone, goneShown] = render(2);
    EXPECT_EQ(gone->infoRows()[0].label, QStringLiteral("Type")) << "no Source row for an application not installed";
}

// An image entry whose stored picture is gone keeps the "photo" symbol at the top of the
// preview, as it shows while a picture is decoded: no sentence.
TEST_F(ClipboardScreenTest, AnImageWhosePictureIsGoneShowsThePhotoSymbol)
{
    ASSERT_TRUE(kit::symbolExists(QStringLiteral("photo")));
    addStoredImage();
    const QString imagePath = *store.items().front().imagePath;
    ASSERT_TRUE(QFile::remove(imagePath));
    QWidget parent;
    auto* view = static_cast<ClipboardContentView*>(ClipboardScreen(context).content(&parent, 0, ScrollIntent{}));
    view->resize(750, 380);
    ASSERT_TRUE(testing::waitUntil([&] { return images.state(imagePath, true) == ClipboardImageCache::State::unreadable; }));
    ClipboardScreen(context).content(&parent, 0, ScrollIntent{});
    const QImage shown = renderedView(*view);
    // The stage: right of the list, above the information section.
    const int left = view->listWidth() + 1;
    const QRect stage(left + 12, 12, view->width() - left - 24, 150);
    const QRect painted = paintedIn(shown, stage);
    ASSERT_FALSE(painted.isEmpty()) << "nothing in the preview";
    const double side = view->imagePlaceholderSide();
    EXPECT_LE(painted.width(), side + 1) << "a symbol, not a sentence";
    EXPECT_LE(painted.height(), side + 1);
    EXPECT_NEAR(painted.center().x(), stage.center().x(), 2) << "centred";
    EXPECT_LE(painted.top(), 12 + side / 3) << "at the top";
    // Drawn in the tertiary style: its strongest pixels are that colour.
    const QColor tertiary = kit.color(kit::DesignTokens::textTertiary());
    QColor strongest(0, 0, 0, 0);
    for (int y = painted.top(); y <= painted.bottom(); ++y)
        for (int x = painted.left(); x <= painted.right(); ++x)
            if (const QColor c = shown.pixelColor(x, y); c.alpha() > strongest.alpha())
                strongest = c;
    EXPECT_NEAR(strongest.alpha(), tertiary.alpha(), 3);
    EXPECT_NEAR(strongest.red(), tertiary.red(), 3);
}

// A pinned row's chord eases in while Ctrl is held and is gone the moment it is released; an
// unpinned row never shows one.
TEST_F(ClipboardScreenTest, HoldingCtrlEasesThePinnedRowsChordIn)
{
    for (const char* text : {"first", "second"})
        store.addText(QString::fromLatin1(text), std::nullopt);
    ASSERT_TRUE(ClipboardScreen(context).rowCommand(PaletteChordCommand::commandPeriod, 1)); // pin "first"
    QWidget parent;
    auto* view = static_cast<ClipboardContentView*>(ClipboardScreen(context).content(&parent, 0, ScrollIntent{}));
    view->resize(750, 380);
    view->show();
    const auto render = [&] {
        ClipboardScreen(context).content(&parent, palette.selection(), ScrollIntent{});
        (void)view->grab();
        return view->paintedChordOpacity().value_or(-1);
    };
    EXPECT_EQ(render(), 0.0);
    palette.commandKeyChanged(true);
    scheduler.advance(PaletteState::kCommandHoldDelay);
    ASSERT_TRUE(palette.commandHeld());
    EXPECT_EQ(render(), 0.0) << "the ease starts from nothing";
    auto& ease = view->slotChord().ease();
    ASSERT_EQ(ease.state(), QAbstractAnimation::Running);
    ease.pause();
    ease.setCurrentTime(75);
    const double halfway = render();
    EXPECT_GT(halfway, 0.0);
    EXPECT_LT(halfway, 1.0);
    ease.setCurrentTime(150);
    EXPECT_EQ(render(), 1.0);
    palette.commandKeyChanged(false);
    EXPECT_EQ(render(), 0.0) << "released: no ease back";
}

TEST_F(ClipboardScreenTest, ANewCopySelectsItsRowUnlessASearchIsTyped)
{
    for (const char* text : {"one", "two"})
        store.addText(QString::fromLatin1(text), std::nullopt);
    store.pin(store.items().back()); // "one" leads as a pinned row
    palette.setSelection(2);
    const QUuid before = store.items().front().id;
    store.addText(QStringLiteral("three"), std::nullopt);
    ClipboardScreen::followNewest(context, before, store.items().front().id);
    EXPECT_EQ(palette.selection(), 1); // the first row below the pinned one
    EXPECT_EQ(ClipboardScreen(context).rows()[1].text, QStringLiteral("three"));

    palette.setQuery(QStringLiteral("t"));
    palette.setSelection(1);
    const QUuid previous = store.items().front().id;
    store.addText(QStringLiteral("four t"), std::nullopt);
    ClipboardScreen::followNewest(context, previous, store.items().front().id);
    EXPECT_EQ(palette.selection(), 1);
}

TEST_F(ClipboardScreenTest, ASearchThatFindsNothingSaysSoAndAnEmptyFilterNamesItsKind)
{
    EXPECT_EQ(ClipboardScreen(context).emptyText(), "Clipboard history is empty");
    store.addText(QStringLiteral("hello"), std::nullopt);
    palette.setQuery(QStringLiteral("rocket "));
    ASSERT_TRUE(ClipboardScreen(context).rows().empty());
    EXPECT_EQ(ClipboardScreen(context).emptyText(), "No matches for “rocket”.");
    palette.setQuery(QString());
    palette.setClipboardFilter(ClipboardFilter::image);
    ASSERT_TRUE(ClipboardScreen(context).rows().empty());
    EXPECT_EQ(ClipboardScreen(context).emptyText(), "No images in clipboard history");
}

// The painted list reads to assistive technology as a list: each section header a heading, each
// entry by its title, the selected one selected; a moved selection is told on the same list, and
// the preview's text stays readable beside it.
TEST_F(ClipboardScreenTest, AssistiveTechnologyReadsTheSectionsAndEntriesAsTheSelectionMoves)
{
    testing::AccessibilityEventLog log;
    for (const char* text : {"older", "newer"})
        store.addText(QString::fromLatin1(text), std::nullopt);
    store.pin(store.items().back()); // "older" leads under "Pinned"
    QWidget parent;
    parent.resize(750, 380);
    // The recency title of today's copies as the list's clock reads them.
    const QString recent =
        clipboardListRows(ClipboardScreen(context).rows(), QDate::currentDate(), int(QLocale().firstDayOfWeek())).at(2).header;
    QWidget* body = ClipboardScreen(context).content(&parent, 1, ScrollIntent{});
    body->resize(750, 380);
    auto* list = body->findChild<QWidget*>(QStringLiteral("clipboardList"));
    ASSERT_TRUE(list);
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(list);
    ASSERT_TRUE(iface);
    EXPECT_EQ(iface->role(), QAccessible::List);
    ASSERT_EQ(iface->childCount(), 4);
    const struct {
        QAccessible::Role role;
        QString name;
        bool selected;
    } expected[] = {
        {QAccessible::Heading, QStringLiteral("Pinned"), false},
        {QAccessible::ListItem, QStringLiteral("older"), false},
        {QAccessible::Heading, recent, false},
        {QAccessible::ListItem, QStringLiteral("newer"), true},
    };
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        QAccessibleInterface* row = iface->child(i);
        ASSERT_TRUE(row);
        EXPECT_EQ(row->role(), expected[i].role);
        EXPECT_EQ(row->text(QAccessible::Name), expected[i].name);
        EXPECT_EQ(row->state().selected, expected[i].selected);
    }
    // The row's frame is where it is drawn: a click there selects it.
    const QRect older = iface->child(1)->rect();
    const QPoint at = body->mapFromGlobal(older.center());
    QMouseEvent press(QEvent::MouseButtonPress, at, body->mapToGlobal(QPointF(at)), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(body, &press);
    EXPECT_EQ(palette.selection(), 0);
    QAccessibleInterface* whole = QAccessible::queryAccessibleInterface(body);
    ASSERT_TRUE(whole);
    bool previewReadable = false;
    for (int i = 0; i < whole->childCount(); ++i)
        previewReadable |= whole->child(i)->object() == body->findChild<QPlainTextEdit*>(QStringLiteral("clipboardTextStage"));
    EXPECT_TRUE(previewReadable) << "the preview's text is still reachable beside the list";

    log.clear();
    EXPECT_EQ(ClipboardScreen(context).content(&parent, 0, ScrollIntent{}), body);
    EXPECT_TRUE(log.of(QAccessible::TableModelChanged).empty());
    ASSERT_EQ(log.of(QAccessible::Selection).size(), 1u);
    EXPECT_EQ(log.of(QAccessible::Selection)[0].name, QStringLiteral("older"));

    store.clearWindow();
    ClipboardScreen(context).content(&parent, 0, ScrollIntent{});
    EXPECT_EQ(iface->childCount(), 0);
    EXPECT_EQ(iface->text(QAccessible::Description), QStringLiteral("Clipboard history is empty"));
}

// A copied colour previews as its swatch, read by its colour, over the copied text, which can be
// selected like any other copied text; moving on to a plain text shows the text stage instead.
TEST_F(ClipboardScreenTest, ACopiedColourPreviewsAsANamedSwatchOverSelectableText)
{
    store.addText(QStringLiteral("plain words"), std::nullopt);
    store.addText(QStringLiteral("#ff8000"), std::nullopt);
    QWidget parent;
    parent.resize(750, 380);
    QWidget* body = ClipboardScreen(context).content(&parent, 0, ScrollIntent{});
    body->resize(750, 380);
    auto* stage = body->findChild<calc::ColorPreviewView*>();
    ASSERT_TRUE(stage);
    EXPECT_FALSE(stage->isHidden());
    EXPECT_TRUE(body->findChild<QPlainTextEdit*>(QStringLiteral("clipboardTextStage"))->isHidden());
    EXPECT_EQ(stage->swatch()->accessibleName(), QStringLiteral("#FF8000"));
    EXPECT_EQ(stage->textLabel()->text(), QStringLiteral("#ff8000"));
    EXPECT_TRUE(stage->textLabel()->textInteractionFlags() & Qt::TextSelectableByMouse);

    ClipboardScreen(context).content(&parent, 1, ScrollIntent{});
    EXPECT_TRUE(stage->isHidden());
    EXPECT_FALSE(body->findChild<QPlainTextEdit*>(QStringLiteral("clipboardTextStage"))->isHidden());
}

// The painted "Information" section reads to assistive technology as its title, a heading, then
// each fact by its label with its value; with no entry selected it reads nothing.
TEST_F(ClipboardScreenTest, AssistiveTechnologyReadsTheInformationSection)
{
    store.addText(QStringLiteral("two words"), std::nullopt);
    QWidget parent;
    parent.resize(750, 380);
    auto* body = static_cast<ClipboardContentView*>(ClipboardScreen(context).content(&parent, 0, ScrollIntent{}));
    body->resize(750, 380);
    body->show();
    ASSERT_TRUE(testing::waitUntil([&] {
        QCoreApplication::processEvents();
        ClipboardScreen(context).content(&parent, 0, ScrollIntent{});
        return body->infoRows().size() == 4;
    }));
    auto* section = body->findChild<QWidget*>(QStringLiteral("clipboardInformation"));
    ASSERT_TRUE(section);
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(section);
    ASSERT_TRUE(iface);
    ASSERT_EQ(iface->childCount(), 5);
    EXPECT_EQ(iface->child(0)->role(), QAccessible::Heading);
    EXPECT_EQ(iface->child(0)->text(QAccessible::Name), QStringLiteral("Information"));
    const std::pair<QString, QString> facts[] = {{QStringLiteral("Type"), QStringLiteral("Text")},
                                                 {QStringLiteral("Characters"), QStringLiteral("9")},
                                                 {QStringLiteral("Words"), QStringLiteral("2")}};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(iface->child(i + 1)->text(QAccessible::Name), facts[i].first);
        EXPECT_EQ(iface->child(i + 1)->text(QAccessible::Description), facts[i].second);
    }
    EXPECT_EQ(iface->child(4)->text(QAccessible::Name), QStringLiteral("Copied"));
    // Each fact's frame lies over the line it is drawn on, inside the preview pane.
    const QRect pane = QRect(body->mapToGlobal(QPoint(body->listWidth(), 0)), QSize(body->width() - body->listWidth(), body->height()));
    EXPECT_TRUE(pane.contains(iface->child(4)->rect())) << "the last fact within the pane";

    ClipboardScreen(context).content(&parent, 5, ScrollIntent{}); // no entry selected
    EXPECT_EQ(iface->childCount(), 0);
}

// A list longer than the view dissolves into its edges as the palette's lists do: the bottom
// while rows are hidden below, the top too once scrolled; a list that fits is drawn whole.
TEST_F(ClipboardScreenTest, TheListDissolvesIntoTheEdgesItScrollsPast)
{
    store.addText(QStringLiteral("only"), std::nullopt);
    QWidget parent;
    auto* view = static_cast<ClipboardContentView*>(ClipboardScreen(context).content(&parent, 0, ScrollIntent{}));
    view->resize(750, 380);
    const auto paint = [&] {
        QImage shown(view->size(), QImage::Format_ARGB32_Premultiplied);
        shown.fill(Qt::transparent);
        view->render(&shown, QPoint(), QRegion(), QWidget::RenderFlags());
        return shown;
    };
    // The strongest ink of the rows' symbols between two heights.
    const auto ink = [&](const QImage& image, int top, int bottom) {
        int strongest = 0;
        for (int y = top; y < bottom; ++y)
            for (int x = 16; x < 16 + int(kit.scaled(26)); ++x)
                strongest = std::max(strongest, qAlpha(image.pixel(x, y)));
        return strongest;
    };
    paint();
    EXPECT_EQ(view->paintedEdgeStops().size(), 1u) << "a list that fits fades nothing";

    for (int i = 0; i < 40; ++i)
        store.addText(QStringLiteral("entry %1").arg(i), std::nullopt);
    ClipboardScreen(context).content(&parent, 0, ScrollIntent{});
    const QImage top = paint();
    ASSERT_EQ(view->paintedEdgeStops().size(), 6u);
    const int middle = ink(top, 150, 230), bottom = ink(top, 380 - 20, 380);
    EXPECT_GT(middle, 100);
    EXPECT_LT(bottom, middle * 0.6) << "the rows at the bottom edge are not faded";
    EXPECT_GE(ink(top, 40, 80), middle * 0.9) << "nothing hidden above yet: the top is not faded";

    ClipboardScreen(context).content(&parent, 30, ScrollIntent{});
    const QImage scrolled = paint();
    EXPECT_LT(ink(scrolled, 0, 12), ink(scrolled, 150, 230) * 0.6) << "rows hidden above once scrolled fade at the top";
}

// The list carries the kit's thin scroll bar: it stands where the list is scrolled, dragging it
// scrolls the list, and presses over the list still reach the rows.
TEST_F(ClipboardScreenTest, TheListHasTheKitsThinScrollBarAndRowsStillTakePresses)
{
    testing::ManualClock ticks;
    testing::ManualScheduler scheduler(ticks);
    context.scheduler = &scheduler;
    for (int i = 0; i < 40; ++i)
        store.addText(QStringLiteral("entry %1").arg(i), std::nullopt);
    QWidget parent;
    parent.resize(750, 380);
    auto* view = static_cast<ClipboardContentView*>(ClipboardScreen(context).content(&parent, 0, ScrollIntent{}));
    view->resize(750, 380);
    parent.show();
    auto* list = view->findChild<QAbstractScrollArea*>(QStringLiteral("clipboardList"));
    ASSERT_TRUE(list);
    EXPECT_TRUE(list->findChild<kit::ThinScrollbar*>()) << "no thin scroll bar over the list";
    QScrollBar* bar = view->listScrollBar();
    EXPECT_GT(bar->maximum(), 0);
    ClipboardScreen(context).content(&parent, 30, ScrollIntent{});
    EXPECT_EQ(bar->value(), view->scrollOffset()) << "the bar stands where the list is scrolled";
    bar->setValue(bar->maximum() / 2); // what a drag of the thumb does
    EXPECT_EQ(view->scrollOffset(), bar->maximum() / 2);

    // A press on a row goes through the list's area to the row.
    bar->setValue(0);
    const QPoint second(60, 4 + view->headerHeight(true) + ClipboardContentView::kRowHeight + 10);
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(second), list->viewport()->mapToGlobal(QPointF(second)), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(list->viewport(), &press);
    EXPECT_EQ(palette.selection(), 1);
    context.scheduler = nullptr;
}

TEST_F(ClipboardScreenTest, TheRowUnderThePointerLightsOnlyWhileThePaletteArmsIt)
{
    for (const char* text : {"older", "newer"})
        store.addText(QString::fromLatin1(text), std::nullopt);
    QWidget parent;
    auto* view = static_cast<ClipboardContentView*>(ClipboardScreen(context).content(&parent, 0, ScrollIntent{}));
    view->resize(750, 380);
    const QPointF second(60, 4 + view->headerHeight(true) + ClipboardContentView::kRowHeight + 10);
    const auto moveTo = [&](QPointF at) {
        QMouseEvent move(QEvent::MouseMove, at, view->mapToGlobal(at), Qt::NoButton, Qt::NoButton, {});
        QCoreApplication::sendEvent(view, &move);
    };
    ASSERT_FALSE(palette.hoverHighlightArmed());
    moveTo(second);
    EXPECT_EQ(view->hoveredRow(), std::nullopt) << "not armed";
    palette.setHoverHighlightArmed(true);
    moveTo(second);
    EXPECT_EQ(view->hoveredRow(), 1);
    palette.disarmHover();
    EXPECT_EQ(ClipboardScreen(context).content(&parent, 0, ScrollIntent{}), view);
    EXPECT_EQ(view->hoveredRow(), std::nullopt) << "a new disarm token clears it";
}

// The section headers are the palette's medium subheadline and the titles the body style, both
// at the interface size: a header's ink starts 16 in, and the row under it starts where the
// header's 4 above, its line and 4 below end.
TEST_F(ClipboardScreenTest, HeadersAndTitlesFollowTheInterfaceSize)
{
    store.addText(QStringLiteral("MMMMMMMM"), std::nullopt);
    std::vector<int> titleWidths;
    for (const InterfaceSize size : {InterfaceSize::standard, InterfaceSize::larger}) {
        SCOPED_TRACE(int(size));
        kit.setInterfaceSize(size);
        QWidget parent;
        auto* view = static_cast<ClipboardContentView*>(ClipboardScreen(context).content(&parent, 0, ScrollIntent{}));
        view->resize(750, 380);
        QImage shown(view->size(), QImage::Format_ARGB32_Premultiplied);
        shown.fill(Qt::white);
        view->render(&shown, QPoint(), QRegion(), QWidget::RenderFlags());
        const QFontMetricsF header(kit.font(kit::DesignTokens::subheadlineMediumFont));
        const int headerTop = int(kit.scaled(4)) + int(kit.scaled(4));
        const int line = int(std::ceil(header.height()));
        EXPECT_EQ(view->headerHeight(true), int(kit.scaled(4)) + line + int(kit.scaled(4)));
        EXPECT_EQ(view->headerHeight(false), int(kit.scaled(12)) + line + int(kit.scaled(4)));
        const auto ink = [&](int top, int bottom, int from) {
            int left = shown.width(), right = -1;
            for (int y = top; y < bottom; ++y)
                for (int x = from; x < view->listWidth() - 8; ++x)
                    if (qGray(shown.pixel(x, y)) < 160) {
                        left = std::min(left, x);
                        right = std::max(right, x);
                    }
            return std::pair{left, right};
        };
        const auto [headerLeft, headerRight] = ink(headerTop, headerTop + line, 0);
        ASSERT_GE(headerRight, headerLeft);
        EXPECT_NEAR(headerLeft, kit.scaled(16), 2);
        const QString title =
            clipboardListRows(ClipboardScreen(context).rows(), QDate::currentDate(), int(QLocale().firstDayOfWeek())).at(0).header;
        EXPECT_NEAR(headerRight - headerLeft + 1, header.horizontalAdvance(title), 3);
        const int rowTop = int(kit.scaled(4)) + view->headerHeight(true);
        EXPECT_EQ(view->rowTop(1), rowTop);
        const int titleLeft = int(kit.scaled(8)) + int(kit.scaled(8)) + int(kit.scaled(26)) + int(kit.scaled(10));
        const auto [left, right] = ink(rowTop, rowTop + view->rowHeight(), titleLeft - 2);
        ASSERT_GE(right, left);
        const QFontMetricsF body(kit.font(kit::DesignTokens::bodyFont));
        EXPECT_NEAR(right - left + 1, body.horizontalAdvance(QStringLiteral("MMMMMMMM")), 3);
        titleWidths.push_back(right - left + 1);
    }
    EXPECT_GT(titleWidths[1], titleWidths[0]);
}

// An empty history is the palette's shared empty state: the tertiary magnifying glass over the
// line, centred, as every other palette list draws it.
TEST_F(ClipboardScreenTest, AnEmptyHistoryShowsThePalettesEmptyState)
{
    for (const auto appearance : {kit::Appearance::light, kit::Appearance::dark}) {
        SCOPED_TRACE(int(appearance));
        kit.setAppearance(appearance);
        QWidget parent;
        auto* view = static_cast<ClipboardContentView*>(ClipboardScreen(context).content(&parent, 0, ScrollIntent{}));
        view->resize(750, 380);
        QImage shown(view->size(), QImage::Format_ARGB32_Premultiplied);
        shown.fill(Qt::transparent);
        view->render(&shown, QPoint(), QRegion(), QWidget::RenderFlags());
        QImage expected(view->size(), QImage::Format_ARGB32_Premultiplied);
        expected.fill(Qt::transparent);
        QPainter painter(&expected);
        painter.setRenderHint(QPainter::Antialiasing);
        kit::paintEmptyListMessage(painter, QRectF(expected.rect()), QStringLiteral("Clipboard history is empty"), kit);
        painter.end();
        EXPECT_EQ(shown, expected);
    }
}

// The filters' titles and their empty-list texts are looked up in the interface language's
// catalogue.
TEST_F(ClipboardScreenTest, FilterTitlesAndEmptyTextsFollowTheInterfaceLanguage)
{
    class Catalogue : public QTranslator {
    public:
        bool isEmpty() const override { return false; }
        QString translate(const char* context, const char* source, const char*, int) const override
        {
            if (QLatin1String(context) != QLatin1String("Kestrova"))
                return {};
            return QStringLiteral("«") + QString::fromUtf8(source) + QStringLiteral("»");
        }
    } catalogue;
    QCoreApplication::installTranslator(&catalogue);
    const PopoverMenuContent menu = ClipboardScreen::filterMenu(palette);
    palette.setClipboardFilter(ClipboardFilter::email);
    const QString empty = ClipboardScreen(context).emptyText();
    QCoreApplication::removeTranslator(&catalogue);
    ASSERT_EQ(menu.items.size(), 7u);
    EXPECT_EQ(menu.items.front().title, QStringLiteral("«All Types»"));
    EXPECT_EQ(menu.items.back().title, QStringLiteral("«Emails Only»"));
    EXPECT_EQ(empty, QStringLiteral("«No email addresses in clipboard history»"));
}

// Ctrl+C with the search text unselected copies what the user selected in the previewed text.
TEST_F(ClipboardScreenTest, CtrlCCopiesTheTextSelectedInThePreview)
{
    store.addText(QStringLiteral("first line\nsecond line"), std::nullopt);
    QWidget parent;
    auto* view = static_cast<ClipboardContentView*>(ClipboardScreen(context).content(&parent, 0, ScrollIntent{}));
    view->resize(750, 380);
    parent.show();
    auto* text = view->findChild<QPlainTextEdit*>(QStringLiteral("clipboardTextStage"));
    ASSERT_TRUE(text && text->isVisible());
    EXPECT_FALSE(ClipboardScreen(context).copyBodySelection()) << "nothing selected: the search text copies as usual";
    QTextCursor cursor(text->document()->findBlockByNumber(1));
    cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    text->setTextCursor(cursor);
    QGuiApplication::clipboard()->clear();
    EXPECT_TRUE(ClipboardScreen(context).copyBodySelection());
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("second line"));
}

// A long value stands 6 + 10 + 6 from its label, cut in the middle to the room that leaves.
TEST_F(ClipboardScreenTest, AnInformationValueKeepsItsSpaceFromItsLabel)
{
    const QString path = dir.path() + u'/' + QStringLiteral("l").repeated(200) + QStringLiteral(".txt");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    store.addFiles({path}, std::nullopt);
    QWidget parent;
    auto* view = static_cast<ClipboardContentView*>(ClipboardScreen(context).content(&parent, 0, ScrollIntent{}));
    view->resize(750, 380);
    QImage shot(view->size(), QImage::Format_ARGB32_Premultiplied);
    shot.fill(Qt::transparent);
    view->render(&shot, QPoint(), QRegion(), QWidget::RenderFlags());
    auto* surface = view->findChild<QWidget*>(QStringLiteral("clipboardInformation"));
    auto* rows = dynamic_cast<kit::PaintedListRows*>(surface);
    ASSERT_TRUE(surface && rows);
    std::optional<kit::PaintedListRow> pathRow;
    for (int i = 0; i < rows->accessibleRowCount(); ++i)
        if (rows->accessibleRow(i).label == QStringLiteral("Path"))
            pathRow = rows->accessibleRow(i);
    ASSERT_TRUE(pathRow);
    const QRect line = pathRow->rect.translated(surface->pos());
    const QFontMetrics metrics(kit.font(kit::DesignTokens::calloutFont));
    const int room = line.width() - metrics.horizontalAdvance(QStringLiteral("Path")) - 22;
    const int expected = line.right() + 1 - metrics.horizontalAdvance(metrics.elidedText(pathRow->value, Qt::ElideMiddle, room));
    int inkLeft = -1;
    for (int x = line.left() + metrics.horizontalAdvance(QStringLiteral("Path")) + 2; x < line.right() && inkLeft < 0; ++x)
        for (int y = line.top(); y <= line.bottom() && inkLeft < 0; ++y)
            if (qAlpha(shot.pixel(x, y)) > 60)
                inkLeft = x;
    ASSERT_GE(inkLeft, 0);
    EXPECT_NEAR(inkLeft, expected, 2) << "the value's room leaves 22 after its label";
}

TEST_F(ClipboardScreenTest, AFileEntryPreviewsTheFileItselfOrSaysItHasGone)
{
    const QString path = dir.path() + QStringLiteral("/notes.txt");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("notes\n");
    file.close();
    store.addFiles({path}, std::nullopt);
    store.addText(QStringLiteral("plain words"), std::nullopt);
    const auto stageFor = [&](std::int64_t row) -> std::pair<std::unique_ptr<QWidget>, const files::FilePreviewStage*> {
        std::unique_ptr<QWidget> view(ClipboardScreen(context).content(nullptr, row, ScrollIntent {}));
        view->resize(750, 380);
        const files::FilePreviewStage* stage = static_cast<ClipboardContentView*>(view.get())->fileStage();
        return {std::move(view), stage};
    };
    // Newest first: the text, then the file.
    EXPECT_EQ(stageFor(0).second, nullptr);
    {
        auto [view, stage] = stageFor(1);
        ASSERT_NE(stage, nullptr);
        EXPECT_EQ(stage->path(), path);
        EXPECT_EQ(stage->stage(), files::PreviewStage::thumbnail);
    }
    // A copied picture file is previewed as the file it is, by the same stage.
    const QString picture = dir.path() + QStringLiteral("/picture.png");
    QImage(64, 48, QImage::Format_RGB32).save(picture, "PNG");
    store.addFiles({picture}, std::nullopt);
    {
        auto [view, stage] = stageFor(0);
        ASSERT_NE(stage, nullptr);
        EXPECT_EQ(stage->path(), picture);
    }
    ASSERT_TRUE(QFile::remove(path));
    auto [view, stage] = stageFor(2);
    ASSERT_NE(stage, nullptr);
    ASSERT_TRUE(testing::waitUntil([&] { return stage->stage() == files::PreviewStage::missing; }));
}

TEST_F(ClipboardScreenTest, Screenshots)
{
    store.addText(QStringLiteral("#ff8800"), QStringLiteral("org.example.Paint"));
    store.addFiles({QCoreApplication::applicationFilePath()}, std::nullopt);
    store.addText(QStringLiteral("The quick brown fox jumps over the lazy dog.\nSecond line of the copied text."),
                  QStringLiteral("org.gnome.TextEditor"));
    addStoredImage();
    const QString folder = QDir::currentPath();
    // The preview's image is decoded off the main thread first.
    const QString imagePath = *store.items().front().imagePath;
    ASSERT_TRUE(testing::waitUntil([&] { return images.state(imagePath, true) == ClipboardImageCache::State::ready; }));
    // So is the row's thumbnail.
    ASSERT_TRUE(testing::waitUntil(
        [&] { return images.rowThumbnail(imagePath, ClipboardImageCache::ThumbnailSource::storedImage).has_value(); }));
    // And the facts under the preview.
    ASSERT_TRUE(testing::waitUntil([&] {
        return std::all_of(store.items().begin(), store.items().end(), [&](const ClipboardItem& item) { return images.details(item).has_value(); });
    }));
    for (const auto& [appearance, name] : {std::pair{kit::Appearance::light, "light"}, std::pair{kit::Appearance::dark, "dark"}}) {
        kit.setAppearance(appearance);
        for (std::int64_t selected : {0, 1, 2, 3}) {
            palette.setSelection(selected);
            ClipboardScreen screen(context);
            std::unique_ptr<QWidget> view(screen.content(nullptr, selected, ScrollIntent{}));
            view->resize(750, 380);
            QImage shot(view->size(), QImage::Format_ARGB32);
            shot.fill(kit.color(kit::DesignTokens::windowBackground()));
            view->render(&shot, QPoint(), QRegion(), QWidget::DrawChildren);
            const QString path = folder + QStringLiteral("/clipboard-screen-%1-%2.png").arg(QLatin1StringView(name)).arg(selected);
            EXPECT_TRUE(shot.save(path)) << path.toStdString();
            // The selected image shows in the preview on the right, and in its row.
            if (selected == 0) {
                EXPECT_EQ(shot.pixelColor(600, 190).blue(), 200);
            }
            EXPECT_EQ(shot.pixelColor(30, 50), QColor(40, 120, 200)) << name << selected;
            if (selected == 1) {
                const auto* content = dynamic_cast<ClipboardContentView*>(view.get());
                ASSERT_TRUE(content);
                QStringList labels;
                for (const ClipboardInfoRow& row : content->infoRows())
                    labels << row.label;
                EXPECT_EQ(labels, (QStringList{"Type", "Characters", "Words", "Copied"}));
            }
            // A colour shows as a swatch of that colour.
            if (selected == 3) {
                EXPECT_EQ(shot.pixelColor(520, 90), QColor(0xff, 0x88, 0x00));
            }
        }
    }
    ClipboardContentView view(kit);
    for (const auto& [size, width] : {std::pair{InterfaceSize::standard, 290}, std::pair{InterfaceSize::large, 319},
                                      std::pair{InterfaceSize::larger, 348}}) {
        kit.setInterfaceSize(size);
        EXPECT_EQ(view.listWidth(), width);
    }
    palette.setClipboardFilter(ClipboardFilter::image);
    palette.setClipboardFilter(ClipboardFilter::color);
    EXPECT_EQ(ClipboardScreen(context).rowCount(), 0) << "no colour reader was given";
    store.colorTest = [](const QString& text) { return calc::ColorValue::parse(text.toStdString()).has_value(); };
    store.reload();
    EXPECT_EQ(ClipboardScreen(context).rowCount(), 1) << "the colour entry is the only colour";
    const auto menu = ClipboardScreen::filterMenu(palette);
    ASSERT_EQ(menu.items.size(), 7u);
    // "All Types" stands apart from the kinds by one separator.
    for (std::size_t i = 0; i < menu.items.size(); ++i)
        EXPECT_EQ(menu.items[i].startsSection, i == 1) << menu.items[i].title.toStdString();
}

// The type filter menu as the palette hangs it from its header, light and dark.
TEST_F(ClipboardScreenTest, FilterMenuScreenshots)
{
    palette.setClipboardFilter(ClipboardFilter::image);
    const OpenMenu open{OpenMenu::Kind::clipboardFilter, std::nullopt};
    auto content = makeChoiceMenu(ClipboardScreen::filterMenu(palette), std::nullopt);
    ASSERT_TRUE(content.has_value());
    for (const PopoverMenuItem& item : content->menu.items) {
        const auto* symbol = std::get_if<kit::PopoverMenuIcon::Symbol>(&item.icon.value);
        ASSERT_NE(symbol, nullptr) << item.title.toStdString();
        EXPECT_TRUE(kit::symbolResource(symbol->name).has_value()) << symbol->name.toStdString();
    }
    const QString folder = QDir::currentPath();
    for (const auto& [appearance, name] : {std::pair{kit::Appearance::light, "light"}, std::pair{kit::Appearance::dark, "dark"}}) {
        kit.setAppearance(appearance);
        kit::PopoverMenuView menu(kit, scheduler);
        menu.setContent(content->menu.header, content->menu.items);
        menu.setSearch(kit::PopoverMenuSearch{content->searchPlaceholder, content->searchPlacement});
        menu.setAttachment(PaletteMenuContent::attachmentFor(menuCorner(open)));
        menu.setWidth(menuWidth(open, 1));
        menu.beginPresentation(int(ClipboardFilter::image));
        menu.resize(int(menuWidth(open, 1).value_or(kit::popoverDefaultWidth(kit.metrics()))), menu.sizeHint().height());
        QImage shot(menu.size(), QImage::Format_ARGB32);
        shot.fill(kit.color(kit::DesignTokens::windowBackground()));
        menu.render(&shot, QPoint(), QRegion(), QWidget::DrawChildren);
        const QString path = folder + QStringLiteral("/clipboard-filter-menu-%1.png").arg(QLatin1StringView(name));
        EXPECT_TRUE(shot.save(path)) << path.toStdString();
        EXPECT_EQ(menu.list()->selection(), int(ClipboardFilter::image));
        EXPECT_GT(shot.height(), 7 * 20) << "every filter has its row";
    }
}

} // namespace
} // namespace kv
