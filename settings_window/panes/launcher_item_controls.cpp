/*
 * Builds the widgets at the trailing end of a launcher item's row and connects each to what it
 * changes. launcherRowControls starts a row with the alias field and the shortcut recorder, and
 * the checkbox and symbol buttons are made separately for the row to add. The widgets are created
 * without a parent, so whoever places them in a layout or another widget gives them their owner.
 * The checkbox keeps a reference to the environment, which therefore has to outlive it.
 */
#include "settings_window/panes/launcher_item_controls.h"

#include "hotkeys/ui/shortcut_recorder.h"
#include "launcher/alias_store.h"
#include "launcher/visibility_store.h"
#include "palette/kit/design_tokens.h"
#include "palette/kit/menu_icons.h"
#include "launcher/apps/ui/alias_field.h"
#include "settings_window/settings_environment.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QIcon>
#include <QLineEdit>
#include <QPixmap>
#include <QToolButton>

namespace kv {

QLineEdit* launcherAliasField(SettingsEnvironment& environment, const QString& key, const QString& name,
                              const QString& objectName)
{
    auto* alias = new AliasField(environment.aliases, key, name);
    alias->setObjectName(objectName);
    return alias;
}

// The layout is installed on `trailing`, so adding the alias field and the recorder makes them its
// children. The struct owns nothing: its pointers are valid only while `trailing` lives.
LauncherRowControls launcherRowControls(SettingsEnvironment& environment, const QString& key, const QString& name,
                                        const QString& aliasObjectName, const HotKeyAction& shortcut)
{
    LauncherRowControls row;
    row.trailing = new QWidget;
    row.controls = new QHBoxLayout(row.trailing);
    row.controls->setContentsMargins(0, 0, 0, 0);
    row.controls->setSpacing(6);
    row.alias = launcherAliasField(environment, key, name, aliasObjectName);
    row.controls->addWidget(row.alias);
    row.controls->addWidget(new ShortcutRecorder(environment.hotKeys, shortcut));
    return row;
}

QCheckBox* launcherShownBox(SettingsEnvironment& environment, const QString& key, const QString& name,
                            const QString& objectName)
{
    auto* shown = new QCheckBox;
    shown->setObjectName(objectName);
    shown->setToolTip(QCoreApplication::translate("LauncherItemControls", "Show in launcher. Its shortcut works either way."));
    shown->setAccessibleName(QCoreApplication::translate("LauncherItemControls", "Show %1 in launcher").arg(name));
    // The store records what is hidden and the box shows the opposite: a key in hiddenItemKeys
    // gives an unchecked box. The state is set before the signal is connected, so building the row
    // writes nothing to the store.
    shown->setChecked(!environment.visibility.hiddenItemKeys().contains(key));
    QObject::connect(shown, &QCheckBox::toggled, shown,
                     [&environment, key](bool on) { environment.visibility.setHidden(key, !on); });
    return shown;
}

// The colour is baked into the pixmap once, so this button keeps it through a palette change.
// `pressed` must hold a function, since calling an empty std::function throws.
QToolButton* rowSymbolButton(const QString& objectName, const QString& symbol, const QColor& color, const QString& help,
                             const QString& accessibleName, std::function<void()> pressed)
{
    auto* button = new QToolButton;
    button->setObjectName(objectName);
    button->setIcon(QIcon(QPixmap::fromImage(kit::symbolImage(symbol, color, 14))));
    button->setAutoRaise(true);
    button->setToolTip(help);
    button->setAccessibleName(accessibleName);
    QObject::connect(button, &QToolButton::clicked, button, [pressed = std::move(pressed)] { pressed(); });
    return button;
}

namespace {

class InkedSymbolButton : public QToolButton {
public:
    // Painting comes last because it reads both the symbol and the ink.
    InkedSymbolButton(QString symbol, RowSymbolInk ink) : m_symbol(std::move(symbol)), m_ink(ink) { paintSymbol(); }

protected:
    void changeEvent(QEvent* event) override
    {
        QToolButton::changeEvent(event);
        // The icon is a finished pixmap that the palette cannot recolour, so it is drawn again.
        // Setting an icon leaves the palette alone, so this does not trigger itself.
        if (event->type() == QEvent::PaletteChange)
            paintSymbol();
    }

private:
    void paintSymbol()
    {
        // Dark or light is judged by the button's own window colour, on a scale of 0 to 255: a
        // lightness of 40 counts as dark, while 128 and above count as light. Only the destructive
        // red needs the distinction, as WindowText already suits its palette.
        const bool dark = palette().color(QPalette::Window).lightness() < 128;
        const QColor color = m_ink == RowSymbolInk::destructive
                                 ? kit::DesignTokens::systemRed().resolve(dark ? kit::Appearance::dark : kit::Appearance::light)
                                 : palette().color(QPalette::WindowText);
        setIcon(QIcon(QPixmap::fromImage(kit::symbolImage(m_symbol, color, 14))));
    }

    QString m_symbol;
    RowSymbolInk m_ink;
};

} // namespace

QToolButton* rowSymbolButton(const QString& objectName, const QString& symbol, RowSymbolInk ink, const QString& help,
                             const QString& accessibleName, std::function<void()> pressed)
{
    auto* button = new InkedSymbolButton(symbol, ink);
    button->setObjectName(objectName);
    button->setAutoRaise(true);
    button->setToolTip(help);
    button->setAccessibleName(accessibleName);
    QObject::connect(button, &QToolButton::clicked, button, [pressed = std::move(pressed)] { pressed(); });
    return button;
}

} // namespace kv
