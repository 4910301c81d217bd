#pragma once
// The launcher as the palette's root screen. A long-lived host keeps the rows of the current
// query (rebuilt only when the query, the argument entry or a revision of the stores behind
// the rows changes) and one list widget that repaints what changed; the palette builds a cheap
// screen value over them for every rendering. Row commands, favourites, hiding, editing and
// the argument fields beside the search field are answered here. Main thread only.

#include "launcher/ui/inline_argument_fields.h"
#include "launcher/ui/launcher_screen_model.h"
#include "palette/core/palette_screen.h"
#include "palette/core/palette_screen_factory.h"

#include <QPointer>
#include <QUuid>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace kv {
class PaletteState;
namespace kit {
class KitEnvironment;
}
} // namespace kv

namespace kv::launcher_ui {

class LauncherListView;
class LeadCardViews;
struct LauncherListDecorations;

// An extension command's declared argument, as its manifest gives it.
struct ExtensionArgument {
    QString name;
    QString type;
    QString placeholder;
    bool required = false;
    friend bool operator==(const ExtensionArgument&, const ExtensionArgument&) = default;
};

// A quicklink's placeholders as argument fields.
struct QuicklinkArguments {
    QUuid id;
    std::optional<QString> symbol;
    std::vector<InlineArgument> arguments;
};

// A custom command's declared arguments ("$1", "$2", …).
struct CustomCommandArguments {
    QUuid id;
    std::optional<QString> symbol;
    std::vector<InlineArgument> arguments;
};

// Everything the screen reaches beyond the row actions.
class LauncherScreenFeatures : public LauncherRowActions {
public:
    // The inputs of the rows for the query, read from the stores now.
    virtual LauncherScreenSources sources(const QString& query, const std::optional<QString>& argumentEntryID) = 0;
    // Revisions of everything the rows depend on besides the query (index, ranking, aliases,
    // visibility, favourites, hot keys, running applications, file results, and the meeting
    // clock's minute, on which meetings and suggestions depend).
    virtual std::vector<std::int64_t> revisions() const = 0;

    virtual bool hasFavoriteKey(const QString& key) const = 0;
    virtual void toggleFavorite(const QString& key) = 0;
    // A short confirmation of a change a keystroke made (the message HUD in the program).
    virtual void showConfirmation(const QString& text) { (void)text; }
    virtual void exchangeFavorites(const QString& first, const QString& second) = 0;
    virtual void hideItem(const QString& key) = 0;
    virtual void hideQuicklinkFromRoot(const QUuid& id) = 0;
    virtual void hideCustomCommandFromRoot(const QUuid& id) = 0;
    virtual void forgetRanking(const QString& key) = 0;
    // Opens the editor of a custom command, snippet or quicklink; false when it is gone.
    virtual bool editEntry(const AppEntry& entry) = 0;
    virtual bool copyQuicklinkLink(const AppEntry& entry) = 0;
    virtual void openMeetingInCalendar(const MeetingCard& meeting) = 0;
    virtual void showMeetingDetails(const MeetingCard& meeting) = 0;
    virtual bool isRunning(const AppEntry& entry) const = 0;
    virtual void quit(const AppEntry& entry, bool force) = 0;
    virtual void restart(const AppEntry& entry) = 0;
    // The file search's own handling of a row command on a file row.
    virtual bool fileRowCommand(const LauncherFileResult&, const PaletteRowCommand&) { return false; }
    // Hides the palette after a row was dragged out and dropped.
    virtual void rowDropped() {}
    // The drawing of the calculator and colour cards; none leaves them blank.
    virtual LeadCardViews* leadCardViews() { return nullptr; }

    virtual std::optional<CustomCommandArguments> customCommandArguments(const AppEntry&) const { return std::nullopt; }
    virtual std::optional<QuicklinkArguments> quicklinkArguments(const AppEntry&) const { return std::nullopt; }
    virtual std::optional<std::vector<ExtensionArgument>> extensionArguments(const AppEntry&) const { return std::nullopt; }
};

// The key under which an argument value is kept: entry, U+0001, argument.
QString argumentKey(const QString& entryID, const QString& argumentID);
// The UUID after `prefix` in an entry identifier, none when it is missing or malformed.
std::optional<QUuid> uuidAfter(const QString& id, const QString& prefix);

class LauncherScreenHost {
public:
    struct Callbacks {
        std::function<void()> openActions;
        std::function<void(const QString& argumentID)> openArgumentOptions;
        std::function<void()> scrollToFollow;
        std::function<void(std::optional<QString>)> setArgumentFocus;
    };

    LauncherScreenHost(PaletteState& palette, LauncherScreenFeatures& features, kit::KitEnvironment& environment,
                       Callbacks callbacks = {});
    ~LauncherScreenHost();
    LauncherScreenHost(const LauncherScreenHost&) = delete;
    LauncherScreenHost& operator=(const LauncherScreenHost&) = delete;

    void registerWith(PaletteScreenFactory& screens);
    std::unique_ptr<PaletteScreen> makeScreen();
    void setCallbacks(Callbacks callbacks) { m_callbacks = std::move(callbacks); }
    void setDecorations(const LauncherListDecorations& decorations);

    // The rows for the current query, rebuilt only when an input changed.
    std::shared_ptr<const LauncherScreenModel> model();
    // Builds the empty query's rows now when an input changed since they were built, so that
    // the next show of the palette finds them ready instead of building them on its way up.
    void prepareEmptyQuery();
    int rebuildCount() const { return m_rebuilds; }

    // The one list widget; it moves between the palette's content slots.
    LauncherListView* list();
    // The slot holding the list under `parent`: the one handed out last while it is still on
    // screen, so that typing repaints the rows without taking the list out of its
    // layout and putting it back (which lays the body out again and paints it twice).
    QWidget* contentSlot(QWidget* parent);

    PaletteState& palette() const { return m_palette; }
    LauncherScreenFeatures& features() const { return m_features; }
    kit::KitEnvironment& environment() const { return m_environment; }
    const Callbacks& callbacks() const { return m_callbacks; }

private:
    PaletteState& m_palette;
    LauncherScreenFeatures& m_features;
    kit::KitEnvironment& m_environment;
    Callbacks m_callbacks;
    struct Slot {
        std::shared_ptr<const LauncherScreenModel> model;
        QString query;
        std::optional<QString> argumentEntryID;
        std::vector<std::int64_t> revisions;
    };
    // The current query's rows, and the empty query's, which the user returns to whenever
    // the field is cleared (kept while every revision stays the same).
    Slot m_current;
    Slot m_empty;
    int m_rebuilds = 0;
    QPointer<LauncherListView> m_list;
    QPointer<QWidget> m_slot;
    // Ctrl held or let go repaints the slot rows even when nothing else in the palette changed.
    Subscription m_commandHeld;
};

class LauncherScreen final : public PaletteScreen {
public:
    // Without a model, the host's current one, taken when first needed.
    LauncherScreen(LauncherScreenHost& host, std::shared_ptr<const LauncherScreenModel> model);

    const LauncherScreenModel& model() const { return *loaded(); }

    std::int64_t rowCount() const override { return static_cast<std::int64_t>(loaded()->rows().size()); }
    bool leadRowLoading() const override { return loaded()->leadLoading(); }
    QString primaryActionTitle() const override;
    bool canActivate(std::int64_t index) const override { return loaded()->isSelectable(index); }
    bool hasActions(std::int64_t index) const override;
    std::optional<PopoverMenuContent> actionMenuModel(std::int64_t index) const override;
    void activate(std::int64_t index) override;
    bool commandActivate(std::int64_t index) override;
    bool rowCommand(const PaletteRowCommand& command, std::int64_t index) override;
    std::optional<bool> reorderRow(std::int64_t index, int step) override { return moveFavorite(index, step); }
    std::optional<PaletteHeaderAccessory> headerAccessory(std::int64_t index,
                                                          const std::optional<QString>& focus) const override;
    QWidget* content(QWidget* parent, std::int64_t selection, const ScrollIntent& scroll) override;

    FavoriteContext favoriteContext(std::int64_t index) const;
    bool toggleFavorite(std::int64_t index);
    bool moveFavorite(std::int64_t index, int offset);
    bool hideEntry(std::int64_t index);
    void forgetRanking(std::int64_t index);
    bool editEntry(std::int64_t index);
    bool openFavoriteSlot(int slot);

    // Selection by position among favourites and results (the lead card not counted).
    void selectPosition(std::int64_t position);
    void selectRow(const LauncherScreenRow& row);

private:
    const LauncherScreenRow* row(std::int64_t index) const;
    std::optional<QString> favoriteKey(const LauncherScreenRow& row) const;
    std::optional<std::int64_t> pinnedPosition(const LauncherScreenRow& row) const;
    std::optional<MeetingCard> meeting(std::int64_t index) const;
    const AppEntry* runningApplication(std::int64_t index) const;
    void selectFavoritePosition(std::int64_t position);
    std::optional<std::int64_t> indexOf(const LauncherScreenRow& row) const;
    const std::shared_ptr<const LauncherScreenModel>& loaded() const;

    LauncherScreenHost& m_host;
    mutable std::shared_ptr<const LauncherScreenModel> m_model;
};

} // namespace kv::launcher_ui
