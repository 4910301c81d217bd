/*
 * Runs the palette screen and its list view against a session that scans a small fake application
 * in a temporary home. The fixture writes the files, makes the session do its work inline and
 * wires up a coordinator that records copied text. Some tests go through screen(), building a new
 * one after each change because a screen filters its rows once. The others feed UninstallListView
 * a hand-made input to check its painting, accessibility, shortened summary and icons.
 */
#include "uninstall/ui/uninstall_list_view.h"
#include "uninstall/ui/uninstall_screen.h"


#include "launcher/apps/icon_cache.h"
#include "palette/core/palette_state.h"
#include "palette/kit/kit_environment.h"
#include "testing/event_loop.h"
#include "testing/manual_clock.h"
#include "testing/screenshots.h"
#include "testing/temp_home.h"

#include <QAccessible>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QScrollBar>

#include <gtest/gtest.h>

namespace kv::uninstall {
namespace {

// Member order matters. The session's initialiser calls environment(), which reads home, so home
// comes first; the clock precedes the scheduler and the scheduler the palette for the same reason.
// The coordinator holds a pointer to the session and is declared after it, so it is destroyed
// before it.
class UninstallScreenTest : public ::testing::Test {
protected:
    UninstallScreenTest()
    {
        // Four things belong to the application: this image, the desktop entry whose Exec names
        // it, a settings folder and a cache folder. The tests below count on exactly four rows.
        image = home.writeFile(QStringLiteral("Applications/Fixture.AppImage"), "#!/bin/sh\n");
        QFile::setPermissions(image, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        const QString entry = home.writeFile(QStringLiteral(".local/share/applications/org.example.Fixture.desktop"),
                                             "[Desktop Entry]\nType=Application\nName=Fixture\nExec=" + image.toUtf8() + "\n");
        // The settings folder carries the bundle ID and the cache folder the plain name, so the
        // scan has to match by both to find four items.
        home.writeFile(QStringLiteral(".config/org.example.Fixture/settings.ini"), "a=1\n");
        home.writeFile(QStringLiteral(".cache/Fixture/blob"), QByteArray(3000, 'x'));
        app.id = entry;
        app.name = QStringLiteral("Fixture");
        app.url = QUrl::fromLocalFile(entry);
        app.bundleID = QStringLiteral("org.example.Fixture");
        app.kind = AppEntry::Kind::application;
        // Only the session and the clipboard are supplied. The coordinator skips the services left
        // unset, so copyPath() fills copied and shows no message.
        UninstallCoordinator::Services services;
        services.session = &session;
        services.copyText = [this](const QString& text) {
            copied = text;
            return true;
        };
        coordinator = std::make_unique<UninstallCoordinator>(std::move(services));
    }

    UninstallSession::Environment environment()
    {
        UninstallSession::Environment e;
        e.folders = [path = home.path()] { return UninstallFolders::forHome(path); };
        // No file belongs to a package, so the scan yields no package-managed rows; tests that
        // need a locked one make it by hand.
        e.packageOf = [](const QString&) { return std::nullopt; };
        // Runs the work at once on the calling thread, so the session is ready when start()
        // returns and the tests can read the plan without waiting.
        e.offMain = [](std::function<void()> work) { work(); };
        return e;
    }

    // Every screen made here shares the same view slot, which lets one screen's content() find the
    // list that an earlier screen created.
    UninstallScreen screen()
    {
        UninstallScreenServices services;
        services.session = &session;
        services.palette = &palette;
        services.environment = &kit;
        services.coordinator = [this]() -> UninstallCoordinator& { return *coordinator; };
        services.openActions = [this] { ++actionsOpened; };
        services.view = &view;
        return UninstallScreen(services);
    }

    testing::TemporaryHome home;
    QString image;
    AppEntry app;
    UninstallSession session{environment()};
    std::unique_ptr<UninstallCoordinator> coordinator;
    testing::ManualClock clock;
    testing::ManualScheduler scheduler{clock};
    PaletteState palette{scheduler};
    kit::KitEnvironment kit;
    int actionsOpened = 0;
    QString copied;
    QPointer<UninstallListView> view;
};

TEST_F(UninstallScreenTest, FiltersSummarisesAndOffersTheFilesActions)
{
    // Nothing has been started, so the session isn't ready and the screen has no rows.
    EXPECT_EQ(screen().rowCount(), 0);
    session.start(app, {}, {}, false);
    UninstallScreen all = screen();
    ASSERT_EQ(all.rowCount(), 4);
    // Three of the four start ticked; the cache folder is the one that doesn't, as its menu below
    // offers "Select File".
    EXPECT_EQ(all.summary(), QStringLiteral("3 of 4 files selected · ") + formatByteCount(session.selectedBytes()));

    // Spaces and capitals are there to be ignored. The name "Fixture" doesn't hold "cache", so the
    // single match has to come from the location label.
    palette.setQuery(QStringLiteral("  CACHE "));
    UninstallScreen filtered = screen();
    ASSERT_EQ(filtered.rowCount(), 1);
    EXPECT_EQ(filtered.rows().front().name, QStringLiteral("Fixture"));
    EXPECT_EQ(filtered.rows().front().locationLabel, QStringLiteral("~/.cache"));
    // With one row the valid index is 0, so 1 is already past the end.
    EXPECT_FALSE(filtered.candidate(1));
    auto menu = filtered.actionMenuModel(0);
    ASSERT_TRUE(menu);
    EXPECT_EQ(menu->header, QStringLiteral("Fixture"));
    std::vector<QString> titles;
    for (const auto& item : menu->items)
        titles.push_back(item.title);
    // The row has no removal command, so that item is missing and Copy Path follows the tick item
    // directly.
    EXPECT_EQ(titles, (std::vector<QString>{QStringLiteral("Uninstall Application"), QStringLiteral("Select File"),
                                            QStringLiteral("Copy Path"), QStringLiteral("Show in File Manager"),
                                            QStringLiteral("Show Info in File Manager")}));
    EXPECT_TRUE(filtered.rowCommand(PaletteChordCommand::commandOptionC, 0));
    EXPECT_EQ(copied, filtered.rows().front().path);
    EXPECT_TRUE(filtered.commandActivate(0));
    // The three files ticked by the scan plus the cache folder just toggled.
    EXPECT_EQ(session.selection()->size(), 4u);
    palette.setQuery(QStringLiteral("nothing like it"));
    EXPECT_EQ(screen().emptyText(), QStringLiteral("No matching files"));
    // No row matches the query, so index 0 names no candidate and there is no menu to open.
    EXPECT_FALSE(screen().actionMenuModel(0));

    // During a move the menu still opens for a row, but without the uninstall item that otherwise
    // comes first.
    session.setTrashing(true);
    palette.setQuery({});
    const auto busy = screen().actionMenuModel(0);
    ASSERT_TRUE(busy);
    EXPECT_NE(busy->items.front().title, QStringLiteral("Uninstall Application"));
}

// A tick (or a size that arrives) renders the screen again: the same list is updated in place
// and stays where the user scrolled it; a new scroll request still moves it.
TEST_F(UninstallScreenTest, ARenderKeepsTheListAndWhereItWasScrolled)
{
    session.start(app, {}, {}, false);
    QWidget parent;
    // Low enough that the four rows don't fit, which gives the scroll bar the range asserted
    // below.
    parent.resize(720, 110);
    // Kept in a variable because the first two renders must pass the very same intent. The last
    // render makes another of the same kind, and only that one counts as a new request to scroll.
    const ScrollIntent follow = ScrollIntent::make(ScrollIntent::Kind::follow);
    QWidget* first = screen().content(&parent, 0, follow);
    ASSERT_TRUE(first);
    first->resize(parent.size());
    QScrollBar* bar = static_cast<UninstallListView*>(first)->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    bar->setValue(bar->maximum());
    // Changes the session between two renders, as a click on a tick would.
    session.toggle(screen().rows().back().path);
    EXPECT_EQ(screen().content(&parent, 0, follow), first);
    EXPECT_EQ(bar->value(), bar->maximum());
    // A new request with row 0 selected brings the list from its end back to the top.
    screen().content(&parent, 0, ScrollIntent::make(ScrollIntent::Kind::follow));
    EXPECT_EQ(bar->value(), 0);
}

TEST_F(UninstallScreenTest, RendersTheListLightAndDark)
{
    session.start(app, {}, {}, false);
    auto plan = session.state().plan;
    UninstallListView::Input input;
    input.summary = screen().summary();
    input.rows = plan.candidates;
    // The scan finds nothing locked, so a copy of a real candidate is turned into a
    // package-managed one to get that kind of row into the picture.
    UninstallCandidate locked = plan.candidates.back();
    locked.path = QStringLiteral("/usr/share/applications/org.example.Fixture.desktop");
    locked.locationLabel = QStringLiteral("/usr/share/applications");
    locked.protection = UninstallProtection::packageManaged;
    locked.removalCommand = QStringLiteral("sudo apt remove fixture");
    input.rows.push_back(locked);
    input.checked = *session.selection();
    // Row 1 is selected so that the picture has a highlighted row among plain ones.
    input.selectedPath = input.rows[1].path;
    for (const auto appearance : {kit::Appearance::light, kit::Appearance::dark}) {
        kit.setAppearance(appearance);
        UninstallListView list(kit);
        list.resize(720, 360);
        list.show(input, ScrollIntent::make(ScrollIntent::Kind::follow), {});
        QImage shot(list.size(), QImage::Format_ARGB32_Premultiplied);
        // DrawChildren alone leaves out the widget's own background, so the image is first filled
        // with a colour that suits the appearance.
        shot.fill(appearance == kit::Appearance::dark ? QColor(30, 30, 32) : QColor(246, 246, 246));
        list.render(&shot, QPoint(), QRegion(), QWidget::DrawChildren);
        // An unpainted list would leave the fill as the only colour; more than eight means that
        // text, icons or marks were drawn.
        EXPECT_GT(testing::distinctColours(shot), 8);
        const QString suffix = appearance == kit::Appearance::dark ? QStringLiteral("dark") : QStringLiteral("light");
        EXPECT_TRUE(shot.save(testing::screenshotFolder(QStringLiteral("uninstall-ui")) + QStringLiteral("/uninstall-list-")
                              + suffix + QStringLiteral(".png")));
    }
}

// Assistive technology reads the painted list: the summary as a heading, then each file by name
// with its place, whether it is ticked, and for a file that cannot go, why.
TEST_F(UninstallScreenTest, AssistiveTechnologyReadsTheSummaryAndEachFile)
{
    session.start(app, {}, {}, false);
    UninstallListView::Input input;
    input.summary = screen().summary();
    input.rows = session.state().plan.candidates;
    ASSERT_FALSE(input.rows.empty());
    UninstallCandidate locked = input.rows.back();
    locked.path = QStringLiteral("/usr/share/applications/org.example.Fixture.desktop");
    locked.name = QStringLiteral("org.example.Fixture.desktop");
    locked.locationLabel = QStringLiteral("/usr/share/applications");
    locked.protection = UninstallProtection::packageManaged;
    locked.removalCommand = QStringLiteral("sudo apt remove fixture");
    input.rows.push_back(locked);
    // Ticks the first row alone, whatever the session has selected, so the description checked
    // below is known in advance.
    input.checked = {input.rows[0].path};
    input.selectedPath = input.rows[0].path;
    UninstallListView list(kit);
    list.resize(720, 360);
    list.show(input, ScrollIntent::make(ScrollIntent::Kind::follow), {});
    // Qualified because the view's own show(), which takes the input, hides the one without
    // arguments that QWidget has.
    list.QWidget::show();
    // Qt caches one accessible interface per object. Any that exists by now is dropped, so the
    // next query has to build one from the list as shown.
    if (QAccessibleInterface* early = QAccessible::queryAccessibleInterface(&list))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(early));
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&list);
    ASSERT_NE(accessible, nullptr);
    // Child 0 is the summary and row i is child i + 1, hence one child more than there are rows.
    ASSERT_EQ(accessible->childCount(), int(input.rows.size()) + 1);
    EXPECT_EQ(accessible->child(0)->text(QAccessible::Name), input.summary);
    EXPECT_FALSE(accessible->child(0)->state().selected);
    QAccessibleInterface* first = accessible->child(1);
    EXPECT_EQ(first->text(QAccessible::Name), input.rows[0].name);
    EXPECT_TRUE(first->state().selected);
    EXPECT_TRUE(first->text(QAccessible::Description).contains(input.rows[0].locationLabel));
    EXPECT_TRUE(first->text(QAccessible::Description).endsWith(QStringLiteral("Ticked")));
    QAccessibleInterface* last = accessible->child(accessible->childCount() - 1);
    EXPECT_EQ(last->text(QAccessible::Name), locked.name);
    EXPECT_TRUE(last->text(QAccessible::Description).endsWith(*locked.reason())) << last->text(QAccessible::Description).toStdString();
}

// A list narrower than its summary ends the header with an ellipsis instead of cutting a word
// off; screen readers still hear it whole.
TEST_F(UninstallScreenTest, ANarrowListShortensItsSummaryAtTheEnd)
{
    session.start(app, {}, {}, false);
    UninstallListView::Input input;
    input.summary = screen().summary();
    input.rows = session.state().plan.candidates;
    UninstallListView list(kit);
    list.resize(720, 360);
    list.show(input, ScrollIntent::make(ScrollIntent::Kind::follow), {});
    list.QWidget::show();
    EXPECT_EQ(list.summaryLine(), input.summary);
    list.resize(150, 360);
    // The viewport may take its new width only once events have run, so the test waits before
    // reading the shortened line.
    ASSERT_TRUE(testing::waitUntil([&] { return list.viewport()->width() <= 150; }));
    const QString narrow = list.summaryLine();
    ASSERT_TRUE(narrow.endsWith(QChar(0x2026))) << narrow.toStdString();
    EXPECT_LT(narrow.size(), input.summary.size());
    // Without its last character, the ellipsis, the short line must be an exact beginning of the
    // full one: text is dropped at the end and nowhere else.
    EXPECT_TRUE(input.summary.startsWith(narrow.chopped(1)));
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&list);
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->child(0)->text(QAccessible::Name), input.summary);
}

// Each row shows its file's own icon from the launcher's cache (an application's desktop entry
// its application's icon), fetched off the main thread, and the cache lets those icons go when
// the list goes.
TEST_F(UninstallScreenTest, RowsShowTheFilesOwnIconsAndLetThemGoWithTheList)
{
    session.start(app, {}, {}, false);
    // A strong red that the search below can tell from the greys of a row.
    QImage red(32, 32, QImage::Format_ARGB32);
    red.fill(QColor(230, 20, 20));
    const QString mark = home.path() + QStringLiteral("/.config/org.example.Fixture/mark.png");
    ASSERT_TRUE(red.save(mark));
    // Icon is an absolute path, so the result doesn't hang on an installed icon theme. The entry
    // is written after the scan and reaches the list only through the row made by hand below.
    const QString picture = home.writeFile(QStringLiteral(".local/share/applications/org.example.Marked.desktop"),
                                           "[Desktop Entry]\nType=Application\nName=Marked\nExec=true\nIcon=" + mark.toUtf8() + "\n");
    UninstallCandidate row = session.state().plan.candidates.front();
    row.path = picture;
    row.name = QStringLiteral("org.example.Marked.desktop");
    row.isDirectory = false;
    row.protection = UninstallProtection::removable;
    UninstallListView::Input input;
    input.summary = screen().summary();
    input.rows = {row};
    // Declared before the list, which holds a pointer to it: locals are destroyed in reverse
    // order, so the cache is still there when the list goes.
    IconCache icons(std::make_shared<IconThemeResolver>(QStringLiteral("hicolor"), QStringList{}, QStringList{}));
    UninstallListView list(kit);
    list.setIcons(&icons);
    list.resize(720, 120);
    list.show(input, ScrollIntent::make(ScrollIntent::Kind::follow), {});
    list.QWidget::show();
    list.viewport()->repaint();
    // The fetch ends on its own time off the main thread, so the test waits for the cache before
    // it looks at any pixel.
    ASSERT_TRUE(testing::waitUntil([&] { return icons.cachedFittedImage(picture).has_value(); })) << "the icon was never fetched";
    // Looks at the rightmost 60 columns only and repaints on each try. The icon's (230, 20, 20)
    // passes with 230 over 180 and a lead of 210 over green and blue; a light grey such as (246,
    // 246, 246) has no lead and fails.
    const auto redInIconColumn = [&] {
        list.viewport()->repaint();
        const QImage shot = list.viewport()->grab().toImage();
        for (int y = 0; y < shot.height(); ++y)
            for (int x = shot.width() - 60; x < shot.width(); ++x) {
                const QColor c = shot.pixelColor(x, y);
                if (c.red() > 180 && c.red() - c.green() > 100 && c.red() - c.blue() > 100)
                    return true;
            }
        return false;
    };
    EXPECT_TRUE(testing::waitUntil(redInIconColumn)) << "the row kept its placeholder or its type's icon";
    // Hiding is enough to let the icons go; the list itself still exists at this point.
    list.hide();
    EXPECT_FALSE(icons.cachedFittedImage(picture).has_value()) << "the list went but its icons stayed";
}

} // namespace
} // namespace kv::uninstall
