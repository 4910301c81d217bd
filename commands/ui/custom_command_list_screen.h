#pragma once
// The palette screen of the custom commands (mode `customCommands`): the enabled commands whose
// name holds the query, in store order, beside a preview of the selected one; the selected
// command's argument fields beside the search field; run, edit, create and delete through the
// coordinator. The screen keeps nothing itself: query and selection live in the palette state.

#include "commands/custom_command.h"
#include "palette/core/palette_screen.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace kv {

class Scheduler;
class CustomCommandCoordinator;
class PaletteState;
namespace kit {
class KitEnvironment;
}

// One fact of the preview's information table.
struct CustomCommandInfoRow {
    QString label;
    QString value;
    friend bool operator==(const CustomCommandInfoRow&, const CustomCommandInfoRow&) = default;
};
// The preview's facts about a command; `shortcut` is the key caps of its global shortcut, empty
// when it has none.
std::vector<CustomCommandInfoRow> customCommandInfoRows(const CustomCommand& command, const std::vector<QString>& shortcut);

// Asks for a folder of Raycast script commands to import; none when the user cancels. Modal.
std::optional<QString> chooseScriptCommandsFolder(QWidget* parent);

struct CustomCommandListServices {
    CustomCommandStore* store = nullptr;
    PaletteState* palette = nullptr;
    kit::KitEnvironment* environment = nullptr;
    // Fades the preview's thin scroll bar; without one the preview keeps the native bar.
    Scheduler* scheduler = nullptr;
    std::function<CustomCommandCoordinator&()> coordinator;
    std::function<void()> openActions;
    std::function<void(std::optional<QString>)> setArgumentFocus;
    // The key caps of a command's global shortcut; empty without one.
    std::function<std::vector<QString>(const QUuid&)> shortcutKeyCaps;
    // The preview shown now, kept across the screens the palette makes, so Ctrl+C can copy the
    // text selected in it.
    std::shared_ptr<QPointer<QWidget>> shownPreview;
};

class CustomCommandListScreen final : public PaletteScreen {
public:
    explicit CustomCommandListScreen(CustomCommandListServices services);

    const std::vector<CustomCommand>& rows() const { return m_rows; }
    QString emptyText() const;
    // The row of the pending argument entry, else 0.
    std::int64_t preferredRow() const;
    // The list column: 290 points scaled, halves away from zero.
    static double listWidth(double scale);

    std::int64_t rowCount() const override { return std::int64_t(m_rows.size()); }
    QString primaryActionTitle() const override;
    bool actsWithoutRows() const override { return true; }
    std::int64_t initialSelection() const override { return preferredRow(); }
    std::optional<PopoverMenuContent> actionMenuModel(std::int64_t index) const override;
    void activate(std::int64_t index) override;
    bool rowCommand(const PaletteRowCommand& command, std::int64_t index) override;
    std::optional<PaletteHeaderAccessory> headerAccessory(std::int64_t index, const std::optional<QString>& focus) const override;
    QWidget* content(QWidget* parent, std::int64_t selection, const ScrollIntent& scroll) override;
    bool copyBodySelection() override;

private:
    const CustomCommand* row(std::int64_t index) const;
    void run(const CustomCommand& command) const;

    CustomCommandListServices m_services;
    std::vector<CustomCommand> m_rows;
};

} // namespace kv
