#include "launcher/apps/ui/launcher_items_section.h"

#include "hotkeys/hot_key_manager.h"
#include "hotkeys/ui/shortcut_recorder.h"
#include "launcher/alias_store.h"
#include "launcher/apps/ui/alias_field.h"
#include "launcher/visibility_store.h"

#include <QCoreApplication>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollArea>
#include <QStyle>
#include <QVBoxLayout>

namespace kv {

namespace {

QString trItems(const char* text) { return QCoreApplication::translate("LauncherItemsSection", text); }

void setOpacity(QWidget* widget, double opacity)
{
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(widget->graphicsEffect());
    if (opacity >= 1.0) {
        if (effect)
            widget->setGraphicsEffect(nullptr);
        return;
    }
    if (!effect) {
        effect = new QGraphicsOpacityEffect(widget);
        widget->setGraphicsEffect(effect);
    }
    effect->setOpacity(opacity);
}

double opacityOf(const QWidget* widget)
{
    const auto* effect = qobject_cast<const QGraphicsOpacityEffect*>(widget->graphicsEffect());
    return effect ? effect->opacity() : 1.0;
}

// A name that gives way to the row's fields: a long title (a window command's, at a large
// interface size) ends in "…" instead of widening the row past the settings pane, which would
// push the alias field, the shortcut and the checkbox out of sight.
class RowNameLabel : public QLabel {
public:
    using QLabel::QLabel;
    QSize minimumSizeHint() const override
    {
        return {fontMetrics().horizontalAdvance(QStringLiteral("Mmmm…")), QLabel::minimumSizeHint().height()};
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        const QRect area = contentsRect();
        const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, area.width());
        style()->drawItemText(&painter, area, int(alignment() | Qt::AlignVCenter), palette(), isEnabled(), shown, foregroundRole());
    }
};

} // namespace

// One row.

LauncherItemRow::LauncherItemRow(const AppEntry& entry, bool showsDivider, const LauncherItemStores& stores, QWidget* parent)
    : QWidget(parent), m_entry(entry), m_showsDivider(showsDivider), m_stores(stores), m_name(new RowNameLabel(this)), m_alias(new AliasField(stores.aliases, entry.itemKey(), entry.name, this)), m_shown(new QCheckBox(this))
{
    setFixedHeight(LauncherItemsModel::kRowHeight);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(4, 1, 4, 0);
    layout->addSpacerItem(new QSpacerItem(25, 25, QSizePolicy::Fixed, QSizePolicy::Fixed));
    m_name->setTextFormat(Qt::PlainText);
    layout->addWidget(m_name, 1);
    layout->addWidget(m_alias);
    if (const auto action = m_entry.hotKeyAction()) {
        m_recorder = new ShortcutRecorder(m_stores.hotKeys, *action, false, this);
        layout->addWidget(m_recorder);
    } else {
        // An item no shortcut can open keeps the recorder's room, so its alias field stays in
        // the alias column over the rows that have both.
        // A widget rather than a spacer: the layout puts its spacing beside it as beside the recorder.
        auto* room = new QWidget(this);
        room->setObjectName(QStringLiteral("noShortcutRoom"));
        room->setFixedSize(ShortcutRecorder::fieldSize());
        layout->addWidget(room);
    }
    m_shown->setToolTip(trItems("Show in launcher. Its shortcut works either way."));
    layout->addWidget(m_shown);
    // Keys move through the row as it reads: the check box was made before the recorder.
    if (m_recorder) {
        setTabOrder(m_alias, m_recorder);
        setTabOrder(m_recorder, m_shown);
    }

    connect(m_shown, &QCheckBox::toggled, this, [this](bool shown) { m_stores.visibility.setHidden(m_entry.itemKey(), !shown); });
    refresh(entry, true);
}

void LauncherItemRow::refresh(const AppEntry& entry, bool isEnabled)
{
    m_entry = entry;
    m_name->setText(entry.name);
    // The whole name, for when the row is too narrow to show it.
    m_name->setToolTip(entry.name);
    m_shown->setAccessibleName(trItems("Show %1 in launcher").arg(entry.name));
    // Read by the item it sets, its keys after it (as in every settings row).
    if (m_recorder)
        m_recorder->setAccessibleName(entry.name);
    // The field follows the store by itself; a row reused for another entry hands it the key.
    m_alias->setKey(entry.itemKey(), entry.name);
    const bool hidden = m_stores.visibility.hiddenItemKeys().contains(entry.itemKey());
    {
        const QSignalBlocker blocker(m_shown);
        m_shown->setChecked(!hidden);
    }
    const bool dims = hidden && m_dimsWhenHidden;
    setOpacity(m_name, dims ? LauncherItemsModel::kDisabledOpacity : 1.0);
    m_iconOpacity = dims ? LauncherItemsModel::kDisabledOpacity : 1.0;
    if (m_recorder)
        if (const auto action = entry.hotKeyAction(); action && !(*action == m_recorder->action()))
            m_recorder->setAction(*action);
    if (m_stores.icons)
        m_iconPixmap = m_stores.icons(entry, 25);
    setEnabled(isEnabled);
    update(iconBox());
}

QRect LauncherItemRow::iconBox() const
{
    const int left = layout() ? layout()->contentsMargins().left() : 0;
    return QRect(left, (height() - 25) / 2, 25, 25);
}

double LauncherItemRow::labelOpacity() const { return opacityOf(m_name); }

void LauncherItemRow::paintEvent(QPaintEvent* event)
{
    QWidget::paintEvent(event);
    if (!m_iconPixmap.isNull()) {
        QPainter icon(this);
        icon.setRenderHint(QPainter::SmoothPixmapTransform);
        icon.setOpacity(m_iconOpacity);
        QRectF drawn(QPointF(0, 0), m_iconPixmap.deviceIndependentSize());
        drawn.moveCenter(QRectF(iconBox()).center());
        icon.drawPixmap(drawn, m_iconPixmap, QRectF(m_iconPixmap.rect()));
    }
    // The first row keeps the divider's height but does not draw it.
    if (!m_showsDivider)
        return;
    QPainter painter(this);
    QColor line = palette().color(QPalette::WindowText);
    line.setAlphaF(0.1f);
    painter.setPen(line);
    painter.drawLine(0, 0, width(), 0);
}

// The rows.

LauncherItemsTable::LauncherItemsTable(LauncherItemStores stores, QWidget* parent)
    : QWidget(parent), m_stores(std::move(stores)), m_layout(new QVBoxLayout(this))
{
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
}

void LauncherItemsTable::setEntries(const std::vector<AppEntry>& entries, bool isEnabled)
{
    const QStringList ids = LauncherItemsModel::entryIDs(entries);
    if (ids == m_shownIDs) {
        for (std::size_t i = 0; i < m_rows.size(); ++i)
            m_rows[i]->refresh(entries[i], isEnabled);
        return;
    }
    m_shownIDs = ids;
    ++m_reloads;
    for (LauncherItemRow* row : m_rows)
        row->deleteLater();
    m_rows.clear();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        auto* row = new LauncherItemRow(entries[i], i > 0, m_stores, this);
        row->setDimsWhenHidden(m_dimsHiddenItems);
        row->refresh(entries[i], isEnabled);
        row->aliasField()->installEventFilter(this);
        m_layout->addWidget(row);
        m_rows.push_back(row);
    }
    updateGeometry();
}

QSize LauncherItemsTable::sizeHint() const
{
    return {QWidget::sizeHint().width(), LauncherItemsModel::kRowHeight * int(m_rows.size())};
}

bool LauncherItemsTable::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress)
        return QWidget::eventFilter(watched, event);
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() != Qt::Key_Tab || (key->modifiers() & Qt::ShiftModifier))
        return false;
    for (std::size_t i = 0; i + 1 < m_rows.size(); ++i)
        if (m_rows[i]->aliasField() == watched) {
            QLineEdit* next = m_rows[i + 1]->aliasField();
            next->setFocus(Qt::TabFocusReason);
            // The scroll area around the pane scrolls to a field only when it moved the focus
            // itself; the next row may lie below the visible part.
            for (QWidget* up = parentWidget(); up; up = up->parentWidget())
                if (auto* area = qobject_cast<QScrollArea*>(up)) {
                    area->ensureWidgetVisible(m_rows[i + 1], 0, 0);
                    break;
                }
            return true;
        }
    return false;
}

// The section.

LauncherItemsSection::LauncherItemsSection(AppsSource apps, LauncherItemsModel::Search search, LauncherItemStores stores,
                                           AppEntry::Kind kind, const QString& title, const QString& searchPrompt,
                                           const QString& emptyMessage, QWidget* parent)
    : QWidget(parent), m_apps(std::move(apps)), m_search(std::move(search)), m_stores(stores), m_kind(kind),
      m_emptyMessage(emptyMessage), m_filter(new QLineEdit(this)), m_empty(new QLabel(this)),
      m_table(new LauncherItemsTable(stores, this)), m_content(new QWidget(this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // Without a title the section's header is the settings form's own, over the section.
    if (!title.isEmpty()) {
        auto* header = new QLabel(title, this);
        QFont bold = header->font();
        bold.setBold(true);
        header->setFont(bold);
        layout->addWidget(header);
    }
    auto* contentLayout = new QVBoxLayout(m_content);
    contentLayout->setContentsMargins(0, 0, 0, 0);
    m_filter->setPlaceholderText(searchPrompt);
    m_filter->setClearButtonEnabled(true);
    contentLayout->addWidget(m_filter);
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->setTextFormat(Qt::PlainText);
    m_empty->setForegroundRole(QPalette::PlaceholderText);
    contentLayout->addWidget(m_empty);
    contentLayout->addWidget(m_table);
    layout->addWidget(m_content);

    connect(m_filter, &QLineEdit::textChanged, this, [this] { refresh(); });
    m_subscriptions.push_back(m_stores.visibility.observeRevision([this](const std::int64_t&) { refresh(); }));
    m_subscriptions.push_back(m_stores.aliases.observeRevision([this](const std::int64_t&) { refresh(); }));
    m_subscriptions.push_back(m_stores.hotKeys.observe([this] { refresh(); }));
    refresh();
}

bool LauncherItemsSection::isKindOff() const { return m_stores.visibility.isKindDisabled(m_kind); }

double LauncherItemsSection::contentOpacity() const { return opacityOf(m_content); }

void LauncherItemsSection::refresh()
{
    const bool off = isKindOff();
    const std::vector<AppEntry> entries =
        LauncherItemsModel::filteredEntries(m_apps ? m_apps() : std::vector<AppEntry>{}, m_kind, m_filter->text(), m_search);
    m_empty->setText(LauncherItemsModel::emptyText(m_filter->text(), m_emptyMessage));
    m_empty->setVisible(entries.empty());
    m_table->setVisible(!entries.empty());
    m_table->setEntries(entries, !off);
    m_content->setEnabled(!off);
    setOpacity(m_content, off ? LauncherItemsModel::kDisabledOpacity : 1.0);
}

} // namespace kv
