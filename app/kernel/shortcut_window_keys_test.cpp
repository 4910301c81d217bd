#include "app/kernel/shortcut_window_keys.h"

#include "platform/memory/memory_keyword_key_source.h"
#include "testing/event_loop.h"

#include <QApplication>
#include <QGuiApplication>
#include <QTimer>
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
// back, and one that shows no window (or only a tooltip) keeps the keys a moment only.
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

    // Another window, shown once the shortcut has run (its content read first).
    QWidget later;
    later.resize(200, 100);
    rig.keys.run([&] { QTimer::singleShot(50, &later, [&] { later.show(); }); });
    rig.source.userTypes(QStringLiteral("e"));
    ASSERT_TRUE(testing::waitUntil([&] { return later.isVisible(); }, 30s));
    EXPECT_TRUE(rig.keys.isHolding()) << "let go before the window came";
    later.activateWindow();
    ASSERT_TRUE(testing::waitUntil([&] { return rig.typed == QStringLiteral("abcde"); }, 30s)) << rig.typed.toStdString();
    EXPECT_EQ(QGuiApplication::focusWindow(), later.windowHandle());

    // No window that takes the keyboard: the keys go on after a moment.
    window.hide();
    later.hide();
    QWidget tooltip(nullptr, Qt::ToolTip);
    for (const bool showsTooltip : {false, true}) {
        SCOPED_TRACE(showsTooltip ? "a tooltip" : "nothing");
        const QString before = rig.typed;
        rig.keys.run([&] {
            if (showsTooltip)
                tooltip.show();
        });
        rig.source.userTypes(QStringLiteral("f"));
        EXPECT_TRUE(testing::waitUntil([&] { return rig.typed == before + QStringLiteral("f"); }, 30s)) << rig.typed.toStdString();
        EXPECT_FALSE(rig.keys.isHolding());
    }
}

} // namespace
} // namespace kv
