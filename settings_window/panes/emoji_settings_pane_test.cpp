// The Emoji pane offscreen over in-memory settings: the column picker and the skin-tone chips
// write the settings the emoji screen reads and follow changes made elsewhere; screenshots in
// the build folder ("screenshots/settings-window").

#include "settings_window/settings_window_fixture.h"
#include "testing/screenshots.h"

#include <QComboBox>
#include <QToolButton>

#include <gtest/gtest.h>

namespace kv {
namespace {

TEST(EmojiSettingsPane, ColumnsAndSkinToneWriteTheirSettings)
{
    testing::SettingsWindowRig rig;
    rig.open();
    rig.nav().navigate(SettingsTab::emoji);
    rig.settle();
    SettingsForm* form = rig.form();
    ASSERT_TRUE(form);
    auto* columns = form->findChild<QComboBox*>(QStringLiteral("emojiGridColumns"));
    ASSERT_TRUE(columns);
    EXPECT_EQ(columns->count(), 5);
    EXPECT_EQ(columns->currentText(), QStringLiteral("8 columns"));
    columns->setCurrentIndex(4);
    Q_EMIT columns->activated(4);
    EXPECT_EQ(rig.settings.emojiGridColumns.value(), EmojiGridColumns::ten);

    auto* dark = form->findChild<QToolButton*>(QStringLiteral("emojiSkinTone-dark"));
    auto* none = form->findChild<QToolButton*>(QStringLiteral("emojiSkinTone-none"));
    ASSERT_TRUE(dark && none);
    EXPECT_TRUE(none->isChecked());
    dark->click();
    EXPECT_EQ(rig.settings.emojiSkinTone.value(), EmojiSkinTone::dark);
    rig.settings.emojiSkinTone.set(EmojiSkinTone::light);
    EXPECT_TRUE(form->findChild<QToolButton*>(QStringLiteral("emojiSkinTone-light"))->isChecked());
    EXPECT_FALSE(dark->isChecked());

    form->window()->grab().save(testing::screenshotFolder(QStringLiteral("settings-window")) + QStringLiteral("/emoji-pane.png"));
}

} // namespace
} // namespace kv
