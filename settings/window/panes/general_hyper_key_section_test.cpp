// The Hyper Key section of the General pane offscreen: choosing a key resets the quick press,
// the quick press shows only for Caps Lock, Include Shift is inert without a key; screenshots
// light and dark in the build folder ("screenshots/settings-window").
#include "settings/link/ui/application_appearance.h"
#include "settings/window/settings_window_fixture.h"

#include <QComboBox>
#include <QDir>

#include <gtest/gtest.h>

namespace kv {
namespace {

using T = SettingsTab;
using testing::SettingsWindowRig;

// Drives the General pane as a user would. Controls are looked up by object name, so the names in
// the tests must match those the pane sets.
struct HyperRig : SettingsWindowRig {
    SettingsForm* openGeneral()
    {
        open();
        nav().navigate(T::general);
        settle();
        return form();
    }
    template <typename W>
    W* find(const char* name)
    {
        // Returns null when the name or the widget type does not match, hence the assertions on
        // the pointers before use.
        return form()->findChild<W*>(QString::fromLatin1(name));
    }
    void choose(QComboBox* picker, int index)
    {
        picker->setCurrentIndex(index);
        // setCurrentIndex does not emit activated, which Qt keeps for a choice made by the user,
        // so it is emitted by hand. It goes out even when the index is unchanged, which lets the
        // test choose the same key twice.
        Q_EMIT picker->activated(index);
        settle();
    }
};

TEST(GeneralHyperKeySection, ChoosingAKeyResetsTheQuickPressWhichOnlyCapsLockHas)
{
    HyperRig rig;
    // Set while no key is chosen, so that the later check for none proves that choosing a key
    // cleared it.
    rig.settings.hyperKeyQuickPress.set(HyperKeyQuickPress::escape);
    rig.openGeneral();
    auto* key = rig.find<QComboBox>("hyperKey");
    auto* quickPress = rig.find<QComboBox>("hyperKeyQuickPress");
    auto* shiftSwitch = rig.find<QWidget>("hyperKeyIncludesShift");
    ASSERT_TRUE(key && quickPress && shiftSwitch);
    QWidget* shift = shiftSwitch;
    // The dimming is checked on the whole row, so the loop climbs from the switch through its
    // parents to the enclosing SettingsRow, and ends with null if there is none.
    while (shift && !qobject_cast<SettingsRow*>(shift))
        shift = shift->parentWidget();
    ASSERT_NE(shift, nullptr);
    EXPECT_EQ(key->currentIndex(), 0); // none
    EXPECT_FALSE(quickPress->isVisibleTo(rig.form()));
    EXPECT_TRUE(testing::dimmed(shift));

    rig.choose(key, 1); // Caps Lock
    EXPECT_EQ(rig.settings.hyperKey.value(), HyperKeyPhysicalKey::capsLock);
    EXPECT_EQ(rig.settings.hyperKeyQuickPress.value(), HyperKeyQuickPress::none);
    EXPECT_TRUE(quickPress->isVisibleTo(rig.form()));
    EXPECT_FALSE(testing::dimmed(shift));
    rig.choose(quickPress, 2);
    EXPECT_EQ(rig.settings.hyperKeyQuickPress.value(), HyperKeyQuickPress::escape);
    // The same key again keeps the quick press.
    rig.choose(key, 1);
    EXPECT_EQ(rig.settings.hyperKeyQuickPress.value(), HyperKeyQuickPress::escape);

    rig.choose(key, 9); // Right Ctrl
    EXPECT_EQ(rig.settings.hyperKey.value(), HyperKeyPhysicalKey::rightCommand);
    EXPECT_EQ(rig.settings.hyperKeyQuickPress.value(), HyperKeyQuickPress::none);
    EXPECT_FALSE(quickPress->isVisibleTo(rig.form()));
}

TEST(GeneralHyperKeySection, ScreenshotsLightAndDark)
{
    const QByteArray binary = qgetenv("KESTROVA_BINARY_DIR");
    const QString folder = (binary.isEmpty() ? QDir::tempPath() : QString::fromLocal8Bit(binary)) + "/screenshots/settings-window";
    QDir().mkpath(folder);
    // The palette belongs to the whole application. Both passes derive theirs from this saved one,
    // so dark does not build on light, and it is put back at the end.
    const QPalette start = QApplication::palette();
    for (const bool dark : {false, true}) {
        HyperRig rig;
        QApplication::setPalette(ApplicationAppearance::paletteFor(dark, start));
        rig.settings.hyperKey.set(HyperKeyPhysicalKey::capsLock);
        rig.settings.hyperKeyQuickPress.set(HyperKeyQuickPress::escape);
        rig.openGeneral();
        QWidget* section = testing::sectionOf(rig.find<QComboBox>("hyperKey"));
        ASSERT_NE(section, nullptr);
        EXPECT_TRUE(section->grab().save(folder + (dark ? "/hyper-key-dark.png" : "/hyper-key-light.png")));
    }
    QApplication::setPalette(start);
}

} // namespace
} // namespace kv
