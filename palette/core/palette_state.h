/*
 * Holds the palette's values behind getters and sends writes to observed fields through two
 * private helpers: assign, which skips equal values, and bump, which replaces a token every time.
 * Both end in changed, which records the property in a Changes set and, outside a Batch, sends it
 * at once. Inside a Batch the set grows until the outermost one is destroyed. A few fields, such
 * as the hover anchor and the menu-open flag, have no Property and change silently, so code that
 * needs them must read the getter.
 */
#pragma once
// The palette's one observable model: the screen shown (mode), what is typed (query), the
// selected row, the back stack, the per-screen filters, and one-shot request tokens by which
// controllers ask views to act once. Main thread only.
//
// Observers hear of changes once the whole operation that made them is done (a push is one
// operation), never in the middle of it; they get the set of properties that changed and act
// on them in their own order. A setter that stores the value already held notifies nobody.

#include "settings/values/emoji_types.h"
#include "files/file_search_query.h"
#include "palette/core/palette_filters.h"
#include "palette/core/palette_mode.h"
#include "platform/observable.h"
#include "platform/scheduler.h"
#include "platform/subscription.h"

#include <QPointF>
#include <QRectF>
#include <QString>
#include <QUuid>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace kv {

using files::FileSearchFilter;

// What push saves and pop puts back. The equality operator is needed because assign compares whole
// back stacks before storing one.
struct PaletteFrame {
    PaletteMode mode = PaletteMode::launcher;
    QString query;
    std::int64_t selection = 0;
    friend bool operator==(const PaletteFrame&, const PaletteFrame&) = default;
};

// The application in front when the palette opened; paste actions deliver into it.
struct PasteTarget {
    // from() refuses an empty name; the struct itself does not check it.
    QString name;
    std::optional<QString> iconPath;
    // Lets setPasteTarget stay quiet when the same name and icon path are set again.
    friend bool operator==(const PasteTarget&, const PasteTarget&) = default;
    // No application, or one without a name, gives no target.
    static std::optional<PasteTarget> from(const QString& name, std::optional<QString> iconPath);
};

// Each public setter leaves the object consistent by itself; use a Batch when several must be seen
// as one. Observers run synchronously on the caller's stack, so a setter may return only after
// they have all run.
class PaletteState {
public:
    // Each enumerator's number is its bit position in the 64-bit mask of Changes, so values must
    // stay below 64. A new observed field needs an entry here and a setter that passes it to
    // assign or bump.
    enum class Property : std::uint8_t {
        mode,
        backStack,
        query,
        selection,
        isComposing,
        clipboardFilter,
        fileSearchFilter,
        emojiCategoryFilter,
        emojiGridColumnsOverride,
        isVisible,
        focusToken,
        resetToken,
        followToken,
        queryRewriteToken,
        pinChordToken,
        favoriteSlotToken,
        favoriteSlotIndex,
        emojiGridZoomToken,
        emojiGridZoom,
        forceExpanded,
        pasteTarget,
        commandArguments,
        pendingArgumentEntryID,
        argumentEntryID,
        commandHeld,
        isEditingField,
        isControlListOpen,
        controlListDismissToken,
        hoverDisarmToken,
        menuQuery,
        menuPresentationToken,
    };

    // The properties one operation changed, in the order they first changed.
    class Changes {
    public:
        // Tests one bit: with mode (0) and query (2) recorded the mask is 5, so query gives 5 >> 2
        // = 1 and backStack gives 5 >> 1 = 2, whose low bit is 0.
        bool contains(Property p) const { return (m_mask >> unsigned(p)) & 1u; }
        bool empty() const { return m_order.empty(); }
        const std::vector<Property>& inOrder() const { return m_order; }
        // Keeps the mask and the list in step. Adding mode, query, then mode again leaves the
        // order mode, query. It records that a write happened, not a net difference: a query
        // cleared and then restored within one batch is still listed.
        void add(Property p)
        {
            if (!contains(p)) {
                m_mask |= std::uint64_t(1) << unsigned(p);
                m_order.push_back(p);
            }
        }

    private:
        std::uint64_t m_mask = 0;
        std::vector<Property> m_order;
    };

    // How long Command must stay down alone before commandHeld turns true.
    static constexpr auto kCommandHoldDelay = std::chrono::milliseconds(400);

    // The scheduler is kept by reference and must outlive this object.
    explicit PaletteState(Scheduler& scheduler);
    // Copying is ruled out because a Batch and the armed hold task refer to this very object.
    PaletteState(const PaletteState&) = delete;
    PaletteState& operator=(const PaletteState&) = delete;

    Scheduler& scheduler() const { return m_scheduler; }

    // The callback runs with the batch depth back at zero, so getters give the finished values and
    // a setter called from it starts a separate notification.
    [[nodiscard]] Subscription observeChanges(std::function<void(const Changes&)> callback)
    {
        return m_observers.add(std::move(callback));
    }

    // Groups several assignments into one notification (nested groups join the outer one).
    class Batch {
    public:
        // Raises the depth, so that writes only collect in m_pending until the matching destructor
        // runs.
        explicit Batch(PaletteState& state) : m_state(state) { ++m_state.m_batchDepth; }
        // Sends the collected changes if this is the outermost batch; a batch in which nothing
        // changed sends nothing. Because this happens at scope exit, a method's closing statements
        // still run before observers do.
        ~Batch() { m_state.endBatch(); }
        Batch(const Batch&) = delete;
        Batch& operator=(const Batch&) = delete;

    private:
        PaletteState& m_state;
    };

    // Getters.
    PaletteMode mode() const { return m_mode; }
    const std::vector<PaletteFrame>& backStack() const { return m_backStack; }
    const QString& query() const { return m_query; }
    // The row that pop(true) brought back, until a new mode, query or clipboard filter drops it.
    // No Property reports it, so read it when handling another change.
    std::optional<std::int64_t> restoredSelection() const { return m_restoredSelection; }
    std::int64_t selection() const { return m_selection; }
    bool isComposing() const { return m_isComposing; }
    ClipboardFilter clipboardFilter() const { return m_clipboardFilter; }
    FileSearchFilter fileSearchFilter() const { return m_fileSearchFilter; }
    const EmojiCategoryFilter& emojiCategoryFilter() const { return m_emojiCategoryFilter; }
    std::optional<EmojiGridColumns> emojiGridColumnsOverride() const { return m_emojiGridColumnsOverride; }
    bool isVisible() const { return m_isVisible; }
    const QUuid& focusToken() const { return m_focusToken; }
    const QUuid& resetToken() const { return m_resetToken; }
    const QUuid& followToken() const { return m_followToken; }
    const QUuid& queryRewriteToken() const { return m_queryRewriteToken; }
    const QUuid& pinChordToken() const { return m_pinChordToken; }
    const QUuid& favoriteSlotToken() const { return m_favoriteSlotToken; }
    std::optional<int> favoriteSlotIndex() const { return m_favoriteSlotIndex; }
    const QUuid& emojiGridZoomToken() const { return m_emojiGridZoomToken; }
    std::optional<EmojiGridZoom> emojiGridZoom() const { return m_emojiGridZoom; }
    bool forceExpanded() const { return m_forceExpanded; }
    const std::optional<PasteTarget>& pasteTarget() const { return m_pasteTarget; }
    const std::map<QString, QString>& commandArguments() const { return m_commandArguments; }
    const std::optional<QString>& pendingArgumentEntryID() const { return m_pendingArgumentEntryID; }
    const std::optional<QString>& argumentEntryID() const { return m_argumentEntryID; }
    bool commandHeld() const { return m_commandHeld; }
    bool commandChordedFlag() const { return m_commandChorded; }
    bool isEditingField() const { return m_isEditingField; }
    bool isControlListOpen() const { return m_isControlListOpen; }
    const QUuid& controlListDismissToken() const { return m_controlListDismissToken; }
    bool hoverHighlightArmed() const { return m_hoverHighlightArmed; }
    const QUuid& hoverDisarmToken() const { return m_hoverDisarmToken; }
    QPointF hoverAnchor() const { return m_hoverAnchor; }
    QRectF searchFieldFrame() const { return m_searchFieldFrame; }
    bool menuOpen() const { return m_menuOpen; }
    const QString& menuQuery() const { return m_menuQuery; }
    const QUuid& menuPresentationToken() const { return m_menuPresentationToken; }

    // Setters (notify only on a real change; mode and query always drop restoredSelection).
    void setMode(PaletteMode mode);
    void setQuery(const QString& text);
    // Stores the row as given, with no check against a row count, and leaves restoredSelection
    // alone.
    void setSelection(std::int64_t selection) { assign(m_selection, selection, Property::selection); }
    // Silent, and undone by a later setMode or setQuery, so call it after them.
    void setRestoredSelection(std::optional<std::int64_t> value) { m_restoredSelection = value; }
    void setIsComposing(bool on) { assign(m_isComposing, on, Property::isComposing); }
    void setClipboardFilter(ClipboardFilter filter);
    void setFileSearchFilter(FileSearchFilter filter) { assign(m_fileSearchFilter, filter, Property::fileSearchFilter); }
    void setEmojiCategoryFilter(EmojiCategoryFilter filter)
    {
        assign(m_emojiCategoryFilter, std::move(filter), Property::emojiCategoryFilter);
    }
    void setEmojiGridColumnsOverride(std::optional<EmojiGridColumns> columns)
    {
        assign(m_emojiGridColumnsOverride, columns, Property::emojiGridColumnsOverride);
    }
    // Visibility is separate from navigation: switchTo does not touch it.
    void setIsVisible(bool on) { assign(m_isVisible, on, Property::isVisible); }
    void setForceExpanded(bool on) { assign(m_forceExpanded, on, Property::forceExpanded); }
    void setPasteTarget(std::optional<PasteTarget> target) { assign(m_pasteTarget, std::move(target), Property::pasteTarget); }
    void setCommandArguments(std::map<QString, QString> values)
    {
        assign(m_commandArguments, std::move(values), Property::commandArguments);
    }
    void setCommandArgument(const QString& key, const QString& value);
    void setPendingArgumentEntryID(std::optional<QString> id)
    {
        assign(m_pendingArgumentEntryID, std::move(id), Property::pendingArgumentEntryID);
    }
    void setArgumentEntryID(std::optional<QString> id) { assign(m_argumentEntryID, std::move(id), Property::argumentEntryID); }
    void setFavoriteSlotIndex(std::optional<int> slot) { assign(m_favoriteSlotIndex, slot, Property::favoriteSlotIndex); }
    void setIsEditingField(bool on) { assign(m_isEditingField, on, Property::isEditingField); }
    void setIsControlListOpen(bool on) { assign(m_isControlListOpen, on, Property::isControlListOpen); }
    // Arming is silent. Turning it off here is silent too, so use disarmHover when hover views
    // must hear of it.
    void setHoverHighlightArmed(bool on) { m_hoverHighlightArmed = on; }
    void setHoverAnchor(QPointF point) { m_hoverAnchor = point; }
    void setSearchFieldFrame(QRectF frame) { m_searchFieldFrame = frame; }
    // Only records the flag; the callback set by setOnMenuOpenChanged is not called from here.
    void setMenuOpen(bool open) { m_menuOpen = open; }
    void setMenuQuery(const QString& text) { assign(m_menuQuery, text, Property::menuQuery); }
    // Holds one callback, replaced by the next call. switchTo calls it with false while its batch
    // is still open, when the menu query has not been cleared yet.
    void setOnMenuOpenChanged(std::function<void(bool)> callback) { m_onMenuOpenChanged = std::move(callback); }
    // Disarms hover highlighting, telling hover views once when it was armed.
    void disarmHover();

    // Token bumps: each assigns a fresh UUID and always notifies.
    void bumpFocusToken() { bump(m_focusToken, Property::focusToken); }
    // Like the other bumps, several within one batch give a single entry in the notification, and
    // observers see just the last token.
    void bumpResetToken() { bump(m_resetToken, Property::resetToken); }
    void bumpFollowToken() { bump(m_followToken, Property::followToken); }
    void bumpQueryRewriteToken() { bump(m_queryRewriteToken, Property::queryRewriteToken); }
    void bumpPinChordToken() { bump(m_pinChordToken, Property::pinChordToken); }
    void bumpFavoriteSlotToken() { bump(m_favoriteSlotToken, Property::favoriteSlotToken); }
    void bumpControlListDismissToken() { bump(m_controlListDismissToken, Property::controlListDismissToken); }
    void bumpHoverDisarmToken() { bump(m_hoverDisarmToken, Property::hoverDisarmToken); }
    void bumpMenuPresentationToken() { bump(m_menuPresentationToken, Property::menuPresentationToken); }

    // Navigation.
    void switchTo(PaletteMode mode);
    void push(PaletteMode mode);
    // Saves a frame even for an editor and changes only the mode, so query, selection and filters
    // carry over and focus is not requested again.
    void pushKeepingQuery(PaletteMode mode);
    // Returns false and changes nothing when the stack is empty. With keepSelection the restored
    // row is also remembered in restoredSelection.
    bool pop(bool keepSelection);
    // Empties the back stack before switching, so a pop straight afterwards returns false.
    void reset(PaletteMode mode);
    // Drops the way back without leaving the current screen.
    void clearBackStack() { assign(m_backStack, {}, Property::backStack); }
    // Joins a multi-line query into one line; false when it had no line break.
    bool flattenQueryLines();
    void requestEmojiGridZoom(EmojiGridZoom zoom);

    // Command held alone for a moment reveals the Command chords.
    void commandKeyChanged(bool isDown);
    void commandChorded();

private:
    template <typename T>
    void assign(T& field, T value, Property property)
    {
        if (field == value)
            return;
        // Stored before changed is called, because observers may run inside that call and read the
        // getter. Taking the value by copy also keeps a call such as setQuery(state.query())
        // sound.
        field = std::move(value);
        changed(property);
    }
    void bump(QUuid& token, Property property)
    {
        // There is no equality test: the new UUID is itself the signal, even when nothing else
        // differs.
        token = QUuid::createUuid();
        changed(property);
    }
    void changed(Property property);
    void endBatch();

    Scheduler& m_scheduler;
    ObserverList<Changes> m_observers;
    // Number of open batches; observers are notified only when it returns to zero.
    int m_batchDepth = 0;
    // Properties written since the last notification, emptied before observers are called.
    Changes m_pending;

    PaletteMode m_mode = PaletteMode::launcher;
    std::vector<PaletteFrame> m_backStack;
    QString m_query;
    std::optional<std::int64_t> m_restoredSelection;
    std::int64_t m_selection = 0;
    bool m_isComposing = false;
    ClipboardFilter m_clipboardFilter = ClipboardFilter::all;
    FileSearchFilter m_fileSearchFilter = FileSearchFilter::all;
    EmojiCategoryFilter m_emojiCategoryFilter;
    // Empty means that no override is in force.
    std::optional<EmojiGridColumns> m_emojiGridColumnsOverride;
    bool m_isVisible = false;
    // Tokens start as real UUIDs, not null ones, so each has a value to compare with from the
    // start.
    QUuid m_focusToken = QUuid::createUuid();
    QUuid m_resetToken = QUuid::createUuid();
    QUuid m_followToken = QUuid::createUuid();
    QUuid m_queryRewriteToken = QUuid::createUuid();
    QUuid m_pinChordToken = QUuid::createUuid();
    QUuid m_favoriteSlotToken = QUuid::createUuid();
    std::optional<int> m_favoriteSlotIndex;
    QUuid m_emojiGridZoomToken = QUuid::createUuid();
    std::optional<EmojiGridZoom> m_emojiGridZoom;
    bool m_forceExpanded = false;
    std::optional<PasteTarget> m_pasteTarget;
    std::map<QString, QString> m_commandArguments;
    std::optional<QString> m_pendingArgumentEntryID;
    std::optional<QString> m_argumentEntryID;
    bool m_commandHeld = false;
    ScheduledTask m_commandHoldTask;
    // Set by a chord and cleared on release. While set, further key-downs do not arm the hold
    // task.
    bool m_commandChorded = false;
    bool m_isEditingField = false;
    bool m_isControlListOpen = false;
    QUuid m_controlListDismissToken = QUuid::createUuid();
    bool m_hoverHighlightArmed = false;
    QUuid m_hoverDisarmToken = QUuid::createUuid();
    QPointF m_hoverAnchor;
    QRectF m_searchFieldFrame;
    bool m_menuOpen = false;
    QString m_menuQuery;
    // May be empty, so switchTo tests it first; calling an empty std::function throws.
    std::function<void(bool)> m_onMenuOpenChanged;
    QUuid m_menuPresentationToken = QUuid::createUuid();
};

} // namespace kv
