#pragma once
// The launcher sections of the settings window: the switch that turns a kind of entry on or
// off, and the filterable list of the kind's items, where each item gets an alias, a shortcut
// and a "show in launcher" checkbox. Everything is written at once through the visibility,
// alias and hot key stores; the widgets keep no state of their own. Main thread only.

#include "launcher/app_entry.h"
#include "launcher/apps/ui/alias_field.h"
#include "launcher/apps/ui/launcher_items_model.h"
#include "platform/subscription.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <vector>

class QVBoxLayout;

namespace kv {

class AliasStore;
class HotKeyManager;
class ShortcutRecorder;
class VisibilityStore;

// An entry's icon at a side in device-independent pixels; empty when there is none yet.
using LauncherIconProvider = std::function<QPixmap(const AppEntry& entry, int side)>;

struct LauncherItemStores {
    VisibilityStore& visibility;
    AliasStore& aliases;
    HotKeyManager& hotKeys;
    LauncherIconProvider icons;
};

// One item: icon, name, alias field, shortcut recorder (when the entry can have a shortcut)
// and the "show in launcher" checkbox.
class LauncherItemRow : public QWidget {
    Q_OBJECT
public:
    LauncherItemRow(const AppEntry& entry, bool showsDivider, const LauncherItemStores& stores, QWidget* parent = nullptr);

    // The same item again (its alias, shortcut or visibility may have changed); a field being
    // edited keeps its text and focus.
    void refresh(const AppEntry& entry, bool isEnabled);
    const AppEntry& entry() const { return m_entry; }
    QLineEdit* aliasField() const { return m_alias; }
    QCheckBox* shownBox() const { return m_shown; }
    ShortcutRecorder* recorder() const { return m_recorder; }
    QLabel* nameLabel() const { return m_name; }
    double labelOpacity() const;
    // The entry's icon and the 25-point box it is painted in (by the row itself, so that a
    // screen reader meets the name, not a nameless picture before it).
    const QPixmap& icon() const { return m_iconPixmap; }
    QRect iconBox() const;
    // Off: a hidden item's name and icon stay at full strength (only its checkbox tells).
    void setDimsWhenHidden(bool dims) { m_dimsWhenHidden = dims; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    AppEntry m_entry;
    bool m_showsDivider;
    LauncherItemStores m_stores;
    QPixmap m_iconPixmap;
    double m_iconOpacity = 1.0;
    QLabel* m_name;
    AliasField* m_alias;
    ShortcutRecorder* m_recorder = nullptr;
    QCheckBox* m_shown;
    bool m_dimsWhenHidden = true;
};

// The rows of a list, 45 points each. A new list with the same ids in the same order only
// refreshes the rows in place; other lists rebuild them. Tab in a row's alias field moves to
// the next row's; in the last row it is left to the window.
class LauncherItemsTable : public QWidget {
    Q_OBJECT
public:
    LauncherItemsTable(LauncherItemStores stores, QWidget* parent = nullptr);

    void setEntries(const std::vector<AppEntry>& entries, bool isEnabled);
    // For the rows built from now on (see LauncherItemRow::setDimsWhenHidden).
    void setDimsHiddenItems(bool dims) { m_dimsHiddenItems = dims; }
    const std::vector<LauncherItemRow*>& rows() const { return m_rows; }
    int reloadCount() const { return m_reloads; }
    QSize sizeHint() const override;
    // Tab in an alias field.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    LauncherItemStores m_stores;
    QVBoxLayout* m_layout;
    QStringList m_shownIDs;
    std::vector<LauncherItemRow*> m_rows;
    int m_reloads = 0;
    bool m_dimsHiddenItems = true;
};

class LauncherItemsSection : public QWidget {
    Q_OBJECT
public:
    using AppsSource = std::function<std::vector<AppEntry>()>;
    LauncherItemsSection(AppsSource apps, LauncherItemsModel::Search search, LauncherItemStores stores,
                         AppEntry::Kind kind, const QString& title, const QString& searchPrompt,
                         const QString& emptyMessage, QWidget* parent = nullptr);

    // Reads the catalogue again (after a scan or a change of a feature's items).
    void refresh();
    QLineEdit* filterField() const { return m_filter; }
    LauncherItemsTable* table() const { return m_table; }
    QLabel* emptyLabel() const { return m_empty; }
    bool isKindOff() const;
    double contentOpacity() const;

private:
    AppsSource m_apps;
    LauncherItemsModel::Search m_search;
    LauncherItemStores m_stores;
    AppEntry::Kind m_kind;
    QString m_emptyMessage;
    QLineEdit* m_filter;
    QLabel* m_empty;
    LauncherItemsTable* m_table;
    QWidget* m_content;
    std::vector<Subscription> m_subscriptions;
};

} // namespace kv
