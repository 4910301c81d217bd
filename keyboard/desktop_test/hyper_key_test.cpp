// Caps Lock as a hyper key.
#include "testing/desktop/desktop_fixture.h"

namespace kv::desktop_test {
namespace {

// --- Hyper key: Caps Lock holds the four modifiers while Kestrova runs, a lone tap is Escape,
// and the keymap comes back byte for byte at quit and after a crash at the next start.
class HyperKeyDesktopTest : public KestrovaDesktopTest {
protected:
    static QByteArray dumpKeymap()
    {
        QProcess xkbcomp;
        xkbcomp.start(QStringLiteral("xkbcomp"), {QStringLiteral("-xkb"), qEnvironmentVariable("DISPLAY"), QStringLiteral("-")});
        if (!xkbcomp.waitForFinished(10000))
            return {};
        return xkbcomp.readAllStandardOutput();
    }
    static bool hyperInstalled() { return dumpKeymap().contains("SetMods(modifiers=Shift+Control+Mod1+Mod4"); }
    bool capsLockLocked() const
    {
        xcb_connection_t* c = m_driver->connection();
        xcb_query_pointer_reply_t* pointer = xcb_query_pointer_reply(c, xcb_query_pointer(c, m_driver->root()), nullptr);
        const bool locked = pointer && (pointer->mask & XCB_MOD_MASK_LOCK);
        std::free(pointer);
        return locked;
    }
};
TEST_F(HyperKeyDesktopTest, CapsLockIsAHyperKeyAndTheKeyboardComesBackAsItWas)
{
    if (QStandardPaths::findExecutable(QStringLiteral("xkbcomp")).isEmpty())
        GTEST_SKIP() << "xkbcomp is needed";
    constexpr std::uint8_t kXCapsLock = 66;
    {
        // The launcher shortcut is Ctrl+Alt+Shift+Super+K, which Caps Lock+K makes.
        QtScheduler scheduler;
        FileUserDefaults defaults(FileUserDefaults::pathForDomain(home.paths(), QStringLiteral("com.lornquist.kestrova")),
                                  scheduler);
        defaults.setValue(HotKeyAction::togglePalette().identifier(),
                          DefaultsValue::string(QString::fromUtf8(
                              HotKeyBinding::combo({40, modflags::kCarbonCommand | modflags::kCarbonOption | modflags::kCarbonShift
                                                            | modflags::kCarbonControl})
                                  .toJsonText())));
        defaults.setValue(QStringLiteral("hyperKeyPhysicalKey"), DefaultsValue::string(QStringLiteral("capsLock")));
        defaults.setValue(QStringLiteral("hyperKeyQuickPress"), DefaultsValue::string(QStringLiteral("escape")));
        ASSERT_TRUE(defaults.flush().has_value());
    }
    const QByteArray before = dumpKeymap();
    ASSERT_FALSE(before.isEmpty());
    ASSERT_FALSE(hyperInstalled());

    QProcess kestrova;
    startKestrova(kestrova);
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(testing::waitUntil([] { return hyperInstalled(); }, 10s)) << "Caps Lock did not become the hyper key";
    testing::spinFor(300ms); // the grabs renewed for the new keymap

    // Caps Lock+K through XTest opens the palette; a lone tap is Escape, which closes it.
    press({kXCapsLock, kXKeyK});
    ASSERT_TRUE(testing::waitUntil([&] { return !windowsOf(kestrova).empty(); })) << "Caps Lock+K did not open the palette";
    ASSERT_TRUE(paletteSettles(kestrova));
    press({kXCapsLock});
    EXPECT_TRUE(testing::waitUntil([&] { return windowsOf(kestrova).empty(); })) << "a lone tap did not give Escape";
    EXPECT_FALSE(capsLockLocked());

    stop(kestrova);
    EXPECT_EQ(dumpKeymap(), before) << "the keymap was not given back at quit";

    // A crash leaves the change; the next start gives it back first, and its quit again.
    m_output.clear();
    QProcess crashing;
    startKestrova(crashing);
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(testing::waitUntil([] { return hyperInstalled(); }, 10s));
    crashing.kill();
    crashing.waitForFinished(5000);
    EXPECT_TRUE(hyperInstalled());
    m_output.clear();
    QProcess again;
    startKestrova(again);
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(testing::waitUntil([] { return hyperInstalled(); }, 10s));
    stop(again);
    EXPECT_EQ(dumpKeymap(), before) << "the keymap was not given back after the crash";

    // The toolkit ends the program with exit() when its own X connection breaks while the
    // server goes on (here the server closes it, as xkill does): the keyboard's own connection
    // still reaches the server, and the keymap is given back on the way out.
    m_output.clear();
    QProcess cutOff;
    startKestrova(cutOff);
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(testing::waitUntil([] { return hyperInstalled(); }, 10s));
    testing::spinFor(300ms); // the grabs renewed for the new keymap
    press({kXCapsLock, kXKeyK});
    ASSERT_TRUE(testing::waitUntil([&] { return paletteShown(cutOff); })) << "Caps Lock+K did not open the palette";
    const auto palette = paletteWindow(cutOff);
    ASSERT_TRUE(palette);
    // The palette is the toolkit's window: the server closes the connection that made it.
    xcb_kill_client(m_driver->connection(), std::uint32_t(*palette));
    m_driver->flush();
    ASSERT_TRUE(cutOff.waitForFinished(30000)) << "the program went on without its X connection";
    EXPECT_EQ(dumpKeymap(), before) << "the keymap was not given back when the toolkit's connection broke\n"
                                    << (m_output + cutOff.readAll()).toStdString();
}

} // namespace
} // namespace kv::desktop_test
