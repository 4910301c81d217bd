// Cloud Sync: the switch (confirmed either way), the status line, the sync server's account, the
// categories, what never syncs, the computers that sync and the deletion of the server's data.
// The page changes no main-application state itself: the switch, Retry and Delete become
// settings actions, and every appearance asks for a fresh status; the account goes
// to the keyring from this process (secrets never travel over the settings link) and the main
// application is asked to read it again.

#include "settings_window/panes/settings_panes.h"

#include "core/localized_text.h"
#include "palette/kit/symbols.h"
#include "settings/link/main_app_link.h"
#include "settings/app_settings.h"
#include "settings/kit/ui/turning_arc.h"
#include "settings/link/settings_action.h"
#include "sync/cloud_sync_account_store.h"
#include "sync/sync_device.h"
#include "platform/async.h"
#include "platform/cloud_database.h"
#include "platform/secret_store.h"

#include <QCheckBox>
#include <QDateTime>
#include <QEvent>
#include <QJsonArray>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QPointer>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <functional>

namespace kv {

// Builds the Cloud Sync page and keeps it in step with two sources, the mirrored settings and the
// status of the main application. The sections that change have a closure which reads both sources
// afresh; it runs once while the page is built and again whenever a source reports a change.
// Presses leave through performCloudSync, and switch and checkboxes go back to the stored value
// until the change returns as a setting. The account takes another path: it is read and written on
// a thread of its own through the environment's hooks. The functions that word the status touch no
// widgets.
QString settingsRelativeTime(qint64 secondsAgo)
{
    // A moment in the future, as when two computers' clocks differ, counts as no time at all: -5
    // becomes 0 and reads "just now".
    const qint64 ago = std::max<qint64>(0, secondsAgo);
    if (ago < 10)
        return tr("just now");
    if (ago < 60)
        return tr("%1 seconds ago").arg(ago);
    // Whole-number division rounds down: 119 seconds give 1 and read "1 minute ago", 120 give "2
    // minutes ago" and 3599 give "59 minutes ago". The hours and days below work the same way.
    if (ago < 3600)
        return ago / 60 == 1 ? tr("1 minute ago") : tr("%1 minutes ago").arg(ago / 60);
    if (ago < 86400)
        return ago / 3600 == 1 ? tr("1 hour ago") : tr("%1 hours ago").arg(ago / 3600);
    // Days are blocks of 86400 seconds and not calendar days. Anything from 86400 to 172799
    // seconds reads "yesterday", even if that falls two dates back, and 172800 reads "2 days ago".
    return ago / 86400 == 1 ? tr("yesterday") : tr("%1 days ago").arg(ago / 86400);
}

// Turns a status into a symbol, a sentence, whether Retry is offered, and a tone. `now` is
// compared with the status's date by subtraction, so the caller must count it in seconds from the
// same starting moment. An empty sentence means there is nothing to say, and the pane then hides
// the whole row.
CloudSyncStatusLine cloudSyncStatusLine(const CloudSyncStatus& status, const std::optional<CloudSyncStopReason>& stopReason, double now)
{
    using K = CloudSyncStatus::Kind;
    switch (status.kind) {
    case K::off:
        // The stop reason is used only here: sync that was stopped says why, while sync that is
        // simply off gives the empty line.
        if (stopReason)
            return {QStringLiteral("exclamationmark.icloud"), cloudSyncStopReasonMessage(*stopReason), false, CloudSyncStatusLine::Tone::secondary};
        return {};
    case K::unavailable:
        return {QStringLiteral("icloud.slash"), cloudSyncUnavailabilityMessage(status.unavailability), false, CloudSyncStatusLine::Tone::secondary};
    case K::syncing:
        // No symbol is given, because the pane shows its turning indicator in that place while a
        // pass runs.
        return {QString(), status.initial ? tr("Setting up Cloud Sync\u2026") : tr("Syncing\u2026"), false, CloudSyncStatusLine::Tone::secondary};
    case K::upToDate: {
        // Without a date the sentence leaves out the time instead of counting from zero.
        if (!status.date)
            return {QStringLiteral("checkmark.icloud.fill"), tr("Up to date"), false, CloudSyncStatusLine::Tone::green};
        const QString when = settingsRelativeTime(qint64(now - *status.date));
        return {QStringLiteral("checkmark.icloud.fill"), tr("Up to date \u00b7 last synced ") + when, false, CloudSyncStatusLine::Tone::green};
    }
    case K::offline:
        // The one case that offers Retry; its sentence comes from the problem itself.
        return {QStringLiteral("exclamationmark.icloud.fill"), status.problem.message(), true, CloudSyncStatusLine::Tone::orange};
    case K::needsUpdate:
        return {QStringLiteral("arrow.down.circle.fill"), tr("Another computer uses a newer Kestrova. Update this one to keep syncing."), false,
                CloudSyncStatusLine::Tone::orange};
    }
    return {};
}

namespace {

// The status line's row: its symbol is painted in the row's leading room rather than shown as a
// picture of its own, so assistive technology meets the sentence alone. The mark is also kept as
// the row's "statusMark" property.
class CloudSyncStatusRow : public QWidget {
public:
    // The mark is kept for paintEvent, and update() asks for the repaint. A null pixmap clears it:
    // paintEvent then draws nothing.
    void setMark(const QPixmap& mark)
    {
        m_mark = mark;
        setProperty("statusMark", mark);
        update();
    }
    // Called again when the appearance changes, so that the secondary grey and the symbol's ink
    // are those of the new one.
    std::function<void()> restyle;

protected:
    // The base class handles the event first, then the owner's closure recolours. That closure may
    // change the palettes of the row's children but should leave the row's own alone, since
    // setting it would bring another PaletteChange here.
    void changeEvent(QEvent* event) override
    {
        QWidget::changeEvent(event);
        if (event->type() == QEvent::PaletteChange && restyle)
            restyle();
    }
    void paintEvent(QPaintEvent*) override
    {
        if (m_mark.isNull())
            return;
        QPainter painter(this);
        // The mark goes to the top left corner inside the layout's margins. With the pane's
        // margins of 14 and 8 that is the point (14, 8), where the spacer keeps room for it; other
        // margins move both together.
        const QMargins margins = layout() ? layout()->contentsMargins() : QMargins();
        painter.drawPixmap(QPoint(margins.left(), margins.top()), m_mark);
    }

private:
    QPixmap m_mark;
};

// `asked`: a press of the user's, who hears why when the main application cannot be reached.
void performCloudSync(SettingsEnvironment& environment, SettingsActionKind kind, QJsonObject payload = {}, bool asked = true)
{
    // The order decides what is sent. A hook that takes payloads gets the whole action; a hook
    // that takes only a kind gets the kind, and the payload is dropped. With neither, the action
    // goes out through settingsPerform or settingsNotify, and `asked` makes a difference only
    // there.
    if (environment.performActionWithPayload) {
        environment.performActionWithPayload(SettingsAction::make(kind, std::move(payload)));
        return;
    }
    if (environment.performAction) {
        environment.performAction(kind);
        return;
    }
    if (asked)
        settingsPerform(environment, SettingsAction::make(kind, std::move(payload)));
    else
        settingsNotify(environment, SettingsAction::make(kind, std::move(payload)));
}

// Green and orange are the same in light and dark. The secondary colour is read from the palette
// passed in, so the caller must hand over that of the appearance being shown.
QColor toneColour(CloudSyncStatusLine::Tone tone, const QPalette& palette)
{
    switch (tone) {
    case CloudSyncStatusLine::Tone::green: return QColor(0x34, 0xC7, 0x59);
    case CloudSyncStatusLine::Tone::orange: return QColor(0xFF, 0x95, 0x00);
    case CloudSyncStatusLine::Tone::secondary: break;
    }
    return palette.color(QPalette::PlaceholderText);
}

QLineEdit* accountField(const QString& objectName, const QString& placeholder, bool secret)
{
    auto* field = new QLineEdit;
    field->setObjectName(objectName);
    field->setPlaceholderText(placeholder);
    field->setMinimumWidth(300);
    if (secret)
        field->setEchoMode(QLineEdit::Password);
    return field;
}

// Gives a label the placeholder ink of the appearance shown, again after a switch between light
// and dark while the pane is open.
void followPlaceholderInk(QLabel* label)
{
    const auto ink = [label] {
        const QColor secondary = label->palette().color(QPalette::PlaceholderText);
        // Setting the palette below is itself a palette change and brings this closure back. The
        // comparison ends that circle: on the second visit the ink already matches and nothing is
        // set.
        if (label->palette().color(QPalette::WindowText) == secondary)
            return;
        QPalette p = label->palette();
        // Only WindowText is set on the label. PlaceholderText stays inherited, which is how the
        // next call finds the grey of the new appearance.
        p.setColor(QPalette::WindowText, secondary);
        label->setPalette(p);
    };
    ink();
    onPaletteChange(label, ink);
}

// This computer first, its name editable; then every other computer with its version and when
// it was last seen, each with "Remove…". Nothing changes here: renames and removals go to the
// main application, and the next status shows what it did.
void addDevicesSection(SettingsForm& form, SettingsEnvironment& environment)
{
    auto* header = makeSettingsSectionHeader(form, SettingsAnchor::of(SettingsTab::iCloudSync, "Computers"));
    SettingsFormSection* section = form.addSection(header);
    section->setObjectName(QStringLiteral("cloudSyncDevices"));

    auto* thisRow = new QWidget;
    thisRow->setObjectName(QStringLiteral("cloudSyncThisDevice"));
    auto* thisLayout = new QHBoxLayout(thisRow);
    thisLayout->setContentsMargins(14, 8, 14, 8);
    auto* thisLabels = new QVBoxLayout;
    thisLabels->setSpacing(2);
    auto* name = new QLineEdit;
    name->setObjectName(QStringLiteral("cloudSyncDeviceName"));
    name->setPlaceholderText(tr("Name"));
    name->setAccessibleName(tr("This computer's name"));
    name->setMinimumWidth(240);
    auto* version = new QLabel(QStringLiteral("Kestrova ") + environment.shortVersion.value_or(QString()));
    version->setObjectName(QStringLiteral("cloudSyncDeviceVersion"));
    QFont small = version->font();
    small.setPointSizeF(small.pointSizeF() * 0.9);
    version->setFont(small);
    followPlaceholderInk(version);
    thisLabels->addWidget(name);
    thisLabels->addWidget(version);
    thisLayout->addLayout(thisLabels);
    thisLayout->addStretch(1);
    auto* badge = new QLabel(tr("This computer"));
    badge->setObjectName(QStringLiteral("cloudSyncThisDeviceBadge"));
    QFont badgeFont = badge->font();
    badgeFont.setPointSizeF(badgeFont.pointSizeF() * 0.8);
    badgeFont.setWeight(QFont::Medium);
    badge->setFont(badgeFont);
    // A role is looked up in the palette when the badge is painted, so it follows light and dark
    // without followPlaceholderInk.
    badge->setForegroundRole(QPalette::PlaceholderText);
    badge->setStyleSheet(QStringLiteral("QLabel { background: rgba(128, 128, 128, 0.18); border-radius: 8px; padding: 2px 6px; }"));
    thisLayout->addWidget(badge, 0, Qt::AlignVCenter);
    section->addRow(thisRow);

    // This container stays in the section for good while the rows inside it are replaced, so
    // rebuilding the list never moves it relative to the row above.
    auto* others = new QWidget;
    others->setObjectName(QStringLiteral("cloudSyncOtherDevices"));
    auto* othersLayout = new QVBoxLayout(others);
    othersLayout->setContentsMargins(0, 0, 0, 0);
    othersLayout->setSpacing(0);
    section->addRow(others);

    // Return sends the field as typed; the main application trims it and ignores a blank or
    // unchanged name.
    QObject::connect(name, &QLineEdit::returnPressed, name, [&environment, name] {
        performCloudSync(environment, SettingsActionKind::renameThisMac, QJsonObject{{QStringLiteral("_0"), name->text()}});
    });

    auto askToRemove = [&environment](QWidget* parent, const SyncDevice& device) {
        const QString title = tr("Remove %1?").arg(device.name);
        auto* box = new QMessageBox(QMessageBox::Warning, title, title, QMessageBox::NoButton, parent);
        box->setObjectName(QStringLiteral("removeDeviceConfirmation"));
        // The box deletes itself once closed, so no pointer to it may be kept beyond the handler
        // below.
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setInformativeText(tr("That computer stops using Cloud Sync until it's turned on there again. Its own data stays."));
        QPushButton* remove = box->addButton(tr("Remove"), QMessageBox::DestructiveRole);
        remove->setObjectName(QStringLiteral("confirmRemoveDevice"));
        remove->setStyleSheet(QStringLiteral("color: #d93025;"));
        QPushButton* cancel = box->addButton(tr("Cancel"), QMessageBox::RejectRole);
        // With "Cancel" as both the default and the escape button, neither Return nor Escape
        // removes a computer.
        box->setDefaultButton(cancel);
        box->setEscapeButton(cancel);
        // finished comes however the box was closed, so the clicked button decides. The id is
        // copied into the handler because the list may have been rebuilt while the box was open,
        // and the row it came from may be gone.
        QObject::connect(box, &QMessageBox::finished, box, [box, remove, &environment, id = device.id](int) {
            if (box->clickedButton() == remove)
                performCloudSync(environment, SettingsActionKind::removeSyncDevice, QJsonObject{{QStringLiteral("_0"), id}});
        });
        // open() returns at once and the answer arrives through finished, so statuses go on being
        // handled while the question stands.
        box->open();
    };

    // The field follows the name the main application confirms, and only when that changes,
    // so a status about something else never overwrites what the user is typing.
    auto shownName = std::make_shared<std::optional<QString>>();
    // The outer optional means "nothing shown yet". It differs even from an empty list, so the
    // first run gets past the comparison below and hides the empty container.
    auto shownOthers = std::make_shared<std::optional<std::vector<QJsonObject>>>();
    auto show = [&environment, section, name, others, othersLayout, shownName, shownOthers, askToRemove] {
        section->setVisible(environment.settings.iCloudSyncEnabled.value());
        const MainAppStatus::CloudSync sync = settingsStatus(environment).cloudSync;
        // If "Laptop" is shown and the user has typed "Desk", a status that still says "Laptop"
        // leaves the field alone. One that says "Desk" or another new name is written into it.
        if (*shownName != sync.thisMac) {
            *shownName = sync.thisMac;
            name->setText(sync.thisMac);
        }
        // An unchanged list keeps its rows, so a status about something else doesn't take away a
        // button the user is about to press.
        if (*shownOthers == sync.otherDevices)
            return;
        *shownOthers = sync.otherDevices;
        // takeAt hands the item over, so it is deleted here. Its widget is left to deleteLater,
        // because an event of that row may still be under way.
        while (QLayoutItem* item = othersLayout->takeAt(0)) {
            if (QWidget* widget = item->widget())
                widget->deleteLater();
            delete item;
        }
        const QDateTime now = QDateTime::currentDateTimeUtc();
        for (const QJsonObject& json : sync.otherDevices) {
            // An entry that can't be read as a device is skipped, and the others still get their
            // rows.
            const auto device = SyncDevice::fromJson(json);
            if (!device)
                continue;
            auto* row = new QWidget;
            row->setObjectName(QStringLiteral("cloudSyncDevice"));
            row->setProperty("deviceID", device->id);
            auto* layout = new QHBoxLayout(row);
            layout->setContentsMargins(14, 8, 14, 8);
            auto* labels = new QVBoxLayout;
            labels->setSpacing(2);
            auto* title = new QLabel(device->name);
            // The name was given on another computer, so it is shown as plain text: angle brackets
            // in it appear as typed and are not read as formatting.
            title->setTextFormat(Qt::PlainText);
            title->setObjectName(QStringLiteral("cloudSyncDeviceTitle"));
            // secsTo counts from lastSeen up to now, so a time in the past is positive. A clock
            // that runs ahead gives a negative number, which reads as "just now".
            auto* detail = new QLabel(QStringLiteral("Kestrova ") + device->appVersion + tr(" \u00b7 last synced ")
                                      + settingsRelativeTime(device->lastSeen.secsTo(now)));
            detail->setTextFormat(Qt::PlainText);
            detail->setObjectName(QStringLiteral("cloudSyncDeviceDetail"));
            QFont small = detail->font();
            small.setPointSizeF(small.pointSizeF() * 0.9);
            detail->setFont(small);
            followPlaceholderInk(detail);
            labels->addWidget(title);
            labels->addWidget(detail);
            layout->addLayout(labels);
            layout->addStretch(1);
            auto* remove = new QPushButton(tr("Remove\u2026"));
            remove->setObjectName(QStringLiteral("cloudSyncRemoveDevice"));
            layout->addWidget(remove, 0, Qt::AlignVCenter);
            // The connection holds its own copy of the device, since the local one ends with this
            // turn of the loop. The box's parent is the window and not the row, so rebuilding the
            // rows doesn't take an open question away.
            QObject::connect(remove, &QPushButton::clicked, remove, [remove, askToRemove, device = *device] { askToRemove(remove->window(), device); });
            othersLayout->addWidget(row);
        }
        // Counts the rows made and not the entries received, so a list of nothing but unreadable
        // entries hides the container too.
        others->setVisible(othersLayout->count() > 0);
    };
    show();
    // `show` holds plain pointers to the section's widgets. The QPointer turns null when the
    // section is destroyed, and a notification that comes after that does nothing.
    QPointer<QWidget> alive(section);
    auto guarded = [alive, show] {
        if (alive)
            show();
    };
    form.keep(observeSettingsStatus(environment, guarded));
    form.keep(environment.settings.iCloudSyncEnabled.observe([guarded](const bool&) { guarded(); }));
}

// Title and note are the untranslated texts and pass through tr() where they are used. The
// category ties a row to its settings and to its entry in the status's counts.
struct CategoryInfo {
    SyncCategory category;
    const char* title;
    const char* symbol;
    IconTint tint;
    const char* note; // nullptr: none
};

// The order here is the order of rows within a group and of lines in the notices.
// syncCategoryGroup decides the section, so one entry is enough to show a category; one without an
// entry gets no row and is never mentioned in a notice.
const CategoryInfo kCategories[] = {
    {SyncCategory::aiCommands, "AI Commands & Presets", "sparkles", IconTint::purple, nullptr},
    {SyncCategory::aiChats, "AI Chat History", "bubble.left.fill", IconTint::purple, "Attachments stay on the computer they were added on."},
    {SyncCategory::dictation, "Dictation", "waveform", IconTint::pink, "The model and microphone stay on each computer."},
    {SyncCategory::mcpServers, "MCP Servers", "server.rack", IconTint::purple,
     "Credentials stay on each computer, and a new server asks before it runs."},
    {SyncCategory::quicklinks, "Quicklinks", "link", IconTint::blue, nullptr},
    {SyncCategory::notes, "Notes", "text.page.fill", IconTint::yellow, nullptr},
    {SyncCategory::snippets, "Snippets", "curlybraces", IconTint::brown, nullptr},
    {SyncCategory::clipboardText, "Clipboard Text", "text.alignleft", IconTint::indigo, nullptr},
    {SyncCategory::clipboardImages, "Clipboard Images", "photo.fill", IconTint::indigo, "Images count toward your storage on the sync server."},
    {SyncCategory::windowLayouts, "Window Layouts", "rectangle.split.2x2.fill", IconTint::mint, nullptr},
    {SyncCategory::extensions, "Extensions", "puzzlepiece.extension.fill", IconTint::green,
     "Store extensions install on every computer where Extensions is on. Passwords and file paths in their preferences stay on each "
     "computer."},
    {SyncCategory::launchAtLogin, "Open at Login", "power", IconTint::gray, nullptr},
    {SyncCategory::showInMenuBar, "Show in System Tray", "menubar.rectangle", IconTint::gray, nullptr},
    {SyncCategory::appearance, "Appearance", "paintbrush.fill", IconTint::gray, nullptr},
    {SyncCategory::interfaceSize, "Interface Size", "textformat.size", IconTint::gray, nullptr},
    {SyncCategory::windowMode, "Window Mode", "macwindow", IconTint::gray, nullptr},
    {SyncCategory::hotkeysAndAliases, "Hotkeys & Aliases", "keyboard.fill", IconTint::graphite,
     "A shortcut whose app or item isn't on a computer yet waits until it is, and one that clashes there keeps that computer's choice."},
    {SyncCategory::favoritesAndFallbacks, "Favorites & Fallback Order", "star.fill", IconTint::gray, nullptr},
    {SyncCategory::otherSettings, "Other Settings", "gearshape.fill", IconTint::gray, "Feature switches, folders and language stay on each computer."},
};

} // namespace

// Gives a line for each "keptBack" sentence and one more when "heldBack" is above zero, or an
// empty text when there is nothing to tell. With `only`, the other categories are passed over.
// Notes with 3 held back and the reason "Update first." reads "Notes: 3 items from your other
// computers held back. Update first."
QString cloudSyncHeldBackText(const MainAppStatus::CloudSync& sync, std::optional<SyncCategory> only)
{
    QStringList lines;
    for (const CategoryInfo& info : kCategories) {
        if (only && info.category != *only)
            continue;
        const auto it = sync.counts.find(syncCategoryRawValue(info.category));
        if (it == sync.counts.end())
            continue;
        for (const QJsonValue& sentence : it->second.value(QStringLiteral("keptBack")).toArray())
            lines << tr("%1: %2").arg(tr(info.title), sentence.toString());
        // A missing key reads as 0, just as the missing array above reads as empty, so a status
        // without these keys adds no line.
        const int held = it->second.value(QStringLiteral("heldBack")).toInt();
        if (held <= 0)
            continue;
        const QString items = held == 1 ? tr("1 item") : tr("%1 items").arg(held);
        lines << tr("%1: %2 from your other computers held back. %3")
                     .arg(tr(info.title), items, it->second.value(QStringLiteral("heldBackReason")).toString());
    }
    return lines.join(u'\n');
}

// Puts together what stands in the way of a complete sync: first what is held back, then what
// can't be read, then copies, switched-off features and oversized items category by category. The
// status line calls it without `only`, for everything; each category's warning passes its own
// category. An empty result means nothing needs saying.
QString cloudSyncNoticeText(const MainAppStatus::CloudSync& sync, std::optional<SyncCategory> only)
{
    QStringList lines;
    if (const QString held = cloudSyncHeldBackText(sync, only); !held.isEmpty())
        lines << held;
    // Beside the whole status every one is told; beside a category, its own.
    qint64 unreadable = 0;
    // Without a category the number is the status's own total and not a sum over the categories,
    // and a missing total counts as 0. With one, it comes from that category's entry.
    if (!only)
        unreadable = sync.unreadable.value_or(0);
    else if (const auto it = sync.counts.find(syncCategoryRawValue(*only)); it != sync.counts.end())
        unreadable = qint64(it->second.value(QStringLiteral("unreadable")).toDouble());
    if (unreadable == 1)
        lines << tr("1 item from your other computers can't be read on this one, so it hasn't arrived. Sync reads it again each time; "
                    "if it stays, change the item on the computer it came from so that it is sent again.");
    else if (unreadable > 1)
        lines << tr("%1 items from your other computers can't be read on this one, so they haven't arrived. Sync reads them again each "
                    "time; if they stay, change them on the computers they came from so that they are sent again.")
                     .arg(unreadable);
    // A second walk over the table, so that these lines follow all of the held-back and unreadable
    // ones instead of mixing with them.
    for (const CategoryInfo& info : kCategories) {
        if (only && info.category != *only)
            continue;
        const auto it = sync.counts.find(syncCategoryRawValue(info.category));
        if (it == sync.counts.end())
            continue;
        QStringList copies;
        for (const QJsonValue& name : it->second.value(QStringLiteral("conflictCopies")).toArray())
            copies << QChar(0x201C) + name.toString() + QChar(0x201D);
        // Names are the user's own words and may contain a percent sign with a digit. Here both
        // places are filled in one pass, and in the sentence for several copies the names go in
        // last, so such a name is not taken for a place to fill.
        if (copies.size() == 1)
            lines << tr("%1: an item was changed on this computer and on another one before they synced. Both versions are kept: "
                        "the other one is %2. Compare them and delete the copy you don't need.")
                         .arg(tr(info.title), copies.front());
        else if (copies.size() > 1)
            lines << tr("%1: %2 items were changed on this computer and on another one before they synced. Both versions of each are "
                        "kept: the other ones are %3. Compare them and delete the copies you don't need.")
                         .arg(tr(info.title))
                         .arg(copies.size())
                         .arg(copies.join(QStringLiteral(", ")));
        if (const QString off = it->second.value(QStringLiteral("featureOffReason")).toString(); !off.isEmpty())
            lines << tr("%1: %2").arg(tr(info.title), off);
        const int tooLarge = it->second.value(QStringLiteral("tooLarge")).toInt();
        // The size in the sentence comes from the same constant that limits transfers, written in
        // the user's locale, so the two can't drift apart.
        const QString limit = QLocale().formattedDataSize(kCloudMaxTransferBytes);
        if (tooLarge == 1)
            lines << tr("%1: an item on this computer is larger than %2, more than sync can send, so it stays on this computer only. "
                        "Make it smaller to sync it.")
                         .arg(tr(info.title), limit);
        else if (tooLarge > 1)
            lines << tr("%1: %2 items on this computer are larger than %3, more than sync can send, so they stay on this computer "
                        "only. Make them smaller to sync them.")
                         .arg(tr(info.title))
                         .arg(tooLarge)
                         .arg(limit);
    }
    return lines.join(u'\n');
}

namespace {

// Secondary text, in the placeholder ink of the appearance shown, again after a switch between
// light and dark while the pane is open.
QLabel* secondaryLabel(const QString& text)
{
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    QFont small = label->font();
    small.setPointSizeF(small.pointSizeF() * 0.9);
    label->setFont(small);
    followPlaceholderInk(label);
    return label;
}

// A symbol in the colour `colour` gives for the appearance shown, drawn again when light and dark
// switch while the pane is open.
QLabel* symbolLabel(const QString& symbol, std::function<QColor(const QWidget*)> colour)
{
    auto* label = new QLabel;
    // A pixmap doesn't follow the palette by itself, so the symbol is drawn again on each change.
    // The colour is asked for with the label as argument, which gives the ink of the appearance
    // that label has now. Setting a pixmap changes no palette, so no check against repetition is
    // needed, unlike in followPlaceholderInk.
    const auto draw = [label, symbol, colour = std::move(colour)] {
        label->setPixmap(kit::symbolIcon(symbol, colour(label), 14).pixmap(14, 14));
    };
    draw();
    onPaletteChange(label, draw);
    return label;
}

QColor secondaryInk(const QWidget* widget)
{
    return widget->palette().color(QPalette::PlaceholderText);
}

// The system orange of the appearance shown.
QColor warningOrange(const QWidget* widget)
{
    return settingsIsDark(widget) ? QColor(0xFF, 0x9F, 0x0A) : QColor(0xFF, 0x95, 0x00);
}

// One list per group. A checkbox shows what the mirrored settings include and asks the main
// application to change it; counts show only while sync is on, and a difference is worth a
// warning only once a sync has completed.
SettingsFormSection* addCategorySection(SettingsForm& form, SettingsEnvironment& environment, SyncCategoryGroup group, const char* anchorTitle)
{
    SettingsFormSection* section = form.addSection(SettingsAnchor::of(SettingsTab::iCloudSync, anchorTitle));
    // The widgets of one category that change later. The three pointers stay null in the
    // always-synced group, whose rows have neither a box nor counts.
    struct Row {
        SyncCategory category;
        QCheckBox* box = nullptr;
        QLabel* counts = nullptr;
        QLabel* warning = nullptr;
    };
    // Shared, because the closure below goes on using the rows after this function has returned.
    auto rows = std::make_shared<std::vector<Row>>();
    for (const CategoryInfo& info : kCategories) {
        if (syncCategoryGroup(info.category) != group)
            continue;
        const QString raw = syncCategoryRawValue(info.category);
        auto* row = new QWidget;
        row->setObjectName(QStringLiteral("cloudSyncCategory.") + raw);
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(14, 6, 14, 6);
        layout->setSpacing(6);
        Row entry{info.category};
        if (group != SyncCategoryGroup::always) {
            entry.box = new QCheckBox;
            entry.box->setObjectName(QStringLiteral("cloudSyncIncluded"));
            entry.box->setAccessibleName(tr(info.title));
            layout->addWidget(entry.box);
            // clicked is emitted for a press and not for setChecked, so putting the box back sends
            // nothing. `on` still holds the wish: if Notes is included, a press arrives as false,
            // the box returns to checked, and a request with false goes out. The box clears when
            // the setting changes.
            QObject::connect(entry.box, &QCheckBox::clicked, entry.box, [&environment, box = entry.box, category = info.category, raw](bool on) {
                // The box shows the stored choice; the main application changes it.
                box->setChecked(syncCategoryIsIncluded(category, environment.settings.iCloudSyncDisabledCategories.value(),
                                                       environment.settings.iCloudSyncOptedInCategories.value()));
                performCloudSync(environment, SettingsActionKind::setICloudSyncIncluded, QJsonObject{{QStringLiteral("_0"), raw}, {QStringLiteral("_1"), on}});
            });
        }
        layout->addWidget(new SettingsSymbolTile(QString::fromLatin1(info.symbol), info.tint, SettingsSymbolTile::Scale::row));
        auto* labels = new QVBoxLayout;
        labels->setSpacing(2);
        auto* title = new QLabel(tr(info.title));
        title->setObjectName(QStringLiteral("cloudSyncCategoryTitle"));
        labels->addWidget(title);
        layout->addLayout(labels, 1);
        if (group != SyncCategoryGroup::always) {
            entry.counts = secondaryLabel(QString());
            entry.counts->setObjectName(QStringLiteral("cloudSyncCounts"));
            layout->addWidget(entry.counts);
            entry.warning = symbolLabel(QStringLiteral("exclamationmark.triangle.fill"), warningOrange);
            entry.warning->setObjectName(QStringLiteral("cloudSyncCountsWarning"));
            entry.warning->setToolTip(tr("Some items haven't synced yet."));
            layout->addWidget(entry.warning);
        }
        // The note, always-synced rows' too, behind an info symbol whose help and name it is.
        if (info.note) {
            auto* noteIcon = symbolLabel(QStringLiteral("info.circle"), secondaryInk);
            noteIcon->setObjectName(QStringLiteral("cloudSyncCategoryNote"));
            noteIcon->setToolTip(tr(info.note));
            noteIcon->setAccessibleName(tr(info.note));
            layout->addWidget(noteIcon);
        }
        section->addRow(row);
        rows->push_back(entry);
    }
    // Nothing in this group changes, so there is nothing to observe. The return also keeps its
    // null pointers away from the closure below, which uses them unchecked.
    if (group == SyncCategoryGroup::always)
        return section;
    auto show = [&environment, rows] {
        const bool on = environment.settings.iCloudSyncEnabled.value();
        const auto disabled = environment.settings.iCloudSyncDisabledCategories.value();
        const auto optedIn = environment.settings.iCloudSyncOptedInCategories.value();
        const MainAppStatus::CloudSync sync = settingsStatus(environment).cloudSync;
        // A status that is missing or can't be read is treated as off, so it never leads to a
        // warning about differing counts.
        const auto status = CloudSyncStatus::fromJson(sync.status).value_or(CloudSyncStatus::off());
        // The date shows that a pass has completed. While a pass is running the counts differ as a
        // matter of course, so only the two resting states qualify.
        const bool settled = (status.kind == CloudSyncStatus::Kind::upToDate || status.kind == CloudSyncStatus::Kind::offline) && status.date;
        for (const Row& row : *rows) {
            const bool included = syncCategoryIsIncluded(row.category, disabled, optedIn);
            row.box->setChecked(included);
            std::optional<std::pair<qint64, qint64>> counts;
            // Counts are taken only while sync is on and the status has an entry for this
            // category; otherwise the optional stays empty and both the label and the warning are
            // hidden.
            if (const auto it = sync.counts.find(syncCategoryRawValue(row.category)); on && it != sync.counts.end())
                counts = std::pair{qint64(it->second.value(QStringLiteral("local")).toDouble()), qint64(it->second.value(QStringLiteral("cloud")).toDouble())};
            const bool showsCounts = included && counts;
            row.counts->setVisible(showsCounts);
            if (showsCounts)
                row.counts->setText(tr("%1 on this computer \u00b7 %2 on the sync server").arg(counts->first).arg(counts->second));
            // Held back here says what and why; a mere difference says only that it differs.
            const QString held = on ? cloudSyncNoticeText(sync, row.category) : QString();
            row.warning->setToolTip(held.isEmpty() ? tr("Some items haven't synced yet.") : held);
            // The tooltip can't be seen by assistive technology users in the same way, so the
            // symbol carries the same sentence as its name.
            row.warning->setAccessibleName(row.warning->toolTip());
            // With 12 here and 10 on the server the warning shows once settled, but not during a
            // pass. With 10 and 10 it shows only if there is a notice to tell. `showsCounts` comes
            // first because `counts` may be empty and is dereferenced after it.
            row.warning->setVisible(showsCounts && (!held.isEmpty() || (counts->first != counts->second && settled)));
        }
    };
    show();
    QPointer<QWidget> alive(section);
    auto guarded = [alive, show] {
        if (alive)
            show();
    };
    // Four sources call the same closure. It reads all of them afresh each time, so it makes no
    // difference which one changed or in what order they arrive.
    form.keep(observeSettingsStatus(environment, guarded));
    form.keep(environment.settings.iCloudSyncEnabled.observe([guarded](const bool&) { guarded(); }));
    form.keep(environment.settings.iCloudSyncDisabledCategories.observe([guarded](const std::set<SyncCategory>&) { guarded(); }));
    form.keep(environment.settings.iCloudSyncOptedInCategories.observe([guarded](const std::set<SyncCategory>&) { guarded(); }));
    return section;
}

// `raw` goes into the row's object name only and is never shown; title and detail are translated
// where they are used.
struct ExclusionInfo {
    const char* raw;
    const char* title;
    const char* symbol;
    IconTint tint;
    const char* detail;
};

// What never syncs, so nobody looks for it on another computer.
const ExclusionInfo kExclusions[] = {
    {"copiedFiles", "Copied Files", "doc.on.doc.fill", IconTint::indigo, "History keeps where a copied file is on this computer, not the file."},
    {"customCommands", "Custom Commands", "terminal.fill", IconTint::graphite, "They run code, so each computer keeps its own."},
    {"searchRanking", "Search Ranking", "magnifyingglass", IconTint::gray, "Kestrova learns what you pick on each computer, so ranking stays there."},
    {"credentials", "Passwords & API Keys", "key.fill", IconTint::gray, "API keys, server credentials and extension passwords are never synced."},
    {"macSpecific", "Computer-Specific Settings", "desktopcomputer", IconTint::gray,
     "Feature switches, permissions, folders, language, search scopes and the palette's position stay on each computer."},
};

// Nothing here depends on a setting or a status, so the section is built once, observes nothing
// and stays visible whether sync is on or off.
void addNotSyncedSection(SettingsForm& form)
{
    SettingsFormSection* section = form.addSection(SettingsAnchor::of(SettingsTab::iCloudSync, "Not Synced"));
    section->setObjectName(QStringLiteral("cloudSyncNotSynced"));
    for (const ExclusionInfo& info : kExclusions) {
        auto* row = new QWidget;
        row->setObjectName(QStringLiteral("cloudSyncExclusion.") + QLatin1String(info.raw));
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(14, 6, 14, 6);
        layout->setSpacing(6);
        layout->addWidget(new SettingsSymbolTile(QString::fromLatin1(info.symbol), info.tint, SettingsSymbolTile::Scale::row));
        auto* title = new QLabel(tr(info.title));
        title->setObjectName(QStringLiteral("cloudSyncExclusionTitle"));
        layout->addWidget(title, 1);
        auto* detail = symbolLabel(QStringLiteral("info.circle"), secondaryInk);
        detail->setObjectName(QStringLiteral("cloudSyncExclusionDetail"));
        detail->setToolTip(tr(info.detail));
        detail->setAccessibleName(tr(info.detail));
        layout->addWidget(detail);
        section->addRow(row);
    }
}

// A confirmation whose title stays visible, with a confirming button and "Cancel"; however it
// closes other than by the confirming button, nothing is sent.
QMessageBox* confirmation(QWidget* parent, const char* objectName, const QString& title, const QString& message, const QString& confirm,
                          bool destructive, std::function<void()> confirmed)
{
    auto* box = new QMessageBox(destructive ? QMessageBox::Warning : QMessageBox::Question, title, title, QMessageBox::NoButton, parent);
    box->setObjectName(QString::fromLatin1(objectName));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setInformativeText(message);
    QPushButton* yes = box->addButton(confirm, destructive ? QMessageBox::DestructiveRole : QMessageBox::AcceptRole);
    yes->setObjectName(QStringLiteral("confirm"));
    if (destructive)
        yes->setStyleSheet(QStringLiteral("color: #d93025;"));
    QPushButton* cancel = box->addButton(tr("Cancel"), QMessageBox::RejectRole);
    cancel->setObjectName(QStringLiteral("cancel"));
    // Return gives the harmless answer: "Cancel" where something would be lost, the confirming
    // button otherwise. Escape means "Cancel" in both cases.
    box->setDefaultButton(destructive ? cancel : yes);
    box->setEscapeButton(cancel);
    // The box is still alive here although it deletes itself on closing, since that deletion waits
    // for the event loop. The action is owned by this connection and goes with the box.
    QObject::connect(box, &QMessageBox::finished, box, [box, yes, confirmed = std::move(confirmed)](int) {
        if (box->clickedButton() == yes)
            confirmed();
    });
    box->open();
    // The pointer is good only until the box closes, since it deletes itself then.
    return box;
}

// Only while sync is on: deleting everything this program keeps on the sync server.
void addServerDataSection(SettingsForm& form, SettingsEnvironment& environment)
{
    auto* header = makeSettingsSectionHeader(form, SettingsAnchor::of(SettingsTab::iCloudSync, "Sync Server Data"));
    SettingsFormSection* section = form.addSection(header);
    section->setObjectName(QStringLiteral("cloudSyncServerData"));
    SettingsRow::Options options;
    options.title = tr("Delete Sync Server Data");
    options.subtitle = tr("Removes everything Kestrova stored on the sync server. Each computer keeps its own data.");
    auto* remove = new QPushButton(tr("Delete\u2026"));
    remove->setObjectName(QStringLiteral("cloudSyncDeleteData"));
    remove->setStyleSheet(QStringLiteral("color: #d93025;"));
    options.trailing = remove;
    auto* row = new SettingsRow(form, std::move(options));
    section->addRow(row);
    form.registerTarget(SettingsTarget::row(SettingsAnchor::of(SettingsTab::iCloudSync, "Sync Server Data"), tr("Delete Sync Server Data")), row, remove);
    section->setFooter(tr("Synced content is encrypted end to end with the passphrase before it reaches the sync server. Passwords and API "
                          "keys never leave this computer."));
    QObject::connect(remove, &QPushButton::clicked, remove, [&environment, remove] {
        confirmation(remove->window(), "deleteDataConfirmation", tr("Delete sync server data?"),
                     tr("This deletes Kestrova's data and computers from the sync server and turns off sync. Data on each computer stays."),
                     tr("Delete"), true, [&environment] { performCloudSync(environment, SettingsActionKind::deleteICloudData); });
    });
    // Visibility follows the stored setting and not the switch's position, so the section appears
    // only once the main application has really turned sync on.
    auto show = [&environment, section] { section->setVisible(environment.settings.iCloudSyncEnabled.value()); };
    show();
    QPointer<QWidget> alive(section);
    form.keep(environment.settings.iCloudSyncEnabled.observe([alive, show](const bool&) {
        if (alive)
            show();
    }));
}

// Each time the page comes into view the main application is asked for a fresh status.
class RefreshOnShow : public QObject {
public:
    RefreshOnShow(SettingsEnvironment& environment, QObject* parent) : QObject(parent), m_environment(environment) {}
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Spontaneous show events come from the window system, as when a minimised window is
        // restored, and ask for nothing. The refresh is sent with `asked` false, because the user
        // pressed nothing and shouldn't be told if it can't be delivered.
        if (event->type() == QEvent::Show && !event->spontaneous())
            performCloudSync(m_environment, SettingsActionKind::refreshICloudSync, {}, false);
        // The event is only watched: the base class lets it go on to the form.
        return QObject::eventFilter(watched, event);
    }

private:
    // A reference, so the environment must outlive the form this filter belongs to.
    SettingsEnvironment& m_environment;
};

} // namespace

SettingsForm* makeCloudSyncSettingsPane(SettingsPaneContext& context)
{
    // The connections and observers below keep this reference, so the environment has to live
    // longer than the form.
    SettingsEnvironment& environment = context.environment;
    auto* form = new SettingsForm(context.navigation, SettingsTab::iCloudSync, environment.scheduler);

    // The switch and the status line.
    SettingsFormSection* top = form->addSection(std::optional<SettingsAnchor>());
    form->registerTarget(SettingsTarget::section(SettingsAnchor::of(SettingsTab::iCloudSync, "Cloud Sync")), top);
    SettingsRow::Options enable;
    enable.title = tr("Sync with the sync server");
    // The settings search's row entry for the switch scrolls to this title and lights it.
    enable.anchor = SettingsAnchor::of(SettingsTab::iCloudSync, "Cloud Sync");
    enable.subtitle = tr("Keep settings and content the same on every computer that uses your sync server.");
    enable.icon = SettingsSymbolTile::tabIcon(SettingsTab::iCloudSync, 30);
    auto* toggle = new SettingsSwitch;
    toggle->setObjectName(QStringLiteral("cloudSyncEnabled"));
    toggle->setChecked(environment.settings.iCloudSyncEnabled.value());
    enable.trailing = toggle;
    auto* enableRow = new SettingsRow(*form, std::move(enable));
    QFont bold = enableRow->titleLabel()->font();
    bold.setWeight(QFont::DemiBold);
    enableRow->titleLabel()->setFont(bold);
    top->addRow(enableRow);
    // With sync off, a press arrives as true: the switch goes back to off, the question opens, and
    // only its confirmation sends the request. The switch turns on when the stored setting changes
    // and the observer below sets it. setChecked emits no clicked, so neither step asks again.
    QObject::connect(toggle, &QAbstractButton::clicked, toggle, [&environment, toggle](bool on) {
        // The switch shows the stored setting until the main application has changed it; the
        // change itself is asked for only once the user confirms it.
        toggle->setChecked(environment.settings.iCloudSyncEnabled.value());
        // Turning on is asked as an ordinary question, with the confirming button as the default.
        // Turning off is passed as destructive, so there Return means "Cancel".
        if (on)
            confirmation(toggle->window(), "enableConfirmation", tr("Turn on Cloud Sync?"),
                         tr("The checked items sync with every computer that uses this sync server."), tr("Turn On"), false,
                         [&environment] { performCloudSync(environment, SettingsActionKind::setICloudSyncEnabled, QJsonObject{{QStringLiteral("_0"), true}}); });
        else
            confirmation(toggle->window(), "enableConfirmation", tr("Turn off Cloud Sync?"),
                         tr("This computer stops syncing. Its data, and the copy on the sync server, stay as they are."), tr("Turn Off"), true,
                         [&environment] { performCloudSync(environment, SettingsActionKind::setICloudSyncEnabled, QJsonObject{{QStringLiteral("_0"), false}}); });
    });
    form->keep(environment.settings.iCloudSyncEnabled.observe([toggle](const bool& on) { toggle->setChecked(on); }));

    auto* statusRow = new CloudSyncStatusRow;
    statusRow->setObjectName(QStringLiteral("cloudSyncStatusRow"));
    auto* statusLayout = new QHBoxLayout(statusRow);
    statusLayout->setContentsMargins(14, 8, 14, 8);
    statusLayout->setSpacing(6);
    // A small turning indicator while a pass runs, otherwise the status's symbol, painted in the
    // room the spacer keeps (16 and the 6 to the sentence).
    auto* spinner = new TurningArc(16, QStringLiteral("cloudSyncSpinner"));
    // A spacer can't be hidden like a widget, so its width is switched instead, from 0 to 22 and
    // back. It starts at 0 because no mark is set yet.
    auto* symbol = new QSpacerItem(0, 16, QSizePolicy::Fixed, QSizePolicy::Fixed);
    auto* statusText = new QLabel;
    statusText->setObjectName(QStringLiteral("cloudSyncStatus"));
    statusText->setWordWrap(true);
    auto* retry = new QPushButton(tr("Retry"));
    retry->setObjectName(QStringLiteral("cloudSyncRetry"));
    statusLayout->addWidget(spinner, 0, Qt::AlignTop);
    statusLayout->addItem(symbol);
    statusLayout->addWidget(statusText, 1);
    statusLayout->addWidget(retry);
    top->addRow(statusRow);
    QObject::connect(retry, &QPushButton::clicked, retry, [&environment] { performCloudSync(environment, SettingsActionKind::refreshICloudSync); });
    // Renders the whole top section's state from the current status, from the switch's
    // availability to the row's visibility. It keeps nothing between runs, so it can be called for
    // a new status and for a new palette alike.
    auto showStatus = [&environment, statusRow, statusText, retry, toggle, spinner, symbol] {
        const MainAppStatus::CloudSync sync = settingsStatus(environment).cloudSync;
        // Left as an optional on purpose: without a readable status the sentence falls back to
        // that of "off", but the switch stays enabled, since only a status that says so may
        // disable it.
        const auto status = CloudSyncStatus::fromJson(sync.status);
        // A build that may not sync cannot be switched on; the category choices stay usable.
        toggle->setEnabled(!(status && status->kind == CloudSyncStatus::Kind::unavailable
                             && status->unavailability == CloudSyncUnavailability::unsignedBuild));
        const auto reason = sync.stopReason ? cloudSyncStopReasonFromRaw(*sync.stopReason) : std::nullopt;
        // cloudSyncStatusLine subtracts the status's date from this value, so the offset has to
        // stay the one those dates are counted from; otherwise every age shown would be wrong by
        // the difference.
        const double now = double(QDateTime::currentSecsSinceEpoch()) - 978307200.0;
        const CloudSyncStatusLine line = cloudSyncStatusLine(status.value_or(CloudSyncStatus::off()), reason, now);
        // "Up to date" is true of what could be taken; what waits is said beside it.
        const QString held = status && status->kind != CloudSyncStatus::Kind::off ? cloudSyncNoticeText(sync) : QString();
        // The notices go on a new line under the sentence. When there is no sentence they are left
        // out as well, so that the text stays empty and the row can hide.
        statusText->setText(held.isEmpty() || line.text.isEmpty() ? line.text : line.text + u'\n' + held);
        // A problem reads in orange throughout; "Up to date" keeps its green for the symbol.
        // The row's palette, which is already the new appearance's when it changes.
        const QPalette& shade = statusRow->palette();
        QPalette palette = statusText->palette();
        const QColor secondary = toneColour(CloudSyncStatusLine::Tone::secondary, shade);
        // Only orange colours the words. The green tone falls to the secondary ink here and
        // reaches the symbol further down.
        palette.setColor(QPalette::WindowText, line.tone == CloudSyncStatusLine::Tone::orange ? toneColour(line.tone, palette) : secondary);
        statusText->setPalette(palette);
        const bool syncing = status && status->kind == CloudSyncStatus::Kind::syncing;
        spinner->setVisible(syncing);
        const bool marked = !syncing && !line.symbol.isEmpty();
        // A mark needs its 16 and the 6 to the sentence, so 22 in all. During a pass the width is
        // 0, as the indicator takes that place through the layout itself.
        symbol->changeSize(marked ? 16 + 6 : 0, 16, QSizePolicy::Fixed, QSizePolicy::Fixed);
        // A spacer's new size takes effect only when the layout works itself out again, so it has
        // to be told.
        statusRow->layout()->invalidate();
        // The mark is rendered for the screen's pixel ratio, so it stays sharp on a scaled
        // display. A null pixmap clears the one from the previous status.
        statusRow->setMark(marked ? kit::symbolIcon(line.symbol, toneColour(line.tone, shade), 16).pixmap(QSize(16, 16), statusRow->devicePixelRatioF())
                                  : QPixmap());
        retry->setVisible(line.offersRetry);
        statusRow->setVisible(!line.text.isEmpty());
    };
    showStatus();
    // The colours are fixed into the label's palette and the mark's pixels, so a new appearance
    // needs the whole run again. It sets the palette of the sentence and not that of the row, so
    // it doesn't call itself through changeEvent.
    statusRow->restyle = showStatus;
    QPointer<QLabel> alive(statusText);
    form->keep(observeSettingsStatus(environment, [alive, showStatus] {
        if (alive)
            showStatus();
    }));

    // The sync server: a WebDAV folder, its account and the passphrase that seals everything.
    auto* serverHeader = new QLabel(tr("Server"));
    serverHeader->setObjectName(QStringLiteral("cloudSyncServerHeader"));
    QFont headerFont = serverHeader->font();
    headerFont.setWeight(QFont::DemiBold);
    serverHeader->setFont(headerFont);
    // Read as the page's other section headers are.
    markAsSettingsHeading(serverHeader);
    SettingsFormSection* server = form->addSection(serverHeader);
    auto* address = accountField(QStringLiteral("cloudSyncAddress"), QStringLiteral("https://cloud.example.com/remote.php/dav/files/you/"), false);
    auto* user = accountField(QStringLiteral("cloudSyncUser"), tr("User name"), false);
    auto* password = accountField(QStringLiteral("cloudSyncPassword"), tr("Password"), true);
    auto* passphrase = accountField(QStringLiteral("cloudSyncPassphrase"), tr("The same on every computer"), true);
    QString keyringProblem;
    if (!environment.readSyncAccount)
        keyringProblem = tr("No keyring is available, so the sync server's password can't be kept.");
    const std::pair<QString, QLineEdit*> rows[] = {
        {tr("Address"), address}, {tr("User"), user}, {tr("Password"), password}, {tr("Passphrase"), passphrase}};
    for (const auto& [title, field] : rows) {
        SettingsRow::Options options;
        options.title = title;
        options.trailing = field;
        server->addRow(new SettingsRow(*form, std::move(options)));
    }
    auto* connectRow = new QWidget;
    auto* connectLayout = new QHBoxLayout(connectRow);
    connectLayout->setContentsMargins(14, 8, 14, 8);
    auto* problem = new QLabel(keyringProblem);
    problem->setObjectName(QStringLiteral("cloudSyncAccountProblem"));
    problem->setWordWrap(true);
    // A failure is red; waiting for the keyring, or how to go on after the wait was stopped, is
    // no failure and reads in the secondary ink.
    const auto failureInk = [](QLabel* label) {
        QPalette red = label->palette();
        red.setColor(QPalette::WindowText, QColor(0xFF, 0x3B, 0x30));
        label->setPalette(red);
    };
    // Works after failureInk as well: that sets only WindowText, so PlaceholderText is still the
    // appearance's own grey.
    const auto waitingInk = [](QLabel* label) {
        QPalette plain = label->palette();
        plain.setColor(QPalette::WindowText, plain.color(QPalette::PlaceholderText));
        label->setPalette(plain);
    };
    failureInk(problem);
    auto* cancelWait = new QPushButton(tr("Cancel"));
    cancelWait->setObjectName(QStringLiteral("cloudSyncKeyringCancel"));
    cancelWait->hide();
    auto* connect = new QPushButton(tr("Connect"));
    connect->setObjectName(QStringLiteral("cloudSyncConnect"));
    // Without a way to write the account there is nothing to connect with. endWait restores this
    // same condition and doesn't simply enable the button.
    connect->setEnabled(static_cast<bool>(environment.writeSyncAccount));
    connectLayout->addWidget(problem, 1);
    connectLayout->addWidget(cancelWait);
    connectLayout->addWidget(connect);
    server->addRow(connectRow);
    server->setFooter(tr("Everything is encrypted with the passphrase before it leaves this computer. The password and the passphrase are kept in "
                         "the keyring and never leave this computer."));
    // The account as last read from or written to the keyring, and empty until then. Kept secrets
    // are never put into the fields, so this copy is what "Connect" falls back on when a secret
    // field is left blank.
    auto kept = std::make_shared<std::optional<CloudSyncAccount>>();
    // Keyring calls run off this thread and wait for the user when the keyring asks something
    // (a new keyring's password, an unlock): the row says so and offers to stop waiting.
    struct KeyringWait {
        // Shared with the thread that makes the call, hence atomic and owned by both sides. Every
        // call gets its own flag, which also serves to tell one call from the next.
        std::shared_ptr<std::atomic<bool>> cancelled;
        bool busy = false;
    };
    auto wait = std::make_shared<KeyringWait>();
    const QPointer<QLabel> problemGuard(problem);
    const QPointer<QPushButton> cancelGuard(cancelWait);
    const QPointer<QPushButton> connectGuard(connect);
    const auto beginWait = [wait, problemGuard, cancelGuard, connectGuard, waitingInk] {
        // A new flag instead of resetting the old one: a call that was told to stop must go on
        // seeing its own flag set, whatever starts after it.
        wait->cancelled = std::make_shared<std::atomic<bool>>(false);
        wait->busy = true;
        if (connectGuard)
            connectGuard->setEnabled(false);
        // Only a call that takes a while is worth a sentence; most answer at once.
        QTimer::singleShot(800, problemGuard, [wait, problemGuard, cancelGuard, waitingInk, flag = wait->cancelled] {
            // The timer may fire after its call has ended or another has begun. Suppose a read
            // ends after 300 ms and "Connect" starts a write at 600: at 800 `busy` is true again,
            // but the flag is the new call's, so the sentence waits for that call's own timer at
            // 1400.
            if (!wait->busy || wait->cancelled != flag || !problemGuard)
                return;
            waitingInk(problemGuard);
            problemGuard->setText(tr("Waiting for the keyring… If it shows a window, answer it there."));
            if (cancelGuard)
                cancelGuard->show();
        });
        return wait->cancelled;
    };
    // Called when a call has come back, whatever its outcome, and not when the user presses
    // "Cancel". "Connect" therefore stays disabled until the stopped call has really returned, and
    // two calls never overlap.
    const auto endWait = [wait, cancelGuard, connectGuard, canWrite = static_cast<bool>(environment.writeSyncAccount)] {
        wait->busy = false;
        if (cancelGuard)
            cancelGuard->hide();
        if (connectGuard)
            connectGuard->setEnabled(canWrite);
    };
    // A keyring call still waiting for the user stops waiting when the pane goes, as the window
    // closes for a quit: it reads or writes through the account store, which goes soon after.
    QObject::connect(problem, &QObject::destroyed, [wait] {
        // The flag is null if no keyring call was ever begun. Setting it after a call has ended
        // changes nothing.
        if (wait->cancelled)
            wait->cancelled->store(true);
    });
    // Only raises the flag and says so; hiding this button is left to endWait. The sentence stays
    // in place because the result handlers return early once the flag is set.
    QObject::connect(cancelWait, &QPushButton::clicked, cancelWait, [wait, problemGuard, waitingInk] {
        if (wait->cancelled)
            wait->cancelled->store(true);
        if (problemGuard)
            waitingInk(problemGuard);
        if (problemGuard)
            problemGuard->setText(tr("Stopped waiting for the keyring. Answer or close its window, then try again."));
    });
    if (environment.readSyncAccount) {
        const auto cancelled = beginWait();
        // The hook and the flag are copied into the work, so it doesn't reach into the pane from
        // another thread. The result handler is the part that touches the widgets.
        runOnOwnThread(
            problem,
            [read = environment.readSyncAccount, cancelled] {
                // Has to stand before the read and last until it returns, so that the flag applies
                // to the keyring calls made in between.
                SecretStoreUserWait userWait(cancelled);
                return read();
            },
            [kept, address, user, password, passphrase, problem, endWait, failureInk, cancelled](std::expected<std::optional<CloudSyncAccount>, QString> read) {
                // Comes before every early return, or "Connect" would stay disabled after a
                // failure or a stopped wait.
                endWait();
                if (cancelled->load())
                    return;
                if (!read) {
                    failureInk(problem);
                    problem->setText(read.error());
                    return;
                }
                problem->clear();
                // A keyring that answered but holds no account is no error: the fields stay empty
                // and `kept` stays unset.
                if (!*read)
                    return;
                *kept = *read;
                const CloudSyncAccount& saved = **read;
                // The user may have typed while the read was out, so only a field that is still
                // empty is filled.
                if (address->text().isEmpty())
                    address->setText(saved.address);
                if (user->text().isEmpty())
                    user->setText(saved.user);
                // The placeholder tells that a secret exists without putting it into the field.
                // Leaving the field blank then means keeping that secret.
                if (!saved.password.isEmpty())
                    password->setPlaceholderText(tr("Kept in the keyring"));
                if (!saved.passphrase.isEmpty())
                    passphrase->setPlaceholderText(tr("Kept in the keyring"));
            });
    }
    QObject::connect(connect, &QPushButton::clicked, connect,
                     [&environment, address, user, password, passphrase, problem, kept, wait, beginWait, endWait, failureInk] {
        if (wait->busy)
            return;
        const std::optional<CloudSyncAccount>& saved = *kept;
        // Only the address is trimmed, as spaces often come along when one is pasted. In a
        // password or a passphrase a space counts, so the other fields are taken exactly as typed.
        CloudSyncAccount account{address->text().trimmed(), user->text(), password->text(), passphrase->text()};
        // An empty secret field keeps the secret already kept.
        if (saved && account.password.isEmpty())
            account.password = saved->password;
        if (saved && account.passphrase.isEmpty())
            account.passphrase = saved->passphrase;
        // Checked after the kept secrets are filled in. If only the address was edited, the
        // account carries the new address with the kept password and passphrase, and is not turned
        // down for its blank fields.
        if (const auto why = cloudSyncAccountProblem(account)) {
            failureInk(problem);
            problem->setText(*why);
            return;
        }
        problem->clear();
        const auto cancelled = beginWait();
        runOnOwnThread(
            problem,
            [write = environment.writeSyncAccount, account, cancelled] {
                SecretStoreUserWait userWait(cancelled);
                return write(account);
            },
            [&environment, account, password, passphrase, problem, kept, endWait, failureInk, cancelled](std::expected<void, QString> written) {
                endWait();
                if (cancelled->load())
                    return;
                // The typed secrets stay in their fields after a failure, so the user can press
                // "Connect" again without entering them anew.
                if (!written) {
                    failureInk(problem);
                    problem->setText(written.error());
                    return;
                }
                *kept = account;
                problem->clear();
                // The typed secrets are cleared once the keyring has them. A later "Connect" with
                // blank fields takes them from `kept`, which was set just before.
                password->clear();
                passphrase->clear();
                password->setPlaceholderText(tr("Kept in the keyring"));
                passphrase->setPlaceholderText(tr("Kept in the keyring"));
                // If sync is on, the main application is asked to refresh and so takes up the new
                // account. If it is off, "Connect" turns it on directly, without the question the
                // switch asks.
                if (environment.settings.iCloudSyncEnabled.value())
                    performCloudSync(environment, SettingsActionKind::refreshICloudSync);
                else
                    performCloudSync(environment, SettingsActionKind::setICloudSyncEnabled, QJsonObject{{QStringLiteral("_0"), true}});
            });
    });
    SettingsFormSection* content = addCategorySection(*form, environment, SyncCategoryGroup::content, "Content");
    const QString contentFooter = tr("Choose what syncs before you turn Cloud Sync on.");
    content->setFooter(contentFooter);
    QLabel* footer = nullptr;
    // The footer's label is recognised by its text, so the string compared must be the very one
    // passed to setFooter. Only direct children are searched, which leaves out the labels inside
    // the rows.
    for (QLabel* label : content->findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly))
        if (label->text() == contentFooter)
            footer = label;
    // If no label matches, the footer simply stays visible in both states.
    if (footer) {
        footer->setObjectName(QStringLiteral("cloudSyncContentFooter"));
        footer->setVisible(!environment.settings.iCloudSyncEnabled.value());
        QPointer<QLabel> shown(footer);
        // The advice applies only before sync is turned on, so the footer is shown while the
        // setting is off and hidden while it is on.
        form->keep(environment.settings.iCloudSyncEnabled.observe([shown](const bool& on) {
            if (shown)
                shown->setVisible(!on);
        }));
    }
    // The order of these calls is the order of the sections on the page. The computers and the
    // server's data hide themselves while sync is off.
    addCategorySection(*form, environment, SyncCategoryGroup::general, "General Settings");
    addCategorySection(*form, environment, SyncCategoryGroup::always, "Always Synced");
    addNotSyncedSection(*form);
    addDevicesSection(*form, environment);
    addServerDataSection(*form, environment);
    form->addStretch();
    // The filter is a child of the form and goes with it. It is installed before the form is
    // returned, so the first time the page is shown already asks for a status.
    form->installEventFilter(new RefreshOnShow(environment, form));
    return form;
}

} // namespace kv
