#include "palette/kit/ui/app_picker_popover.h"

#include <QLineEdit>
#include <QListWidget>
#include <QPixmap>
#include <QVBoxLayout>

namespace kv::kit {

AppPickerPopover::AppPickerPopover(const AppCatalog& catalog, QSet<QString> excluded, QWidget* parent)
    : QWidget(parent), m_catalog(catalog), m_excluded(std::move(excluded)), m_search(new QLineEdit(this)),
      m_list(new QListWidget(this))
{
    setFixedSize(220, 240);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_search->setPlaceholderText(tr("Search apps…"));
    auto* searchBox = new QWidget(this);
    auto* searchLayout = new QVBoxLayout(searchBox);
    searchLayout->setContentsMargins(8, 8, 8, 8);
    searchLayout->addWidget(m_search);
    layout->addWidget(searchBox);
    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    layout->addWidget(divider);
    layout->addWidget(m_list, 1);
    m_list->setIconSize(QSize(20, 20));
    m_list->setSpacing(1);
    m_list->setFrameShape(QFrame::NoFrame);
    connect(m_search, &QLineEdit::textChanged, this, &AppPickerPopover::refresh);
    connect(m_list, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        Q_EMIT selected(item->data(Qt::UserRole).toString());
    });
    refresh();
}

void AppPickerPopover::refresh()
{
    m_list->clear();
    for (const AppEntry& entry : appPickerResults(m_catalog, m_search->text(), m_excluded)) {
        auto* item = new QListWidgetItem(QIcon(QPixmap::fromImage(m_catalog.icon(entry))), entry.name, m_list);
        item->setData(Qt::UserRole, entry.bundleID);
    }
}

} // namespace kv::kit
