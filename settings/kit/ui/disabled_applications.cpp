/*
 * Shows and edits a list of applications that belongs to the caller, and adapts the application
 * index to the catalogue the picker reads. The widget keeps no copy of the list: a removal or a
 * choice in the picker reads it through the binding, changes it and writes it back. The rows
 * follow only when the binding reports a change, which queues a rebuild that replaces them.
 */
#include "settings/kit/ui/disabled_applications.h"

#include "core/localized_text.h"
#include "launcher/app_entry.h"
#include "launcher/app_index.h"
#include "launcher/apps/desktop_entry.h"
#include "palette/kit/ui/app_picker_popover.h"
#include "settings/kit/ui/settings_form.h"

#include <QFile>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QScreen>
#include <QStandardPaths>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace kv {

// Does not look for a duplicate itself; openPicker hands the listed identifiers to the picker for
// that.
QStringList DisabledApplications::add(QStringList bundleIDs, const QString& bundleID)
{
    bundleIDs.append(bundleID);
    return bundleIDs;
}

QStringList DisabledApplications::remove(QStringList bundleIDs, const QString& bundleID)
{
    bundleIDs.removeAll(bundleID);
    return bundleIDs;
}

namespace {

// Only an application with a local file URL gets a path; otherwise the path is empty, as is the
// identifier of an entry without one.
kit::AppEntry pickerEntry(const AppEntry& entry)
{
    const bool application = entry.kind == AppEntry::Kind::application;
    return {entry.id, entry.name, entry.bundleID.value_or(QString()), application,
            application && entry.url.isLocalFile() ? entry.url.toLocalFile() : QString()};
}

std::vector<kit::AppEntry> pickerEntries(const std::vector<AppEntry>& entries)
{
    std::vector<kit::AppEntry> result;
    result.reserve(entries.size());
    for (const AppEntry& entry : entries)
        result.push_back(pickerEntry(entry));
    return result;
}

} // namespace

AppIndexCatalog::AppIndexCatalog(AppIndex& index, std::function<QPixmap(const AppEntry&, int)> icons)
    : m_index(index), m_icons(std::move(icons))
{
}

std::vector<kit::AppEntry> AppIndexCatalog::apps() const
{
    return pickerEntries(m_index.apps());
}

std::vector<kit::AppEntry> AppIndexCatalog::search(const QString& query, int limit) const
{
    return pickerEntries(m_index.search(query, limit));
}

// The icon function takes an index entry, so the picker's entry is matched back by id. Without a
// function, or with an id that apps() does not list, the image is null.
QImage AppIndexCatalog::icon(const kit::AppEntry& entry) const
{
    if (!m_icons)
        return {};
    for (const AppEntry& app : m_index.apps())
        if (app.id == entry.id)
            return m_icons(app, 2 * settingsRowIconSize).toImage();
    return {};
}

std::optional<std::pair<QString, QImage>> AppIndexCatalog::installedApplication(const QString& bundleID) const
{
    const auto entry = findInstalledDesktopEntry(bundleID, QLocale().uiLanguages());
    if (!entry)
        return std::nullopt;
    const QIcon icon = QIcon::fromTheme(entry->iconName);
    return std::pair{entry->name, icon.pixmap(2 * settingsRowIconSize).toImage()};
}

QImage AppIndexCatalog::genericApplicationIcon() const
{
    return QIcon::fromTheme(QStringLiteral("application-x-executable")).pixmap(2 * settingsRowIconSize).toImage();
}

DisabledApplicationsList::DisabledApplicationsList(DisabledApplicationsBinding binding, const kit::AppCatalog& catalog,
                                                   QWidget* parent)
    : QWidget(parent), m_binding(std::move(binding)), m_catalog(catalog)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The rows have a container of their own, so rebuild can empty and hide it without touching
    // the add button.
    auto* rows = new QWidget(this);
    m_rows = new QVBoxLayout(rows);
    m_rows->setContentsMargins(0, 0, 0, 0);
    m_rows->setSpacing(0);
    layout->addWidget(rows);
    auto* buttons = new QWidget(this);
    auto* line = new QHBoxLayout(buttons);
    line->setContentsMargins(12, 6, 12, 6);
    m_add = new QPushButton(kv::tr("Add Application\u2026"), buttons);
    line->addWidget(m_add);
    line->addStretch(1);
    layout->addWidget(buttons);
    connect(m_add, &QPushButton::clicked, this, &DisabledApplicationsList::openPicker);
    rebuild();
    // Queued, because a remove button's click writes the binding: a rebuild run straight from the
    // notification would delete that button inside its own click handler. With `this` as context,
    // a rebuild still waiting is dropped when the widget is destroyed. Without `observe` the rows
    // stay as first built.
    if (m_binding.observe)
        m_watch = m_binding.observe([this] { QMetaObject::invokeMethod(this, [this] { rebuild(); }, Qt::QueuedConnection); });
}

DisabledApplicationsList::~DisabledApplicationsList()
{
    // QWidget would delete this child too, but only after the members are gone; here the binding
    // still exists.
    delete m_popup;
}

void DisabledApplicationsList::rebuild()
{
    // A layout item does not own its widget, so both are deleted.
    while (QLayoutItem* item = m_rows->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const QString& bundleID : m_binding.get()) {
        const kit::AppInfo info = kit::appPickerAppInfo(bundleID, m_catalog);
        const QString removeName = kv::tr("Stop excluding %1").arg(info.name);
        // The identifier is captured by value, as the loop's reference does not last until the
        // click. The list is read again then, so changes made since the row was built are kept.
        SettingsListLine made = makeSettingsListLine(QStringLiteral("disabledAppRow"), info.name, removeName, [this, bundleID] {
            m_binding.set(DisabledApplications::remove(m_binding.get(), bundleID));
        });
        if (!info.icon.isNull()) {
            // Scaled in device pixels and then marked with the ratio: at 1.5 the pixmap has 1.5
            // times the row's icon size in pixels but is laid out at that size.
            const qreal ratio = made.row->devicePixelRatioF();
            QPixmap icon = QPixmap::fromImage(info.icon).scaled(QSize(settingsRowIconSize, settingsRowIconSize) * ratio,
                                                                Qt::KeepAspectRatio, Qt::SmoothTransformation);
            icon.setDevicePixelRatio(ratio);
            made.row->setIcon(icon);
        }
        // removeButtons() finds the buttons by this name.
        made.remove->setObjectName(QStringLiteral("disabledAppRemove"));
        made.remove->setToolTip(removeName);
        m_rows->addWidget(made.row);
    }
    // An empty list is the add button alone.
    m_rows->parentWidget()->setVisible(m_rows->count() > 0);
}

kit::AppPickerPopover* DisabledApplicationsList::picker() const
{
    // The pointer clears itself once the popup is deleted. After a close that waits for the event
    // loop, so the picker can still be found for a moment.
    return m_popup ? m_popup->findChild<kit::AppPickerPopover*>() : nullptr;
}

QList<QWidget*> DisabledApplicationsList::removeButtons() const
{
    QList<QWidget*> buttons;
    for (int i = 0; i < m_rows->count(); ++i)
        if (QWidget* row = m_rows->itemAt(i)->widget())
            buttons << row->findChild<QToolButton*>(QStringLiteral("disabledAppRemove"));
    return buttons;
}

void DisabledApplicationsList::openPicker()
{
    delete m_popup;
    // A popup over the button: a click outside or Escape closes it, and a choice closes it.
    auto* popup = new QFrame(this, Qt::Popup);
    popup->setAttribute(Qt::WA_DeleteOnClose);
    popup->setFrameShape(QFrame::StyledPanel);
    auto* layout = new QVBoxLayout(popup);
    layout->setContentsMargins(1, 1, 1, 1);
    // Kept in a variable so that begin() and end() belong to the same list; two calls of get()
    // would return two.
    const QStringList listed = m_binding.get();
    auto* pickerView = new kit::AppPickerPopover(m_catalog, QSet<QString>(listed.begin(), listed.end()), popup);
    layout->addWidget(pickerView);
    connect(pickerView, &kit::AppPickerPopover::selected, this, [this, popup](const QString& bundleID) {
        m_binding.set(DisabledApplications::add(m_binding.get(), bundleID));
        // With WA_DeleteOnClose this only schedules the deletion, so the picker is still alive
        // when its signal returns.
        popup->close();
    });
    m_popup = popup;
    popup->adjustSize();
    // Under the button, or over it where the screen has no room below; kept on the screen.
    const QPoint top = m_add->mapToGlobal(QPoint(0, 0));
    QPoint at(top.x(), top.y() + m_add->height());
    if (const QScreen* screen = m_add->screen()) {
        // bottom() is the last row inside the rectangle, hence the + 1. With room from 0 to 1080,
        // a popup 400 high under a button at 1000 that is 30 high would end at 1430, so it goes
        // above, at 600.
        const QRect room = screen->availableGeometry();
        if (at.y() + popup->height() > room.bottom() + 1 && top.y() - popup->height() >= room.top())
            at.setY(top.y() - popup->height());
        // std::clamp needs an upper bound no smaller than the lower one. The max ensures that for
        // a popup larger than the screen, which then starts at the left or top edge.
        at.setX(std::clamp(at.x(), room.left(), std::max(room.left(), room.right() + 1 - popup->width())));
        at.setY(std::clamp(at.y(), room.top(), std::max(room.top(), room.bottom() + 1 - popup->height())));
    }
    popup->move(at);
    popup->show();
    pickerView->searchField()->setFocus();
}

// The list keeps `catalog` by reference, so the catalogue has to outlive it.
SettingsFormSection* addDisabledApplicationsSection(SettingsForm& form, const SettingsAnchor& anchor, const QString& footer,
                                                    DisabledApplicationsBinding binding, const kit::AppCatalog& catalog)
{
    SettingsFormSection* section = form.addSection(anchor);
    section->addRow(new DisabledApplicationsList(std::move(binding), catalog));
    section->setFooter(footer);
    return section;
}

} // namespace kv
