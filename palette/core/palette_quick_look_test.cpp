/*
 * Drives the controller together with the palette window of the test rig, with a fake preview in
 * place of a real window. The fake reports its closing to the controller within the same call, so
 * a test sees the item cleared right after a close. The key-loss check waits until the test
 * advances the scheduler, which lets the test decide who holds the keyboard before it runs.
 */
#include "palette/core/palette_quick_look.h"

#include "palette/core/palette_test_support.h"
#include "platform/memory/memory_keyboard_layout.h"

#include <gtest/gtest.h>

namespace kv {
namespace {

using namespace std::chrono_literals;

class FakePreview final : public QuickLookPanel {
public:
    bool isVisible() const override { return visible; }
    void present(const PreviewItem& item) override
    {
        visible = true;
        shown.push_back(item.url.fileName());
    }
    void orderOut() override
    {
        // Turned off before the report, so code running inside panelDidClose finds the panel
        // hidden and a nested close does nothing.
        visible = false;
        // The preview window reports its closing, as the real one does.
        if (controller)
            controller->panelDidClose();
    }
    bool visible = false;
    std::vector<QString> shown;
    PaletteQuickLookController* controller = nullptr;
};

class PaletteQuickLookTest : public ::testing::Test {
protected:
    PaletteQuickLookTest() { rig.window.setQuickLook(&quickLook); }

    // Usable only after a first toggle: until then the controller has made no panel and panel() is
    // null.
    FakePreview& preview() { return *static_cast<FakePreview*>(quickLook.panel()); }
    PaletteKeyPress commandY(bool repeat = false) const
    {
        return PaletteKeyPress{16, QStringLiteral("y"), modflags::kCommand, repeat};
    }

    // Declared before quickLook, whose constructor takes rig.scheduler; members are destroyed in
    // reverse order, so the rig also outlives the controller.
    testing::PaletteRig rig;
    bool ourWindowHasKeyboard = false;
    PaletteQuickLookController quickLook{rig.scheduler,
                                         [this] {
                                             auto p = std::make_unique<FakePreview>();
                                             // The factory runs on the first toggle, not during
                                             // construction, so quickLook is complete by the time
                                             // the fake gets its address.
                                             p->controller = &quickLook;
                                             return p;
                                         },
                                         [this] { return ourWindowHasKeyboard; }};
    const QUrl a = QUrl::fromLocalFile(QStringLiteral("/tmp/a.txt"));
    const QUrl b = QUrl::fromLocalFile(QStringLiteral("/tmp/b.png"));
};

TEST_F(PaletteQuickLookTest, TheSameFileTogglesAndAnotherFileReplacesIt)
{
    EXPECT_FALSE(quickLook.acceptsControl());
    quickLook.toggle(a, QStringLiteral("A"));
    EXPECT_TRUE(preview().visible);
    // Ends the test here when there is no item, because the next line dereferences it.
    ASSERT_TRUE(quickLook.item());
    EXPECT_EQ(quickLook.item()->title, QStringLiteral("A"));
    // The empty title is stored as none, which is what the title check further down expects.
    quickLook.toggle(b, QString());
    EXPECT_TRUE(preview().visible); // shown in the open window, not closed first
    EXPECT_EQ(preview().shown, (std::vector<QString>{QStringLiteral("a.txt"), QStringLiteral("b.png")}));
    EXPECT_EQ(quickLook.item()->title, std::nullopt);
    quickLook.toggle(b, QString());
    EXPECT_FALSE(preview().visible);
    EXPECT_FALSE(quickLook.acceptsControl()); // closing ends the palette's control
}

TEST_F(PaletteQuickLookTest, CommandYClosesOnceAndSwallowsRepeats)
{
    MemoryKeyboardLayout layout;
    quickLook.toggle(a, QStringLiteral("A"));
    EXPECT_TRUE(quickLook.handleKey(commandY(), &layout));
    EXPECT_FALSE(preview().visible);
    quickLook.toggle(a, QStringLiteral("A"));
    EXPECT_TRUE(quickLook.handleKey(commandY(true), &layout)); // a held chord is swallowed
    EXPECT_TRUE(preview().visible);
    // Without Command the key is refused before its character is looked up; Command+Down is
    // refused because its character is not y.
    EXPECT_FALSE(quickLook.handleKey(PaletteKeyPress{16, QStringLiteral("y"), 0, false}, &layout));
    EXPECT_FALSE(quickLook.handleKey(PaletteKeyPress{paletteKeys::kDown, QString(), modflags::kCommand, false}, &layout));
    EXPECT_TRUE(preview().visible);
}

TEST_F(PaletteQuickLookTest, ThePaletteStaysUpWhileThePreviewHasTheKeyboard)
{
    rig.window.show();
    rig.panel->key = true;
    quickLook.toggle(a, QStringLiteral("A"));
    rig.panel->key = false;
    rig.window.panelDidResignKey(); // the preview took the keyboard
    ourWindowHasKeyboard = true;
    rig.scheduler.advance(0ms);
    EXPECT_TRUE(rig.panel->visible);

    // Going back into the palette keeps both; going to another program hides the palette.
    quickLook.panelDidResignKey();
    // The check asks about the keyboard now, not at the resign event, and finds it in one of our
    // windows, so onKeyLost is not called.
    rig.scheduler.advance(0ms);
    EXPECT_TRUE(rig.panel->visible);
    ourWindowHasKeyboard = false;
    quickLook.panelDidResignKey();
    rig.scheduler.advance(0ms);
    EXPECT_FALSE(rig.panel->visible);
    EXPECT_FALSE(preview().visible); // hiding the palette closes the preview
    EXPECT_TRUE(rig.windows.activations.empty());
}

TEST_F(PaletteQuickLookTest, ClosingThePreviewGivesThePaletteTheKeyboardBack)
{
    rig.window.show();
    quickLook.toggle(a, QStringLiteral("A"));
    const int fronts = rig.panel->fronts;
    quickLook.close();
    EXPECT_EQ(rig.panel->fronts, fronts + 1);
    // With the palette hidden the preview can still open and close, so this covers the end of
    // control without a palette to return to.
    rig.window.hide(false);
    quickLook.toggle(a, QStringLiteral("A"));
    quickLook.close();
    EXPECT_FALSE(rig.panel->visible); // a hidden palette is not brought back
}

} // namespace
} // namespace kv
