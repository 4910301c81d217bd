// The custom command list, preview and editor offscreen: what the rows, menus, keys and form
// do, and screenshots in light and dark in the build folder ("screenshots/commands-ui").
#include "commands/ui/custom_command_editor_screen.h"
#include "commands/ui/custom_command_list_screen.h"
#include "commands/ui/custom_command_list_view.h"

#include "commands/commands_test_support.h"
#include "commands/custom_command_coordinator.h"
#include "palette/core/palette_coordinator.h"
#include "palette/core/palette_state.h"
#include "commands/ui/custom_command_editor_presence.h"
#include "launcher/ui/launcher_list_view.h"
#include "launcher/ui/entry_tile_check.h"
#include "palette/kit/kit_environment.h"
#include "testing/event_loop.h"
#include "testing/screenshots.h"
#include "testing/temp_home.h"

#include <QAbstractButton>
#include <chrono>
#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QPointer>
#include <QTextBlock>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include "palette/kit/ui/scroll_masks.h"
#include "palette/kit/ui/thin_scrollbar.h"
#include "palette/kit/ui/tooltip_bubble.h"

#include <QPainter>

#include "palette/kit/ui/form_fields.h"
#include "palette/kit/ui/form_text_area.h"

#include <gtest/gtest.h>

namespace kv {
namespace {

class ScreenHost final : public CustomCommandHost {
public:
    explicit ScreenHost(PaletteState& palette) : palette(palette) {}
    bool customCommandsEnabled() const override { return true; }
    bool customCommandsShowInLauncher() const override { return true; }
    bool isPaletteVisible() const override { return true; }
    void hidePalette(bool) override {}
    void openArguments(const CustomCommand& command, const std::map<QString, QString>&) override { asked.push_back(command.id); }
    void presentDialog(kit::DialogRequest request, std::function<void(int)> answer) override
    {
        dialogs.push_back(request.title);
        answer(request.cancelIndex);
    }
    void showMessage(const QString& message, kit::DialogTone) override { messages.push_back(message); }
    void openCommandSettings() override {}
    void showOutputWindow(CommandOutputPresenter&) override {}
    void forgetCommands(const std::set<QUuid>&, const std::set<QString>&) override {}
    bool isShowingEditorScreen() const override { return palette.mode() == PaletteMode::customCommandEditor; }
    void showEditorScreen() override { palette.push(PaletteMode::customCommandEditor); }
    void leaveEditorScreen() override { palette.pop(true); }

    PaletteState& palette;
    std::vector<QUuid> asked;
    std::vector<QString> dialogs;
    std::vector<QString> messages;
};

class CustomCommandScreens : public ::testing::TestWithParam<kit::Appearance> {
protected:
    CustomCommandScreens()
    {
        environment.setAppearance(GetParam());
        palette.reset(PaletteMode::customCommands);
        coordinator = std::make_unique<CustomCommandCoordinator>(store, stores.index, host);
        const std::vector<std::tuple<const char*, const char*, bool, bool>> commands{
            {"Deploy Site", "rsync -av --delete ./public/ deploy@example.org:/srv/www/\n"
                            "ssh deploy@example.org 'systemctl reload nginx'", true, true},
            {"Empty Trash", "gio trash --empty", false, true},
            {"Hidden Backup", "restic backup ~/Documents", false, false},
            {"Off", "true", false, true}};
        for (const auto& [name, text, withArguments, shown] : commands) {
            CustomCommand c;
            c.id = QUuid::createUuid();
            c.name = QString::fromUtf8(name);
            c.command = QString::fromUtf8(text);
            c.showsInRootSearch = shown;
            if (withArguments) {
                c.arguments = {{QStringLiteral("host"), false}, {QStringLiteral("tag"), true}};
                c.showsOutput = true;
                c.requiresConfirmation = true;
                c.workingDirectory = QStringLiteral("~/sites/blog");
                c.iconSymbol = QStringLiteral("cloud");
            }
            EXPECT_TRUE(store.add(c));
        }
        store.setEnabled(false, store.commands().back().id);
    }

    CustomCommandListScreen listScreen()
    {
        CustomCommandListServices services;
        services.store = &store;
        services.palette = &palette;
        services.environment = &environment;
        services.scheduler = &scheduler;
        services.coordinator = [this]() -> CustomCommandCoordinator& { return *coordinator; };
        services.openActions = [this] { ++actionsOpened; };
        services.shortcutKeyCaps = [this](const QUuid& id) {
            return id == store.commands()[0].id ? std::vector<QString>{"Ctrl", "Alt", "D"} : std::vector<QString>{};
        };
        services.shownPreview = shownPreview;
        return CustomCommandListScreen(services);
    }

    CustomCommandEditorScreen editorScreen()
    {
        CustomCommandEditorServices services;
        services.coordinator = [this]() -> CustomCommandCoordinator& { return *coordinator; };
        services.environment = &environment;
        services.openInputMenu = [this](PopoverMenuContent content, QRectF, int index) {
            menu = std::move(content);
            menuIndex = index;
        };
        return CustomCommandEditorScreen(services);
    }

    void shoot(QWidget& widget, const QString& name)
    {
        widget.resize(750, 474);
        widget.setAutoFillBackground(true);
        QPalette colours = widget.palette();
        colours.setColor(QPalette::Window, environment.isDark() ? QColor(30, 30, 34) : QColor(246, 246, 248));
        colours.setColor(QPalette::WindowText, environment.isDark() ? Qt::white : Qt::black);
        widget.setPalette(colours);
        const QImage shot = widget.grab().toImage();
        EXPECT_GT(testing::distinctColours(shot), 8) << name.toStdString();
        const QString suffix = environment.isDark() ? QStringLiteral("-dark") : QStringLiteral("-light");
        EXPECT_TRUE(shot.save(testing::screenshotFolder(QStringLiteral("commands-ui")) + u'/' + name + suffix + QStringLiteral(".png")));
    }

    testing::TemporaryHome home;
    testing::CommandStores stores{home.paths().applicationSupport()};
    CustomCommandStore& store = stores.store;
    testing::ManualScheduler scheduler{stores.clock};
    PaletteState palette{scheduler};
    kit::KitEnvironment environment;
    ScreenHost host{palette};
    std::unique_ptr<CustomCommandCoordinator> coordinator;
    int actionsOpened = 0;
    std::shared_ptr<QPointer<QWidget>> shownPreview = std::make_shared<QPointer<QWidget>>();
    std::optional<PopoverMenuContent> menu;
    int menuIndex = -1;
};

TEST_P(CustomCommandScreens, TheListFiltersByNameAndActsOnTheSelection)
{
    palette.setQuery(QStringLiteral("  EMPTY "));
    EXPECT_EQ(listScreen().rowCount(), 1);
    palette.setQuery(QStringLiteral("gio")); // the shell text is not searched
    auto none = listScreen();
    EXPECT_EQ(none.rowCount(), 0);
    EXPECT_EQ(none.emptyText(), "No matching commands");
    EXPECT_EQ(none.primaryActionTitle(), "Create Custom Command");
    ASSERT_EQ(none.actionMenuModel(0)->items.size(), 1u);
    EXPECT_FALSE(none.actionMenuModel(0)->header);
    EXPECT_FALSE(none.rowCommand(PaletteChordCommand::commandE, 0));
    {
        // The empty state is the launcher's: a 30-high symbol, the line 8 below it, centred.
        QWidget window;
        QWidget* empty = none.content(&window, 0, ScrollIntent{});
        ASSERT_TRUE(empty);
        empty->setGeometry(0, 0, 750, 474);
        empty->show();
        auto* symbol = empty->findChild<QWidget*>(QStringLiteral("customCommandsEmptySymbol"));
        auto* line = empty->findChild<QLabel*>(QStringLiteral("customCommandsEmptyText"));
        ASSERT_TRUE(symbol && line);
        EXPECT_EQ(line->text(), "No matching commands");
        // Assistive technology meets the sentence, not an unnamed picture before it.
        EXPECT_EQ(empty->accessibleName(), "No matching commands");
        if (QAccessibleInterface* read = QAccessible::queryAccessibleInterface(empty)) {
            for (int i = 0; i < read->childCount(); ++i)
                EXPECT_NE(read->child(i)->role(), QAccessible::Graphic) << "child " << i;
        }
        EXPECT_EQ(symbol->height(), 30);
        EXPECT_EQ(line->geometry().top() - symbol->geometry().bottom() - 1, 8);
        EXPECT_NEAR((symbol->geometry().top() + line->geometry().bottom()) / 2.0, 474 / 2.0, 2);
        // A light/dark switch while the screen shows draws the line in the new secondary colour.
        const auto secondary = [&] { return environment.color(kit::DesignTokens::textSecondary()).name(QColor::HexArgb); };
        EXPECT_TRUE(line->styleSheet().contains(secondary()));
        environment.setAppearance(environment.isDark() ? kit::Appearance::light : kit::Appearance::dark);
        EXPECT_TRUE(line->styleSheet().contains(secondary()));
        environment.setAppearance(GetParam());
    }
    none.activate(0);
    EXPECT_EQ(palette.mode(), PaletteMode::customCommandEditor);
    coordinator->closeEditor();
    EXPECT_EQ(palette.mode(), PaletteMode::customCommands);

    palette.setQuery(QStringLiteral(" "));
    auto screen = listScreen();
    ASSERT_EQ(screen.rowCount(), 3) << "the disabled command is left out";
    EXPECT_EQ(screen.primaryActionTitle(), "Run Command");
    const auto actions = screen.actionMenuModel(0);
    ASSERT_EQ(actions->items.size(), 4u);
    EXPECT_EQ(actions->header, "Deploy Site");
    EXPECT_TRUE(actions->items[3].isDestructive);
    EXPECT_EQ(actions->items[3].title, "Delete Custom Command");

    // Arguments come from the fields beside the search field; a required one missing asks for it.
    const CustomCommand deploy = screen.rows()[0];
    const auto accessory = screen.headerAccessory(0, std::nullopt);
    ASSERT_TRUE(accessory);
    EXPECT_EQ(accessory->fieldNames, (std::vector<QString>{"$1", "$2"}));
    EXPECT_EQ(accessory->firstIncompleteField, "$1");
    // The fields are the command's own, kept only while it is the selected row.
    EXPECT_EQ(accessory->viewIdentity, deploy.entryKey());
    EXPECT_FALSE(screen.headerAccessory(1, std::nullopt));
    screen.activate(0);
    EXPECT_EQ(host.asked, std::vector<QUuid>{deploy.id});

    palette.setPendingArgumentEntryID(screen.rows()[1].entryKey());
    EXPECT_EQ(listScreen().preferredRow(), 1);
    EXPECT_EQ(CustomCommandListScreen::listWidth(1.1), 319);

    EXPECT_TRUE(screen.rowCommand(PaletteChordCommand::controlX, 0));
    EXPECT_EQ(host.dialogs.back(), "Delete “Deploy Site”?");

    QWidget window;
    QWidget* content = screen.content(&window, 0, ScrollIntent{});
    ASSERT_TRUE(content);
    content->setGeometry(0, 0, 750, 474);
    auto* text = content->findChild<QPlainTextEdit*>(QStringLiteral("customCommandPreviewText"));
    ASSERT_TRUE(text);
    EXPECT_EQ(text->toPlainText(), deploy.command);
    EXPECT_TRUE(text->findChild<kit::EdgeDissolveMask*>()) << "a long command fades into the edges";
    EXPECT_TRUE(text->findChild<kit::ThinScrollbar*>()) << "with the kit's thin scroll bar";
    EXPECT_EQ(text->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    shoot(window, QStringLiteral("custom-commands-list"));
}

// A fact's value is shortened in the middle only when it does not fit beside its label: a
// folder that fits the row is shown whole, a longer one ends at the row's edge on one line.
TEST_P(CustomCommandScreens, InfoValuesAreShortenedOnlyWhereTheRowEnds)
{
    const QString fits = QStringLiteral("~/projects/clients/northwind/marketing/site-build/public/v2");
    const QString tooLong = QStringLiteral("~/") + QStringLiteral("very-deep-folder/").repeated(12) + QStringLiteral("end");
    for (const QString& folder : {fits, tooLong}) {
        SCOPED_TRACE(folder.toStdString());
        CustomCommand c;
        c.id = QUuid::createUuid();
        c.name = QStringLiteral("Folder Probe %1").arg(folder.size());
        c.command = QStringLiteral("ls");
        c.workingDirectory = folder;
        ASSERT_TRUE(store.add(c));
        palette.setQuery(c.name);
        auto screen = listScreen();
        ASSERT_EQ(screen.rowCount(), 1);
        QWidget window;
        window.resize(750, 474);
        QWidget* content = screen.content(&window, 0, ScrollIntent{});
        ASSERT_TRUE(content);
        content->setGeometry(0, 0, 750, 474);
        window.show();
        QApplication::processEvents();
        const auto rows = content->findChildren<QWidget*>(QStringLiteral("customCommandInfo"));
        ASSERT_FALSE(rows.isEmpty());
        QWidget* row = rows.front();
        const auto labels = row->findChildren<QLabel*>();
        ASSERT_EQ(labels.size(), 2);
        QLabel* value = labels[0]->text() == QStringLiteral("Run In") ? labels[1] : labels[0];
        ASSERT_TRUE(kv::testing::waitUntil([&] { return value->width() > 0; }));
        const QFontMetrics metrics(value->font());
        ASSERT_LT(metrics.horizontalAdvance(fits) + 80, row->width()) << "the fixture's short folder must fit the row";
        ASSERT_GT(metrics.horizontalAdvance(fits), row->width() * 0.6) << "and still take most of it";
        if (folder == fits) {
            EXPECT_EQ(value->text(), fits);
        } else {
            EXPECT_TRUE(value->text().contains(QChar(0x2026)));
            EXPECT_TRUE(value->text().startsWith(QStringLiteral("~/very")));
            EXPECT_TRUE(value->text().endsWith(QStringLiteral("end")));
            EXPECT_LE(metrics.horizontalAdvance(value->text()), value->width());
            EXPECT_LE(value->geometry().right(), row->contentsRect().right());
            EXPECT_GT(metrics.horizontalAdvance(value->text()), row->width() / 2) << "shortened to the room the row has";
            // The label, a gap of 6, at least 10, another 6, then the value.
            QLabel* label = value == labels[0] ? labels[1] : labels[0];
            EXPECT_EQ(value->geometry().left() - label->geometry().right() - 1, 22);
        }
    }
}

// Rendered again with the same command (an argument typed, the pointer arming hover), the
// preview stays as the user left it: scrolled, with its selection, which Ctrl+C copies; another
// command starts at the top.
TEST_P(CustomCommandScreens, ThePreviewKeepsItsPlaceAcrossRendersAndCopiesItsSelection)
{
    CustomCommand script;
    script.id = QUuid::createUuid();
    script.name = QStringLiteral("Long Script");
    QStringList lines;
    for (int i = 0; i < 80; ++i)
        lines << QStringLiteral("echo line %1").arg(i);
    script.command = lines.join(u'\n');
    ASSERT_TRUE(store.add(script));
    palette.setQuery(QStringLiteral(" "));
    const std::int64_t index = listScreen().rowCount() - 1;
    ASSERT_EQ(listScreen().rows()[std::size_t(index)].id, script.id);
    palette.setSelection(index);

    QWidget window;
    window.resize(750, 474);
    QWidget* content = listScreen().content(&window, index, ScrollIntent{});
    ASSERT_TRUE(content);
    content->setGeometry(0, 0, 750, 474);
    window.show();
    QPointer<QPlainTextEdit> text = content->findChild<QPlainTextEdit*>(QStringLiteral("customCommandPreviewText"));
    ASSERT_TRUE(text);
    ASSERT_TRUE(kv::testing::waitUntil([&] { return text->verticalScrollBar()->maximum() > 10; }));
    EXPECT_FALSE(listScreen().copyBodySelection()) << "nothing selected, so Ctrl+C copies the search text";
    text->verticalScrollBar()->setValue(text->verticalScrollBar()->maximum() / 2);
    const int scrolled = text->verticalScrollBar()->value();
    QTextCursor cursor(text->document()->findBlockByNumber(40));
    cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    text->setTextCursor(cursor);
    text->verticalScrollBar()->setValue(scrolled);

    EXPECT_EQ(listScreen().content(&window, index, ScrollIntent{}), content);
    QApplication::processEvents();
    EXPECT_EQ(content->findChild<QPlainTextEdit*>(QStringLiteral("customCommandPreviewText")), text.data());
    ASSERT_TRUE(text);
    EXPECT_EQ(text->verticalScrollBar()->value(), scrolled);
    EXPECT_EQ(text->textCursor().selectedText(), QStringLiteral("echo line 40"));
    QGuiApplication::clipboard()->clear();
    EXPECT_TRUE(listScreen().copyBodySelection());
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("echo line 40"));

    palette.setSelection(0);
    listScreen().content(&window, 0, ScrollIntent{});
    auto* other = content->findChild<QPlainTextEdit*>(QStringLiteral("customCommandPreviewText"));
    ASSERT_TRUE(other);
    EXPECT_NE(other, text.data()) << "another command's preview replaces it";
    EXPECT_EQ(other->toPlainText(), listScreen().rows()[0].command);
    EXPECT_EQ(other->verticalScrollBar()->value(), 0);
}

// A list longer than the palette scrolls: the selected row is brought into view, the first one
// rests at the very top, and clicks reach the row under the pointer wherever the list stands.
TEST_P(CustomCommandScreens, TheListScrollsToTheSelectionAndClicksTheRowUnderThePointer)
{
    for (int i = 0; i < 30; ++i) {
        CustomCommand c;
        c.id = QUuid::createUuid();
        c.name = QStringLiteral("Task %1").arg(i, 2, 10, QChar(u'0'));
        c.command = QStringLiteral("true");
        c.requiresConfirmation = true; // the host declines, so a run shows as its question
        ASSERT_TRUE(store.add(c));
    }
    const auto listIn = [this](QWidget& window, std::int64_t selection, ScrollIntent::Kind kind) {
        palette.setSelection(selection);
        QWidget* content = listScreen().content(&window, selection, ScrollIntent::make(kind));
        content->setGeometry(0, 0, 750, 474);
        window.show();
        auto* list = content->findChild<CustomCommandListView*>(QStringLiteral("customCommandList"));
        // The list settles once its viewport has its final size.
        EXPECT_TRUE(kv::testing::waitUntil([list] { return list && list->viewport()->height() > 400; }));
        QApplication::processEvents();
        return list;
    };
    QWidget window;
    window.resize(750, 474);
    const std::int64_t last = listScreen().rowCount() - 1;
    CustomCommandListView* list = listIn(window, last, ScrollIntent::Kind::follow);
    ASSERT_TRUE(list);
    EXPECT_EQ(list->width(), 290);
    const QRectF shown = list->rowRect(int(last));
    EXPECT_GT(list->verticalScrollBar()->value(), 0);
    EXPECT_GE(shown.top(), 0);
    EXPECT_LE(shown.bottom(), list->viewport()->height() + 0.5);
    // A list longer than its column scrolls with the palette's thin bar, whose thumb matches the
    // part of the list in view.
    auto* bar = list->findChild<kit::ThinScrollbar*>();
    ASSERT_TRUE(bar) << "the list has the kit's thin scroll bar";
    bar->sync();
    EXPECT_TRUE(bar->model().overflows());
    EXPECT_EQ(bar->model().metrics().offset, list->verticalScrollBar()->value());

    // A click on the row drawn at a point selects that row, also scrolled; a double click then runs it.
    const int target = int(last) - 2;
    const QPoint point = list->rowRect(target).center().toPoint();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, point);
    EXPECT_EQ(palette.selection(), target);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, point);
    EXPECT_EQ(palette.selection(), target);
    QApplication::processEvents();
    ASSERT_FALSE(host.dialogs.empty());
    EXPECT_EQ(host.dialogs.back(), listScreen().rows()[std::size_t(target)].name);

    // The first row rests at the top, its padding above it.
    QWidget again;
    again.resize(750, 474);
    CustomCommandListView* top = listIn(again, 0, ScrollIntent::Kind::follow);
    ASSERT_TRUE(top);
    EXPECT_EQ(top->verticalScrollBar()->value(), 0);
    EXPECT_EQ(top->rowRect(0).top(), 4);
    shoot(again, QStringLiteral("custom-commands-long-list"));
}

// The list moves for a new scroll request only: rendered again for another reason (the pointer
// arming hover, say) it stays where the user scrolled it; a request to centre centres the row.
TEST_P(CustomCommandScreens, TheListMovesOnlyForANewScrollRequestAndCentresOnOne)
{
    for (int i = 0; i < 30; ++i) {
        CustomCommand c;
        c.id = QUuid::createUuid();
        c.name = QStringLiteral("Task %1").arg(i, 2, 10, QChar(u'0'));
        c.command = QStringLiteral("true");
        ASSERT_TRUE(store.add(c));
    }
    QWidget window;
    window.resize(750, 474);
    const std::int64_t last = listScreen().rowCount() - 1;
    palette.setSelection(last);
    const ScrollIntent follow = ScrollIntent::make(ScrollIntent::Kind::follow);
    QWidget* content = listScreen().content(&window, last, follow);
    content->setGeometry(0, 0, 750, 474);
    window.show();
    auto* list = content->findChild<CustomCommandListView*>(QStringLiteral("customCommandList"));
    ASSERT_TRUE(list);
    ASSERT_TRUE(kv::testing::waitUntil([list] { return list->viewport()->height() > 400; }));
    QApplication::processEvents();
    ASSERT_GT(list->verticalScrollBar()->value(), 0);

    list->verticalScrollBar()->setValue(0); // the wheel, back up to the first rows
    EXPECT_EQ(listScreen().content(&window, last, follow), content);
    EXPECT_EQ(list->verticalScrollBar()->value(), 0) << "the same request again moves nothing";
    listScreen().content(&window, last, ScrollIntent::make(ScrollIntent::Kind::follow));
    EXPECT_GT(list->verticalScrollBar()->value(), 0) << "a new one brings the selection back";

    palette.setSelection(15);
    listScreen().content(&window, 15, ScrollIntent::make(ScrollIntent::Kind::center));
    EXPECT_NEAR(list->rowRect(15).center().y(), list->viewport()->height() / 2.0, 1.0);
}

// The list names a clicked row by where it drew it. When the commands change before the next
// render (one enabled or deleted in the settings window), a click still reaches the command the
// user saw, and a double click on one that is gone runs nothing in its place.
TEST_P(CustomCommandScreens, ClicksReachTheCommandAsDrawnAfterTheListChanged)
{
    std::vector<QUuid> tasks;
    for (const char* name : {"Alpha Task", "Beta Task", "Gamma Task"}) {
        CustomCommand c;
        c.id = QUuid::createUuid();
        c.name = QString::fromLatin1(name);
        c.command = QStringLiteral("true");
        c.requiresConfirmation = true; // the host declines, so a run shows as its question
        ASSERT_TRUE(store.add(c));
        tasks.push_back(c.id);
    }
    store.setEnabled(false, tasks[0]);
    palette.setQuery(QStringLiteral("task"));
    QWidget window;
    window.resize(750, 474);
    QWidget* content = listScreen().content(&window, 0, ScrollIntent{});
    content->setGeometry(0, 0, 750, 474);
    window.show();
    auto* list = content->findChild<CustomCommandListView*>(QStringLiteral("customCommandList"));
    ASSERT_TRUE(list);
    ASSERT_TRUE(kv::testing::waitUntil([list] { return list->viewport()->height() > 400; }));
    QApplication::processEvents();
    // Drawn: Beta at row 0, Gamma at row 1. Then Alpha comes back ahead of them.
    const QPoint beta = list->rowRect(0).center().toPoint();
    const QPoint gamma = list->rowRect(1).center().toPoint();
    store.setEnabled(true, tasks[0]);
    ASSERT_EQ(listScreen().rows()[1].name, QStringLiteral("Beta Task"));

    QTest::mouseClick(list->viewport(), Qt::RightButton, {}, gamma);
    EXPECT_EQ(palette.selection(), 2);
    EXPECT_EQ(actionsOpened, 1);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, beta);
    EXPECT_EQ(palette.selection(), 1);
    QApplication::processEvents();
    EXPECT_EQ(host.dialogs, std::vector<QString>{"Beta Task"});

    coordinator->deleteCommand(tasks[2]); // Gamma, drawn at row 1
    host.dialogs.clear();
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, gamma);
    QApplication::processEvents();
    EXPECT_TRUE(host.dialogs.empty()) << "another command ran for the deleted one";
}

TEST_P(CustomCommandScreens, ThePreviewStatesTheFactsThatApply)
{
    const CustomCommand deploy = store.commands()[0];
    const std::vector<CustomCommandInfoRow> full{{"Run In", "~/sites/blog"},
                                                 {"Output", "Show output"},
                                                 {"Arguments", "$1 · host, $2 · tag (optional)"},
                                                 {"Confirmation", "Required before running"},
                                                 {"Shortcut", "CtrlAltD"}};
    EXPECT_EQ(customCommandInfoRows(deploy, {"Ctrl", "Alt", "D"}), full);
    const std::vector<CustomCommandInfoRow> plain{{"Run In", "Home folder"}, {"Output", "Silent"}};
    EXPECT_EQ(customCommandInfoRows(store.commands()[1], {}), plain);
}

TEST_P(CustomCommandScreens, TheEditorFormFollowsItsSessionAndSaves)
{
    CustomCommand deploy = store.commands()[0];
    deploy.iconSymbol = QStringLiteral("bolt");
    ASSERT_TRUE(store.update(deploy));
    coordinator->openEditor(deploy);
    auto screen = editorScreen();
    EXPECT_TRUE(screen.hidesSearchField());
    EXPECT_EQ(screen.primaryActionTitle(), "Save Command");
    EXPECT_TRUE(screen.isPrimaryActionEnabled(0));
    const auto session = coordinator->editor().value();

    // The icon menu: "Automatic" and the 32 symbols, the current one preselected.
    auto [icons, preselected] = CustomCommandEditorScreen::iconMenu(session);
    EXPECT_EQ(icons.items.size(), 33u);
    EXPECT_EQ(preselected, 5);
    icons.items[0].action();
    EXPECT_FALSE(session->iconSymbol());
    EXPECT_EQ(CustomCommandEditorScreen::iconMenu(session).second, 0);

    QWidget window;
    QWidget* form = screen.content(&window, 0, ScrollIntent{});
    ASSERT_TRUE(form);
    form->setGeometry(0, 0, 750, 474);
    auto* name = form->findChild<QLineEdit*>(QStringLiteral("customCommandName"));
    ASSERT_TRUE(name);
    EXPECT_EQ(name->text(), "Deploy Site");
    EXPECT_EQ(form->findChildren<QWidget*>(QStringLiteral("customCommandArgument")).size(), 2);
    session->addArgument();
    QApplication::processEvents();
    const auto rows = form->findChildren<QWidget*>(QStringLiteral("customCommandArgument"));
    EXPECT_EQ(std::count_if(rows.begin(), rows.end(), [](QWidget* w) { return !w->isHidden(); }), 3);
    EXPECT_FALSE(form->findChild<QWidget*>(QStringLiteral("customCommandAddArgument"))->isEnabled());

    // Tab goes round the session's order whatever control has the keyboard.
    session->focus(CustomCommandEditorSession::Field::of(CustomCommandEditorSession::Field::Kind::output));
    EXPECT_TRUE(screen.handlesTab(0, false));
    EXPECT_EQ(session->focusedField().kind, CustomCommandEditorSession::Field::Kind::name);

    name->setText(QStringLiteral("Empty trash"));
    Q_EMIT name->textEdited(name->text());
    session->setErrorMessage(QStringLiteral("A custom command with this name already exists."));
    EXPECT_TRUE(form->findChild<QLabel*>(QStringLiteral("customCommandError"))->isVisibleTo(form));
    shoot(window, QStringLiteral("custom-command-editor"));
    // The form is as wide as its view, its scroll bar shown: the shell command gives up width.
    const auto* scroll = qobject_cast<QScrollArea*>(form);
    ASSERT_TRUE(scroll);
    EXPECT_LE(scroll->widget()->width(), scroll->viewport()->width());
    // The labels of rows that begin with a one-line field sit on that field's line.
    const QStringList off = testing::labelsOffTheirFields(*form, {{QStringLiteral("Name & Icon"), QStringLiteral("customCommandName")},
                                                                  {QStringLiteral("Run In"), QStringLiteral("customCommandFolder")}});
    EXPECT_TRUE(off.isEmpty()) << off.join(QStringLiteral(", ")).toStdString();

    screen.activate(0);
    EXPECT_EQ(session->errorMessage(), "A custom command with this name already exists.");
    session->setName(QStringLiteral("Deploy Blog"));
    screen.activate(0);
    EXPECT_FALSE(coordinator->editor().value());
    EXPECT_EQ(store.findCommand(deploy.id)->name, "Deploy Blog");
    EXPECT_EQ(store.findCommand(deploy.id)->arguments.size(), 2u) << "the blank third row is dropped";
    EXPECT_EQ(host.messages.back(), "Command saved");
}

// The plus before "Add Argument" is 14 points at the interface size, as the rest of the form.
TEST_P(CustomCommandScreens, TheAddArgumentPlusFollowsTheInterfaceSize)
{
    const auto inkWidth = [&](InterfaceSize size) {
        environment.setInterfaceSize(size);
        coordinator->openEditor(std::nullopt);
        auto screen = editorScreen();
        QWidget window;
        QWidget* form = screen.content(&window, 0, ScrollIntent{});
        auto* add = form ? form->findChild<QAbstractButton*>(QStringLiteral("customCommandAddArgument")) : nullptr;
        if (!add)
            return -1;
        const QImage plus = add->icon().pixmap(add->iconSize()).toImage().convertToFormat(QImage::Format_ARGB32);
        int left = plus.width(), right = -1;
        for (int y = 0; y < plus.height(); ++y)
            for (int x = 0; x < plus.width(); ++x)
                if (qAlpha(plus.pixel(x, y)) > 40) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                }
        coordinator->closeEditor();
        return right - left + 1;
    };
    const int standard = inkWidth(InterfaceSize::standard);
    const int larger = inkWidth(InterfaceSize::larger);
    ASSERT_GT(standard, 6);
    EXPECT_GT(larger, standard) << standard << " then " << larger;
}

// A switch's help line belongs to the switch: a click on it flips the switch and makes it the
// focused field, and assistive technology reads it with the switch.
TEST_P(CustomCommandScreens, AClickOnASwitchsHelpFlipsTheSwitch)
{
    coordinator->openEditor(std::nullopt);
    auto screen = editorScreen();
    const auto session = coordinator->editor().value();
    QWidget window;
    window.resize(750, 474);
    QWidget* form = screen.content(&window, 0, ScrollIntent{});
    ASSERT_TRUE(form);
    form->setGeometry(0, 0, 750, 474);
    window.show();
    QApplication::processEvents();
    using K = CustomCommandEditorSession::Field::Kind;
    // The shell environment's help names the file the run's own shell reads.
    const QByteArray startup = ("Sources " + coordinator->shellEnvironment().startupFile()
                                + " for aliases, functions and PATH. Slower to start.").toUtf8();
    const struct {
        const char* title;
        const char* help;
        std::function<bool()> value;
        K field;
    } cases[] = {
        {"Show in root search", "List this command alongside apps and other commands.", [&] { return session->showsInRootSearch(); },
         K::rootSearch},
        {"Load shell environment", startup.constData(), [&] { return session->loadsShellEnvironment(); }, K::shellEnvironment},
        {"Needs confirmation", "Ask before running this command.", [&] { return session->requiresConfirmation(); }, K::confirmation},
        {"Show confirmation", "Confirm on screen after the command succeeds.", [&] { return session->showsConfirmation(); },
         K::successConfirmation},
        {"Show output", "Open a window with everything the command prints.", [&] { return session->showsOutput(); }, K::output},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        QAbstractButton* option = nullptr;
        for (auto* box : form->findChildren<QCheckBox*>())
            if (box->text() == QString::fromUtf8(c.title))
                option = box;
        ASSERT_TRUE(option);
        auto* help = form->findChild<QLabel*>(option->objectName() + QStringLiteral("Help"));
        ASSERT_TRUE(help);
        EXPECT_EQ(help->text(), QString::fromUtf8(c.help));
        EXPECT_EQ(option->accessibleDescription(), help->text());
        const auto click = [help] {
            QTest::mouseClick(help, Qt::LeftButton, {}, help->rect().center());
            QApplication::processEvents();
        };
        const bool before = c.value();
        click();
        EXPECT_EQ(c.value(), !before);
        EXPECT_EQ(session->focusedField().kind, c.field);
        click();
        EXPECT_EQ(c.value(), before);
    }
}

// Each field sits in the form's field box, drawn focused while the session's focus is on the field
// or on the control that shares its box: the icon button the name's, "Choose…" the folder's.
TEST_P(CustomCommandScreens, TheFieldBoxesFollowTheSessionsFocus)
{
    coordinator->openEditor(store.commands()[0]);
    auto screen = editorScreen();
    const auto session = coordinator->editor().value();
    QWidget window;
    QWidget* form = screen.content(&window, 0, ScrollIntent{});
    ASSERT_TRUE(form);
    form->setGeometry(0, 0, 750, 474);
    const auto chromeOf = [](QWidget* widget) -> kit::FormFieldChrome* {
        for (QWidget* w = widget; w; w = w->parentWidget())
            if (auto* chrome = qobject_cast<kit::FormFieldChrome*>(w))
                return chrome;
        return nullptr;
    };
    auto* name = chromeOf(form->findChild<QWidget*>(QStringLiteral("customCommandName")));
    auto* command = chromeOf(form->findChild<QWidget*>(QStringLiteral("customCommandText")));
    auto* folder = chromeOf(form->findChild<QWidget*>(QStringLiteral("customCommandFolder")));
    ASSERT_TRUE(name && command && folder);
    EXPECT_EQ(chromeOf(form->findChild<QWidget*>(QStringLiteral("customCommandIcon"))), name);
    EXPECT_EQ(chromeOf(form->findChild<QWidget*>(QStringLiteral("customCommandChooseFolder"))), folder);
    ASSERT_FALSE(session->arguments().empty());
    const QUuid argument = session->arguments().front().id;
    using Field = CustomCommandEditorSession::Field;
    using K = Field::Kind;
    const auto lit = [&] {
        QStringList on;
        for (const auto& [label, chrome] : {std::pair{"name", name}, std::pair{"command", command}, std::pair{"folder", folder}})
            if (chrome->isFocused())
                on << QString::fromLatin1(label);
        for (kit::FormFieldChrome* chrome : form->findChildren<kit::FormFieldChrome*>())
            if (chrome != name && chrome != command && chrome != folder && chrome->isFocused())
                on << QStringLiteral("argument");
        return on.join(u',');
    };
    const std::pair<Field, const char*> cases[] = {
        {Field::of(K::name), "name"},
        {Field::of(K::icon), "name"},
        {Field::of(K::command), "command"},
        {Field::of(K::workingDirectory), "folder"},
        {Field::of(K::chooseDirectory), "folder"},
        {Field::argument(K::argumentName, argument), "argument"},
        {Field::argument(K::removeArgument, argument), ""},
        {Field::of(K::output), ""},
    };
    for (const auto& [field, expected] : cases) {
        session->focus(field);
        QApplication::processEvents();
        EXPECT_EQ(lit(), QString::fromLatin1(expected)) << int(field.kind);
    }
}

// The shell command is the kit's code text area in its field box: it keeps the session's text
// and caret across forms, grows with the command from two rows, and takes its own keys (Return
// breaks the line, Alt+Tab types a tab, Tab goes on through the session) while Ctrl+Return saves.
TEST_P(CustomCommandScreens, TheShellCommandIsTheFormsCodeTextArea)
{
    const CustomCommand trash = store.commands()[1];
    coordinator->openEditor(trash);
    auto screen = editorScreen();
    const auto session = coordinator->editor().value();
    session->setSelection(CustomCommandEditorSession::Selection{4, 5});
    QWidget window;
    QWidget* form = screen.content(&window, 0, ScrollIntent{});
    ASSERT_TRUE(form);
    form->setGeometry(0, 0, 750, 474);
    window.resize(750, 474);
    window.show();
    auto* command = form->findChild<kit::FormTextArea*>(QStringLiteral("customCommandText"));
    ASSERT_TRUE(command);
    EXPECT_TRUE(command->isCodeMode());
    EXPECT_EQ(command->accessibleName(), QStringLiteral("Shell command"));
    EXPECT_EQ(command->boundText(), QStringLiteral("gio trash --empty"));
    EXPECT_EQ(command->textCursor().selectedText(), QStringLiteral("trash"));
    EXPECT_TRUE(qobject_cast<kit::FormFieldChrome*>(command->parentWidget()));
    const int least = int(2 * environment.scaled(44));
    QApplication::processEvents();
    EXPECT_EQ(command->height(), least) << "one short line keeps the two rows";
    session->setShellCommand(QStringLiteral("one\ntwo\nthree\nfour\nfive"));
    QApplication::processEvents();
    EXPECT_EQ(command->boundText(), session->shellCommand());
    EXPECT_TRUE(testing::waitUntil([&] {
        QApplication::processEvents();
        return command->height() > least;
    })) << "five lines grow the field";

    session->focus(CustomCommandEditorSession::Field::of(CustomCommandEditorSession::Field::Kind::command));
    QApplication::processEvents();
    QTextCursor end = command->textCursor();
    end.movePosition(QTextCursor::End);
    command->setTextCursor(end);
    QTest::keyClick(command, Qt::Key_Return);
    QTest::keyClick(command, Qt::Key_Tab, Qt::AltModifier);
    QTest::keyClicks(command, QStringLiteral("x"));
    EXPECT_EQ(session->shellCommand(), QStringLiteral("one\ntwo\nthree\nfour\nfive\n\tx"));
    EXPECT_EQ(session->selection(), (CustomCommandEditorSession::Selection{int(session->shellCommand().size()), 0}));
    QTest::keyClick(command, Qt::Key_Tab);
    EXPECT_EQ(session->focusedField().kind, CustomCommandEditorSession::Field::Kind::workingDirectory);
    session->focus(CustomCommandEditorSession::Field::of(CustomCommandEditorSession::Field::Kind::command));
    QTest::keyClick(command, Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(session->focusedField().kind, CustomCommandEditorSession::Field::Kind::icon);

    QTest::keyClick(command, Qt::Key_Return, Qt::ControlModifier);
    EXPECT_TRUE(testing::waitUntil([&] { return !coordinator->editor().value(); })) << "Ctrl+Return saves";
    EXPECT_EQ(store.findCommand(trash.id)->command, QStringLiteral("one\ntwo\nthree\nfour\nfive\n\tx"));
}

// "Add Argument" reads in the primary colour while another argument fits and in the tertiary one,
// disabled, once there are three; the name's box is 36 less 2 scaled points high at every size.
TEST_P(CustomCommandScreens, AddArgumentDimsToTheTertiaryColourAtThreeArguments)
{
    const auto strongestInk = [](const QImage& shot) {
        const QColor background = shot.pixelColor(1, 1);
        QColor strongest = background;
        int best = 0;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x) {
                const QColor c = shot.pixelColor(x, y);
                const int distance = std::abs(c.red() - background.red()) + std::abs(c.green() - background.green())
                                     + std::abs(c.blue() - background.blue());
                if (distance > best) {
                    best = distance;
                    strongest = c;
                }
            }
        return strongest;
    };
    const auto near = [](const QColor& a, const QColor& b) {
        // Small text is smoothed: its strongest pixel comes near, not to, its colour.
        return std::abs(a.red() - b.red()) <= 40 && std::abs(a.green() - b.green()) <= 40 && std::abs(a.blue() - b.blue()) <= 40;
    };
    const auto composite = [&](const QColor& ink) {
        // The tokens carry opacity; on the form's ground they read as this.
        const QColor ground = environment.isDark() ? QColor(30, 30, 34) : QColor(246, 246, 248);
        const double a = ink.alphaF();
        return QColor::fromRgbF(ink.redF() * a + ground.redF() * (1 - a), ink.greenF() * a + ground.greenF() * (1 - a),
                                ink.blueF() * a + ground.blueF() * (1 - a));
    };
    environment.setInterfaceSize(InterfaceSize::large); // where 34 and 36 less 2 differ
    coordinator->openEditor(store.commands()[0]);       // two arguments
    auto screen = editorScreen();
    const auto session = coordinator->editor().value();
    QWidget window;
    window.setAutoFillBackground(true);
    QPalette ground = window.palette();
    ground.setColor(QPalette::Window, environment.isDark() ? QColor(30, 30, 34) : QColor(246, 246, 248));
    window.setPalette(ground);
    QWidget* form = screen.content(&window, 0, ScrollIntent{});
    ASSERT_TRUE(form);
    form->setGeometry(0, 0, 750, 474);
    window.resize(750, 474);
    window.show();
    QApplication::processEvents();
    auto* add = form->findChild<QAbstractButton*>(QStringLiteral("customCommandAddArgument"));
    ASSERT_TRUE(add);
    const auto shotOf = [&] { return window.grab(QRect(add->mapTo(&window, QPoint(0, 0)), add->size())).toImage(); };
    const QColor primary = composite(environment.color(kit::DesignTokens::textPrimary()));
    const QColor tertiary = composite(environment.color(kit::DesignTokens::textTertiary()));
    ASSERT_FALSE(near(primary, tertiary));
    EXPECT_TRUE(near(strongestInk(shotOf()), primary)) << strongestInk(shotOf()).name().toStdString();
    session->addArgument();
    QApplication::processEvents();
    EXPECT_FALSE(add->isEnabled());
    EXPECT_TRUE(near(strongestInk(shotOf()), tertiary))
        << strongestInk(shotOf()).name().toStdString() << " not " << tertiary.name().toStdString();

    auto* name = form->findChild<QLineEdit*>(QStringLiteral("customCommandName"));
    ASSERT_TRUE(name && qobject_cast<kit::FormFieldChrome*>(name->parentWidget()->parentWidget()));
    EXPECT_EQ(name->parentWidget()->parentWidget()->height(), int(environment.scaled(36) - environment.scaled(2)));
}

// "Choose…" keeps 12 scaled points each side of its text at every interface size.
TEST_P(CustomCommandScreens, ChooseKeepsItsPaddingAtEveryInterfaceSize)
{
    coordinator->openEditor(store.commands()[0]);
    for (const InterfaceSize size : kit::allInterfaceSizes) {
        environment.setInterfaceSize(size);
        auto screen = editorScreen();
        QWidget window;
        QWidget* form = screen.content(&window, 0, ScrollIntent{});
        ASSERT_TRUE(form);
        form->setGeometry(0, 0, 750, 474);
        window.resize(750, 474);
        window.show();
        QApplication::processEvents();
        auto* choose = form->findChild<QAbstractButton*>(QStringLiteral("customCommandChooseFolder"));
        ASSERT_TRUE(choose);
        const QImage shot = choose->grab().toImage();
        const QColor background = shot.pixelColor(0, 0);
        int first = -1;
        int last = -1;
        for (int x = 0; x < shot.width(); ++x)
            for (int y = 0; y < shot.height(); ++y)
                if (shot.pixelColor(x, y) != background) {
                    first = first < 0 ? x : first;
                    last = x;
                }
        const int pad = int(environment.scaled(12));
        // The glyphs' own side bearings add a pixel or two.
        EXPECT_GE(first, pad - 1) << kit::interfaceSizeRawValue(size).toStdString();
        EXPECT_LE(first, pad + 3) << kit::interfaceSizeRawValue(size).toStdString();
        EXPECT_GE(shot.width() - 1 - last, pad - 1) << kit::interfaceSizeRawValue(size).toStdString();
        EXPECT_LE(shot.width() - 1 - last, pad + 3) << kit::interfaceSizeRawValue(size).toStdString();
    }
}

// Keys an input method takes while it composes (Tab to pick a candidate, Return to commit, Escape
// to drop it) never reach the form: the focus stays, nothing is saved and the editor stays open.
TEST_P(CustomCommandScreens, KeysWhileAnInputMethodComposesStayWithTheText)
{
    coordinator->openEditor(store.commands()[1]);
    auto screen = editorScreen();
    const auto session = coordinator->editor().value();
    QWidget window;
    QWidget* form = screen.content(&window, 0, ScrollIntent{});
    ASSERT_TRUE(form);
    form->setGeometry(0, 0, 750, 474);
    window.resize(750, 474);
    window.show();
    auto* name = form->findChild<QLineEdit*>(QStringLiteral("customCommandName"));
    auto* command = form->findChild<kit::FormTextArea*>(QStringLiteral("customCommandText"));
    ASSERT_TRUE(name && command);
    using Kind = CustomCommandEditorSession::Field::Kind;
    const auto compose = [](QWidget* field, const QString& marked, const QString& committed = {}) {
        QInputMethodEvent event(marked, {});
        event.setCommitString(committed);
        QApplication::sendEvent(field, &event);
    };

    for (const auto& [field, kind] : {std::pair<QWidget*, Kind>{name, Kind::name}, {command, Kind::command}}) {
        session->focus(CustomCommandEditorSession::Field::of(kind));
        ASSERT_TRUE(testing::waitUntil([&] {
            QApplication::processEvents();
            return field->hasFocus();
        }));
        compose(field, QStringLiteral("ka"));
        QTest::keyClick(field, Qt::Key_Tab);
        EXPECT_EQ(session->focusedField().kind, kind);
        QTest::keyClick(field, Qt::Key_Backtab, Qt::ShiftModifier);
        QTest::keyClick(field, Qt::Key_Return, Qt::ControlModifier);
        QTest::keyClick(field, Qt::Key_Escape);
        QApplication::processEvents();
        QApplication::processEvents();
        EXPECT_EQ(session->focusedField().kind, kind);
        EXPECT_TRUE(coordinator->editor().value()) << "neither saved nor closed while composing";

        compose(field, {}, QStringLiteral("\u304B"));
        QTest::keyClick(field, Qt::Key_Tab);
        EXPECT_NE(session->focusedField().kind, kind) << "once committed Tab moves on";
    }
    EXPECT_TRUE(session->name().endsWith(QStringLiteral("\u304B")));
    EXPECT_TRUE(session->shellCommand().endsWith(QStringLiteral("\u304B")));
}

// While its form shows the palette knows a field is being edited; hiding the palette drops the
// session with its edits and leaves the editor, so the next show does not open on an empty form.
TEST_P(CustomCommandScreens, TheEditorFormHoldsItsSessionOnlyWhileItShows)
{
    CustomCommandEditorPresence presence(palette, *coordinator);
    palette.setIsVisible(true);
    coordinator->openEditor(std::nullopt);
    ASSERT_EQ(palette.mode(), PaletteMode::customCommandEditor);
    const auto session = coordinator->editor().value();
    ASSERT_TRUE(session);
    EXPECT_TRUE(palette.isEditingField());
    palette.setIsVisible(false);
    EXPECT_FALSE(coordinator->editor().value());
    EXPECT_FALSE(palette.isEditingField());
    EXPECT_EQ(palette.mode(), PaletteMode::customCommands);
}

// Assistive technology meets one list whose selection moves: each command by its name, the
// hidden one saying so, a shortcut's keys after the name, the selected one selected; the strip
// beside the list follows a light/dark switch while the screen shows.
TEST_P(CustomCommandScreens, AssistiveTechnologyReadsEachCommandAsTheSelectionMoves)
{
    QWidget window;
    window.resize(750, 474);
    QWidget* content = listScreen().content(&window, 0, ScrollIntent{});
    content->setGeometry(0, 0, 750, 474);
    window.show();
    auto* list = content->findChild<CustomCommandListView*>(QStringLiteral("customCommandList"));
    ASSERT_TRUE(list);
    if (QAccessibleInterface* early = QAccessible::queryAccessibleInterface(list))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(early));
    QAccessibleInterface* rows = QAccessible::queryAccessibleInterface(list);
    ASSERT_NE(rows, nullptr);
    ASSERT_EQ(rows->childCount(), 3);
    EXPECT_EQ(rows->child(0)->text(QAccessible::Name), QStringLiteral("Deploy Site"));
    EXPECT_EQ(rows->child(0)->text(QAccessible::Description), QStringLiteral("Ctrl Alt D"));
    EXPECT_TRUE(rows->child(0)->state().selected);
    EXPECT_EQ(rows->child(2)->text(QAccessible::Name), QStringLiteral("Hidden Backup"));
    EXPECT_EQ(rows->child(2)->text(QAccessible::Description), QStringLiteral("Hidden from root search"));

    palette.setSelection(2);
    EXPECT_EQ(listScreen().content(&window, 2, ScrollIntent{}), content);
    EXPECT_EQ(content->findChild<CustomCommandListView*>(QStringLiteral("customCommandList")), list);
    EXPECT_FALSE(rows->child(0)->state().selected);
    EXPECT_TRUE(rows->child(2)->state().selected);
    EXPECT_EQ(content->findChildren<QPlainTextEdit*>(QStringLiteral("customCommandPreviewText")).size(), 1)
        << "the preview before is gone";
    EXPECT_EQ(content->findChild<QPlainTextEdit*>(QStringLiteral("customCommandPreviewText"))->toPlainText(),
              QStringLiteral("restic backup ~/Documents"));

    auto* divider = content->findChild<QWidget*>(QStringLiteral("customCommandsDivider"));
    ASSERT_TRUE(divider);
    const auto matches = [&] {
        QImage shot(divider->size(), QImage::Format_ARGB32_Premultiplied);
        shot.fill(Qt::transparent);
        divider->render(&shot, QPoint(), QRegion(), QWidget::DrawChildren);
        const QColor shown = shot.pixelColor(0, shot.height() / 2);
        const QColor expected = environment.color(kit::DesignTokens::separator());
        return std::abs(shown.alpha() - expected.alpha()) <= 1 && std::abs(shown.red() - expected.red()) <= 8;
    };
    EXPECT_TRUE(matches());
    environment.setAppearance(environment.isDark() ? kit::Appearance::light : kit::Appearance::dark);
    EXPECT_TRUE(matches()) << "the strip drawn after the switch is the other appearance's";

    // The preview's texts take the other appearance's colours too.
    auto* information = content->findChild<QLabel*>(QStringLiteral("customCommandInformation"));
    ASSERT_TRUE(information);
    EXPECT_TRUE(information->styleSheet().contains(environment.color(kit::DesignTokens::textSecondary()).name(QColor::HexArgb)));

    // A larger interface size chosen while the screen shows: a wider column with taller rows.
    const double rowBefore = list->rowRect(0).height();
    environment.setInterfaceSize(InterfaceSize::larger);
    content->layout()->activate();
    EXPECT_EQ(list->width(), 348);
    EXPECT_GT(list->rowRect(0).height(), rowBefore);
    environment.setInterfaceSize(InterfaceSize::standard);
}

INSTANTIATE_TEST_SUITE_P(Appearances, CustomCommandScreens, ::testing::Values(kit::Appearance::light, kit::Appearance::dark));

// The tile beside each row is the launcher's tile, continuous corners and all: painted where the
// row puts it, its outline matches the launcher's tile pixel for pixel.
// The palette builds a new form on each refresh; the icon button's chevron turns half a turn
// while its menu is open and back once it closes, across those forms.
TEST_P(CustomCommandScreens, TheIconMenusChevronTurnsWhileItIsOpen)
{
    coordinator->openEditor(store.commands()[0]);
    CustomCommandEditorServices services;
    services.coordinator = [this]() -> CustomCommandCoordinator& { return *coordinator; };
    services.environment = &environment;
    std::optional<QRectF> openFrame;
    services.openInputMenu = [&](PopoverMenuContent, QRectF control, int) { openFrame = control; };
    services.openMenuFrame = [&] { return openFrame; };
    services.iconChevron = std::make_shared<CustomCommandIconChevron>();
    services.scheduler = &scheduler;
    CustomCommandEditorScreen screen(services);
    QWidget window;
    window.resize(750, 474);
    window.show();
    QWidget* form = nullptr;
    const auto render = [&] {
        delete form;
        form = screen.content(&window, 0, ScrollIntent{});
        form->setGeometry(0, 0, 750, 474);
        form->show();
        form->grab(); // laid out and painted, as the palette shows it
    };
    const auto angle = [&] {
        form->grab();
        const auto* icon = form->findChild<QAbstractButton*>(QStringLiteral("customCommandIcon"));
        return icon ? icon->property("chevronAngle").toDouble() : -1.0;
    };
    render();
    EXPECT_EQ(angle(), 0.0);
    auto* icon = form->findChild<QAbstractButton*>(QStringLiteral("customCommandIcon"));
    ASSERT_TRUE(icon);
    EXPECT_TRUE(icon->text().isEmpty()) << "the chevron is drawn, not a text arrow";
    // "Choose an icon" is the kit's tooltip, at the button's trailing edge above it, and a press
    // takes it away; not the desktop's tooltip at the pointer.
    {
        EXPECT_TRUE(icon->toolTip().isEmpty());
        kit::TooltipController* tooltip = kit::tooltipControllerOf(icon);
        ASSERT_TRUE(tooltip);
        tooltip->pointerEntered();
        scheduler.advance(std::chrono::milliseconds(500));
        EXPECT_TRUE(tooltip->isVisible());
        kit::TooltipBubble* bubble = kit::tooltipBubbleOf(icon);
        ASSERT_TRUE(bubble);
        const QRect button(icon->mapToGlobal(QPoint(0, 0)), icon->size());
        EXPECT_TRUE(kv::testing::waitUntil([&] { return bubble->isVisible(); }));
        EXPECT_LE(bubble->geometry().bottom(), button.top()) << "above the button";
        EXPECT_NEAR(bubble->geometry().right(), button.right(), 1) << "at its trailing edge";
        tooltip->pressed();
        EXPECT_FALSE(tooltip->isVisible());
        tooltip->pointerLeft();
    }
    icon->click();
    ASSERT_TRUE(openFrame);
    render();
    EXPECT_TRUE(kv::testing::waitUntil([&] { return angle() > 3.14; }, std::chrono::seconds(10))) << "the open menu turns the chevron";
    render(); // a refresh while the menu stays open keeps it turned
    EXPECT_GT(angle(), 3.14);
    openFrame = QRectF(0, 0, 10, 10); // a menu below another control
    render();
    EXPECT_TRUE(kv::testing::waitUntil([&] { return angle() < 0.01; }, std::chrono::seconds(10)));
    openFrame.reset();
    render();
    EXPECT_LT(angle(), 0.01);
    delete form;
}

// Escape while the icon menu is open is the palette's, to close that menu: the editor stays open
// with what was typed. With no menu open it closes the editor.
TEST_P(CustomCommandScreens, EscapeInTheOpenIconMenuKeepsTheEditor)
{
    coordinator->openEditor(std::nullopt);
    std::shared_ptr<CustomCommandEditorSession> session = coordinator->editor().value();
    ASSERT_TRUE(session);
    CustomCommandEditorServices services;
    services.coordinator = [this]() -> CustomCommandCoordinator& { return *coordinator; };
    services.environment = &environment;
    std::optional<QRectF> openFrame;
    services.openInputMenu = [&](PopoverMenuContent, QRectF control, int) { openFrame = control; };
    services.openMenuFrame = [&] { return openFrame; };
    CustomCommandEditorScreen screen(services);
    // The palette: the keys the form leaves reach it.
    struct Palette : QWidget {
        int escapes = 0;
        void keyPressEvent(QKeyEvent* event) override { escapes += event->key() == Qt::Key_Escape; }
    } window;
    window.resize(750, 474);
    window.show();
    QWidget* form = screen.content(&window, 0, ScrollIntent{});
    form->setGeometry(0, 0, 750, 474);
    form->show();
    auto* name = form->findChild<QLineEdit*>(QStringLiteral("customCommandName"));
    auto* icon = form->findChild<QAbstractButton*>(QStringLiteral("customCommandIcon"));
    ASSERT_TRUE(name && icon);
    QTest::keyClicks(name, QStringLiteral("Deploy"));
    icon->click();
    ASSERT_TRUE(openFrame);
    for (QWidget* focused : {static_cast<QWidget*>(name), static_cast<QWidget*>(icon)}) {
        QTest::keyClick(focused, Qt::Key_Escape);
        QApplication::processEvents();
        QApplication::processEvents();
        EXPECT_EQ(coordinator->editor().value(), session) << "the editor stays while its menu closes";
    }
    EXPECT_EQ(window.escapes, 2) << "the palette gets the key, to close its menu";
    EXPECT_EQ(session->name(), QStringLiteral("Deploy"));

    openFrame.reset();
    QTest::keyClick(name, Qt::Key_Escape);
    EXPECT_TRUE(kv::testing::waitUntil([&] { return coordinator->editor().value() == nullptr; }, std::chrono::seconds(10)));
    EXPECT_EQ(window.escapes, 2);
}

// Space on the focused icon button opens the icon menu, whose search field the palette gives the
// keyboard; the forms the palette builds anew while the menu is open leave it there, so what the
// user types next finds an icon. Once the menu closes the button has the keyboard again.
TEST_P(CustomCommandScreens, TypingAfterSpaceOpensTheIconMenuReachesItsSearch)
{
    coordinator->openEditor(std::nullopt);
    CustomCommandEditorServices services;
    services.coordinator = [this]() -> CustomCommandCoordinator& { return *coordinator; };
    services.environment = &environment;
    QWidget window;
    window.resize(750, 474);
    auto* search = new QLineEdit(&window);
    search->setObjectName(QStringLiteral("menuSearch"));
    search->hide();
    std::optional<QRectF> openFrame;
    services.openInputMenu = [&](PopoverMenuContent, QRectF control, int) {
        openFrame = control;
        search->show();
        search->raise();
        search->setFocus();
    };
    services.openMenuFrame = [&] { return openFrame; };
    CustomCommandEditorScreen screen(services);
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(kv::testing::waitUntil([&] { return QApplication::activeWindow() == &window; }));
    QWidget* form = nullptr;
    const auto render = [&] {
        delete form;
        form = screen.content(&window, 0, ScrollIntent{});
        form->setGeometry(0, 0, 750, 474);
        form->show();
        search->raise();
        QApplication::processEvents();
        QApplication::processEvents();
    };
    render();
    auto* icon = form->findChild<QAbstractButton*>(QStringLiteral("customCommandIcon"));
    ASSERT_TRUE(icon);
    icon->setFocus();
    ASSERT_TRUE(kv::testing::waitUntil([&] { return window.focusWidget() == icon; }));
    QTest::keyClick(icon, Qt::Key_Space);
    ASSERT_TRUE(openFrame) << "Space opens the icon menu";
    for (const QString& typed : {QStringLiteral("ha"), QStringLiteral("m")}) {
        render(); // the palette builds the form again under the open menu
        ASSERT_EQ(window.focusWidget(), search) << "the form took the keyboard from the menu's search";
        QTest::keyClicks(window.focusWidget(), typed);
    }
    EXPECT_EQ(search->text(), QStringLiteral("ham"));
    openFrame.reset();
    render();
    search->hide();
    auto* again = form->findChild<QAbstractButton*>(QStringLiteral("customCommandIcon"));
    EXPECT_TRUE(kv::testing::waitUntil([&] { return window.focusWidget() == again; })) << "the button has the keyboard back";
    delete form;
}

TEST(CustomCommandListView, RowTileIsTheLaunchersTile)
{
    kit::KitEnvironment environment;
    CustomCommandListView list(environment);
    list.resize(400, 200);
    list.show({{QUuid::createUuid(), QStringLiteral("Build"), QStringLiteral("link")}}, std::nullopt,
              ScrollIntent::make(ScrollIntent::Kind::top), {});
    QImage shown(list.viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    shown.fill(Qt::transparent);
    list.viewport()->render(&shown, QPoint(), QRegion(), QWidget::DrawChildren);
    QRectF row;
    for (int i = 0; i < 3 && row.isEmpty(); ++i)
        if (std::abs(list.rowRect(i).height() - 38) < 0.5)
            row = list.rowRect(i);
    ASSERT_FALSE(row.isEmpty());
    const QRectF square(row.left() + 8, row.center().y() - 13, 26, 26);
    const launcher_ui::EntryTileComparison tile =
        launcher_ui::compareWithEntryTile(shown, square, QStringLiteral("link"), IconTint::blue, environment.isDark());
    EXPECT_GT(tile.painted, 300);
    EXPECT_EQ(tile.differing, 0);
}

} // namespace
} // namespace kv
