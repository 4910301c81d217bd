// The quicklinks screen and the editor offscreen: what the rows, the argument fields and the
// keys do, and screenshots in light and dark in the build folder ("screenshots/quicklinks-ui").
#include "testing/screenshots.h"
#include "testing/temp_home.h"
#include "palette/kit/menu_icons.h"
#include "quicklinks/ui/quicklink_editor_screen.h"
#include "quicklinks/ui/quicklink_list_screen.h"
#include "quicklinks/ui/quicklink_list_view.h"

#include "palette/core/palette_state.h"
#include "palette/kit/app_picker.h"
#include "launcher/ui/launcher_list_view.h"
#include "launcher/ui/entry_tile_check.h"
#include "palette/kit/kit_environment.h"
#include "quicklinks/quicklink_coordinator.h"
#include "testing/event_loop.h"
#include "testing/manual_clock.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QAbstractButton>
#include <QAccessible>
#include <QSet>
#include <QTemporaryDir>

#include "palette/kit/ui/form_fields.h"
#include "palette/kit/ui/form_text_area.h"
#include "palette/kit/ui/scroll_masks.h"
#include "palette/kit/ui/tooltip_bubble.h"
#include "palette/kit/design_tokens.h"

#include <QKeyEvent>
#include <QLayout>
#include <QInputMethodEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextCursor>
#include <QTranslator>

#include <functional>
#include <gtest/gtest.h>

#include <chrono>

using namespace std::chrono_literals;

namespace kv {
namespace {

// Exercises the quicklink list and editor screens without a real launcher, once per appearance.
// The fixture joins a store in its own folder, a palette state and a coordinator whose effects are
// stubs that record what would be opened or revealed. Tests change the palette, the store or the
// editor session, ask a screen for its content inside a host widget, and check models, widgets or
// rendered pixels. The host is often given to a screen again, which shows whether the existing
// list or form is reused. Editor tests call openEditor first, because the session they drive comes
// from the coordinator. A few plain tests cover the preview and the row tile, which need no store.
class QuicklinkScreens : public ::testing::TestWithParam<kit::Appearance> {
protected:
    // Sets the appearance before the coordinator exists, then fills the store with four
    // quicklinks. Many counts further down rest on this seed: saving one more gives five, and one
    // pinned entry among them gives the list two sections.
    QuicklinkScreens()
    {
        environment.setAppearance(GetParam());
        QuicklinkCoordinator::Effects effects;
        effects.isPaletteVisible = [] { return true; };
        // Showing the palette is reduced to a reset to the asked mode. No window opens, so tests
        // read the outcome from palette.mode().
        effects.showPalette = [this](PaletteMode mode) { palette.reset(mode); };
        effects.hidePalette = [](bool) {};
        effects.currentTarget = [] { return std::optional<InjectionTarget>(); };
        effects.previousTarget = [] { return std::optional<InjectionTarget>(); };
        // Calls done before it returns, with an empty context, so an expansion that asks for a
        // context can carry on within the same call and needs no event loop.
        effects.captureContext = [](const std::optional<InjectionTarget>&, const std::vector<QString>&,
                                    std::function<void(SnippetTemplateEngine::ExpansionContext)> done) {
            done(SnippetTemplateEngine::ExpansionContext{});
        };
        effects.handlesDeepLink = [](const QUrl&) { return false; };
        // Records the finished link instead of opening it and reports back at once with a default
        // result. Tests can therefore compare launched directly after activate, without waiting.
        effects.launch = [this](const QString& link, const std::optional<QString>&, bool, QuicklinkLauncher::Done done) {
            launched.push_back(link);
            done({});
        };
        effects.showMessage = [](const QString&, kit::DialogTone) {};
        effects.reveal = [this](const QString& path) { revealed.push_back(path); };
        // The five settings are positional and answer with fixed booleans, so their order has to
        // follow the members of Settings. The effects are moved in here, which means they must be
        // completely filled in by this point.
        coordinator = std::make_unique<QuicklinkCoordinator>(
            store, palette, QuicklinkCoordinator::Settings{[] { return true; }, [] { return true; }, [] { return false; },
                                                           [] { return false; }, [] { return true; }},
            QuicklinkCoordinator::Catalogue{}, std::move(effects), [] { return std::vector<QString>{}; });
        // Name, link and whether it is pinned. The set mixes a link with an unnamed argument, one
        // with two named arguments of which State has an options list, a file path with an
        // argument, and a share without any. The escaped quotes are part of the placeholder text
        // in the link.
        for (const auto& [name, link, pinned] : std::vector<std::tuple<const char*, const char*, bool>>{
                 {"Google Search", "https://www.google.com/search?q={argument}", false},
                 {"GitHub Issues", "https://github.com/{argument name=\"Repo\"}/issues?q={argument name=\"State\" options=\"open, closed\"}", true},
                 {"Notes", "~/Notes/{argument}.md", false},
                 {"Team Share", "smb://nas/team", false}}) {
            Quicklink q;
            q.id = QUuid::createUuid();
            q.name = QString::fromUtf8(name);
            q.link = QString::fromUtf8(link);
            q.createdAt = QDateTime::currentDateTimeUtc();
            // A pin is stored as a time, left unset for the others. GitHub Issues is the one entry
            // that gets it, which puts it ahead of Google Search in the rows and gives the list
            // its Pinned section.
            if (pinned)
                q.pinnedAt = q.createdAt;
            // EXPECT rather than ASSERT, because GoogleTest's fatal assertions return from the
            // function and cannot be used in a constructor.
            EXPECT_TRUE(store.persist(q));
        }
    }

    // Makes a new screen over the shared store and palette on each call. Tests that change the
    // query or the stored quicklinks call it again to read the new state. The coordinator goes in
    // as a function, so it is looked up when the screen needs it.
    QuicklinkListScreen listScreen()
    {
        QuicklinkListServices services;
        services.store = &store;
        services.palette = &palette;
        services.environment = &environment;
        services.scheduler = &scheduler;
        services.coordinator = [this]() -> QuicklinkCoordinator& { return *coordinator; };
        return QuicklinkListScreen(services);
    }

    // Changes the widget it is given: it resizes it to 750 by 420 and replaces its window and text
    // colours. The background is filled by hand because a bare host has none that follows the
    // test's environment, and light text on a light ground would not show in the picture.
    void shoot(QWidget& widget, const QString& name)
    {
        widget.resize(750, 420);
        widget.setAutoFillBackground(true);
        QPalette colours = widget.palette();
        colours.setColor(QPalette::Window, environment.isDark() ? QColor(30, 30, 34) : QColor(246, 246, 248));
        colours.setColor(QPalette::WindowText, environment.isDark() ? Qt::white : Qt::black);
        widget.setPalette(colours);
        const QImage shot = widget.grab().toImage();
        // A blank or flat picture has very few colours, so more than 8 is a cheap sign that the
        // content was painted. It says nothing about whether the layout is right.
        EXPECT_GT(testing::distinctColours(shot), 8) << name.toStdString();
        // Both appearances run the same test with the same name; the suffix keeps one run from
        // overwriting the other's picture.
        const QString suffix = environment.isDark() ? QStringLiteral("-dark") : QStringLiteral("-light");
        EXPECT_TRUE(shot.save(testing::screenshotFolder(QStringLiteral("quicklinks-ui")) + u'/' + name + suffix + QStringLiteral(".png")));
    }

    // The form with an open menu drawn where it pops up (menus are windows of their own).
    void shootWithMenu(QWidget& host, QMenu& menu, const QString& name)
    {
        host.setAutoFillBackground(true);
        QImage shot = host.grab().toImage();
        QPainter painter(&shot);
        // A menu's position is in screen coordinates, so it is mapped into the host before
        // drawing. The picture is as large as the host, and whatever part of the menu reaches past
        // that edge is cut off.
        painter.drawPixmap(host.mapFromGlobal(menu.pos()), menu.grab());
        painter.end();
        const QString suffix = environment.isDark() ? QStringLiteral("-dark") : QStringLiteral("-light");
        EXPECT_TRUE(shot.save(testing::screenshotFolder(QStringLiteral("quicklinks-ui")) + u'/' + name + suffix + QStringLiteral(".png")));
    }

    // The order of these members matters. The store takes its path from folder, the scheduler is
    // built on clock and the palette on scheduler. Destruction runs the other way, so the
    // coordinator goes first, while the store, the palette and the vectors its effects write to
    // still exist.
    QTemporaryDir folder;
    QuicklinkStore store{{folder.path(), QDir::homePath(), {}}};
    // This clock stands still until a test advances the scheduler, so a delay such as the
    // tooltip's passes without real waiting.
    testing::ManualClock clock;
    testing::ManualScheduler scheduler{clock};
    PaletteState palette{scheduler};
    kit::KitEnvironment environment;
    std::vector<QString> launched;
    std::vector<QString> revealed;
    std::unique_ptr<QuicklinkCoordinator> coordinator;
};

// Follows one quicklink from search to launch: filter the rows, read its argument fields, choose
// one value from the options and type the other, then activate and compare the link that comes
// out.
TEST_P(QuicklinkScreens, TheListFiltersOpensWithArgumentsAndShows)
{
    palette.reset(PaletteMode::quicklinks);
    // The blanks in front must not spoil the search. Of the four seeded quicklinks, Google Search
    // and GitHub Issues contain a g in either case, so two rows remain.
    palette.setQuery(QStringLiteral("  g"));
    auto screen = listScreen();
    ASSERT_EQ(screen.rowCount(), 2);
    EXPECT_EQ(screen.rows()[0].name, QStringLiteral("GitHub Issues")) << "pinned first";

    const auto accessory = screen.headerAccessory(0, std::nullopt);
    ASSERT_TRUE(accessory);
    // The fields come in the order of the placeholders in the link. Nothing is filled in yet, so
    // the first incomplete one is Repo, although State is empty as well.
    EXPECT_EQ(accessory->fieldNames, (std::vector<QString>{QStringLiteral("Repo"), QStringLiteral("State")}));
    EXPECT_EQ(accessory->firstIncompleteField, QStringLiteral("Repo"));
    // The fields are the quicklink's own, kept only while it is the selected row.
    EXPECT_EQ(accessory->viewIdentity, QStringLiteral("quicklink:") + screen.rows()[0].id.toString(QUuid::WithoutBraces).toLower());
    const auto options = accessory->optionsMenu(QStringLiteral("State"));
    ASSERT_TRUE(options);
    ASSERT_EQ(options->items.size(), 2u);
    // Choosing an option stores it as the value of State. The second one is "closed", which comes
    // back as q=closed in the launched link. Repo has no options in its placeholder, hence no menu
    // in the next check.
    options->items[1].action();
    EXPECT_FALSE(accessory->optionsMenu(QStringLiteral("Repo")));

    // The key joins the quicklink's id and the field's name, so values of different quicklinks do
    // not mix. The slash in qt/qtbase has to be encoded as %2F when it is put into the link; left
    // as it is, it would split the value over two path segments.
    palette.setCommandArgument(QuicklinkCoordinator::valueKey(screen.rows()[0].id, QStringLiteral("Repo")), QStringLiteral("qt/qtbase"));
    screen.activate(0);
    EXPECT_EQ(launched, std::vector<QString>{QStringLiteral("https://github.com/qt%2Fqtbase/issues?q=closed")});

    QWidget host;
    auto* content = screen.content(&host, 0, ScrollIntent{});
    ASSERT_TRUE(content);
    content->setGeometry(0, 0, 750, 420);
    shoot(host, QStringLiteral("quicklinks-list"));
}

// Drives the session first and builds the form afterwards, so the form has to take up a link, a
// name and an error that were there before it existed.
TEST_P(QuicklinkScreens, TheEditorInsertsPlaceholdersAndSaves)
{
    // Without a quicklink to edit, the editor starts a new one. Saving at the end of the test
    // therefore adds a fifth entry to the four seeded ones.
    coordinator->openEditor(std::nullopt);
    ASSERT_EQ(palette.mode(), PaletteMode::quicklinkEditor);
    QuicklinkEditorScreen screen(*coordinator, environment);
    EXPECT_TRUE(screen.hidesSearchField());
    // Being able to activate and having the primary action enabled are separate answers. With the
    // form still empty the row accepts activation while Save is disabled; Save becomes enabled
    // once link and name are both set.
    EXPECT_TRUE(screen.canActivate(0));
    EXPECT_FALSE(screen.isPrimaryActionEnabled(0));
    int footerChanges = 0;
    const auto footer = screen.observeFooter([&footerChanges] { ++footerChanges; });
    auto session = coordinator->editor().value();
    session->setLink(QStringLiteral("https://example.com/?q="));
    session->insert(QStringLiteral("{clipboard}"));
    EXPECT_EQ(session->link(), QStringLiteral("https://example.com/?q={clipboard}"));
    // The editor takes Tab for itself and moves the session's focus from the link to the name.
    EXPECT_TRUE(screen.handlesTab(0, false));
    EXPECT_EQ(session->focusedField(), QuicklinkEditorSession::Field::name);
    session->setName(QStringLiteral("Example"));
    EXPECT_TRUE(screen.isPrimaryActionEnabled(0));
    EXPECT_GT(footerChanges, 0); // the palette redraws its Save hint as the form is typed in
    // Set by hand so that the form is built and pictured with an error in place. It does not hold
    // up the save below, since no seeded quicklink is called Example.
    session->setErrorMessage(QStringLiteral("A quicklink with this name already exists."));

    QWidget host;
    QWidget* form = screen.content(&host, 0, ScrollIntent{});
    ASSERT_TRUE(form);
    form->setGeometry(0, 0, 750, 420);
    auto* link = form->findChild<kit::FormTextArea*>(QStringLiteral("quicklinkLink"));
    ASSERT_TRUE(link);
    EXPECT_EQ(link->boundText(), session->link());
    shoot(host, QStringLiteral("quicklink-editor"));
    // Each label's text sits on its field's line, the link's on the first line of the link.
    const QStringList off = testing::labelsOffTheirFields(*form, {{QStringLiteral("Name & Icon"), QStringLiteral("quicklinkName")},
                                                                  {QStringLiteral("Open With"), QStringLiteral("quicklinkApplication")}});
    EXPECT_TRUE(off.isEmpty()) << off.join(QStringLiteral(", ")).toStdString();
    const QLabel* linkLabel = testing::labelTitled(*form, QStringLiteral("Link"));
    ASSERT_TRUE(linkLabel);
    // The link can be several lines tall, so its label is compared with the middle of the first
    // line and not of the whole area. A cursor at the start of the document gives that line's
    // rectangle in viewport coordinates, which have to be mapped into the form before the two
    // heights can be compared.
    const QRect firstLine = link->cursorRect(QTextCursor(link->document()));
    const double firstLineMiddle = link->viewport()->mapTo(form, firstLine.topLeft()).y() + firstLine.height() / 2.0;
    EXPECT_NEAR(QRectF(linkLabel->mapTo(form, QPoint()), QSizeF(linkLabel->size())).center().y(), firstLineMiddle, 2.0);

    // Activating saves: the coordinator lets go of its session, which reads as null afterwards,
    // and the store grows from four to five.
    screen.activate(0);
    EXPECT_EQ(coordinator->editor().value(), nullptr);
    ASSERT_EQ(store.list().size(), 5u);
}


// The link is a text area that wraps a long link over more lines, in a field box two rows high
// with the placeholder button, inside a scroll view whose edges dissolve. Typing reaches the
// session with its caret; Return adds nothing, Alt+Tab types a tab, Tab goes on to the name
// and Ctrl+Return saves.
TEST_P(QuicklinkScreens, TheLinkIsAWrappingTextAreaInAFadingScrollView)
{
    coordinator->openEditor(std::nullopt);
    QuicklinkEditorScreen screen(*coordinator, environment);
    const auto session = coordinator->editor().value();
    QWidget host;
    host.resize(750, 420);
    QWidget* form = screen.content(&host, 0, ScrollIntent{});
    form->setGeometry(0, 0, 750, 420);
    // Heights, wrapping and focus are settled through events once the host is shown, so the form
    // is shown and the events run before anything is measured.
    host.show();
    QApplication::processEvents();
    auto* scroll = qobject_cast<QScrollArea*>(form);
    ASSERT_TRUE(scroll) << "the form scrolls";
    EXPECT_TRUE(form->findChild<kit::EdgeDissolveMask*>()) << "its edges dissolve";
    auto* link = form->findChild<kit::FormTextArea*>(QStringLiteral("quicklinkLink"));
    ASSERT_TRUE(link);
    EXPECT_FALSE(link->isCodeMode());
    EXPECT_EQ(link->accessibleName(), QStringLiteral("Quicklink link"));

    // At scale 1 the box of the link and the placeholder row is at least two rows and a gap.
    const int body = QFontMetrics(environment.font(kit::DesignTokens::bodyFont)).height();
    const int least = QuicklinkEditorScreen::linkMinimumHeight(1, body);
    // At scale 1 the fixed parts come to 80, so the minimum is 80 less the body line. At 1.5 they
    // come to 120. The body height is passed in as already measured and is not scaled a second
    // time.
    EXPECT_EQ(least, 2 * 44 + 12 - 2 * 8 - 4 - body);
    EXPECT_EQ(QuicklinkEditorScreen::linkMinimumHeight(1.5, body), 2 * 66 + 18 - 2 * 12 - 6 - body);
    // An empty link sits exactly at the minimum, the starting point for the growth checked below.
    EXPECT_EQ(link->height(), least);
    // Two parents above the text area stands the field box. The check is tied to that nesting, so
    // wrapping the text area in one more widget makes the cast give null.
    auto* box = qobject_cast<kit::FormFieldChrome*>(link->parentWidget()->parentWidget());
    ASSERT_TRUE(box);
    EXPECT_TRUE(box->isAncestorOf(form->findChild<QWidget*>(QStringLiteral("insertPlaceholder"))));

    // The 240 letters have no space between them, so the text has to break inside a word to fit.
    // The area grows as events are handled, which is why the height is waited for.
    session->setLink(QStringLiteral("https://example.com/") + QString(240, u'a'));
    EXPECT_TRUE(testing::waitUntil([&] {
        QApplication::processEvents();
        return link->height() > least;
    })) << "a long link wraps onto more lines";
    // The long link must fit by adding lines. An area wider than the viewport would mean that it
    // grew sideways instead.
    EXPECT_LE(link->width(), scroll->viewport()->width());

    session->setLink(QString());
    session->setFocusedField(QuicklinkEditorSession::Field::link);
    QApplication::processEvents();
    // Sends the key to the text area itself and not to whatever has the focus, so the result does
    // not hang on window activation. Letters go in as key code 0 with their text, which is what
    // the area has to insert.
    const auto key = [&](int code, Qt::KeyboardModifiers modifiers = Qt::NoModifier, const QString& text = QString()) {
        QKeyEvent press(QEvent::KeyPress, code, modifiers, text);
        QApplication::sendEvent(link, &press);
    };
    for (const QChar c : QStringLiteral("ab.example"))
        key(0, Qt::NoModifier, QString(c));
    // Plain Return must leave the link alone and Alt+Tab must type a tab. The ten characters of
    // ab.example thus become eleven, and the selection {11, 0} is a caret behind the tab with
    // nothing selected.
    key(Qt::Key_Return);
    key(Qt::Key_Tab, Qt::AltModifier);
    EXPECT_EQ(session->link(), QStringLiteral("ab.example\t"));
    EXPECT_EQ(session->selection(), (QuicklinkEditorSession::Selection{11, 0}));
    key(Qt::Key_Tab);
    EXPECT_EQ(session->focusedField(), QuicklinkEditorSession::Field::name);
    // Saving needs both a link and a name. Setting the link again also drops the tab typed above,
    // so Ctrl+Return acts on a complete form.
    session->setLink(QStringLiteral("https://ab.example"));
    session->setName(QStringLiteral("AB"));
    key(Qt::Key_Return, Qt::ControlModifier);
    EXPECT_TRUE(testing::waitUntil([&] { return !coordinator->editor().value(); })) << "Ctrl+Return saves";
}

// Works through the list in stages that share one palette and store. Each stage leaves state
// behind, such as a pending argument, an open editor or a query, which is cleared or reused before
// the next.
TEST_P(QuicklinkScreens, TheListHasItsSectionsMenusKeysAndEmptyStates)
{
    // A path without placeholders. Unlike Notes, whose path contains {argument}, it can be shown
    // in the file manager, so it gets an extra menu entry and answers to Ctrl+F.
    Quicklink temp;
    temp.id = QUuid::createUuid();
    temp.name = QStringLiteral("Temp");
    temp.link = QStringLiteral("/tmp");
    temp.createdAt = QDateTime::currentDateTimeUtc();
    ASSERT_TRUE(store.persist(temp));
    palette.reset(PaletteMode::quicklinks);
    auto screen = listScreen();
    ASSERT_EQ(screen.rowCount(), 5);
    // Finds a row by name, so the checks do not rest on the order within a section. An unknown
    // name is recorded with ADD_FAILURE, because a fatal assertion cannot be used in a lambda that
    // returns a value.
    const auto index = [&](const char* name) {
        for (std::size_t i = 0; i < screen.rows().size(); ++i)
            if (screen.rows()[i].name == QString::fromUtf8(name))
                return std::int64_t(i);
        ADD_FAILURE() << name;
        return std::int64_t(-1);
    };

    // One "Pinned" section first, then one "Quicklinks" section; only the first header is first.
    std::vector<QuicklinkListItem> items;
    // Built from the screen's own rows, so the items keep its order with the pinned one in front,
    // and rowsFor has only to put in the headers.
    for (const Quicklink& q : screen.rows())
        items.push_back({q.id, q.name, q.link, QStringLiteral("link"), q.isPinned()});
    const auto rows = QuicklinkListView::rowsFor(items);
    // Five items and two headers make seven rows: Pinned, GitHub Issues, Quicklinks and the four
    // others. Row 1 is therefore item 0.
    ASSERT_EQ(rows.size(), 7u);
    EXPECT_EQ(rows[0].title, QStringLiteral("Pinned"));
    EXPECT_TRUE(rows[0].isFirst);
    EXPECT_EQ(rows[2].title, QStringLiteral("Quicklinks"));
    EXPECT_FALSE(rows[2].isFirst);
    EXPECT_EQ(rows[2].identity, QStringLiteral("header-Quicklinks"));
    // Item rows use the id in upper case, while the identity of the argument fields is built from
    // the same id in lower case. The two strings cannot be compared with each other as they stand.
    EXPECT_EQ(rows[1].identity, items[0].id.toString(QUuid::WithoutBraces).toUpper());
    // Only the first item counts as being at the origin; the second one and no selection at all do
    // not.
    EXPECT_TRUE(QuicklinkListView::selectionAtOrigin(items, items[0].id));
    EXPECT_FALSE(QuicklinkListView::selectionAtOrigin(items, items[1].id));
    EXPECT_FALSE(QuicklinkListView::selectionAtOrigin(items, std::nullopt));

    // The row must exist, because the menu is read without a check. A row past the end, such as 9
    // with five rows, has no menu.
    const auto titles = [&](std::int64_t row) {
        QStringList list;
        const auto menu = screen.actionMenuModel(row);
        for (const auto& item : menu->items)
            list << item.title;
        return list;
    };
    // The pin entry follows the state of the row: Unpin for the pinned GitHub Issues, Pin for
    // Temp. Show in File Manager appears for Temp, just before Delete, and is left out for a web
    // link.
    EXPECT_EQ(titles(index("GitHub Issues")),
              (QStringList{"Open Quicklink", "Copy Link", "Edit Quicklink", "Create Quicklink", "Duplicate Quicklink",
                           "Unpin Quicklink", "Delete Quicklink"}));
    EXPECT_EQ(titles(index("Temp")),
              (QStringList{"Open Quicklink", "Copy Link", "Edit Quicklink", "Create Quicklink", "Duplicate Quicklink",
                           "Pin Quicklink", "Show in File Manager", "Delete Quicklink"}));
    EXPECT_FALSE(screen.actionMenuModel(9));
    EXPECT_EQ(screen.actionMenuModel(index("Temp"))->header, QStringLiteral("Temp"));

    // The open flow asking for a quicklink's arguments brings the screen up on that row.
    EXPECT_EQ(screen.initialSelection(), 0);
    // The pending entry lives in the palette, not in the screen, so it is a screen made afterwards
    // that starts on the Notes row. It has to be cleared again, or it would go on steering the
    // screens made later in this test.
    palette.setPendingArgumentEntryID(screen.rows()[std::size_t(index("Notes"))].entryID());
    EXPECT_EQ(listScreen().initialSelection(), index("Notes"));
    palette.setPendingArgumentEntryID(std::nullopt);

    // Ctrl+Return needs an application of its own; Ctrl+F needs a plain path.
    EXPECT_FALSE(screen.commandActivate(index("Google Search")));
    EXPECT_FALSE(screen.rowCommand(PaletteChordCommand::commandF, index("Notes")));
    EXPECT_TRUE(screen.rowCommand(PaletteChordCommand::commandF, index("Temp")));
    EXPECT_EQ(revealed, std::vector<QString>{QStringLiteral("/tmp")});
    EXPECT_FALSE(screen.rowCommand(PaletteChordCommand::commandShiftF, index("Temp")));
    EXPECT_FALSE(screen.rowCommand(PaletteChordCommand::commandE, 9));
    EXPECT_TRUE(screen.rowCommand(PaletteChordCommand::commandN, 9)); // a new quicklink needs no row
    EXPECT_EQ(palette.mode(), PaletteMode::quicklinkEditor);
    // The command for a new quicklink has just opened the editor, so it is closed before the
    // palette goes back to the list.
    coordinator->closeEditor();

    // The list is a column of 290 points with the hover lit only while armed.
    palette.reset(PaletteMode::quicklinks);
    screen = listScreen();
    QWidget host;
    host.resize(750, 420);
    auto* content = screen.content(&host, 1, ScrollIntent{});
    content->setGeometry(0, 0, 750, 420);
    host.show();
    auto* list = content->findChild<QuicklinkListView*>();
    ASSERT_TRUE(list);
    EXPECT_EQ(list->width(), 290);
    // List rows count the headers too: 0 is Pinned, 1 its item, 2 Quicklinks. Row 3 is the first
    // unpinned quicklink, a row that can be hovered.
    const QPointF third = list->rowRect(3).center();
    // The same pointer move is sent twice. Unarmed it must leave no row lit, which reads as -1;
    // armed it lights row 3. The armed pass comes second so that the lit row is still there for
    // the screenshot.
    for (const bool armed : {false, true}) {
        palette.setHoverHighlightArmed(armed);
        QMouseEvent move(QEvent::MouseMove, third, list->viewport()->mapToGlobal(third), Qt::NoButton, {}, {});
        QApplication::sendEvent(list->viewport(), &move);
        EXPECT_EQ(list->hoveredRow(), armed ? 3 : -1);
    }
    shoot(host, QStringLiteral("quicklinks-list-hover"));

    palette.setQuery(QStringLiteral("zzz"));
    auto none = listScreen();
    EXPECT_EQ(none.emptyText(), QStringLiteral("No matching quicklinks"));
    EXPECT_TRUE(dynamic_cast<QuicklinkEmptyView*>(none.content(&host, 0, ScrollIntent{})));
    // Disabled quicklinks stay in the store but leave the list. The query zzz is still set at this
    // point, so the changed words show that having nothing enabled takes precedence over having no
    // match.
    for (const Quicklink& q : store.list())
        coordinator->setEnabled(q.id, false);
    EXPECT_EQ(listScreen().emptyText(), QStringLiteral("No quicklinks yet"));
}

// The list moves for a new scroll request only: rendered again for another reason (the pointer
// arming hover, say) it stays where the user scrolled it; a request to centre centres the row.
TEST_P(QuicklinkScreens, TheListMovesOnlyForANewScrollRequestAndCentresOnOne)
{
    // Thirty more rows, named Site 00 to Site 29, make the list taller than the 420 high host, so
    // that it has somewhere to scroll.
    for (int i = 0; i < 30; ++i) {
        Quicklink q;
        q.id = QUuid::createUuid();
        q.name = QStringLiteral("Site %1").arg(i, 2, 10, QChar(u'0'));
        q.link = QStringLiteral("https://example.com/%1").arg(i);
        q.createdAt = QDateTime::currentDateTimeUtc();
        ASSERT_TRUE(store.persist(q));
    }
    palette.reset(PaletteMode::quicklinks);
    QWidget host;
    host.resize(750, 420);
    const std::int64_t last = listScreen().rowCount() - 1;
    palette.setSelection(last);
    // Kept in a variable so that the very same request can be passed again. Another call to make
    // with the same kind counts as a new request, so the kind alone does not decide whether the
    // list moves.
    const ScrollIntent follow = ScrollIntent::make(ScrollIntent::Kind::follow);
    QWidget* content = listScreen().content(&host, last, follow);
    content->setGeometry(0, 0, 750, 420);
    host.show();
    QApplication::processEvents();
    auto* list = content->findChild<QuicklinkListView*>();
    ASSERT_TRUE(list);
    // The first call came before the content had its size. This one runs once the list is laid
    // out, and the checks below need the last row to have pulled the scroll bar away from the top.
    listScreen().content(&host, last, follow);
    ASSERT_GT(list->verticalScrollBar()->value(), 0);

    list->verticalScrollBar()->setValue(0); // the wheel, back up to the first rows
    // The screen is a new object, yet the same content widget comes back. Reuse hangs on the host
    // and what is already in it, not on the screen that asks.
    EXPECT_EQ(listScreen().content(&host, last, follow), content);
    EXPECT_EQ(list->verticalScrollBar()->value(), 0) << "the same request again moves nothing";
    listScreen().content(&host, last, ScrollIntent::make(ScrollIntent::Kind::follow));
    EXPECT_GT(list->verticalScrollBar()->value(), 0) << "a new one brings the selection back";

    palette.setSelection(15);
    // The selection 15 counts quicklinks, while the list's rows include the headers, so the loop
    // below finds the painted row by its selected flag. The row lies far enough from both ends of
    // the list to be centred.
    listScreen().content(&host, 15, ScrollIntent::make(ScrollIntent::Kind::center));
    int row = -1;
    for (int i = 0; i < list->accessibleRowCount(); ++i)
        if (list->accessibleRow(i).selected)
            row = i;
    ASSERT_GE(row, 0);
    EXPECT_NEAR(list->rowRect(row).center().y(), list->viewport()->height() / 2.0, 1.0);
}

// A long name and link end at least 10 + 10 before the row's inner edge, and 10 further before the
// hidden-from-root-search mark when it shows.
TEST_P(QuicklinkScreens, ARowsWordsKeepTheirGapBeforeTheEdgeAndTheMarks)
{
    // One quicklink with the mark and one without. Eighty capitals and a link with 120 letters are
    // far wider than a row, so both lines must be cut. The query WWWW then leaves just these two,
    // as no seeded quicklink has four in a row.
    for (const bool hidden : {false, true}) {
        Quicklink q;
        q.id = QUuid::createUuid();
        q.name = (hidden ? QStringLiteral("Hidden ") : QStringLiteral("Shown ")) + QStringLiteral("W").repeated(80);
        q.link = QStringLiteral("https://example.com/") + QStringLiteral("w").repeated(120);
        q.createdAt = QDateTime::currentDateTimeUtc();
        q.showsInRootSearch = !hidden;
        ASSERT_TRUE(store.persist(q));
    }
    palette.reset(PaletteMode::quicklinks);
    palette.setQuery(QStringLiteral("WWWW"));
    QWidget host;
    host.resize(750, 420);
    // A selection of -1 matches no row, so both rows are measured in their plain state.
    QWidget* content = listScreen().content(&host, -1, ScrollIntent{});
    content->setGeometry(0, 0, 750, 420);
    host.show();
    QApplication::processEvents();
    auto* list = content->findChild<QuicklinkListView*>();
    ASSERT_TRUE(list);
    // Painting on a transparent picture lets the alpha alone tell ink from ground, so one
    // threshold serves the light and the dark run. Pixels at 60 or below, such as faint edges of
    // letters, do not count.
    QImage shot(list->viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    shot.fill(Qt::transparent);
    list->viewport()->render(&shot);
    const double ten = environment.scaled(10);
    int checked = 0;
    for (int i = 0; i < list->accessibleRowCount(); ++i) {
        const kit::PaintedListRow row = list->accessibleRow(i);
        if (row.heading)
            continue;
        const QRectF rect = list->rowRect(i);
        const double innerRight = rect.right() - environment.scaled(8);
        const bool hidden = std::any_of(store.list().begin(), store.list().end(),
                                        [&](const Quicklink& q) { return q.name == row.label && !q.showsInRootSearch; });
        // The words' ink: from the text's start to where the mark's box (12) would begin.
        const int from = int(rect.left() + environment.scaled(8) + environment.scaled(26) + ten);
        const int to = int(innerRight) - (hidden ? 12 : 0);
        // Keeps the rightmost column with ink. A row without any stays at -1 and fails the check
        // below, so an unpainted row cannot pass as one that keeps its gap.
        int inkRight = -1;
        for (int y = int(rect.top()); y < int(rect.bottom()); ++y)
            for (int x = from; x < to; ++x)
                if (qAlpha(shot.pixel(x, y)) > 60)
                    inkRight = std::max(inkRight, x);
        ASSERT_GT(inkRight, from);
        // At scale 1 the words must end 20 before the inner edge, or 12 + 10 + 20 = 42 before it
        // when the mark shows. One more pixel is allowed for rounding.
        const double room = (hidden ? innerRight - 12 - ten : innerRight) - 2 * ten;
        EXPECT_LE(inkRight, room + 1) << (hidden ? "with the mark" : "without marks");
        ++checked;
    }
    // Headers are skipped in the loop, so this makes sure that both quicklinks were really
    // measured and the test did not pass on an empty list.
    EXPECT_EQ(checked, 2);
}

// Checks the preview's texts without a widget: which rows an item yields, and how its creation day
// reads in different locales and translations.
TEST(QuicklinkPreview, InformationRowsFollowTheShortcutAndTheApplication)
{
    // Taken once and handed to each call, so the creation time and the time it is compared with
    // are the same instant. Reading the clock again could turn Today into Yesterday in a run
    // across midnight.
    const QDateTime now = QDateTime::currentDateTime();
    QuicklinkListItem item{QUuid::createUuid(), QStringLiteral("Docs"), QStringLiteral("https://docs.example.com"),
                           QStringLiteral("globe")};
    item.createdAt = now;
    using Row = QuicklinkPreviewView::InfoRow;
    const auto labels = [&] {
        QStringList list;
        for (const Row& row : QuicklinkPreviewView::infoRows(item, now))
            list << row.label;
        return list;
    };
    EXPECT_EQ(labels(), (QStringList{"Name", "Link", "Created"}));
    item.openWith = QStringLiteral("Firefox");
    item.keyCaps = {QStringLiteral("Ctrl"), QStringLiteral("Alt"), QStringLiteral("L")};
    // Rows without a value are left out. With an application and key caps set, two more appear
    // between Link and Created, which puts Shortcut at index 3. Its caps are joined without a
    // separator: Ctrl, Alt and L give CtrlAltL.
    EXPECT_EQ(labels(), (QStringList{"Name", "Link", "Open With", "Shortcut", "Created"}));
    EXPECT_EQ(QuicklinkPreviewView::infoRows(item, now)[3].value, QStringLiteral("CtrlAltL"));
    EXPECT_TRUE(QuicklinkPreviewView::createdText(now, now).startsWith(QStringLiteral("Today at ")));
    EXPECT_TRUE(QuicklinkPreviewView::createdText(now.addDays(-1), now).startsWith(QStringLiteral("Yesterday at ")));
    // An older day in the locale's medium date, its own order of day and month.
    const QLocale before;
    const QDateTime march(QDate(2026, 3, 8), QTime(12, 0));
    // The default locale belongs to the whole process, so the earlier one is put back at the end.
    // The text has to follow it on every call: 8 March reads Mar 8, 2026 in en_US and 08.03.2026
    // in de_DE, where swapped day and month would show.
    QLocale::setDefault(QLocale(QStringLiteral("en_US")));
    EXPECT_TRUE(QuicklinkPreviewView::createdText(march, now).startsWith(QStringLiteral("Mar 8, 2026 at ")))
        << QuicklinkPreviewView::createdText(march, now).toStdString();
    QLocale::setDefault(QLocale(QStringLiteral("de_DE")));
    EXPECT_TRUE(QuicklinkPreviewView::createdText(march, now).startsWith(QStringLiteral("08.03.2026 at ")))
        << QuicklinkPreviewView::createdText(march, now).toStdString();
    // The day and the time stand in one sentence of the catalogue, which a language may reorder.
    {
        class Reordering final : public QTranslator {
        public:
            QString translate(const char* context, const char* source, const char*, int) const override
            {
                // Answers for this one sentence. A null string tells Qt that the translator has no
                // match, so other texts keep their source wording. The arguments are C strings and
                // have to be compared by content, not by address.
                return QLatin1String(context) == QLatin1String("QuicklinkList") && QLatin1String(source) == QLatin1String("%1 at %2")
                           ? QStringLiteral("%2 Uhr, %1")
                           : QString();
            }
            // No catalogue is loaded, so the base class would call itself empty, and
            // installTranslator reports failure for an empty translator.
            bool isEmpty() const override { return false; }
        } reordering;
        // Installed for a single call while the German locale is still the default. The sentence
        // swaps its two parts, so the time comes first, then Uhr and 08.03.2026.
        QCoreApplication::installTranslator(&reordering);
        const QString text = QuicklinkPreviewView::createdText(march, now);
        QCoreApplication::removeTranslator(&reordering);
        EXPECT_EQ(text, QLocale().toString(QTime(12, 0), QLocale::ShortFormat) + QStringLiteral(" Uhr, 08.03.2026"));
    }
    QLocale::setDefault(before);
}

// A long value stands 6 + 10 + 6 from its label, cut in the middle to the room that leaves.
TEST(QuicklinkPreview, AValueKeepsItsSpaceFromItsLabel)
{
    kit::KitEnvironment environment;
    // Four hundred letters cannot fit into a preview 400 wide, so the value has to be shortened
    // and fills the room it is given.
    QuicklinkListItem item{QUuid::createUuid(), QStringLiteral("Docs"), QStringLiteral("l").repeated(400), QStringLiteral("globe")};
    item.createdAt = QDateTime::currentDateTime();
    QuicklinkPreviewView preview(environment, item);
    preview.resize(400, 420);
    QImage shot(preview.size(), QImage::Format_ARGB32_Premultiplied);
    shot.fill(Qt::transparent);
    // With no render flags Qt paints neither the window background nor child widgets. Whatever the
    // preview itself leaves alone stays transparent, and the ink can be found by its alpha.
    preview.render(&shot, QPoint(), QRegion(), QWidget::RenderFlags());
    // The "Link" row, as assistive technology reads its place.
    const kit::PaintedListRow row = preview.accessibleRow(2);
    ASSERT_EQ(row.label, QStringLiteral("Link"));
    const QFont caption = environment.font(kit::DesignTokens::captionFont);
    const QFontMetricsF metrics(caption);
    // Margins of 12 on both sides leave 376 of the 400. Taking off the label and the gap of 22
    // gives the value's room. The value is set against the right margin at 388, so its ink should
    // begin at 388 less the width of the shortened text.
    const double room = (400 - 24) - metrics.horizontalAdvance(QStringLiteral("Link")) - 22;
    const double expected = metrics.horizontalAdvance(metrics.elidedText(item.link, Qt::ElideMiddle, room));
    int inkLeft = -1;
    // Starts two pixels behind the label, so the label's own ink is not taken for the value, and
    // stops at the first column with a visible pixel.
    for (int x = int(12 + metrics.horizontalAdvance(QStringLiteral("Link"))) + 2; x < 400 && inkLeft < 0; ++x)
        for (int y = row.rect.top(); y <= row.rect.bottom() && inkLeft < 0; ++y)
            if (qAlpha(shot.pixel(x, y)) > 60)
                inkLeft = x;
    ASSERT_GE(inkLeft, 0);
    EXPECT_NEAR(inkLeft, (400 - 12) - expected, 2) << "the value's room leaves 22 after its label";
}

// Two applications with desktop-file IDs and one catalogue entry without.
class TwoApplications final : public kit::AppCatalog {
public:
    std::vector<kit::AppEntry> apps() const override
    {
        // Script has no desktop-file ID and is left out of the application menus. That is why they
        // show three entries: Default app, Firefox and Text Editor.
        return {{QStringLiteral("a"), QStringLiteral("Firefox"), QStringLiteral("firefox"), true, QStringLiteral("/apps/firefox.desktop")},
                {QStringLiteral("b"), QStringLiteral("Script"), QString()},
                {QStringLiteral("c"), QStringLiteral("Text Editor"), QStringLiteral("org.gnome.TextEditor"), true,
                 QStringLiteral("/apps/org.gnome.TextEditor.desktop")}};
    }
    // Ignores both the words and the limit and returns the whole list, so nothing here tests the
    // search itself.
    std::vector<kit::AppEntry> search(const QString&, int) const override { return apps(); }
    QImage icon(const kit::AppEntry&) const override { return {}; }
    // Finds nothing for any identifier, so the name of an application outside the list has to come
    // from somewhere other than this catalogue.
    std::optional<std::pair<QString, QImage>> installedApplication(const QString&) const override { return std::nullopt; }
    QImage genericApplicationIcon() const override { return {}; }
};

// The link, the name with its icon, and the application each sit in a field box drawn focused
// while the session's focus is on that field (the icon button lights the name's box).
TEST_P(QuicklinkScreens, TheEditorsFieldBoxesFollowTheSessionsFocus)
{
    coordinator->openEditor(std::nullopt);
    QuicklinkEditorScreen screen(*coordinator, environment);
    const auto session = coordinator->editor().value();
    QWidget host;
    QWidget* form = screen.content(&host, 0, ScrollIntent{});
    ASSERT_TRUE(form);
    form->setGeometry(0, 0, 750, 420);
    // Climbs from the named control to the nearest field box around it. Two controls in one box
    // give the same pointer, which is how the icon button and the name are shown to share theirs.
    // An unknown name, or a control without a box, gives null.
    const auto chromeOf = [&](const char* name) -> kit::FormFieldChrome* {
        for (QWidget* w = form->findChild<QWidget*>(QString::fromLatin1(name)); w; w = w->parentWidget())
            if (auto* chrome = qobject_cast<kit::FormFieldChrome*>(w))
                return chrome;
        return nullptr;
    };
    auto* link = chromeOf("quicklinkLink");
    auto* name = chromeOf("quicklinkName");
    auto* application = chromeOf("quicklinkApplication");
    ASSERT_TRUE(link && name && application);
    EXPECT_EQ(chromeOf("insertPlaceholder"), link);
    EXPECT_EQ(chromeOf("quicklinkIcon"), name);
    using Field = QuicklinkEditorSession::Field;
    // Each field with the box that should be lit. The pin has no box, and its null equals none of
    // the three, so all of them must be dark.
    const std::pair<Field, kit::FormFieldChrome*> cases[] = {
        {Field::link, link}, {Field::name, name}, {Field::icon, name}, {Field::application, application}, {Field::pin, nullptr}};
    for (const auto& [field, lit] : cases) {
        session->setFocusedField(field);
        QApplication::processEvents();
        for (kit::FormFieldChrome* chrome : {link, name, application})
            EXPECT_EQ(chrome->isFocused(), chrome == lit) << int(field);
    }
}

// Keys an input method takes while it composes (Tab to pick a candidate, Escape to drop the marked
// text, Ctrl+Return) stay with the text: the focus stays, and nothing reaches the palette to save
// or close; once the text is committed Tab moves on.
TEST_P(QuicklinkScreens, KeysWhileAnInputMethodComposesStayWithTheText)
{
    coordinator->openEditor(std::nullopt);
    QuicklinkEditorScreen screen(*coordinator, environment);
    const auto session = coordinator->editor().value();
    QWidget host;
    host.resize(750, 420);
    QWidget* form = screen.content(&host, 0, ScrollIntent{});
    ASSERT_TRUE(form);
    form->setGeometry(0, 0, 750, 420);
    host.show();
    using Field = QuicklinkEditorSession::Field;
    for (const auto& [name, field] : {std::pair{"quicklinkLink", Field::link}, std::pair{"quicklinkName", Field::name}}) {
        auto* input = form->findChild<QWidget*>(QString::fromLatin1(name));
        ASSERT_TRUE(input) << name;
        session->setFocusedField(field);
        // The session's focus reaches the widget through events, so the test waits until the
        // widget really has the keyboard. Without that, the later check that the focus stays would
        // prove little.
        ASSERT_TRUE(kv::testing::waitUntil([&] {
            QApplication::processEvents();
            return input->hasFocus();
        })) << name;
        // Text without a commit string is marked text: the input method is still composing, and
        // "ka" is not yet part of the field's value.
        QInputMethodEvent marked(QStringLiteral("ka"), {});
        QApplication::sendEvent(input, &marked);
        for (const auto& [key, modifiers] : {std::pair{Qt::Key_Tab, Qt::KeyboardModifiers()},
                                             std::pair{Qt::Key_Backtab, Qt::KeyboardModifiers(Qt::ShiftModifier)},
                                             std::pair{Qt::Key_Escape, Qt::KeyboardModifiers()},
                                             std::pair{Qt::Key_Return, Qt::KeyboardModifiers(Qt::ControlModifier)}}) {
            QKeyEvent press(QEvent::KeyPress, key, modifiers);
            // A Qt event starts out accepted. It is ignored first, so finding it accepted
            // afterwards means that the input, or something around it in the form, took the key.
            press.ignore();
            QApplication::sendEvent(input, &press);
            // Two rounds, so that work queued by the key and work queued by that in turn both run.
            // A delayed focus change or save would show up in the checks that follow.
            QApplication::processEvents();
            QApplication::processEvents();
            EXPECT_TRUE(press.isAccepted()) << name << " key " << key << " goes on to the palette";
            EXPECT_EQ(session->focusedField(), field) << name << " key " << key;
            EXPECT_EQ(coordinator->editor().value(), session) << name << " key " << key << ": neither saved nor closed";
        }
        QInputMethodEvent committed;
        // The commit puts the final character in and ends the composition, after which Tab belongs
        // to the form again.
        committed.setCommitString(QStringLiteral("\u304B"));
        QApplication::sendEvent(input, &committed);
        QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
        QApplication::sendEvent(input, &tab);
        EXPECT_NE(session->focusedField(), field) << name << ": once committed Tab moves on";
    }
}

// The form is the session's: drawn again for the same session it stays (with what the user did
// to it, such as its scroll position), while a new session, or another appearance, gives a fresh
// one.
TEST_P(QuicklinkScreens, TheEditorFormStaysWhileItShowsTheSameSession)
{
    coordinator->openEditor(std::nullopt);
    QuicklinkEditorScreen screen(*coordinator, environment);
    QWidget host;
    // Only 200 high, so the form does not fit and can be scrolled away from its starting position.
    host.resize(750, 200);
    QWidget* form = screen.content(&host, 0, ScrollIntent{});
    ASSERT_TRUE(form);
    form->setGeometry(0, 0, 750, 200);
    host.show();
    auto* area = qobject_cast<QScrollArea*>(form);
    ASSERT_TRUE(area);
    QApplication::processEvents();
    area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
    const int scrolled = area->verticalScrollBar()->value();
    ASSERT_GT(scrolled, 0) << "the form is taller than its room";
    EXPECT_EQ(screen.content(&host, 0, ScrollIntent{}), form);
    EXPECT_EQ(area->verticalScrollBar()->value(), scrolled);

    // Opening the editor again replaces the session while the screen and the host stay the same.
    // The difference in the form can therefore come only from the session.
    coordinator->openEditor(std::nullopt);
    QWidget* fresh = screen.content(&host, 0, ScrollIntent{});
    EXPECT_NE(fresh, form) << "a new session gets a new form";
    // The replaced form still exists at this point and is deleted here, which leaves the host with
    // the fresh one for the appearance check.
    delete form;
    fresh->setGeometry(0, 0, 750, 200);
    environment.setAppearance(environment.isDark() ? kit::Appearance::light : kit::Appearance::dark);
    EXPECT_NE(screen.content(&host, 0, ScrollIntent{}), fresh) << "another appearance gets a new form";
}

// In the palette the three menus open as its input menu below their buttons, the current choice
// highlighted; a placeholder goes in where the caret was when its menu opened.
TEST_P(QuicklinkScreens, TheEditorMenusOpenAsThePalettesInputMenu)
{
    TwoApplications catalog;
    coordinator->openEditor(std::nullopt);
    std::optional<std::pair<PopoverMenuContent, int>> opened;
    // Given this callback, the screen hands over the menu's content, the frame of its button and
    // the index to highlight, and does not open a QMenu. The test keeps the content and the index.
    QuicklinkEditorScreen screen(*coordinator, environment, &catalog, [&](PopoverMenuContent content, QRectF, int index) {
        opened.emplace(std::move(content), index);
    });
    const auto session = coordinator->editor().value();
    QWidget host;
    host.resize(750, 420);
    QWidget* form = screen.content(&host, 0, ScrollIntent{});
    form->setGeometry(0, 0, 750, 420);
    host.show();
    // Forgets the previous menu before the click, so an earlier one cannot pass for the menu asked
    // for. Afterwards no QMenu of the form may be visible, since the menu has to go through the
    // callback.
    const auto open = [&](const char* button) {
        opened.reset();
        auto* control = form->findChild<QAbstractButton*>(QString::fromLatin1(button));
        EXPECT_TRUE(control) << button;
        if (control)
            control->click();
        EXPECT_TRUE(opened) << button;
        EXPECT_TRUE(form->findChildren<QMenu*>().empty() || std::ranges::none_of(form->findChildren<QMenu*>(), &QWidget::isVisible));
    };
    // Adds a bar to the title of an item that starts a section, so one list of strings checks the
    // titles and the sections together.
    const auto titles = [&] {
        QStringList list;
        for (const auto& item : opened->first.items)
            list << item.title + (item.startsSection ? QStringLiteral("|") : QString());
        return list;
    };

    open("quicklinkIcon");
    ASSERT_TRUE(opened);
    ASSERT_EQ(opened->first.items.size(), 33u);
    EXPECT_EQ(opened->second, 0);
    EXPECT_EQ(titles().mid(0, 3), (QStringList{"Automatic", "globe|", "folder"}));
    opened->first.items[2].action();
    EXPECT_EQ(session->iconSymbol(), QStringLiteral("folder"));
    // Opened again, the menu highlights what was just chosen: Automatic is 0, globe 1 and folder
    // 2.
    open("quicklinkIcon");
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->second, 2);

    // The applications show their desktop files' icons, which the menu loads through the icon
    // cache; the button waits for the chosen one's the same way, never reading it itself.
    struct LaterIcons final : kit::MenuIconSource {
        // The cache has nothing, and rowImage holds its answer back. The test thus decides when an
        // icon arrives, and can see which paths were asked for and how often.
        std::optional<QImage> cachedFileIcon(const QString&) override { return std::nullopt; }
        void rowImage(const QString& path, std::function<void(std::optional<QImage>)> done) override
        {
            asked << path;
            answers.push_back(std::move(done));
        }
        QStringList asked;
        std::vector<std::function<void(std::optional<QImage>)>> answers;
    } icons;
    kit::setMenuIconSource(&icons);
    // The icon source is shared by the process, while icons is a local object. The guard is
    // declared after it and so runs first, also when an ASSERT leaves the test early, and the
    // shared pointer never outlives the object.
    const auto restore = qScopeGuard([] { kit::setMenuIconSource(nullptr); });
    open("quicklinkApplication");
    ASSERT_TRUE(opened);
    EXPECT_EQ(titles(), (QStringList{"Default app", "Firefox|", "Text Editor"}));
    EXPECT_EQ(opened->second, 0);
    EXPECT_TRUE(opened->first.items[0].icon.isBlank());
    EXPECT_EQ(opened->first.items[1].icon, kit::PopoverMenuIcon::file(QStringLiteral("/apps/firefox.desktop")));
    opened->first.items[2].action();
    EXPECT_EQ(session->openWithBundleID(), QStringLiteral("org.gnome.TextEditor"));
    auto* application = form->findChild<QAbstractButton*>(QStringLiteral("quicklinkApplication"));
    ASSERT_TRUE(application);
    EXPECT_TRUE(application->icon().isNull()) << "no icon until the cache has loaded it";
    ASSERT_EQ(icons.asked, QStringList{QStringLiteral("/apps/org.gnome.TextEditor.desktop")});
    session->setName(QStringLiteral("Notes")); // redrawn: not asked again
    EXPECT_EQ(icons.asked.size(), 1);
    QImage loaded(32, 32, QImage::Format_ARGB32_Premultiplied);
    loaded.fill(Qt::red);
    // Delivers the picture through the callback kept from the request. The button has to show it
    // without being built again.
    icons.answers.front()(loaded);
    EXPECT_FALSE(application->icon().isNull());
    open("quicklinkApplication");
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->second, 2);

    session->setLink(QStringLiteral("https://a.example/?q="));
    session->setSelection(QuicklinkEditorSession::Selection{10, 0});
    open("insertPlaceholder");
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->second, 0);
    ASSERT_EQ(opened->first.items.size(), 9u);
    EXPECT_EQ(titles()[2], QStringLiteral("Clipboard|"));
    // Moves the caret to the end of the link, position 21, while the menu is open. The placeholder
    // must still go in at 10, because its place is settled when the menu opens and not when an
    // item is chosen.
    session->setSelection(QuicklinkEditorSession::Selection{21, 0}); // the menu took the keyboard meanwhile
    opened->first.items[2].action();
    EXPECT_EQ(session->link(), QStringLiteral("https://a.{clipboard}example/?q="));
    EXPECT_EQ(session->focusedField(), QuicklinkEditorSession::Field::link);
}

// The palette builds a new form on each refresh; the chevron of the button whose menu is open
// turns half a turn and back across those forms, the other one stays put.
TEST_P(QuicklinkScreens, TheOpenMenusChevronTurnsHalfATurn)
{
    TwoApplications catalog;
    coordinator->openEditor(std::nullopt);
    // Shared and kept outside the form, so a newly built button can go on from the angle its
    // predecessor had reached. openFrame says which button's menu is open by its frame; an empty
    // value means that none is.
    auto chevrons = std::make_shared<QuicklinkMenuChevrons>();
    std::optional<QRectF> openFrame;
    chevrons->openFrame = [&] { return openFrame; };
    QuicklinkEditorScreen screen(
        *coordinator, environment, &catalog, [&](PopoverMenuContent, QRectF control, int) { openFrame = control; }, chevrons);
    QWidget host;
    host.resize(750, 420);
    host.show();
    QWidget* form = nullptr;
    // Deletes the old form first, so the screen cannot hand it back and has to build another. On
    // the first call form is null, and deleting that does nothing.
    const auto render = [&] {
        delete form;
        form = screen.content(&host, 0, ScrollIntent{});
        form->setGeometry(0, 0, 750, 420);
        form->show();
        form->grab(); // laid out and painted, as the palette shows it
    };
    // Grabs the form before each reading so that the button has been painted in its present state.
    // The angle is in radians: half a turn is about 3.1416, so a value above 3.14 means the turn
    // is as good as complete.
    const auto angle = [&](const char* name) {
        form->grab();
        const auto* button = form->findChild<QAbstractButton*>(QString::fromLatin1(name));
        return button ? button->property("chevronAngle").toDouble() : -1.0;
    };
    render();
    EXPECT_EQ(angle("quicklinkIcon"), 0.0);
    EXPECT_FALSE(form->findChild<QAbstractButton*>(QStringLiteral("quicklinkIcon"))->text().contains(u'▾'));
    form->findChild<QAbstractButton*>(QStringLiteral("quicklinkIcon"))->click();
    ASSERT_TRUE(openFrame);
    render();
    EXPECT_TRUE(testing::waitUntil([&] { return angle("quicklinkIcon") > 3.14; }, 10s)) << "the open menu's chevron turns";
    EXPECT_EQ(angle("quicklinkApplication"), 0.0) << "only the open menu's button shows open";
    render(); // another refresh while the menu stays open keeps the chevron turned
    EXPECT_GT(angle("quicklinkIcon"), 3.14);
    // Stands for the menu being closed. The new form must begin turned and come back to zero, not
    // start there, so the angle is waited for.
    openFrame.reset();
    render();
    EXPECT_TRUE(testing::waitUntil([&] { return angle("quicklinkIcon") < 0.01; }, 10s)) << "and turns back as it closes";

    // "Insert Placeholder" shows its menu open the same way.
    form->findChild<QAbstractButton*>(QStringLiteral("insertPlaceholder"))->click();
    ASSERT_TRUE(openFrame);
    render();
    EXPECT_TRUE(testing::waitUntil([&] { return angle("insertPlaceholder") > 3.14; }, 10s));
    EXPECT_EQ(angle("quicklinkIcon"), 0.0);
    delete form;
}

// A chosen application the catalogue does not list is looked for among the installed desktop
// entries off the main thread: its identifier shows until the entry's name replaces it, and its
// icon comes through the icon cache from that desktop file.
TEST_P(QuicklinkScreens, AnUnlistedApplicationIsNamedOnceItsDesktopEntryIsRead)
{
    testing::TemporaryHome home;
    // NoDisplay keeps an application out of menus while its desktop entry stays readable, which
    // makes it a natural case of a chosen application that a list does not contain.
    const QString file = home.writeFile(QStringLiteral(".local/share/applications/org.example.Vault.desktop"),
                                        "[Desktop Entry]\nType=Application\nName=Vault\nNoDisplay=true\nExec=/bin/true\n");
    struct LaterIcons final : kit::MenuIconSource {
        std::optional<QImage> cachedFileIcon(const QString&) override { return std::nullopt; }
        // Notes the path and drops the callback, so no icon ever arrives. What matters here is
        // that the icon is asked for once, with the path of the file just written.
        void rowImage(const QString& path, std::function<void(std::optional<QImage>)>) override { asked << path; }
        QStringList asked;
    } icons;
    kit::setMenuIconSource(&icons);
    const auto restore = qScopeGuard([] { kit::setMenuIconSource(nullptr); });
    TwoApplications catalog;
    coordinator->openEditor(std::nullopt);
    const auto session = coordinator->editor().value();
    session->setOpenWithBundleID(QStringLiteral("org.example.Vault"));
    QuicklinkEditorScreen screen(*coordinator, environment, &catalog, [](PopoverMenuContent, QRectF, int) {});
    QWidget host;
    host.resize(750, 420);
    QWidget* form = screen.content(&host, 0, ScrollIntent{});
    auto* application = form->findChild<QAbstractButton*>(QStringLiteral("quicklinkApplication"));
    ASSERT_TRUE(application);
    // Read before any events have run. The catalogue knows neither this application nor its name,
    // so the identifier is what there is to show until the result of the background search is
    // handled in the loop below.
    EXPECT_EQ(application->text(), QStringLiteral("org.example.Vault")) << "nothing read on the main thread";
    EXPECT_TRUE(testing::waitUntil([&] {
        QApplication::processEvents();
        return application->text() == QStringLiteral("Vault");
    }));
    EXPECT_EQ(icons.asked, QStringList{QFileInfo(file).absoluteFilePath()});
}

// The menu buttons' padding follows the interface size with everything else: the application
// button's label moves in by as much as its scaled 12 points grow.
TEST_P(QuicklinkScreens, TheMenuButtonsPaddingFollowsTheInterfaceSize)
{
    coordinator->openEditor(std::nullopt);
    // Builds a form at the given size and returns the first column of the button, from the left,
    // with a pixel unlike the background. The outer loop goes over the columns, so the first hit
    // is the leftmost one. A button of one flat colour gives -1.
    const auto labelStart = [&](InterfaceSize size) {
        environment.setInterfaceSize(size);
        QuicklinkEditorScreen screen(*coordinator, environment);
        QWidget host;
        host.resize(750, 420);
        QWidget* form = screen.content(&host, 0, ScrollIntent{});
        form->setGeometry(0, 0, 750, 420);
        host.show();
        QApplication::processEvents();
        auto* button = form->findChild<QAbstractButton*>(QStringLiteral("quicklinkApplication"));
        EXPECT_TRUE(button);
        const QImage shot = button ? button->grab().toImage() : QImage();
        // The background is sampled near the left edge at half height, where the padding leaves
        // the button empty.
        const QColor background = shot.isNull() ? QColor() : shot.pixelColor(1, shot.height() / 2);
        for (int x = 0; x < shot.width(); ++x)
            for (int y = 0; y < shot.height(); ++y)
                if (shot.pixelColor(x, y) != background)
                    return x;
        return -1;
    };
    const int standard = labelStart(InterfaceSize::standard);
    const int larger = labelStart(InterfaceSize::larger);
    // Must be read before the size is set back, because scaled still works at the larger size left
    // by the call above. With a factor of 1.2, for example, 12 becomes 14.4, is cut to 14, and the
    // label has to move by at least 2.
    const int grown = int(environment.scaled(12)) - 12;
    environment.setInterfaceSize(InterfaceSize::standard);
    EXPECT_GE(standard, 12);
    EXPECT_GE(larger - standard, grown) << standard << " and " << larger;
}

// The icon button's symbol grows with the interface size, as the box around it does.
TEST_P(QuicklinkScreens, TheIconButtonsSymbolFollowsTheInterfaceSize)
{
    coordinator->openEditor(std::nullopt);
    for (const InterfaceSize size : {InterfaceSize::standard, InterfaceSize::large, InterfaceSize::larger}) {
        environment.setInterfaceSize(size);
        QuicklinkEditorScreen screen(*coordinator, environment);
        QWidget host;
        QWidget* form = screen.content(&host, 0, ScrollIntent{});
        ASSERT_TRUE(form);
        auto* button = form->findChild<QAbstractButton*>(QStringLiteral("quicklinkIcon"));
        ASSERT_TRUE(button);
        const int side = int(environment.scaled(14));
        EXPECT_EQ(button->iconSize(), QSize(side, side)) << int(size);
        // QIcon never reports more than it was asked for and gives less when its pictures are too
        // small. Equality therefore means that the symbol really exists at this size.
        EXPECT_EQ(button->icon().actualSize(button->iconSize()), QSize(side, side)) << int(size);
    }
    environment.setInterfaceSize(InterfaceSize::standard);
}

// An option's subtitle belongs to the option: a click on it toggles the option and makes it the
// focused field, and assistive technology reads it with the option.
TEST_P(QuicklinkScreens, AClickOnAnOptionsSubtitleTogglesTheOption)
{
    coordinator->openEditor(std::nullopt);
    QuicklinkEditorScreen screen(*coordinator, environment);
    const auto session = coordinator->editor().value();
    QWidget host;
    host.resize(750, 420);
    QWidget* form = screen.content(&host, 0, ScrollIntent{});
    ASSERT_TRUE(form);
    form->setGeometry(0, 0, 750, 420);
    host.show();
    QApplication::processEvents();
    using Field = QuicklinkEditorSession::Field;
    // The option's object name also leads to its subtitle, which carries the same name with
    // Subtitle added. The value is read through a function, as it has to be looked up again after
    // each click.
    const struct {
        const char* name;
        const char* subtitle;
        std::function<bool()> value;
        Field field;
    } cases[] = {
        {"quicklinkRootSearch", "List this quicklink alongside apps and commands.", [&] { return session->showsInRootSearch(); },
         Field::rootSearch},
        {"quicklinkPin", "Keep it above the other quicklinks.", [&] { return session->isPinned(); }, Field::pin},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto* option = form->findChild<QAbstractButton*>(QString::fromLatin1(c.name));
        auto* subtitle = form->findChild<QLabel*>(QString::fromLatin1(c.name) + QStringLiteral("Subtitle"));
        ASSERT_TRUE(option && subtitle);
        EXPECT_EQ(option->accessibleDescription(), QString::fromUtf8(c.subtitle));
        // Sends press and release to the subtitle label itself, at its centre. The release reports
        // no button as held, which is how Qt describes a finished click.
        const auto click = [subtitle] {
            const QPointF at = QRectF(subtitle->rect()).center();
            const QPointF global = subtitle->mapToGlobal(at);
            QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton, {});
            QApplication::sendEvent(subtitle, &press);
            QMouseEvent release(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton, {});
            QApplication::sendEvent(subtitle, &release);
            QApplication::processEvents();
        };
        // Compared with the value found at the start, so the test does not depend on the defaults
        // of the two options. The second click must bring that value back.
        const bool before = c.value();
        click();
        EXPECT_EQ(c.value(), !before);
        EXPECT_EQ(session->focusedField(), c.field);
        click();
        EXPECT_EQ(c.value(), before);
    }
}

// Without a callback for menus the editor opens ordinary QMenus as children of the form. This
// covers the same choices as the palette's input menu, made here through the menus' actions.
TEST_P(QuicklinkScreens, TheEditorMenusChooseIconApplicationAndPlaceholders)
{
    TwoApplications catalog;
    coordinator->openEditor(std::nullopt);
    QuicklinkEditorScreen screen(*coordinator, environment, &catalog);
    auto session = coordinator->editor().value();
    QWidget host;
    host.resize(750, 420);
    QWidget* form = screen.content(&host, 0, ScrollIntent{});
    form->setGeometry(0, 0, 750, 420);
    host.show();
    // Menus from earlier clicks may still be children of the form under the same name, so the
    // visible one is taken. The click has to return with the menu open, which rules out a menu
    // that runs its own loop.
    const auto openMenu = [&](const char* button, const char* menu) -> QMenu* {
        auto* control = form->findChild<QAbstractButton*>(QString::fromLatin1(button));
        EXPECT_TRUE(control) << button;
        if (!control)
            return nullptr;
        control->click();
        QMenu* shown = nullptr;
        for (QMenu* candidate : form->findChildren<QMenu*>(QString::fromLatin1(menu)))
            if (candidate->isVisible())
                shown = candidate;
        EXPECT_TRUE(shown) << menu;
        return shown;
    };
    // Leaves separators out, so an index counts the entries a user can choose.
    const auto entries = [](QMenu* menu) {
        std::vector<QAction*> list;
        for (QAction* action : menu->actions())
            if (!action->isSeparator())
                list.push_back(action);
        return list;
    };

    // "Automatic" and the 32 symbols; the current one is highlighted.
    QMenu* icons = openMenu("quicklinkIcon", "quicklinkIconMenu");
    ASSERT_TRUE(icons);
    auto iconItems = entries(icons);
    ASSERT_EQ(iconItems.size(), 33u);
    EXPECT_EQ(iconItems[0]->text(), QStringLiteral("Automatic"));
    EXPECT_EQ(icons->activeAction(), iconItems[0]);
    EXPECT_EQ(iconItems[32]->text(), QStringLiteral("map"));
    shootWithMenu(host, *icons, QStringLiteral("quicklink-editor-icon-menu"));
    // Triggering an action from code does not close its menu, so it is closed by hand before the
    // next one is opened.
    iconItems[2]->trigger();
    icons->close();
    EXPECT_EQ(session->iconSymbol(), QStringLiteral("folder"));
    icons = openMenu("quicklinkIcon", "quicklinkIconMenu");
    ASSERT_TRUE(icons);
    EXPECT_EQ(icons->activeAction()->text(), QStringLiteral("folder"));
    icons->close();

    // "Default app", then only the applications with an identifier.
    QMenu* apps = openMenu("quicklinkApplication", "quicklinkApplicationMenu");
    ASSERT_TRUE(apps);
    auto appItems = entries(apps);
    ASSERT_EQ(appItems.size(), 3u);
    EXPECT_EQ(appItems[0]->text(), QStringLiteral("Default app"));
    EXPECT_EQ(appItems[2]->text(), QStringLiteral("Text Editor"));
    appItems[2]->trigger();
    apps->close();
    EXPECT_EQ(session->openWithBundleID(), QStringLiteral("org.gnome.TextEditor"));
    EXPECT_TRUE(form->findChild<QAbstractButton*>(QStringLiteral("quicklinkApplication"))->text().startsWith(QStringLiteral("Text Editor")));

    // A placeholder goes where the cursor was when the menu opened, and the link gets the keyboard back.
    session->setLink(QStringLiteral("https://a.example/?q=&x=1"));
    // Position 21 lies between ?q= and &x=1, so the placeholder must land inside the link and not
    // at its end. The focus is put on the name on purpose, to show that choosing a placeholder
    // brings it back to the link.
    session->setSelection(QuicklinkEditorSession::Selection{21, 0});
    session->setFocusedField(QuicklinkEditorSession::Field::name);
    QMenu* placeholders = openMenu("insertPlaceholder", "quicklinkPlaceholderMenu");
    ASSERT_TRUE(placeholders);
    auto placeholderItems = entries(placeholders);
    ASSERT_EQ(placeholderItems.size(), 9u);
    // The nine placeholders and one further entry for each of the three sections make twelve
    // actions.
    EXPECT_EQ(placeholders->actions().size(), 12); // three sections
    shootWithMenu(host, *placeholders, QStringLiteral("quicklink-editor-placeholder-menu"));
    placeholderItems[1]->trigger();
    placeholders->close();
    EXPECT_EQ(session->link(), QStringLiteral("https://a.example/?q={argument name=\"Query\"}&x=1"));
    EXPECT_EQ(session->focusedField(), QuicklinkEditorSession::Field::link);
    // The caret sits after the placeholder's closing brace in the text area.
    const auto* link = form->findChild<kit::FormTextArea*>(QStringLiteral("quicklinkLink"));
    ASSERT_TRUE(link);
    EXPECT_EQ(link->boundText(), session->link());
    EXPECT_EQ(link->textCursor().position(), int(session->link().indexOf(u'}')) + 1);
    shoot(host, QStringLiteral("quicklink-editor-menus"));
}

// Goes from the caption's words for different links to how its globe is drawn and read aloud, and
// ends with the tooltip of the icon button.
TEST_P(QuicklinkScreens, TheLinkCaptionSaysWhatTheLinkLeadsTo)
{
    coordinator->openEditor(std::nullopt);
    // The scheduler is passed in so that the tooltip's delay runs on the test's clock.
    QuicklinkEditorScreen screen(*coordinator, environment, nullptr, {}, {}, &scheduler);
    auto session = coordinator->editor().value();
    QWidget host;
    QWidget* form = screen.content(&host, 0, ScrollIntent{});
    auto* caption = form->findChild<QLabel*>(QStringLiteral("quicklinkLinkCaption"));
    ASSERT_TRUE(caption);
    const std::vector<std::pair<QString, QString>> cases{
        {QString(), QString()},
        {QStringLiteral("https://example.com/?q={argument}"), QStringLiteral("Resolved when you open it — placeholders are filled in first.")},
        {QStringLiteral("example.com"), QStringLiteral("https://example.com")},
        {QStringLiteral("word"), QStringLiteral("This doesn't look like a URL, file path, or deeplink.")},
        {QStringLiteral("https://example.com/{x"), QStringLiteral("https://example.com/%7Bx")},
    };
    for (const auto& [link, expected] : cases) {
        session->setLink(link);
        EXPECT_EQ(caption->text(), expected) << link.toStdString();
    }
    // The destination's globe is drawn in the caption, before its words: a screen reader meets
    // the words, not an unnamed picture before them.
    session->setLink(QStringLiteral("example.com"));
    host.resize(750, 474);
    form->setGeometry(0, 0, 750, 474);
    host.show();
    QApplication::processEvents();
    for (QLabel* label : form->findChildren<QLabel*>())
        EXPECT_TRUE(label->pixmap().isNull()) << "no picture of its own: " << label->objectName().toStdString();
    // A std::function because the walk calls itself for the children. A node can be null, both at
    // the start and among the children, and is then passed over.
    std::function<void(QAccessibleInterface*)> walk = [&](QAccessibleInterface* node) {
        if (!node)
            return;
        if (node->role() == QAccessible::Graphic && !node->state().invisible)
            ADD_FAILURE() << "an unnamed picture: " << node->text(QAccessible::Name).toStdString();
        for (int i = 0; i < node->childCount(); ++i)
            walk(node->child(i));
    };
    walk(QAccessible::queryAccessibleInterface(form));
    QImage drawn(caption->size(), QImage::Format_ARGB32_Premultiplied);
    drawn.fill(Qt::transparent);
    caption->render(&drawn, QPoint(), QRegion(), QWidget::RenderFlags());
    int ink = 0;
    // Looks at the first 20 columns, where the globe stands before the words, and counts clearly
    // visible pixels. Each comparison adds 0 or 1.
    for (int y = 0; y < drawn.height(); ++y)
        for (int x = 0; x < 20; ++x)
            ink += qAlpha(drawn.pixel(x, y)) > 100;
    EXPECT_GT(ink, 20) << "the globe at the caption's leading edge";

    // "Choose an icon" is the kit's tooltip above the icon button at its trailing edge, not the
    // desktop's at the pointer.
    auto* icon = form->findChild<QWidget*>(QStringLiteral("quicklinkIcon"));
    ASSERT_TRUE(icon);
    EXPECT_TRUE(icon->toolTip().isEmpty());
    kit::TooltipController* tooltip = kit::tooltipControllerOf(icon);
    ASSERT_TRUE(tooltip);
    // Tells the controller directly that the pointer came in, then moves the test's clock on by
    // 500 ms, so the delay costs no real time. The bubble is a widget of its own and is waited for
    // separately.
    tooltip->pointerEntered();
    scheduler.advance(std::chrono::milliseconds(500));
    EXPECT_TRUE(tooltip->isVisible());
    kit::TooltipBubble* bubble = kit::tooltipBubbleOf(icon);
    ASSERT_TRUE(bubble);
    EXPECT_TRUE(kv::testing::waitUntil([&] { return bubble->isVisible(); }));
    // The button's rectangle is put into screen coordinates, because the bubble's geometry is
    // compared with it. The bubble has to end at or above the button's top, with the right edges
    // at most a pixel apart.
    const QRect button(icon->mapToGlobal(QPoint(0, 0)), icon->size());
    EXPECT_LE(bubble->geometry().bottom(), button.top());
    EXPECT_NEAR(bubble->geometry().right(), button.right(), 1);
    tooltip->pointerLeft();
}

// Assistive technology meets one list whose selection moves: each section title as a heading,
// each quicklink by its name with its link, the selected one selected; the preview reads its
// heading and each label with its value; the line between them follows a light/dark switch
// while the screen shows.
TEST_P(QuicklinkScreens, AssistiveTechnologyReadsTheListAndThePreviewAsTheSelectionMoves)
{
    palette.reset(PaletteMode::quicklinks);
    auto screen = listScreen();
    QWidget host;
    host.resize(750, 420);
    QWidget* content = screen.content(&host, 0, ScrollIntent{});
    content->setGeometry(0, 0, 750, 420);
    host.show();
    auto* list = content->findChild<QuicklinkListView*>();
    auto* preview = content->findChild<QuicklinkPreviewView*>();
    ASSERT_TRUE(list && preview);
    // Qt keeps the accessible interface of a widget once it has been asked for. Dropping that one
    // and asking again gives an interface made for the widget as it is now.
    const auto fresh = [](QWidget* widget) {
        if (QAccessibleInterface* early = QAccessible::queryAccessibleInterface(widget))
            QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(early));
        return QAccessible::queryAccessibleInterface(widget);
    };
    QAccessibleInterface* rows = fresh(list);
    ASSERT_NE(rows, nullptr);
    // Four quicklinks and two headings. A heading is a child like the others but cannot be
    // selected.
    ASSERT_EQ(rows->childCount(), 6);
    EXPECT_EQ(rows->child(0)->text(QAccessible::Name), QStringLiteral("Pinned"));
    EXPECT_FALSE(rows->child(0)->state().selectable);
    EXPECT_EQ(rows->child(1)->text(QAccessible::Name), QStringLiteral("GitHub Issues"));
    EXPECT_TRUE(rows->child(1)->text(QAccessible::Description).startsWith(QStringLiteral("https://github.com/")));
    EXPECT_TRUE(rows->child(1)->state().selected);
    EXPECT_EQ(rows->child(2)->text(QAccessible::Name), QStringLiteral("Quicklinks"));

    // The next render hands the same list the new selection.
    EXPECT_EQ(screen.content(&host, 1, ScrollIntent{}), content);
    EXPECT_EQ(content->findChild<QuicklinkListView*>(), list);
    EXPECT_FALSE(rows->child(1)->state().selected);
    EXPECT_TRUE(rows->child(3)->state().selected);
    EXPECT_EQ(rows->child(3)->text(QAccessible::Name), screen.rows()[1].name);

    QAccessibleInterface* information = fresh(preview);
    ASSERT_NE(information, nullptr);
    // The heading and the three rows Name, Link and Created. This quicklink has neither an
    // application nor a shortcut to add more.
    ASSERT_EQ(information->childCount(), 4);
    EXPECT_EQ(information->child(0)->text(QAccessible::Name), QStringLiteral("Information"));
    EXPECT_EQ(information->child(1)->text(QAccessible::Name), QStringLiteral("Name"));
    EXPECT_EQ(information->child(1)->text(QAccessible::Description), screen.rows()[1].name);
    EXPECT_EQ(information->child(2)->text(QAccessible::Name), QStringLiteral("Link"));

    auto* separator = content->findChild<QWidget*>(QStringLiteral("quicklinksSeparator"));
    ASSERT_TRUE(separator);
    // Draws the line on a transparent picture without the window background, so the pixel read
    // back is the line's own colour with its own alpha.
    const auto lineColour = [&] {
        QImage shot(separator->size(), QImage::Format_ARGB32_Premultiplied);
        shot.fill(Qt::transparent);
        separator->render(&shot, QPoint(), QRegion(), QWidget::DrawChildren);
        return shot.pixelColor(0, shot.height() / 2);
    };
    const auto matches = [&] {
        const QColor shown = lineColour();
        const QColor expected = environment.color(kit::dynamicOverlayColor(0.10, 0.12));
        // The alpha may differ by 1, the red by 8. The picture stores colours multiplied by their
        // alpha, and at a low alpha much of their precision is lost when they are read back.
        return std::abs(shown.alpha() - expected.alpha()) <= 1 && std::abs(shown.red() - expected.red()) <= 8;
    };
    EXPECT_TRUE(matches());
    // No content is asked for between the switch and the check, so the line has to pick up the new
    // appearance from the environment by itself.
    environment.setAppearance(environment.isDark() ? kit::Appearance::light : kit::Appearance::dark);
    EXPECT_TRUE(matches()) << "the line drawn after the switch is the other appearance's";

    // A larger interface size chosen while the screen shows: a wider column with taller rows.
    const double rowBefore = list->rowRect(1).height();
    environment.setInterfaceSize(InterfaceSize::larger);
    // Applies the new column width at once instead of with the next events. The column goes from
    // 290 to 348, a factor of 1.2.
    content->layout()->activate();
    EXPECT_EQ(list->width(), 348);
    EXPECT_GT(list->rowRect(1).height(), rowBefore);
    environment.setInterfaceSize(InterfaceSize::standard);

    palette.setQuery(QStringLiteral("zzz"));
    QWidget* empty = listScreen().content(&host, 0, ScrollIntent{});
    EXPECT_EQ(empty->accessibleName(), QStringLiteral("No matching quicklinks"));
}

// Gives the fixture its parameter, so each TEST_P above runs once in light and once in dark.
// Without it those tests would have no values to run with.
INSTANTIATE_TEST_SUITE_P(Appearances, QuicklinkScreens, ::testing::Values(kit::Appearance::light, kit::Appearance::dark));

// The tile beside each row is the launcher's tile, continuous corners and all: painted where the
// row puts it, its outline matches the launcher's tile pixel for pixel.
TEST(QuicklinkListView, RowTileIsTheLaunchersTile)
{
    kit::KitEnvironment environment;
    QuicklinkListView list(environment);
    list.resize(400, 200);
    list.show({{QUuid::createUuid(), QStringLiteral("Docs"), QStringLiteral("https://docs.rs"), QStringLiteral("link")}},
              std::nullopt, ScrollIntent::make(ScrollIntent::Kind::top), {});
    QImage shown(list.viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    shown.fill(Qt::transparent);
    list.viewport()->render(&shown, QPoint(), QRegion(), QWidget::DrawChildren);
    QRectF row;
    // Goes past the section header to the first quicklink row and stops as soon as a rectangle has
    // been found.
    for (int i = 0; i < int(list.rows().size()) && row.isEmpty(); ++i)
        if (list.rows()[std::size_t(i)].kind == QuicklinkListView::Row::Kind::item)
            row = list.rowRect(i);
    ASSERT_FALSE(row.isEmpty());
    // The tile stands 8 from the row's left edge, is 26 wide and high, and is centred in the row,
    // hence the 13 above the middle. The numbers are used unscaled, as the environment is left at
    // its initial size.
    const QRectF square(row.left() + 8, row.center().y() - 13, 26, 26);
    const launcher_ui::EntryTileComparison tile =
        launcher_ui::compareWithEntryTile(shown, square, QStringLiteral("link"), IconTint::blue, environment.isDark());
    // Two empty pictures would also differ nowhere. Of the 26 by 26 = 676 pixels more than 300
    // must be painted before the comparison means anything.
    EXPECT_GT(tile.painted, 300);
    EXPECT_EQ(tile.differing, 0);
}

} // namespace
} // namespace kv
