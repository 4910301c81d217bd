/*
 * Draws the fallbacks as rows of plain widgets and passes clicks back through FallbacksPaneModel.
 * The constructor builds the fixed frame once, and refresh() then fills the rows from the model. A
 * button or checkbox writes to the store by row index; the store's order and disabled observers
 * then schedule a refresh for a later turn of the event loop. Row widgets live only until the next
 * refresh, so pointers taken from rowWidgets() must not be kept across one.
 */
#include "launcher/apps/ui/fallbacks_settings_view.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace kv {

namespace {

// A free function has no tr() of its own, so the translation context is spelled out here.
QString trFallbacks(const char* text) { return QCoreApplication::translate("FallbacksSettingsView", text); }

} // namespace

FallbacksSettingsView::FallbacksSettingsView(FallbackStore& store, const FallbackCoordinator& coordinator,
                                             LauncherIconProvider icons, QWidget* parent)
    : QWidget(parent), m_model(store, coordinator), m_icons(std::move(icons)), m_rowsLayout(nullptr),
      m_rows(new QWidget(this)), m_empty(new QLabel(trFallbacks("Nothing to offer — their features are off."), this))
{
    auto* layout = new QVBoxLayout(this);
    auto* header = new QLabel(trFallbacks("Fallbacks"), this);
    QFont bold = header->font();
    bold.setBold(true);
    header->setFont(bold);
    layout->addWidget(header);
    m_rowsLayout = new QVBoxLayout(m_rows);
    m_rowsLayout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_rows);
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->setForegroundRole(QPalette::PlaceholderText);
    layout->addWidget(m_empty);
    auto* footer = new QLabel(trFallbacks(FallbacksPaneModel::kFooter), this);
    footer->setWordWrap(true);
    footer->setForegroundRole(QPalette::PlaceholderText);
    QFont caption = footer->font();
    caption.setPointSizeF(caption.pointSizeF() * 0.85);
    footer->setFont(caption);
    layout->addWidget(footer);
    layout->addStretch(1);

    // Rebuilt after the change has settled: a click's own button is not deleted under it.
    const auto later = [this] { QTimer::singleShot(0, this, [this] { refresh(); }); };
    // The timer takes the view as its context object, so a refresh still waiting when the view is
    // destroyed never runs.
    m_subscriptions.push_back(store.observeOrder([later](const QStringList&) { later(); }));
    m_subscriptions.push_back(store.observeDisabled([later](const std::set<QString>&) { later(); }));
    refresh();
}

void FallbacksSettingsView::refresh()
{
    // takeAt() hands over the layout item but not its widget, which stays a child of m_rows. The
    // two are released separately, the widget only once control is back in the event loop.
    while (QLayoutItem* item = m_rowsLayout->takeAt(0)) {
        if (QWidget* widget = item->widget())
            widget->deleteLater();
        delete item;
    }
    m_rowWidgets.clear();
    const std::vector<FallbacksPaneModel::Row> rows = m_model.rows();
    // A row without an entry counts as well, so the notice stays hidden even when such rows are
    // the only ones.
    m_empty->setVisible(rows.empty());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const FallbacksPaneModel::Row& row = rows[i];
        auto* line = new QWidget(m_rows);
        m_rowsLayout->addWidget(line);
        // The pointers start out null, and a row without an entry is recorded that way, so that
        // rowWidgets()[i] keeps matching row i of the model.
        RowWidgets widgets;
        if (!row.entry) {
            // Its quicklink is gone: an empty row until the list is computed without it.
            m_rowWidgets.push_back(widgets);
            continue;
        }
        auto* layout = new QHBoxLayout(line);
        layout->setContentsMargins(0, 2, 0, 2);
        auto* icon = new QLabel(line);
        icon->setFixedSize(25, 25);
        if (m_icons)
            icon->setPixmap(m_icons(*row.entry, 25));
        layout->addWidget(icon);
        auto* texts = new QVBoxLayout;
        widgets.title = new QLabel(row.entry->name, line);
        widgets.title->setTextFormat(Qt::PlainText);
        widgets.subtitle = new QLabel(row.subtitle, line);
        widgets.subtitle->setTextFormat(Qt::PlainText);
        widgets.subtitle->setForegroundRole(QPalette::PlaceholderText);
        texts->addWidget(widgets.title);
        texts->addWidget(widgets.subtitle);
        layout->addLayout(texts, 1);

        const QString name = row.entry->name;
        // The handlers keep the position, not the fallback: the model looks it up in the order of
        // that moment, and the refresh after a change numbers the rows again.
        const int index = int(i);
        widgets.up = new QToolButton(line);
        widgets.up->setArrowType(Qt::UpArrow);
        // The name is filled in after the lookup, so one translated pattern serves all names.
        widgets.up->setAccessibleName(trFallbacks("Move %1 up").arg(name));
        widgets.up->setEnabled(row.canMoveUp);
        connect(widgets.up, &QToolButton::clicked, this, [this, index] { m_model.move(index, -1); });
        layout->addWidget(widgets.up);
        widgets.down = new QToolButton(line);
        widgets.down->setArrowType(Qt::DownArrow);
        widgets.down->setAccessibleName(trFallbacks("Move %1 down").arg(name));
        widgets.down->setEnabled(row.canMoveDown);
        connect(widgets.down, &QToolButton::clicked, this, [this, index] { m_model.move(index, +1); });
        layout->addWidget(widgets.down);
        widgets.offered = new QCheckBox(line);
        widgets.offered->setAccessibleName(trFallbacks("Offer %1 as a fallback").arg(name));
        // Set before toggled is connected, so building a row does not write to the store.
        widgets.offered->setChecked(row.enabled);
        connect(widgets.offered, &QCheckBox::toggled, this, [this, index](bool on) { m_model.setEnabled(index, on); });
        layout->addWidget(widgets.offered);
        m_rowWidgets.push_back(widgets);
    }
}

} // namespace kv
