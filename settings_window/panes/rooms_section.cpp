/*
 * Builds the rooms section as one widget holding a switch, a replaceable block of room rows and
 * the button for a new room. Buttons that act on a room change nothing here: they send a settings
 * action, and the list is drawn again when the room store reports a change. Changes to launcher
 * visibility, to the switch and to the palette lead to the same rebuild. Those rebuilds are
 * queued, because they delete the rows whose controls may still be running a handler.
 */
#include "settings_window/panes/rooms_section.h"

#include "palette/kit/design_tokens.h"

#include "hotkeys/ui/shortcut_recorder.h"
#include "launcher/app_entry.h"
#include "launcher/visibility_store.h"
#include "palette/kit/symbols.h"
#include "settings/app_settings.h"
#include "settings/link/main_app_link.h"
#include "settings/kit/ui/settings_form.h"
#include "settings_window/panes/launcher_item_controls.h"
#include "settings_window/panes/settings_panes.h"
#include "settings_window/settings_environment.h"
#include "windows/rooms/room_store.h"

#include <QCheckBox>
#include <QToolButton>
#include <QCoreApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace kv {

namespace {

// Placeholders such as %1 are filled in after translation, so a translation can move the name
// within the sentence. Without a translation the English text comes back.
QString roomsText(const char* english) { return QCoreApplication::translate("RoomsSettings", english); }

// The section, the switch's row and the "New Room" target share this anchor, so settings search
// finds them all in one place.
SettingsAnchor roomsAnchor() { return SettingsAnchor::of(SettingsTab::windowManagement, "Rooms"); }

// Asks the main application; without it there is nobody to move windows, and the user is told so.
void performRoomAction(SettingsEnvironment& environment, SettingsActionKind kind, const std::optional<QUuid>& id)
{
    QJsonObject payload;
    // The id travels under "_0" in upper case without braces. Creating a room has no id yet, and
    // its payload stays empty.
    if (id)
        payload.insert(QStringLiteral("_0"), id->toString(QUuid::WithoutBraces).toUpper());
    settingsPerform(environment, SettingsAction::make(kind, payload));
}

// A picture of one room at the time it is built. It observes nothing itself, so a new name, layout
// or visibility appears only when the list replaces the row.
class RoomSettingsRow : public QWidget {
public:
    RoomSettingsRow(SettingsForm& form, SettingsEnvironment& environment, const Room& room, std::function<void()> onDelete)
    {
        // The key comes from the launcher's own entry for the room, so the alias and the
        // visibility set here are those the launcher uses.
        const AppEntry entry = AppEntry::roomEntry(room.id, room.name);
        const QString key = entry.itemKey();
        const auto [trailing, controls, alias] =
            launcherRowControls(environment, key, room.name, QStringLiteral("roomAlias"), HotKeyAction::windowRoom(room.id));
        const auto ink = RowSymbolInk::text;
        // The buttons keep a copy of the id, because `room` refers to an element of the store that
        // may be gone when one is clicked. The environment is captured by reference and must
        // outlive the row.
        const QUuid id = room.id;
        controls->addWidget(rowSymbolButton(QStringLiteral("roomEnter"), QStringLiteral("play"), ink, roomsText("Enter this room"),
                                            roomsText("Enter %1").arg(room.name),
                                            [&environment, id] { performRoomAction(environment, SettingsActionKind::enterRoom, id); }));
        controls->addWidget(rowSymbolButton(QStringLiteral("roomChooseWindows"), QStringLiteral("macwindow.badge.plus"), ink,
                                            roomsText("Choose its windows"), roomsText("Choose windows for %1").arg(room.name),
                                            [&environment, id] { performRoomAction(environment, SettingsActionKind::editRoomWindows, id); }));
        controls->addWidget(rowSymbolButton(QStringLiteral("roomDelete"), QStringLiteral("trash"), RowSymbolInk::destructive,
                                            roomsText("Delete"), roomsText("Delete %1").arg(room.name), std::move(onDelete)));
        QCheckBox* shown = launcherShownBox(environment, key, room.name, QStringLiteral("roomShown"));
        shown->setToolTip(roomsText("Show in launcher. Its shortcut works either way."));
        shown->setAccessibleName(roomsText("Show %1 in launcher").arg(room.name));
        controls->addWidget(shown);
        // An alias is usable only if both this room and rooms as a whole are listed: with the box
        // ticked but the section's switch off, the field is dimmed. This is worked out once, and
        // later changes arrive through a rebuild.
        setSettingsSectionUsable(alias, shown->isChecked() && environment.settings.windowRoomsShowInLauncher.value());

        SettingsRow::Options options;
        options.title = room.name;
        // Calling an empty std::function would throw, so an environment without this callback
        // passes on no display key.
        options.subtitle = roomSettingsSubtitle(room, environment.roomDisplayKey ? environment.roomDisplayKey() : std::nullopt);
        options.subtitleLineLimit = 1;
        options.icon = new SettingsSymbolTile(QStringLiteral("door.left.hand.open"), IconTint::mint, SettingsSymbolTile::Scale::row);
        options.trailing = trailing;
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(new SettingsRow(form, std::move(options)));
        setObjectName(QStringLiteral("roomRow"));
        setAccessibleName(room.name);
    }
};

class RoomsList : public QWidget {
public:
    // Needs a room store in the environment, as the pointer is dereferenced at once.
    // addRoomsSection checks it beforehand.
    RoomsList(SettingsForm& form, SettingsEnvironment& environment)
        : m_form(form), m_environment(environment), m_store(*environment.rooms)
    {
        setObjectName(QStringLiteral("rooms"));
        auto* outer = new QVBoxLayout(this);
        outer->setContentsMargins(0, 0, 0, 0);
        outer->setSpacing(0);

        // A titled row under the section's anchor, so that settings search finds the switch.
        SettingsSwitch* shown = boundSwitch(form, environment.settings.windowRoomsShowInLauncher);
        shown->setObjectName(QStringLiteral("windowRoomsShowInLauncher"));
        shown->setAccessibleName(roomsText("Show rooms in launcher"));
        SettingsRow::Options switchRow;
        switchRow.title = roomsText("Show rooms in launcher");
        switchRow.anchor = roomsAnchor();
        switchRow.trailing = shown;
        outer->addWidget(new SettingsRow(form, std::move(switchRow)));

        // The rows have a layout of their own, so a rebuild can empty it without touching the
        // switch above or the button below.
        m_rows = new QVBoxLayout;
        m_rows->setContentsMargins(0, 0, 0, 0);
        m_rows->setSpacing(0);
        outer->addLayout(m_rows);

        auto* buttons = new QHBoxLayout;
        buttons->setContentsMargins(12, 8, 12, 8);
        auto* add = new QPushButton(roomsText("New Room"));
        add->setObjectName(QStringLiteral("roomsNew"));
        connect(add, &QPushButton::clicked, this, [this] { performRoomAction(m_environment, SettingsActionKind::createRoom, std::nullopt); });
        buttons->addWidget(add);
        buttons->addStretch();
        outer->addLayout(buttons);
        // Settings search lands on the button, the section's row titled "New Room".
        form.registerTarget(SettingsTarget::row(roomsAnchor(), roomsText("New Room")), add, add);

        // The first build runs directly, since no row exists yet whose handler could be
        // interrupted.
        rebuild();
        const auto rebuildLater = [self = QPointer<RoomsList>(this)] {
            // A row's own control may be what changed a store: it is replaced after its handler.
            QMetaObject::invokeMethod(self, [self] { if (self) self->rebuild(); }, Qt::QueuedConnection);
        };
        // The form keeps the three subscriptions. The values they pass are ignored, because
        // rebuild reads the current state again, so several changes in a row still end in the
        // right list.
        form.keep(m_store.observe([rebuildLater](const std::vector<Room>&) { rebuildLater(); }));
        form.keep(environment.visibility.observeRevision([rebuildLater](const std::int64_t&) { rebuildLater(); }));
        form.keep(environment.settings.windowRoomsShowInLauncher.observe([rebuildLater](const bool&) { rebuildLater(); }));
    }

protected:
    // The rows' symbols are drawn in the colours of the moment they are made: a switch between
    // light and dark makes them again.
    void changeEvent(QEvent* event) override
    {
        QWidget::changeEvent(event);
        // A palette change can arrive before the constructor has made the layout, hence the check
        // for null.
        if (event->type() == QEvent::PaletteChange && m_rows)
            QMetaObject::invokeMethod(this, [this] { rebuild(); }, Qt::QueuedConnection);
    }

private:
    void rebuild()
    {
        // A layout item does not own its widget, so both are deleted. The widget goes immediately,
        // not through deleteLater, so rebuild must not be called directly from a row's signal.
        while (QLayoutItem* item = m_rows->takeAt(0)) {
            delete item->widget();
            delete item;
        }
        for (const Room& room : m_store.rooms()) {
            const QUuid id = room.id;
            m_rows->addWidget(new RoomSettingsRow(m_form, m_environment, room, [this, id] { confirmDelete(id); }));
        }
        if (m_store.rooms().empty()) {
            auto* empty = new QLabel(roomsText("Save a project's windows as a room, then walk into it with one shortcut."));
            empty->setObjectName(QStringLiteral("roomsEmpty"));
            empty->setForegroundRole(QPalette::PlaceholderText);
            empty->setContentsMargins(12, 8, 12, 8);
            empty->setWordWrap(true);
            m_rows->addWidget(empty);
        }
    }

    // Shows the question without blocking and sends the deletion only after "Delete" is clicked.
    // The row stays until the store reports the room gone.
    void confirmDelete(const QUuid& id)
    {
        // The room is looked up again by id, as it may have disappeared since the row was built;
        // then no question is asked. The pointer is used only while the dialog is set up and is
        // not captured.
        const Room* room = m_store.room(id);
        if (!room)
            return;
        // The parent is the window and not the row, so a rebuild while the question is open does
        // not take the dialog with it.
        auto* box = new QMessageBox(QMessageBox::Warning, roomsText("Delete \u201C%1\u201D?").arg(room->name),
                                    roomsText("Its windows stay open. Its shortcut goes with it."), QMessageBox::NoButton, window());
        box->setObjectName(QStringLiteral("roomDeleteConfirmation"));
        box->setAttribute(Qt::WA_DeleteOnClose);
        // The room's door in the danger tone.
        const int side = box->style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, box);
        const QColor danger =
            kit::DesignTokens::systemRed().resolve(settingsIsDark(&m_form) ? kit::Appearance::dark : kit::Appearance::light);
        // The size is in logical pixels and the ratio makes the picture sharp: a side of 48 at a
        // ratio of 2 gives 96 by 96 pixels.
        box->setIconPixmap(kit::symbolIcon(QStringLiteral("door.left.hand.open"), danger, side)
                               .pixmap(QSize(side, side), box->devicePixelRatioF()));
        box->setProperty("symbol", QStringLiteral("door.left.hand.open"));
        // The title bar may not show the title: it is the dialog's text as well.
        box->setText(roomsText("Delete \u201C%1\u201D?").arg(room->name));
        box->setInformativeText(roomsText("Its windows stay open. Its shortcut goes with it."));
        QPushButton* confirm = box->addButton(roomsText("Delete"), QMessageBox::DestructiveRole);
        confirm->setObjectName(QStringLiteral("confirmRoomDelete"));
        box->addButton(roomsText("Cancel"), QMessageBox::RejectRole);
        // Return confirms the deletion, while Escape falls to Cancel, the only button with the
        // reject role.
        box->setDefaultButton(confirm);
        // Binding the environment itself lets the handler do without `this`, so it does not depend
        // on the list, which the dialog may outlive.
        SettingsEnvironment& environment = m_environment;
        // The signal comes for Cancel, Escape and closing too, so the clicked button decides and
        // the result number is ignored.
        connect(box, &QMessageBox::finished, box, [box, confirm, id, &environment](int) {
            if (box->clickedButton() == confirm)
                performRoomAction(environment, SettingsActionKind::deleteRoom, id);
        });
        box->open();
    }

    SettingsForm& m_form;
    SettingsEnvironment& m_environment;
    RoomStore& m_store;
    QVBoxLayout* m_rows = nullptr;
};

} // namespace

QString roomSettingsSubtitle(const Room& room, const std::optional<QString>& displayKey)
{
    return room.windowSummary() + QStringLiteral("  \u00B7  ") + roomLayoutKindTitle(room.layoutKind(displayKey));
}

QWidget* addRoomsSection(SettingsForm& form, SettingsEnvironment& environment)
{
    if (!environment.rooms)
        return nullptr;
    SettingsFormSection* section = form.addSection(roomsAnchor());
    // The whole list goes in as a single row, so its rebuilds leave the form's section as it is.
    section->addRow(new RoomsList(form, environment));
    return section;
}

} // namespace kv
