#pragma once
// The Rooms palette screen: the rooms, most recently entered first (filtered by the query on
// their names and their applications), and a row that creates a room of the typed name from the
// windows open now; Return enters the selected room, Tab steps its layout, the action menu
// enters, steps the layout or deletes. WindowRowsView paints the rows.

#include "palette/core/palette_screen.h"
#include "windows/rooms/room_coordinator.h"
#include "windows/ui/window_rows_view.h"

namespace kv {

class PaletteState;

struct RoomsScreenServices {
    PaletteState* palette = nullptr;
    kit::KitEnvironment* environment = nullptr;
    std::function<RoomCoordinator&()> coordinator;
    // Steps the layout of a room on the palette's display; false when only one fits.
    std::function<void(const Room& room, bool backwards)> cycleLayout;
    std::function<void(const Room& room)> confirmDelete;
    std::function<void(const QString& message)> showFailure;
    // A note on what the user must do first, without the tone of a failure.
    std::function<void(const QString& message)> showMessage;
    std::function<std::optional<QString>()> displayKey;
    // The window picker for a room (none: a new room of the name).
    std::function<void(const std::optional<Room>& room, const QString& name)> openEditor;
};

class RoomsScreen final : public PaletteScreen {
public:
    explicit RoomsScreen(RoomsScreenServices services);

    const std::vector<RoomRow>& rows() const { return m_rows; }
    const RoomRow* row(std::int64_t index) const;
    QString title(const RoomRow& row) const;
    QString subtitle(const RoomRow& row) const;
    // What assistive technology reads after the title: for a room, the subtitle's parts, then
    // its layout ("Grid layout").
    QString accessibilityValue(const RoomRow& row) const;
    std::optional<QString> emptyText() const;

    std::int64_t rowCount() const override { return std::int64_t(m_rows.size()); }
    QString primaryActionTitle() const override;
    bool canActivate(std::int64_t index) const override { return row(index) != nullptr; }
    bool hasActions(std::int64_t index) const override;
    std::optional<PopoverMenuContent> actionMenuModel(std::int64_t index) const override;
    bool handlesTab(std::int64_t index, bool backwards) override;
    // Ctrl+N starts a room of the typed name whatever row is selected; Super+X asks to delete
    // the selected room.
    bool rowCommand(const PaletteRowCommand& command, std::int64_t index) override;
    void activate(std::int64_t index) override;
    QWidget* content(QWidget* parent, std::int64_t selection, const ScrollIntent& scroll) override;

private:
    QStringList subtitleParts(const RoomRow& row) const;
    QString layoutTitle(const RoomRow& row) const;

    RoomsScreenServices m_services;
    std::vector<RoomRow> m_rows;
    std::optional<QUuid> m_current;
};

} // namespace kv
