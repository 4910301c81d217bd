/*
 * Adapts a set of stores and optional functions to the interface the launcher screen calls.
 * Favourites, hiding and ranking go straight to the stores, while the rest passes through small
 * guards that turn an empty function or null actions pointer into a no-op, false or an empty
 * value. Stores, functions and actions are fixed at construction, and only the lookups are rebuilt
 * later.
 */
#pragma once
// The launcher screen over the real launcher stores: rows from the application index, the
// favourites, hidden items and learned use kept in their stores, and the revisions of all of
// them (with the clock's minute) deciding when rows are rebuilt. What belongs to other
// features (running an entry, the calculator, files, meetings, fallbacks, editors) is handed to
// the functions of `Features`, which the application core fills from its coordinators; a
// function left empty does nothing and answers "not done".

#include "launcher/app_index.h"
#include "launcher/favorites_store.h"
#include "launcher/ui/launcher_screen.h"
#include "launcher/visibility_store.h"
#include "platform/clock.h"

#include <functional>
#include <type_traits>

namespace kv::launcher_ui {

// Holds no rows of its own: sources() builds them afresh on request and revisions() tells a caller
// when that is worthwhile. A new override should follow the same guard as its neighbours, since
// calling an empty std::function throws.
class LauncherStoreFeatures final : public LauncherScreenFeatures {
public:
    // The reference members borrow their stores, which must all outlive this object, and they have
    // to be bound when the struct is created. Only hotKeys may be null; its revision then counts
    // as 0.
    struct Stores {
        AppIndex& index;
        FavoritesStore& favorites;
        VisibilityStore& visibility;
        LauncherRankingStore& ranking;
        AliasStore& aliases;
        const HotKeyBindingLookup* hotKeys = nullptr;
        const Clock& clock;
        QString homePath;
    };
    // Each function may be left empty, so callers in this class test before calling. Anything a
    // function captures must stay alive as long as this object, which keeps its own copy.
    struct Features {
        std::function<void(const AppEntry&, const QString& query)> runEntry;
        std::function<std::optional<QUrl>(const QString& query)> webAddress;
        // Handed to the screen's sources as a function instead of being called here, as is
        // parseColor; an empty one is passed on empty.
        std::function<std::optional<calc::CalcResult>(const QString&)> calculate;
        std::function<std::optional<calc::ColorValue>(const QString&)> parseColor;
        std::function<std::vector<LauncherFileResult>(const QString&)> files;
        // Receives the favourite files found in the store and returns those to show. It is asked
        // only when the query is blank.
        std::function<std::vector<FavoriteFile>(const std::vector<FavoriteFile>&)> favoriteFiles; // file search off: none
        std::function<std::vector<FallbackItem>(const QString&)> fallbacks;
        std::function<QString(const QString&)> fallbackSectionTitle;
        std::function<std::optional<MeetingCard>()> meeting;
        // Asked on every sources() call that carries an argument entry id. Its entry is used only
        // while the entry's name equals the query.
        std::function<std::optional<AppEntry>(const QString& argumentEntryID)> argumentEntry;
        // Must change whenever data behind these functions changes, because revisions() has no
        // other view of it. Left empty, it counts as a constant 0.
        std::function<std::int64_t()> extraRevision; // running applications, files, meetings
        // Borrowed, not owned: nothing here deletes it, and it must stay valid as long as this
        // object. Null turns every action forwarded to it into a no-op or an empty answer.
        LauncherRowActions* actions = nullptr;     // the rest of the row actions
        std::function<void(const QUuid&)> hideQuicklinkFromRoot;
        std::function<void(const QUuid&)> hideCustomCommandFromRoot;
        std::function<bool(const AppEntry&)> editEntry;
        std::function<bool(const AppEntry&)> copyQuicklinkLink;
        std::function<void(const MeetingCard&)> openMeetingInCalendar;
        std::function<void(const MeetingCard&)> showMeetingDetails;
        std::function<bool(const AppEntry&)> isRunning;
        std::function<void(const AppEntry&, bool force)> quit;
        std::function<void(const AppEntry&)> restart;
        std::function<std::optional<CustomCommandArguments>(const AppEntry&)> customCommandArguments;
        std::function<std::optional<QuicklinkArguments>(const AppEntry&)> quicklinkArguments;
        std::function<std::optional<std::vector<ExtensionArgument>>(const AppEntry&)> extensionArguments;
        std::function<void()> rowDropped;
    };

    // Both arguments are taken by value and moved into the members, so later changes to the
    // caller's functions have no effect here.
    LauncherStoreFeatures(Stores stores, Features features);

    LauncherScreenSources sources(const QString& query, const std::optional<QString>& argumentEntryID) override;
    std::vector<std::int64_t> revisions() const override;
    // Reads the store's current keys on each call, so a toggle or exchange shows at once.
    bool hasFavoriteKey(const QString& key) const override { return m_stores.favorites.keys().contains(key); }
    void toggleFavorite(const QString& key) override { m_stores.favorites.toggle(key); }
    void exchangeFavorites(const QString& first, const QString& second) override { m_stores.favorites.swap(first, second); }
    // Only ever hides; showing an item again has to go through the visibility store itself.
    void hideItem(const QString& key) override { m_stores.visibility.setHidden(key, true); }
    // Unlike hideItem, this does not touch the visibility store: the function alone decides what
    // hiding means, and without it nothing happens.
    void hideQuicklinkFromRoot(const QUuid& id) override { call(m_features.hideQuicklinkFromRoot, id); }
    void hideCustomCommandFromRoot(const QUuid& id) override { call(m_features.hideCustomCommandFromRoot, id); }
    void forgetRanking(const QString& key) override { m_stores.ranking.forget(key); }
    // The && tests the function before calling it, so a missing editor answers false, the same as
    // an editor that declined.
    bool editEntry(const AppEntry& e) override { return m_features.editEntry && m_features.editEntry(e); }
    bool copyQuicklinkLink(const AppEntry& e) override { return m_features.copyQuicklinkLink && m_features.copyQuicklinkLink(e); }
    void openMeetingInCalendar(const MeetingCard& m) override { call(m_features.openMeetingInCalendar, m); }
    void showMeetingDetails(const MeetingCard& m) override { call(m_features.showMeetingDetails, m); }
    bool isRunning(const AppEntry& e) const override { return m_features.isRunning && m_features.isRunning(e); }
    // Written out because call() passes exactly one argument and this needs two.
    void quit(const AppEntry& e, bool force) override
    {
        if (m_features.quit)
            m_features.quit(e, force);
    }
    void restart(const AppEntry& e) override { call(m_features.restart, e); }
    void rowDropped() override
    {
        if (m_features.rowDropped)
            m_features.rowDropped();
    }
    // An empty result covers both a missing function and an entry for which the function has
    // nothing, so callers can't tell the two apart.
    std::optional<CustomCommandArguments> customCommandArguments(const AppEntry& e) const override
    {
        return m_features.customCommandArguments ? m_features.customCommandArguments(e) : std::nullopt;
    }
    std::optional<QuicklinkArguments> quicklinkArguments(const AppEntry& e) const override
    {
        return m_features.quicklinkArguments ? m_features.quicklinkArguments(e) : std::nullopt;
    }
    std::optional<std::vector<ExtensionArgument>> extensionArguments(const AppEntry& e) const override
    {
        return m_features.extensionArguments ? m_features.extensionArguments(e) : std::nullopt;
    }

    // Row actions: running an entry goes to `runEntry`, the rest to `actions`.
    void runEntry(const AppEntry& e, const QString& q) override;
    void copyAnswer(const calc::CalcResult& c) override { forward(&LauncherRowActions::copyAnswer, c); }
    void copyCalculation(const calc::CalcResult& c) override { forward(&LauncherRowActions::copyCalculation, c); }
    void putAnswerInSearch(const calc::CalcResult& c) override { forward(&LauncherRowActions::putAnswerInSearch, c); }
    // Without actions the answer is false, so a caller sees no composition in progress.
    bool isComposing() const override { return m_features.actions && m_features.actions->isComposing(); }
    void joinMeeting(const MeetingCard& m) override { forward(&LauncherRowActions::joinMeeting, m); }
    void copyMeetingLink(const MeetingCard& m) override { forward(&LauncherRowActions::copyMeetingLink, m); }
    std::optional<MeetingCard> meetingForEntry(const AppEntry& e) const override
    {
        return m_features.actions ? m_features.actions->meetingForEntry(e) : std::nullopt;
    }
    void copyColorText(const QString& text) override { forward(&LauncherRowActions::copyColorText, text); }
    void openFile(const LauncherFileResult& f) override { forward(&LauncherRowActions::openFile, f); }
    void revealFile(const LauncherFileResult& f) override { forward(&LauncherRowActions::revealFile, f); }
    void revealEntry(const AppEntry& e) override { forward(&LauncherRowActions::revealEntry, e); }
    // Takes two arguments, so it tests the pointer itself instead of using forward(), which passes
    // one.
    void runFallback(const FallbackItem& f, const QString& q) override
    {
        if (m_features.actions)
            m_features.actions->runFallback(f, q);
    }
    // Has no argument to hand on, so forward() does not fit here either.
    void configureFallbacks() override
    {
        if (m_features.actions)
            m_features.actions->configureFallbacks();
    }
    std::optional<QString> deepLink(const AppEntry& e) const override
    {
        return m_features.actions ? m_features.actions->deepLink(e) : std::nullopt;
    }
    void copyDeepLink(const QString& link) override { forward(&LauncherRowActions::copyDeepLink, link); }
    // The menu type comes from the method named: calcMenu yields a PopoverMenuContent and
    // meetingMenu a vector of items, each empty when there are no actions.
    kit::PopoverMenuContent calcMenu(const calc::CalcResult& c) override { return menu(&LauncherRowActions::calcMenu, c); }
    std::vector<kit::PopoverMenuItem> meetingMenu(const MeetingCard& m) override { return menu(&LauncherRowActions::meetingMenu, m); }
    kit::PopoverMenuContent colorMenu(const calc::ColorValue& c) override { return menu(&LauncherRowActions::colorMenu, c); }
    // The favourite context is a second argument, which menu() can't carry, so the guard and the
    // empty vector are spelled out.
    std::vector<kit::PopoverMenuItem> fileMenu(const LauncherFileResult& f, const FavoriteContext& favorite) override
    {
        return m_features.actions ? m_features.actions->fileMenu(f, favorite) : std::vector<kit::PopoverMenuItem>{};
    }
    // Not const, because it refills m_lookups before returning a reference to it.
    EntryActionLookups& entryLookups() override;

private:
    // Static, as it needs only the function and its argument. Any return value is dropped, so
    // functions whose answer matters are called directly.
    template <typename F, typename A>
    static void call(const F& f, const A& a)
    {
        if (f)
            f(a);
    }
    // Takes a pointer to a LauncherRowActions method and calls it through the base pointer, so
    // virtual overrides still apply. The argument is passed by const reference and must outlive
    // only the call.
    template <typename M, typename A>
    void forward(M method, const A& a)
    {
        if (m_features.actions)
            (m_features.actions->*method)(a);
    }
    // The return type is worked out from the method, so one template serves both menu types. That
    // type must be default constructible, since Menu{} is the answer without actions.
    template <typename M, typename A>
    std::invoke_result_t<M, LauncherRowActions&, const A&> menu(M method, const A& a)
    {
        using Menu = std::invoke_result_t<M, LauncherRowActions&, const A&>;
        return m_features.actions ? (m_features.actions->*method)(a) : Menu{};
    }

    Stores m_stores;
    Features m_features;
    // A member rather than a local so that entryLookups() can return a reference; it has the
    // lifetime of this object, while its contents last until the next call.
    EntryActionLookups m_lookups;
};

} // namespace kv::launcher_ui
