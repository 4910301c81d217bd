#pragma once
// The palette screen of a running view command: rows are the items of the screen decoded from
// the command's latest render and the palette's query; Return, the action menu (Ctrl+K), action
// shortcuts and grid moves become calls of the command's handlers. It keeps nothing of its own:
// the manager holds the session and its state, the palette its query and selection. Built afresh
// whenever the palette asks; decoding is shared through ExtensionScreenCache. Main thread.

#include "extensions/management/extension_manager.h"
#include "extensions/runtime/extension_action.h"
#include "extensions/runtime/extension_screen.h"
#include "extensions/views/ui/extension_actions_panel.h"
#include "palette/core/palette_screen.h"

#include <QJsonValue>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace kv {
class PaletteState;
class Scheduler;
}
namespace kv::kit {
class KitEnvironment;
}

namespace kv::extensions {

class ExtensionAccessoryNotifier;
class ExtensionCommandView;
class ExtensionListView;
class ExtensionImageStore;

// The last decoded screen, kept while neither the tree nor the query changes, so the palette's
// many questions per key press decode once.
class ExtensionScreenCache {
public:
    std::shared_ptr<const ExtensionScreen> screen(const std::shared_ptr<const RenderTree>& tree, const QString& query);

private:
    std::shared_ptr<const RenderTree> m_tree;
    QString m_query;
    std::shared_ptr<const ExtensionScreen> m_screen;
};

// The query and selection of each level the command navigated from, and the level to bring
// back after going back one level.
struct ExtensionSearchState {
    struct Screen {
        QString query;
        std::int64_t selection = 0;
        friend bool operator==(const Screen&, const Screen&) = default;
    };
    std::vector<Screen> parents;
    std::optional<Screen> restored;
    int depth = 1;

    // The command's navigation depth became `newDepth` while the palette shows `current`: the
    // query and selection the palette should show now, or none to leave it as it is.
    std::optional<Screen> update(int newDepth, const Screen& current);
    void reset() { *this = {}; }
};

// What the form of a form screen is shown with; the form view answers with the one widget it
// keeps across renders, so typed text and focus survive the palette rebuilding its content.
struct ExtensionFormRequest {
    std::shared_ptr<const ExtensionScreen> screen;
    std::int64_t selection = 0;
    std::optional<QString> assetsPath;
    ScrollIntent scroll;
    std::function<void(std::int64_t index)> select;
    // A field's new value for its node's change handler.
    std::function<void(const RenderNode& node, const QJsonValue& value)> change;
    std::function<void()> submit;
};

struct ExtensionCommandServices {
    PaletteState* palette = nullptr;
    // The kit the screen's views are drawn with; required.
    kit::KitEnvironment* environment = nullptr;
    std::function<ExtensionSessionState()> state;
    // Whether a view session is open; handlers run only then.
    std::function<bool()> hasSession;
    std::function<void(const QString& handler, const QString& argumentsJson)> dispatch;
    // A row's action (Return, its shortcut, the action menu): as dispatch, but what is typed
    // until the command has acted waits for the screen the action leads to (a view it pushes).
    // None dispatches it as any handler.
    std::function<void(const QString& handler)> runAction;
    std::function<std::optional<QString>()> assetsPath;
    std::function<void()> configureRunningExtension;
    std::function<void()> openActions;
    std::function<const ExtensionSearchState*()> searchState;
    // The search-bar dropdown: its current value, the toggle of its menu, and who says it changed.
    std::function<std::optional<QString>(const ExtensionSearchAccessory&)> accessoryValue;
    std::function<void()> toggleAccessoryMenu;
    std::function<bool()> accessoryMenuOpen;
    ExtensionAccessoryNotifier* accessoryNotifier = nullptr;
    // The list view kept across renders (see ExtensionCommandView::Input::keptList).
    std::function<ExtensionListView*()> keptList;
    // Where the content view kept across renders lives; the palette keeps a content it is given
    // again, so a render repaints only what changed in it. None builds a view per render.
    std::function<QPointer<ExtensionCommandView>*()> keptView;
    std::shared_ptr<ExtensionScreenCache> cache;
    ExtensionImageStore* images = nullptr;
    // The form view kept across renders; none shows a sentence instead of the form.
    std::function<QWidget*(const ExtensionFormRequest&)> formView;
    // Runs the thin scroll bar of the failure view; none leaves the desktop's own bar.
    Scheduler* scheduler = nullptr;
};

class ExtensionCommandScreen final : public PaletteScreen {
public:
    explicit ExtensionCommandScreen(ExtensionCommandServices services);

    const ExtensionScreen& screen() const { return *m_screen; }
    const ExtensionSessionState& state() const { return m_state; }
    std::vector<ExtensionAction> actionList(std::int64_t index) const;
    std::optional<QString> assetsPath() const;

    std::int64_t rowCount() const override { return std::int64_t(m_screen->items.size()); }
    QString primaryActionTitle() const override;
    bool actsWithoutRows() const override;
    std::int64_t initialSelection() const override;
    bool hasActions(std::int64_t index) const override;
    std::optional<PopoverMenuContent> actionMenuModel(std::int64_t index) const override;
    // The menu of Ctrl+K drawn as the actions panel, from the same actions as the model.
    PaletteMenuPanelFactory actionMenuPanel(std::int64_t index) const override;
    // One panel row per action of the menu model, in its order.
    std::vector<ExtensionActionItem> actionItems(std::int64_t index) const;
    void activate(std::int64_t index) override;
    bool commandActivate(std::int64_t index) override;
    std::optional<std::int64_t> movedSelection(int step, bool horizontal, std::int64_t index) const override;
    std::optional<PaletteHeaderAccessory> headerAccessory(std::int64_t index, const std::optional<QString>& focus) const override;
    // A form: no search text, Tab steps through its fields with wrap-around, a text area keeps
    // the arrow keys.
    bool hidesSearchField() const override;
    bool canActivate(std::int64_t index) const override;
    std::optional<std::int64_t> tabSelection(std::int64_t index, bool backwards) const override;
    bool capturesArrowKeys(std::int64_t index) const override;
    QWidget* content(QWidget* parent, std::int64_t selection, const ScrollIntent& scroll) override;

    // An action of the row declares this key with these modifiers: its handler runs.
    bool performShortcut(const QString& keyEquivalent, Qt::KeyboardModifiers modifiers, std::int64_t index);
    // The grid's move from `index`: `step` items horizontally, one row vertically.
    static std::optional<std::int64_t> gridMove(const ExtensionScreen& screen, std::int64_t index, int step, bool horizontal);
    // The search-bar dropdown of the screen, when it has one with items.
    std::optional<ExtensionSearchAccessory> accessory() const;

    static QString actionTitle(const ExtensionAction& action);

private:
    void run(const std::optional<QString>& handler, const QString& argumentsJson = QStringLiteral("[]")) const;
    void runAction(const std::optional<QString>& handler) const;

    ExtensionCommandServices m_services;
    ExtensionSessionState m_state;
    std::shared_ptr<const ExtensionScreen> m_screen;
};

} // namespace kv::extensions
