// The Fallbacks pane over a real store: the rows follow the features that offer them, the move
// buttons reorder what the launcher shows and the checkbox switches one off; a screenshot in
// the build folder ("screenshots/settings-window").

#include "settings_window/settings_window_fixture.h"

#include "launcher/fallbacks.h"
#include "settings_window/panes/settings_panes.h"
#include "testing/screenshots.h"

#include <QCheckBox>
#include <QToolButton>

#include <gtest/gtest.h>

namespace kv {
namespace {

TEST(FallbacksSettingsPane, RowsFollowTheFeaturesMoveAndSwitchOff)
{
    testing::SettingsWindowRig rig;
    FallbackStore store(rig.defaults);
    rig.environment.fallbacks = &store;
    rig.registry.add(SettingsTab::fallbacks, [](SettingsPaneContext& context) { return makeFallbacksSettingsPane(context); });
    rig.open();
    rig.nav().navigate(SettingsTab::fallbacks);
    rig.settle();
    const auto rows = [&] {
        QStringList names;
        for (QWidget* row : rig.form()->findChildren<QWidget*>(QStringLiteral("fallbackRow")))
            names << row->accessibleName();
        return names;
    };
    EXPECT_EQ(rows(), (QStringList{"Run Shell Command", "Define Word"}));

    rig.settings.fileSearchEnabled.set(true);
    rig.settle();
    ASSERT_EQ(rows(), (QStringList{"Search Files", "Run Shell Command", "Define Word"}));
    const auto buttons = [&](const QString& name) {
        for (QWidget* row : rig.form()->findChildren<QWidget*>(QStringLiteral("fallbackRow")))
            if (row->accessibleName() == name)
                return row->findChildren<QToolButton*>();
        return QList<QToolButton*>{};
    };
    ASSERT_EQ(buttons("Search Files").size(), 2);
    EXPECT_FALSE(buttons("Search Files")[0]->isEnabled()); // the first row cannot move up
    EXPECT_FALSE(buttons("Define Word")[1]->isEnabled());  // nor the last down
    buttons("Run Shell Command")[0]->click();
    rig.settle();
    EXPECT_EQ(rows(), (QStringList{"Run Shell Command", "Search Files", "Define Word"}));
    EXPECT_EQ(store.orderedIDs(), (QStringList{"command:run-shell-command", "command:search-files", "command:define"}));

    QCheckBox* offered = nullptr;
    for (QWidget* row : rig.form()->findChildren<QWidget*>(QStringLiteral("fallbackRow")))
        if (row->accessibleName() == u"Search Files")
            offered = row->findChild<QCheckBox*>(QStringLiteral("fallbackOffered"));
    ASSERT_TRUE(offered && offered->isChecked());
    offered->click();
    EXPECT_TRUE(store.disabledIDs().contains(QStringLiteral("command:search-files")));
    rig.settle();
    EXPECT_EQ(rows().size(), 3); // switched off, it keeps its place

    rig.form()->window()->grab().save(testing::screenshotFolder(QStringLiteral("settings-window")) + QStringLiteral("/fallbacks-pane.png"));
}

} // namespace
} // namespace kv
