#pragma once

#include "palette/kit/app_picker.h"

#include <QWidget>

class QLineEdit;
class QListWidget;

namespace kv::kit {

// A search field over a list of applications; a click reports the application's identifier.
// The picker never closes itself.
class AppPickerPopover : public QWidget {
    Q_OBJECT
public:
    AppPickerPopover(const AppCatalog& catalog, QSet<QString> excluded, QWidget* parent = nullptr);
    void refresh();
    QLineEdit* searchField() const { return m_search; }
    QListWidget* list() const { return m_list; }
    static constexpr int rowHeight = 32; // 20 of icon and 6 above and below
    static constexpr int rowGap = 1;

Q_SIGNALS:
    void selected(const QString& bundleID);

private:
    const AppCatalog& m_catalog;
    QSet<QString> m_excluded;
    QLineEdit* m_search;
    QListWidget* m_list;
};

} // namespace kv::kit
