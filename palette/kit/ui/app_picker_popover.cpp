/*
 * Builds a fixed-size picker: a search field, a divider and a list of applications. Typing runs
 * refresh, which rebuilds the list from appPickerResults, and a click emits `selected` with the
 * identifier stored in the row. Rows carry their name, identifier and icon as item data, which
 * AppPickerRowDelegate reads back to paint them.
 */
#include "palette/kit/ui/app_picker_popover.h"

#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPixmap>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

namespace kv::kit {
namespace {

// Qt::UserRole itself holds the application's identifier, so the icon takes the next role.
constexpr int iconImageRole = Qt::UserRole + 1;

// One application row: the icon stretched into 20 × 20 and the name on one line, 10 apart,
// inside 8 at the sides and 6 above and below; rows stand 1 apart.
class AppPickerRowDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override
    {
        // The gap belongs to the item, 32 + 1 = 33 high, while paint draws in the upper 32.
        return QSize(option.rect.width(), AppPickerPopover::rowHeight + AppPickerPopover::rowGap);
    }
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const QRect row(option.rect.left(), option.rect.top(), option.rect.width(), AppPickerPopover::rowHeight);
        const QRect icon(row.left() + 8, row.top() + 6, 20, 20);
        painter->setRenderHint(QPainter::SmoothPixmapTransform);
        painter->drawImage(icon, index.data(iconImageRole).value<QImage>());
        // QRect::right() is the last pixel inside, hence the + 1. In a row 208 wide starting at 0,
        // the icon covers 8 to 27 and the text 38 to 199, which leaves 8 free at the right.
        const QRect text(icon.right() + 1 + 10, row.top(), std::max(0, row.right() - 8 - icon.right() - 10), row.height());
        painter->setFont(option.font);
        painter->setPen(option.palette.color(QPalette::Text));
        painter->drawText(text, Qt::AlignLeft | Qt::AlignVCenter,
                          option.fontMetrics.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, text.width()));
    }
};

// The list's rows sit 6 inside the scroll area on every edge, clear of its scroll bar.
class PaddedList : public QListWidget {
public:
    // setViewportMargins is protected in Qt, so setting it takes a subclass.
    explicit PaddedList(QWidget* parent) : QListWidget(parent) { setViewportMargins(6, 6, 6, 6); }
};

} // namespace

// The catalog is kept by reference and read again on each refresh, so it must outlive the picker;
// the excluded set is the picker's own.
AppPickerPopover::AppPickerPopover(const AppCatalog& catalog, QSet<QString> excluded, QWidget* parent)
    : QWidget(parent), m_catalog(catalog), m_excluded(std::move(excluded)), m_search(new QLineEdit(this)),
      m_list(new PaddedList(this))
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
    // A view does not take ownership of its delegate; having the list as parent is what frees it.
    m_list->setItemDelegate(new AppPickerRowDelegate(m_list));
    m_list->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_list->setFrameShape(QFrame::NoFrame);
    connect(m_search, &QLineEdit::textChanged, this, &AppPickerPopover::refresh);
    connect(m_list, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        Q_EMIT selected(item->data(Qt::UserRole).toString());
    });
    // The first fill, as textChanged fires only once the text changes.
    refresh();
}

void AppPickerPopover::refresh()
{
    // Deletes the items, so item pointers taken from list() do not survive a refresh.
    m_list->clear();
    for (const AppEntry& entry : appPickerResults(m_catalog, m_search->text(), m_excluded)) {
        // Naming the list as parent appends the item to it and hands over ownership.
        auto* item = new QListWidgetItem(entry.name, m_list);
        item->setData(Qt::UserRole, entry.bundleID);
        item->setData(iconImageRole, m_catalog.icon(entry));
    }
}

} // namespace kv::kit
