#pragma once
// The trailing controls that rows of launcher items in the settings panes share: the alias
// field, the borderless symbol buttons and the "show in launcher" checkbox. Each writes through
// the stores at once. Main thread only.

#include <QColor>
#include <QString>

#include <functional>

class QCheckBox;
class QLineEdit;
class QToolButton;

namespace kv {

struct SettingsEnvironment;

// `key` is the item's launcher key, `name` its name for the accessible labels.
QLineEdit* launcherAliasField(SettingsEnvironment& environment, const QString& key, const QString& name,
                              const QString& objectName);
QCheckBox* launcherShownBox(SettingsEnvironment& environment, const QString& key, const QString& name,
                            const QString& objectName);
QToolButton* rowSymbolButton(const QString& objectName, const QString& symbol, const QColor& color, const QString& help,
                             const QString& accessibleName, std::function<void()> pressed);

} // namespace kv
