// The notes panel offscreen over a real store: the title follows the note, Escape closes the
// switcher before the panel, the formatting bar and the heading menu edit the note, and renders of the panel and the switcher, light and dark, land in
// the build folder ("screenshots/notes").
#include "notes/ui/notes_panel.h"

#include "notes/ui/note_formatting_bar.h"

#include "palette/kit/kit_environment.h"
#include "palette/kit/ui/scroll_masks.h"
#include "palette/kit/ui/tooltip_bubble.h"
#include "palette/kit/tooltip.h"
#include "testing/event_loop.h"
#include "testing/manual_clock.h"
#include "testing/scoped_environment.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAbstractScrollArea>
#include <QScrollBar>
#include <QSizeGrip>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QVariantAnimation>
#include <QWindow>

#include <gtest/gtest.h>

namespace kv {
namespace {

struct PanelRig {
    explicit PanelRig(NotesPanel::Hooks hooks = {}, std::function<void(NotesCoordinator::Services&)> more = {})
        : scheduler(clock), store(NotesRepository(dir.path() + QStringLiteral("/Notes")), scheduler, [] { return std::nullopt; }, [](const auto&) {})
    {
        QDir().mkpath(dir.path() + QStringLiteral("/Notes"));
        NotesCoordinator::Services services;
        services.notesEnabled = [] { return true; };
        services.formattingBarEnabled = [this] { return formattingBar; };
        if (more)
            more(services);
        coordinator = std::make_unique<NotesCoordinator>(store, std::move(services));
        panel = std::make_unique<NotesPanel>(*coordinator, std::move(hooks));
        coordinator->setWindowHost(panel.get());
    }
    void write(const QString& name, const QByteArray& bytes)
    {
        QFile file(dir.path() + QStringLiteral("/Notes/") + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    void settle()
    {
        ASSERT_TRUE(testing::waitUntil([&] { return !coordinator->isLoading(); }));
        testing::spinFor(std::chrono::milliseconds(150));
    }
    bool formattingBar = true;
    QTemporaryDir dir;
    testing::ManualClock clock;
    testing::ManualScheduler scheduler;
    NotesStore store;
    std::unique_ptr<NotesCoordinator> coordinator;
    std::unique_ptr<NotesPanel> panel;
};

QString shotFolder()
{
    const QByteArray binary = qgetenv("KESTROVA_BINARY_DIR");
    const QString folder = (binary.isEmpty() ? QDir::tempPath() : QString::fromLocal8Bit(binary)) + QStringLiteral("/screenshots/notes");
    QDir().mkpath(folder);
    return folder;
}

QPalette paletteFor(bool dark)
{
    QPalette palette;
    const QColor base = dark ? QColor(0x1E, 0x1E, 0x20) : QColor(0xFF, 0xFF, 0xFF);
    const QColor text = dark ? QColor(0xF2, 0xF2, 0xF4) : QColor(0x1D, 0x1D, 0x1F);
    const QColor window = dark ? QColor(0x2A, 0x2A, 0x2C) : QColor(0xF2, 0xF2, 0xF4);
    for (auto role : {QPalette::Base, QPalette::AlternateBase})
        palette.setColor(role, base);
    for (auto role : {QPalette::Window, QPalette::Button})
        palette.setColor(role, window);
    for (auto role : {QPalette::Text, QPalette::WindowText, QPalette::ButtonText})
        palette.setColor(role, text);
    palette.setColor(QPalette::Highlight, QColor(0x2F, 0x6F, 0xEB));
    palette.setColor(QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::Link, dark ? QColor(0x6C, 0xA8, 0xFF) : QColor(0x1A, 0x5F, 0xD6));
    return palette;
}

// Where a compositor draws transparency (always on Wayland, where a window's mask cuts no shape)
// the card's corners are left clear and the resize grip draws nothing past the rounded corner.
TEST(NotesPanelTest, OverACompositorTheCardsCornersAreClear)
{
    NotesPanel::Hooks hooks;
    hooks.drawsTransparency = [] { return true; };
    PanelRig rig(std::move(hooks));
    rig.write(QStringLiteral("Groceries.md"), "# Groceries\nmilk\n");
    rig.coordinator->present({NotesPresentation::Note{NoteID{QStringLiteral("Groceries.md")}}});
    rig.settle();
    NotesPanel& panel = *rig.panel;
    panel.resize(440, 240);
    rig.settle();
    const QImage shot = panel.grab().toImage();
    for (const QPoint corner : {QPoint(1, 1), QPoint(panel.width() - 2, 1), QPoint(1, panel.height() - 2),
                                QPoint(panel.width() - 2, panel.height() - 2)})
        EXPECT_EQ(shot.pixelColor(corner).alpha(), 0) << "the corner at " << corner.x() << "," << corner.y() << " is filled";
    EXPECT_EQ(shot.pixelColor(panel.rect().center()).alpha(), 255);
    EXPECT_EQ(shot.pixelColor(QPoint(panel.width() / 2, 1)).alpha(), 255) << "the card's top edge is cut";
    auto* grip = panel.findChild<QSizeGrip*>();
    ASSERT_TRUE(grip);
    EXPECT_FALSE(grip->mask().contains(QPoint(grip->width() - 1, grip->height() - 1))) << "the grip draws past the card's corner";
    EXPECT_FALSE(grip->mask().isEmpty()) << "the grip is cut away whole";
}

// The heading button's chevron turns over a short while when its menu opens and closes, and at
// once while motion is off.
TEST(NoteFormattingBarTest, TheHeadingChevronTurnsRatherThanFlips)
{
    ASSERT_TRUE(kit::Motion::animationsEnabled());
    NoteBarButton button(QStringLiteral("textformat.size"), nullptr);
    button.setChevron(true, false);
    button.show();
    EXPECT_EQ(button.chevronAngle(), 0);
    button.setChevron(true, true);
    EXPECT_LT(button.chevronAngle(), 180) << "not there at once";
    EXPECT_TRUE(kv::testing::waitUntil([&] { return button.chevronAngle() == 180; }, std::chrono::seconds(30)));
    button.setChevron(true, true);
    EXPECT_EQ(button.chevronAngle(), 180) << "the same state again changes nothing";

    kit::Motion::setAnimationsEnabled(false);
    button.setChevron(true, false);
    EXPECT_EQ(button.chevronAngle(), 0);
    kit::Motion::setAnimationsEnabled(true);
}

TEST(NotesPanelTest, ShowsTheNoteAndEscapeClosesTheSwitcherFirst)
{
    PanelRig rig;
    rig.write(QStringLiteral("Untitled.md"), "# Groceries\n- milk\n- [x] eggs\n");
    rig.coordinator->present({NotesPresentation::Editor{}});
    rig.settle();
    ASSERT_TRUE(rig.panel->isVisible());
    EXPECT_EQ(rig.panel->findChild<QLabel*>(QStringLiteral("notesTitle"))->text(), QStringLiteral("Groceries"));
    EXPECT_EQ(rig.panel->editor().source(), QStringLiteral("# Groceries\n- milk\n- [x] eggs\n"));
    // Ctrl+F finds in the note as it is typed; Escape closes the find field first.
    QTest::keyClick(&rig.panel->editor(), Qt::Key_F, Qt::ControlModifier);
    ASSERT_TRUE(rig.panel->findBar().isVisible());
    QTest::keyClicks(rig.panel->findChild<QLineEdit*>(QStringLiteral("noteFindField")), QStringLiteral("EGG"));
    EXPECT_EQ(rig.panel->editor().textCursor().selectedText(), QStringLiteral("egg"));
    QTest::keyClick(rig.panel->findChild<QLineEdit*>(QStringLiteral("noteFindField")), Qt::Key_Escape);
    EXPECT_FALSE(rig.panel->findBar().isVisible());
    EXPECT_TRUE(rig.panel->isVisible());
    rig.coordinator->present({NotesPresentation::Search{}});
    rig.settle();
    EXPECT_TRUE(rig.panel->switcher().isVisible());
    QTest::keyClick(rig.panel.get(), Qt::Key_Escape);
    EXPECT_FALSE(rig.panel->switcher().isVisible());
    EXPECT_TRUE(rig.panel->isVisible());
    // Ctrl+W over the switcher closes the switcher alone.
    rig.coordinator->present({NotesPresentation::Search{}});
    rig.settle();
    QTest::keyClick(rig.panel.get(), Qt::Key_W, Qt::ControlModifier);
    EXPECT_FALSE(rig.panel->switcher().isVisible());
    EXPECT_TRUE(rig.panel->isVisible());
    QTest::keyClick(rig.panel.get(), Qt::Key_Escape);
    EXPECT_FALSE(rig.panel->isVisible());
}

TEST(NotesPanelTest, TheWindowFitsTheNoteUntilTheUserSetsItsHeight)
{
    PanelRig rig;
    rig.write(QStringLiteral("Untitled.md"), "short");
    rig.coordinator->present({NotesPresentation::Editor{}});
    rig.settle();
    NotesPanel& panel = *rig.panel;
    const QRect screen = panel.screen()->availableGeometry();
    ASSERT_TRUE(testing::waitUntil([&] { return panel.height() == 180; })) << panel.height();
    EXPECT_FALSE(panel.fitButton().isVisible());
    const int top = panel.y();
    QTextCursor end = panel.editor().textCursor();
    end.movePosition(QTextCursor::End);
    end.insertText(QStringLiteral("\nline").repeated(12));
    ASSERT_TRUE(testing::waitUntil([&] { return panel.height() > 180; }));
    const int fitted = panel.height();
    EXPECT_EQ(panel.y(), std::min(top, screen.bottom() + 1 - fitted)) << "the top edge stays unless the bottom would leave the screen";
    end.insertText(QStringLiteral("\nline").repeated(200));
    ASSERT_TRUE(testing::waitUntil([&] { return panel.height() == std::min(860, screen.height()); })) << panel.height();
    EXPECT_GE(panel.y(), screen.top());
    EXPECT_LE(panel.geometry().bottom(), screen.bottom());

    // A width the user sets keeps fitting on; a height turns it off and offers the button.
    panel.resize(520, panel.height());
    testing::spinFor(std::chrono::milliseconds(50));
    EXPECT_TRUE(rig.coordinator->fitsWindowToNote.value());
    panel.resize(520, 300);
    ASSERT_TRUE(testing::waitUntil([&] { return panel.fitButton().isVisible(); }));
    EXPECT_FALSE(rig.coordinator->fitsWindowToNote.value());
    end.insertText(QStringLiteral("\nmore"));
    testing::spinFor(std::chrono::milliseconds(50));
    EXPECT_EQ(panel.height(), 300);
    QTest::mouseClick(&panel.fitButton(), Qt::LeftButton);
    EXPECT_TRUE(rig.coordinator->fitsWindowToNote.value());
    EXPECT_FALSE(panel.fitButton().isVisible());
    ASSERT_TRUE(testing::waitUntil([&] { return panel.height() == std::min(860, screen.height()); })) << panel.height();
    EXPECT_EQ(panel.width(), 520);
}

// The space around headings and list items counts in the fitted height: the whole note shows.
TEST(NotesPanelTest, AFittedWindowShowsTheWholeNoteWithItsSpacing)
{
    PanelRig rig;
    rig.write(QStringLiteral("Untitled.md"), "# One\n- a\n- b\n- c\n## Two\n- d\n- e\n### Three\n- f\n- g\n- h\n- i\nend");
    rig.coordinator->present({NotesPresentation::Editor{}});
    rig.settle();
    NotesPanel& panel = *rig.panel;
    ASSERT_TRUE(testing::waitUntil([&] { return panel.height() > 180; })) << panel.height();
    EXPECT_TRUE(testing::waitUntil([&] { return panel.editor().verticalScrollBar()->maximum() == 0; }))
        << "the note scrolls by " << panel.editor().verticalScrollBar()->maximum();
}

TEST(NotesPanelTest, DoubleClickingTheTitleRowSnapsToTheTopRightCorner)
{
    for (const bool animated : {false, true}) {
        NotesPanel::Hooks hooks;
        hooks.animationsEnabled = [animated] { return animated; };
        PanelRig rig(std::move(hooks));
        rig.write(QStringLiteral("Untitled.md"), "note");
        rig.coordinator->present({NotesPresentation::Editor{}});
        rig.settle();
        NotesPanel& panel = *rig.panel;
        panel.move(60, 70);
        ASSERT_TRUE(testing::waitUntil([&] { return panel.pos() == QPoint(60, 70); }));
        const QRect screen = panel.screen()->availableGeometry();
        const QPoint corner(screen.x() + screen.width() - panel.frameGeometry().width() - 40, screen.y() + 40);
        // The editor and the title row's buttons keep their own double clicks.
        QTest::mouseDClick(panel.editor().viewport(), Qt::LeftButton, {}, QPoint(20, 10));
        for (QAbstractButton* button : panel.findChildren<QAbstractButton*>())
            if (button->accessibleName() == QStringLiteral("Open Notes Folder"))
                QTest::mouseDClick(button, Qt::LeftButton);
        testing::spinFor(std::chrono::milliseconds(250));
        EXPECT_EQ(panel.pos(), QPoint(60, 70));
        auto* title = panel.findChild<QLabel*>(QStringLiteral("notesTitle"));
        QTest::mouseDClick(title, Qt::LeftButton, {}, title->rect().center());
        if (!animated) {
            EXPECT_EQ(panel.pos(), corner) << "with animations off the move is immediate";
        } else {
            // 0.18 s on the platform's ease-out (0, 0, 0.58, 1): 68 % of the way at half time.
            auto* slide = panel.findChild<QVariantAnimation*>(QString(), Qt::FindDirectChildrenOnly);
            ASSERT_TRUE(slide);
            EXPECT_EQ(slide->duration(), 180);
            EXPECT_NEAR(slide->easingCurve().valueForProgress(0.5), 0.6846, 0.01);
        }
        ASSERT_TRUE(testing::waitUntil([&] { return panel.pos() == corner; })) << panel.pos().x() << "," << panel.pos().y();
    }
}

// The frame the user leaves the panel at is written once it rests and when the panel hides,
// and the next program's first showing puts the panel back there.
TEST(NotesPanelTest, TheFrameIsKeptForTheNextLaunch)
{
    auto saved = std::make_shared<std::optional<QByteArray>>();
    const auto hooks = [saved] {
        NotesPanel::Hooks kept;
        kept.savedFrame = [saved] { return *saved; };
        kept.saveFrame = [saved](const QByteArray& frame) { *saved = frame; };
        return kept;
    };
    QPoint left;
    {
        PanelRig rig(hooks());
        rig.write(QStringLiteral("Untitled.md"), "note");
        rig.coordinator->present({NotesPresentation::Editor{}});
        rig.settle();
        NotesPanel& panel = *rig.panel;
        const QRect screen = panel.screen()->availableGeometry();
        EXPECT_LE(std::abs(panel.geometry().center().x() - screen.center().x()), 2) << "nothing saved: the panel is centred";
        panel.move(130, 90);
        ASSERT_TRUE(testing::waitUntil([&] { return saved->has_value(); })) << "a move while shown is written once it rests";
        panel.move(150, 110);
        rig.coordinator->hide();
        ASSERT_FALSE(panel.isVisible());
        left = panel.pos();
        EXPECT_EQ(left, QPoint(150, 110));
    }
    PanelRig again(hooks());
    again.write(QStringLiteral("Untitled.md"), "note");
    again.coordinator->present({NotesPresentation::Editor{}});
    again.settle();
    EXPECT_EQ(again.panel->pos(), left);
}

// Fitting off, so the size seen is the one the panel is made with.
// The card's rows: the title row 52 high with its close button, centred title and button
// capsule, and the bottom bar 52 high with the formatting bar or 28 with the counts alone.
TEST(NotesPanelTest, TheTitleRowAndTheBottomBarKeepTheirMeasures)
{
    PanelRig rig;
    rig.write(QStringLiteral("Groceries.md"), "# Groceries\nmilk\n");
    rig.coordinator->present({NotesPresentation::Note{NoteID{QStringLiteral("Groceries.md")}}});
    rig.settle();
    NotesPanel& panel = *rig.panel;
    panel.resize(520, 400);
    rig.settle();
    // Sized by hand, the panel stopped fitting the note; fitting again hides the fit button.
    rig.coordinator->fitsWindowToNote.set(true);
    auto* row = panel.findChild<QWidget*>(QStringLiteral("notesTitleRow"));
    auto* close = panel.findChild<QAbstractButton*>(QStringLiteral("notesClose"));
    auto* capsule = panel.findChild<QWidget*>(QStringLiteral("notesActions"));
    auto* title = panel.findChild<QLabel*>(QStringLiteral("notesTitle"));
    ASSERT_TRUE(row && close && capsule && title);
    EXPECT_EQ(row->geometry(), QRect(0, 0, 520, 52));
    EXPECT_EQ(close->geometry(), QRect(20, 19, 14, 14)) << "the close button sits 20 from the left, centred in the row";
    EXPECT_EQ(capsule->geometry().right() + 1, 520 - 8);
    EXPECT_EQ(capsule->y(), (52 - capsule->height()) / 2);
    const auto inset = [&] { return std::max(120, capsule->width() + 8); };
    EXPECT_EQ(title->geometry(), QRect(inset(), 0, 520 - 2 * inset(), 52));
    EXPECT_TRUE(title->alignment() & Qt::AlignHCenter);
    EXPECT_EQ(title->text(), QStringLiteral("Groceries"));
    // With the fit button back, the capsule grows and the title keeps clear of it.
    const int narrow = capsule->width();
    rig.coordinator->fitsWindowToNote.set(false);
    EXPECT_GT(capsule->width(), narrow);
    EXPECT_EQ(capsule->geometry().right() + 1, 520 - 8);
    EXPECT_EQ(title->geometry().x(), inset());
    // A long title is cut at its end, never under the buttons.
    const QString longName = QString(60, u'W');
    rig.write(longName + QStringLiteral(".md"), "long");
    rig.coordinator->present({NotesPresentation::Note{NoteID{longName + QStringLiteral(".md")}}});
    rig.settle();
    EXPECT_TRUE(title->text().endsWith(QChar(0x2026))) << title->text().toStdString();
    EXPECT_LE(title->fontMetrics().horizontalAdvance(title->text()), title->width());

    auto* bar = panel.findChild<QWidget*>(QStringLiteral("notesBottomBar"));
    ASSERT_TRUE(bar);
    EXPECT_EQ(bar->height(), 52);
    {
        // The formatting bar stands on a capsule of its own: inside its rounded end the ground is
        // tinted, just outside the bar and past the corner it is the card's.
        NoteFormattingBar& formatting = panel.formattingBar();
        const QImage shot = panel.grab().toImage();
        const QPoint origin = formatting.mapTo(&panel, QPoint(0, 0));
        const int middle = origin.y() + formatting.height() / 2;
        const QColor inside = shot.pixelColor(origin.x() + 3, middle);
        const QColor outside = shot.pixelColor(origin.x() - 3, middle);
        const QColor corner = shot.pixelColor(origin.x() + 1, origin.y() + 1);
        EXPECT_NE(inside, outside);
        EXPECT_EQ(corner, outside) << "the capsule's end is round";
        // As high as its buttons and in the bar's middle, not stretched to the bar's height.
        EXPECT_EQ(formatting.height(), formatting.sizeHint().height()) << "the capsule is stretched into an oval";
        EXPECT_EQ(formatting.y(), (bar->height() - formatting.height()) / 2);
    }
    EXPECT_EQ(bar->mapTo(&panel, QPoint(0, bar->height())).y(), panel.height());
    rig.formattingBar = false;
    panel.applyMarkdownSetting();
    rig.settle();
    EXPECT_EQ(bar->height(), 28);
    EXPECT_TRUE(panel.findChild<QLabel*>(QStringLiteral("noteCounts"))->alignment() & Qt::AlignHCenter);

    // The card's corners are cut round; its middle is not.
    EXPECT_FALSE(panel.mask().contains(QPoint(1, 1)));
    EXPECT_FALSE(panel.mask().contains(QPoint(panel.width() - 2, panel.height() - 2)));
    EXPECT_TRUE(panel.mask().contains(QPoint(26, 1)));
    EXPECT_TRUE(panel.mask().contains(panel.rect().center()));

    // The close button hides the panel as Escape does.
    close->click();
    EXPECT_TRUE(testing::waitUntil([&] { return !panel.isVisible(); }));
}

TEST(NotesPanelTest, WithNothingSavedTheFirstShowingIsTheMinimumSize)
{
    PanelRig rig;
    rig.coordinator->fitsWindowToNote.set(false);
    rig.write(QStringLiteral("Untitled.md"), "note");
    rig.coordinator->present({NotesPresentation::Editor{}});
    rig.settle();
    ASSERT_TRUE(rig.panel->isVisible());
    EXPECT_EQ(rig.panel->size(), QSize(440, 180));
}

TEST(NotesPanelTest, WithNoNoteTheEmptyStateCreatesOne)
{
    PanelRig rig;
    rig.coordinator->present({NotesPresentation::Editor{}});
    rig.settle();
    ASSERT_TRUE(rig.panel->isVisible());
    auto* empty = rig.panel->findChild<QWidget*>(QStringLiteral("notesEmptyState"));
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->isVisible());
    EXPECT_FALSE(rig.panel->editor().isVisible());
    EXPECT_FALSE(rig.panel->formattingBar().isVisible());
    QTest::mouseClick(rig.panel->findChild<QAbstractButton*>(QStringLiteral("notesEmptyCreate")), Qt::LeftButton);
    ASSERT_TRUE(testing::waitUntil([&] { return rig.store.activeID.value().has_value(); }));
    rig.settle();
    EXPECT_FALSE(empty->isVisible());
    EXPECT_TRUE(rig.panel->editor().isVisible());
    EXPECT_EQ(QDir(rig.dir.path() + QStringLiteral("/Notes")).entryList(QDir::Files), QStringList{QStringLiteral("Untitled.md")});
}

TEST(NotesPanelTest, FormattingBarAndHeadingMenuEditTheNote)
{
    PanelRig rig;
    rig.write(QStringLiteral("Untitled.md"), "milk\nbread");
    rig.coordinator->present({NotesPresentation::Editor{}});
    rig.settle();
    NoteFormattingBar& bar = rig.panel->formattingBar();
    ASSERT_TRUE(bar.isVisible());
    EXPECT_FALSE(bar.headingButton().isVisible()) << "collapsed at first";
    QTest::keyClick(&rig.panel->editor(), Qt::Key_T, Qt::ControlModifier | Qt::AltModifier);
    ASSERT_TRUE(bar.headingButton().isVisible());

    NoteTextView& editor = rig.panel->editor();
    QTextCursor caret = editor.textCursor();
    caret.setPosition(2);
    editor.setTextCursor(caret);
    NoteBarButton& bold = *bar.controls()[0];
    QTest::mouseClick(&bold, Qt::LeftButton);
    EXPECT_EQ(editor.source(), QStringLiteral("**milk**\nbread"));
    EXPECT_TRUE(bold.isLit());
    // A screen reader hears which buttons are on: the lit ones are pressed, the rest not.
    const auto pressed = [](QWidget& button) {
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(&button);
        return face && face->state().checkable && face->state().checked;
    };
    EXPECT_TRUE(pressed(bold));
    EXPECT_FALSE(pressed(*bar.controls()[1])) << "italic is off";
    EXPECT_FALSE(pressed(bar.headingButton())) << "body text is no heading";

    // The heading menu: a row sets the level and closes the menu.
    QTest::mouseClick(&bar.headingButton(), Qt::LeftButton);
    ASSERT_TRUE(rig.coordinator->isHeadingMenuPresented.value());
    NoteHeadingMenu& menu = rig.panel->headingMenu();
    ASSERT_TRUE(menu.isVisible());
    EXPECT_LE(menu.geometry().bottom(), bar.headingButton().mapToGlobal(QPoint(0, 0)).y() - 4);
    {
        // Read out as a list "Heading" of its four rows, the caret's level selected.
        if (QAccessibleInterface* early = QAccessible::queryAccessibleInterface(&menu))
            QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(early));
        QAccessibleInterface* list = QAccessible::queryAccessibleInterface(&menu);
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(list->text(QAccessible::Name), QStringLiteral("Heading"));
        ASSERT_EQ(list->childCount(), 4);
        QStringList titles, selected;
        for (int i = 0; i < 4; ++i) {
            titles << list->child(i)->text(QAccessible::Name);
            if (list->child(i)->state().selected)
                selected << titles.back();
        }
        EXPECT_EQ(titles, (QStringList{"Heading 1", "Heading 2", "Heading 3", "Text"}));
        EXPECT_EQ(selected, QStringList{"Text"}) << "the caret stands in body text";
    }
    QTest::mouseClick(&menu, Qt::LeftButton, {}, menu.rowRect(1).center());
    EXPECT_EQ(editor.source(), QStringLiteral("## **milk**\nbread"));
    EXPECT_FALSE(menu.isVisible());
    EXPECT_TRUE(bar.headingButton().isLit());
    EXPECT_TRUE(pressed(bar.headingButton()));
    EXPECT_EQ(rig.coordinator->formatting.value().headingLevel, 2);
    {
        // A screen reader presses a row as a click does: "Text" makes the line body text again,
        // "Heading 2" brings the heading back.
        for (const auto& [title, source] : {std::pair{QStringLiteral("Text"), QStringLiteral("**milk**\nbread")},
                                            std::pair{QStringLiteral("Heading 2"), QStringLiteral("## **milk**\nbread")}}) {
            QTest::mouseClick(&bar.headingButton(), Qt::LeftButton);
            ASSERT_TRUE(menu.isVisible());
            QAccessibleInterface* list = QAccessible::queryAccessibleInterface(&menu);
            ASSERT_NE(list, nullptr);
            QAccessibleActionInterface* row = nullptr;
            for (int i = 0; i < list->childCount(); ++i)
                if (list->child(i)->text(QAccessible::Name) == title)
                    row = list->child(i)->actionInterface();
            ASSERT_NE(row, nullptr) << title.toStdString();
            EXPECT_EQ(row->actionNames(), QStringList{QAccessibleActionInterface::pressAction()});
            row->doAction(QAccessibleActionInterface::pressAction());
            EXPECT_EQ(editor.source(), source);
            EXPECT_FALSE(menu.isVisible());
        }
    }

    // A press on the heading button while the menu is open only closes it.
    QTest::mouseClick(&bar.headingButton(), Qt::LeftButton);
    ASSERT_TRUE(menu.isVisible());
    QTest::mouseClick(&bar.headingButton(), Qt::LeftButton);
    EXPECT_FALSE(menu.isVisible());
    EXPECT_FALSE(rig.coordinator->isHeadingMenuPresented.value());
    // Typing into the note while the menu is open closes the menu.
    QTest::mouseClick(&bar.headingButton(), Qt::LeftButton);
    ASSERT_TRUE(menu.isVisible());
    editor.insertPlainText(QStringLiteral("x"));
    EXPECT_FALSE(menu.isVisible()) << "an edit left the heading menu open";
    EXPECT_FALSE(rig.coordinator->isHeadingMenuPresented.value());
    editor.textCursor().deletePreviousChar();
    // Escape closes an open menu before the panel.
    QTest::mouseClick(&bar.headingButton(), Qt::LeftButton);
    QTest::keyClick(rig.panel.get(), Qt::Key_Escape);
    EXPECT_FALSE(menu.isVisible());
    EXPECT_TRUE(rig.panel->isVisible());

    // The list buttons act on the caret's line and light up.
    caret.setPosition(editor.source().size());
    editor.setTextCursor(caret);
    NoteBarButton& tasks = *bar.controls()[9];
    QTest::mouseClick(&tasks, Qt::LeftButton);
    EXPECT_EQ(editor.source(), QStringLiteral("## **milk**\n- [ ] bread"));
    EXPECT_TRUE(tasks.isLit());
    EXPECT_FALSE(bar.controls()[8]->isLit());
}

// The bar's tooltips are the kit's bubbles above the buttons: "title  shortcut" centred over a
// formatting button, the toggle's at its trailing edge, the heading button's at its leading edge
// and only while its menu is closed.
// A screen reader presses a bar button as a click does, whether or not it is heard as on: Italic
// styles the word, the heading button opens its menu and a second press closes it. The state it
// reads follows the editor, not the press.
TEST(NotesPanelTest, AScreenReaderPressesTheFormattingButtonsAsAClickDoes)
{
    PanelRig rig;
    rig.write(QStringLiteral("Untitled.md"), "milk");
    rig.coordinator->present({NotesPresentation::Editor{}});
    rig.settle();
    NoteFormattingBar& bar = rig.panel->formattingBar();
    QTest::keyClick(&rig.panel->editor(), Qt::Key_T, Qt::ControlModifier | Qt::AltModifier);
    ASSERT_TRUE(bar.headingButton().isVisible());
    NoteTextView& editor = rig.panel->editor();
    QTextCursor caret = editor.textCursor();
    caret.setPosition(2);
    editor.setTextCursor(caret);
    const auto press = [](QWidget& button) {
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(&button);
        ASSERT_NE(face, nullptr);
        ASSERT_NE(face->actionInterface(), nullptr);
        EXPECT_EQ(face->actionInterface()->actionNames(), QStringList{QAccessibleActionInterface::pressAction()});
        face->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    };
    const auto heardOn = [](QWidget& button) {
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(&button);
        return face && face->state().checkable && face->state().checked;
    };
    NoteBarButton& italic = *bar.controls()[1];
    press(italic);
    EXPECT_EQ(editor.source(), QStringLiteral("_milk_"));
    EXPECT_TRUE(italic.isLit());
    EXPECT_TRUE(heardOn(italic));
    press(italic);
    EXPECT_EQ(editor.source(), QStringLiteral("milk"));
    EXPECT_FALSE(heardOn(italic));
    press(bar.headingButton());
    EXPECT_TRUE(rig.coordinator->isHeadingMenuPresented.value());
    EXPECT_TRUE(rig.panel->headingMenu().isVisible());
    EXPECT_FALSE(heardOn(bar.headingButton())) << "body text is no heading";
    press(bar.headingButton());
    EXPECT_FALSE(rig.coordinator->isHeadingMenuPresented.value());
    EXPECT_FALSE(rig.panel->headingMenu().isVisible());
}

// sway gives the keyboard to every new window of its own: there the heading menu maps as a popup
// of the Notes window, which leaves the keyboard with the editor, and a row still sets the level.
TEST(NotesPanelTest, UnderSwayTheHeadingMenuIsAPopupOfTheNotesWindow)
{
    const struct {
        const char* desktop;
        Qt::WindowType type;
    } cases[] = {{"sway", Qt::ToolTip}, {"GNOME", Qt::Tool}};
    for (const auto& c : cases) {
        testing::ScopedEnvironment desktop("XDG_CURRENT_DESKTOP", c.desktop);
        testing::ScopedEnvironment socket("SWAYSOCK", nullptr);
        PanelRig rig;
        rig.write(QStringLiteral("Untitled.md"), "milk");
        rig.coordinator->present({NotesPresentation::Editor{}});
        rig.settle();
        NoteFormattingBar& bar = rig.panel->formattingBar();
        QTest::keyClick(&rig.panel->editor(), Qt::Key_T, Qt::ControlModifier | Qt::AltModifier);
        ASSERT_TRUE(bar.headingButton().isVisible()) << c.desktop;
        QTest::mouseClick(&bar.headingButton(), Qt::LeftButton);
        NoteHeadingMenu& menu = rig.panel->headingMenu();
        ASSERT_TRUE(menu.isVisible()) << c.desktop;
        EXPECT_EQ(menu.windowType(), c.type) << c.desktop;
        EXPECT_EQ(menu.window()->windowHandle()->transientParent(), rig.panel->window()->windowHandle()) << c.desktop;
        QTest::mouseClick(&menu, Qt::LeftButton, {}, menu.rowRect(0).center());
        EXPECT_EQ(rig.panel->editor().source(), QStringLiteral("# milk")) << c.desktop;
        EXPECT_FALSE(menu.isVisible()) << c.desktop;
    }
}

TEST(NoteFormattingBarTest, TooltipsStandAboveTheButtons)
{
    PanelRig rig;
    rig.write(QStringLiteral("Untitled.md"), "milk");
    rig.coordinator->present({NotesPresentation::Editor{}});
    rig.settle();
    NoteFormattingBar& bar = rig.panel->formattingBar();
    QTest::keyClick(&rig.panel->editor(), Qt::Key_T, Qt::ControlModifier | Qt::AltModifier);
    ASSERT_TRUE(testing::waitUntil([&] { return bar.expandProgress() == 1; }, std::chrono::seconds(30)));
    const auto bubbleOver = [&](QWidget& button) -> std::optional<QRect> {
        kit::TooltipController* tip = kit::tooltipControllerOf(&button);
        if (!tip)
            return std::nullopt;
        tip->pointerEntered();
        if (!testing::waitUntil([&] { return tip->isVisible(); }, std::chrono::seconds(30)))
            return std::nullopt;
        const QRect shown = kit::tooltipBubbleOf(&button)->geometry();
        tip->pointerLeft();
        return shown;
    };
    NoteBarButton& bold = *bar.controls()[0];
    EXPECT_TRUE(bold.toolTip().isEmpty()) << "the toolkit's own tooltip as well";
    EXPECT_EQ(bold.accessibleDescription(), QStringLiteral("Bold  Ctrl+B"));
    const QRect button = QRect(bold.mapToGlobal(QPoint(0, 0)), bold.size());
    const auto boldTip = bubbleOver(bold);
    ASSERT_TRUE(boldTip);
    EXPECT_LE(boldTip->bottom(), button.top()) << "not above the button";
    EXPECT_NEAR(boldTip->center().x(), button.center().x(), 1);
    const QRect toggle = QRect(bar.toggle().mapToGlobal(QPoint(0, 0)), bar.toggle().size());
    const auto toggleTip = bubbleOver(bar.toggle());
    ASSERT_TRUE(toggleTip);
    EXPECT_NEAR(toggleTip->right(), toggle.right(), 1) << "not at the toggle's trailing edge";
    const QRect heading = QRect(bar.headingButton().mapToGlobal(QPoint(0, 0)), bar.headingButton().size());
    const auto headingTip = bubbleOver(bar.headingButton());
    ASSERT_TRUE(headingTip);
    EXPECT_NEAR(headingTip->left(), heading.left(), 1) << "not at the heading button's leading edge";
    rig.coordinator->toggleHeadingMenu();
    ASSERT_TRUE(rig.coordinator->isHeadingMenuPresented.value());
    EXPECT_FALSE(kit::tooltipControllerOf(&bar.headingButton())) << "a tooltip over the open menu's button";
    rig.coordinator->dismissHeadingMenu();
    EXPECT_TRUE(kit::tooltipControllerOf(&bar.headingButton()));
}

// The expanded buttons come in and go out over a short while: they are there to click at once
// when the bar opens, and leave the bar only once faded out.
TEST(NotesPanelTest, TheFormattingButtonsComeAndGoWithATransition)
{
    ASSERT_TRUE(kit::Motion::animationsEnabled());
    bool reduces = false;
    PanelRig rig({}, [&](NotesCoordinator::Services& services) { services.reducesMotion = [&] { return reduces; }; });
    rig.write(QStringLiteral("Untitled.md"), "milk");
    rig.coordinator->present({NotesPresentation::Editor{}});
    rig.settle();
    NoteFormattingBar& bar = rig.panel->formattingBar();
    ASSERT_TRUE(bar.isVisible());
    EXPECT_EQ(bar.expandProgress(), 0);
    QTest::keyClick(&rig.panel->editor(), Qt::Key_T, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_TRUE(bar.headingButton().isVisible());
    EXPECT_LT(bar.expandProgress(), 1) << "coming in, not there at once";
    EXPECT_TRUE(testing::waitUntil([&] { return bar.expandProgress() == 1; }, std::chrono::seconds(30)));

    QTest::keyClick(&rig.panel->editor(), Qt::Key_T, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_TRUE(bar.headingButton().isVisible()) << "still fading out";
    EXPECT_TRUE(testing::waitUntil([&] { return !bar.headingButton().isVisible(); }, std::chrono::seconds(30)));
    EXPECT_EQ(bar.expandProgress(), 0);

    kit::Motion::setAnimationsEnabled(false);
    QTest::keyClick(&rig.panel->editor(), Qt::Key_T, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_EQ(bar.expandProgress(), 1);
    kit::Motion::setAnimationsEnabled(true);

    // Where the desktop asks for less motion the bar opens and closes at once too, and the
    // heading button's chevron turns at once.
    reduces = true;
    QTest::keyClick(&rig.panel->editor(), Qt::Key_T, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_EQ(bar.expandProgress(), 0);
    EXPECT_FALSE(bar.headingButton().isVisible());
    QTest::keyClick(&rig.panel->editor(), Qt::Key_T, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_EQ(bar.expandProgress(), 1);
    rig.coordinator->toggleHeadingMenu();
    EXPECT_EQ(bar.headingButton().chevronAngle(), 180);
    rig.coordinator->dismissHeadingMenu();
    EXPECT_EQ(bar.headingButton().chevronAngle(), 0);
}

// The switcher says why it lists nothing, offers to clear a query, sizes itself to the list and
// renames, links and trashes a note from its row.
TEST(NotesPanelTest, TheSwitcherEmptyStatesClearButtonAndRowButtons)
{
    PanelRig rig;
    rig.panel->resize(440, 420);
    rig.coordinator->present({NotesPresentation::Search{}});
    rig.settle();
    rig.panel->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(rig.panel.get()));
    QWidget& switcher = rig.panel->switcher();
    ASSERT_TRUE(switcher.isVisible());
    auto* emptyText = switcher.findChild<QLabel*>(QStringLiteral("noteSwitcherEmptyText"));
    auto* clear = switcher.findChild<QAbstractButton*>(QStringLiteral("noteSwitcherClear"));
    auto* search = switcher.findChild<QLineEdit*>(QStringLiteral("noteSwitcherSearch"));
    ASSERT_TRUE(emptyText && clear && search);
    EXPECT_TRUE(emptyText->isVisible());
    EXPECT_EQ(emptyText->text(), QStringLiteral("No notes found"));
    {
        // The word on why nothing is listed takes the secondary shade of a new appearance too.
        const QPalette before = switcher.palette();
        for (const bool dark : {true, false}) {
            QPalette palette = paletteFor(dark);
            switcher.setPalette(palette);
            const QColor shade = emptyText->palette().color(QPalette::WindowText);
            EXPECT_EQ(shade.rgb() & 0xffffff, dark ? 0xffffffu : 0x000000u) << "the empty text kept the other appearance's shade";
            EXPECT_NEAR(shade.alphaF(), 0.6, 0.01);
        }
        switcher.setPalette(before);
    }
    EXPECT_EQ(switcher.height(), 130);
    EXPECT_FALSE(clear->isVisible());
    // A window of its own, 300 wide over the middle of the panel, its top 108 below the panel's.
    EXPECT_TRUE(switcher.isWindow());
    const QRect panel = rig.panel->frameGeometry();
    EXPECT_EQ(switcher.geometry(), QRect(panel.x() + panel.width() / 2 - 150, panel.y() + 108, 300, 130));
    // A press outside closes it the way Qt closes a popup; the notes stay up.
    switcher.close();
    EXPECT_FALSE(rig.coordinator->isSwitcherPresented.value());
    EXPECT_TRUE(rig.panel->isVisible());

    rig.write(QStringLiteral("Plan.md"), "plan for the week");
    rig.write(QStringLiteral("Untitled 3.md"), "");
    rig.coordinator->present({NotesPresentation::Search{}});
    rig.settle();
    ASSERT_TRUE(testing::waitUntil([&] { return rig.coordinator->switcherItems().size() == 2; }));
    rig.settle();
    EXPECT_FALSE(emptyText->isVisible());
    EXPECT_EQ(switcher.height(), 122) << "two rows of 36 points, 16 of padding and the 34-point header";
    {
        // A screen reader meets a list of the notes by their names, the highlighted one selected,
        // and follows the arrow keys typed into the search field.
        auto* list = switcher.findChild<QListWidget*>();
        ASSERT_TRUE(list);
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(list);
        ASSERT_TRUE(face);
        EXPECT_EQ(face->role(), QAccessible::List);
        ASSERT_EQ(face->childCount(), 2);
        const auto selectedNames = [&] {
            QStringList names;
            for (int i = 0; i < face->childCount(); ++i)
                if (face->child(i)->state().selected)
                    names << face->child(i)->text(QAccessible::Name);
            return names;
        };
        QStringList names{face->child(0)->text(QAccessible::Name), face->child(1)->text(QAccessible::Name)};
        names.sort();
        EXPECT_EQ(names, (QStringList{"Plan", "Untitled 3"}));
        const QStringList before = selectedNames();
        ASSERT_EQ(before.size(), 1);
        QTest::keyClick(search, Qt::Key_Down);
        const QStringList after = selectedNames();
        ASSERT_EQ(after.size(), 1);
        EXPECT_NE(after, before) << "the selection moved with the arrow key";
    }

    // A query that matches nothing reads as searching until the search ends.
    QTest::keyClicks(search, QStringLiteral("zebra"));
    EXPECT_TRUE(clear->isVisible());
    EXPECT_EQ(emptyText->text(), QStringLiteral("Searching notes…"));
    rig.scheduler.advance(std::chrono::seconds(2));
    ASSERT_TRUE(testing::waitUntil([&] { return !rig.store.isSearching.value(); }));
    EXPECT_EQ(emptyText->text(), QStringLiteral("No notes found"));
    QTest::mouseClick(clear, Qt::LeftButton);
    EXPECT_TRUE(search->text().isEmpty());
    EXPECT_FALSE(clear->isVisible());
    EXPECT_EQ(rig.coordinator->switcherItems().size(), 2u);
    rig.settle();
    // One match: one row under the header, no gap below it.
    QTest::keyClicks(search, QStringLiteral("week"));
    rig.scheduler.advance(std::chrono::seconds(2));
    ASSERT_TRUE(testing::waitUntil([&] { return rig.coordinator->switcherItems().size() == 1; }));
    rig.settle();
    EXPECT_EQ(switcher.height(), 86);
    QTest::mouseClick(clear, Qt::LeftButton);
    rig.settle();

    // The highlighted row shows its buttons, named after the note.
    const auto rows = [&] { return switcher.findChildren<QWidget*>(QStringLiteral("noteSwitcherRow")); };
    const auto rowOf = [&](const QString& id) -> QWidget* {
        rig.coordinator->switcherSelection.set(NoteID{id});
        for (QWidget* row : rows())
            if (row->findChild<QAbstractButton*>(QStringLiteral("noteSwitcherRow.pencil"))->isVisible())
                return row;
        return nullptr;
    };
    QWidget* untitled = rowOf(QStringLiteral("Untitled 3.md"));
    ASSERT_TRUE(untitled);
    EXPECT_EQ(untitled->findChild<QAbstractButton*>(QStringLiteral("noteSwitcherRow.pencil"))->toolTip(), QStringLiteral("Rename Untitled 3"));
    EXPECT_EQ(untitled->findChild<QAbstractButton*>(QStringLiteral("noteSwitcherRow.link"))->toolTip(), QStringLiteral("Copy Deeplink"));
    EXPECT_EQ(untitled->findChild<QAbstractButton*>(QStringLiteral("noteSwitcherRow.trash"))->toolTip(),
              QStringLiteral("Move Untitled 3 to Trash"));

    // The pencil turns the row into a field holding the stored title; Return renames.
    QWidget* plan = rowOf(QStringLiteral("Plan.md"));
    ASSERT_TRUE(plan);
    QTest::mouseClick(plan->findChild<QAbstractButton*>(QStringLiteral("noteSwitcherRow.pencil")), Qt::LeftButton);
    QLineEdit* field = nullptr;
    ASSERT_TRUE(testing::waitUntil([&] {
        field = switcher.findChild<QLineEdit*>(QStringLiteral("noteSwitcherRenameField"));
        return field && field->hasFocus();
    }));
    EXPECT_EQ(field->text(), QStringLiteral("Plan")) << "the stored title, not the first line the row showed";
    EXPECT_FALSE(field->parentWidget()->findChild<QAbstractButton*>(QStringLiteral("noteSwitcherRow.pencil"))->isVisible());
    field->selectAll();
    QTest::keyClicks(field, QStringLiteral("Weekly"));
    EXPECT_EQ(switcher.findChild<QLineEdit*>(QStringLiteral("noteSwitcherRenameField")), field) << "typing keeps its field";
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_FALSE(rig.coordinator->switcherRename.value());
    ASSERT_TRUE(testing::waitUntil([&] {
        const auto& notes = rig.store.summaries.value();
        return std::any_of(notes.begin(), notes.end(), [](const NoteSummary& n) { return n.title == u"Weekly"; });
    }));
    EXPECT_TRUE(testing::waitUntil([&] { return search->hasFocus(); }));
}

// A row's buttons show only under the pointer or the highlight, and the list a screen reader
// meets holds the rows alone: each row offers its click and its buttons as its actions.
TEST(NotesPanelTest, ASwitcherRowsClickAndButtonsAreItsActionsForAScreenReader)
{
    QStringList copied, asked;
    PanelRig rig({}, [&](NotesCoordinator::Services& services) {
        services.linkForNote = [](const NoteID& id) { return std::optional<QString>(QStringLiteral("kestrova://notes/") + id.rawValue); };
        services.copyText = [&](const QString& text) { copied << text; };
        services.presentDialog = [&](kit::DialogRequest request, std::function<void(int)>) { asked << request.title; };
    });
    rig.panel->resize(440, 420);
    rig.write(QStringLiteral("Plan.md"), "");
    rig.write(QStringLiteral("Old.md"), "");
    rig.coordinator->present({NotesPresentation::Search{}});
    rig.settle();
    ASSERT_TRUE(testing::waitUntil([&] { return rig.coordinator->switcherItems().size() == 2; }));
    rig.settle();
    auto* list = rig.panel->switcher().findChild<QListWidget*>();
    ASSERT_TRUE(list);
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(list);
    ASSERT_TRUE(face);
    const auto row = [&](const QString& name) -> QAccessibleActionInterface* {
        for (int i = 0; i < face->childCount(); ++i)
            if (face->child(i)->text(QAccessible::Name) == name)
                return face->child(i)->actionInterface();
        return nullptr;
    };
    QAccessibleActionInterface* plan = row(QStringLiteral("Plan"));
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->actionNames(), (QStringList{QAccessibleActionInterface::pressAction(), "Rename Plan", "Copy Deeplink", "Move Plan to Trash"}));
    EXPECT_EQ(plan->localizedActionName(QStringLiteral("Move Plan to Trash")), QStringLiteral("Move Plan to Trash"));

    plan->doAction(QStringLiteral("Copy Deeplink"));
    EXPECT_EQ(copied, QStringList{"kestrova://notes/Plan.md"});
    plan->doAction(QStringLiteral("Move Plan to Trash"));
    ASSERT_TRUE(testing::waitUntil([&] { return !asked.isEmpty(); }));

    // While its title is typed the row offers only its link: its click, rename and trash do nothing.
    plan->doAction(QStringLiteral("Rename Plan"));
    ASSERT_TRUE(rig.coordinator->switcherRename.value());
    EXPECT_EQ(rig.coordinator->switcherRename.value()->id, NoteID{QStringLiteral("Plan.md")});
    plan = row(QStringLiteral("Plan"));
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->actionNames(), QStringList{"Copy Deeplink"});
    plan->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_TRUE(rig.coordinator->isSwitcherPresented.value());
    rig.coordinator->cancelRename();

    // The default action opens the note as a click does.
    QAccessibleActionInterface* old = row(QStringLiteral("Old"));
    ASSERT_TRUE(old);
    old->doAction(QAccessibleActionInterface::pressAction());
    ASSERT_TRUE(testing::waitUntil([&] { return rig.store.activeID.value() == NoteID{QStringLiteral("Old.md")}; }));
    EXPECT_FALSE(rig.coordinator->isSwitcherPresented.value());
}

// A name longer than its row stays on one line cut at its end with an ellipsis, also when the
// highlighted row's buttons take room from it.
TEST(NotesPanelTest, ALongNameInTheSwitcherEndsInAnEllipsis)
{
    PanelRig rig;
    rig.panel->resize(440, 420);
    const QString line = QStringLiteral("A title far too long for the narrow switcher to show whole on one line");
    rig.write(line + QStringLiteral(".md"), "text");
    rig.write(QStringLiteral("Short.md"), "text");
    rig.coordinator->present({NotesPresentation::Search{}});
    rig.settle();
    ASSERT_TRUE(testing::waitUntil([&] { return rig.coordinator->switcherItems().size() == 2; }));
    rig.settle();
    QWidget& switcher = rig.panel->switcher();
    const auto titleOf = [&](const QString& id) -> QLabel* {
        for (QWidget* row : switcher.findChildren<QWidget*>(QStringLiteral("noteSwitcherRow")))
            if (row->accessibleName() == id)
                return row->findChild<QLabel*>(QStringLiteral("noteSwitcherRowTitle"));
        return nullptr;
    };
    for (const bool highlighted : {false, true}) {
        rig.coordinator->switcherSelection.set(NoteID{highlighted ? line + QStringLiteral(".md") : QStringLiteral("Short.md")});
        rig.settle();
        QLabel* title = titleOf(line);
        ASSERT_TRUE(title);
        EXPECT_TRUE(title->text().endsWith(QChar(0x2026))) << title->text().toStdString();
        EXPECT_TRUE(line.startsWith(title->text().chopped(1)));
        EXPECT_LE(title->fontMetrics().horizontalAdvance(title->text()), title->contentsRect().width());
    }
    QLabel* shortTitle = titleOf(QStringLiteral("Short"));
    ASSERT_TRUE(shortTitle);
    EXPECT_EQ(shortTitle->text(), QStringLiteral("Short"));
}

// A long list stops the switcher at 240 points and fades its bottom while rows lie below.
TEST(NotesPanelTest, ALongSwitcherListStopsGrowingAndFadesBelow)
{
    PanelRig rig;
    rig.panel->resize(440, 420);
    for (int i = 0; i < 10; ++i)
        rig.write(QStringLiteral("Note %1.md").arg(i), "text");
    rig.coordinator->present({NotesPresentation::Search{}});
    rig.settle();
    ASSERT_TRUE(testing::waitUntil([&] { return rig.coordinator->switcherItems().size() == 10; }));
    rig.settle();
    rig.panel->resize(440, 420); // the user's height: the panel stops fitting its note
    rig.settle();
    QWidget& switcher = rig.panel->switcher();
    EXPECT_EQ(switcher.height(), 240);
    auto* fade = switcher.findChild<kit::OverflowFadeMask*>();
    ASSERT_TRUE(fade);
    ASSERT_TRUE(testing::waitUntil([&] { return !fade->currentStops().isEmpty() && fade->currentStops().last().second.alpha() < 255; }));
    auto* list = switcher.findChild<QAbstractScrollArea*>();
    ASSERT_TRUE(list);
    list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum());
    EXPECT_EQ(fade->currentStops().last().second.alpha(), 255) << "nothing left below, nothing fades";
}

// A folder of many notes makes rows only in and near the visible part of the switcher's list,
// not one of widgets for each note; scrolling down makes the rows that come into view, and the
// highlight reaches a row made late.
TEST(NotesPanelTest, TheSwitcherMakesRowsOnlyNearWhatItShows)
{
    PanelRig rig;
    rig.panel->resize(440, 420);
    for (int i = 0; i < 200; ++i)
        rig.write(QStringLiteral("Note %1.md").arg(i, 3, 10, QChar(u'0')), "text");
    rig.coordinator->present({NotesPresentation::Search{}});
    rig.settle();
    ASSERT_TRUE(testing::waitUntil([&] { return rig.coordinator->switcherItems().size() == 200; }));
    rig.settle();
    QWidget& switcher = rig.panel->switcher();
    auto* list = switcher.findChild<QListWidget*>();
    ASSERT_TRUE(list);
    EXPECT_EQ(list->count(), 200);
    const auto rows = [&] { return int(switcher.findChildren<QWidget*>(QStringLiteral("noteSwitcherRow")).size()); };
    EXPECT_GT(rows(), 0);
    EXPECT_LT(rows(), 40) << "a row for every note";
    const auto lastRow = [&] { return list->itemWidget(list->item(199)); };
    EXPECT_FALSE(lastRow());
    list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum());
    ASSERT_TRUE(lastRow()) << "scrolling down made no rows";
    // Up from the first note highlights the last one, on its row.
    rig.coordinator->switcherSelection.set(rig.coordinator->switcherItems().front().id);
    rig.coordinator->moveSwitcherSelection(-1);
    rig.settle();
    EXPECT_TRUE(testing::waitUntil([&] {
        auto* row = lastRow();
        return row && row->findChildren<QWidget*>().size() > 0 && list->visualItemRect(list->item(199)).intersects(list->viewport()->rect());
    }));
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(list);
    ASSERT_TRUE(face);
    EXPECT_TRUE(face->child(199)->state().selected);
    EXPECT_EQ(face->child(0)->text(QAccessible::Name), rig.coordinator->switcherItems().front().displayName()) << "a row not made yet is still read";
}

TEST(NotesPanelTest, RendersLightAndDark)
{
    const QPalette start = QApplication::palette();
    for (const bool dark : {false, true}) {
        QApplication::setPalette(paletteFor(dark));
        PanelRig rig;
        rig.write(QStringLiteral("Groceries.md"),
                  "# Groceries\nFor the **weekend**, see [the list](https://example.org).\n\n- milk\n- [x] eggs\n- [ ] `bread`\n"
                  "> Don't forget the *coffee*.\n\n```\ncode block\n```\n");
        rig.write(QStringLiteral("Plan.md"), "plan");
        rig.coordinator->present({NotesPresentation::Note{NoteID{QStringLiteral("Groceries.md")}}});
        rig.settle();
        rig.panel->resize(440, 420);
        if (!rig.coordinator->isFormattingBarExpanded.value())
            rig.coordinator->toggleFormattingBar();
        rig.settle();
        const QString suffix = dark ? QStringLiteral("-dark.png") : QStringLiteral("-light.png");
        EXPECT_TRUE(rig.panel->grab().save(shotFolder() + QStringLiteral("/notes-panel") + suffix));
        rig.coordinator->toggleHeadingMenu();
        rig.settle();
        EXPECT_TRUE(rig.panel->headingMenu().grab().save(shotFolder() + QStringLiteral("/notes-heading-menu") + suffix));
        rig.coordinator->dismissHeadingMenu();
        rig.coordinator->present({NotesPresentation::Search{}});
        rig.settle();
        EXPECT_TRUE(rig.panel->switcher().grab().save(shotFolder() + QStringLiteral("/notes-switcher") + suffix));
    }
    QApplication::setPalette(start);
}

} // namespace
} // namespace kv
