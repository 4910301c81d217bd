#include "palette/ui/palette_assembly.h"
#include "palette/ui/palette_panel.h"
#include "palette/ui/palette_drop_guide_panel.h"

#include "palette/core/palette_state.h"
#include "palette/kit/kit_environment.h"
#include "palette/kit/ui/kit_widget.h"
#include "palette/kit/ui/popover_menu_view.h"
#include "testing/event_loop.h"
#include "platform/floating_window_state.h"
#include "platform/memory/memory_login_item.h"
#include "platform/memory/memory_user_defaults.h"
#include "platform/memory/memory_window_system.h"
#include "platform/observable.h"
#include "platform/scheduler.h"
#include "settings/app_settings.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QGraphicsOpacityEffect>
#include <QInputMethodEvent>
#include <QLabel>
#include <QPointer>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QTextEdit>
#include <QFontInfo>
#include <QGraphicsEffect>
#include <QScopeGuard>
#include <QTest>
#include <QTimer>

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
    explicit SampleScreen(std::vector<QString>& ran, const bool* actionsGone = nullptr) : m_ran(ran), m_actionsGone(actionsGone) {}
    std::int64_t rowCount() const override { return 5; }
    QString primaryActionTitle() const override { return QStringLiteral("Open Application"); }
    void activate(std::int64_t i) override { m_ran.push_back(QStringLiteral("open %1").arg(i)); }
    std::optional<PopoverMenuContent> actionMenuModel(std::int64_t) const override
    {
        if (m_actionsGone && *m_actionsGone)
            return std::nullopt;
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
    const bool* m_actionsGone;
};

class PalettePanelTest : public ::testing::Test {
protected:
    explicit PalettePanelTest(RootPaletteHooks hooks = {})
        : palette({state, settings, windows, scheduler, SystemClock::instance(), environment}, {}, {}, std::move(hooks))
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
    PaletteAssembly palette;
};

TEST_F(PalettePanelTest, OpensWithTheFieldFocusedAndTypingReachesTheState)
{
    palette.coordinator.open(PaletteMode::launcher, true);
    PalettePanel* panel = palette.panel();
    ASSERT_TRUE(panel);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(panel->geometry(), QRect(345, 162, 750, 475));
    // The query is set in the interface's face, not the desktop's default.
    EXPECT_EQ(QFontInfo(panel->searchField()->font()).family(), kit::kitFontFamily());
    EXPECT_EQ(panel->searchField()->font().pixelSize(), 20);
    panel->searchField()->setFocus();
    QTest::keyClicks(panel->searchField(), QStringLiteral("ter"));
    EXPECT_EQ(state.query(), QStringLiteral("ter"));
    QTest::keyClick(panel->searchField(), Qt::Key_Down);
    EXPECT_EQ(state.selection(), 1);
    QTest::keyClick(panel->searchField(), Qt::Key_Return);
    EXPECT_EQ(ran, (std::vector<QString>{QStringLiteral("open 1")}));
}

// Keys by their X keycodes: a real keyboard's, and a virtual keyboard's whose keymap of its own
// puts letters where a real keyboard has Escape, Return, Tab and the like. A character from a
// key that types none is the character, a modifier or lock key is never another key, nor is any
// key the one read by its meaning whose place it has; every other key keeps its position.
TEST(PaletteKeyPressTest, ACharacterFromAKeyThatTypesNoneIsTheCharacter)
{
    struct Case {
        const char* what;
        int key;
        Qt::KeyboardModifiers modifiers;
        quint32 xKeycode;
        QString text;
        std::optional<int> keyCode;
        QString characters;
    };
    const auto none = std::optional<int>();
    const Case cases[] = {
        // Real keyboards.
        {"Escape", Qt::Key_Escape, Qt::NoModifier, 9, QStringLiteral("\x1b"), paletteKeys::kEscape, QStringLiteral("\x1b")},
        {"Return", Qt::Key_Return, Qt::NoModifier, 36, QStringLiteral("\r"), paletteKeys::kReturn, QStringLiteral("\r")},
        {"Tab", Qt::Key_Tab, Qt::NoModifier, 23, QStringLiteral("\t"), paletteKeys::kTab, QStringLiteral("\t")},
        {"F1", Qt::Key_F1, Qt::NoModifier, 67, QString(), 122, QString()},
        {"Home", Qt::Key_Home, Qt::NoModifier, 110, QString(), 115, QString()},
        {"f", Qt::Key_F, Qt::NoModifier, 41, QStringLiteral("f"), 3, QStringLiteral("f")},
        {"Ctrl+F", Qt::Key_F, Qt::ControlModifier, 41, QStringLiteral("\x06"), 3, QStringLiteral("\x06")},
        {"Cyrillic Ctrl+K", 0x43b, Qt::ControlModifier, 45, QStringLiteral("\x0b"), 40, QStringLiteral("\x0b")},
        {"Dvorak o", Qt::Key_O, Qt::NoModifier, 39, QStringLiteral("o"), 1, QStringLiteral("o")},
        {"keypad 7", Qt::Key_7, Qt::KeypadModifier, 79, QStringLiteral("7"), 89, QStringLiteral("7")},
        {"Space", Qt::Key_Space, Qt::NoModifier, 65, QStringLiteral(" "), 49, QStringLiteral(" ")},
        {"Shift", Qt::Key_Shift, Qt::ShiftModifier, 50, QString(), 56, QString()},
        {"Caps Lock", Qt::Key_CapsLock, Qt::NoModifier, 66, QString(), 57, QString()},
        // Escape and Caps Lock swapped: Escape's key sends Caps Lock, Caps Lock's sends Escape.
        {"Caps Lock on Escape", Qt::Key_CapsLock, Qt::NoModifier, 9, QString(), none, QString()},
        {"Escape on Caps Lock", Qt::Key_Escape, Qt::NoModifier, 66, QStringLiteral("\x1b"), paletteKeys::kEscape, QStringLiteral("\x1b")},
        // A virtual keyboard's letters on special keys' places.
        {"f on Escape", Qt::Key_F, Qt::NoModifier, 9, QStringLiteral("f"), none, QStringLiteral("f")},
        {"F on Return", Qt::Key_F, Qt::ShiftModifier, 36, QStringLiteral("F"), none, QStringLiteral("F")},
        {"o on Tab", Qt::Key_O, Qt::NoModifier, 23, QStringLiteral("o"), none, QStringLiteral("o")},
        {"x on Backspace", Qt::Key_X, Qt::NoModifier, 22, QStringLiteral("x"), none, QStringLiteral("x")},
        {"1 on Left", Qt::Key_1, Qt::NoModifier, 113, QStringLiteral("1"), none, QStringLiteral("1")},
        {"é on Delete", 0xc9, Qt::NoModifier, 119, QStringLiteral("é"), none, QStringLiteral("é")},
        {"ф on F1", 0x444, Qt::NoModifier, 67, QStringLiteral("ф"), none, QStringLiteral("ф")},
        {"q on Control", Qt::Key_Q, Qt::NoModifier, 37, QStringLiteral("q"), none, QStringLiteral("q")},
        {"Ctrl+K on Escape", Qt::Key_K, Qt::ControlModifier, 9, QStringLiteral("\x0b"), none, QStringLiteral("k")},
        {"text alone on Escape", Qt::Key_unknown, Qt::NoModifier, 9, QStringLiteral("€"), none, QStringLiteral("€")},
        // Keys that type nothing on the places of keys read by their meaning.
        {"Home on Escape", Qt::Key_Home, Qt::NoModifier, 9, QString(), none, QString()},
        {"F5 on Return", Qt::Key_F5, Qt::NoModifier, 36, QString(), none, QString()},
        {"dead acute on Tab", Qt::Key_Dead_Acute, Qt::NoModifier, 23, QString(), none, QString()},
        {"Compose on Backspace", Qt::Key_Multi_key, Qt::NoModifier, 22, QString(), none, QString()},
        {"Page Down on Up", Qt::Key_PageDown, Qt::NoModifier, 111, QString(), none, QString()},
    };
    for (const Case& c : cases) {
        const QKeyEvent event(QEvent::KeyPress, c.key, c.modifiers, c.xKeycode, 0, 0, c.text);
        const PaletteKeyPress press = paletteKeyPress(event);
        EXPECT_EQ(press.keyCode, c.keyCode) << c.what;
        EXPECT_EQ(press.characters, c.characters) << c.what;
    }
}

// A word from a virtual keyboard whose letters sit on Escape's, Return's and Tab's places is
// typed into the search text, and the palette stays.
TEST_F(PalettePanelTest, AVirtualKeyboardsLettersOnSpecialKeysPlacesAreTyped)
{
    palette.coordinator.open(PaletteMode::launcher, true);
    PalettePanel* panel = palette.panel();
    ASSERT_TRUE(panel);
    panel->searchField()->setFocus();
    const std::pair<QChar, quint32> strokes[] = {{u't', 9}, {u'e', 36}, {u'r', 23}, {u'm', 22}};
    for (const auto& [letter, xKeycode] : strokes) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_A + (letter.unicode() - u'a'), Qt::NoModifier, xKeycode, 0, 0, QString(letter));
        QCoreApplication::sendEvent(panel->searchField(), &press);
    }
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(state.query(), QStringLiteral("term"));
    EXPECT_EQ(panel->searchField()->text(), QStringLiteral("term"));
    EXPECT_TRUE(ran.empty());
}

// Hidden and shown again before the event loop runs (the shortcut pressed twice on a busy
// machine), the panel hears of the loss of activation from the hide only once it is back: that
// loss ended the showing before and leaves the new one up with its query. A loss heard in the
// showing it ends still closes the palette.
TEST_F(PalettePanelTest, ALossOfActivationClosesOnlyTheShowingItWasHeardIn)
{
    palette.coordinator.open(PaletteMode::launcher, true);
    PalettePanel* panel = palette.panel();
    ASSERT_TRUE(panel);
    ASSERT_TRUE(testing::waitUntil([&] { return panel->isActiveWindow(); }));
    QWidget other;
    other.resize(200, 100);
    other.show();
    other.activateWindow();
    ASSERT_TRUE(testing::waitUntil([&] { return !panel->isVisible(); }));
    EXPECT_FALSE(palette.window.isPanelVisible());

    palette.coordinator.open(PaletteMode::launcher, true);
    ASSERT_TRUE(testing::waitUntil([&] { return panel->isActiveWindow(); }));
    palette.window.hide(true);
    palette.coordinator.open(PaletteMode::launcher, true);
    state.setQuery(QStringLiteral("ter"));
    // Whatever the panel put off at the hide runs before a zero timer started after it.
    bool settled = false;
    QTimer::singleShot(0, [&] { settled = true; });
    ASSERT_TRUE(testing::waitUntil([&] { return settled; }));
    EXPECT_TRUE(panel->isVisible());
    EXPECT_TRUE(palette.window.isPanelVisible());
    EXPECT_EQ(state.mode(), PaletteMode::launcher);
    EXPECT_EQ(state.query(), QStringLiteral("ter"));
}

// The compositor's word on the keyboard counts where the toolkit's never comes: Qt on Wayland
// merges a keyboard that came to the panel and went to a window mapped just after it into no news
// at all, which left the palette shown under that window.
TEST_F(PalettePanelTest, TheKeyboardLeavingThePanelOnTheDesktopHidesItWhateverTheToolkitSays)
{
    bool holds = true;
    kit::setDesktopKeyboard({[&](const QWindow*) -> std::optional<bool> { return holds; }});
    const auto unset = qScopeGuard([] { kit::setDesktopKeyboard({}); });
    palette.coordinator.open(PaletteMode::launcher, true);
    PalettePanel* panel = palette.panel();
    ASSERT_TRUE(panel);
    ASSERT_TRUE(testing::waitUntil([&] { return panel->isActiveWindow(); }));
    QWindow* window = panel->windowHandle();
    kit::desktopKeyboardMoved(window, true);
    EXPECT_FALSE(panel->lostKeyboard());
    // Another window of the program's is no concern of the panel's.
    QWidget other;
    other.resize(200, 100);
    other.winId();
    kit::desktopKeyboardMoved(other.windowHandle(), false);
    QCoreApplication::processEvents();
    EXPECT_TRUE(panel->isVisible());
    // A leave and an arrival back before the check: the panel has the keyboard, and stays.
    kit::desktopKeyboardMoved(window, false);
    QCoreApplication::processEvents();
    EXPECT_TRUE(panel->isVisible());
    // A menu of the panel's own takes the keyboard while it is open: the panel stays.
    {
        QMenu menu(panel);
        menu.addAction(QStringLiteral("Copy"));
        menu.popup(panel->mapToGlobal(QPoint(20, 20)));
        ASSERT_TRUE(testing::waitUntil([&] { return QApplication::activePopupWidget() == &menu; }));
        holds = false;
        kit::desktopKeyboardMoved(window, false);
        QCoreApplication::processEvents();
        EXPECT_TRUE(panel->isVisible());
        EXPECT_FALSE(panel->lostKeyboard());
        menu.close();
        holds = true;
        kit::desktopKeyboardMoved(window, true);
    }
    ASSERT_TRUE(testing::waitUntil([&] { return panel->isActiveWindow(); }));
    EXPECT_TRUE(panel->isVisible());

    holds = false;
    kit::desktopKeyboardMoved(window, false);
    // Between the loss and the hide it answers, a shortcut press brings it back (AppCore).
    EXPECT_TRUE(panel->lostKeyboard());
    ASSERT_TRUE(testing::waitUntil([&] { return !panel->isVisible(); }));
    EXPECT_FALSE(palette.window.isPanelVisible());
    EXPECT_FALSE(panel->lostKeyboard());
}

// A body whose content takes the keyboard on a click, as an AI reply does.
class ReadOnlyTextScreen final : public PaletteScreen {
public:
    std::int64_t rowCount() const override { return 0; }
    QString primaryActionTitle() const override { return {}; }
    void activate(std::int64_t) override {}
    QWidget* content(QWidget* parent, std::int64_t, const ScrollIntent&) override
    {
        auto* text = new QTextEdit(parent);
        text->setObjectName(QStringLiteral("ReadOnlyText"));
        text->setReadOnly(true);
        text->setPlainText(QStringLiteral("An answer to select from."));
        return text;
    }
};

TEST_F(PalettePanelTest, TextTypedIntoAReadOnlyBodyViewGoesToTheSearchText)
{
    palette.screens.registerScreen(PaletteMode::launcher, [] { return std::make_unique<ReadOnlyTextScreen>(); });
    palette.coordinator.open(PaletteMode::launcher, true);
    PalettePanel* panel = palette.panel();
    ASSERT_TRUE(panel);
    panel->activateWindow();
    auto* text = panel->findChild<QTextEdit*>(QStringLiteral("ReadOnlyText"));
    ASSERT_TRUE(text);
    text->setFocus(Qt::MouseFocusReason);
    QTest::keyClicks(text, QStringLiteral("xyz"));
    EXPECT_EQ(state.query(), QStringLiteral("xyz")); // the first letter too
    EXPECT_EQ(panel->searchField()->text(), QStringLiteral("xyz"));
    // Chords stay the view's or the palette's: Control+A selects in the view, and types nothing.
    text->setFocus(Qt::MouseFocusReason);
    QTest::keyClick(text, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(state.query(), QStringLiteral("xyz"));
}

// A list whose Return runs a command that opens its screen later, as an extension's pushed view
// comes after its command has acted: `acted` runs after the row is recorded.
class ActingScreen final : public PaletteScreen {
public:
    ActingScreen(QString name, std::vector<QString>& ran, std::function<void()> acted)
        : m_name(std::move(name)), m_ran(ran), m_acted(std::move(acted))
    {
    }
    std::int64_t rowCount() const override { return 3; }
    QString primaryActionTitle() const override { return QStringLiteral("Open"); }
    void activate(std::int64_t i) override
    {
        m_ran.push_back(QStringLiteral("%1 %2").arg(m_name).arg(i));
        if (m_acted)
            m_acted();
    }
    QWidget* content(QWidget* parent, std::int64_t, const ScrollIntent&) override { return new QWidget(parent); }

private:
    QString m_name;
    std::vector<QString>& m_ran;
    std::function<void()> m_acted;
};

// Return on a command and the filter and Return typed at once: while the command's screen is on
// its way the keys wait, and then filter and act on that screen; the list behind it keeps its
// query and runs nothing more. Keys kept when the palette hides are dropped with it.
TEST_F(PalettePanelTest, KeysTypedWhileAScreenIsOnItsWayReachThatScreen)
{
    std::optional<RootPaletteController::KeyHold> hold;
    palette.screens.registerScreen(PaletteMode::launcher, [this, &hold] {
        return std::make_unique<ActingScreen>(QStringLiteral("root"), ran, [this, &hold] { hold = palette.root.holdKeys(); });
    });
    palette.screens.registerScreen(PaletteMode::clipboard, [this, &hold] {
        return std::make_unique<ActingScreen>(QStringLiteral("history"), ran, [this, &hold] { hold = palette.root.holdKeys(); });
    });
    palette.coordinator.open(PaletteMode::launcher, true);
    PalettePanel* panel = palette.panel();
    ASSERT_TRUE(panel);
    panel->searchField()->setFocus();
    QTest::keyClick(panel->searchField(), Qt::Key_Return);
    QTest::keyClicks(panel->searchField(), QStringLiteral("ze"));
    // A letter an input method types arrives as its committed text.
    QInputMethodEvent committed;
    committed.setCommitString(QStringLiteral("b"));
    QCoreApplication::sendEvent(panel->searchField(), &committed);
    QTest::keyClick(panel->searchField(), Qt::Key_Down);
    ASSERT_TRUE(hold);
    EXPECT_EQ(state.query(), QString());
    EXPECT_EQ(state.selection(), 0);
    EXPECT_EQ(ran, (std::vector<QString>{QStringLiteral("root 0")}));

    // The screen comes; a key typed after it still follows the ones typed before it.
    state.push(PaletteMode::clipboard);
    palette.root.releaseKeys(*hold);
    QTest::keyClicks(panel->searchField(), QStringLiteral("ra"));
    QTest::keyClick(panel->searchField(), Qt::Key_Down);
    QTest::keyClick(panel->searchField(), Qt::Key_Return);
    ASSERT_TRUE(kv::testing::waitUntil([&] { return ran.size() == 2; })) << state.query().toStdString();
    EXPECT_EQ(state.query(), QStringLiteral("zebra"));
    EXPECT_EQ(ran, (std::vector<QString>{QStringLiteral("root 0"), QStringLiteral("history 1")}));
    EXPECT_EQ(state.mode(), PaletteMode::clipboard);
    EXPECT_EQ(panel->searchField()->text(), QStringLiteral("zebra"));
    ASSERT_FALSE(state.backStack().empty());
    EXPECT_EQ(state.backStack().back().query, QString());

    // Return held again, then the palette hides: what was typed goes nowhere, now or at the
    // next opening.
    ASSERT_TRUE(palette.root.keysHeld());
    QTest::keyClicks(panel->searchField(), QStringLiteral("qq"));
    palette.window.hide(false);
    EXPECT_FALSE(palette.root.keysHeld());
    palette.coordinator.open(PaletteMode::clipboard, true);
    panel->searchField()->setFocus();
    // Typed at once, not kept behind anything.
    QTest::keyClicks(panel->searchField(), QStringLiteral("x"));
    EXPECT_TRUE(state.query().endsWith(u'x')) << state.query().toStdString();
    EXPECT_FALSE(state.query().contains(u'q')) << state.query().toStdString();
    EXPECT_EQ(ran.size(), 2u);
}

// What an input method is still composing while a screen is on its way waits with the keys
// typed before it, and reaches that screen's field after them.
TEST_F(PalettePanelTest, ACompositionTypedWhileAScreenIsOnItsWayWaitsWithTheKeys)
{
    std::optional<RootPaletteController::KeyHold> hold;
    palette.screens.registerScreen(PaletteMode::launcher, [this, &hold] {
        return std::make_unique<ActingScreen>(QStringLiteral("root"), ran, [this, &hold] { hold = palette.root.holdKeys(); });
    });
    palette.screens.registerScreen(PaletteMode::clipboard,
                                   [this] { return std::make_unique<ActingScreen>(QStringLiteral("history"), ran, nullptr); });
    palette.coordinator.open(PaletteMode::launcher, true);
    PalettePanel* panel = palette.panel();
    ASSERT_TRUE(panel);
    panel->searchField()->setFocus();
    QTest::keyClick(panel->searchField(), Qt::Key_Return);
    ASSERT_TRUE(hold);

    // What reaches the field, in order.
    class Recorder final : public QObject {
    public:
        bool eventFilter(QObject*, QEvent* event) override
        {
            if (event->type() == QEvent::KeyPress && !static_cast<QKeyEvent*>(event)->text().isEmpty())
                seen.push_back(QStringLiteral("key ") + static_cast<QKeyEvent*>(event)->text());
            if (event->type() == QEvent::InputMethod) {
                const auto* typed = static_cast<QInputMethodEvent*>(event);
                seen.push_back(typed->commitString().isEmpty() ? QStringLiteral("composing ") + typed->preeditString()
                                                               : QStringLiteral("commit ") + typed->commitString());
            }
            return false;
        }
        std::vector<QString> seen;
    } recorder;
    panel->searchField()->installEventFilter(&recorder);
    QTest::keyClicks(panel->searchField(), QStringLiteral("ze"));
    QInputMethodEvent composing(QStringLiteral("b"), {});
    QCoreApplication::sendEvent(panel->searchField(), &composing);
    EXPECT_TRUE(recorder.seen.empty()) << recorder.seen.front().toStdString();

    state.push(PaletteMode::clipboard);
    palette.root.releaseKeys(*hold);
    QInputMethodEvent committed;
    committed.setCommitString(QStringLiteral("b"));
    QCoreApplication::sendEvent(panel->searchField(), &committed);
    ASSERT_TRUE(kv::testing::waitUntil([&] { return recorder.seen.size() == 4; }));
    EXPECT_EQ(recorder.seen, (std::vector<QString>{QStringLiteral("key z"), QStringLiteral("key e"), QStringLiteral("composing b"),
                                                   QStringLiteral("commit b")}));
    EXPECT_EQ(state.query(), QStringLiteral("zeb"));
    panel->searchField()->removeEventFilter(&recorder);
}

// A Return typed while a screen's rows are still on their way acts on the first row once the
// view brings them in, and the letter typed after it waits for that.
TEST_F(PalettePanelTest, AReturnTypedBeforeTheRowsComeActsOnceTheyAreShown)
{
    struct Rows {
        std::int64_t count = 0;
        bool loading = true;
    } rows;
    class LoadingList final : public PaletteScreen {
    public:
        LoadingList(Rows& rows, std::vector<QString>& ran) : m_rows(rows), m_ran(ran) {}
        std::int64_t rowCount() const override { return m_rows.count; }
        bool rowsLoading() const override { return m_rows.loading; }
        QString primaryActionTitle() const override { return QStringLiteral("Open"); }
        void activate(std::int64_t i) override { m_ran.push_back(QStringLiteral("row %1").arg(i)); }
        QWidget* content(QWidget* parent, std::int64_t, const ScrollIntent&) override { return new QWidget(parent); }

    private:
        Rows& m_rows;
        std::vector<QString>& m_ran;
    };
    palette.screens.registerScreen(PaletteMode::fileSearch, [this, &rows] { return std::make_unique<LoadingList>(rows, ran); });
    palette.coordinator.open(PaletteMode::fileSearch, true);
    PalettePanel* panel = palette.panel();
    ASSERT_TRUE(panel);
    panel->searchField()->setFocus();
    QTest::keyClick(panel->searchField(), Qt::Key_Return);
    QTest::keyClicks(panel->searchField(), QStringLiteral("q"));
    kv::testing::spinFor(std::chrono::milliseconds(50));
    EXPECT_TRUE(ran.empty());
    EXPECT_EQ(state.query(), QString());

    rows.count = 2;
    rows.loading = false;
    panel->requestRefresh();
    ASSERT_TRUE(kv::testing::waitUntil([&] { return !ran.empty() && state.query() == QStringLiteral("q"); }));
    EXPECT_EQ(ran, (std::vector<QString>{QStringLiteral("row 0")}));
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

// A click on a row of the menu runs that row's action: the press, which the list leaves to its
// parents, is not taken for a press outside the menu on its way up to the palette.
TEST_F(PalettePanelTest, AClickOnAMenuRowRunsItsAction)
{
    palette.coordinator.open(PaletteMode::launcher, true);
    PalettePanel* panel = palette.panel();
    panel->searchField()->setFocus();
    QTest::keyClick(panel->searchField(), Qt::Key_K, Qt::ControlModifier);
    ASSERT_TRUE(palette.root.openMenu());
    auto* menu = qobject_cast<kit::PopoverMenuView*>(panel->menuOverlay());
    ASSERT_TRUE(menu);
    kit::PopoverMenuList* list = menu->list();
    const kit::PopoverMenuLayout& layout = list->layout();
    ASSERT_FALSE(layout.rows.empty());
    const auto ranBefore = ran.size();
    const int last = int(layout.rows.size()) - 1;
    const QPoint onRow(list->viewport()->width() / 2,
                       int(layout.rows[std::size_t(last)].rowY + layout.rowHeight / 2 + environment.scaled(8)));
    ASSERT_EQ(layout.rowAt(onRow.y() - environment.scaled(8)), last);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, onRow);
    ASSERT_EQ(ran.size(), ranBefore + 1) << "the click ran nothing";
    EXPECT_EQ(ran.back(), QStringLiteral("Add to Favorites"));
    EXPECT_FALSE(palette.root.openMenu());
}

TEST_F(PalettePanelTest, AMenuWhoseActionsWentAwayClosesAndGivesTheKeysBack)
{
    bool gone = false;
    palette.screens.registerScreen(PaletteMode::launcher, [this, &gone] { return std::make_unique<SampleScreen>(ran, &gone); });
    palette.coordinator.open(PaletteMode::launcher, true);
    PalettePanel* panel = palette.panel();
    panel->searchField()->setFocus();
    QTest::keyClick(panel->searchField(), Qt::Key_K, Qt::ControlModifier);
    ASSERT_TRUE(palette.root.openMenu());
    gone = true; // the row's last action goes away under the open menu
    panel->refresh();
    EXPECT_FALSE(palette.root.openMenu());
    EXPECT_FALSE(state.menuOpen());
    EXPECT_FALSE(panel->menuOverlay()->isVisible());
    // Typing and Return reach the search text and the row again.
    QTest::keyClicks(panel->searchField(), QStringLiteral("te"));
    EXPECT_EQ(state.query(), QStringLiteral("te"));
    QTest::keyClick(panel->searchField(), Qt::Key_Return);
    ASSERT_FALSE(ran.empty());
    EXPECT_EQ(ran.back(), QStringLiteral("open 0"));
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
    // Hovering eases the chevron to its strong colour and back.
    const auto strength = [&] { return panel->leadingButton()->property("glyphStrength").toDouble(); };
    QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
    QCoreApplication::sendEvent(panel->leadingButton(), &enter);
    EXPECT_LT(strength(), 1.0);
    EXPECT_TRUE(kv::testing::waitUntil([&] { return strength() == 1.0; }));
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(panel->leadingButton(), &leave);
    EXPECT_GT(strength(), 0.0);
    EXPECT_TRUE(kv::testing::waitUntil([&] { return strength() == 0.0; }));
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

// The expanded palette is cut to corners of 26 points; a dialog of ours dims it over a moment
// and the dim goes again when the dialog does.
TEST_F(PalettePanelTest, TheCornersAre26PointsAndADialogDimsThePalette)
{
    palette.coordinator.open(PaletteMode::launcher, true);
    PalettePanel* panel = palette.panel();
    ASSERT_TRUE(panel);
    // As with a compositor, where the corners are left clear.
    const auto render = [panel] {
        kit::setTranslucentWindowsAvailable(true);
        QImage image(panel->size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        panel->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        kit::setTranslucentWindowsAvailable(false);
        return image;
    };
    const QImage plain = render();
    // A 16-point corner would cover (6, 6); a 26-point one leaves it out and covers (12, 12).
    EXPECT_EQ(qAlpha(plain.pixel(6, 6)), 0);
    EXPECT_GT(qAlpha(plain.pixel(12, 12)), 0);
    EXPECT_EQ(qAlpha(plain.pixel(plain.width() - 7, plain.height() - 7)), 0);

    const QPoint probe(panel->width() / 2, panel->height() - 20);
    const int before = qGray(plain.pixel(probe));
    panel->setDialogShowing(true);
    EXPECT_TRUE(kv::testing::waitUntil([&] { return panel->dialogDim() == 1.0; })) << panel->dialogDim();
    EXPECT_LT(qGray(render().pixel(probe)), before) << "the palette under a dialog is darker";
    panel->setDialogShowing(false);
    EXPECT_TRUE(kv::testing::waitUntil([&] { return panel->dialogDim() == 0.0; })) << panel->dialogDim();
    EXPECT_EQ(qGray(render().pixel(probe)), before);
}

// At every interface size, chosen while the palette is open, the footer's hints, their titles and
// key caps included, lie inside the footer and inside the panel.
TEST_F(PalettePanelTest, TheFootersKeyCapsFitAtEveryInterfaceSize)
{
    for (const kit::InterfaceSize size : kit::allInterfaceSizes) {
        SCOPED_TRACE(kit::interfaceSizeRawValue(size).toStdString());
        settings.interfaceSize.set(size);
        environment.setInterfaceSize(size);
        palette.window.interfaceSizeChanged();
        palette.coordinator.open(PaletteMode::launcher, true);
        PalettePanel* panel = palette.panel();
        ASSERT_TRUE(panel);
        panel->refresh();
        QCoreApplication::processEvents();
        auto* footer = panel->findChild<QWidget*>(QStringLiteral("PaletteFooter"));
        ASSERT_TRUE(footer);
        const QRect inPanel(footer->mapTo(panel, QPoint(0, 0)), footer->size());
        EXPECT_TRUE(panel->rect().contains(inPanel)) << inPanel.x() << "," << inPanel.y() << " " << inPanel.width() << "x"
                                                     << inPanel.height();
        for (const char* name : {"PalettePrimaryHint", "PaletteActionsHint"}) {
            auto* hint = footer->findChild<QWidget*>(QLatin1String(name));
            ASSERT_TRUE(hint) << name;
            ASSERT_TRUE(hint->isVisible()) << name;
            // The layout gave the hint all the room it asks for, and the room is the footer's.
            EXPECT_GE(hint->width(), hint->sizeHint().width()) << name;
            EXPECT_GE(hint->height(), hint->sizeHint().height()) << name;
            EXPECT_TRUE(footer->rect().contains(hint->geometry())) << name;
            // What the hint draws ends inside it: its last painted column is not its edge.
            const QImage drawn = hint->grab().toImage();
            int rightmost = -1;
            for (int x = 0; x < drawn.width(); ++x)
                for (int y = 0; y < drawn.height(); ++y)
                    if (qAlpha(drawn.pixel(x, y)) > 0 && drawn.pixel(x, y) != drawn.pixel(0, 0))
                        rightmost = std::max(rightmost, x);
            EXPECT_GE(rightmost, 0) << name << " drew nothing";
            EXPECT_LT(rightmost, drawn.width() - 1) << name << " is cut at its right edge";
        }
        const QImage image = panel->grab().toImage();
        EXPECT_TRUE(image.save(screenshotFolder() + QStringLiteral("/palette_footer_%1.png").arg(kit::interfaceSizeRawValue(size))));
    }
}

// A cover (an extension's toast) over the footer's leading group: the group keeps its place but is
// neither seen nor clickable while the cover shows, and comes back whole when it goes.
TEST_F(PalettePanelTest, AFooterCoverHidesTheLeadingGroupWithoutMovingTheFooter)
{
    QPointer<QWidget> accessory, cover;
    palette.footerAccessory = [&](QWidget* footer) { return accessory = new QLabel(QStringLiteral("pill"), footer); };
    palette.footerLeadingCover = [&](QWidget* footer) {
        cover = new QLabel(QStringLiteral("toast"), footer);
        cover->hide();
        return cover.data();
    };
    palette.coordinator.open(PaletteMode::launcher, true);
    PalettePanel* panel = palette.panel();
    ASSERT_TRUE(panel && accessory && cover);
    panel->refresh();
    QWidget* footer = panel->footer();
    ASSERT_TRUE(kv::testing::waitUntil([&] { return panel->menuButton()->isVisible() && accessory->isVisible(); }));
    auto hit = [&](QWidget* widget) { return footer->childAt(widget->mapTo(footer, widget->rect().center())); };
    EXPECT_EQ(hit(panel->menuButton()), panel->menuButton());
    const QRect menuAt = panel->menuButton()->geometry(), accessoryAt = accessory->geometry();
    auto* primary = footer->findChild<QWidget*>(QStringLiteral("PalettePrimaryHint"));
    const QRect primaryAt = primary->geometry();

    cover->show();
    QCoreApplication::processEvents();
    QWidget* leading = panel->footerLeading();
    EXPECT_EQ(cover->geometry(), leading->geometry());
    EXPECT_LE(cover->geometry().right(), primary->geometry().left());
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(leading->graphicsEffect());
    ASSERT_TRUE(effect);
    EXPECT_EQ(effect->opacity(), 0.0);
    EXPECT_FALSE(panel->menuButton()->isEnabled());
    for (QWidget* widget : {panel->menuButton(), accessory.data()}) {
        QWidget* under = hit(widget);
        EXPECT_TRUE(under == cover || cover->isAncestorOf(under));
    }
    EXPECT_EQ(panel->menuButton()->geometry(), menuAt);
    EXPECT_EQ(accessory->geometry(), accessoryAt);
    EXPECT_EQ(primary->geometry(), primaryAt);

    cover->hide();
    QCoreApplication::processEvents();
    EXPECT_FALSE(leading->graphicsEffect());
    EXPECT_TRUE(panel->menuButton()->isEnabled());
    EXPECT_EQ(hit(panel->menuButton()), panel->menuButton());
}

// An editor whose validity changes as its own field is typed in, not through the palette's state.
class ValidatingEditorScreen final : public PaletteScreen {
public:
    struct Shared {
        bool valid = false;
        int saves = 0;
        ObserverList<> changed;
    };
    explicit ValidatingEditorScreen(Shared& shared) : m_shared(shared) {}
    std::int64_t rowCount() const override { return 0; }
    QString primaryActionTitle() const override { return QStringLiteral("Save"); }
    bool hidesSearchField() const override { return true; }
    bool actsWithoutRows() const override { return true; }
    bool hasActions(std::int64_t) const override { return false; }
    bool isPrimaryActionEnabled(std::int64_t) const override { return m_shared.valid; }
    Subscription observeFooter(std::function<void()> callback) const override { return m_shared.changed.add(std::move(callback)); }
    void activate(std::int64_t) override { ++m_shared.saves; }
    QWidget* content(QWidget* parent, std::int64_t, const ScrollIntent&) override
    {
        auto* field = new QLineEdit(parent);
        QObject::connect(field, &QLineEdit::textEdited, field, [shared = &m_shared](const QString& text) {
            shared->valid = !text.isEmpty();
            shared->changed.notify();
        });
        return field;
    }

private:
    Shared& m_shared;
};

TEST_F(PalettePanelTest, TheSaveHintTurnsOnWhileTheEditorIsTypedInAndTheFormStays)
{
    ValidatingEditorScreen::Shared shared;
    palette.screens.registerScreen(PaletteMode::quicklinkEditor,
                                   [&shared] { return std::make_unique<ValidatingEditorScreen>(shared); });
    palette.coordinator.open(PaletteMode::quicklinkEditor, true);
    PalettePanel* panel = palette.panel();
    ASSERT_TRUE(panel);
    panel->refresh();
    auto* hint = panel->findChild<QWidget*>(QStringLiteral("PalettePrimaryHint"));
    ASSERT_TRUE(hint);
    const auto click = [&] { QTest::mouseClick(hint, Qt::LeftButton, {}, hint->rect().center()); };
    QPointer<QLineEdit> field;
    for (auto* edit : panel->findChildren<QLineEdit*>())
        if (edit->isVisible() && edit != panel->searchField())
            field = edit;
    ASSERT_TRUE(field);
    click();
    EXPECT_EQ(shared.saves, 0); // nothing typed: the hint is inert

    QTest::keyClicks(field, QStringLiteral("a"));
    click();
    EXPECT_EQ(shared.saves, 1);
    EXPECT_TRUE(field); // the form was not rebuilt under the typing

    QTest::keyClick(field, Qt::Key_Backspace);
    click();
    EXPECT_EQ(shared.saves, 1);
}

// Rows 0 and 1 are two entries that both take a "from" and a "to" argument; row 2 takes none.
// The fields read and write the palette's argument values, as the launcher's do.
class ArgumentScreen final : public PaletteScreen {
public:
    // `owners`, when given, names whom each row's fields belong to (rows that can move).
    ArgumentScreen(PaletteState& state, int& made, const std::vector<QString>* owners = nullptr)
        : m_state(state), m_made(made), m_owners(owners)
    {
    }
    std::int64_t rowCount() const override { return 3; }
    QString primaryActionTitle() const override { return QStringLiteral("Run"); }
    void activate(std::int64_t) override {}
    static QString key(std::int64_t row, const QString& name) { return QStringLiteral("row%1\u0001%2").arg(row).arg(name); }
    std::optional<PaletteHeaderAccessory> headerAccessory(std::int64_t index, const std::optional<QString>&) const override
    {
        if (index == 2)
            return std::nullopt;
        PaletteHeaderAccessory accessory;
        accessory.width = 200;
        accessory.fieldNames = {QStringLiteral("from"), QStringLiteral("to")};
        accessory.placement = PaletteHeaderAccessory::Placement::afterQuery;
        const QString owner = m_owners ? m_owners->at(std::size_t(index)) : QString();
        accessory.viewIdentity = owner;
        // "to" offers a list of choices.
        accessory.optionsMenu = [state = &m_state, index](const QString& name) -> std::optional<PopoverMenuContent> {
            if (name != QStringLiteral("to"))
                return std::nullopt;
            PopoverMenuContent menu;
            for (const QString& place : {QStringLiteral("Oslo"), QStringLiteral("Bergen")}) {
                PopoverMenuItem item;
                item.title = place;
                item.action = [state, index, place] { state->setCommandArgument(key(index, QStringLiteral("to")), place); };
                menu.items.push_back(item);
            }
            return menu;
        };
        accessory.view = [state = &m_state, made = &m_made, index, owner](QWidget* parent) -> QWidget* {
            ++*made;
            auto* row = new QWidget(parent);
            row->setObjectName(owner.isEmpty() ? QStringLiteral("fields-of-row-%1").arg(index) : QStringLiteral("fields-of-") + owner);
            auto* layout = new QHBoxLayout(row);
            for (const QString& name : {QStringLiteral("from"), QStringLiteral("to")}) {
                auto* edit = new QLineEdit(row);
                edit->setObjectName(name);
                const auto& values = state->commandArguments();
                if (const auto found = values.find(key(index, name)); found != values.end())
                    edit->setText(found->second);
                QObject::connect(edit, &QLineEdit::textEdited, row, [state, index, name](const QString& text) {
                    state->setCommandArgument(key(index, name), text);
                });
                layout->addWidget(edit);
            }
            return row;
        };
        return accessory;
    }
    QWidget* content(QWidget* parent, std::int64_t, const ScrollIntent&) override { return new QLabel(parent); }

private:
    PaletteState& m_state;
    int& m_made;
    const std::vector<QString>* m_owners;
};

class PaletteAccessoryTest : public PalettePanelTest {
protected:
    PaletteAccessoryTest()
    {
        palette.screens.registerScreen(PaletteMode::launcher, [this] { return std::make_unique<ArgumentScreen>(state, made); });
        palette.screens.registerScreen(PaletteMode::clipboard, [this] { return std::make_unique<ArgumentScreen>(state, made); });
        palette.screens.registerScreen(PaletteMode::quicklinks,
                                       [this] { return std::make_unique<ArgumentScreen>(state, made, &owners); });
    }
    QLineEdit* field(const char* name) const
    {
        return palette.panel()->headerAccessory()->findChild<QLineEdit*>(QString::fromLatin1(name));
    }
    int made = 0;
    std::vector<QString> owners{QStringLiteral("docs"), QStringLiteral("web"), QString()};
};

TEST_F(PaletteAccessoryTest, AnotherEntryMovingUnderTheSelectionGetsFieldsOfItsOwn)
{
    palette.coordinator.open(PaletteMode::quicklinks, true);
    PalettePanel* panel = palette.panel();
    ASSERT_TRUE(panel->headerAccessory());
    EXPECT_EQ(panel->headerAccessory()->objectName(), QStringLiteral("fields-of-docs"));
    // A pin moves "web" to the top: the same index, the same field names, another entry.
    std::swap(owners[0], owners[1]);
    panel->refresh();
    ASSERT_TRUE(panel->headerAccessory());
    EXPECT_EQ(panel->headerAccessory()->objectName(), QStringLiteral("fields-of-web"));
    // Nothing moved: the fields stay.
    QPointer<QWidget> kept = panel->headerAccessory();
    panel->refresh();
    EXPECT_EQ(panel->headerAccessory(), kept.data());
}

TEST_F(PaletteAccessoryTest, FieldsStandBesideTheSearchTextAndLiveAsLongAsTheirRow)
{
    palette.coordinator.open(PaletteMode::launcher, true);
    PalettePanel* panel = palette.panel();
    QPointer<QWidget> fields = panel->headerAccessory();
    ASSERT_TRUE(fields);
    EXPECT_EQ(fields->objectName(), QStringLiteral("fields-of-row-0"));
    EXPECT_TRUE(fields->isVisibleTo(panel));
    panel->searchField()->parentWidget()->layout()->activate();
    EXPECT_GE(fields->x(), panel->searchField()->geometry().right());
    EXPECT_GE(fields->width(), 200);
    // Beside the fields the empty search text (no placeholder after the query) is narrow.
    EXPECT_LT(panel->searchField()->maximumWidth(), 100);
    EXPECT_TRUE(panel->searchField()->placeholderText().isEmpty());

    // Typing into a field refreshes the palette on every key; the same widget stays, caret and all.
    QTest::keyClick(panel->searchField(), Qt::Key_Tab);
    ASSERT_EQ(panel->focusWidget(), field("from"));
    QTest::keyClicks(field("from"), QStringLiteral("abc"));
    panel->refresh();
    EXPECT_EQ(panel->headerAccessory(), fields.data());
    EXPECT_EQ(made, 1);
    EXPECT_EQ(field("from")->text(), QStringLiteral("abc"));
    EXPECT_EQ(field("from")->cursorPosition(), 3);
    EXPECT_EQ(panel->focusWidget(), field("from"));
    EXPECT_EQ(state.commandArguments().at(ArgumentScreen::key(0, QStringLiteral("from"))), QStringLiteral("abc"));

    // Another row with the same field names gets fields of its own: Down from a field moves
    // the selection and gives the keyboard back to the search text.
    QTest::keyClick(field("from"), Qt::Key_Down);
    EXPECT_EQ(state.selection(), 1);
    ASSERT_TRUE(panel->headerAccessory());
    EXPECT_EQ(panel->headerAccessory()->objectName(), QStringLiteral("fields-of-row-1"));
    EXPECT_EQ(field("from")->text(), QString());
    EXPECT_EQ(panel->focusWidget(), panel->searchField());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(fields.isNull());
    EXPECT_EQ(made, 2);

    // A row without arguments shows none, and the search text has its full width again.
    state.setSelection(2);
    panel->refresh();
    EXPECT_FALSE(panel->headerAccessory());
    EXPECT_EQ(panel->searchField()->maximumWidth(), QWIDGETSIZE_MAX);
    EXPECT_FALSE(panel->searchField()->placeholderText().isEmpty());
}

TEST_F(PaletteAccessoryTest, TabAndEscapeMoveTheKeyboardThroughTheFields)
{
    palette.coordinator.open(PaletteMode::launcher, true);
    state.push(PaletteMode::clipboard); // a screen that Backspace would leave
    PalettePanel* panel = palette.panel();
    panel->refresh();
    const int madeForTheRow = made;
    QLineEdit* search = panel->searchField();
    const auto focused = [&] { return palette.root.argumentFocused().value_or(QStringLiteral("search")); };

    QTest::keyClick(search, Qt::Key_Tab);
    EXPECT_EQ(focused(), QStringLiteral("from"));
    EXPECT_EQ(panel->focusWidget(), field("from"));
    EXPECT_TRUE(state.isEditingField());
    QTest::keyClick(field("from"), Qt::Key_Tab);
    EXPECT_EQ(focused(), QStringLiteral("to"));
    EXPECT_EQ(panel->focusWidget(), field("to"));
    // Past the last field the keyboard returns to the search text; Shift+Tab goes to the last.
    QTest::keyClick(field("to"), Qt::Key_Tab);
    EXPECT_EQ(focused(), QStringLiteral("search"));
    EXPECT_EQ(panel->focusWidget(), search);
    EXPECT_FALSE(state.isEditingField());
    QTest::keyClick(search, Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(panel->focusWidget(), field("to"));

    // Backspace in an empty field stays in the field; Escape leaves the field, not the palette.
    QTest::keyClick(field("to"), Qt::Key_Backspace);
    EXPECT_EQ(state.mode(), PaletteMode::clipboard);
    QTest::keyClick(field("to"), Qt::Key_Escape);
    EXPECT_EQ(focused(), QStringLiteral("search"));
    EXPECT_EQ(panel->focusWidget(), search);
    EXPECT_TRUE(panel->isVisible());

    // A click into a field makes it the focused one for the next Tab.
    ASSERT_TRUE(QTest::qWaitForWindowActive(panel));
    QTest::mouseClick(field("from"), Qt::LeftButton);
    EXPECT_EQ(focused(), QStringLiteral("from"));
    QTest::keyClick(field("from"), Qt::Key_Tab);
    EXPECT_EQ(panel->focusWidget(), field("to"));
    EXPECT_EQ(made, madeForTheRow);
}

TEST_F(PaletteAccessoryTest, ArrowsAtTheTextEdgesWalkBetweenSearchAndFields)
{
    palette.coordinator.open(PaletteMode::launcher, true);
    PalettePanel* panel = palette.panel();
    QLineEdit* search = panel->searchField();
    search->setFocus();
    QTest::keyClicks(search, QStringLiteral("go"));
    // Left at the start of the search text stays there; Right inside the text moves the caret.
    search->setCursorPosition(0);
    QTest::keyClick(search, Qt::Key_Left);
    EXPECT_EQ(panel->focusWidget(), search);
    QTest::keyClick(search, Qt::Key_Right);
    EXPECT_EQ(search->cursorPosition(), 1);
    EXPECT_EQ(panel->focusWidget(), search);
    QTest::keyClick(search, Qt::Key_Right);
    QTest::keyClick(search, Qt::Key_Right);
    EXPECT_EQ(panel->focusWidget(), field("from"));
    // Inside a field the arrows move the caret; at its end Right goes on to the next field.
    QTest::keyClicks(field("from"), QStringLiteral("ab"));
    QTest::keyClick(field("from"), Qt::Key_Left);
    EXPECT_EQ(field("from")->cursorPosition(), 1);
    QTest::keyClick(field("from"), Qt::Key_Right);
    QTest::keyClick(field("from"), Qt::Key_Right);
    EXPECT_EQ(panel->focusWidget(), field("to"));
    QTest::keyClick(field("to"), Qt::Key_Left);
    EXPECT_EQ(palette.root.argumentFocused(), QStringLiteral("from"));
    EXPECT_EQ(panel->focusWidget(), field("from"));
    EXPECT_EQ(state.query(), QStringLiteral("go"));
}

TEST_F(PaletteAccessoryTest, AChoicePickedFromAFieldsListShowsInTheField)
{
    palette.coordinator.open(PaletteMode::launcher, true);
    PalettePanel* panel = palette.panel();
    QTest::keyClick(panel->searchField(), Qt::Key_Backtab, Qt::ShiftModifier);
    ASSERT_EQ(palette.root.argumentFocused(), QStringLiteral("to"));
    palette.root.openMenu({OpenMenu::Kind::argumentOptions});
    panel->refresh();
    const auto content = palette.root.openMenuContent();
    ASSERT_TRUE(content);
    EXPECT_EQ(content->rowCount, 2);
    EXPECT_TRUE(panel->menuOverlay()->isVisible());
    QTest::keyClick(panel->menuOverlay()->findChild<QLineEdit*>(), Qt::Key_Down);
    QTest::keyClick(panel->menuOverlay()->findChild<QLineEdit*>(), Qt::Key_Return);
    panel->refresh();
    EXPECT_FALSE(panel->menuOverlay()->isVisible());
    EXPECT_EQ(field("to")->text(), QStringLiteral("Bergen"));
    // The keyboard returns to the field, not to the search text.
    EXPECT_EQ(panel->focusWidget(), field("to"));

    // A field without choices has no list.
    palette.root.setArgumentFocused(QStringLiteral("from"));
    palette.root.openMenu({OpenMenu::Kind::argumentOptions});
    EXPECT_FALSE(palette.root.openMenuContent());
}

} // namespace
} // namespace kv

namespace kv {
namespace {

// The compact palette: the bar the launcher makes, and nothing of the list or the footer.
class PaletteCompactTest : public PalettePanelTest {
protected:
    PaletteCompactTest() : PalettePanelTest(hooks(this))
    {
        settings.compactMode.set(true);
        palette.compactBar.make = [this](QWidget* parent, const std::vector<QString>& commands) {
            barsMade.push_back(commands);
            auto* bar = new QLabel(QStringLiteral("bar"), parent);
            bar->setObjectName(QStringLiteral("TestCompactBar"));
            return bar;
        };
        palette.compactBar.paletteVisibilityChanged = [this](QWidget*, bool visible) { barVisible.push_back(visible); };
    }
    static RootPaletteHooks hooks(PaletteCompactTest* self)
    {
        RootPaletteHooks h;
        h.visibleCompactCommands = [] {
            return std::vector<QString>{QStringLiteral("command:clipboard-history"), QStringLiteral("command:search-emoji")};
        };
        h.runCompactCommand = [self](const QString& command) { self->ran.push_back(command); };
        return h;
    }
    std::vector<std::vector<QString>> barsMade;
    std::vector<bool> barVisible;
};

TEST_F(PaletteCompactTest, TheCompactFormShowsTheBarAloneAndTypingExpandsIt)
{
    palette.coordinator.open(PaletteMode::launcher, true);
    QCoreApplication::processEvents();
    PalettePanel* panel = palette.panel();
    ASSERT_TRUE(panel);
    ASSERT_TRUE(palette.coordinator.isCompact());
    EXPECT_EQ(panel->height(), 64);
    ASSERT_TRUE(panel->compactBar());
    EXPECT_TRUE(panel->compactBar()->isVisible());
    EXPECT_EQ(barsMade.size(), 1u);
    EXPECT_EQ(barVisible, (std::vector<bool>{true}));
    EXPECT_FALSE(panel->footer()->isVisible());
    EXPECT_FALSE(panel->findChild<QListWidget*>()); // no list squeezed into the bar
    // The header keeps to the room the two buttons leave.
    EXPECT_EQ(panel->searchField()->parentWidget()->width(), 750 - 2 * 64);
    const QString shot = screenshotFolder() + QStringLiteral("/palette_compact_view.png");
    EXPECT_TRUE(panel->grab().save(shot));

    // A bar button runs its command only while it is one of the bar's and the palette shows.
    palette.root.runCompactCommand(QStringLiteral("command:search-emoji"));
    palette.root.runCompactCommand(QStringLiteral("command:search-files"));
    EXPECT_EQ(ran, (std::vector<QString>{QStringLiteral("command:search-emoji")}));

    panel->searchField()->setFocus();
    QTest::keyClicks(panel->searchField(), QStringLiteral("te"));
    QCoreApplication::processEvents();
    EXPECT_FALSE(palette.coordinator.isCompact());
    EXPECT_FALSE(panel->compactBar());
    EXPECT_GT(panel->height(), 64);
    EXPECT_TRUE(panel->footer()->isVisible());
    EXPECT_TRUE(panel->findChild<QListWidget*>());

    // Back to an empty query: a new bar, revealed again.
    QTest::keyClick(panel->searchField(), Qt::Key_Escape);
    QCoreApplication::processEvents();
    EXPECT_TRUE(palette.coordinator.isCompact());
    ASSERT_TRUE(panel->compactBar());
    EXPECT_EQ(barsMade.size(), 2u);
    palette.window.hide(false);
    EXPECT_EQ(barVisible.back(), false);
    palette.root.runCompactCommand(QStringLiteral("command:clipboard-history"));
    EXPECT_EQ(ran.size(), 1u); // hidden: nothing runs
}

// Asks nothing of a window manager: enough for the panel to take its floating path offscreen.
class QuietFloating final : public FloatingWindowState {
public:
    void keepAboveOnAllWorkspaces(quintptr) override {}
    void takeKeyboardFocus(quintptr) override {}
    void stackBelow(quintptr, quintptr) override {}
    bool hasCompositor() const override { return false; }
    bool hasKeyboardFocus(quintptr) const override { return true; }
};

// As a document window the content grows in when the panel is ordered in; with motion off it is
// there at once. A panel made while motion is off starts without animation, and a hidden panel
// takes a new behaviour like a shown one.
TEST(PalettePanelAnimation, TheEntranceFollowsThePanelsBehaviour)
{
    QtScheduler scheduler;
    MemoryUserDefaults defaults;
    MemoryLoginItem loginItem;
    AppSettings settings{defaults, std::nullopt, loginItem};
    settings.compactMode.set(false);
    MemoryWindowSystem windows;
    windows.desktopScreens = {DesktopScreen{QRect(0, 0, 1440, 900), QRect(0, 0, 1440, 900), QStringLiteral("d"), true}};
    PaletteState state{scheduler};
    kit::KitEnvironment environment;
    QuietFloating floating;
    std::vector<QString> ran;
    PaletteAssembly palette({state, settings, windows, scheduler, SystemClock::instance(), environment, &floating});
    palette.screens.registerScreen(PaletteMode::launcher, [&ran] { return std::make_unique<SampleScreen>(ran); });
    struct MotionBackOn {
        ~MotionBackOn() { setMotionEnabled(true); }
    } motionBackOn;

    setMotionEnabled(false);
    palette.coordinator.open(PaletteMode::launcher, true);
    PalettePanel* panel = palette.panel();
    ASSERT_TRUE(panel);
    EXPECT_EQ(panel->animationBehavior(), PanelAnimationBehavior::none);
    EXPECT_FALSE(panel->rootView()->graphicsEffect());

    palette.window.hide(false);
    ASSERT_FALSE(panel->isVisible());
    setMotionEnabled(true);
    panel->applyAnimationBehavior();
    EXPECT_EQ(panel->animationBehavior(), PanelAnimationBehavior::documentWindow);
    palette.coordinator.open(PaletteMode::launcher, true);
    EXPECT_TRUE(panel->rootView()->graphicsEffect());
    // The effect goes once the entrance is over.
    EXPECT_TRUE(kv::testing::waitUntil([&] { return !panel->rootView()->graphicsEffect(); }));
}

// A snap turns the guides the desktop's blue of the window's appearance, the lighter one in a
// dark window and the deeper one in a light window.
TEST(PaletteDropGuidePanelLook, AFlashIsTheSystemBlueOfTheAppearance)
{
    MemoryUserDefaults defaults;
    MemoryLoginItem loginItem;
    AppSettings settings{defaults, std::nullopt, loginItem};
    settings.animationsEnabled.set(false);
    for (const kit::Appearance appearance : {kit::Appearance::light, kit::Appearance::dark}) {
        kit::KitEnvironment env;
        env.setAppearance(appearance);
        PaletteDropGuidePanel panel(settings, env, [](const QRectF& r) { return r; }, [] {});
        panel.resize(600, 300);
        PaletteDropGuideView view;
        view.topLeft = QPointF(100, 50);
        view.width = 300;
        view.verticalFlash = true;
        view.horizontalFlash = true;
        panel.setView(view);
        const QImage image = panel.grab().toImage();
        // The left guide's 2-point line covers the column 3 left of the palette's edge fully.
        QColor darkest;
        for (int y = 0; y < image.height(); ++y) {
            const QColor c = image.pixelColor(97, y);
            if (c.alpha() > darkest.alpha() || !darkest.isValid())
                darkest = c;
        }
        const QColor blue = env.color(kit::DesignTokens::systemBlue());
        EXPECT_EQ(darkest.alpha(), 255);
        EXPECT_LE(std::abs(darkest.red() - blue.red()) + std::abs(darkest.green() - blue.green())
                      + std::abs(darkest.blue() - blue.blue()),
                  3)
            << (appearance == kit::Appearance::dark ? "dark: " : "light: ") << darkest.name().toStdString()
            << " is not " << blue.name().toStdString();
    }
}

} // namespace
} // namespace kv
