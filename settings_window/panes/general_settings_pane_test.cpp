// The General pane's confirmation before the learned ranking is reset.
#include "settings_window/settings_window_fixture.h"

#include <QMessageBox>
#include <QPushButton>

#include <gtest/gtest.h>

namespace kv {
namespace {

using testing::SettingsWindowRig;

// The question says what it asks in its own text (a title bar may not show the title);
// "Cancel" and Escape leave the ranking alone, "Reset Ranking" asks the main application once.
TEST(GeneralSettingsPane, ResettingTheRankingAsksFirstInTheDialogsOwnText)
{
    SettingsWindowRig rig;
    rig.open();
    rig.nav().navigate(SettingsTab::general);
    rig.settle();
    auto* reset = rig.form()->findChild<QPushButton*>(QStringLiteral("resetRanking"));
    ASSERT_NE(reset, nullptr);
    const auto ask = [&]() -> QMessageBox* {
        reset->click();
        rig.settle();
        for (auto* shown : rig.controller->window()->findChildren<QMessageBox*>(QStringLiteral("resetRankingConfirmation")))
            if (shown->isVisible())
                return shown;
        return nullptr;
    };
    const auto press = [&](QMessageBox* box, const QString& title) {
        for (QAbstractButton* button : box->buttons())
            if (button->text() == title)
                button->click();
        rig.settle();
    };

    QMessageBox* box = ask();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), QStringLiteral("Reset learned launcher ranking?"));
    EXPECT_EQ(box->informativeText(), QStringLiteral("Kestrova will relearn your preferred results as you use the launcher."));
    EXPECT_EQ(box->escapeButton(), box->defaultButton());
    ASSERT_NE(box->escapeButton(), nullptr);
    EXPECT_EQ(box->escapeButton()->text(), QStringLiteral("Cancel"));
    press(box, QStringLiteral("Cancel"));
    EXPECT_TRUE(rig.sent.empty());

    box = ask();
    ASSERT_NE(box, nullptr);
    press(box, QStringLiteral("Reset Ranking"));
    EXPECT_EQ(rig.sent, std::vector<SettingsActionKind>{SettingsActionKind::resetLauncherRanking});
}

} // namespace
} // namespace kv
