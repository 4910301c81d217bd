// The argument menu of the layout editor over a draft: its items with and without quicklinks,
// what each choice stores, the label for each kind of destination, and the URL field that
// follows the selected entry.
#include "windows/editor/window_layout_argument_field.h"

#include "windows/editor/layout_field_chrome.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace kv {
namespace {

const WindowLayoutDisplay kDisplay{QStringLiteral("aaaa"), QStringLiteral("Built-in Display")};
const QString kHome = QStringLiteral("/home/ada");

// The fixture has one web address and one tilde path, so a write to the wrong entry shows up as a
// changed value.
WindowLayout twoEntries()
{
    WindowLayout layout;
    layout.name = QStringLiteral("Work");
    WindowLayoutEntry browser;
    browser.bundleID = QStringLiteral("firefox");
    browser.display = kDisplay;
    browser.argument = QStringLiteral("https://example.com");
    WindowLayoutEntry files = browser;
    // The copy above took the browser's id as well. Without a new one, the tests could not select
    // the second entry by id.
    files.id = QUuid::createUuid();
    files.bundleID = QStringLiteral("org.gnome.Nautilus");
    files.argument = QStringLiteral("~/Projects");
    layout.entries = {browser, files};
    return layout;
}

// Holds the draft, the answers given to the field and the field itself. The field keeps a
// reference to the draft and its callbacks capture this rig, so `field` is declared last to be
// destroyed first, and a rig has to stay where it was built.
struct ArgumentRig {
    explicit ArgumentRig(const std::optional<WindowLayout>& layout = twoEntries())
        : draft(layout, false, {kDisplay})
    {
        WindowLayoutArgumentField::Environment environment;
        // Reads the member at call time, so a test can change the list after the field exists.
        environment.quicklinks = [this] { return quicklinks; };
        environment.choosePath = [this](bool folder, QWidget*) {
            // Records which kind was asked for. `chosen` starts empty, which the field takes as a
            // cancel.
            asked.push_back(folder);
            return chosen;
        };
        environment.homeDirectory = kHome;
        field = std::make_unique<WindowLayoutArgumentField>(draft, environment);
    }
    QStringList menuTitles()
    {
        QStringList titles;
        // Brackets mark the section heading, which Qt keeps as a separator action with a text, so
        // it cannot be mistaken for a choice.
        for (QAction* action : field->menu()->actions())
            titles << (action->isSeparator() ? QStringLiteral("[") + action->text() + QStringLiteral("]") : action->text());
        return titles;
    }
    void pick(const QString& title)
    {
        // Matches the action's raw text, so a name with an ampersand has to be given with it
        // doubled. Triggering the action needs no open menu.
        for (QAction* action : field->menu()->actions())
            if (!action->isSeparator() && action->text() == title)
                return action->trigger();
        // Reached only when nothing matched. It marks the test as failed but lets it run on.
        ADD_FAILURE() << "no menu item " << title.toStdString();
    }
    QLineEdit* url() { return field->findChild<QLineEdit*>(QStringLiteral("windowLayoutArgumentURL")); }
    // Asks whether the field would be visible if its parent were shown, so most tests need no
    // window. A hidden frame around the line edit counts as hidden.
    bool urlShown() { return url()->isVisibleTo(field.get()); }
    std::optional<QString> argument(std::size_t index) const { return draft.entries().at(index).argument; }

    WindowLayoutDraft draft;
    std::vector<std::pair<QString, QString>> quicklinks;
    std::optional<QString> chosen;
    std::vector<bool> asked;
    std::unique_ptr<WindowLayoutArgumentField> field;
};

using Destination = WindowLayoutArgumentField::Destination;

TEST(WindowLayoutArgumentField, MenuHasFourItemsThenTheQuicklinksInStoredOrder)
{
    ArgumentRig rig;
    // The quicklink list is still empty, so neither the heading nor a separator appears.
    EXPECT_EQ(rig.menuTitles(), (QStringList{"None", "Choose File\u2026", "Choose Folder\u2026", "Enter URL\u2026"}));

    // Read each time the menu opens; a name is shown as written, ampersand and all.
    rig.quicklinks = {{QStringLiteral("Search & Find"), QStringLiteral("https://duck.example/?q={Query}")},
                      {QStringLiteral("Docs"), QStringLiteral("~/Documents")}};
    // The doubled ampersand is how Qt writes a literal one in menu text. A single one would be
    // taken as a mnemonic mark.
    EXPECT_EQ(rig.menuTitles(), (QStringList{"None", "Choose File\u2026", "Choose Folder\u2026", "Enter URL\u2026",
                                             "[Quicklinks]", "Search && Find", "Docs"}));

    // A quicklink's link is stored unchanged, placeholders included; the URL field closes.
    rig.pick(QStringLiteral("Enter URL\u2026"));
    EXPECT_TRUE(rig.urlShown());
    rig.pick(QStringLiteral("Search && Find"));
    EXPECT_FALSE(rig.urlShown());
    EXPECT_EQ(rig.argument(0), QStringLiteral("https://duck.example/?q={Query}"));
    // This text names no destination, so storing it and showing it part ways: the draft holds it
    // and the label reads "None".
    rig.field->useQuicklink(QStringLiteral("{Browser} {Query}"));
    EXPECT_EQ(rig.argument(0), QStringLiteral("{Browser} {Query}"));
    EXPECT_EQ(rig.field->destinationLabel(), (Destination{std::nullopt, QStringLiteral("None")}));

    rig.pick(QStringLiteral("None"));
    EXPECT_EQ(rig.argument(0), std::nullopt);
    // Choosing "None" clears the selected entry alone; the other keeps its path.
    EXPECT_EQ(rig.argument(1), QStringLiteral("~/Projects"));
}

TEST(WindowLayoutArgumentField, LabelTellsTheKindOfDestination)
{
    // Each row gives the typed text, the expected symbol and the expected label. An address
    // without a scheme is shown with https, and a tilde path is shown expanded: ~/Projects under
    // /home/ada reads /home/ada/Projects.
    const struct {
        const char* typed;
        std::optional<QString> symbol;
        QString text;
    } cases[] = {
        {"example.com", QStringLiteral("globe"), QStringLiteral("https://example.com")},
        {"http://example.com/a", QStringLiteral("globe"), QStringLiteral("http://example.com/a")},
        // The address as it is written out, escapes and all.
        {"https://example.com/a%20b", QStringLiteral("globe"), QStringLiteral("https://example.com/a%20b")},
        {"smb://nas/share", QStringLiteral("externaldrive.connected.to.line.below"), QStringLiteral("smb://nas/share")},
        {"obsidian://open?vault=a", QStringLiteral("arrow.up.forward.app"), QStringLiteral("obsidian://open?vault=a")},
        {"file:///srv/data", QStringLiteral("folder"), QStringLiteral("/srv/data")},
        {"~/Projects", QStringLiteral("folder"), QStringLiteral("/home/ada/Projects")},
        {"not a destination", std::nullopt, QStringLiteral("None")},
    };
    ArgumentRig rig;
    // Opened once for all rows; typing does not close it.
    rig.field->beginURLEntry();
    auto* label = rig.field->findChild<QLabel*>(QStringLiteral("windowLayoutArgumentLabel"));
    auto* icon = rig.field->findChild<QLabel*>(QStringLiteral("windowLayoutArgumentIcon"));
    for (const auto& c : cases) {
        // Selecting everything makes the first key replace the previous row's text. Each key
        // writes to the draft, so the checks see the state after the last one.
        rig.url()->selectAll();
        QTest::keyClicks(rig.url(), QString::fromUtf8(c.typed));
        // Stored as typed, whether or not it names a destination.
        EXPECT_EQ(rig.argument(0), QString::fromUtf8(c.typed)) << c.typed;
        EXPECT_EQ(rig.field->destinationLabel(), (Destination{c.symbol, c.text})) << c.typed;
        // Read through the accessible name because this label paints its own string and leaves
        // QLabel's text empty.
        EXPECT_EQ(label->accessibleName(), c.text) << c.typed;
        QAccessibleInterface* menu = QAccessible::queryAccessibleInterface(rig.field->findChild<QToolButton*>(QStringLiteral("windowLayoutArgumentMenu")));
        // An ASSERT, as the next lines go through this pointer.
        ASSERT_TRUE(menu);
        EXPECT_EQ(menu->text(QAccessible::Name), QStringLiteral("Argument"));
        EXPECT_EQ(menu->text(QAccessible::Description), c.text) << c.typed;
        // The icon has to disappear along with the symbol, or the previous row's would stay beside
        // "None".
        EXPECT_EQ(icon->isVisibleTo(rig.field.get()), c.symbol.has_value()) << c.typed;
    }

    // Emptying the field stores nothing; the field stays for the next address.
    rig.url()->selectAll();
    QTest::keyClick(rig.url(), Qt::Key_Backspace);
    // An empty string typed by the user ends up as no argument at all, not as an empty one.
    EXPECT_EQ(rig.argument(0), std::nullopt);
    EXPECT_EQ(rig.field->destinationLabel().text, QStringLiteral("None"));
    EXPECT_TRUE(rig.urlShown());
}

TEST(WindowLayoutArgumentField, ChosenPathsAreStoredWithATildeAndACancelChangesNothing)
{
    ArgumentRig rig;
    // Moves to the entry with the tilde path; the first entry then serves as the control checked
    // at the end.
    rig.draft.select(rig.draft.entries()[1].id);
    rig.field->beginURLEntry();
    // "Enter URL…" starts from the stored text, tilde and all.
    EXPECT_EQ(rig.url()->text(), QStringLiteral("~/Projects"));

    // `chosen` is still empty, so this is the cancel: the question was asked once, for a file, yet
    // the path and the open URL field are as before.
    rig.pick(QStringLiteral("Choose File\u2026"));
    EXPECT_EQ(rig.asked, std::vector<bool>{false});
    EXPECT_EQ(rig.argument(1), QStringLiteral("~/Projects"));
    EXPECT_TRUE(rig.urlShown());

    // The rows cover a trailing slash inside home, home itself, a sibling that merely begins with
    // the same letters, and a path elsewhere.
    const struct {
        QString chosen;
        QString stored;
    } paths[] = {
        {QStringLiteral("/home/ada/Code/kestrova/"), QStringLiteral("~/Code/kestrova")},
        {QStringLiteral("/home/ada"), QStringLiteral("~")},
        {QStringLiteral("/home/adam/notes"), QStringLiteral("/home/adam/notes")},
        {QStringLiteral("/srv/data"), QStringLiteral("/srv/data")},
    };
    for (const auto& p : paths) {
        rig.chosen = p.chosen;
        rig.pick(QStringLiteral("Choose Folder\u2026"));
        EXPECT_EQ(rig.argument(1), p.stored) << p.chosen.toStdString();
        // The first row closes the field left open by the cancel; the later ones check that it
        // stays closed.
        EXPECT_FALSE(rig.urlShown());
    }
    // The last request was for a folder, where the cancelled one was for a file.
    EXPECT_EQ(rig.asked.back(), true);
    rig.chosen = QStringLiteral("/home/ada/Code/kestrova");
    rig.field->choosePath(true);
    // What was stored as ~/Code/kestrova is shown in full, so shortening and expanding agree on
    // the home folder.
    EXPECT_EQ(rig.field->destinationLabel(), (Destination{QStringLiteral("folder"), QStringLiteral("/home/ada/Code/kestrova")}));
    EXPECT_EQ(rig.argument(0), QStringLiteral("https://example.com"));
}

TEST(WindowLayoutArgumentField, UrlFieldFollowsTheSelectedEntry)
{
    ArgumentRig rig;
    rig.field->beginURLEntry();
    QTest::keyClicks(rig.url(), QStringLiteral("/x"));
    EXPECT_EQ(rig.argument(0), QStringLiteral("https://example.com/x"));

    // Another entry chosen: the field stays open with its text, and nothing is written until
    // that text changes; its next change goes to the entry selected then.
    rig.draft.select(rig.draft.entries()[1].id);
    EXPECT_TRUE(rig.urlShown());
    EXPECT_EQ(rig.url()->text(), QStringLiteral("https://example.com/x"));
    EXPECT_EQ(rig.argument(1), QStringLiteral("~/Projects"));
    // The text left from the first entry plus /a goes to the second entry as a whole, replacing
    // ~/Projects. The first keeps what it had when the selection moved.
    QTest::keyClicks(rig.url(), QStringLiteral("/a"));
    EXPECT_EQ(rig.argument(0), QStringLiteral("https://example.com/x"));
    EXPECT_EQ(rig.argument(1), QStringLiteral("https://example.com/x/a"));

    // No entry left selected: the field closes and typing has nowhere to go.
    rig.draft.removeSelectedEntry();
    // Cleared explicitly, so the check does not depend on what the removal leaves selected.
    rig.draft.setSelectedEntryID(std::nullopt);
    EXPECT_FALSE(rig.urlShown());
}

TEST(WindowLayoutArgumentField, WithNoEntrySelectedEveryChoiceLeavesTheEntriesAlone)
{
    ArgumentRig rig;
    rig.draft.setSelectedEntryID(std::nullopt);
    // A copy taken before any choice, to compare against at the end.
    const auto before = rig.draft.entries();
    rig.quicklinks = {{QStringLiteral("Docs"), QStringLiteral("~/Documents")}};
    rig.chosen = QStringLiteral("/home/ada/x");
    // The titles are collected once, but each pick() refills the menu, so no action from an
    // earlier filling is used. "Enter URL…" is among them and closes again at once.
    for (const QString& title : rig.menuTitles())
        if (!title.startsWith(u'['))
            rig.pick(title);
    // The keys are sent straight to the line edit even though it is closed, so the write is tried
    // with no entry to receive it.
    QTest::keyClicks(rig.url(), QStringLiteral("example.org"));
    EXPECT_EQ(rig.draft.entries(), before);
    EXPECT_EQ(rig.field->destinationLabel().text, QStringLiteral("None"));

    // No layout at all, as opposed to one with nothing selected: the address has to start empty
    // rather than read a missing entry.
    ArgumentRig empty(std::nullopt);
    empty.field->clear();
    empty.field->beginURLEntry();
    EXPECT_EQ(empty.url()->text(), QString());
    EXPECT_EQ(empty.field->destinationLabel().text, QStringLiteral("None"));
}

// The menu and the URL field sit in the editor's field frame: 28 high, a faint fill and a
// hairline that takes the accent colour only while the URL field has the keyboard; a click in
// the frame's inset opens the menu.
TEST(WindowLayoutArgumentField, TheMenuAndTheURLFieldSitInTheFieldFrame)
{
    ArgumentRig rig;
    rig.field->resize(300, 120);
    // Shown for real here, since keyboard focus, grabbed pixels and the popup need a window.
    rig.field->show();
    QApplication::setActiveWindow(rig.field.get());
    rig.draft.select(rig.draft.entries().front().id);
    rig.pick(QStringLiteral("Enter URL\u2026"));
    auto* menuButton = rig.field->findChild<QToolButton*>(QStringLiteral("windowLayoutArgumentMenu"));
    ASSERT_NE(menuButton, nullptr);
    // The layout made the frame the control's parent. LayoutFieldChrome has no Q_OBJECT, so
    // dynamic_cast does the check.
    auto* menuFrame = dynamic_cast<LayoutFieldChrome*>(menuButton->parentWidget());
    auto* urlFrame = dynamic_cast<LayoutFieldChrome*>(rig.url()->parentWidget());
    ASSERT_TRUE(menuFrame && urlFrame) << "a control of the editor sits outside the field frame";
    // Lets pending layout work finish, so the sizes and positions below are final.
    QApplication::processEvents();
    EXPECT_EQ(menuFrame->height(), 28);
    EXPECT_EQ(urlFrame->height(), 28);
    EXPECT_EQ(rig.url()->geometry().left(), 8);
    // Without a caption, the field is named by its example address, as the menu is by its heading.
    EXPECT_EQ(QAccessible::queryAccessibleInterface(rig.url())->text(QAccessible::Name), QStringLiteral("https://example.com"));
    EXPECT_EQ(QAccessible::queryAccessibleInterface(menuButton)->text(QAccessible::Name), QStringLiteral("Argument"));

    const QColor accent = rig.field->palette().color(QPalette::Highlight);
    // Halfway down the left edge, clear of the rounded corners. The hairline covers x 0 to 1, so
    // at a scale of 1 pixel 0 has the pure stroke colour.
    const auto edge = [](QWidget* frame) { return frame->grab().toImage().pixelColor(0, frame->height() / 2); };
    // Checked before focus is given, so the match below can only come from the focus change.
    EXPECT_NE(edge(urlFrame), accent);
    rig.url()->setFocus();
    // Focus may arrive later than the request, so wait for it before grabbing pixels.
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.url()->hasFocus(); }, 5000));
    EXPECT_EQ(edge(urlFrame), accent) << "the focused URL field's frame is not lit";
    EXPECT_NE(edge(menuFrame), accent) << "the menu's frame showed focus";

    // The button starts at x 8, so x 3 hits the frame at mid height, and its release handler
    // clicks the button. The popup does not block, which lets the test go on to wait for it.
    QTest::mouseClick(menuFrame, Qt::LeftButton, {}, QPoint(3, 14));
    EXPECT_TRUE(QTest::qWaitFor([&] { return rig.field->menu()->isVisible(); }, 5000)) << "a click in the inset did not open the menu";
    rig.field->menu()->hide();
}

} // namespace
} // namespace kv
