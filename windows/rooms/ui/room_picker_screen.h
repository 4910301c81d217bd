#pragma once
// The room window picker, the palette screen of a room being made or edited: the open windows
// matching the query, then applications to open with the room; Return adds the selected one to
// the room or takes it out again, Ctrl+Return saves the room. It keeps nothing itself: the
// candidates and the picks are the coordinator's, the query and selection the palette's.

#include "palette/core/palette_screen.h"
#include "windows/rooms/room_coordinator.h"

namespace kv {

class PaletteState;
namespace kit {
class KitEnvironment;
}

struct RoomPickerScreenServices {
    PaletteState* palette = nullptr;
    kit::KitEnvironment* environment = nullptr;
    std::function<RoomCoordinator&()> coordinator;
    std::function<QString(const QString& bundleID)> iconOf;
};

class RoomPickerScreen final : public PaletteScreen {
public:
    explicit RoomPickerScreen(RoomPickerScreenServices services);

    const std::vector<RoomPickerRow>& rows() const { return m_rows; }
    std::optional<QString> emptyText() const;

    std::int64_t rowCount() const override { return std::int64_t(m_rows.size()); }
    QString primaryActionTitle() const override;
    std::optional<PopoverMenuContent> actionMenuModel(std::int64_t index) const override;
    void activate(std::int64_t index) override;
    bool commandActivate(std::int64_t index) override;
    // Tab stays on the picker: the launcher's Tab would empty the back stack and throw the
    // unsaved picks away.
    bool handlesTab(std::int64_t, bool) override { return true; }
    QWidget* content(QWidget* parent, std::int64_t selection, const ScrollIntent& scroll) override;

private:
    RoomPickerScreenServices m_services;
    std::vector<RoomPickerRow> m_rows;
};

} // namespace kv
