#include "palette/ui/palette_assembly.h"
#include "palette/ui/palette_panel.h"

#include "palette/core/palette_state.h"
#include "palette/kit/kit_environment.h"
#include "palette/kit/ui/popover_menu_view.h"
#include "platform/memory/memory_login_item.h"
#include "platform/memory/memory_user_defaults.h"
#include "platform/memory/memory_window_system.h"
#include "platform/scheduler.h"
#include "settings/app_settings.h"

#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QTest>

#include <gtest/gtest.h>

namespace kv {
namespace {

// Screenshots go to the build folder, never the source tree, however the binary is run.
QString screenshotFolder()
{
    return qEnvironmentVariable("KESTROVA_BINARY_DIR", QCoreApplication::applicationDirPath());
}

// A launcher-like list with an action menu, enough to look at the root view.
class SampleScreen final : public PaletteScreen {
public:
    explicit SampleScreen(std::vector<QString>& ran) : m_ran(ran) {}
    std::int64_t rowCount() const override { return 5; }
    QString primaryActionTitle() const override { return QStringLiteral("Open Application"); }
    void activate(std::int64_t i) override { m_ran.push_back(QStringLiteral("open %1").arg(i)); }
    std::optional<PopoverMenuContent> actionMenuModel(std::int64_t) const override
    {
        PopoverMenuContent menu;
        for (const char* title : {"Open", "Show in File Manager", "Copy Path", "Add to Favorites"}) {
            PopoverMenuItem item;
            item.title = QString::fromLatin1(title);
            item.action = [ran = &m_ran, title] { ran->push_back(QLatin1String(title)); };
            menu.items.push_back(item);
        }
        return menu;
    }
    QWidget* content(QWidget* parent, std::int64_t selection, const ScrollIntent&) override
    {
        auto* list = new QListWidget(parent);
        list->setFrameShape(QFrame::NoFrame);
        list->setFocusPolicy(Qt::NoFocus);
        for (const char* name : {"Files", "Terminal", "Text Editor", "Calculator", "Settings"})
            list->addItem(QString::fromLatin1(name));
        list->setCurrentRow(int(selection));
        return list;
    }

private:
    std::vector<QString>& m_ran;
};

class PalettePanelTest : public ::testing::Test {
protected:
    PalettePanelTest()
    {
        windows.desktopScreens = {DesktopScreen{QRect(0, 0, 1440, 900), QRect(0, 0, 1440, 900), QStringLiteral("d"), true}};
        windows.pointer = QPoint(10, 10);
        settings.compactMode.set(false);
        palette.screens.registerScreen(PaletteMode::launcher, [this] { return std::make_unique<SampleScreen>(ran); });
    }
    QtScheduler scheduler;
    MemoryUserDefaults defaults;
    MemoryLoginItem loginItem;
    AppSettings settings{defaults, std::nullopt, loginItem};
    MemoryWindowSystem windows;
    PaletteState state{scheduler};
    kit::KitEnvironment environment;
    std::vector<QString> ran;
    PaletteAssembly palette{{state, settings, windows, scheduler, SystemClock::instance(), environment}};
};

TEST_F(PalettePanelTest, OpensWithTheFieldFocusedAndTypingReachesTheState)
{
    palette.coordinator.open(PaletteMode::launcher, true);
    PalettePanel* panel = palette.panel();
    ASSERT_TRUE(panel);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(panel->geometry(), QRect(345, 162, 750, 475));
    panel->searchField()->setFocus();
    QTest::keyClicks(panel->searchField(), QStringLiteral("ter"));
    EXPECT_EQ(state.query(), QStringLiteral("ter"));
    QTest::keyClick(panel->searchField(), Qt::Key_Down);
    EXPECT_EQ(state.selection(), 1);
    QTest::keyClick(panel->searchField(), Qt::Key_Return);
    EXPECT_EQ(ran, (std::vector<QString>{QStringLiteral("open 1")}));
}

TEST_F(PalettePanelTest, AMenuOpensAndClosesInsideThePanel)
{
    palette.coordinator.open(PaletteMode::launcher, true);
    PalettePanel* panel = palette.panel();
    panel->searchField()->setFocus();
    QTest::keyClick(panel->searchField(), Qt::Key_K, Qt::ControlModifier);
    ASSERT_TRUE(palette.root.openMenu());
    QWidget* menu = panel->menuOverlay();
    EXPECT_TRUE(menu->isVisible());
    EXPECT_EQ(menu->window(), panel); // drawn inside the palette window
    EXPECT_TRUE(panel->rect().contains(menu->geometry())) << menu->geometry().x() << "," << menu->geometry().y() << " " << menu->width() << "x" << menu->height() << " in " << panel->width() << "x" << panel->height();

    const QString shot = screenshotFolder() + QStringLiteral("/palette_menu_view.png");
    panel->grab().save(shot);

    QTest::keyClick(menu->findChild<QLineEdit*>(), Qt::Key_Escape);
    EXPECT_FALSE(palette.root.openMenu());
    EXPECT_FALSE(menu->isVisible());
    EXPECT_TRUE(panel->isVisible());

    QTest::keyClick(panel->searchField(), Qt::Key_K, Qt::ControlModifier);
    QTest::keyClicks(menu->findChild<QLineEdit*>(), QStringLiteral("copy"));
    EXPECT_EQ(state.menuQuery(), QStringLiteral("copy"));
    QTest::keyClick(menu->findChild<QLineEdit*>(), Qt::Key_Return);
    EXPECT_EQ(ran.back(), QStringLiteral("Copy Path"));
    EXPECT_FALSE(menu->isVisible());

    // A click outside the menu only closes it; the row under the pointer is not touched.
    QTest::keyClick(panel->searchField(), Qt::Key_K, Qt::ControlModifier);
    ASSERT_TRUE(menu->isVisible());
    const auto ranBefore = ran.size();
    QTest::mouseClick(panel->searchField(), Qt::LeftButton);
    EXPECT_FALSE(palette.root.openMenu());
    panel->refresh();
    EXPECT_FALSE(menu->isVisible());
    EXPECT_EQ(ran.size(), ranBefore);
}

TEST_F(PalettePanelTest, HeaderBackButtonQuickAIHintAndDragging)
{
    settings.aiEnabled.set(true);
    palette.coordinator.open(PaletteMode::launcher, true);
    PalettePanel* panel = palette.panel();
    EXPECT_TRUE(panel->quickAIHint()->isVisibleTo(panel));
    palette.coordinator.open(PaletteMode::clipboard, false);
    panel->refresh();
    EXPECT_FALSE(panel->quickAIHint()->isVisibleTo(panel));
    EXPECT_EQ(panel->leadingButton()->toolTip(), backButtonHelp(true));
    QTest::mouseClick(panel->leadingButton(), Qt::LeftButton);
    EXPECT_EQ(state.mode(), PaletteMode::launcher);

    // Dragging the header moves the palette and remembers where it was left.
    settings.paletteDraggable.set(true);
    QWidget* handle = panel->leadingButton();
    const QPoint start = handle->rect().center();
    QTest::mousePress(handle, Qt::LeftButton, {}, start);
    for (int step = 1; step <= 5; ++step)
        QTest::mouseMove(handle, start + QPoint(step * 20, step * 10));
    QTest::mouseRelease(handle, Qt::LeftButton, {}, start + QPoint(100, 50));
    const auto stored = settings.palettePosition(QStringLiteral("d"));
    ASSERT_TRUE(stored);
    EXPECT_EQ(*stored, QPointF(panel->x(), panel->y()));

    // The search field drags the palette only while it is empty; with text a drag selects it.
    const auto dragField = [&] {
        const QPoint from = panel->searchField()->rect().center();
        QTest::mousePress(panel->searchField(), Qt::LeftButton, {}, from);
        for (int step = 1; step <= 4; ++step)
            QTest::mouseMove(panel->searchField(), from + QPoint(step * 10, 0));
        QTest::mouseRelease(panel->searchField(), Qt::LeftButton, {}, from + QPoint(40, 0));
    };
    state.setQuery(QStringLiteral("text"));
    panel->refresh();
    const QPoint before = panel->pos();
    dragField();
    EXPECT_EQ(panel->pos(), before);
    state.setQuery(QString());
    panel->refresh();
    dragField();
    EXPECT_NE(panel->pos(), before);
}

TEST_F(PalettePanelTest, RootViewScreenshot)
{
    palette.coordinator.open(PaletteMode::launcher, true);
    PalettePanel* panel = palette.panel();
    state.setQuery(QStringLiteral("te"));
    state.setSelection(2);
    panel->refresh();
    const QImage image = panel->grab().toImage();
    EXPECT_EQ(image.size(), QSize(750, 475) * panel->devicePixelRatioF());
    const QString path = screenshotFolder() + QStringLiteral("/palette_root_view.png");
    EXPECT_TRUE(image.save(path));
}

} // namespace
} // namespace kv
