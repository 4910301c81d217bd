#pragma once
// The list of applications a feature ignores (the clipboard's excluded applications, the menu
// search's), as settings panes edit it: one row per application with its removal, then "Add
// Application…", which opens the application picker. The list belongs to the caller and is
// reached through a binding, so these views know nothing of the feature. Main thread only.

#include "palette/kit/app_picker.h"
#include "platform/subscription.h"
#include "settings/kit/settings_anchor.h"

#include <QPixmap>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <functional>

class QPushButton;
class QVBoxLayout;

namespace kv::kit {
class AppPickerPopover;
}

namespace kv {

class AppIndex;
struct AppEntry;
class SettingsForm;
class SettingsFormSection;

namespace DisabledApplications {
// The chosen application goes last; the picker offers none that is listed already.
QStringList add(QStringList bundleIDs, const QString& bundleID);
// Takes out every copy (a list edited by hand may hold one twice); the rest keep their order.
QStringList remove(QStringList bundleIDs, const QString& bundleID);
} // namespace DisabledApplications

// The caller's list: read, written, and heard about when it changes.
struct DisabledApplicationsBinding {
    std::function<QStringList()> get;
    std::function<void(QStringList)> set;
    std::function<Subscription(std::function<void()>)> observe;

    // Over a setting (value, set and observe of a string list).
    template <typename Setting>
    static DisabledApplicationsBinding of(Setting& setting)
    {
        return {[&setting] { return setting.value(); }, [&setting](QStringList list) { setting.set(std::move(list)); },
                [&setting](std::function<void()> changed) {
                    return setting.observe([changed = std::move(changed)](const QStringList&) { changed(); });
                }};
    }
};

// The launcher's application index as the picker's catalogue; names and icons of applications
// it does not index are looked up among the installed desktop entries.
class AppIndexCatalog final : public kit::AppCatalog {
public:
    AppIndexCatalog(AppIndex& index, std::function<QPixmap(const AppEntry&, int)> icons);
    std::vector<kit::AppEntry> apps() const override;
    std::vector<kit::AppEntry> search(const QString& query, int limit) const override;
    QImage icon(const kit::AppEntry& entry) const override;
    std::optional<std::pair<QString, QImage>> installedApplication(const QString& bundleID) const override;
    QImage genericApplicationIcon() const override;

private:
    AppIndex& m_index;
    std::function<QPixmap(const AppEntry&, int)> m_icons;
};

class DisabledApplicationsList : public QWidget {
    Q_OBJECT
public:
    DisabledApplicationsList(DisabledApplicationsBinding binding, const kit::AppCatalog& catalog, QWidget* parent = nullptr);
    ~DisabledApplicationsList() override;

    QPushButton* addButton() const { return m_add; }
    // The open picker, or none.
    kit::AppPickerPopover* picker() const;
    // The rows' remove buttons, in list order.
    QList<QWidget*> removeButtons() const;
    void openPicker();

private:
    void rebuild();

    DisabledApplicationsBinding m_binding;
    const kit::AppCatalog& m_catalog;
    QVBoxLayout* m_rows;
    QPushButton* m_add;
    QPointer<QWidget> m_popup;
    Subscription m_watch;
};

// A form section around the list: its header on `anchor`, the list, then `footer`.
SettingsFormSection* addDisabledApplicationsSection(SettingsForm& form, const SettingsAnchor& anchor, const QString& footer,
                                                    DisabledApplicationsBinding binding, const kit::AppCatalog& catalog);

} // namespace kv
