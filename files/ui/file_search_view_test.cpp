// The file-search view offscreen: the list beside text, PDF and image previews, the empty
// states, in light and dark. Screenshots land in the build folder ("screenshots/files-ui") for
// review; the test checks what each preview shows.

#include "files/ui/file_search_view.h"

#include "files/ui/pdf_renderer.h"
#include "files/ui/preview_modules.h"
#include "files/ui/thumbnail_cache.h"
#include "launcher/apps/icon_cache.h"
#include "palette/kit/kit_environment.h"
#include "testing/event_loop.h"
#include "testing/temp_home.h"

#include <QDir>
#include <QFileInfo>
#include <QMouseEvent>
#include <QPainter>
#include <QPdfWriter>
#include <QPlainTextEdit>
#include <QScopeGuard>
#include <QScrollBar>

#include <algorithm>
#include <fstream>

#include <cstdio>
#include <unistd.h>

#include <gtest/gtest.h>

namespace kv::files {
namespace {

// Puts the list, the preview pane and the empty view through whole screen states and compares what
// their accessors report. The fixture writes a text, a PDF, a JPEG and a folder into a temporary
// home, and a test picks one by index through a Content value handed to the view. The choice of
// surface is often checked straight after that call, while text, pages, images, details and icons
// arrive later and are polled with waitUntil. Pointer behaviour is driven by synthetic events, and
// the last tests call the text-building functions with fixed dates, then measure painted pixels of
// the empty view.
QString screenshotFolder()
{
    // The macro must expand to a string literal, since QStringLiteral pastes it in at compile
    // time. mkpath also succeeds when the folder exists, so asking again for each picture is
    // harmless.
    const QString folder = QStringLiteral(KV_SCREENSHOT_DIR);
    QDir().mkpath(folder);
    return folder;
}

// Makes the two-page A5 document that the page count in the preview test relies on. The painter is
// declared after the writer and so is destroyed first; the file is complete once this function
// returns, not before.
void writePdf(const QString& path)
{
    QPdfWriter writer(path);
    writer.setPageSize(QPageSize(QPageSize::A5));
    QPainter painter(&writer);
    painter.setFont(QFont(QStringLiteral("Inter"), 28));
    // Coordinates are in the writer's device units, 1200 to the inch by default, so 200 is a sixth
    // of an inch. The font set above stays in force across newPage.
    painter.drawText(QRect(200, 200, 3000, 800), QStringLiteral("Quarterly report"));
    writer.newPage();
    painter.drawText(QRect(200, 200, 3000, 800), QStringLiteral("Page two"));
}

// Holds four results in a fixed order that the tests use as indices: 0 text, 1 PDF, 2 image, 3
// folder. The files are written afresh for each test, so a test may rewrite or add some.
class FileSearchViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The type registry of the system, seen from inside the test home.
        QDir().mkpath(home.path() + "/usr/share");
        QFile::link("/usr/share/mime", home.path() + "/usr/share/mime");
        // The renderer and the preview cache belong to the process, not to a view. The renderer
        // has to be in place before a PDF is previewed, and clearing the cache keeps previews of
        // an earlier test out of this one.
        ThumbnailCache::setPdfRenderer(&renderPdfPages);
        ThumbnailCache::shared().previews.clear();
        text = home.writeFile("Documents/field-notes.txt", "Field notes\n\n- moss on the north side\n- 14 °C at dawn\n");
        pdf = home.path() + "/Documents/quarterly.pdf";
        // Documents exists by now because the text file was written into it; Pictures has no such
        // earlier write and gets its own mkpath below.
        writePdf(pdf);
        QImage photo(1200, 800, QImage::Format_RGB32);
        QPainter painter(&photo);
        painter.fillRect(photo.rect(), QColor(0x2a, 0x6f, 0x97));
        painter.fillRect(QRect(300, 200, 600, 400), QColor(0xf4, 0xa2, 0x61));
        // The painter would otherwise stay active on the image until SetUp returns, so it is ended
        // before the image is encoded.
        painter.end();
        image = home.path() + "/Pictures/sunset.jpg";
        QDir().mkpath(home.path() + "/Pictures");
        photo.save(image, "JPEG");
        QDir().mkpath(home.path() + "/Pictures/Photos");
        // The order here is what gives the indices their meaning. Whether a result is a folder is
        // passed in by the caller, and just the path ending in "Photos" passes true.
        for (const QString& path : {text, pdf, image, home.path() + "/Pictures/Photos"})
            results.push_back(FileSearchResult::derive(path, path.endsWith("Photos"), home.path()));
    }

    // Builds a plain visible state with the chosen row selected; tests copy it and change single
    // fields. `selected` must be an index into `results`, as nothing checks it. The selection
    // travels as the result's id, not as a row number, so appending results leaves it valid.
    FileSearchView::Content content(int selected) const
    {
        FileSearchView::Content c;
        c.title = QStringLiteral("Results");
        c.results = results;
        c.selectedID = results[static_cast<std::size_t>(selected)].id;
        return c;
    }

    // Renders the view over a flat colour and saves it as name-light.png or name-dark.png.
    // `appearance` picks just the backdrop and the suffix; the view's own look comes from its
    // environment, which the caller sets beforehand. The one check is that saving worked: pixels
    // are not compared with an earlier picture.
    void shoot(FileSearchView& view, const QString& name, kit::Appearance appearance)
    {
        QImage image(view.size(), QImage::Format_ARGB32);
        image.fill(appearance == kit::Appearance::dark ? QColor(0x1e, 0x1e, 0x22) : QColor(0xf6, 0xf6, 0xf7));
        QPainter painter(&image);
        // DrawChildren without DrawWindowBackground leaves the filled colour showing behind the
        // widgets.
        view.render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
        painter.end();
        const QString suffix = appearance == kit::Appearance::dark ? "dark" : "light";
        EXPECT_TRUE(image.save(screenshotFolder() + "/" + name + "-" + suffix + ".png"));
    }

    testing::TemporaryHome home;
    QString text, pdf, image;
    std::vector<FileSearchResult> results;
};

// One view walks through text, PDF, image, folder, hidden and empty in turn, so each step also
// checks that the surface before it gave way.
TEST_F(FileSearchViewTest, PreviewsTextPdfAndImagesBesideTheList)
{
    for (const auto appearance : {kit::Appearance::light, kit::Appearance::dark}) {
        // Declared before the view, which keeps a reference to it, so it is destroyed after the
        // view.
        kit::KitEnvironment environment;
        environment.setAppearance(appearance);
        FileSearchView view(environment);
        view.resize(760, 420);
        // The qualified call is needed because the class's own show(const Content&) hides
        // QWidget's show() by name.
        view.QWidget::show();
        FilePreviewPane* pane = view.preview();

        view.show(content(0));
        // The surface and its text are waited for together, since the text surface could be up
        // before the file has been read.
        ASSERT_TRUE(kv::testing::waitUntil([&] { return pane->surface() == StageSurface::text && !pane->shownText().isEmpty(); }));
        EXPECT_TRUE(pane->shownText().startsWith("Field notes"));
        // Name, Where and Type are there without any loaded details; size and modification date
        // bring the count to five. Reaching five therefore tells that the details have arrived,
        // and a creation date may add a sixth.
        ASSERT_TRUE(kv::testing::waitUntil([&] { return pane->infoRows().size() >= 5; }));
        EXPECT_EQ(pane->infoRows()[0], (InfoRow {"Name", "field-notes.txt"}));
        EXPECT_EQ(pane->infoRows()[1], (InfoRow {"Where", "~/Documents"}));
        shoot(view, "text-preview", appearance);

        view.show(content(1));
        // Checked without waiting: the PDF surface is chosen inside show, while its pages are
        // rendered later and get up to 20 seconds.
        EXPECT_EQ(pane->surface(), StageSurface::pdf);
        ASSERT_TRUE(kv::testing::waitUntil([&] { return pane->shownPdfPages() == 2; }, std::chrono::seconds(20)));
        shoot(view, "pdf-preview", appearance);

        view.show(content(2));
        ASSERT_TRUE(kv::testing::waitUntil([&] { return pane->hasImage(); }, std::chrono::seconds(20)));
        shoot(view, "image-preview", appearance);

        view.show(content(3));
        EXPECT_EQ(pane->surface(), StageSurface::folder);
        // The list was given an id and has to turn it into the row at that place in the results.
        EXPECT_EQ(view.list()->selectedRow(), 3);

        // A hidden palette releases the surface; showing it again builds a fresh one.
        auto hidden = content(1);
        hidden.paletteVisible = false;
        // Nothing is waited for after this call, so the surface and the rendered pages must be
        // gone by the time show returns.
        view.show(hidden);
        EXPECT_EQ(pane->surface(), StageSurface::none);
        EXPECT_EQ(pane->shownPdfPages(), 0);

        FileSearchView::Content empty;
        empty.empty = FileSearchEmptyState {"No images found", std::nullopt, "magnifyingglass"};
        view.show(empty);
        EXPECT_FALSE(view.showsList());
        shoot(view, "empty-no-results", appearance);
        // The second state goes to the same view, so its explanation and symbol have to replace
        // those of the first. The explanation is optional: the state before had none.
        empty.empty = FileSearchEmptyState {"Indexing your disk…", "12,345 items so far. Results appear when it finishes.",
                                            "externaldrive"};
        view.show(empty);
        shoot(view, "empty-indexing", appearance);
    }
}

// A name that is not UTF-8 is never previewed from the file its text names; its details are
// its own.
TEST_F(FileSearchViewTest, ANameThatIsNotUtf8IsNotPreviewedFromAnotherFile)
{
    const QByteArray folder = QFile::encodeName(home.path() + "/Documents");
    // The lone byte E9 is not valid UTF-8, so turning the name into text yields U+FFFD. That
    // character is EF BF BD in UTF-8, which is exactly the name of the second file below: code
    // that went through text would open that one instead.
    const QByteArray raw = folder + "/caf\xe9.txt";
    // The two files differ in size, 2000 bytes against 12, so the Size row tells which one was
    // examined. Each stream is a temporary that closes at the end of its statement, before the
    // view looks at the files.
    std::ofstream(raw.toStdString()) << std::string(2000, 'r');
    std::ofstream((folder + "/caf\xef\xbf\xbd.txt").toStdString()) << "another file";
    auto removeRaw = qScopeGuard([&] { ::unlink(raw.constData()); }); // the temporary home cannot remove it

    kit::KitEnvironment environment;
    FileSearchView view(environment);
    view.resize(760, 420);
    view.QWidget::show();
    FileSearchView::Content shown;
    shown.title = QStringLiteral("Results");
    // Built from bytes, since a QString path could no longer name this file.
    shown.results = {FileSearchResult::fromPathBytes(raw.toStdString(), false, home.path())};
    shown.selectedID = shown.results[0].id;
    view.show(shown);
    FilePreviewPane* pane = view.preview();
    // A Size row appears only once details are loaded, so its presence ends the wait; the rows are
    // then read again for the exact checks.
    ASSERT_TRUE(kv::testing::waitUntil([&] {
        const auto rows = pane->infoRows();
        return std::any_of(rows.begin(), rows.end(), [](const InfoRow& row) { return row.label == "Size"; });
    }));
    const auto rows = pane->infoRows();
    EXPECT_TRUE(std::any_of(rows.begin(), rows.end(), [](const InfoRow& row) { return row == InfoRow {"Size", fileSizeText(2000)}; }));
    EXPECT_TRUE(std::any_of(rows.begin(), rows.end(), [](const InfoRow& row) { return row == InfoRow {"Type", "Plain text document"}; }));
    // The type is told as plain text, yet the pane falls back to the icon surface instead of
    // showing the contents.
    EXPECT_EQ(pane->surface(), StageSurface::icon);
    EXPECT_FALSE(pane->shownText().contains("another file"));
}

TEST_F(FileSearchViewTest, QuickSelectionNeverShowsAnEarlierFilesDetails)
{
    kit::KitEnvironment environment;
    FileSearchView view(environment);
    view.resize(760, 420);
    // The event loop does not run between these calls, so work started for the earlier files can
    // still be under way when the image, index 2, is selected last.
    for (int i : {0, 1, 2, 0, 2})
        view.show(content(i));
    FilePreviewPane* pane = view.preview();
    // Three rows need no loaded details, so a fourth shows that some have arrived.
    ASSERT_TRUE(kv::testing::waitUntil([&] { return pane->infoRows().size() >= 4; }));
    // Leaves time for a late answer about an earlier file to come in and, if it were wrongly
    // accepted, to replace the rows.
    kv::testing::spinFor(std::chrono::milliseconds(200));
    EXPECT_EQ(pane->infoRows()[0].value, "sunset.jpg");
}

TEST_F(FileSearchViewTest, RowsLoadTheirFileIconsAndLetThemGoWhenTheListLeaves)
{
    kit::KitEnvironment environment;
    // The list keeps a plain pointer to this cache, so the cache is declared before the view and
    // outlives it.
    IconCache icons(std::make_shared<IconThemeResolver>(QStringLiteral("hicolor"), QStringList {}, QStringList {}));
    FileSearchView view(environment);
    FileSearchListView* list = view.list();
    list->setIcons(&icons);
    view.resize(760, 420);
    view.QWidget::show();
    view.show(content(2));
    // The placeholder first; drawing the rows asks for the icons, which come off the main thread.
    EXPECT_FALSE(list->rowIcon(2));
    // Each poll grabs the view, which paints the rows again. Without painting no icon would be
    // asked for, and waiting alone could time out.
    ASSERT_TRUE(kv::testing::waitUntil([&] {
        view.grab();
        return list->rowIcon(0) && list->rowIcon(2);
    }));
    shoot(view, "list-icons", kit::Appearance::light);

    // Read by assistive technology as a heading and one item per file, the selected one marked.
    EXPECT_EQ(list->accessibleRowCount(), 5);
    // Index 0 is the header, so a file's index is its place in the results plus one: four files
    // give five rows, and the image at results[2] is read at index 3.
    EXPECT_TRUE(list->accessibleRow(0).heading);
    EXPECT_EQ(list->accessibleRow(0).label, "Results");
    const kit::PaintedListRow sunset = list->accessibleRow(3);
    EXPECT_EQ(sunset.label, "sunset.jpg");
    EXPECT_EQ(sunset.value, "~/Pictures");
    EXPECT_TRUE(sunset.selected);
    EXPECT_FALSE(list->accessibleRow(1).selected);

    // No results: the empty state takes the list's place and the icons are let go.
    FileSearchView::Content empty;
    empty.empty = FileSearchEmptyState {"No files found", std::nullopt, "magnifyingglass"};
    view.show(empty);
    // The cache is asked directly by id, because the list has no rows left whose icons could be
    // looked up.
    EXPECT_FALSE(icons.cachedFittedImage(results[0].id));
    EXPECT_FALSE(icons.cachedFittedImage(results[2].id));
}

// A row whose name is not UTF-8 shows its own file's icon, looked up by the name's bytes: not
// the placeholder, and not the icon of the file its text would name.
TEST_F(FileSearchViewTest, ARowWhoseNameIsNotUtf8ShowsItsOwnIcon)
{
    const QByteArray folder = QFile::encodeName(home.path() + "/Pictures");
    const QByteArray raw = folder + "/swatch-\xe9.png";
    const QColor red(220, 30, 30), blue(30, 30, 220);
    // Flat colours make the two files easy to tell apart: PNG is lossless, and scaling a single
    // colour down to icon size leaves it unchanged.
    const auto swatch = [](const QColor& colour) {
        QImage image(64, 64, QImage::Format_ARGB32);
        image.fill(colour);
        return image;
    };
    // Saved under a UTF-8 name, then given the raw one: Qt writes by text only.
    ASSERT_TRUE(swatch(red).save(home.path() + "/Pictures/staged.png"));
    ASSERT_EQ(::rename(QFile::encodeName(home.path() + "/Pictures/staged.png").constData(), raw.constData()), 0);
    auto removeRaw = qScopeGuard([&] { ::unlink(raw.constData()); }); // the temporary home cannot remove it
    // The decoy: its name is what the raw name becomes when decoded to text. A lookup by text
    // would therefore find a blue icon instead of failing visibly.
    ASSERT_TRUE(swatch(blue).save(home.path() + QStringLiteral("/Pictures/swatch-\uFFFD.png")));

    kit::KitEnvironment environment;
    IconCache icons(std::make_shared<IconThemeResolver>(QStringLiteral("hicolor"), QStringList {}, QStringList {}));
    FileSearchView view(environment);
    FileSearchListView* list = view.list();
    list->setIcons(&icons);
    view.resize(760, 420);
    view.QWidget::show();
    FileSearchView::Content shown;
    shown.title = QStringLiteral("Results");
    shown.results = {FileSearchResult::fromPathBytes(raw.toStdString(), false, home.path())};
    // Guards the premise of the test: if the path could be held as text, the byte lookup would not
    // be exercised.
    ASSERT_FALSE(shown.results[0].pathIsText());
    view.show(shown);
    ASSERT_TRUE(kv::testing::waitUntil([&] {
        view.grab();
        return list->rowIcon(0).has_value();
    })) << "the row keeps the empty placeholder";
    const QImage icon = list->rowIcon(0)->convertToFormat(QImage::Format_ARGB32);
    // The middle pixel is read to stay clear of margins or softened edges that fitting might leave
    // around the picture.
    EXPECT_EQ(QColor(icon.pixel(icon.width() / 2, icon.height() / 2)), red) << "the icon of another file";
}

TEST_F(FileSearchViewTest, RowsLightUnderThePointerOnlyWhileHoverIsArmed)
{
    kit::KitEnvironment environment;
    FileSearchView view(environment);
    FileSearchListView* list = view.list();
    bool armed = false;
    FileListCallbacks callbacks;
    // Captures the flag by reference, so the test arms and disarms hovering without setting the
    // callbacks again.
    callbacks.hoverArmed = [&] { return armed; };
    list->setCallbacks(callbacks);
    view.resize(760, 420);
    view.QWidget::show();
    view.show(content(0));
    const auto moveTo = [&](int row) {
        // rowRect is in the coordinates of the scrolled content; taking off the scroll offset
        // gives the viewport point a mouse event carries.
        const QPointF at = list->rowRect(row).center() - QPointF(0, list->scrollOffset());
        QMouseEvent move(QEvent::MouseMove, at, list->viewport()->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(list->viewport(), &move);
    };
    moveTo(1);
    EXPECT_EQ(list->hoveredRow(), -1);
    armed = true;
    moveTo(1);
    EXPECT_EQ(list->hoveredRow(), 1);
    // The palette puts hovering away: the next drawing drops the light.
    armed = false;
    // The content is the same as before and the pointer has not moved, so the light can go out
    // only because show asks about hovering again.
    view.show(content(0));
    EXPECT_EQ(list->hoveredRow(), -1);
    armed = true;
    moveTo(2);
    QEvent leave(QEvent::Leave);
    // Sent to the list itself, whose leaveEvent override handles it, whereas the moves above go to
    // the viewport.
    QCoreApplication::sendEvent(list, &leave);
    EXPECT_EQ(list->hoveredRow(), -1);
}

// Uses the list without the surrounding view: 40 rows in a height of 240, too many to fit, so row
// 30 is out of sight while the list is at its top.
TEST(FileSearchListScrolling, OnlyANewScrollRequestMovesTheList)
{
    kit::KitEnvironment environment;
    FileSearchListView list(environment);
    list.resize(500, 240);
    list.QWidget::show();
    std::vector<FileSearchResult> rows;
    for (int i = 0; i < 40; ++i)
        rows.push_back(FileSearchResult::derive(QStringLiteral("/tmp/notes/file-%1.txt").arg(i), false, QStringLiteral("/tmp")));
    // True when the whole row lies inside the viewport; half a point of slack absorbs rounding of
    // the scroll position.
    const auto visible = [&](int row) {
        const QRectF rect = list.rowRect(row).translated(0, -list.scrollOffset());
        return rect.top() >= -0.5 && rect.bottom() <= list.viewport()->height() + 0.5;
    };
    // Kept in a variable on purpose. Passing the same object again counts as the same request and
    // must not move the list, while an intent constructed anew counts as a new one even with the
    // same kind.
    ScrollIntent follow{ScrollIntent::Kind::follow};
    list.show(QStringLiteral("Results"), rows, rows[30].id, follow);
    EXPECT_TRUE(visible(30));

    // The wheel takes the list back to its top; results redrawn under the same request stay there.
    list.verticalScrollBar()->setValue(0);
    list.show(QStringLiteral("Results"), rows, rows[30].id, follow);
    EXPECT_EQ(list.scrollOffset(), 0);
    EXPECT_FALSE(visible(30));

    // A new request brings the row back into view, by the least movement: its bottom edge.
    list.show(QStringLiteral("Results"), rows, rows[30].id, ScrollIntent{ScrollIntent::Kind::follow});
    EXPECT_TRUE(visible(30));
    // Row 30 lies below the visible part, so the shortest way to it ends with its bottom edge on
    // the viewport's bottom edge.
    EXPECT_NEAR(list.rowRect(30).bottom() - list.scrollOffset(), list.viewport()->height(), 1);

    // Asked while nothing is selected, the movement waits for a selected row.
    list.verticalScrollBar()->setValue(0);
    // The same request is passed twice, first without a selection and then with row 20. The first
    // call must leave it owed, or the second would take it as already done. Row 20 is near the
    // middle of the 40, so neither end of the scroll range stops it from being centred.
    const ScrollIntent centre{ScrollIntent::Kind::center};
    list.show(QStringLiteral("Results"), rows, std::nullopt, centre);
    list.show(QStringLiteral("Results"), rows, rows[20].id, centre);
    EXPECT_NEAR(list.rowRect(20).center().y() - list.scrollOffset(), list.viewport()->height() / 2.0, 1);
}

TEST_F(FileSearchViewTest, EveryPressSelectsAndTheSecondOfADoubleClickOpens)
{
    kit::KitEnvironment environment;
    FileSearchView view(environment);
    FileSearchListView* list = view.list();
    // One log for both callbacks, so the comparisons below check the order of calls as well as
    // their number.
    QStringList calls;
    FileListCallbacks callbacks;
    callbacks.select = [&](const FileSearchResult& r) { calls << "select " + QFileInfo(r.id).fileName(); };
    callbacks.activate = [&](const FileSearchResult& r) { calls << "open " + QFileInfo(r.id).fileName(); };
    list->setCallbacks(callbacks);
    view.resize(760, 420);
    view.QWidget::show();
    view.show(content(0));
    const QPointF at = list->rowRect(2).center() - QPointF(0, list->scrollOffset());
    // `buttons` is the state after the event, as Qt reports it: left while pressed or dragging,
    // none on release.
    const auto send = [&](QEvent::Type type, QPointF point, Qt::MouseButtons buttons) {
        QMouseEvent event(type, point, list->viewport()->mapToGlobal(point), Qt::LeftButton, buttons, Qt::NoModifier);
        QCoreApplication::sendEvent(list->viewport(), &event);
    };
    // A single click wandering by up to 4 points stays a click: it selects and opens nothing.
    send(QEvent::MouseButtonPress, at, Qt::LeftButton);
    send(QEvent::MouseMove, at + QPointF(4, 0), Qt::LeftButton);
    send(QEvent::MouseButtonRelease, at + QPointF(4, 0), Qt::NoButton);
    EXPECT_EQ(calls, QStringList{"select sunset.jpg"});
    calls.clear();
    send(QEvent::MouseButtonPress, at, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, at, Qt::NoButton);
    // Qt delivers the second press of a double click as MouseButtonDblClick, not as another press.
    // That handler has to select as well as open, which gives select, select, open.
    send(QEvent::MouseButtonDblClick, at, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, at, Qt::NoButton);
    EXPECT_EQ(calls, (QStringList{"select sunset.jpg", "select sunset.jpg", "open sunset.jpg"}));
}

TEST_F(FileSearchViewTest, ASniffedFileShowsItsEarlierTextAtOnceAndIsReadAgain)
{
    // Enough lines to overflow the stage, so that the text can be scrolled later on.
    QByteArray lines;
    for (int i = 0; i < 400; ++i)
        lines += "line " + QByteArray::number(i) + "\n";
    const QString notes = home.writeFile("Documents/NOTES", "first draft\n" + lines);
    auto withNotes = content(1);
    withNotes.results.push_back(FileSearchResult::derive(notes, false, home.path()));
    // Copied before the selection changes, so this state lists the notes file but still has the
    // PDF selected.
    auto onPdf = withNotes;
    withNotes.selectedID = notes;

    kit::KitEnvironment environment;
    FileSearchView view(environment);
    view.resize(760, 420);
    view.QWidget::show();
    FilePreviewPane* pane = view.preview();
    auto* text = pane->findChild<QPlainTextEdit*>();
    ASSERT_NE(text, nullptr);
    view.show(withNotes);
    EXPECT_EQ(pane->surface(), StageSurface::none); // nothing until its bytes are read
    ASSERT_TRUE(kv::testing::waitUntil([&] { return pane->shownText().startsWith("first draft"); }));

    // Away to a PDF and back: the earlier text at once, then what the file holds now.
    home.writeFile("Documents/NOTES", "second draft\n" + lines);
    view.show(onPdf);
    // The check after this call runs before the event loop does, so the first draft it finds must
    // be remembered text; the second draft appears once the file has been read again.
    view.show(withNotes);
    EXPECT_TRUE(pane->shownText().startsWith("first draft"));
    ASSERT_TRUE(kv::testing::waitUntil([&] { return pane->shownText().startsWith("second draft"); }));

    // Back once more: the same text read again keeps where the reader scrolled to.
    view.show(onPdf);
    int shown = 0;
    // Counts surface and row changes. The third is the sniff's, so by then the repeated read has
    // had its chance to disturb the scroll position.
    pane->onShown = [&] { ++shown; };
    view.show(withNotes); // the surface, then the details, then the sniff
    EXPECT_EQ(pane->textScroll(), 0);
    // Scrolled before the event loop runs again, so the read that is under way finishes after the
    // reader has moved.
    text->verticalScrollBar()->setValue(40);
    ASSERT_TRUE(kv::testing::waitUntil([&] { return shown >= 3; }));
    EXPECT_EQ(pane->textScroll(), 40);
    // The callback refers to the local counter, which is destroyed before the view, so it must not
    // stay installed.
    pane->onShown = {};

    // A folder or a hidden palette in between takes the surface away with what it had read.
    auto onFolder = withNotes;
    onFolder.selectedID = results[3].id;
    auto hidden = withNotes;
    hidden.paletteVisible = false;
    // Unlike the PDF in between, both of these must forget the text: coming back starts from no
    // surface and an empty text until the file is read anew.
    for (const auto& between : {onFolder, hidden}) {
        view.show(between);
        view.show(withNotes);
        EXPECT_EQ(pane->surface(), StageSurface::none);
        EXPECT_TRUE(pane->shownText().isEmpty());
        ASSERT_TRUE(kv::testing::waitUntil([&] { return pane->shownText().startsWith("second draft"); }));
    }
}

// Half a second of silence as 8 kHz mono 16-bit PCM.
QByteArray silentWav()
{
    // 4000 samples at 8000 a second last half a second; at 2 bytes each they take 8000 bytes.
    const quint32 samples = 4000;
    QByteArray wav;
    // WAV numbers are little-endian, so both helpers append the lowest byte first.
    auto u32 = [&](quint32 v) { for (int i = 0; i < 4; ++i) wav.append(char((v >> (8 * i)) & 0xFF)); };
    auto u16 = [&](quint16 v) { wav.append(char(v & 0xFF)); wav.append(char(v >> 8)); };
    wav.append("RIFF");
    // The RIFF size leaves out its own first 8 bytes: of the 44-byte header 36 remain, plus 8000
    // of samples, 8036 in all.
    u32(36 + samples * 2);
    wav.append("WAVEfmt ");
    // In order: 16 bytes of format data, PCM, one channel, 8000 samples a second, 16000 bytes a
    // second (8000 times 2), 2 bytes per frame and 16 bits per sample.
    u32(16); u16(1); u16(1); u32(8000); u32(16000); u16(2); u16(16);
    wav.append("data");
    u32(samples * 2);
    wav.append(QByteArray(int(samples * 2), '\0'));
    return wav;
}

TEST_F(FileSearchViewTest, MediaGetAPausedPlayerReleasedAtEveryChange)
{
    const QString module = QStringLiteral(KV_MODULE_DIR) + "/libkestrova-media.so";
    // Without the module the test is skipped, and this comes before the factory is set, so nothing
    // needs undoing.
    if (!QFileInfo::exists(module))
        GTEST_SKIP() << "built without Qt Multimedia";
    FilePreviewPane::setPlayerFactory(modulePlayerFactory(module));
    const QString sound = home.writeFile("Music/silence.wav", silentWav());
    auto withSound = content(0);
    withSound.results.push_back(FileSearchResult::derive(sound, false, home.path()));
    withSound.selectedID = sound;

    kit::KitEnvironment environment;
    FileSearchView view(environment);
    view.resize(760, 420);
    view.QWidget::show();
    view.show(withSound);
    FilePreviewPane* pane = view.preview();
    ASSERT_TRUE(pane->showsPlayer());
    // Gives a player that started by itself time to show it; checking at once could miss playback
    // that begins late.
    kv::testing::spinFor(std::chrono::milliseconds(300));
    EXPECT_FALSE(pane->isPlaying()); // never by itself
    // No widget inside the pane may have taken the keyboard focus when the player appeared.
    EXPECT_EQ(pane->focusWidget(), nullptr);

    auto other = withSound;
    other.selectedID = results[0].id;
    view.show(other);
    EXPECT_FALSE(pane->showsPlayer());
    view.show(withSound);
    EXPECT_TRUE(pane->showsPlayer());
    auto hidden = withSound;
    hidden.paletteVisible = false;
    view.show(hidden);
    EXPECT_FALSE(pane->showsPlayer());
    // The factory is static and would carry over into later tests, so it is emptied again.
    FilePreviewPane::setPlayerFactory({});
}

TEST(FileRowTitle, FolderShowsItsParent)
{
    const auto folder = FileSearchResult::derive("/home/u/Pictures/Photos", true, "/home/u");
    EXPECT_EQ(fileRowTitle(folder), (FileRowTitle {"Pictures/", "Photos"}));
    // A folder directly under the root has a parent without a name, so the secondary part is empty
    // instead of a lone "/".
    EXPECT_EQ(fileRowTitle(FileSearchResult::derive("/Photos", true, "/home/u")), (FileRowTitle {"", "Photos"}));
    EXPECT_EQ(fileRowTitle(FileSearchResult::derive("/home/u/a.txt", false, "/home/u")), (FileRowTitle {"", "a.txt"}));
}

TEST(FileInfoRows, DetailsAndTheirAbsence)
{
    const auto file = FileSearchResult::derive("/home/u/a.txt", false, "/home/u");
    const QDateTime now(QDate(2026, 3, 4), QTime(10, 0));
    // With no details the size and date rows are left out, while Type stays and falls back to
    // "File", or to "Folder" for the directory below.
    EXPECT_EQ(fileInfoRows(file, {}, now),
              (std::vector<InfoRow> {{"Name", "a.txt"}, {"Where", "~"}, {"Type", "File"}}));
    // The fields are type, size, created and modified. A size of 0 is a known size and gets its
    // row, whereas the missing creation date gets none: three fixed rows, size and modified make
    // five.
    FileDetails details {"Plain text document", 0, std::nullopt, QDateTime(QDate(2026, 3, 4), QTime(9, 5))};
    const auto rows = fileInfoRows(file, details, now);
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows[2].value, "Plain text document");
    EXPECT_EQ(rows[3], (InfoRow {"Size", "Zero bytes"}));
    EXPECT_TRUE(rows[4].value.startsWith("Today at ")) << rows[4].value.toStdString();
    const auto folder = FileSearchResult::derive("/home/u/Work", true, "/home/u");
    EXPECT_EQ(fileInfoRows(folder, {}, now)[2].value, "Folder");
}

TEST(FileInfoRows, DatesAreRelativeNearTodayElseTheLocalesMediumDate)
{
    // The default locale applies to the whole process and must be set before `at` is built,
    // because QLocale() takes the default in force at that moment.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    const QDateTime now(QDate(2026, 3, 4), QTime(10, 0));
    const QString at = QStringLiteral(" at ") + QLocale().toString(QTime(9, 5), QLocale::ShortFormat);
    // The relative words go by calendar day, not by hours passed. At 10:00 on 4 March, 9:05 on the
    // 3rd is almost 25 hours back and still "Yesterday", and 9:05 on the 5th is just over 23 hours
    // ahead and already "Tomorrow".
    const struct {
        QDate day;
        QString shown;
    } cases[] = {{QDate(2026, 3, 4), "Today"},
                 {QDate(2026, 3, 3), "Yesterday"},
                 {QDate(2026, 3, 5), "Tomorrow"},
                 {QDate(2026, 2, 27), "Feb 27, 2026"},
                 {QDate(2025, 12, 31), "Dec 31, 2025"}};
    for (const auto& c : cases)
        EXPECT_EQ(infoDateText(QDateTime(c.day, QTime(9, 5)), now), c.shown + at) << c.shown.toStdString();
}

// A long explanation under an empty state wraps within 360 points however wide the view is.
TEST(FileSearchEmptyViewTest, ALongExplanationWrapsWithin360Points)
{
    kit::KitEnvironment environment;
    FileSearchEmptyView view(environment);
    view.resize(900, 400);
    view.setState(FileSearchEmptyState{"Indexing your disk…",
                                       "Kestrova reads the names of your files once, so that later searches answer at once; results "
                                       "appear here when it finishes, and the index stays up to date by itself after that.",
                                       "magnifyingglass"});
    QImage shot(view.size(), QImage::Format_ARGB32_Premultiplied);
    shot.fill(Qt::transparent);
    view.render(&shot);
    // The explanation is the ink below the middle of the view (the symbol and main line sit above).
    int left = shot.width(), right = -1;
    // Scans from row 210 down and takes a pixel as ink when it differs from the first pixel of its
    // own row, which is background. The starting values are reversed, 900 and -1, so a view that
    // painted nothing here fails the check that right exceeds left.
    for (int y = shot.height() / 2 + 10; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x)
            if (shot.pixel(x, y) != shot.pixel(0, y)) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
    ASSERT_GT(right, left);
    EXPECT_LE(right - left + 1, 360);
    EXPECT_GT(right - left + 1, 250); // wrapped into full lines, not a narrow column
    // Half of the 900-point width is 450; the slack of 6 allows for lines that do not fill the
    // wrapping width evenly.
    EXPECT_NEAR((left + right) / 2.0, 450, 6); // centred
}

} // namespace
} // namespace kv::files
