// The layout editor panel on the offscreen platform: titles, when Save is possible, the ways a
// Save adds, updates or refuses, controls that follow the selection, the request's wire form,
// and screenshots in light and dark.
#include "windows/editor/window_layout_editor_panel.h"
#include "hotkeys/ui/key_cap_chip.h"
#include "palette/kit/design_tokens.h"
#include "palette/kit/kit_environment.h"
#include "palette/kit/symbols.h"
#include "palette/kit/ui/modal_action_button.h"

#include "platform/memory/memory_user_defaults.h"
#include "windows/editor/window_layout_number_field.h"
#include "emoji/ui/symbol_picker.h"
#include "palette/kit/ui/app_picker_popover.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include "testing/screenshots.h"

#include <gtest/gtest.h>

namespace kv {
namespace {

const WindowLayoutDisplay kLeft{QStringLiteral("aaaa"), QStringLiteral("Built-in Display")};
const WindowLayoutDisplay kRight{QStringLiteral("bbbb"), QStringLiteral("DELL U2720Q")};

WindowLayoutScreen screenOf(const WindowLayoutDisplay& display, int x)
{
    return {display, {x, QRectF(x, 0, 1920, 1080), QRectF(x, 30, 1920, 1050)}};
}

WindowLayout savedLayout(const char* name)
{
    WindowLayout layout;
    layout.name = QString::fromUtf8(name);
    WindowLayoutEntry left;
    left.bundleID = QStringLiteral("xterm");
    left.display = kLeft;
    left.widthFraction = 0.5;
    left.anchor = WindowLayoutAnchor::left;
    left.argument = QStringLiteral("https://example.com");
    WindowLayoutEntry right = left;
    right.id = QUuid::createUuid();
    right.bundleID = QStringLiteral("org.gnome.gedit");
    right.anchor = WindowLayoutAnchor::right;
    right.argument.reset();
    layout.entries = {left, right};
    layout.frontmostEntryID = right.id;
    return layout;
}

class WindowLayoutEditorPanelTest : public ::testing::Test {
protected:
    WindowLayoutEditorPanelTest() : store(defaults, dir.filePath(QStringLiteral("unreadable.json"))) {}

    std::unique_ptr<WindowLayoutEditorPanel> open(const std::optional<WindowLayout>& layout, bool capture)
    {
        WindowLayoutEditorPanel::Environment environment;
        environment.store = &store;
        environment.screens = [this] { return screens; };
        environment.applications = [] {
            return std::vector<std::pair<QString, QString>>{{QStringLiteral("xterm"), QStringLiteral("XTerm")},
                                                            {QStringLiteral("org.gnome.gedit"), QStringLiteral("Text Editor")}};
        };
        environment.windowGap = [] { return 12; };
        environment.applicationIcon = [](const QString& bundleID, int side) {
            QPixmap icon;
            if (bundleID == QStringLiteral("xterm")) {
                icon = QPixmap(side, side);
                icon.fill(Qt::red);
            }
            return icon;
        };
        return std::make_unique<WindowLayoutEditorPanel>(environment, makeWindowLayoutEditRequest(layout, capture),
                                                         [this] { ++dismissed; });
    }
    template <typename W>
    static W* child(QWidget& panel, const char* name)
    {
        return panel.findChild<W*>(QString::fromLatin1(name));
    }
    // The popover a button of the panel opens, once it shows.
    static QWidget* openFrom(QWidget& panel, const char* button, const char* popover)
    {
        child<QToolButton>(panel, button)->click();
        QWidget* shown = nullptr;
        QTest::qWaitFor([&] {
            for (QWidget* top : QApplication::topLevelWidgets())
                if (top->objectName() == QLatin1String(popover) && top->isVisible())
                    shown = top;
            return shown != nullptr;
        }, 10000);
        return shown;
    }
    static bool closes(QPointer<QWidget> popover)
    {
        return QTest::qWaitFor([&] { return !popover || !popover->isVisible(); }, 10000);
    }
    // The entry list's row (or the remove row) named `text`.
    static QAbstractButton* row(QWidget& popover, const QString& text)
    {
        for (auto* button : popover.findChildren<QAbstractButton*>())
            if (button->text() == text)
                return button;
        return nullptr;
    }
    // The application popover's row named `text`.
    static QListWidgetItem* appRow(QWidget& popover, const QString& text)
    {
        auto* picker = popover.findChild<kit::AppPickerPopover*>();
        const auto found = picker ? picker->list()->findItems(text, Qt::MatchExactly) : QList<QListWidgetItem*>{};
        return found.isEmpty() ? nullptr : found.front();
    }

    MemoryUserDefaults defaults;
    QTemporaryDir dir;
    WindowLayoutStore store;
    std::vector<WindowLayoutScreen> screens{screenOf(kLeft, 0), screenOf(kRight, 1920)};
    int dismissed = 0;
};

TEST_F(WindowLayoutEditorPanelTest, ANewLayoutNeedsANameAndAnAppBeforeItSaves)
{
    auto panel = open(std::nullopt, false);
    EXPECT_EQ(panel->title(), QStringLiteral("New Window Layout"));
    auto* save = child<kit::ModalActionButton>(*panel, "windowLayoutEditorSave");
    EXPECT_FALSE(save->isEnabled());
    // The kit's capsule buttons: Save in the primary role with "Save" and its two key caps,
    // Cancel in the cancel role.
    EXPECT_EQ(save->role(), kit::ModalButtonRole::primary);
    EXPECT_EQ(child<QLabel>(*panel, "windowLayoutEditorSaveTitle")->text(), QStringLiteral("Save"));
    EXPECT_EQ(save->findChildren<KeyCapChip*>(QStringLiteral("windowLayoutEditorSaveCap")).size(), 2);
    EXPECT_GE(save->minimumWidth(), child<QLabel>(*panel, "windowLayoutEditorSaveTitle")->sizeHint().width());
    EXPECT_EQ(child<kit::ModalActionButton>(*panel, "windowLayoutEditorCancel")->role(), kit::ModalButtonRole::cancel);
    EXPECT_EQ(child<QToolButton>(*panel, "windowLayoutEntryButton")->text(), QStringLiteral("No app yet"));
    EXPECT_FALSE(child<QToolButton>(*panel, "windowLayoutEntryButton")->isEnabled());
    QTest::keyClicks(child<QLineEdit>(*panel, "windowLayoutName"), QStringLiteral("  Desk  "));
    EXPECT_FALSE(save->isEnabled());
    EXPECT_FALSE(panel->save());
    panel->addApp(QStringLiteral("xterm"));
    EXPECT_TRUE(save->isEnabled());
    // The new entry sits on the selected (first) display, whole and centred.
    ASSERT_EQ(panel->draft().entries().size(), 1u);
    EXPECT_EQ(panel->draft().entries()[0].display, kLeft);
    EXPECT_EQ(child<WindowLayoutNumberField>(*panel, "Width")->text(), QStringLiteral("100"));
    ASSERT_TRUE(panel->save());
    EXPECT_EQ(dismissed, 1);
    ASSERT_EQ(store.layouts().size(), 1u);
    EXPECT_EQ(store.layouts()[0].name, QStringLiteral("Desk"));
}

TEST_F(WindowLayoutEditorPanelTest, WithoutADisplayTheAddListSaysWhyNothingCanBeAdded)
{
    screens.clear();
    auto panel = open(std::nullopt, false);
    panel->show();
    EXPECT_FALSE(panel->draft().selectedDisplayUUID());
    QWidget* popover = openFrom(*panel, "windowLayoutAddApp", "windowLayoutAppPicker");
    ASSERT_NE(popover, nullptr);
    auto* why = popover->findChild<QLabel*>(QStringLiteral("windowLayoutNoDisplay"));
    ASSERT_NE(why, nullptr);
    EXPECT_TRUE(why->text().startsWith(QStringLiteral("No display to place an app on.")));
    EXPECT_EQ(popover->findChild<kit::AppPickerPopover*>(), nullptr);
}

TEST_F(WindowLayoutEditorPanelTest, ACaptureSavesUnderItsOwnIdentifier)
{
    const WindowLayout captured = savedLayout("Captured Layout");
    auto panel = open(captured, true);
    EXPECT_EQ(panel->title(), QStringLiteral("Capture Window Layout"));
    EXPECT_EQ(child<QLineEdit>(*panel, "windowLayoutName")->text(), QStringLiteral("Captured Layout"));
    ASSERT_TRUE(panel->save());
    ASSERT_NE(store.layout(captured.id), nullptr);
    EXPECT_EQ(store.layout(captured.id)->entries, captured.entries);
    EXPECT_EQ(store.layout(captured.id)->frontmostEntryID, captured.frontmostEntryID);
}

TEST_F(WindowLayoutEditorPanelTest, EditingReplacesInPlaceRefusesADuplicateNameAndRestoresADeletedLayout)
{
    const WindowLayout work = savedLayout("Work");
    ASSERT_TRUE(store.add(work));
    ASSERT_TRUE(store.add(savedLayout("Play")));
    auto panel = open(*store.layout(work.id), false);
    EXPECT_EQ(panel->title(), QStringLiteral("Edit Window Layout"));

    auto* name = child<QLineEdit>(*panel, "windowLayoutName");
    name->clear();
    QTest::keyClicks(name, QStringLiteral("PLAY"));
    EXPECT_FALSE(panel->save());
    EXPECT_EQ(dismissed, 0);
    EXPECT_EQ(panel->errorMessage(), QStringLiteral("A window layout with this name already exists."));
    EXPECT_TRUE(child<QLabel>(*panel, "windowLayoutEditorError")->isVisibleTo(panel.get()));
    EXPECT_EQ(child<QLabel>(*panel, "windowLayoutEditorError")->text(), *panel->errorMessage());
    // In the caption size, at most two of its lines high.
    auto* error = child<QLabel>(*panel, "windowLayoutEditorError");
    EXPECT_LT(error->font().pointSizeF(), name->font().pointSizeF());
    EXPECT_LE(error->maximumHeight(), 2 * QFontMetrics(error->font()).lineSpacing());
    // Orange in the look the panel is drawn in, light or dark, and again after a switch.
    for (const bool dark : {true, false}) {
        QPalette look = panel->palette();
        look.setColor(QPalette::Window, dark ? QColor(0x1e, 0x1e, 0x1e) : QColor(0xf5, 0xf5, 0xf5));
        panel->setPalette(look);
        EXPECT_EQ(error->palette().color(QPalette::WindowText),
                  kit::DesignTokens::systemOrange().resolve(dark ? kit::Appearance::dark : kit::Appearance::light));
    }
    EXPECT_EQ(panel->draft().name(), QStringLiteral("PLAY"));

    name->clear();
    QTest::keyClicks(name, QStringLiteral("Work 2"));
    QLineEdit* width = child<WindowLayoutNumberField>(*panel, "Width")->lineEdit();
    width->selectAll();
    QTest::keyClicks(width, QStringLiteral("40"));
    ASSERT_TRUE(panel->save());
    ASSERT_EQ(store.layouts().size(), 2u);
    EXPECT_EQ(store.layout(work.id)->name, QStringLiteral("Work 2"));
    EXPECT_DOUBLE_EQ(store.layout(work.id)->entries[0].widthFraction, 0.4);

    // Deleted while the panel was open: saved again under its old identifier.
    auto again = open(*store.layout(work.id), false);
    store.remove(work.id);
    ASSERT_TRUE(again->save());
    EXPECT_NE(store.layout(work.id), nullptr);
}

TEST_F(WindowLayoutEditorPanelTest, EntryControlsFollowTheSelection)
{
    const WindowLayout work = savedLayout("Work");
    auto panel = open(work, false);
    auto* argument = panel->findChild<WindowLayoutArgumentField*>();
    ASSERT_NE(argument, nullptr);
    auto* url = child<QLineEdit>(*panel, "windowLayoutArgumentURL");
    auto* front = child<QAbstractButton>(*panel, "windowLayoutBringToFront");
    EXPECT_EQ(argument->destinationLabel().text, QStringLiteral("https://example.com"));
    EXPECT_FALSE(front->isChecked());
    // The inspector's toggles are switches, read out by their titles and descriptions.
    for (const char* name : {"windowLayoutBringToFront", "windowLayoutUsesGap"}) {
        auto* toggle = child<QAbstractButton>(*panel, name);
        EXPECT_STREQ(toggle->metaObject()->className(), "kv::SettingsSwitch") << name;
        EXPECT_FALSE(toggle->accessibleDescription().isEmpty()) << name;
    }
    EXPECT_EQ(child<WindowLayoutNumberField>(*panel, "Width")->text(), QStringLiteral("50"));

    // The inspector keeps one argument field: choosing another entry leaves the open URL field
    // with its text and writes nothing until that text changes, and then to the entry chosen.
    argument->beginURLEntry();
    QTest::keyClicks(url, QStringLiteral("/x"));
    EXPECT_EQ(panel->draft().selectedEntry()->argument, QStringLiteral("https://example.com/x"));
    panel->draft().select(work.entries[1].id);
    EXPECT_EQ(url->text(), QStringLiteral("https://example.com/x"));
    EXPECT_EQ(argument->destinationLabel().text, QStringLiteral("None"));
    EXPECT_TRUE(front->isChecked());
    url->selectAll();
    QTest::keyClicks(url, QStringLiteral("~/notes"));
    EXPECT_EQ(panel->draft().entries()[0].argument, QStringLiteral("https://example.com/x"));
    EXPECT_EQ(panel->draft().entries()[1].argument, QStringLiteral("~/notes"));

    // The front mark moves to the entry switched on.
    panel->draft().select(work.entries[0].id);
    front->click();
    EXPECT_EQ(panel->draft().frontmostEntryID(), work.entries[0].id);
    child<QToolButton>(*panel, "windowLayoutAnchor-8")->click();
    EXPECT_EQ(panel->draft().selectedEntry()->anchor, WindowLayoutAnchor::bottomRight);

    // A display with no entries: the entry controls go, an app added lands there.
    panel->draft().selectDisplay(kRight.uuid);
    EXPECT_FALSE(argument->isVisibleTo(panel.get()));
    panel->addApp(QStringLiteral("xterm"));
    EXPECT_EQ(panel->draft().selectedEntry()->display, kRight);

    // The entry button's list picks an entry and, last, removes the selected one.
    panel->show();
    QPointer<QWidget> entries = openFrom(*panel, "windowLayoutEntryButton", "windowLayoutEntryPicker");
    ASSERT_NE(entries, nullptr);
    ASSERT_NE(row(*entries, QStringLiteral("Text Editor")), nullptr);
    row(*entries, QStringLiteral("Text Editor"))->click();
    EXPECT_TRUE(closes(entries)) << "the list stayed open after a pick";
    EXPECT_EQ(panel->draft().selectedEntryID(), work.entries[1].id);
    entries = openFrom(*panel, "windowLayoutEntryButton", "windowLayoutEntryPicker");
    ASSERT_NE(entries, nullptr);
    row(*entries, QStringLiteral("Remove This Entry"))->click();
    EXPECT_TRUE(closes(entries));
    EXPECT_EQ(panel->draft().entries().size(), 2u);
    // The add button's popover adds the app chosen on the selected display.
    QPointer<QWidget> apps = openFrom(*panel, "windowLayoutAddApp", "windowLayoutAppPicker");
    ASSERT_NE(apps, nullptr);
    QListWidgetItem* xterm = appRow(*apps, QStringLiteral("XTerm"));
    ASSERT_NE(xterm, nullptr);
    Q_EMIT apps->findChild<kit::AppPickerPopover*>()->list()->itemClicked(xterm);
    EXPECT_TRUE(closes(apps));
    EXPECT_EQ(panel->draft().entries().size(), 3u);

    // A display that comes or goes changes the screens, not the draft.
    panel->draft().selectDisplay(kRight.uuid);
    const auto before = panel->draft().makeLayout();
    const auto selected = panel->draft().selectedEntryID();
    screens.pop_back();
    panel->refreshScreens();
    EXPECT_EQ(panel->draft().makeLayout(), before);
    EXPECT_EQ(panel->draft().selectedDisplayUUID(), kRight.uuid);
    EXPECT_EQ(panel->draft().selectedEntryID(), selected);
}

// Digits still in the field when Ctrl+Return saves are what is saved: the preview and the
// stored layout follow every keystroke, not only a field the user has left.
TEST_F(WindowLayoutEditorPanelTest, SavingFromTheKeyboardKeepsTheDigitsJustTyped)
{
    const WindowLayout work = savedLayout("Work");
    ASSERT_TRUE(store.add(work));
    auto panel = open(*store.layout(work.id), false);
    panel->show();
    panel->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(panel.get()));
    QLineEdit* width = child<WindowLayoutNumberField>(*panel, "Width")->lineEdit();
    width->setFocus();
    width->selectAll();
    QTest::keyClicks(width, QStringLiteral("30"));
    EXPECT_DOUBLE_EQ(panel->draft().selectedEntry()->widthFraction, 0.3);
    QLineEdit* offset = child<WindowLayoutNumberField>(*panel, "Vertical offset")->lineEdit();
    offset->setFocus();
    offset->selectAll();
    QTest::keyClicks(offset, QStringLiteral("-40"));
    QTest::keyClick(offset, Qt::Key_Return, Qt::ControlModifier);
    ASSERT_EQ(dismissed, 1);
    EXPECT_DOUBLE_EQ(store.layout(work.id)->entries[0].widthFraction, 0.3);
    EXPECT_EQ(store.layout(work.id)->entries[0].offset, QPointF(0, -40));
}

// The entry button draws the app's name and, at its far end, a chevron (not a "▾" in the text).
// The add button's face is the plus symbol, 16 wide, with its name for the accessibility bus.
TEST_F(WindowLayoutEditorPanelTest, TheAddButtonShowsThePlusSymbol)
{
    auto panel = open(std::nullopt, false);
    panel->show();
    auto* add = child<QToolButton>(*panel, "windowLayoutAddApp");
    ASSERT_NE(add, nullptr);
    EXPECT_EQ(add->width(), 16);
    EXPECT_TRUE(add->text().isEmpty());
    EXPECT_EQ(add->accessibleName(), QStringLiteral("Add an app to this layout"));
    const QImage face = add->icon().pixmap(QSize(11, 11), 2.0).toImage();
    ASSERT_FALSE(face.isNull());
    // Ink along both bars through the middle, none in the corners.
    const int mid = face.width() / 2;
    int across = 0, down = 0;
    for (int i = 0; i < face.width(); ++i) {
        across += qAlpha(face.pixel(i, mid)) > 0;
        down += qAlpha(face.pixel(mid, i)) > 0;
    }
    EXPECT_GT(across, face.width() / 2);
    EXPECT_GT(down, face.width() / 2);
    EXPECT_EQ(qAlpha(face.pixel(1, 1)), 0);
    EXPECT_EQ(qAlpha(face.pixel(face.width() - 2, face.height() - 2)), 0);
}

TEST_F(WindowLayoutEditorPanelTest, TheEntryButtonEndsInAChevron)
{
    auto panel = open(std::nullopt, false);
    panel->addApp(QStringLiteral("xterm"));
    panel->resize(900, 700);
    panel->show();
    QApplication::processEvents();
    auto* entry = child<QToolButton>(*panel, "windowLayoutEntryButton");
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->text(), QStringLiteral("XTerm"));
    // Drawn over the field's ground, whose lightness tells the appearance: the chevron's ink is
    // darker than the ground in a light one.
    const QImage face = entry->parentWidget()->grab().toImage();
    const double ratio = face.devicePixelRatio();
    const int right = int(entry->geometry().right() * ratio);
    const int middle = int(entry->geometry().center().y() * ratio);
    const QColor ground = face.pixelColor(right - int(24 * ratio), middle);
    ASSERT_GT(ground.lightness(), 128) << "the fixture is light";
    int darker = 0;
    for (int x = right - int(12 * ratio); x <= right; ++x)
        for (int y = middle - int(6 * ratio); y <= middle + int(6 * ratio); ++y)
            darker += face.pixelColor(x, y).lightness() < ground.lightness() - 40;
    EXPECT_GT(darker, 4) << "no dark chevron at the entry button's end";

    // The chevron is the semibold one: its ink matches a semibold chevron drawn in the same box,
    // not the regular one.
    QImage drawn(entry->size(), QImage::Format_ARGB32_Premultiplied);
    drawn.fill(Qt::transparent);
    entry->render(&drawn, QPoint(), QRegion(), QWidget::DrawChildren);
    const QRectF box(entry->width() - 12, entry->height() / 2.0 - 6, 12, 12);
    const auto inkOf = [&box](const QImage& image) {
        double sum = 0;
        for (int y = int(box.top()); y < int(std::ceil(box.bottom())); ++y)
            for (int x = int(box.left()); x < int(std::ceil(box.right())); ++x)
                sum += qAlpha(image.pixel(x, y));
        return sum;
    };
    const auto reference = [&](int weight) {
        QImage image(entry->size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        kit::drawSymbol(painter, QStringLiteral("chevron.down"), box, QColor(0, 0, 0, 153), weight);
        painter.end();
        return inkOf(image);
    };
    const double shown = inkOf(drawn), semibold = reference(QFont::DemiBold), regular = reference(QFont::Medium);
    ASSERT_NE(semibold, regular);
    EXPECT_LT(std::abs(shown - semibold), std::abs(shown - regular)) << shown << " " << semibold << " " << regular;
}

// Each group's heading sits 6 points over what it names; the groups stand 12 apart; the name
// field is named as its heading.
TEST_F(WindowLayoutEditorPanelTest, GroupHeadingsSitSixPointsOverTheirFieldsAndNameThem)
{
    auto panel = open(std::nullopt, false);
    panel->addApp(QStringLiteral("xterm"));
    panel->resize(900, 1000);
    panel->show();
    QApplication::processEvents();
    const auto label = [&](const QString& text) -> QWidget* {
        for (QLabel* found : panel->findChildren<QLabel*>())
            if (found->text() == text)
                return found;
        return nullptr;
    };
    const auto top = [&](QWidget* w) { return w->mapTo(panel.get(), QPoint(0, 0)).y(); };
    const auto bottom = [&](QWidget* w) { return top(w) + w->height(); };
    QWidget* name = label(QStringLiteral("Name"));
    QWidget* size = label(QStringLiteral("Size"));
    auto* nameField = child<QLineEdit>(*panel, "windowLayoutName");
    auto* width = panel->findChild<WindowLayoutNumberField*>(QStringLiteral("Width"));
    ASSERT_TRUE(name && size && nameField && width);
    EXPECT_EQ(top(nameField->parentWidget()->parentWidget()) - bottom(name), 6) << "the name row is not 6 under its heading";
    // The heading is a label apart, so the field carries the name a screen reader reads.
    QAccessibleInterface* read = QAccessible::queryAccessibleInterface(nameField);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->text(QAccessible::Name), QStringLiteral("Name"));
    EXPECT_EQ(top(width) - bottom(size), 6);
}

// The caption row sits 8 under the canvas, while the title keeps 12 above it.
TEST_F(WindowLayoutEditorPanelTest, TheCaptionRowSitsEightPointsUnderThePreview)
{
    auto panel = open(std::nullopt, false);
    panel->resize(900, 1000);
    panel->show();
    QApplication::processEvents();
    const auto top = [&](QWidget* w) { return w->mapTo(panel.get(), QPoint(0, 0)).y(); };
    const auto bottom = [&](QWidget* w) { return top(w) + w->height(); };
    auto* canvas = child<QWidget>(*panel, "windowLayoutPreview");
    auto* caption = child<QLabel>(*panel, "windowLayoutPreviewCaption");
    auto* tabs = child<QWidget>(*panel, "windowLayoutDisplayTabs");
    auto* title = child<QLabel>(*panel, "windowLayoutEditorTitle");
    ASSERT_TRUE(canvas && caption && tabs && title);
    EXPECT_EQ(std::min(top(caption), top(tabs)) - bottom(canvas), 8);
    EXPECT_EQ(top(canvas) - bottom(title), 12);
    // The title is in the shared headline style: the body's size, bold.
    EXPECT_EQ(title->font(), kit::KitEnvironment::shared().font(kit::DesignTokens::headlineFont));
}

// Assistive technology meets the nine position cells inside one group named "Position", each
// cell named by its anchor and checked when it is the entry's.
TEST_F(WindowLayoutEditorPanelTest, ThePositionCellsAreOneNamedGroup)
{
    const WindowLayout work = savedLayout("Work");
    auto panel = open(work, false);
    panel->show();
    QApplication::processEvents();
    auto* topLeft = child<QAbstractButton>(*panel, "windowLayoutAnchor-0");
    ASSERT_TRUE(topLeft);
    QAccessibleInterface* cell = QAccessible::queryAccessibleInterface(topLeft);
    ASSERT_TRUE(cell && cell->parent());
    EXPECT_EQ(cell->text(QAccessible::Name), QStringLiteral("Top Left"));
    EXPECT_EQ(cell->parent()->text(QAccessible::Name), QStringLiteral("Position"));
    EXPECT_EQ(cell->parent()->childCount(), 9);
    int checked = 0;
    for (int i = 0; i < cell->parent()->childCount(); ++i)
        checked += cell->parent()->child(i)->state().checked ? 1 : 0;
    EXPECT_EQ(checked, 1);
}

// The icon button opens the shared symbol picker under it: a tile chooses that icon and closes
// the picker, "Automatic" leaves the layout without an icon of its own.
TEST_F(WindowLayoutEditorPanelTest, TheIconButtonOpensTheSymbolPicker)
{
    auto panel = open(std::nullopt, false);
    panel->show();
    auto* icon = child<QToolButton>(*panel, "windowLayoutIcon");
    ASSERT_NE(icon, nullptr);
    const auto openPicker = [&]() -> SymbolPicker* {
        icon->click();
        QApplication::processEvents();
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top->objectName() == QStringLiteral("windowLayoutIconPicker") && top->isVisible())
                return top->findChild<SymbolPicker*>();
        return nullptr;
    };
    // Its face: the fallback icon, then the chevron at semibold in the 60 % overlay ink.
    {
        const QImage face = icon->icon().pixmap(QSize(25, 13), 2.0).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
        const bool dark = panel->palette().color(QPalette::Window).lightness() < 128;
        const QColor ink = kit::dynamicOverlayColor(0.6, 0.6).resolve(dark ? kit::Appearance::dark : kit::Appearance::light);
        const auto chevron = [&](int weight) {
            QImage drawn(face.size(), QImage::Format_ARGB32_Premultiplied);
            drawn.setDevicePixelRatio(2);
            drawn.fill(Qt::transparent);
            QPainter painter(&drawn);
            painter.setRenderHint(QPainter::Antialiasing);
            kit::drawSymbol(painter, QStringLiteral("chevron.down"), QRectF(15, 1.5, 10, 10), ink, weight);
            return drawn;
        };
        const auto differing = [&](const QImage& drawn) {
            int n = 0;
            for (int y = 0; y < face.height(); ++y)
                for (int x = 15 * 2; x < face.width(); ++x)
                    n += drawn.pixel(x, y) != face.pixel(x, y);
            return n;
        };
        EXPECT_EQ(differing(chevron(QFont::DemiBold)), 0);
        EXPECT_GT(differing(chevron(QFont::Medium)), 0);
    }
    QPointer<SymbolPicker> picker = openPicker();
    ASSERT_NE(picker, nullptr) << "the icon button opened no symbol picker";
    picker->choose(picker->tileRect(1).center());
    EXPECT_EQ(panel->draft().iconSymbol(), QStringLiteral("square.grid.2x2"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !picker || !picker->isVisible(); }, 5000)) << "the picker stayed open after a pick";
    picker = openPicker();
    ASSERT_NE(picker, nullptr);
    picker->choose(picker->automaticRect().center());
    EXPECT_FALSE(panel->draft().iconSymbol().has_value());
}

TEST_F(WindowLayoutEditorPanelTest, AppChoicesAndTheEntryButtonShowAppIcons)
{
    const auto centre = [](const QIcon& icon) { return icon.pixmap(20, 20).toImage().pixelColor(10, 10); };
    auto panel = open(savedLayout("Work"), false);
    auto* entryButton = child<QToolButton>(*panel, "windowLayoutEntryButton");
    EXPECT_EQ(centre(entryButton->icon()), QColor(Qt::red));

    // An app without an icon of its own gets the generic one, never a blank.
    panel->draft().select(panel->draft().entries()[1].id);
    EXPECT_FALSE(entryButton->icon().isNull());
    EXPECT_NE(centre(entryButton->icon()), QColor(Qt::red));

    panel->show();
    QPointer<QWidget> apps = openFrom(*panel, "windowLayoutAddApp", "windowLayoutAppPicker");
    ASSERT_NE(apps, nullptr);
    const auto image = [](QListWidgetItem* item) { return item ? item->data(Qt::UserRole + 1).value<QImage>() : QImage(); };
    const QImage xterm = image(appRow(*apps, QStringLiteral("XTerm")));
    ASSERT_FALSE(xterm.isNull());
    EXPECT_EQ(xterm.pixelColor(xterm.width() / 2, xterm.height() / 2), QColor(Qt::red));
    EXPECT_FALSE(image(appRow(*apps, QStringLiteral("Text Editor"))).isNull());
    Q_EMIT apps->findChild<kit::AppPickerPopover*>()->list()->itemClicked(appRow(*apps, QStringLiteral("XTerm")));
    ASSERT_TRUE(closes(apps));
    QWidget* entries = openFrom(*panel, "windowLayoutEntryButton", "windowLayoutEntryPicker");
    ASSERT_NE(entries, nullptr);
    ASSERT_NE(row(*entries, QStringLiteral("XTerm")), nullptr);
    EXPECT_EQ(centre(row(*entries, QStringLiteral("XTerm"))->icon()), QColor(Qt::red));
    EXPECT_EQ(row(*entries, QStringLiteral("Built-in Display")), nullptr) << "a display's name is a title, not a row";
    entries->close();

    // From the keyboard: the search field has the focus, Tab goes to the list, Return adds the
    // app of the current row, once.
    const std::size_t before = panel->draft().entries().size();
    apps = openFrom(*panel, "windowLayoutAddApp", "windowLayoutAppPicker");
    ASSERT_NE(apps, nullptr);
    auto* picker = apps->findChild<kit::AppPickerPopover*>();
    EXPECT_TRUE(QTest::qWaitFor([&] { return picker->searchField()->hasFocus(); }, 10000));
    QTest::keyClick(picker->searchField(), Qt::Key_Tab);
    EXPECT_TRUE(picker->list()->hasFocus());
    picker->list()->setCurrentItem(appRow(*apps, QStringLiteral("Text Editor")));
    QTest::keyClick(picker->list(), Qt::Key_Return);
    EXPECT_TRUE(closes(apps));
    ASSERT_EQ(panel->draft().entries().size(), before + 1);
    EXPECT_EQ(panel->draft().selectedEntry()->bundleID, QStringLiteral("org.gnome.gedit"));
}

// The entry list hangs under its button, 260 wide: the displays' names as titles (connected
// displays first, then those only entries still name), rows 28 high with the 20-point icon, the
// checkmark and the ground on the selected entry only, and the red row that removes it. Up and
// Down move between the rows, Return picks one, Escape closes the list.
TEST_F(WindowLayoutEditorPanelTest, TheEntryListShowsTheEntriesOfEachDisplay)
{
    WindowLayout layout = savedLayout("Work");
    WindowLayoutEntry away = layout.entries[0];
    away.id = QUuid::createUuid();
    away.display = {QStringLiteral("cccc"), QStringLiteral("Old Projector")};
    layout.entries.insert(layout.entries.begin(), away);
    auto panel = open(layout, false);
    panel->resize(900, 700);
    panel->show();
    panel->draft().select(layout.entries[1].id); // XTerm on the built-in display
    QPointer<QWidget> popover = openFrom(*panel, "windowLayoutEntryButton", "windowLayoutEntryPicker");
    ASSERT_NE(popover, nullptr);
    auto* list = popover->findChild<QWidget*>(QStringLiteral("windowLayoutEntryList"));
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->width(), 260);
    auto* button = child<QToolButton>(*panel, "windowLayoutEntryButton");
    EXPECT_LE(std::abs(popover->geometry().top() - button->mapToGlobal(QPoint(0, button->height())).y()), 2) << "not under the button";

    QStringList titles;
    for (auto* title : list->findChildren<QLabel*>(QStringLiteral("windowLayoutEntrySection")))
        titles << title->text();
    EXPECT_EQ(titles, (QStringList{QStringLiteral("Built-in Display"), QStringLiteral("Old Projector")}));
    const auto rows = list->findChildren<QAbstractButton*>(QStringLiteral("windowLayoutEntryRow"));
    ASSERT_EQ(rows.size(), 3);
    QStringList names;
    for (QAbstractButton* entry : rows)
        names << entry->text();
    EXPECT_EQ(names, (QStringList{QStringLiteral("XTerm"), QStringLiteral("Text Editor"), QStringLiteral("XTerm")}));
    // Every row: 28 high across the list inside its 6 of padding, the icon's red square 8 in.
    // The checkmark's ink at the far end, and the ground, only on the selected row.
    const auto inkAtEnd = [](const QImage& face) {
        const QColor ground = face.pixelColor(face.width() - 40, face.height() / 2);
        int ink = 0;
        for (int y = 4; y < face.height() - 4; ++y)
            for (int x = face.width() - 22; x < face.width() - 6; ++x)
                ink += face.pixelColor(x, y) != ground;
        return ink;
    };
    for (int i = 0; i < 3; ++i) {
        QAbstractButton* entry = rows[i];
        EXPECT_EQ(entry->height(), 28);
        EXPECT_EQ(entry->width(), 260 - 12);
        const QImage face = entry->grab().toImage();
        const double ratio = face.devicePixelRatio();
        const QColor icon = face.pixelColor(int((8 + 10) * ratio), int(14 * ratio));
        if (names[i] == QStringLiteral("XTerm"))
            EXPECT_EQ(icon, QColor(Qt::red)) << "row " << i;
        else { // the generic application icon
            int ink = 0;
            for (int y = int(4 * ratio); y < int(24 * ratio); ++y)
                for (int x = int(8 * ratio); x < int(28 * ratio); ++x)
                    ink += face.pixelColor(x, y) != face.pixelColor(int(4 * ratio), int(14 * ratio));
            EXPECT_GT(ink, 10) << "row " << i;
        }
        EXPECT_EQ(inkAtEnd(face) > 0, i == 0) << "checkmark on row " << i;
        QAccessibleInterface* read = QAccessible::queryAccessibleInterface(entry);
        ASSERT_TRUE(read);
        EXPECT_EQ(read->state().checked, i == 0) << "the edited entry is told on row " << i;
    }
    const QColor selectedGround = rows[0]->grab().toImage().pixelColor(int(200 * rows[0]->devicePixelRatioF()), 14);
    const QColor plainGround = rows[1]->grab().toImage().pixelColor(int(200 * rows[1]->devicePixelRatioF()), 14);
    EXPECT_NE(selectedGround, plainGround) << "the selected row has no ground of its own";

    QAbstractButton* remove = row(*list, QStringLiteral("Remove This Entry"));
    ASSERT_NE(remove, nullptr);
    EXPECT_EQ(remove->height(), 28);
    bool red = false;
    const QImage removeFace = remove->grab().toImage();
    for (int y = 0; y < removeFace.height() && !red; ++y)
        for (int x = 0; x < removeFace.width() / 2 && !red; ++x) {
            const QColor c = removeFace.pixelColor(x, y);
            red = c.red() > 180 && c.green() < 120 && c.blue() < 120;
        }
    EXPECT_TRUE(red) << "the remove row is not red";

    // From the keyboard: the selected row has the focus, Down goes to the next, Return picks it.
    EXPECT_TRUE(QTest::qWaitFor([&] { return rows[0]->hasFocus(); }, 10000));
    QTest::keyClick(rows[0], Qt::Key_Down);
    EXPECT_TRUE(rows[1]->hasFocus());
    QTest::keyClick(rows[1], Qt::Key_Return);
    EXPECT_TRUE(closes(popover));
    EXPECT_EQ(panel->draft().selectedEntryID(), layout.entries[2].id);

    popover = openFrom(*panel, "windowLayoutEntryButton", "windowLayoutEntryPicker");
    ASSERT_NE(popover, nullptr);
    QTest::keyClick(popover->focusWidget() ? popover->focusWidget() : popover.data(), Qt::Key_Escape);
    EXPECT_TRUE(closes(popover)) << "Escape left the list open";
    popover = openFrom(*panel, "windowLayoutEntryButton", "windowLayoutEntryPicker");
    ASSERT_NE(popover, nullptr);
    QTest::mouseClick(panel.get(), Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_TRUE(closes(popover)) << "a click outside left the list open";
    EXPECT_EQ(panel->draft().selectedEntryID(), layout.entries[2].id);
    EXPECT_EQ(panel->draft().entries().size(), 3u);

    // Without a selection there is nothing to remove.
    panel->draft().removeSelectedEntry();
    panel->draft().selectDisplay(kRight.uuid);
    ASSERT_FALSE(panel->draft().selectedEntry());
    popover = openFrom(*panel, "windowLayoutEntryButton", "windowLayoutEntryPicker");
    ASSERT_NE(popover, nullptr);
    EXPECT_EQ(row(*popover, QStringLiteral("Remove This Entry")), nullptr);
    for (auto* entry : popover->findChildren<QAbstractButton*>(QStringLiteral("windowLayoutEntryRow")))
        EXPECT_EQ(inkAtEnd(entry->grab().toImage()), 0) << "a checkmark without a selection";
}

TEST(WindowLayoutEditRequestForm, EncodesDecodesAndRefusesWithoutTheCaptureFlag)
{
    const auto bare = encodeSettingsHandoff(makeWindowLayoutEditRequest(std::nullopt, false));
    EXPECT_EQ(QJsonDocument(bare).toJson(QJsonDocument::Compact), QByteArray(R"({"editWindowLayout":{"_0":{"isCapture":false}}})"));

    const WindowLayout layout = savedLayout("Work");
    const WindowLayoutEditRequest sent = makeWindowLayoutEditRequest(layout, true);
    const auto decoded = decodeSettingsHandoff(encodeSettingsHandoff(sent));
    ASSERT_TRUE(decoded);
    const auto& received = std::get<WindowLayoutEditRequest>(*decoded);
    EXPECT_TRUE(received.isCapture);
    EXPECT_NE(received.id, sent.id);
    EXPECT_EQ(requestedWindowLayout(received), layout);

    const auto missing = QJsonDocument::fromJson(R"({"editWindowLayout":{"_0":{"layout":null}}})").object();
    EXPECT_FALSE(decodeSettingsHandoff(missing));
    const auto onlyFlag = QJsonDocument::fromJson(R"({"editWindowLayout":{"_0":{"isCapture":false}}})").object();
    const auto noLayout = decodeSettingsHandoff(onlyFlag);
    ASSERT_TRUE(noLayout);
    EXPECT_FALSE(requestedWindowLayout(std::get<WindowLayoutEditRequest>(*noLayout)));
}

// Screenshots for review, in the build folder: the editor with a selected entry, light and dark.
TEST_F(WindowLayoutEditorPanelTest, Screenshots)
{
    const QString folder = kv::testing::screenshotFolder(QStringLiteral("settings-window"));
    for (const bool dark : {false, true}) {
        QPalette palette = QStyleFactory::create(QStringLiteral("Fusion"))->standardPalette();
        if (dark) {
            palette.setColor(QPalette::Window, QColor(0x2b, 0x2b, 0x2d));
            palette.setColor(QPalette::Base, QColor(0x1e, 0x1e, 0x20));
            palette.setColor(QPalette::WindowText, Qt::white);
            palette.setColor(QPalette::Text, Qt::white);
            palette.setColor(QPalette::Button, QColor(0x3a, 0x3a, 0x3c));
            palette.setColor(QPalette::ButtonText, Qt::white);
            palette.setColor(QPalette::PlaceholderText, QColor(255, 255, 255, 150));
        }
        auto panel = open(savedLayout("Work"), false);
        panel->setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
        panel->setPalette(palette);
        panel->setAutoFillBackground(true);
        panel->resize(panel->sizeHint());
        const QString path = folder + (dark ? QStringLiteral("/window-layout-editor-dark.png")
                                            : QStringLiteral("/window-layout-editor-light.png"));
        EXPECT_TRUE(panel->grab().save(path)) << path.toStdString();
        // The argument menu's URL field open under a folder argument.
        panel->draft().setSelectedArgument(QStringLiteral("~/Projects/kestrova"));
        panel->findChild<WindowLayoutArgumentField*>()->beginURLEntry();
        const QString url = folder + (dark ? QStringLiteral("/window-layout-editor-argument-dark.png")
                                           : QStringLiteral("/window-layout-editor-argument-light.png"));
        EXPECT_TRUE(panel->grab().save(url)) << url.toStdString();
        // The entry list open under its button.
        panel->show();
        if (QWidget* entries = openFrom(*panel, "windowLayoutEntryButton", "windowLayoutEntryPicker")) {
            const QString list = folder + (dark ? QStringLiteral("/window-layout-entry-list-dark.png")
                                                : QStringLiteral("/window-layout-entry-list-light.png"));
            EXPECT_TRUE(entries->grab().save(list)) << list.toStdString();
            entries->close();
        } else {
            ADD_FAILURE() << "the entry list did not open";
        }
    }
}

} // namespace
} // namespace kv
