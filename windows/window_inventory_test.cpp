// The window inventory over an in-memory window manager: what is listed and what is left out,
// handles, and the applications in order.
#include "windows/window_inventory.h"

#include "platform/memory/memory_window_frames.h"

#include <gtest/gtest.h>

namespace kv {
namespace {

struct InventoryRig {
    InventoryRig()
    {
        frames.screens = {{1, QRect(0, 0, 1440, 900), QRect(0, 25, 1440, 875)}};
        add(1, 100, "Navigator", "firefox", QRect(0, 0, 800, 600), "Mozilla Firefox");
        add(2, 200, "xterm", "XTerm", QRect(10, 10, 400, 300), "");
        add(3, 100, "Navigator", "firefox", QRect(0, 0, 0, 600), "zero width");
        add(4, 300, "dialog", "Gimp", QRect(0, 0, 200, 100), "Open");
        frames.windows[4].standard = false;
        add(5, 400, "mystery", "Mystery", QRect(0, 0, 300, 300), "no desktop entry");
        add(6, 200, "xterm", "XTerm", QRect(0, 0, 300, 300), "minimised");
        frames.windows[6].minimized = true;
        add(7, 200, "xterm", "XTerm", QRect(0, 0, 1440, 900), "full screen");
        frames.windows[7].fullScreen = true;
        add(8, 999, "kestrova", "Kestrova", QRect(0, 0, 300, 300), "our own");
        add(9, 500, "gedit", "Gedit", QRect(20, 20, 500, 400), "notes.txt");
        frames.windows[9].applicationID = QStringLiteral("org.gnome.gedit");
        frames.windows[9].movable = false;
    }
    void add(quintptr id, std::int64_t pid, const char* instance, const char* cls, QRect frame, const char* title)
    {
        auto& w = frames.windows[id];
        w.pid = pid;
        w.instanceName = QString::fromLatin1(instance);
        w.className = QString::fromLatin1(cls);
        w.frame = frame;
        frames.windows[id].title = QString::fromUtf8(title);
    }

    MemoryWindowFrames frames;
    // The desktop entries: a GTK ID names its entry; otherwise WM_CLASS's class, as entries'
    // StartupWMClass lines say.
    WindowInventory inventory{frames,
                              [](const WindowFrames::Description& w) -> std::optional<QString> {
                                  if (w.applicationID)
                                      return *w.applicationID + QStringLiteral(".desktop");
                                  if (w.className == u"firefox")
                                      return QStringLiteral("firefox-esr.desktop");
                                  if (w.className == u"XTerm")
                                      return QStringLiteral("debian-xterm.desktop");
                                  if (w.className == u"Kestrova")
                                      return QStringLiteral("kestrova.desktop");
                                  return std::nullopt;
                              },
                              999};
};

TEST(WindowInventory, ListsDocumentWindowsInOrderWithHandlesAndLeavesTheRestOut)
{
    InventoryRig rig;
    const auto snapshot = rig.inventory.standardWindows(false);
    ASSERT_EQ(snapshot.windows.size(), 3u);
    EXPECT_EQ(snapshot.windows[0], (WindowLayoutWindow{0, "firefox-esr.desktop", QRectF(0, 0, 800, 600), "Mozilla Firefox"}));
    EXPECT_EQ(snapshot.windows[1], (WindowLayoutWindow{1, "debian-xterm.desktop", QRectF(10, 10, 400, 300), ""}));
    EXPECT_EQ(snapshot.windows[2].bundleID, QStringLiteral("org.gnome.gedit.desktop"));
    EXPECT_EQ(snapshot.elements.size(), 3u);
    EXPECT_EQ(snapshot.elements.at(2), (WindowInventory::Element{"org.gnome.gedit.desktop", 500, 9}));
    EXPECT_EQ(snapshot.screens.size(), 1u);
    // A window no desktop entry names is left out, and said to be; the program's own is not.
    EXPECT_EQ(snapshot.unknownApplications, std::vector<QString>{QStringLiteral("no desktop entry")});

    // Only windows that may move, when asked.
    const auto movable = rig.inventory.standardWindows(true);
    EXPECT_EQ(movable.windows.size(), 2u);
    EXPECT_FALSE(rig.inventory.windowFrame(9, true));
    EXPECT_EQ(rig.inventory.windowFrame(9, false), QRectF(20, 20, 500, 400));
    EXPECT_FALSE(rig.inventory.windowFrame(42, false)); // gone
}

TEST(WindowInventory, RunningApplicationsAreOthersInOrderOnce)
{
    InventoryRig rig;
    const auto apps = rig.inventory.runningApplications();
    const std::vector<std::pair<QString, std::int64_t>> expected{{"firefox-esr.desktop", 100},
                                                                 {"debian-xterm.desktop", 200},
                                                                 {"org.gnome.gedit.desktop", 500}};
    EXPECT_EQ(apps, expected);
}

} // namespace
} // namespace kv
