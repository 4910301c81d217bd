// The General pane in a session where the desktop, not Kestrova, binds the launcher's shortcut:
// the launcher row says where, the command row shows what to bind and copies it, and both go
// once the portal turns out to offer shortcuts after all; a screenshot in the build folder
// ("screenshots/settings-window").
#include "settings_window/settings_window_fixture.h"

#include "testing/scoped_environment.h"
#include "testing/screenshots.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

namespace kv {
namespace {

using testing::SettingsWindowRig;

SettingsRow* rowOf(QWidget* widget)
{
    while (widget && !qobject_cast<SettingsRow*>(widget))
        widget = widget->parentWidget();
    return qobject_cast<SettingsRow*>(widget);
}

TEST(GeneralDesktopShortcut, TheGuidanceShowsWhereAndWhatToBindAndGoesWhenThePortalOffersShortcuts)
{
    SettingsWindowRig rig;
    Observable<std::optional<DesktopShortcutGuidance>> guidance;
    rig.environment.desktopShortcutGuidance = &guidance;
    rig.open();
    rig.nav().navigate(SettingsTab::general);
    rig.settle();
    auto* command = rig.form()->findChild<QLineEdit*>(QStringLiteral("desktopShortcutCommand"));
    auto* copy = rig.form()->findChild<QPushButton*>(QStringLiteral("desktopShortcutCopy"));
    ASSERT_TRUE(command && copy);
    SettingsRow* commandRow = rowOf(command);
    ASSERT_NE(commandRow, nullptr);
    // Until the portal answers, nothing is said.
    EXPECT_FALSE(commandRow->isVisibleTo(rig.form()));

    const DesktopShortcutGuidance gnome = desktopShortcutGuidance(ShortcutDesktop::gnome, QStringLiteral("kestrova"));
    guidance.set(gnome);
    rig.settle();
    EXPECT_TRUE(commandRow->isVisibleTo(rig.form()));
    EXPECT_EQ(command->text(), QStringLiteral("kestrova toggle"));
    EXPECT_TRUE(command->isReadOnly());
    bool said = false;
    for (SettingsRow* row : rig.form()->findChildren<SettingsRow*>())
        if (row->messageLabel() && row->messageLabel()->isVisibleTo(rig.form()) && row->messageLabel()->text() == gnome.reason())
            said = true;
    EXPECT_TRUE(said) << "the launcher row names the desktop's place";
    QWidget* section = testing::sectionOf(command);
    ASSERT_NE(section, nullptr);
    EXPECT_TRUE(section->grab().save(testing::screenshotFolder(QStringLiteral("settings-window")) + QStringLiteral("/general-desktop-shortcut.png")));

    copy->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("kestrova toggle"));
    EXPECT_EQ(copy->text(), QStringLiteral("Copied"));

    guidance.set(std::nullopt);
    rig.settle();
    EXPECT_FALSE(commandRow->isVisibleTo(rig.form()));
}

// sway starts no autostart entries, so there the launch-at-login row says what to add to sway's
// configuration, naming the program as sway would start it (its path when run from where the
// PATH does not find it); elsewhere it has no subtitle.
TEST(GeneralDesktopShortcut, UnderSwayLaunchAtLoginSaysWhatToAddToSwaysConfiguration)
{
    const struct {
        const char* desktop;
        QString program;
        QString subtitle;
    } cases[] = {
        {"sway", QStringLiteral("kestrova"),
         QStringLiteral("sway starts no autostart entries on its own: add “exec kestrova hide” to ~/.config/sway/config too.")},
        {"sway", QStringLiteral("/home/ann/kestrova/build/app/kestrova"),
         QStringLiteral("sway starts no autostart entries on its own: add “exec /home/ann/kestrova/build/app/kestrova hide” to "
                        "~/.config/sway/config too.")},
        {"GNOME", QStringLiteral("kestrova"), QString()},
    };
    for (const auto& c : cases) {
        testing::ScopedEnvironment desktop("XDG_CURRENT_DESKTOP", c.desktop);
        testing::ScopedEnvironment socket("SWAYSOCK", nullptr);
        SettingsWindowRig rig;
        rig.environment.program = c.program;
        rig.open();
        rig.nav().navigate(SettingsTab::general);
        rig.settle();
        SettingsRow* login = nullptr;
        for (QLabel* label : rig.form()->findChildren<QLabel*>())
            if (label->text() == QStringLiteral("Launch at login"))
                login = rowOf(label);
        ASSERT_NE(login, nullptr) << c.desktop;
        const QString shown = login->subtitleLabel() && login->subtitleLabel()->isVisibleTo(rig.form()) ? login->subtitleLabel()->text() : QString();
        EXPECT_EQ(shown, c.subtitle) << c.desktop << " " << c.program.toStdString();
    }
}

} // namespace
} // namespace kv
