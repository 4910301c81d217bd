#pragma once
// The trailing controls that rows of launcher items in the settings panes share: the alias
// field, the borderless symbol buttons and the "show in launcher" checkbox. Each writes through
// the stores at once. Main thread only.

#include <QColor>
#include <QString>

#include <functional>

class QCheckBox;
class QHBoxLayout;
class QLineEdit;
class QToolButton;
class QWidget;

namespace kv {

struct SettingsEnvironment;
class HotKeyAction;

// `key` is the item's launcher key, `name` its name for the accessible labels.
QLineEdit* launcherAliasField(SettingsEnvironment& environment, const QString& key, const QString& name,
                              const QString& objectName);
QCheckBox* launcherShownBox(SettingsEnvironment& environment, const QString& key, const QString& name,
                            const QString& objectName);
// The trailing box of a saved item's row, begun with its alias field and shortcut recorder; the
// row adds its own buttons after them.
struct LauncherRowControls {
    QWidget* trailing = nullptr;
    QHBoxLayout* controls = nullptr;
    QLineEdit* alias = nullptr;
};
LauncherRowControls launcherRowControls(SettingsEnvironment& environment, const QString& key, const QString& name,
                                        const QString& aliasObjectName, const HotKeyAction& shortcut);
QToolButton* rowSymbolButton(const QString& objectName, const QString& symbol, const QColor& color, const QString& help,
                             const QString& accessibleName, std::function<void()> pressed);
// A symbol button whose ink follows the appearance it is drawn in, also after a light/dark
// switch while the pane is open: the text colour, or the system red for a destructive action.
enum class RowSymbolInk { text, destructive };
QToolButton* rowSymbolButton(const QString& objectName, const QString& symbol, RowSymbolInk ink, const QString& help,
                             const QString& accessibleName, std::function<void()> pressed);

} // namespace kv
