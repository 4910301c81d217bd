/*
 * Tests the launcher lists and the fallbacks model against in-memory stores, with real Qt widgets
 * where layout, focus or painting matters. The model tests call the functions directly with
 * hand-made entries. The widget tests build a row, a table or a whole section on a Stores fixture,
 * act on its controls and then read back both the store and the widgets. Tests that measure
 * positions or pixels show the widget and run processEvents() first, because the layout has not
 * placed anything before that.
 */
#include "launcher/apps/ui/launcher_items_section.h"

#include "hotkeys/hot_key_manager.h"
#include "hotkeys/ui/shortcut_recorder.h"
#include "launcher/alias_store.h"
#include "launcher/visibility_store.h"
#include "platform/memory/memory_hot_key_registrar.h"
#include "platform/memory/memory_key_event_source.h"
#include "platform/memory/memory_user_defaults.h"
#include "testing/manual_clock.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>

#include <QPixmap>
#include <gtest/gtest.h>

namespace kv {
namespace {

// The member order matters: the scheduler is built on the clock, the centre on the registrar, and
// the manager on four members above it. Aliases and visibility share one set of defaults. A test
// declares this before its widgets, since an alias field keeps a reference to the alias store.
struct Stores {
    testing::ManualClock clock;
    testing::ManualScheduler scheduler{clock};
    MemoryHotKeyStorage hotKeyDefaults;
    MemoryHotKeyRegistrar registrar;
    HotKeyCenter center{registrar};
    MemoryKeyEventSource keys;
    ModifierTapMonitor monitor{keys, scheduler};
    HotKeyManager manager{hotKeyDefaults, center, monitor, scheduler};
    MemoryUserDefaults defaults;
    AliasStore aliases{defaults};
    VisibilityStore visibility{defaults};
    // The last member, the icon provider, is left empty; a row then skips its pixmap.
    LauncherItemStores items() { return {visibility, aliases, manager, {}}; }
};

// The id and the bundle ID differ on purpose: lists are compared by id, while the tests below find
// aliases, hidden state and shortcuts under the bundle ID.
AppEntry app(const QString& bundleID, const QString& name)
{
    AppEntry entry;
    entry.kind = AppEntry::Kind::application;
    entry.id = "/usr/share/applications/" + bundleID + ".desktop";
    entry.bundleID = bundleID;
    entry.name = name;
    return entry;
}

TEST(LauncherItemsModelTest, FilterKeepsCatalogueOrderAndOnlySearchHits)
{
    AppEntry owned = app("owned", "Owned");
    // Of the right kind, but an entry with a settings owner is left out of the list.
    owned.settingsOwner = SettingsTab::notes;
    AppEntry command;
    command.kind = AppEntry::Kind::command;
    command.id = "command:about";
    // The catalogue has Beta before Alpha while the search answers Alpha first, so a result in
    // search order would fail the comparisons below.
    const std::vector<AppEntry> apps{app("b", "Beta"), owned, command, app("a", "Alpha")};
    int searches = 0;
    const auto search = [&](const QString&, qsizetype limit) {
        ++searches;
        EXPECT_EQ(limit, 200);
        return std::vector<AppEntry>{app("a", "Alpha"), app("b", "Beta")}; // rank order
    };
    // With an empty query the two plain applications come back, at catalogue places 0 and 3, and
    // the counter shows that the search was not asked.
    EXPECT_EQ(LauncherItemsModel::entryIDs(LauncherItemsModel::filteredEntries(apps, AppEntry::Kind::application, "", search)),
              (QStringList{apps[0].id, apps[3].id}));
    EXPECT_EQ(searches, 0);
    // Both entries are found, yet Beta still comes first: the search decides membership only, not
    // order.
    EXPECT_EQ(LauncherItemsModel::entryIDs(LauncherItemsModel::filteredEntries(apps, AppEntry::Kind::application, "x", search)),
              (QStringList{apps[0].id, apps[3].id}));
    EXPECT_EQ(LauncherItemsModel::emptyText("zz", "Nothing here yet."), "No matches for “zz”.");
    EXPECT_EQ(LauncherItemsModel::emptyText("", "Nothing here yet."), "Nothing here yet.");
    // One row: 45 * 1 - 21 = 24.
    EXPECT_EQ(LauncherItemsModel::tableHeight(1), 24);
}

TEST(LauncherItemsSectionTest, SwitchFilterRowsAndInPlaceRefresh)
{
    Stores s;
    std::vector<AppEntry> apps{app("org.a", "Alpha"), app("org.b", "Beta")};
    // The section calls this source again at each refresh, so the captured list must outlive it.
    LauncherItemsSection section([&] { return apps; },
                                 [&](const QString& query, qsizetype) {
                                     std::vector<AppEntry> hits;
                                     for (const AppEntry& e : apps)
                                         if (e.name.contains(query, Qt::CaseInsensitive))
                                             hits.push_back(e);
                                     return hits;
                                 },
                                 s.items(), AppEntry::Kind::application, "Applications", "Search applications…",
                                 "Nothing here yet.");
    ASSERT_EQ(section.table()->rows().size(), 2u);
    // The count rises only when the list of ids changes and the rows are rebuilt. Comparing with
    // it later tells a refresh in place from a rebuild.
    const int reloads = section.table()->reloadCount();

    // An alias typed into the row goes to the store; the list refreshes in place.
    LauncherItemRow* beta = section.table()->rows()[1];
    // setText() does not emit editingFinished, so the signal is sent by hand to make the field
    // store its text.
    beta->aliasField()->setText("bb");
    Q_EMIT beta->aliasField()->editingFinished();
    EXPECT_EQ(s.aliases.alias("org.b"), "bb");
    ASSERT_NE(beta->recorder(), nullptr);
    EXPECT_EQ(beta->recorder()->action(), HotKeyAction::app("org.b"));
    // A screen reader meets the recorder by the item it sets, not by its prompt alone.
    EXPECT_EQ(QAccessible::queryAccessibleInterface(beta->recorder())->text(QAccessible::Name), QStringLiteral("Beta"));

    // Hiding dims the label but keeps the row and its shortcut recorder.
    beta->shownBox()->setChecked(false);
    EXPECT_TRUE(s.visibility.hiddenItemKeys().contains("org.b"));
    // Unticking the box writes to the visibility store, whose observer refreshes the section
    // before setChecked() returns; no event loop is needed here.
    EXPECT_DOUBLE_EQ(section.table()->rows()[1]->labelOpacity(), LauncherItemsModel::kDisabledOpacity);
    // The ids are the same, so the table kept its row objects. A rebuild here would have taken the
    // field being edited away from the user.
    EXPECT_EQ(section.table()->reloadCount(), reloads);
    EXPECT_EQ(section.table()->rows()[1], beta);

    // Tab in an alias field moves to the next row's; in the last row it is not taken.
    QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
    // The filter is called directly, so its return value can be checked without a shown window:
    // true means the key was used up, false leaves it to Qt's own focus handling.
    EXPECT_TRUE(section.table()->eventFilter(section.table()->rows()[0]->aliasField(), &tab));
    EXPECT_FALSE(section.table()->eventFilter(beta->aliasField(), &tab));
    QKeyEvent backTab(QEvent::KeyPress, Qt::Key_Tab, Qt::ShiftModifier);
    EXPECT_FALSE(section.table()->eventFilter(section.table()->rows()[0]->aliasField(), &backTab));
    // Out of the alias field otherwise (Shift+Tab from the next row), keys meet the row's
    // controls in the order they are drawn: alias, shortcut, check box.
    const auto tabNeighbour = [](QWidget* from, bool forward) {
        // The focus chain is a ring that also holds widgets Tab does not stop at. Those are passed
        // over, and the walk ends at its start if no other stop exists.
        QWidget* at = from;
        do
            at = forward ? at->nextInFocusChain() : at->previousInFocusChain();
        while (at != from && !(at->focusPolicy() & Qt::TabFocus));
        return at;
    };
    // The row creates its check box before the recorder, so without the explicit tab order the box
    // would come first.
    EXPECT_EQ(tabNeighbour(beta->recorder(), true), static_cast<QWidget*>(beta->shownBox()));
    EXPECT_EQ(tabNeighbour(beta->recorder(), false), static_cast<QWidget*>(beta->aliasField()));

    section.filterField()->setText("zzz");
    // The section itself is never shown, so isVisible() would be false in any case; isVisibleTo()
    // asks whether the label would appear along with it.
    EXPECT_TRUE(section.emptyLabel()->isVisibleTo(&section));
    EXPECT_EQ(section.emptyLabel()->text(), "No matches for “zzz”.");
    // The ids change here and the rows are rebuilt, so the beta pointer must not be used from this
    // point on.
    section.filterField()->setText("alp");
    ASSERT_EQ(section.table()->rows().size(), 1u);
    section.filterField()->clear();
    EXPECT_EQ(section.table()->rows().size(), 2u);

    // The kind switched off dims and disables the list.
    s.visibility.setKindHidden(AppEntry::Kind::application, true);
    EXPECT_TRUE(section.isKindOff());
    EXPECT_DOUBLE_EQ(section.contentOpacity(), LauncherItemsModel::kDisabledOpacity);
    s.visibility.setKindHidden(AppEntry::Kind::application, false);
    // At full strength the opacity effect is removed altogether, and a widget without one reads as
    // 1.0.
    EXPECT_DOUBLE_EQ(section.contentOpacity(), 1.0);
}

// A row whose item no shortcut opens (an extension's command) keeps the recorder's room: its
// alias field stands in the alias column with the other rows', not in the shortcut column.
TEST(LauncherItemsSectionTest, AliasFieldsLineUpWithAndWithoutAShortcut)
{
    Stores s;
    AppEntry command;
    command.kind = AppEntry::Kind::extensionCommand;
    command.id = QStringLiteral("extension:demo/run");
    command.name = QStringLiteral("Run Demo");
    // Guards the premise: if this kind had a shortcut action, both rows would have a recorder and
    // the comparison would prove nothing.
    ASSERT_FALSE(command.hotKeyAction());
    LauncherItemsTable table(s.items());
    table.setEntries({app("org.a", "Alpha"), command}, true);
    table.resize(600, table.sizeHint().height());
    table.show();
    QApplication::processEvents();
    ASSERT_EQ(table.rows().size(), 2u);
    // Positions are taken relative to the table, because x() alone counts from each field's own
    // row.
    const auto left = [&](const QWidget* widget) { return widget->mapTo(&table, QPoint(0, 0)).x(); };
    ASSERT_NE(table.rows()[0]->recorder(), nullptr);
    EXPECT_EQ(table.rows()[1]->recorder(), nullptr);
    // Equal only if the placeholder has the recorder's width and also gets the layout's spacing on
    // both sides.
    EXPECT_EQ(left(table.rows()[1]->aliasField()), left(table.rows()[0]->aliasField()));
    EXPECT_EQ(left(table.rows()[1]->shownBox()), left(table.rows()[0]->shownBox()));
}

// A row paints its entry's icon in the 25-point box itself, dimmed with the name while the
// entry is hidden: a screen reader meets the name and the controls, no nameless picture.
TEST(LauncherItemsSectionTest, ARowsIconIsPaintedNotAPictureForAScreenReader)
{
    Stores s;
    LauncherItemStores stores = s.items();
    // A plain red square makes the icon recognisable from a single pixel.
    stores.icons = [](const AppEntry&, int side) {
        QPixmap icon(side, side);
        icon.fill(QColor(200, 30, 30));
        return icon;
    };
    LauncherItemRow row(app("org.a", "Alpha"), false, stores);
    row.resize(600, LauncherItemsModel::kRowHeight);
    row.show();
    QApplication::processEvents();
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(&row);
    ASSERT_TRUE(face);
    // An icon shown through a QLabel would turn up among these children as a graphic without a
    // name.
    for (int i = 0; i < face->childCount(); ++i) {
        QAccessibleInterface* child = face->child(i);
        EXPECT_FALSE(child->role() == QAccessible::Graphic && child->text(QAccessible::Name).isEmpty()) << "a nameless picture";
    }
    const auto redAt = [&](const QPoint& at) { return qRed(row.grab().toImage().pixel(at)) ; };
    const QPoint centre = row.iconBox().center();
    EXPECT_GT(redAt(centre), 180);
    // This stores the entry as hidden, but a row on its own has no section observing the store, so
    // refresh() is called by hand.
    row.shownBox()->setChecked(false);
    row.refresh(app("org.a", "Alpha"), true);
    QApplication::processEvents();
    const QColor dimmed = row.grab().toImage().pixelColor(centre);
    // Red minus green is 200 - 30 = 170 at full strength. At opacity 0.45 over a grey background,
    // which adds equally to both, about 77 remains, well under 120.
    EXPECT_LT(dimmed.red() - dimmed.green(), 120) << "the icon of a hidden entry is not dimmed";
}

TEST(LauncherItemsSectionTest, TabToARowBelowTheVisiblePartScrollsItIntoView)
{
    Stores s;
    std::vector<AppEntry> apps;
    // Thirty rows of 45 make 1350 pixels, far more than the 200 of the area. The number is padded
    // to two digits, as in org.app07, so each key is distinct and of equal length.
    for (int i = 0; i < 30; ++i)
        apps.push_back(app(QStringLiteral("org.app%1").arg(i, 2, 10, QChar(u'0')), QStringLiteral("App %1").arg(i)));
    QScrollArea area;
    area.setWidgetResizable(true);
    area.resize(500, 200);
    auto* section = new LauncherItemsSection([&] { return apps; }, [&](const QString&, qsizetype) { return apps; }, s.items(),
                                             AppEntry::Kind::application, "Applications", "Search applications…", "Nothing here yet.");
    area.setWidget(section);
    area.show();
    QApplication::processEvents();
    ASSERT_EQ(area.verticalScrollBar()->value(), 0);

    // The first row whose field lies wholly below the visible part, and the one above it.
    const auto& rows = section->table()->rows();
    // Starts at 1 so that a row above, from which Tab is pressed, always exists.
    std::size_t below = 1;
    // The scroll bar is at 0, so a position within the section equals one within the viewport and
    // can be compared with its height.
    while (below < rows.size() && rows[below]->aliasField()->mapTo(section, QPoint(0, rows[below]->aliasField()->height())).y() <= area.viewport()->height())
        ++below;
    ASSERT_LT(below, rows.size());
    QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
    // The table moves the focus itself here, so it also has to ask the scroll area to bring the
    // next row into view.
    ASSERT_TRUE(section->table()->eventFilter(rows[below - 1]->aliasField(), &tab));
    QApplication::processEvents();
    const QLineEdit* field = rows[below]->aliasField();
    // Mapped to the viewport this time, because the section has moved under it.
    const int top = field->mapTo(area.viewport(), QPoint(0, 0)).y();
    EXPECT_GE(top, 0);
    EXPECT_LE(top + field->height(), area.viewport()->height());
}

// A long name gives way in a narrow pane: the row's fields and checkbox stay inside it and the
// name ends in "…", whole in its tooltip.
TEST(LauncherItemsSectionTest, ALongNameLeavesTheRowsFieldsInsideANarrowPane)
{
    Stores s;
    const QString longName = QStringLiteral("Create Layout from Current Windows and Keep Them Together Forever");
    std::vector<AppEntry> apps{app("org.long", longName), app("org.b", "Beta")};
    QScrollArea area;
    area.setWidgetResizable(true);
    // The area resizes the section to its own width, but not below the section's minimum. A name
    // label demanding its full text width would therefore bring up the horizontal scroll bar.
    area.resize(480, 300);
    auto* section = new LauncherItemsSection([&] { return apps; }, [&](const QString&, qsizetype) { return apps; }, s.items(),
                                             AppEntry::Kind::application, "Applications", "Search applications…", "Nothing here yet.");
    area.setWidget(section);
    area.show();
    QApplication::processEvents();

    LauncherItemRow* row = section->table()->rows()[0];
    EXPECT_FALSE(area.horizontalScrollBar()->isVisible()) << "the pane scrolls sideways";
    const QPoint boxRight = row->shownBox()->mapTo(area.viewport(), QPoint(row->shownBox()->width(), 0));
    EXPECT_LE(boxRight.x(), area.viewport()->width()) << "the checkbox is cut off";
    const QLabel* name = row->nameLabel();
    // Narrower than its text, so the label really had to shorten it; otherwise the tooltip check
    // would not cover the case meant here.
    EXPECT_LT(name->width(), name->fontMetrics().horizontalAdvance(longName));
    EXPECT_EQ(name->toolTip(), longName);
}

TEST(FallbacksPaneModelTest, MoveAndSwitchOff)
{
    Stores s;
    FallbackStore store(s.defaults);
    // Quicklinks are off and none exist, so the list rests on the built-in fallbacks. The moves
    // below need at least two of them.
    FallbackCoordinator::Environment environment;
    environment.aiEnabled = [] { return true; };
    environment.fileSearchEnabled = [] { return true; };
    environment.quicklinksEnabled = [] { return false; };
    environment.quicklinks = [] { return std::vector<FallbackQuicklink>{}; };
    FallbackCoordinator coordinator(store, s.visibility, environment);
    FallbacksPaneModel model(store, coordinator);
    const auto before = model.order();
    ASSERT_GE(before.size(), 2u);

    model.move(0, +1);
    EXPECT_EQ(model.order()[0], before[1]);
    // Moving row 1 up undoes moving row 0 down, which shows that both directions swap the same
    // pair.
    model.move(1, -1);
    EXPECT_EQ(model.order(), before);
    // One move stores a place for each fallback shown, not just for the two that changed places.
    EXPECT_EQ(store.orderedIDs().size(), qsizetype(before.size()));
    // The target would be 0 - 1 = -1, so the move is dropped.
    model.move(0, -1); // off the list
    EXPECT_EQ(model.order(), before);

    model.setEnabled(0, false);
    EXPECT_TRUE(store.disabledIDs().contains(before[0].key()));
    EXPECT_EQ(model.order(), before); // a switched-off fallback keeps its place
}

} // namespace
} // namespace kv
