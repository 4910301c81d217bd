// The snippets screen without the palette: rows and their order, the empty texts, the Return
// pair by default action, the action menu and the row commands; the list's sections and the
// preview's details; the editor screen; and screenshots of the screen, the editor and the
// argument dialog in both appearances.
#include "snippets/ui/snippets_screen.h"

#include "palette/core/palette_state.h"
#include "palette/kit/design_tokens.h"
#include "palette/kit/kit_environment.h"
#include "palette/kit/ui/bar_buttons.h"
#include "palette/kit/ui/dialog_panel.h"
#include "palette/kit/ui/form_text_area.h"
#include "snippets/testing/coordinator_fixture.h"
#include "snippets/ui/snippet_editor_presence.h"
#include "snippets/ui/snippet_editor_screen.h"
#include "snippets/ui/snippets_content_view.h"
#include "testing/accessibility_events.h"
#include "testing/event_loop.h"
#include "testing/screenshots.h"
#include "palette/kit/ui/scroll_masks.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QPointer>
#include <QTextCursor>
#include <QLabel>
#include <QMouseEvent>
#include <QToolButton>
#include <QWheelEvent>

#include <functional>
#include <QPainter>

#include "palette/kit/ui/corner_shape_check.h"

namespace kv {
namespace {

// Runs the snippets screen, its content view and the editor against a small library of snippet
// files supplied by the coordinator fixture. Screens are made anew for nearly every question; what
// lasts through a test is the store, the palette, the coordinator and the pointer to the shown
// body, and a change made through one screen is seen by the next through these. Tests that look at
// drawing, scrolling or accessibility lay the widgets out at a fixed size first. Work that goes
// through the store finishes later, so those tests wait for its result before they go on.
QByteArray snippetFile(const char* name, const char* keyword, bool pinned, bool enabled, const char* text)
{
    QByteArray bytes = "---\nname: \"" + QByteArray(name) + "\"\n";
    // Only what departs from the plain case is written: a null keyword, an unpinned or an enabled
    // snippet leaves its line out, so most of the fixture's files also check what the reader
    // assumes for absent keys.
    if (keyword)
        bytes += "keyword: \"" + QByteArray(keyword) + "\"\n";
    if (pinned)
        bytes += "pinned: true\n";
    if (!enabled)
        bytes += "enabled: false\n";
    return bytes + "---\n" + text;
}

// Row numbers in the tests refer to the order this library gives with an empty query: Zebra 0,
// Apple 1, Green Tea 2, Kettle 3. Adding or renaming a file here shifts them.
class SnippetsScreenTest : public testing::SnippetCoordinatorFixture {
protected:
    // Each file is there for a case: Zebra is pinned and sorts last by name, Green Tea matches
    // "tea" by its name and Kettle only by its keyword, and the disabled one has "tea" in its name
    // so that a search which forgot to skip it would show it. Apple has no placeholder and no
    // keyword.
    SnippetsScreenTest()
        : SnippetCoordinatorFixture({
              {QStringLiteral("apple.md"), snippetFile("Apple", nullptr, false, true, "An apple")},
              {QStringLiteral("green-tea.md"), snippetFile("Green Tea", nullptr, false, true, "Brew {argument name=\"Minutes\"}")},
              {QStringLiteral("kettle.md"), snippetFile("Kettle", "!tea", false, true, "Boil")},
              {QStringLiteral("zebra.md"), snippetFile("Zebra", ";z", true, true, "Stripes {clipboard}")},
              {QStringLiteral("off.md"), snippetFile("Off tea", nullptr, false, false, "Never")},
          }),
          palette(scheduler)
    {
    }

    // Makes a new screen over the fixture's lasting state. The callbacks capture the fixture, so a
    // screen must not outlive the test, and the default action is read when it is asked for rather
    // than when the screen is made.
    SnippetsScreen screen()
    {
        SnippetsScreenContext context;
        context.store = &store;
        context.palette = &palette;
        context.kit = &kit;
        // The return type is spelled out because a lambda would otherwise deduce a plain value and
        // try to copy the coordinator.
        context.coordinator = [this]() -> SnippetCoordinator& { return coordinator; };
        context.defaultAction = [this] { return defaultAction; };
        context.openActions = [this] { calls << QStringLiteral("actions"); };
        context.shownBody = shownBody;
        return SnippetsScreen(std::move(context));
    }

    QStringList rowNames()
    {
        QStringList names;
        // Held in a named local for the length of the loop: should rows() hand out a reference
        // into the screen, a temporary screen in the range expression would be gone before the
        // first row was read.
        const SnippetsScreen current = screen();
        for (const StoredSnippet& record : current.rows())
            names << record.snippet.name;
        return names;
    }

    // Paints the widget on an opaque backdrop that suits the current appearance, checks that the
    // picture is not blank and saves it. The appearance goes into the file name, so the light and
    // dark passes of one shot do not overwrite each other.
    void shoot(QWidget& widget, const QString& name, QSize size = QSize(750, 420))
    {
        widget.resize(size);
        widget.setAutoFillBackground(true);
        QPalette colours = widget.palette();
        colours.setColor(QPalette::Window, kit.isDark() ? QColor(30, 30, 34) : QColor(246, 246, 248));
        colours.setColor(QPalette::WindowText, kit.isDark() ? Qt::white : Qt::black);
        widget.setPalette(colours);
        const QImage shot = widget.grab().toImage();
        // A widget that painted nothing would give little more than the backdrop colour, so more
        // than eight colours stands for real content.
        EXPECT_GT(testing::distinctColours(shot), 8) << name.toStdString();
        const QString suffix = kit.isDark() ? QStringLiteral("-dark") : QStringLiteral("-light");
        EXPECT_TRUE(shot.save(testing::screenshotFolder(QStringLiteral("snippets-ui")) + u'/' + name + suffix + QStringLiteral(".png")));
    }

    // Built from the base class's scheduler, which exists by then because a base is constructed
    // before the members of the derived class.
    PaletteState palette;
    kit::KitEnvironment kit;
    SnippetDefaultAction defaultAction = SnippetDefaultAction::paste;
    // Shared by the screens of one test, which is how a later screen finds the body an earlier one
    // put up. The QPointer turns null when that widget is deleted, so a dead body is not taken for
    // a shown one.
    std::shared_ptr<QPointer<QWidget>> shownBody = std::make_shared<QPointer<QWidget>>();
};

TEST_F(SnippetsScreenTest, RowsArePinnedFirstAndFollowTheQuery)
{
    EXPECT_EQ(rowNames(), (QStringList{"Zebra", "Apple", "Green Tea", "Kettle"}));
    // The blanks around the word must not take part in the match. Green Tea is found by name and
    // Kettle by "!tea"; the disabled snippet stays out although its name matches.
    palette.setQuery(QStringLiteral("  tea\t"));
    EXPECT_EQ(rowNames(), (QStringList{"Green Tea", "Kettle"}));
    palette.setQuery(QStringLiteral("nothing"));
    EXPECT_TRUE(rowNames().isEmpty());
    EXPECT_EQ(screen().emptyText(), QStringLiteral("No matching snippets"));

    // Searches the store directly, since the palette still holds a query with no results. Four
    // snippets and two headers make six rows: Pinned, snippet 0, Snippets, then snippets 1, 2 and
    // 3. The snippet field counts snippets only, so row 5 holds snippet 3.
    const auto rows = SnippetsScreen::sectionRows(store.search(QString()));
    ASSERT_EQ(rows.size(), 6u);
    EXPECT_EQ(rows[0].header, QStringLiteral("Pinned"));
    EXPECT_EQ(rows[1].snippet, 0);
    EXPECT_EQ(rows[2].header, QStringLiteral("Snippets"));
    EXPECT_EQ(rows[5].snippet, 3);
    // Neither match for "tea" is pinned, so there is no Pinned header above an empty section.
    EXPECT_EQ(SnippetsScreen::sectionRows(store.search(QStringLiteral("tea"))).front().header, QStringLiteral("Snippets"));
    // The width grows with the scale from 290: 290 × 1.1 = 319 and 290 × 1.2 = 348.
    EXPECT_EQ((std::vector<int>{SnippetsScreen::listWidth(1.0), SnippetsScreen::listWidth(1.1), SnippetsScreen::listWidth(1.2)}),
              (std::vector<int>{290, 319, 348}));
}

// What the list says in place of rows, by the library's state and what it holds.
TEST_F(SnippetsScreenTest, TheEmptyTextTellsAFailedLibraryFromAnEmptyOne)
{
    using Kind = SnippetsStoreState::Kind;
    // A copy taken now, because the cases below replace what the store holds. It includes the
    // disabled snippet, which the size check further down relies on.
    const std::vector<StoredSnippet> loaded = *store.snippets;
    std::vector<StoredSnippet> disabled;
    for (const StoredSnippet& record : loaded)
        if (!record.snippet.isEnabled)
            disabled.push_back(record);
    ASSERT_EQ(disabled.size(), 1u);
    const QString reason = QStringLiteral("Could not access /home/ann/Snippets: Permission denied");
    const struct {
        const char* name;
        SnippetsStoreState state;
        std::vector<StoredSnippet> library;
        QString expected;
    } cases[] = {
        {"loading", {Kind::loading, {}}, {}, QStringLiteral("Loading snippets…")},
        {"empty", {Kind::ready, {}}, {}, QStringLiteral("No snippets yet")},
        {"only disabled", {Kind::ready, {}}, disabled, QStringLiteral("No snippets yet")},
        {"failed", {Kind::failed, reason}, {}, QStringLiteral("Couldn’t load the snippet library: ") + reason
                                                     + QStringLiteral("\nCheck the folder, or choose another in Snippets settings.")},
        {"failed after a load", {Kind::failed, reason}, loaded, QStringLiteral("No matching snippets")},
    };
    store.stop(); // the states below are set by hand
    // The query is the same in each case and matches nothing, so the differences in the text come
    // from the state and the library alone. A library that holds only disabled snippets counts as
    // empty, and a failure that leaves earlier snippets in place gives way to the ordinary
    // no-match text.
    palette.setQuery(QStringLiteral("nothing matches this"));
    for (const auto& c : cases) {
        store.snippets.set(c.library);
        store.state.set(c.state);
        EXPECT_EQ(screen().emptyText(), c.expected) << c.name;
    }
}

TEST_F(SnippetsScreenTest, ReturnAndCtrlReturnFollowTheDefaultAction)
{
    activateWindow();
    struct Case {
        SnippetDefaultAction action;
        const char* title;
        const char* firstMenuItem;
        const char* firstSymbol;
    };
    // The copy case comes first and the paste case second. The first menu item has to agree with
    // Return in title, symbol and shortcut, so the menu is checked against the same default action
    // as the keys.
    for (const Case c : {Case{SnippetDefaultAction::copy, "Copy Snippet", "Copy Snippet", "doc.on.doc"},
                         Case{SnippetDefaultAction::paste, "Paste Snippet", "Paste Snippet", "text.quote"}}) {
        SCOPED_TRACE(c.title);
        defaultAction = c.action;
        EXPECT_EQ(screen().primaryActionTitle(), QString::fromUtf8(c.title));
        const auto menu = screen().actionMenuModel(1);
        ASSERT_TRUE(menu);
        EXPECT_EQ(menu->items[0].title, QString::fromUtf8(c.firstMenuItem));
        EXPECT_EQ(menu->items[0].icon, kit::PopoverMenuIcon::symbol(QString::fromLatin1(c.firstSymbol)));
        EXPECT_EQ(menu->items[0].shortcut, QStringLiteral("↵"));

        // Return on Apple, then Ctrl+Return on Apple: one copies, the other types.
        pasteboard.values.clear();
        keys.events.clear();
        screen().activate(1);
        // Copying is done by the time activate returns, so the pasteboard can be read at once;
        // typing goes on afterwards, which is why the key events below are waited for.
        const bool returnCopied = !pasteboard.values.empty();
        EXPECT_EQ(returnCopied, c.action == SnippetDefaultAction::copy);
        // Emptied again between the two keys, so that the check after Ctrl+Return cannot be met by
        // something Return left there.
        pasteboard.values.clear();
        EXPECT_TRUE(screen().commandActivate(1));
        if (c.action == SnippetDefaultAction::copy)
            EXPECT_TRUE(testing::waitUntil([&] { return !keys.events.empty(); }));
        else
            EXPECT_EQ(pasteboard.text(), QByteArray("An apple"));
        // A row past the end is refused with false instead of being acted on.
        EXPECT_FALSE(screen().commandActivate(99));
    }
}

TEST_F(SnippetsScreenTest, MenusAndRowCommands)
{
    const auto menu = screen().actionMenuModel(0); // Zebra, pinned
    ASSERT_TRUE(menu);
    EXPECT_EQ(menu->header, QStringLiteral("Zebra"));
    struct Item {
        QString title;
        QString symbol;
        QString shortcut;
        bool startsSection;
        bool destructive;
    };
    // The section flags split the seven items into groups of two, three, one and one. The chord
    // named controlX in the commands below is the one shown as Super X, while the command chords
    // are shown with Ctrl.
    const std::vector<Item> expected{
        {"Paste Snippet", "text.quote", "↵", false, false},   {"Copy Snippet", "doc.on.doc", "Ctrl ↵", false, false},
        {"Edit Snippet", "pencil", "Ctrl E", true, false},     {"Create Snippet", "plus", "Ctrl N", false, false},
        {"Unpin Snippet", "pin.slash", "Ctrl .", false, false}, {"Show in File Manager", "folder", "Ctrl F", true, false},
        {"Delete Snippet", "trash", "Super X", true, true},
    };
    // Fatal on purpose: the loop indexes both lists, so a missing item must stop the test before
    // it reads past the end.
    ASSERT_EQ(menu->items.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(expected[i].title.toStdString());
        EXPECT_EQ(menu->items[i].title, expected[i].title);
        EXPECT_EQ(menu->items[i].icon, kit::PopoverMenuIcon::symbol(expected[i].symbol));
        EXPECT_EQ(menu->items[i].shortcut, expected[i].shortcut);
        EXPECT_EQ(menu->items[i].startsSection, expected[i].startsSection);
        EXPECT_EQ(menu->items[i].isDestructive, expected[i].destructive);
    }
    // The fifth item follows the row's own state: Apple is not pinned, so the same place in the
    // menu offers to pin it.
    EXPECT_EQ(screen().actionMenuModel(1)->items[4].title, QStringLiteral("Pin Snippet"));
    EXPECT_FALSE(screen().actionMenuModel(42));

    using C = PaletteChordCommand;
    EXPECT_TRUE(screen().rowCommand(C::commandF, 1));
    EXPECT_EQ(calls.last(), QStringLiteral("reveal:apple.md"));
    EXPECT_TRUE(screen().rowCommand(C::commandE, 1));
    ASSERT_TRUE(coordinator.editor.value());
    EXPECT_EQ(coordinator.editor.value()->name(), QStringLiteral("Apple"));
    // False means the screen does not take the chord; here the row is valid and the chord itself
    // is not one of its commands.
    EXPECT_FALSE(screen().rowCommand(C::commandShiftReturn, 1));
    EXPECT_TRUE(screen().rowCommand(C::commandPeriod, 1));
    // The pin goes through the store and shows up later, so the test waits for the record to
    // change before it looks at the order.
    ASSERT_TRUE(testing::waitUntil([&] { return store.findSnippet(id(QStringLiteral("apple.md")))->snippet.isPinned; }));
    EXPECT_EQ(rowNames().first(), QStringLiteral("Apple"));
    dialogAnswer = 1;
    EXPECT_TRUE(screen().rowCommand(C::controlX, 1));
    // Apple is now pinned and sorts before Zebra within the pinned rows, so row 1, which was Apple
    // a moment ago, is Zebra. A stale row list would name the wrong snippet in the question.
    EXPECT_EQ(dialogs.last(), QStringLiteral("Delete “Zebra”?"));

    // Without rows only Ctrl+N is taken.
    palette.setQuery(QStringLiteral("nothing"));
    // The editor opened on Apple further up is still there; it has to go, or the check after
    // Ctrl+N would pass on the old session. A session without a record is one for a new snippet.
    coordinator.closeEditor();
    for (const C chord : {C::controlX, C::commandE, C::commandF, C::commandPeriod})
        EXPECT_FALSE(screen().rowCommand(chord, 0));
    EXPECT_TRUE(screen().rowCommand(C::commandN, 0));
    ASSERT_TRUE(coordinator.editor.value());
    EXPECT_FALSE(coordinator.editor.value()->record());
}

TEST_F(SnippetsScreenTest, PreviewDetails)
{
    const StoredSnippet kettle = *store.findSnippet(id(QStringLiteral("kettle.md")));
    // The shortcut comes in as separate key names and is shown joined without a separator, "Ctrl"
    // and "K" giving "CtrlK". An empty list drops the Shortcut row, as a null keyword drops the
    // Keyword row.
    auto rows = SnippetsScreen::infoRows(kettle, {QStringLiteral("Ctrl"), QStringLiteral("K")});
    QStringList labels;
    for (const auto& row : rows)
        labels << row.label;
    EXPECT_EQ(labels, (QStringList{"Name", "Keyword", "Shortcut", "File", "Characters"}));
    EXPECT_EQ(rows[2].value, QStringLiteral("CtrlK"));
    EXPECT_EQ(rows[3].value, QStringLiteral("kettle.md"));

    StoredSnippet big = kettle;
    big.snippet.keyword = QString();
    big.snippet.text = QString(1234, u'a');
    // The thousands separator depends on the locale, so the default is fixed before the count is
    // formatted. This changes the default for the whole process, not just for this test.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    rows = SnippetsScreen::infoRows(big, {});
    // Name, File and Characters are left, which moves Characters to index 2.
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[2].value, QStringLiteral("1,234"));
    // Three emoji joined by two zero-width joiners: eight UTF-16 units, five code points, and one
    // character as a reader sees it. The count must be of the last kind.
    big.snippet.text = QStringLiteral("👩‍👩‍👧");
    EXPECT_EQ(SnippetsScreen::infoRows(big, {})[2].value, QStringLiteral("1"));

    // The preview holds the raw template, placeholders unexpanded, without taking the keyboard
    // from the search field; with no selected row it is empty.
    const QStringList names = rowNames();
    const auto green = names.indexOf(QStringLiteral("Green Tea"));
    ASSERT_GE(green, 0);
    std::unique_ptr<QWidget> content(screen().content(nullptr, green, {}));
    // The screen hands back a plain QWidget; the cast is unchecked and holds because this screen's
    // content is a SnippetsContentView.
    auto* view = static_cast<SnippetsContentView*>(content.get());
    view->resize(750, 420);
    EXPECT_EQ(view->templateView()->toPlainText(), QStringLiteral("Brew {argument name=\"Minutes\"}"));
    EXPECT_TRUE(view->templateView()->isReadOnly());
    EXPECT_EQ(view->templateView()->focusPolicy(), Qt::NoFocus);
    EXPECT_GT(view->templateView()->height(), 0);
    EXPECT_GE(view->templateView()->x(), view->listWidth() + 12);
    std::unique_ptr<QWidget> none(screen().content(nullptr, 99, {}));
    EXPECT_TRUE(static_cast<SnippetsContentView*>(none.get())->templateView()->isHidden());
    // Either form will do: a section that was not made, or one that is there but hidden.
    QWidget* noInformation = none->findChild<QWidget*>(QStringLiteral("snippetInformation"));
    EXPECT_TRUE(!noInformation || noInformation->isHidden()) << "no selection, no Information section";
}

// The Information section is words a screen reader reaches, not a picture: the title, each
// label and each value, with the value cut in the middle 6 + 10 + 6 after its label.
TEST_F(SnippetsScreenTest, TheInformationIsReadAndKeepsItsGaps)
{
    StoredSnippet record = *store.findSnippet(id(QStringLiteral("kettle.md")));
    record.snippet.name = QStringLiteral("A kettle snippet whose name runs on and on, far past the width of the preview pane");
    SnippetsContentView view(kit, nullptr);
    // The view is filled directly, without a screen, so that the long name needs no file in the
    // library.
    view.setContent({record}, 0, QString(), ScrollIntent{});
    view.resize(750, 420);
    view.show();
    QApplication::processEvents();

    QStringList read;
    // A std::function rather than auto, because the lambda calls itself by name. An invisible
    // node's own text is left out, yet its children are still visited.
    std::function<void(QAccessibleInterface*)> walk = [&](QAccessibleInterface* node) {
        if (!node)
            return;
        if (!node->state().invisible)
            read << node->text(QAccessible::Name);
        for (int i = 0; i < node->childCount(); ++i)
            walk(node->child(i));
    };
    walk(QAccessible::queryAccessibleInterface(&view));
    for (const QString& word : {QStringLiteral("Information"), QStringLiteral("Name"), record.snippet.name, QStringLiteral("Keyword"),
                                QStringLiteral("!tea"), QStringLiteral("File"), QStringLiteral("kettle.md"), QStringLiteral("Characters")})
        EXPECT_TRUE(read.contains(word)) << word.toStdString();

    QWidget* information = view.findChild<QWidget*>(QStringLiteral("snippetInformation"));
    ASSERT_TRUE(information);
    // QRect's bottom() is the last row inside the rectangle, hence height minus one for a section
    // that sits flush with the view's lower edge.
    EXPECT_EQ(information->geometry().bottom(), view.height() - 1);
    EXPECT_EQ(information->x(), view.listWidth() + 1 + 12);
    EXPECT_LE(view.templateView()->geometry().bottom(), information->y());
    const auto rows = information->findChildren<QWidget*>(QStringLiteral("snippetInformationRow"));
    // Name, Keyword, File and Characters; the view was given no shortcut, so there is no row for
    // one.
    ASSERT_EQ(rows.size(), 4);
    const auto labels = rows.front()->findChildren<QLabel*>();
    ASSERT_EQ(labels.size(), 2);
    // Told apart by their text, so the check does not depend on the order in which the two labels
    // were created.
    QLabel* label = labels[0]->text() == QStringLiteral("Name") ? labels[0] : labels[1];
    QLabel* value = label == labels[0] ? labels[1] : labels[0];
    EXPECT_TRUE(value->text().contains(QChar(0x2026))) << "cut in the middle";
    // right() is the last column inside the label, so one more is taken off to count the clear
    // columns: a label ending at 99 and a value starting at 122 are 22 apart, the 6 + 10 + 6.
    EXPECT_EQ(value->geometry().left() - label->geometry().right() - 1, 22);
}

// Ctrl+C while the search text has nothing selected copies what the user selected in the
// template; with nothing selected there the search text copies as usual.
TEST_F(SnippetsScreenTest, CtrlCCopiesTheTextSelectedInTheTemplate)
{
    const auto green = rowNames().indexOf(QStringLiteral("Green Tea"));
    ASSERT_GE(green, 0);
    QWidget window;
    window.resize(750, 420);
    // The window owns this widget, so it is not put in a smart pointer. The later screens made by
    // screen() reach it through the shared body pointer, which lets a new screen answer for a
    // selection made in this one.
    QWidget* content = screen().content(&window, green, ScrollIntent{});
    content->setGeometry(0, 0, 750, 420);
    window.show();
    auto* view = static_cast<SnippetsContentView*>(content);
    EXPECT_FALSE(screen().copyBodySelection());
    QTextCursor cursor(view->templateView()->document());
    // Moving by a word with the anchor kept selects up to the start of the next word, so the blank
    // after "Brew" belongs to the selection and is expected in the copy.
    cursor.movePosition(QTextCursor::NextWord, QTextCursor::KeepAnchor);
    view->templateView()->setTextCursor(cursor);
    // Cleared first, so that text left by an earlier copy cannot satisfy the check.
    QGuiApplication::clipboard()->clear();
    EXPECT_TRUE(screen().copyBodySelection());
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("Brew "));
}

// A long name stops a gap, at least 10 and another gap (30 in all) before the keyword.
TEST_F(SnippetsScreenTest, ALongNameKeepsItsSpaceBeforeTheKeyword)
{
    StoredSnippet record = *store.findSnippet(id(QStringLiteral("kettle.md")));
    record.snippet.name = QStringLiteral("Kettle kettle kettle kettle kettle kettle kettle kettle kettle kettle kettle");
    SnippetsContentView view(kit, nullptr);
    // No row is selected: the fill of a selected row would count as ink in the columns scanned
    // below and hide the gap.
    view.setContent({record}, std::nullopt, QString(), ScrollIntent{});
    view.resize(750, 420);
    view.show();
    QApplication::processEvents();
    QWidget* rows = view.list()->viewport();
    QImage shown(rows->size(), QImage::Format_ARGB32_Premultiplied);
    // On a transparent ground the alpha of a pixel alone tells whether the list drew there.
    shown.fill(Qt::transparent);
    rows->render(&shown, QPoint(), QRegion(), QWidget::RenderFlags());
    const int middle = 4 + view.list()->headerHeight() + view.rowHeight() / 2;
    const int start = 8 + 8 + 26 + 10; // past the tile
    // A column counts as inked when a pixel in the 13 lines around the row's middle has an alpha
    // above 40, so the faintest edge smoothing is not taken for text.
    const auto inked = [&](int x) {
        for (int y = middle - 6; y <= middle + 6; ++y)
            if (qAlpha(shown.pixel(x, y)) > 40)
                return true;
        return false;
    };
    // Finds the widest clear run that has ink on both sides. The space before the first ink is
    // skipped and the space after the last is not recorded. With ink at 60 and next at 91 the run
    // is 30. Blanks between words are much narrower, so the widest run is the one before the
    // keyword.
    int widest = 0, run = 0, lastInk = -1;
    for (int x = start; x < shown.width(); ++x) {
        if (inked(x)) {
            if (lastInk >= 0)
                widest = std::max(widest, run);
            lastInk = x;
            run = 0;
        } else {
            ++run;
        }
    }
    // The laid-out distance is 30; the few pixels of leeway on either side are needed because
    // glyphs do not fill their boxes exactly.
    EXPECT_GE(widest, 28) << "the clear run between the cut name and the keyword";
    EXPECT_LE(widest, 34);
}

TEST_F(SnippetsScreenTest, TheEditorScreenFollowsItsSession)
{
    SnippetEditorScreen editor(coordinator, kit);
    EXPECT_FALSE(editor.isPrimaryActionEnabled(0));
    EXPECT_TRUE(editor.handlesTab(0, false)); // handled even without a session
    // Without a session there is nothing to edit, and the screen answers with a null widget rather
    // than an empty form.
    EXPECT_EQ(editor.content(nullptr, 0, {}), nullptr);
    coordinator.openEditor(std::nullopt);
    auto session = coordinator.editor.value();
    EXPECT_EQ(editor.primaryActionTitle(), QStringLiteral("Save Snippet"));
    EXPECT_FALSE(editor.isPrimaryActionEnabled(0));
    // A name alone is enough to allow saving; the template of this session is still empty.
    session->setName(QStringLiteral("N"));
    EXPECT_TRUE(editor.isPrimaryActionEnabled(0));
    // While a save runs the action changes its title and is disabled, so a second Return cannot
    // start another save of the same session.
    session->setIsSaving(true);
    EXPECT_EQ(editor.primaryActionTitle(), QStringLiteral("Saving…"));
    EXPECT_FALSE(editor.isPrimaryActionEnabled(0));
    session->setIsSaving(false);
    editor.handlesTab(0, true);
    EXPECT_EQ(session->focusedField(), SnippetEditorSession::Field::confirmation);
    EXPECT_EQ(SnippetEditorScreen::templateMinimumHeight(1.0, 0), 267);
    // Not simply the first value scaled: 267 × 1.2 would be 320.4.
    EXPECT_EQ(SnippetEditorScreen::templateMinimumHeight(1.2, 0), 319);
    const auto& sections = SnippetEditorScreen::placeholderSections();
    ASSERT_EQ(sections.size(), 4u);
    EXPECT_EQ(sections[3].second, std::vector<QString>{QStringLiteral("{snippet name=\"Name\"}")});
}

// The form on screen owns the save, of a new snippet and of an edited one alike: closing the
// palette while the store works cancels what it would show and releases the session; the
// palette knows a field is being edited meanwhile.
TEST_F(SnippetsScreenTest, TheEditorFormRunsTheSaveAndReleasesItsSessionWhenItGoes)
{
    // Ties the palette to the editor session. It has to be alive throughout the test, since the
    // checks on the shown session, on the field being edited and on what closing the palette does
    // all run with it in place.
    SnippetEditorPresence presence(palette, coordinator);
    // Returns a copy, because the saves below replace what the store holds while the test still
    // needs the record.
    const auto recordNamed = [&](const QString& name) -> std::optional<StoredSnippet> {
        for (const StoredSnippet& record : *store.snippets)
            if (record.snippet.name == name)
                return record;
        return std::nullopt;
    };
    // Brings up the editor in order: the session, then the palette's mode, then the palette
    // itself. The name and body are set last, on the session the coordinator made.
    const auto open = [&](const std::optional<StoredSnippet>& record, const QString& name) {
        coordinator.openEditor(record);
        palette.switchTo(PaletteMode::snippetEditor);
        palette.setIsVisible(true);
        auto session = coordinator.editor.value();
        session->setName(name);
        session->setText(QStringLiteral("Body"));
        return session;
    };
    const struct {
        const char* existing; // none: a new snippet
        const char* closedName;
        const char* keptName;
        const char* said;
    } cases[] = {
        {nullptr, "Closed early", "Kept open", "Snippet created"},
        {"Apple", "Apple closed early", "Apple kept open", "Snippet saved"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.said);
        const auto record = [&] { return c.existing ? recordNamed(QString::fromUtf8(c.existing)) : std::nullopt; };
        if (c.existing) {
            ASSERT_TRUE(record());
        }
        // Counted at the start of each round. The round for new snippets saves two of them, the
        // one closed early included, so it ends two higher; the round for edits renames Apple
        // twice and ends where it began.
        const qsizetype before = qsizetype(store.snippets->size());
        messages.clear();
        calls.clear();

        auto session = open(record(), QString::fromUtf8(c.closedName));
        EXPECT_EQ(presence.shownSession(), session);
        EXPECT_TRUE(palette.isEditingField());
        coordinator.saveEditor();
        // The store has not answered yet at this point, which is what makes closing the palette on
        // the next line a close in the middle of a save.
        EXPECT_TRUE(session->isSaving());
        palette.setIsVisible(false); // the palette closes before the store answers
        // The coordinator lets go of the session at once. The test's own shared pointer keeps it
        // alive, which is why its saving flag can still be watched below.
        EXPECT_FALSE(coordinator.editor.value());
        EXPECT_FALSE(palette.isEditingField());
        EXPECT_EQ(palette.mode(), PaletteMode::launcher);
        ASSERT_TRUE(::kv::testing::waitUntil([&] { return !session->isSaving(); }, std::chrono::seconds(10)));
        ::kv::testing::spinFor(std::chrono::milliseconds(50));
        // The short spin before this gives a late message time to arrive; a check made right when
        // the flag dropped could miss it.
        EXPECT_FALSE(messages.contains(QString::fromUtf8(c.said)));
        EXPECT_FALSE(calls.contains(QStringLiteral("leave")));

        // Left open, the same request saves and says so.
        const auto reopened = c.existing ? recordNamed(QString::fromUtf8(c.closedName)) : std::nullopt;
        if (c.existing) {
            // Closing silences the save but does not undo it: the edited snippet must be found
            // under its new name, and it is that record the second half of the round opens.
            ASSERT_TRUE(reopened) << "the edit closed early did not reach the store";
        }
        session = open(reopened, QString::fromUtf8(c.keptName));
        coordinator.saveEditor();
        ASSERT_TRUE(::kv::testing::waitUntil([&] { return messages.contains(QString::fromUtf8(c.said)); }, std::chrono::seconds(10)));
        EXPECT_TRUE(recordNamed(QString::fromUtf8(c.keptName)));
        EXPECT_FALSE(coordinator.editor.value());
        // An edit replaces its snippet; each new one adds one.
        EXPECT_EQ(qsizetype(store.snippets->size()), before + (c.existing ? 0 : 2));
    }
}

// A checkbox's line under its title is part of its label: a click on it toggles the box and moves
// the focus there, and assistive technology reads it with the box.
TEST_F(SnippetsScreenTest, AClickOnACheckboxsDetailTogglesIt)
{
    coordinator.openEditor(std::nullopt);
    const auto session = coordinator.editor.value();
    SnippetEditorScreen editor(coordinator, kit);
    QWidget window;
    window.resize(750, 474);
    QWidget* form = editor.content(&window, 0, {});
    ASSERT_TRUE(form);
    form->setGeometry(0, 0, 750, 474);
    window.show();
    QApplication::processEvents();
    using Field = SnippetEditorSession::Field;
    const struct {
        const char* name;
        const char* detail;
        // Reads the session and not the box, so a box that changes its look without passing the
        // value on would fail.
        std::function<bool()> value;
        Field field;
    } cases[] = {
        {"snippetEnabled", "Disabled snippets cannot be expanded.", [&] { return session->isEnabled(); }, Field::enabled},
        {"snippetConfirmation", "Confirm on screen after this snippet is inserted.", [&] { return session->showsConfirmation(); },
         Field::confirmation},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto* box = form->findChild<QCheckBox*>(QLatin1String(c.name));
        auto* detail = form->findChild<QLabel*>(QLatin1String(c.name) + QStringLiteral("Detail"));
        ASSERT_TRUE(box && detail);
        EXPECT_EQ(detail->text(), QString::fromUtf8(c.detail));
        EXPECT_EQ(box->accessibleDescription(), detail->text());
        // Sends the press and the release straight to the label at its centre. The release names
        // the left button as the cause but lists no button as still held, which is how Qt
        // describes the end of a click.
        const auto click = [detail] {
            const QPointF at = QRectF(detail->rect()).center();
            const QPointF global = detail->mapToGlobal(at);
            QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton, {});
            QApplication::sendEvent(detail, &press);
            QMouseEvent release(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton, {});
            QApplication::sendEvent(detail, &release);
            QApplication::processEvents();
        };
        const bool before = c.value();
        click();
        EXPECT_EQ(c.value(), !before);
        EXPECT_EQ(session->focusedField(), c.field);
        // The second click proves a real toggle, where a handler that only sets the value would
        // pass the first, and leaves the session as it was found.
        click();
        EXPECT_EQ(c.value(), before);
    }
}

TEST_F(SnippetsScreenTest, ThePlaceholderMenuOpensThroughThePaletteAndInsertsAtTheRememberedCaret)
{
    coordinator.openEditor(std::nullopt);
    auto session = coordinator.editor.value();
    session->setText(QStringLiteral("Hello world"));
    // Position 5 is right after "Hello". This is the caret the menu has to remember when it is
    // opened.
    session->setSelection(SnippetEditorSession::Selection::caret(5));

    std::optional<PopoverMenuContent> opened;
    int highlighted = -1;
    SnippetInputMenu menu;
    // The palette's open menu and where it hangs.
    std::optional<QRectF> openBelow;
    // Stands in for the palette: it keeps the menu's content and records the rectangle it hangs
    // from, which openBelow then reports back. The button learns from that report whether the open
    // menu is its own.
    menu.open = [&](PopoverMenuContent content, QRectF control, int index) {
        opened = std::move(content);
        highlighted = index;
        EXPECT_FALSE(control.isEmpty());
        openBelow = control;
    };
    menu.openBelow = [&] { return openBelow; };
    std::unique_ptr<QWidget> form(makeSnippetEditorForm({}, {}, session, kit, nullptr, menu));
    form->resize(750, 470);
    // The kit's button: "Insert Placeholder" and a drawn chevron that turns up while the menu
    // hangs below it (no typed arrow).
    auto* button = form->findChild<kit::PlaceholderMenuButton*>(QStringLiteral("insertPlaceholder"));
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->text(), QStringLiteral("Insert Placeholder"));
    // Each checkbox is read with the words under it.
    EXPECT_EQ(form->findChild<QCheckBox*>(QStringLiteral("snippetEnabled"))->accessibleDescription(),
              QStringLiteral("Disabled snippets cannot be expanded."));
    EXPECT_EQ(form->findChild<QCheckBox*>(QStringLiteral("snippetConfirmation"))->accessibleDescription(),
              QStringLiteral("Confirm on screen after this snippet is inserted."));
    EXPECT_EQ(button->chevronAngle(), 0);
    button->click();
    ASSERT_TRUE(opened.has_value());
    // The chevron turns over time, so its end position is waited for: π, half a turn, is open and
    // 0 is closed.
    EXPECT_TRUE(testing::waitUntil([&] { return std::abs(button->chevronAngle() - M_PI) < 1e-9; }, std::chrono::seconds(20)))
        << "drawn open under its menu";
    {
        // Another menu of the palette, hanging elsewhere: the button is closed.
        openBelow = QRectF(1, 1, 10, 10);
        // A second form on the same session and callbacks, built while the reported rectangle is
        // not that of its button. An open menu alone must not turn the chevron.
        std::unique_ptr<QWidget> again(makeSnippetEditorForm({}, {}, session, kit, nullptr, menu));
        EXPECT_EQ(again->findChild<kit::PlaceholderMenuButton*>(QStringLiteral("insertPlaceholder"))->chevronAngle(), 0);
        openBelow.reset();
    }
    EXPECT_EQ(highlighted, 0);
    EXPECT_FALSE(opened->header.has_value());
    ASSERT_EQ(opened->items.size(), 10u);
    QStringList sections;
    for (const PopoverMenuItem& item : opened->items)
        if (item.startsSection)
            sections << item.sectionTitle.value_or(QString()) + u':' + item.title;
    // Only the items that start a section are listed, each with its title, so the ten items fall
    // into four sections whose first tokens are fixed here.
    EXPECT_EQ(sections, (QStringList{"Text:{cursor}", "Date & Time:{date}", "Arguments:{argument name=\"Name\"}",
                                     "Snippets:{snippet name=\"Name\"}"}));

    // The menu took the keyboard and the caret moved; the token still goes where the caret was.
    session->setSelection(SnippetEditorSession::Selection::caret(11));
    session->setFocusedField(SnippetEditorSession::Field::name);
    // The second item is the clipboard token, 11 characters long. It goes in at the remembered 5,
    // not at the present 11, so the caret ends at 5 + 11 = 16 and the focus returns to the
    // template.
    opened->items[1].action();
    EXPECT_EQ(session->text(), QStringLiteral("Hello{clipboard} world"));
    EXPECT_EQ(session->selection(), SnippetEditorSession::Selection::caret(16));
    EXPECT_EQ(session->focusedField(), SnippetEditorSession::Field::template_);

    // Never placed: the token goes at the end.
    const PopoverMenuContent fresh = SnippetEditorScreen::placeholderMenu(session, std::nullopt);
    fresh.items[0].action();
    EXPECT_TRUE(session->text().endsWith(QStringLiteral("{cursor}")));
}

// Editing a template changes only what the user typed: no-break spaces and line separators
// the snippet holds stay what they are.
TEST_F(SnippetsScreenTest, TheTemplateFieldKeepsEveryCharacterOfTheBody)
{
    coordinator.openEditor(std::nullopt);
    auto session = coordinator.editor.value();
    // Holds two no-break spaces and a line separator beside an ordinary newline. QTextDocument's
    // plain text turns the first into blanks and the second into a newline, so a field that copied
    // its plain text back into the session would change the body.
    const QString body = QStringLiteral("Prix\u00a0: 12\u00a0\u20ac\u2028TVA comprise\nMerci");
    session->setText(body);
    std::unique_ptr<QWidget> form(makeSnippetEditorForm({}, {}, session, kit, nullptr, {}));
    auto* area = form->findChild<kit::FormTextArea*>(QStringLiteral("snippetTemplate"));
    ASSERT_NE(area, nullptr);
    QTextCursor caret = area->textCursor();
    caret.setPosition(3);
    area->setTextCursor(caret); // a click into the field
    // Moving the caret makes the field report a change of cursor; the body must come through that
    // untouched.
    EXPECT_EQ(session->text(), body);
    caret.movePosition(QTextCursor::End);
    // A real edit through the document: one character at the end, and the rest of the body has to
    // stay as it was, special characters included.
    caret.insertText(QStringLiteral("!"));
    area->setTextCursor(caret);
    EXPECT_EQ(session->text(), body + u'!');
}

// The selected row's fill has continuous corners of radius 10, inset 8 from the list's sides.
TEST_F(SnippetsScreenTest, TheSelectedRowHasContinuousCorners)
{
    std::unique_ptr<QWidget> content(screen().content(nullptr, 0, ScrollIntent{}));
    auto* view = static_cast<SnippetsContentView*>(content.get());
    view->resize(750, 420);
    view->show();
    QWidget* rows = view->list()->viewport();
    QImage shown(rows->size(), QImage::Format_ARGB32_Premultiplied);
    shown.fill(Qt::transparent);
    rows->render(&shown, QPoint(), QRegion(), QWidget::RenderFlags());
    // Where the first row's fill belongs: below the top margin of 4 and the Pinned header, with 8
    // taken off on each side, hence 16 from the width.
    const QRectF row(8, 4 + view->headerHeight(), rows->width() - 16, view->rowHeight());
    const auto misses = kit::cornerMisses(shown, row, 10, 8);
    // The drawn corner is compared with both shapes. It must be nearer to the continuous one than
    // to a circular arc, and the next check allows it two misses at most.
    EXPECT_LT(misses.continuous, misses.circular);
    EXPECT_LE(misses.continuous, 2);
}

TEST_F(SnippetsScreenTest, TheListScrollsFollowsTheSelectionAndLightsRowsOnlyWhileHoverIsArmed)
{
    // Two headers and four rows in a list too short for them.
    std::unique_ptr<QWidget> content(screen().content(nullptr, 0, ScrollIntent::make(ScrollIntent::Kind::follow)));
    auto* view = static_cast<SnippetsContentView*>(content.get());
    view->setMinimumHeight(0); // shorter than the palette ever makes it, so that four rows overflow
    view->resize(750, 120);
    view->show(); // a hidden widget hears of its size only when shown
    SnippetsListView* list = view->list();
    EXPECT_EQ(list->scrollOffset(), 0);

    const QPointF firstRow(40, 4 + view->headerHeight() + view->rowHeight() / 2);
    // Sends the move to the viewport, which is the widget that receives pointer events in a scroll
    // area; no button is held.
    const auto move = [&](QPointF at) {
        QMouseEvent event(QEvent::MouseMove, at, list->viewport()->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(list->viewport(), &event);
    };
    move(firstRow);
    EXPECT_EQ(list->hoveredSnippet(), std::nullopt); // the pointer has not moved since the rows came
    // The same move at the same point is repeated once hover is armed, so arming is the only thing
    // that differs between the two results.
    palette.setHoverHighlightArmed(true);
    move(firstRow);
    EXPECT_EQ(list->hoveredSnippet(), 0);
    move(QPointF(40, 4 + view->headerHeight() / 2)); // a header never lights
    EXPECT_EQ(list->hoveredSnippet(), std::nullopt);

    QWheelEvent wheel(QPointF(40, 60), list->viewport()->mapToGlobal(QPointF(40, 60)), QPoint(), QPoint(0, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(list->viewport(), &wheel);
    EXPECT_GT(list->scrollOffset(), 0);
    EXPECT_GE(list->scrollOffset(), view->rowHeight()); // a notch moves by rows, not pixels
    EXPECT_NE(view->rowAt(firstRow.toPoint()), std::optional<std::int64_t>(0)); // the rows moved up under the pointer

    // The last row is brought into view; the first one rests the list at its top.
    std::unique_ptr<QWidget> last(screen().content(nullptr, 3, ScrollIntent::make(ScrollIntent::Kind::follow)));
    auto* lastView = static_cast<SnippetsContentView*>(last.get());
    lastView->setMinimumHeight(0);
    lastView->resize(750, 120);
    lastView->show();
    // A point half a row above the bottom margin of 8: the last row's middle once the list is
    // scrolled to its end.
    EXPECT_EQ(lastView->rowAt(QPoint(40, 120 - 8 - lastView->rowHeight() / 2)), std::optional<std::int64_t>(3));

    // The palette's next render (the library read again) hands the shown list the same rows: it
    // stays where the wheel left it while the selected row is in view.
    // The list is 20 shorter than its rows, so Apple stays in view over the whole scroll.
    const int rowsHeight = 4 + list->headerHeight(true) + 4 * list->rowHeight() + list->headerHeight(false) + 8;
    QWidget body;
    body.resize(750, rowsHeight - 20);
    auto* kept = static_cast<SnippetsContentView*>(screen().content(&body, 1, ScrollIntent::make(ScrollIntent::Kind::follow)));
    kept->setMinimumHeight(0);
    kept->resize(750, rowsHeight - 20);
    body.show();
    const int followed = kept->scrollOffset();
    EXPECT_EQ(followed, 0) << "Apple is in view without scrolling";
    // Scrolls away from whichever end the list rests at. As it starts at 0 the delta is -120, a
    // notch down; a notch up would leave the offset unchanged and prove nothing.
    QWheelEvent back(QPointF(40, 60), kept->list()->viewport()->mapToGlobal(QPointF(40, 60)), QPoint(),
                      QPoint(0, followed > 0 ? 120 : -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(kept->list()->viewport(), &back);
    const int wheeled = kept->scrollOffset();
    ASSERT_NE(wheeled, followed);
    // The same parent and a live, shown body mean the widget is updated in place. Had a new one
    // been made, the scroll position would have been lost with the old.
    EXPECT_EQ(screen().content(&body, 1, ScrollIntent::make(ScrollIntent::Kind::follow)), kept);
    EXPECT_EQ(kept->scrollOffset(), wheeled);
}

// The painted list reads to assistive technology as a list: "Pinned" and "Snippets" as headings,
// each snippet by its name with its keyword after it, the selected one selected; the next render
// gives the same list the new selection, so the move is told.
TEST_F(SnippetsScreenTest, AssistiveTechnologyReadsTheSectionsAndSnippetsAsTheSelectionMoves)
{
    testing::AccessibilityEventLog log;
    QWidget body;
    body.resize(750, 420);
    new QWidget(&body); // the palette's body holds other widgets beside the list
    QWidget* shown = screen().content(&body, 0, ScrollIntent::make(ScrollIntent::Kind::top));
    shown->resize(750, 420);
    auto* view = static_cast<SnippetsContentView*>(shown);
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(view->list());
    ASSERT_TRUE(iface);
    EXPECT_EQ(iface->role(), QAccessible::List);
    const struct {
        QAccessible::Role role;
        QString name, description;
        bool selected;
    } expected[] = {
        {QAccessible::Heading, QStringLiteral("Pinned"), QString(), false},
        {QAccessible::ListItem, QStringLiteral("Zebra"), QStringLiteral(";z"), true},
        {QAccessible::Heading, QStringLiteral("Snippets"), QString(), false},
        {QAccessible::ListItem, QStringLiteral("Apple"), QString(), false},
        {QAccessible::ListItem, QStringLiteral("Green Tea"), QString(), false},
        {QAccessible::ListItem, QStringLiteral("Kettle"), QStringLiteral("!tea"), false},
    };
    // Fatal, so that the loop does not read past the expected rows: two headings and four
    // snippets.
    ASSERT_EQ(iface->childCount(), int(std::size(expected)));
    for (int i = 0; i < iface->childCount(); ++i) {
        SCOPED_TRACE(i);
        QAccessibleInterface* row = iface->child(i);
        ASSERT_TRUE(row);
        EXPECT_EQ(row->role(), expected[i].role);
        EXPECT_EQ(row->text(QAccessible::Name), expected[i].name);
        EXPECT_EQ(row->text(QAccessible::Description), expected[i].description);
        EXPECT_EQ(row->state().selected, expected[i].selected);
    }
    // A row's frame is where it is drawn.
    const QPoint apple = view->list()->viewport()->mapFromGlobal(iface->child(3)->rect().center());
    // Children count headings and rowAt does not: child 3 is Apple, which is snippet 1.
    EXPECT_EQ(view->list()->rowAt(apple), std::optional<std::int64_t>(1));

    // Drops what building the list reported, so that the counts below belong to the move alone.
    // With the rows unchanged, the list must tell of one selection and not announce its rows
    // again.
    log.clear();
    EXPECT_EQ(screen().content(&body, 2, ScrollIntent::make(ScrollIntent::Kind::follow)), shown) << "the same list takes the move";
    EXPECT_TRUE(log.of(QAccessible::TableModelChanged).empty());
    ASSERT_EQ(log.of(QAccessible::Selection).size(), 1u);
    EXPECT_EQ(log.of(QAccessible::Selection)[0].name, QStringLiteral("Green Tea"));
    EXPECT_TRUE(iface->child(4)->state().selected);

    // A search changes the rows of the same list: the rows are told anew, read from what the
    // list showed before, whether the search narrows the list or swaps one row for another.
    for (const auto& [query, name] : {std::pair{"tea", "Green Tea"}, std::pair{"apple", "Apple"}, std::pair{"kettle", "Kettle"}}) {
        SCOPED_TRACE(query);
        palette.setQuery(QString::fromLatin1(query));
        log.clear();
        EXPECT_EQ(screen().content(&body, 0, ScrollIntent::make(ScrollIntent::Kind::top)), shown);
        EXPECT_EQ(log.of(QAccessible::TableModelChanged).size(), 1u);
        ASSERT_GE(iface->childCount(), 2);
        EXPECT_EQ(iface->child(1)->text(QAccessible::Name), QString::fromUtf8(name));
        EXPECT_TRUE(iface->child(1)->state().selected);
    }
    shown->hide(); // what the palette does with a body it lets go of
    // A hidden body is not taken up again, even with the same parent: the screen builds a new one.
    EXPECT_NE(screen().content(&body, 2, ScrollIntent{}), shown);
}

// A query that finds nothing shows the palette's shared empty state, as every palette list does,
// and assistive technology reads the same words from the empty list.
TEST_F(SnippetsScreenTest, NoMatchShowsThePalettesEmptyState)
{
    palette.setQuery(QStringLiteral("rocket"));
    std::unique_ptr<QWidget> content(screen().content(nullptr, 0, ScrollIntent{}));
    content->resize(750, 420);
    QImage shown(content->size(), QImage::Format_ARGB32_Premultiplied);
    shown.fill(Qt::transparent);
    content->render(&shown, QPoint(), QRegion(), QWidget::RenderFlags());
    // The expected picture has the same size, format and transparent ground as the shown one,
    // since the two images are compared pixel for pixel. It is painted by the shared helper, so
    // any drawing of the screen's own on top would show.
    QImage expected(content->size(), QImage::Format_ARGB32_Premultiplied);
    expected.fill(Qt::transparent);
    QPainter painter(&expected);
    painter.setRenderHint(QPainter::Antialiasing);
    kit::paintEmptyListMessage(painter, QRectF(expected.rect()), QStringLiteral("No matching snippets"), kit);
    painter.end();
    EXPECT_EQ(shown, expected);

    auto* view = static_cast<SnippetsContentView*>(content.get());
    // The list stays up behind the message, because the words are read from it as its description;
    // hidden, it would drop out of reach.
    EXPECT_FALSE(view->list()->isHidden());
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(view->list());
    ASSERT_TRUE(list);
    EXPECT_EQ(list->childCount(), 0);
    EXPECT_EQ(list->text(QAccessible::Description), QStringLiteral("No matching snippets"));
}

// The words drawn by widgets of their own (the template preview, the editor's titles, hints and
// error line) take the new ink when light and dark switch while they show.
TEST_F(SnippetsScreenTest, TheTemplateAndTheEditorsWordsFollowALightDarkSwitch)
{
    // Starts from light so that the first pass of the loop, dark, is a real change; the second
    // pass then checks the way back.
    kit.setAppearance(kit::Appearance::light);
    std::unique_ptr<QWidget> content(screen().content(nullptr, 0, ScrollIntent{}));
    auto* view = static_cast<SnippetsContentView*>(content.get());
    coordinator.openEditor(std::nullopt);
    std::unique_ptr<QWidget> form(makeSnippetEditorForm({}, {}, coordinator.editor.value(), kit, nullptr, {}));
    auto* error = form->findChild<QLabel*>(QStringLiteral("snippetError"));
    ASSERT_TRUE(error);
    QLabel* title = nullptr;
    // Looked for by its words, and kept as null if no label carries them, which the check after
    // the loop catches.
    for (QLabel* label : form->findChildren<QLabel*>())
        if (label->text() == QStringLiteral("Name"))
            title = label;
    ASSERT_TRUE(title);
    for (const auto appearance : {kit::Appearance::dark, kit::Appearance::light}) {
        SCOPED_TRACE(int(appearance));
        kit.setAppearance(appearance);
        EXPECT_EQ(view->templateView()->palette().color(QPalette::Text), kit.color(kit::DesignTokens::textPrimary()));
        EXPECT_EQ(title->palette().color(QPalette::WindowText), kit.color(kit::DesignTokens::textSecondary()));
        EXPECT_EQ(error->palette().color(QPalette::WindowText), kit.color(kit::DesignTokens::systemOrange()));
    }
}

TEST(SnippetArgumentsTest, FocusChoicesAndTheListHeight)
{
    kit::SnippetArgumentsState lone({{QStringLiteral("Argument"), {}}});
    EXPECT_FALSE(lone.showsArgumentNames());
    // The first move puts the focus on the only argument; the next has nowhere else to go.
    lone.moveFocus(false);
    EXPECT_EQ(lone.focusedIndex, 0);
    lone.moveFocus(false); // one argument: nothing moves
    EXPECT_EQ(lone.focusedIndex, 0);

    kit::SnippetArgumentsState two({{QStringLiteral("Who"), {}}, {QStringLiteral("Tone"), {QStringLiteral("a"), QStringLiteral("b")}}});
    EXPECT_TRUE(two.showsArgumentNames());
    EXPECT_FALSE(two.allArgumentsHaveOptions());
    two.focusFirst();
    // With two arguments the focus wraps both ways: forward 0, 1, 0, then back from 0 to 1.
    two.moveFocus(false);
    EXPECT_EQ(two.focusedIndex, 1);
    two.moveFocus(false);
    EXPECT_EQ(two.focusedIndex, 0);
    two.moveFocus(true);
    EXPECT_EQ(two.focusedIndex, 1);
    int told = 0;
    // Counts the notices sent, also for a choice that ends up where it was. The step below the
    // first option and the step of 5 past the last are both clamped and told; the free-text
    // argument has no options and stays silent, so the count ends at 2.
    const Subscription heard = two.choiceChanged.add([&](int) { ++told; });
    two.moveChoice(1, -1); // clamped at the first option, still told
    EXPECT_EQ(two.choices[1], 0);
    two.moveChoice(1, 5);
    EXPECT_EQ(two.choices[1], 1);
    two.moveChoice(0, 1); // free text: left alone
    EXPECT_EQ(told, 2);
    // A chosen option is given by its words and not by its index; an argument not filled in gives
    // an empty text.
    EXPECT_EQ(two.values().value(QStringLiteral("Tone")), QStringLiteral("b"));
    EXPECT_EQ(two.values().value(QStringLiteral("Who")), QString());

    // Three options take 106 and six take 196, which is 30 for each and 16 around them. From six
    // on the height stops growing, so eight give the same.
    EXPECT_EQ(kit::snippetOptionListHeight(3, 1.0), 106);
    EXPECT_EQ(kit::snippetOptionListHeight(6, 1.0), 196);
    EXPECT_EQ(kit::snippetOptionListHeight(8, 1.0), 196);
    EXPECT_EQ(kit::dialogWidth(std::make_shared<kit::SnippetArgumentsState>(std::vector<kit::SnippetArgument>{{QStringLiteral("T"), {"x"}}}), 1.0),
              290);
}

TEST_F(SnippetsScreenTest, Screenshots)
{
    for (const auto appearance : {kit::Appearance::light, kit::Appearance::dark}) {
        kit.setAppearance(appearance);
        // The pass before this one left "e" in the palette; without the reset the dark shot of the
        // plain list would show search results.
        palette.setQuery(QString());
        std::unique_ptr<QWidget> list(screen().content(nullptr, 1, {}));
        shoot(*list, QStringLiteral("snippets-screen"));
        palette.setQuery(QStringLiteral("e"));
        std::unique_ptr<QWidget> query(screen().content(nullptr, 0, {}));
        shoot(*query, QStringLiteral("snippets-screen-query"));

        coordinator.openEditor(std::nullopt);
        std::unique_ptr<QWidget> empty(makeSnippetEditorForm({}, {}, coordinator.editor.value(), kit, nullptr));
        shoot(*empty, QStringLiteral("snippet-editor-empty"), QSize(750, 470));
        auto session = coordinator.editor.value();
        session->setName(QStringLiteral("Greeting"));
        session->setText(QStringLiteral("Hello {argument name=\"Who\"},\n\n{cursor}"));
        // Put on the session before the form is built, so the shot shows the error line together
        // with filled fields.
        session->setErrorMessage(QStringLiteral("The snippet changed on disk. Reload it before saving or deleting. (greeting.md)"));
        std::unique_ptr<QWidget> failed(makeSnippetEditorForm({}, {}, session, kit, nullptr));
        shoot(*failed, QStringLiteral("snippet-editor-error"), QSize(750, 470));
        // Ends the session, so that the empty form of the next pass does not show this one's name
        // and text.
        coordinator.closeEditor();

        kit::DialogRequest request;
        request.title = QStringLiteral("Greeting");
        request.symbol = QStringLiteral("curlybraces");
        request.actions = {{QStringLiteral("Expand"), kit::DialogAction::Role::standard}, {QStringLiteral("Cancel"), kit::DialogAction::Role::cancel}};
        request.cancelIndex = 1;
        // Seven options for the second argument, one more than the option list's greatest height
        // has room for, next to one of free text.
        request.accessory = std::make_shared<kit::SnippetArgumentsState>(std::vector<kit::SnippetArgument>{
            {QStringLiteral("Who"), {}},
            {QStringLiteral("Tone"), {QStringLiteral("Warm"), QStringLiteral("Formal"), QStringLiteral("Brief"), QStringLiteral("Playful"),
                                      QStringLiteral("Dry"), QStringLiteral("Loud"), QStringLiteral("Quiet")}}});
        const double width = kit::dialogWidth(request.accessory, 1.0);
        kit::DialogView dialog(request, width, [](int) {}, kit, scheduler);
        // A widget without a height that depends on its width answers -1 here, and then the size
        // hint decides.
        const int height = dialog.heightForWidth(int(width)) > 0 ? dialog.heightForWidth(int(width)) : dialog.sizeHint().height();
        shoot(dialog, QStringLiteral("snippet-arguments"), QSize(int(width), height));
    }
}

} // namespace
} // namespace kv
