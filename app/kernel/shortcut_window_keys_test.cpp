#include "app/kernel/shortcut_window_keys.h"

#include "core/window_on_its_way.h"
#include "platform/memory/memory_keyword_key_source.h"
#include "testing/event_loop.h"

#include <QApplication>
#include <QGuiApplication>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

#include <chrono>

namespace kv {
namespace {

using namespace std::chrono_literals;

struct ShortcutKeysRig {
    ShortcutKeysRig()
    {
        source.onTyped = [this](const QString& c) {
            typed += c;
            // Where each key lands: the program's window that has the keyboard, or the window
            // the user was in (another program's).
            QWindow* focus = QGuiApplication::focusWindow();
            landedInOwnWindow += focus ? QStringLiteral("1") : QStringLiteral("0");
        };
    }
    MemoryKeywordKeySource source;
    ShortcutWindowKeys keys{&source};
    QString typed;
    QString landedInOwnWindow;
};

// Keys typed straight after a shortcut that opens a window of the program wait for that window to
// take the keyboard, and then reach it in order, also when the window shows a moment after the
// shortcut ran; a shortcut that raises the window that has the keyboard already keeps nothing
// back, and one that returns with no window shown (or only a tooltip) nor one on its way lets them
// go at once: pressed twice quickly, or typed into the window the user is in, nothing is late.
TEST(ShortcutWindowKeys, KeysTypedAfterTheShortcutWaitForTheWindowItOpens)
{
    ShortcutKeysRig rig;
    QWidget window;
    window.resize(200, 100);
    rig.keys.run([&] {
        window.show();
        window.raise();
        rig.source.userTypes(QStringLiteral("ab"));
    });
    rig.source.userTypes(QStringLiteral("c"));
    EXPECT_EQ(rig.typed, QString()) << "typed before the window had the keyboard";
    window.activateWindow();
    ASSERT_TRUE(testing::waitUntil([&] { return rig.typed == QStringLiteral("abc"); }, 30s)) << rig.typed.toStdString();
    EXPECT_EQ(rig.landedInOwnWindow, QStringLiteral("111"));
    ASSERT_TRUE(testing::waitUntil([&] { return QGuiApplication::focusWindow() == window.windowHandle(); }, 30s));

    // Raised again while it has the keyboard (a second note in the window the user is in).
    rig.keys.run([&] { window.raise(); });
    rig.source.userTypes(QStringLiteral("d"));
    QCoreApplication::processEvents();
    EXPECT_EQ(rig.typed, QStringLiteral("abcd"));
    EXPECT_FALSE(rig.keys.isHolding());

    // Another window, shown once the shortcut has run (its content read first), announced as on
    // its way; an announcement dropped without a window lets the keys go. Shown by the test a turn
    // after the shortcut's, not by a timer, which a loaded machine can fire past the hold's limit.
    QWidget later;
    later.resize(200, 100);
    std::shared_ptr<void> laterOnItsWay;
    rig.keys.run([&] { laterOnItsWay = WindowOnItsWay::announce(); });
    rig.source.userTypes(QStringLiteral("e"));
    QCoreApplication::processEvents(); // the turn where a hold with nothing on its way ends
    EXPECT_TRUE(rig.keys.isHolding()) << "let go while the window was on its way";
    later.show();
    laterOnItsWay.reset(); // weighed a turn later, the window shown by then
    EXPECT_TRUE(rig.keys.isHolding()) << "let go before the window came";
    later.activateWindow();
    ASSERT_TRUE(testing::waitUntil([&] { return rig.typed == QStringLiteral("abcde"); }, 30s)) << rig.typed.toStdString();
    EXPECT_EQ(QGuiApplication::focusWindow(), later.windowHandle());

    // No window that takes the keyboard: the keys go on as soon as the action has returned, and
    // a key typed within the action comes first.
    window.hide();
    later.hide();
    QWidget tooltip(nullptr, Qt::ToolTip);
    enum class Shows { nothing, aTooltip, announcedThenDropped };
    for (const Shows shows : {Shows::nothing, Shows::aTooltip, Shows::announcedThenDropped}) {
        SCOPED_TRACE(int(shows));
        const QString before = rig.typed;
        std::shared_ptr<void> onItsWay;
        rig.keys.run([&] {
            rig.source.userTypes(QStringLiteral("f"));
            if (shows == Shows::aTooltip)
                tooltip.show();
            if (shows == Shows::announcedThenDropped)
                onItsWay = WindowOnItsWay::announce();
        });
        if (shows == Shows::announcedThenDropped) {
            ASSERT_TRUE(onItsWay) << "nothing to tell the announcement by";
            rig.source.userTypes(QStringLiteral("g"));
            EXPECT_TRUE(rig.keys.isHolding());
            onItsWay.reset();
            EXPECT_TRUE(testing::waitUntil([&] { return !rig.keys.isHolding(); }, 30s));
            EXPECT_EQ(rig.typed, before + QStringLiteral("fg"));
            continue;
        }
        EXPECT_FALSE(rig.keys.isHolding()) << "kept the keys with no window to come";
        EXPECT_EQ(rig.typed, before + QStringLiteral("f"));
        rig.source.userTypes(QStringLiteral("g"));
        EXPECT_EQ(rig.typed, before + QStringLiteral("fg"));
    }
    EXPECT_EQ(WindowOnItsWay::announce(), nullptr) << "announced outside a shortcut's action";
}

// Keys held for another process's window (Settings, opened by its shortcut) are not let go as the
// action returns: they wait for that window, and with it slower than the hold's limit they still go
// to it, as text and once, and none reaches the window the user was in. Keys typed after go on.
TEST(ShortcutWindowKeys, KeysHeldForAnotherProcessGoToItAsText)
{
    ShortcutKeysRig rig;
    QString received;
    int receipts = 0;
    const auto receive = [&](const QString& text) {
        received += text;
        ++receipts;
    };
    // No window of that process ever takes the keyboard here.
    const auto noProcess = [] { return qint64(0); };
    EXPECT_FALSE(rig.keys.sendHeldKeysToProcess(noProcess, receive)) << "took keys with none held";
    rig.keys.run([&] {
        rig.source.userTypes(QStringLiteral("ab"));
        EXPECT_TRUE(rig.keys.sendHeldKeysToProcess(noProcess, receive));
    });
    rig.source.userTypes(QStringLiteral("c"));
    QCoreApplication::processEvents();
    EXPECT_TRUE(rig.keys.isHolding()) << "let go as the action returned, the window still to come";
    ASSERT_TRUE(testing::waitUntil([&] { return !rig.keys.isHolding(); }, 30s));
    EXPECT_EQ(received, QStringLiteral("abc"));
    EXPECT_EQ(receipts, 1);
    EXPECT_EQ(rig.typed, QString()) << "keys held for the other process reached the window behind";
    rig.source.userTypes(QStringLiteral("d"));
    EXPECT_EQ(rig.typed, QStringLiteral("d"));
    EXPECT_EQ(receipts, 1);
}

} // namespace
} // namespace kv
